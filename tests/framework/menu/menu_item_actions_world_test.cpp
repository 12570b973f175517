// The item actions as designers store them: a framework world whose menu page holds two items,
// the first with an accept list of a stored faFramework_MenuItem_SetLockedState naming the second
// item by name, read by the real world reader through the framework's action table; an accept on
// the first locks the second in the loaded set, and without the menu layer's hooks it does not.

#include "../modes/framework_world_session.h"

#include "engine/designer/feature_registry.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/sector.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/base/item_actions.h"
#include "framework/base/menu_flow_hooks.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_item_actions.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"
#include "support/test_ticks.h"
#include "support/world_writer.h"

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
using test_support::StoredActionRecord;
using test_support::WordValue;

constexpr int32_t kIwMainPage = 20;

class IwWorldMode : public FrameworkMode {
public:
    explicit IwWorldMode(const char* world) : FrameworkMode(0, "IwWorldMode")
    {
        SetWorldName(world, GetFrameworkWorldPath(), 0);
    }
};

// An item's accept slot holding its own list of one stored framework action.
std::vector<DesignerValue> IwAcceptList(StoredActionRecord action)
{
    korvex::framework::actions::MenuSlotKeys accept{};
    korvex::framework::actions::GetMenuSlotKeys(korvex::framework::actions::MenuSlotKind::Item, 0, &accept);
    DesignerValue list;
    list.key = accept.list;
    list.type = kPropActionList;
    list.actions = {action};
    return {WordValue(accept.useOwn, kPropByteBool, 1), list};
}

// The lock of the designer: the item node by name (scope 0) and the lock flag.
StoredActionRecord IwLock(const char* itemName, int32_t locked)
{
    StoredActionRecord action;
    action.nameHash = faFramework_MenuItem_SetLockedState::kNameHash;
    action.moduleKey = kFeatureModuleFrameworkActions;
    action.valueCount = 3;
    const uint32_t item = HashName(itemName);
    action.values = [item, locked](test_support::DesignerDataWriter& data) { data.Hash(item).Int(0).Int(locked); };
    return action;
}

FrameworkWorldRecord IwWorld()
{
    FrameworkWorldRecord world = test_support::MenuWorldRecord("w_ItemActionSet", {});
    FrameworkSectorRecord menus;
    menus.name = "Menus";
    menus.data.className = "Framework_Menu_Sector";
    FrameworkNodeRecord properties;
    properties.name = "Properties";
    properties.data.className = "Framework_Menu_Properties";
    menus.nodes.push_back(properties);
    FrameworkNodeRecord page = test_support::MenuPageNodeRecord(
        "Main", {test_support::MenuItemNodeRecord("Play", 100.0f, 60.0f, IwAcceptList(IwLock("Other", 1))),
                 test_support::MenuItemNodeRecord("Other", 100.0f, -60.0f, {})});
    page.kind = "overlayset";
    page.className = MenuPage::kClassName;
    page.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlaySetData(data, test_support::OverlayRecord{});
    };
    page.allocationFlag = 1;
    page.data.values.push_back(WordValue(kPageIdKey, kPropEnum, kIwMainPage));
    menus.nodes.push_back(page);
    world.sectors.push_back(menus);
    return world;
}

class ItemActionWorldTest : public FrameworkWorldsTest {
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
        RegisterFrameworkFeatureActions();
        previousHooks_ = SetMenuItemActionHooks(MenuItemActionWork());
        user_.BindInput(&pad_, nullptr, nullptr);
        inputs_.Add({&user_, &pad_, nullptr});
    }
    void TearDown() override
    {
        system_.reset();
        SetMenuItemActionHooks(previousHooks_);
        bSetTickSource(nullptr, 0);
        FrameworkWorldsTest::TearDown();
    }
    void LoadAndBuild()
    {
        AddWorlds({IwWorld()});
        auto* mode = new IwWorldMode("w_ItemActionSet");
        Push(mode);
        ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); })) << "load state " << mode->LoadState();
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        mode->CollectSectors(&list_);
        system_ = std::make_unique<MenuSystem>(mode, &list_, &events_, kFrameworkAllocMainMenu, "Main Menus", 50);
        ASSERT_TRUE(system_->IsStarted());
        const MoveToPageMessage start(kIwMainPage, &user_, 0);
        events_.Broadcast(&start, 1);
        for (int i = 0; i < 100; ++i) {
            MenuPage* top = system_->GetCurrentPage();
            if (top != nullptr && top->State() == MenuPage::kStateCurrent && system_->CanNavigate())
                break;
            MenuFrame();
        }
        MenuPage* top = system_->GetCurrentPage();
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(top->PageId(), uint32_t(kIwMainPage));
    }
    void MenuFrame()
    {
        test_support::g_testTicks += 50;
        Frame();
        system_->Update(&inputs_, 1);
    }
    // The item of the name on the current page.
    MenuItem* ItemNamed(const char* name)
    {
        MenuPage* page = system_->GetCurrentPage();
        for (uint32_t i = 0; page != nullptr && i < page->GetItemCount(); ++i)
            if (MenuItem* item = page->GetItem(i); item != nullptr && item->node->NameHash() == HashName(name))
                return item;
        return nullptr;
    }
    // Accept on the highlighted item (the first), then the frames its list runs in.
    void AcceptOnPlay()
    {
        pad_.Hold(0, true);
        MenuFrame();
        pad_.Hold(0, false);
        for (int i = 0; i < 10; ++i)
            MenuFrame();
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::ScopedMenuTestFeatures features_;
    MenuItemActionHooks* previousHooks_ = nullptr;
    FrameworkSectorList list_;
    CMessageBroadcaster events_{8, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)};
    std::unique_ptr<MenuSystem> system_;
    test_support::FakeController pad_;
    korvex::framework::user::CUserLocal user_;
    MenuInputSet inputs_;
};

TEST_F(ItemActionWorldTest, AStoredLockFromAnAcceptListLocksTheNamedItem)
{
    LoadAndBuild();
    MenuItem* other = ItemNamed("Other");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(ItemNamed("Play"), nullptr);
    ASSERT_FALSE(other->IsLocked());
    AcceptOnPlay();
    EXPECT_TRUE(other->IsLocked());
    EXPECT_FALSE(ItemNamed("Play")->IsLocked());
}

TEST_F(ItemActionWorldTest, WithoutTheMenuLayerTheStoredLockDoesNothing)
{
    LoadAndBuild();
    SetMenuItemActionHooks(nullptr);
    MenuItem* other = ItemNamed("Other");
    ASSERT_NE(other, nullptr);
    AcceptOnPlay();
    EXPECT_FALSE(other->IsLocked());
}

} // namespace
} // namespace resource_tests
