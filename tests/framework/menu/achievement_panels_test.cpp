// The achievement panels on the main menus' achievements page (30): the template panel is
// cloned to ceil(count / entries per panel) panels named "ListPanel_%d", each achievement fills
// an entry (its texts, else the designer's defaults; its picture, else the locked or unlocked
// one), the entries past the list stay empty, the vertical input flips through the panels with
// cue 8 only once the list arrived, and off page 30 nothing is built.

#include "../users/user_session.h"

#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/achievement_panels.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_system_stand_in.h"
#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::AchievementDisplayRecord;
using korvex::framework::menu::AchievementsMessage;
using korvex::framework::menu::MenuComponent_AchievementDisplay_Panel;
using korvex::framework::menu::MenuCueMessage;
using korvex::framework::menu::MenuPage;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using Panels = MenuComponent_AchievementDisplay_Panel;

class PanelMenusPort : public MenuSystemPort {
public:
    MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectors, FrameworkEventSource* events,
                       int32_t allocId, const char* setName, int32_t priority) override
    {
        return new MenuSystem(owner, sectors, events, allocId, setName, priority);
    }
    void Update(MenuSystem* menus) override { menus->Update(&inputs_, 1); }
    void Destroy(MenuSystem* menus) override { delete menus; }

private:
    korvex::framework::menu::MenuInputSet inputs_;
};

class AchievementPanels : public user_tests::UserSessionTest {
protected:
    void SetUp() override
    {
        UserSessionTest::SetUp();
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        scene_ = std::make_unique<test_support::MenuScene>();
        // The clones' overlays are made again by class.
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
        sectorRecord_ = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene_->Sector()->entityInstance = sectorRecord_;
        scene_->Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        Page("Other", 10);
        CQWorldNode* page = Page("Achievements", 30);
        CQWorldNode* node =
            scene_->Node(page, "Display", 0.0f, 0.0f, "Framework_MenuComponent_AchievementDisplay_Panel");
        display_ = new Panels(node);
        node->AddBehaviour(display_);
        CQWorldNode* panel =
            scene_->Node(node, "TemplatePanel", 0.0f, 0.0f, "Framework_MenuComponent_AchievementDisplay_Panel_TemplatePanel");
        Overlay(panel, false);
        for (int i = 0; i < 4; ++i) {
            const std::string name = "Entry" + std::to_string(i);
            CQWorldNode* entry = scene_->Node(panel, name.c_str(), 0.0f, 0.0f,
                                              "Framework_MenuComponent_AchievementDisplay_Panel_TemplateEntry");
            Overlay(entry, false);
            Part(entry, "Title", "Framework_MenuComponent_AchievementDisplay_Panel_EntryTitle", false);
            Part(entry, "Body", "Framework_MenuComponent_AchievementDisplay_Panel_EntryBody", false);
            Part(entry, "Image", "Framework_MenuComponent_AchievementDisplay_Panel_EntryImage", true);
        }
        sectors_.sectors[sectors_.count++] = scene_->Sector();
        previousPort_ = SetMenuSystemPort(&port_);
        mainMenus_ = new (kFrameworkAllocMainMenu) MainMenuSystem(nullptr);
        mainMenus_->Initialise(nullptr, &sectors_);
        AddFrameworkEventListener(EventSourceColours, &cues_, 0);
        cues_.AddHandler(MenuCueMessage::TypeId(), &OnCue, this);
    }
    void TearDown() override
    {
        RemoveFrameworkEventListener(EventSourceColours, &cues_);
        mainMenus_->DestroyMenus();
        delete mainMenus_;
        SetMenuSystemPort(previousPort_);
        scene_->Sector()->entityInstance = nullptr;
        sectorRecord_->Release();
        scene_.reset();
        bSetTickSource(nullptr, 0);
        UserSessionTest::TearDown();
    }
    CQWorldNode* Page(const char* name, uint32_t id)
    {
        CQWorldNode* node = scene_->Node(nullptr, name, 0.0f, 0.0f, "Framework_MenuPage");
        auto* page = new MenuPage(node);
        node->AddBehaviour(page);
        test_support::MenuScene::Set<uint32_t>(node->EntityInstance(), korvex::framework::menu::kPageIdKey, id);
        page->Notify(nullptr, 0);
        return node;
    }
    // An overlay that clones make again by its class, on a node whose record the clones share
    // (as a world's reference data shares a class's record), so that they keep its class.
    static void Overlay(CQWorldNode* node, bool picture)
    {
        korvex::overlay::BehaviourOverlay* overlay = nullptr;
        if (picture)
            overlay = new BehaviourTextureOverlay(node);
        else
            overlay = new BehaviourStringOverlay(node);
        overlay->creationHash =
            HashName(picture ? BehaviourTextureOverlay::kClassName : BehaviourStringOverlay::kClassName);
        node->AddBehaviour(overlay);
        if (CQEntityClass* record = node->EntityInstance())
            record->flags |= CQEntityClass::kFlagShared | CQEntityClass::kFlagSharedPair;
    }
    void Part(CQWorldNode* entry, const char* name, const char* designerClass, bool picture)
    {
        Overlay(scene_->Node(entry, name, 0.0f, 0.0f, designerClass), picture);
    }
    // The menus opened at the page, the display asked for its list and given these records.
    void OpenAndAnswer(uint32_t pageId, const std::vector<AchievementDisplayRecord>& records)
    {
        ASSERT_NE(mainMenus_->Menus(), nullptr);
        mainMenus_->Menus()->StartAtPage(int32_t(pageId), Local(0));
        for (int i = 0; i < 40; ++i) {
            const MenuPage* top = mainMenus_->Menus()->GetCurrentPage();
            if (top != nullptr && top->State() == MenuPage::kStateCurrent)
                break;
            test_support::g_testTicks += 50;
            mainMenus_->Update();
        }
        display_->Activate(0);
        test_support::g_testTicks += 1100;
        display_->OnSectorUpdate();
        ASSERT_NE(display_->DisplayState() & Panels::kRequestPending, 0) << "asked a second after opening";
        SendFrameworkEvent(EventSourceOnline, AchievementsMessage(records.data(), uint32_t(records.size())));
        cueList.clear();
    }
    // The text of the entry's child of the designer class.
    static std::u16string Text(CQWorldNode* entry, uint32_t partClass)
    {
        CQWorldNode* first = entry->FirstChild().Resolve();
        CQWorldNode* at = first;
        for (int guard = 0; at != nullptr && guard < 16; ++guard) {
            if (at->IsOfClass(partClass, 0)) {
                const auto* text = static_cast<const BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(at));
                return text != nullptr && text->Text() != nullptr ? std::u16string(text->Text()) : u"";
            }
            at = at->NextSibling().Resolve();
            if (at == nullptr || at->Handle() == first->Handle())
                break;
        }
        return u"(no part)";
    }
    static void OnCue(const Delegate* message, void* context)
    {
        static_cast<AchievementPanels*>(context)->cueList.push_back(static_cast<const MenuCueMessage*>(message)->cue);
    }

    std::vector<int32_t> cueList;
    std::unique_ptr<test_support::MenuScene> scene_;
    CQEntityClass* sectorRecord_ = nullptr;
    FrameworkSectorList sectors_{};
    PanelMenusPort port_;
    MenuSystemPort* previousPort_ = nullptr;
    MainMenuSystem* mainMenus_ = nullptr;
    Panels* display_ = nullptr;
    CMessageDispatcher cues_{4, nullptr, 0};
};

