// A menu page as our tools write it: a framework world whose page node holds item and component
// nodes with overlay data and Framework_MenuItem / Framework_MenuComponent records, loaded by a
// framework mode through the real package handler and world reader. The loaded items carry
// their designer id and size, keep their anchor in step through the world's sector update, and
// their container reads the links by name, hides the initially hidden item's node on the screen,
// moves the selection along the written links and runs the stored list of the selected item.

#include "../modes/framework_world_session.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_mode.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/modes/framework_modes.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace resource_tests {
namespace {

using namespace korvex::framework::menu;
using MenuComponentBase = korvex::framework::menu::MenuComponent;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkWorldRecord;

class MenuWorldMode : public FrameworkMode {
public:
    explicit MenuWorldMode(const char* world) : FrameworkMode(0, "MenuWorldMode")
    {
        SetWorldName(world, GetFrameworkWorldPath(), 0);
    }
};

// The list of Play's group 9 (selected), by the item slot's list key.
uint32_t PlaySelectedListKey()
{
    korvex::framework::actions::MenuSlotKeys keys{};
    korvex::framework::actions::GetMenuSlotKeys(korvex::framework::actions::MenuSlotKind::Item, kGroupSelected,
                                                 &keys);
    return keys.list;
}

DesignerValue Flag(uint32_t key, int32_t value)
{
    return test_support::WordValue(key, kPropByteBool, value);
}

FrameworkWorldRecord MenuPageWorld()
{
    using test_support::MenuItemNodeRecord;
    using test_support::WordValue;
    return test_support::MenuWorldRecord(
        "w_MenuPage",
        {test_support::MenuPageNodeRecord(
            "Page",
            {MenuItemNodeRecord("Play", 100.0f, 60.0f,
                                {WordValue(kMenuItemIdKey, kPropEnum, 7),
                                 test_support::NodeValueNamed(kMenuItemLinkKeys[1], "Quit"),
                                 test_support::MenuTestListValue(PlaySelectedListKey(), {91, 92}),
                                 Flag(kMenuItemAutoLinkKey, 0)}),
             MenuItemNodeRecord("Options", 100.0f, 0.0f,
                                {Flag(kMenuItemInitiallyHiddenKey, 1), Flag(kMenuItemAutoLinkKey, 0)}),
             MenuItemNodeRecord("Quit", 100.0f, -60.0f,
                                {WordValue(kMenuItemIdKey, kPropEnum, 9),
                                 test_support::NodeValueNamed(kMenuItemLinkKeys[0], "Play"),
                                 Flag(kMenuItemAutoLinkKey, 0)}),
             test_support::MenuComponentNodeRecord("Panel")})});
}

class MenuWorld : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<MenuItem>(MenuItem::kClassName, 0);
        RegisterBehaviourClass<MenuComponentBase>(MenuComponentBase::kClassName, 0);
    }
    MenuWorldMode* Load()
    {
        AddWorlds({MenuPageWorld()});
        auto* mode = new MenuWorldMode("w_MenuPage");
        Push(mode);
        EXPECT_TRUE(RunUntil([&] { return mode->IsReady(); })) << "load state " << mode->LoadState();
        mode_ = mode;
        return mode;
    }
    CQWorldNode* Node(const char* name) const { return mode_->MainSector()->FindNodeByHash(HashName(name)); }
    MenuItem* Item(const char* name) const { return NodeMenuItem(Node(name)); }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::ScopedMenuTestFeatures features_;
    MenuWorldMode* mode_ = nullptr;
    CActionListRunner runner_{kFrameworkAllocMainMenu};
    CMessageBroadcaster eventSource_{8, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)};
};

TEST_F(MenuWorld, LoadedItemsCarryTheirIdsSizesAndAnchorsAndThePageShowsWhatTheDataSays)
{
    MenuWorldMode* mode = Load();
    ASSERT_TRUE(mode->IsReady());
    MenuItem* play = Item("Play");
    MenuItem* options = Item("Options");
    MenuItem* quit = Item("Quit");
    ASSERT_NE(play, nullptr);
    ASSERT_NE(options, nullptr);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(play->itemId, 7u) << "copied when the node was bound";
    EXPECT_EQ(quit->itemId, 9u);
    EXPECT_EQ(play->width, 200.0f);
    EXPECT_EQ(play->height, 50.0f);
    // The loaded node asks for the sector update that keeps the anchor at the rectangle's centre.
    EXPECT_NE(Node("Play")->StateFlags() & kNodeStateSectorUpdate, 0u);
    EXPECT_NE(play->flags & kCallbackSectorUpdate, 0);
    play->OnSectorUpdate();
    EXPECT_EQ(play->anchor[0], 200.0f);
    EXPECT_EQ(play->anchor[1], 35.0f);

    MenuItemContainer container(kFrameworkAllocMainMenu);
    container.CollectItems(Node("Page"), play);
    ASSERT_EQ(container.Count(), 3u);
    container.Init(nullptr, &runner_, &eventSource_);
    container.ApplyDefaults(nullptr, play, 0);
    EXPECT_EQ(container.Link(play, 1), quit) << "the link written by name";
    EXPECT_EQ(container.Link(quit, 0), play);
    EXPECT_EQ(Node("Options")->Flags() & kNodeShown, 0u) << "the initially hidden item is off the screen";
    EXPECT_NE(Node("Play")->Flags() & kNodeShown, 0u);
    EXPECT_EQ(container.FindItemById(9), quit);

    korvex::framework::user::CUserLocal controller;
    container.MakeCurrent(0, 1);
    EXPECT_EQ(container.Selected(), play);
    // The loaded list runs on the runner for Play's node: its first step at once, the next a
    // frame later.
    ASSERT_FALSE(test_support::TheMenuTestLog().fires.empty());
    EXPECT_EQ(test_support::TheMenuTestLog().fires[0].tag, 91);
    EXPECT_EQ(test_support::TheMenuTestLog().fires[0].node, Node("Play"));
    ++test_support::TheMenuTestLog().frame;
    runner_.UpdateRunning();
    runner_.UpdateRunning();
    EXPECT_EQ(test_support::TheMenuTestLog().Tags(), (std::vector<int32_t>{91, 92}));
    container.MoveSelection(&controller, 1);
    EXPECT_EQ(container.Selected(), quit);
    EXPECT_TRUE(quit->IsSelected());
    EXPECT_FALSE(play->IsSelected());

    MenuComponentContainer components(kFrameworkAllocMainMenu);
    components.CollectComponents(Node("Page"));
    ASSERT_EQ(components.Count(), 1u);
    EXPECT_EQ(components.At(0)->node, Node("Panel"));
    components.Init(nullptr, &runner_, &eventSource_);
    components.OnPageEnterExit(1, 0);
    EXPECT_TRUE(components.At(0)->IsActive());

    components.Shutdown();
    container.Shutdown();
    EXPECT_TRUE(play->HasNoState());
}

} // namespace
} // namespace resource_tests
