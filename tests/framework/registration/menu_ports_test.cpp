// The menu core's ports as the program installs them: the menu system port builds a real menu
// system for a set (one without properties declines), updates and deletes it; the main menus'
// page calls reach it; the user hooks take only local users as controllers; removing the ports
// puts the stand-ins back. A set built through the port shows its highlight, which follows the
// page's selection, and its button bar's slot changes fade out, change and fade back in through
// the bar's request queue, which declines a change to what a slot shows.

#include "framework/registration/menu_ports.h"

#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/base/framework_system.h"
#include "framework/menu/menu_button_bar.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"
#include "platform/kernel/base/timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class MenuPortsTest : public ::testing::Test {
protected:
    MenuPortsTest() { InstallMenuPorts(); }
    ~MenuPortsTest() override { RemoveMenuPorts(); }
};

TEST_F(MenuPortsTest, TheMenuSystemPortBuildsUpdatesAndDeletesARealMenuSystem)
{
    test_support::MenuScene scene;
    CQEntityClass* sectorRecord = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
    scene.Sector()->entityInstance = sectorRecord;
    scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
    FrameworkSectorList list;
    list.sectors[list.count++] = scene.Sector();
    test_support::MessageCapture messages;
    MenuSystem* system = GetMenuSystemPort().Create(nullptr, &list, &scene.eventSource, kFrameworkAllocMainMenu,
                                                    "Main Menus", 50);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->IsStarted());
    EXPECT_EQ(system->Priority(), 50);
    EXPECT_EQ(system->EventSource(), &scene.eventSource);
    GetMenuSystemPort().Update(system);  // no user system: an empty input set
    EXPECT_TRUE(system->IsStopped());
    GetMenuSystemPort().Destroy(system);
    EXPECT_EQ(messages.CountStartingWith("MenuSystemPort::"), 0) << "no stand-in answered";
    scene.Sector()->entityInstance = nullptr;
    sectorRecord->Release();
}

TEST_F(MenuPortsTest, TheHooksTakeOnlyLocalUsersAsControllers)
{
    korvex::framework::user::CUserLocal local;
    korvex::framework::user::CUserOnline online;
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(&local), &local);
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(&online), nullptr);
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(nullptr), nullptr);
    EXPECT_EQ(GetMenuUserHooks().FrameworkStage(), kFrameworkStageBoot) << "no flow system";
    EXPECT_FALSE(GetMenuUserHooks().IsGlobalMonitorBusy()) << "no global monitor";
    EXPECT_TRUE(GetMainMenuPort().CanNavigate(nullptr)) << "no main menus: nothing holds them back";
    EXPECT_FALSE(GetMainMenuPort().HasMenuSystem(nullptr));
}

// "Main Menus" built from sectors without a menu set declines, and then never holds back the
// input of the modes that ask whether the menus can navigate.
TEST_F(MenuPortsTest, ADeclinedMainMenuSetNeverHoldsTheModesBack)
{
    MainMenuSystem mainMenus(nullptr);
    FrameworkSectorList sectors;
    mainMenus.Initialise(nullptr, &sectors);
    ASSERT_NE(mainMenus.Menus(), nullptr);
    EXPECT_FALSE(mainMenus.Menus()->IsStarted());
    EXPECT_TRUE(GetMainMenuPort().HasMenuSystem(&mainMenus));
    EXPECT_FALSE(mainMenus.Menus()->CanNavigate());
    EXPECT_TRUE(GetMainMenuPort().CanNavigate(&mainMenus));
    GetMainMenuPort().AddPages(&mainMenus, &sectors);
    EXPECT_EQ(mainMenus.Menus()->PageCount(), 0u);
    mainMenus.DestroyMenus();
    EXPECT_EQ(mainMenus.Menus(), nullptr);
}

using namespace korvex::framework::menu;

constexpr uint32_t kPortPageId = 10;
constexpr int32_t kPortMoveTag = 4401;
constexpr float kPortFrameSeconds = 0.05f;

