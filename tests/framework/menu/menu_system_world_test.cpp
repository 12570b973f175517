// A menu set as our tools write it: a framework world whose second sector is a Framework_Menu_Sector
// holding the set's properties and two pages of items, loaded by a framework mode through the
// real package handler and world reader, and run by a menu system made over the mode's sectors.
// The set starts stopped, shows its first page with the first item highlighted when asked, and
// an accept on that item (whose loaded list asks for the second page) moves the stack on.

#include "../modes/framework_world_session.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_system.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/overlays/menu_system_registry.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"
#include "support/test_ticks.h"
#include "support/world_writer.h"
#include "platform/kernel/base/timers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace korvex::framework::menu;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkSectorRecord;
using test_support::FrameworkWorldRecord;
using test_support::WordValue;

constexpr int32_t kMainPageId = 10;
constexpr int32_t kOptionsPageId = 11;
// Play's accept list fires this tag; the test answers it by asking for the options page.
constexpr int32_t kPlayAcceptTag = 4411;

class MenuSetMode : public FrameworkMode {
public:
    explicit MenuSetMode(const char* world) : FrameworkMode(0, "MenuSetMode")
    {
        SetWorldName(world, GetFrameworkWorldPath(), 0);
    }
};

DesignerValue OwnFlag(uint32_t key)
{
    return WordValue(key, kPropByteBool, 1);
}

FrameworkNodeRecord PageNode(const std::string& name, int32_t id, std::vector<FrameworkNodeRecord> items)
{
    FrameworkNodeRecord page = test_support::MenuPageNodeRecord(name, std::move(items));
    page.kind = "overlayset";
    page.className = MenuPage::kClassName;
    page.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlaySetData(data, test_support::OverlayRecord{});
    };
    page.allocationFlag = 1;
    page.data.values.push_back(WordValue(kPageIdKey, kPropEnum, id));
    return page;
}

FrameworkWorldRecord MenuSetWorld()
{
    korvex::framework::actions::MenuSlotKeys accept{};
    korvex::framework::actions::GetMenuSlotKeys(korvex::framework::actions::MenuSlotKind::Item, 0, &accept);
    FrameworkWorldRecord world = test_support::MenuWorldRecord("w_MenuSet", {});
    FrameworkSectorRecord menus;
    menus.name = "Menus";
    menus.data.className = "Framework_Menu_Sector";
    FrameworkNodeRecord properties;
    properties.name = "Properties";
    properties.data.className = "Framework_Menu_Properties";
    menus.nodes.push_back(properties);
    menus.nodes.push_back(PageNode(
        "Main", kMainPageId,
        {test_support::MenuItemNodeRecord("Play", 100.0f, 60.0f,
                                          {OwnFlag(accept.useOwn),
                                           test_support::MenuTestListValue(accept.list, {kPlayAcceptTag})}),
         test_support::MenuItemNodeRecord("Quit", 100.0f, -60.0f, {})}));
    menus.nodes.push_back(
        PageNode("Options", kOptionsPageId, {test_support::MenuItemNodeRecord("Back", 100.0f, 60.0f, {})}));
    world.sectors.push_back(menus);
    return world;
}

class MenuSetWorldTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<MenuItem>(MenuItem::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<MenuPage>(MenuPage::kClassName, 0);
        user_.BindInput(&pad_, nullptr, nullptr);
        inputs_.Add({&user_, &pad_, nullptr});
        test_support::TheMenuTestLog().onFire = [this](const test_support::MenuTestFire& fire) {
            if (fire.tag == kPlayAcceptTag)
                asked_ = kOptionsPageId;
        };
    }
    void TearDown() override
    {
        system_.reset();
        test_support::TheMenuTestLog().onFire = nullptr;
        if (ownClock_)
            bSetTickSource(nullptr, 0);
        FrameworkWorldsTest::TearDown();
    }
    MenuSetMode* Load()
    {

        AddWorlds({MenuSetWorld()});
        auto* mode = new MenuSetMode("w_MenuSet");
        Push(mode);
        EXPECT_TRUE(RunUntil([&] { return mode->IsReady(); })) << "load state " << mode->LoadState();
        mode_ = mode;
        return mode;
    }
    CQWorldNode* Node(const char* name) const
    {
        for (CQSector* sector : sectors_)
            if (CQWorldNode* node = sector->FindNodeByHash(HashName(name)))
                return node;
        return nullptr;
    }
    // The menus' steps are timed: from here on the clock is the test's, 50 ms a menu frame.
    void Build()
    {
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        ownClock_ = true;
        mode_->CollectSectors(&list_);
        sectors_.assign(list_.sectors, list_.sectors + list_.count);
        system_ = std::make_unique<MenuSystem>(mode_, &list_, &events_, kFrameworkAllocMainMenu, "Main Menus", 50);
    }
    // A frame of the engine, then one of the menu system, with the test's request answered first.
    void MenuFrame()
    {
        test_support::g_testTicks += 50;
        Frame();
        if (asked_ != 0) {
            const MoveToPageMessage open(asked_, &user_, 0);
            asked_ = 0;
            events_.Broadcast(&open, 1);
        }
        system_->Update(&inputs_, 1);
    }
    bool Settled()
    {
        MenuPage* top = system_->GetCurrentPage();
        return top != nullptr && top->State() == MenuPage::kStateCurrent && system_->CanNavigate() && asked_ == 0;
    }
    bool SettleOn(uint32_t id)
    {
        for (int i = 0; i < 100; ++i) {
            if (Settled() && system_->GetCurrentPage()->PageId() == id)
                return true;
            MenuFrame();
        }
        return false;
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::ScopedMenuTestFeatures features_;
    MenuSetMode* mode_ = nullptr;
    FrameworkSectorList list_;
    std::vector<CQSector*> sectors_;
    CMessageBroadcaster events_{8, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)};
    std::unique_ptr<MenuSystem> system_;
    test_support::FakeController pad_;
    korvex::framework::user::CUserLocal user_;
    MenuInputSet inputs_;
    int32_t asked_ = 0;
    bool ownClock_ = false;
};

TEST_F(MenuSetWorldTest, TheLoadedSetShowsItsFirstPageAndAnAcceptMovesToTheNext)
{
    Load();
    ASSERT_TRUE(mode_->IsReady());
    Build();
    ASSERT_TRUE(system_->IsStarted()) << "the loaded properties node was found";
    ASSERT_EQ(system_->PageCount(), 2u);
    EXPECT_EQ(system_->SectorEntryCount(), 1u) << "only the menu sector";
    MenuPage* main = system_->FindPageById(kMainPageId);
    MenuPage* options = system_->FindPageById(kOptionsPageId);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(main->node, Node("Main"));
    EXPECT_TRUE(system_->IsStopped());

    const MoveToPageMessage start(kMainPageId, &user_, 0);
    events_.Broadcast(&start, 1);
    ASSERT_TRUE(SettleOn(kMainPageId));
    MenuItem* play = NodeMenuItem(Node("Play"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(main->GetHighlightedItem(&user_), play) << "the first item is highlighted";
    EXPECT_TRUE(play->IsSelected());

    test_support::TheMenuTestLog().fires.clear();
    pad_.Hold(0, true);
    MenuFrame();
    pad_.Hold(0, false);
    ASSERT_FALSE(test_support::TheMenuTestLog().fires.empty());
    EXPECT_EQ(test_support::TheMenuTestLog().fires[0].tag, kPlayAcceptTag);
    EXPECT_EQ(test_support::TheMenuTestLog().fires[0].actingUser, &user_);
    ASSERT_TRUE(SettleOn(kOptionsPageId));
    EXPECT_EQ(system_->Navigator()->StackCount(), 2u);
    EXPECT_EQ(options->GetHighlightedItem(&user_), NodeMenuItem(Node("Back")));
    EXPECT_FALSE(play->IsSelected()) << "the left page's highlight went";

    system_.reset();
    EXPECT_EQ(MenuSystemRegistry::Get(), nullptr);
}

} // namespace
} // namespace resource_tests