std::vector<AchievementDisplayRecord> Records(int count)
{
    static const char16_t* const kTitles[] = {u"A0", u"A1", u"A2", u"A3", u"A4", u"A5", u"A6", u"A7", u"A8", u"A9"};
    std::vector<AchievementDisplayRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back({i % 2 == 0 ? AchievementDisplayRecord::kUnlocked : 0u, 0u, nullptr, kTitles[i % 10],
                           u"body"});
    return records;
}

TEST_F(AchievementPanels, NineAchievementsAtFourAPanelMakeThreePanelsTheLastWithOneFilledEntry)
{
    const std::vector<AchievementDisplayRecord> records = Records(9);
    OpenAndAnswer(30, records);
    ASSERT_TRUE(display_->IsBuilt());
    ASSERT_EQ(display_->Panels().size(), 3u);
    const uint32_t names[] = {display_->Panels()[0].overlay->node->NameHash(),
                              display_->Panels()[1].overlay->node->NameHash(),
                              display_->Panels()[2].overlay->node->NameHash()};
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]) << "each clone has a name of its own";
    ASSERT_EQ(display_->Entries().size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        CQWorldNode* entry = display_->Entries()[i]->node;
        EXPECT_EQ(Text(entry, korvex::framework::menu::kAchievementEntryTitleClass),
                  i < 9 ? std::u16string(records[i].title) : u"")
            << "entry " << i;
        EXPECT_EQ(Text(entry, korvex::framework::menu::kAchievementEntryBodyClass), i < 9 ? u"body" : u"")
            << "entry " << i;
    }
    EXPECT_EQ(display_->CurrentPanel(), 0u);
}

TEST_F(AchievementPanels, TheVerticalInputFlipsThroughThePanelsWithTheCueOnceTheListArrived)
{
    OpenAndAnswer(30, Records(9));
    ASSERT_TRUE(display_->IsBuilt());
    cueList.clear();
    const struct {
        float value;
        uint32_t panel;
    } steps[] = {{1.0f, 1}, {1.0f, 2}, {1.0f, 0}, {-1.0f, 2}, {-1.0f, 1}};
    for (const auto& step : steps) {
        display_->HandleInput(Local(0), Panels::kVerticalInput, step.value);
        EXPECT_EQ(display_->CurrentPanel(), step.panel) << step.value;
    }
    EXPECT_EQ(cueList, std::vector<int32_t>(5, Panels::kPanelCue));
    display_->HandleInput(Local(0), Panels::kVerticalInput + 1, 1.0f);
    EXPECT_EQ(display_->CurrentPanel(), 1u) << "another input flips nothing";
}

TEST_F(AchievementPanels, OffTheAchievementsPageNothingIsBuiltAndInputDoesNothing)
{
    OpenAndAnswer(10, Records(9));
    EXPECT_FALSE(display_->IsBuilt());
    EXPECT_TRUE(display_->Panels().empty());
    display_->HandleInput(Local(0), Panels::kVerticalInput, 1.0f);
    EXPECT_EQ(display_->CurrentPanel(), 0u);
    EXPECT_TRUE(cueList.empty());
}

} // namespace