// A menu set in a menu scene's sector made through the installed menu system port: its
// properties, a page (id 10) of two items one above the other, and as asked a highlight below
// the page whose move list fires a tag, and a button bar of one slot (a string and a texture
// overlay). Each frame the overlays' tweens move on by the frame's time, then the port updates
// the set.
class PortSetScene {
public:
    PortSetScene()
    {
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        for (int32_t source : {EventSourceUsers, EventSourceOnline, EventSourceColours})
            if (GetFrameworkEventSource(source) == nullptr) {
                CreateFrameworkEventSource(source);
                madeSources_.push_back(source);
            }
        sectorRecord_ = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord_;
        properties = scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        pageNode = scene.Page("Page");
        page = new MenuPage(pageNode);
        pageNode->AddBehaviour(page);
        test_support::MenuScene::Set<uint32_t>(pageNode->EntityInstance(), kPageIdKey, kPortPageId);
        first = scene.Item(pageNode, "First", 0.0f, 0.0f);
        second = scene.Item(pageNode, "Second", 0.0f, 100.0f);
        for (MenuItem* item : {first, second})
            test_support::MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
        page->Notify(nullptr, 0);
        list.sectors[list.count++] = scene.Sector();
    }
    ~PortSetScene()
    {
        if (system != nullptr)
            GetMenuSystemPort().Destroy(system);
        if (page != nullptr) {
            const void* none = nullptr;
            std::memcpy(test_support::MenuScene::Field(page->Data(), kButtonLiteralKeys[0]), &none, sizeof none);
        }
        scene.Sector()->entityInstance = nullptr;
        sectorRecord_->Release();
        for (int32_t source : madeSources_)
            DestroyFrameworkEventSource(source);
        bSetTickSource(nullptr, 0);
    }

    void AddHighLight()
    {
        CQWorldNode* node = scene.Node(pageNode, "Frame", 300.0f, 0.0f, "Framework_Menu_HighLight");
        highlight = new HighLight(node);
        node->AddBehaviour(highlight);
        test_support::MenuScene::SetList(highlight->Data(), korvex::framework::actions::MenuSlotKind::Highlight,
                                         kHighLightOnMove, {test_support::Tag(kPortMoveTag)});
        // Its own list, kept over the set's defaults.
        const auto slot = korvex::framework::actions::FindMenuActionSlot(
            highlight->Data(), korvex::framework::actions::MenuSlotKind::Highlight, kHighLightOnMove);
        ASSERT_NE(slot.useOwn, nullptr);
        *slot.useOwn = 1;
        highlight->Notify(nullptr, 0);
    }
    void AddButtonBar()
    {
        CQWorldNode* barNode = scene.Node(nullptr, "Bar");
        auto* set = new korvex::overlay::BehaviourOverlaySet(barNode);
        barNode->AddBehaviour(set);
        CQWorldNode* button = scene.Node(barNode, "Button", 0.0f, 0.0f, "Framework_MenuButton");
        test_support::MenuScene::Set<uint32_t>(button->EntityInstance(), kMenuButtonSlotKey, 0);
        text = scene.StringOverlay(button, "Text");
        image = scene.TextureOverlay(button, "Image");
        test_support::MenuScene::SetNode(button->EntityInstance(), kMenuButtonTextNodeKey, text->node);
        test_support::MenuScene::SetNode(button->EntityInstance(), kMenuButtonImageNodeKey, image->node);
        test_support::MenuScene::SetNode(properties->EntityInstance(), kPropertiesButtonBarKey, barNode);
        ButtonDisplayRecord* display = FindButtonDisplayRecord(page->Data());
        ASSERT_NE(display, nullptr);
        display->used[0] = 1;
        display->prompt[0] = {0, 0};
        display->value[0] = kButtonImageNone;
    }
    // The page's literal prompt of slot 0 (the caller keeps the text).
    void Prompt(const char* literal)
    {
        std::memcpy(test_support::MenuScene::Field(page->Data(), kButtonLiteralKeys[0]), &literal, sizeof literal);
    }
    void Build()
    {
        system = GetMenuSystemPort().Create(nullptr, &list, &scene.eventSource, kFrameworkAllocMainMenu, "Main Menus",
                                            50);
    }
    void Post(const Delegate& message) { scene.eventSource.Broadcast(&message, 1); }
    void Frame()
    {
        test_support::g_testTicks += uint64_t(kPortFrameSeconds * 1000.0f);
        for (korvex::overlay::BehaviourOverlay* overlay :
             {static_cast<korvex::overlay::BehaviourOverlay*>(text), static_cast<korvex::overlay::BehaviourOverlay*>(image)})
            if (overlay != nullptr)
                AdvanceOverlayChannels(&overlay->channels, kPortFrameSeconds);
        ++test_support::TheMenuTestLog().frame;
        GetMenuSystemPort().Update(system);
    }
    // The page asked for and frames until it is current and the change done (at most 40).
    bool Show()
    {
        Post(MoveToPageMessage(int32_t(kPortPageId), &user, 0));
        for (int i = 0; i < 40; ++i) {
            if (page->State() == MenuPage::kStateCurrent && system->CanNavigate())
                return true;
            Frame();
        }
        return false;
    }
    bool TextFading() const { return text->channels.channel[kOverlayAlpha].interpolator != kNoInterpolator; }
    float TextAlpha() const { return text->channels.channel[kOverlayAlpha].value; }
    std::u16string Shown() const { return text->Text() != nullptr ? std::u16string(text->Text()) : std::u16string(); }

