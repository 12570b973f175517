// A menu page as our tools write it: a framework world whose page node holds item and component
// nodes with overlay data and Framework_MenuItem / Framework_MenuComponent records, loaded by a
// framework mode through the real package handler and world reader. The loaded items carry
// their designer id and size, keep their anchor in step through the world's sector update, and
// their container reads the links by name, hides the initially hidden item's node on the screen
// and moves the selection along the written links.

#include "../modes/framework_world_session.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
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

DesignerValue Flag(uint32_t key, int32_t value)
{
    return test_support::WordValue(key, kPropByteBool, value);
}

// An item node: a container overlay of 200 x 50 pivoted at its top left, at (x, y).
FrameworkNodeRecord ItemNode(const std::string& name, float x, float y, std::vector<DesignerValue> values)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "containeroverlay";
    node.className = MenuItem::kClassName;
    node.placed = true;
    node.position[0] = x;
    node.position[1] = y;
    node.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::OverlayRecord overlay;
        overlay.width = 200.0f;
        overlay.height = 50.0f;
        overlay.pivotX = 0.0f;
        overlay.pivotY = 0.0f;
        test_support::WriteOverlayData(data, overlay);
    };
    node.data.className = "Framework_MenuItem";
    node.data.resourceName = "item " + name;  // each names its own fields
    values.push_back(Flag(kMenuItemAutoLinkKey, 0));
    node.data.values = std::move(values);
    return node;
}

FrameworkWorldRecord MenuPageWorld()
{
    FrameworkWorldRecord world;
    world.name = "w_MenuPage";
    test_support::FrameworkSectorRecord sector;
    sector.data.className = "Framework_Menu_Mode";
    FrameworkNodeRecord page;
    page.name = "Page";
    page.data.className = "Framework_MenuPage";
    page.children.push_back(ItemNode("Play", 100.0f, 60.0f,
                                     {test_support::WordValue(kMenuItemIdKey, kPropEnum, 7),
                                      test_support::NodeValueNamed(kMenuItemLinkKeys[1], "Quit")}));
    page.children.push_back(ItemNode("Options", 100.0f, 0.0f, {Flag(kMenuItemInitiallyHiddenKey, 1)}));
    page.children.push_back(ItemNode("Quit", 100.0f, -60.0f,
                                     {test_support::WordValue(kMenuItemIdKey, kPropEnum, 9),
                                      test_support::NodeValueNamed(kMenuItemLinkKeys[0], "Play")}));
    FrameworkNodeRecord panel;
    panel.name = "Panel";
    panel.kind = "containeroverlay";
    panel.className = MenuComponentBase::kClassName;
    panel.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlayData(data, test_support::OverlayRecord{});
    };
    panel.data.className = "Framework_MenuComponent";
    page.children.push_back(panel);
    sector.nodes.push_back(page);
    world.sectors.push_back(sector);
    return world;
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