    test_support::MenuScene scene;
    CQWorldNode* properties = nullptr;
    CQWorldNode* pageNode = nullptr;
    MenuPage* page = nullptr;
    MenuItem* first = nullptr;
    MenuItem* second = nullptr;
    HighLight* highlight = nullptr;
    korvex::overlay::BehaviourStringOverlay* text = nullptr;
    korvex::overlay::BehaviourTextureOverlay* image = nullptr;
    FrameworkSectorList list;
    MenuSystem* system = nullptr;
    korvex::framework::user::CUserLocal user;

private:
    CQEntityClass* sectorRecord_ = nullptr;
    std::vector<int32_t> madeSources_;
};

TEST_F(MenuPortsTest, ASetsHighlightFollowsItsPagesSelection)
{
    PortSetScene s;
    s.AddHighLight();
    s.Build();
    ASSERT_NE(s.system, nullptr);
    EXPECT_FALSE(s.highlight->IsShown()) << "nothing is current yet";
    ASSERT_TRUE(s.Show());
    ASSERT_TRUE(s.page->IsHighlighted(s.first));
    EXPECT_TRUE(s.highlight->IsShown()) << "shown once the page is current";
    EXPECT_EQ(s.highlight->targetItem, s.first);
    EXPECT_EQ(s.highlight->node->Parent().Resolve(), s.first->node) << "placed on the item";

    test_support::TheMenuTestLog().fires.clear();
    s.Post(MenuMoveSelectionMessage(1, &s.user));
    s.Frame();
    ASSERT_TRUE(s.page->IsHighlighted(s.second));
    EXPECT_EQ(s.highlight->targetItem, s.second) << "it follows the move";
    EXPECT_TRUE(s.highlight->IsShown());
    EXPECT_EQ(test_support::TheMenuTestLog().Tags(), std::vector<int32_t>{kPortMoveTag}) << "its move list ran";

    s.Post(CloseMenusRequest(1));
    for (int i = 0; i < 10; ++i)
        s.Frame();
    EXPECT_FALSE(s.highlight->IsShown()) << "the menus stopped";
}

TEST_F(MenuPortsTest, AButtonBarSlotChangeFadesOutChangesAndFadesBackInThroughItsQueue)
{
    const uint8_t barWas = ButtonBarEnabled();
    ButtonBarEnabled() = 1;
    {
        PortSetScene s;
        s.AddButtonBar();
        char press[] = "Press";
        char go[] = "Go";
        s.Prompt(press);
        s.Build();
        ASSERT_NE(s.system, nullptr);
        ASSERT_NE(s.system->ButtonBar(), nullptr);
        EXPECT_EQ(s.TextAlpha(), 0.0f) << "the bar starts transparent";
        ASSERT_TRUE(s.Show());
        for (int i = 0; i < 20 && (s.TextFading() || s.TextAlpha() < 1.0f); ++i)
            s.Frame();
        EXPECT_EQ(s.Shown(), u"Press");
        EXPECT_FLOAT_EQ(s.TextAlpha(), 1.0f) << "faded in to 127 of 127";

        // Another prompt: the slot fades out still showing the old one, changes once the fade
        // ends and fades back in.
        s.Prompt(go);
        s.Post(ButtonDisplayChangedMessage());
        EXPECT_TRUE(s.TextFading()) << "the fade-out starts with the change";
        std::vector<std::u16string> seen;
        float lowest = 1.0f;
        for (int i = 0; i < 20 && (s.Shown() != u"Go" || s.TextFading() || s.TextAlpha() < 1.0f); ++i) {
            s.Frame();
            lowest = std::min(lowest, s.TextAlpha());
            if (s.Shown() == u"Go" && lowest > 0.0f)
                ADD_FAILURE() << "changed before the slot had faded out (alpha " << lowest << ")";
            if (seen.empty() || seen.back() != s.Shown())
                seen.push_back(s.Shown());
        }
        EXPECT_EQ(seen, (std::vector<std::u16string>{u"Press", u"Go"}));
        EXPECT_EQ(lowest, 0.0f);
        EXPECT_FLOAT_EQ(s.TextAlpha(), 1.0f);

        // The same content again: the queue declines it and the slot does not fade.
        s.Post(ButtonDisplayChangedMessage());
        EXPECT_FALSE(s.TextFading());
        s.Frame();
        EXPECT_FLOAT_EQ(s.TextAlpha(), 1.0f);
        EXPECT_EQ(s.Shown(), u"Go");
    }
    ButtonBarEnabled() = barWas;
}

TEST(MenuPortsRemoved, TheStandInsComeBack)
{
    InstallMenuPorts();
    RemoveMenuPorts();
    EXPECT_EQ(GetMenuSystemPort().Create(nullptr, nullptr, nullptr, kFrameworkAllocMainMenu, "Main Menus", 50),
              nullptr);
    korvex::framework::user::CUserOnline online;
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(&online), &online) << "the fallback takes every user";
}

} // namespace
