// The menu item base on item nodes with their Framework_MenuItem records: its state bits, Init
// (the state made once, the initial lock and hide, the pointer regions of its component nodes by
// cursor mode), locking, hiding and selecting with the designer lists they run on the menu's
// runner and the messages they post, the anchor from position, size and pivot, the designer
// item id, and a shutdown that leaves nothing running, even from inside the item's own list.

#include "framework/menu/menu_item.h"

#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/menu_component.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

using Tags = std::vector<int32_t>;
using Names = std::vector<std::string>;

constexpr int32_t kItemHeap = kFrameworkAllocMainMenu;

// Each group's list fires its own tag: 100 + the group.
int32_t GroupTag(uint32_t group)
{
    return int32_t(100 + group);
}

class MenuItemBase : public ::testing::Test {
protected:
    MenuItemBase() : page_(scene_.Page("Page")) { probe_.WatchItemMessages(); }

    MenuItem* NewItem(const char* name, bool withLists = true)
    {
        MenuItem* item = scene_.Item(page_, name);
        if (withLists)
            for (uint32_t g = 0; g < kMenuItemGroups; ++g)
                MenuScene::SetList(Data(item), MenuSlotKind::Item, g, {Tag(GroupTag(g))});
        return item;
    }
    static CQEntityClass* Data(MenuItem* item) { return item->node->EntityInstance(); }
    void Start(MenuItem* item) { item->Init(nullptr, &scene_.runner, &scene_.eventSource, kItemHeap); }
    // The tags fired since the last call.
    Tags Fired()
    {
        Tags tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    Names Posted()
    {
        Names names = probe_.Names();
        probe_.Clear();
        return names;
    }
    static bool NodeShown(const MenuItem* item) { return (item->node->Flags() & kNodeShown) != 0; }

    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    CQWorldNode* page_;
};

TEST_F(MenuItemBase, IsAnOverlayBehaviourOfItsOwnTypeAndNoComponent)
{
    MenuItem* item = NewItem("Item", false);
    EXPECT_EQ(MenuItem::GetTypeId(), HashName("korvex::framework::menu::MenuItem"));
    EXPECT_TRUE(item->IsA(MenuItem::GetTypeId()));
    EXPECT_TRUE(item->IsA(korvex::overlay::BehaviourOverlay::GetTypeId()));
    EXPECT_TRUE(item->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(item->IsA(MenuComponent::GetTypeId()));
    EXPECT_EQ(item->kind, kBehaviourKindOverlay);
    EXPECT_EQ(item->GetClassFlag(), 0);
    EXPECT_NE(item->flags & kCallbackSectorUpdate, 0) << "the anchor follows the overlay";
    EXPECT_EQ(NodeMenuItem(item->node), item);
    EXPECT_TRUE(item->node->IsOfClass(kMenuItemClass, 1)) << "the designer class is the one the items test";
}

TEST_F(MenuItemBase, StateBitsChangeOnlyWhenTheValueDiffersAndTheLockFlipsItsChangeBit)
{
    MenuItemState state;
    struct Step {
        const char* what;
        int lock;  // -1: a SetBit step instead
        uint32_t bit;
        int value;
        bool changed;
        uint8_t after;
    };
    const Step steps[] = {
        {"set bit 3", -1, 3, 1, true, 0x08},
        {"set it again", -1, 3, 1, false, 0x08},
        {"any value but 1 clears", -1, 3, 7, true, 0x00},
        {"bit 8 is no bit", -1, 8, 1, false, 0x00},
        {"lock", 1, 0, 0, true, 0x03},
        {"lock again: no flip", 1, 0, 0, false, 0x03},
        {"unlock flips back", 0, 0, 0, true, 0x00},
        {"lock once more", 1, 0, 0, true, 0x03},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const bool changed = s.lock < 0 ? state.SetBit(s.bit, s.value) : state.SetLocked(s.lock);
        EXPECT_EQ(changed, s.changed);
        EXPECT_EQ(state.flag, s.after);
    }
}

TEST_F(MenuItemBase, BeforeInitTheItemReadsLockedAndHiddenAndDoesNothing)
{
    MenuItem* item = NewItem("Item");
    EXPECT_TRUE(item->HasNoState());
    EXPECT_TRUE(item->IsLocked());
    EXPECT_TRUE(item->IsHidden());
    EXPECT_EQ(item->Select(0), 0);
    EXPECT_EQ(item->SetLockedState(1), 0);
    item->SetHidden(1);
    item->OnPageEnter(0);  // no runner yet
    EXPECT_TRUE(Fired().empty());
    EXPECT_TRUE(Posted().empty());
}

TEST_F(MenuItemBase, InitAppliesTheInitialLockAndHideAndHidesTheNodeAtOnce)
{
    struct Case {
        const char* what;
        uint8_t locked, hidden;
    };
    const Case cases[] = {{"plain", 0, 0}, {"locked", 1, 0}, {"hidden", 0, 1}, {"both", 1, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuItem* item = NewItem(("Item" + std::to_string(n++)).c_str(), false);
        MenuScene::Set<uint8_t>(Data(item), kMenuItemInitiallyLockedKey, c.locked);
        MenuScene::Set<uint8_t>(Data(item), kMenuItemInitiallyHiddenKey, c.hidden);
        Start(item);
        ASSERT_FALSE(item->HasNoState());
        EXPECT_EQ(item->IsLocked(), c.locked != 0);
        EXPECT_EQ(item->IsLockChanged(), c.locked != 0) << "the lock changed from clear";
        EXPECT_EQ(item->IsHidden(), c.hidden != 0);
        EXPECT_EQ(NodeShown(item), c.hidden == 0);
        EXPECT_EQ(item->runner, &scene_.runner);
        EXPECT_EQ(item->eventSource, &scene_.eventSource);
    }
    EXPECT_TRUE(Posted().empty()) << "the initial state is announced by nobody";
}

TEST_F(MenuItemBase, InitKeepsAStateAnItemClassMadeFirstAndMakesNoneWithoutMemory)
{
    MenuItem* item = NewItem("Item", false);
    MenuItemState* own = item->CreateState<MenuItemFlagState>(kItemHeap);
    ASSERT_NE(own, nullptr);
    own->word = 5;
    EXPECT_EQ(item->CreateState<MenuItemState>(kItemHeap), nullptr);
    Start(item);
    EXPECT_EQ(item->state, own);
    EXPECT_EQ(item->state->word, 5u);

    auto* listed = static_cast<MenuItemListState*>(NewItem("Listed", false)->CreateState<MenuItemListState>(kItemHeap));
    ASSERT_NE(listed, nullptr);
    listed->values.PushBack(7);
    EXPECT_EQ(listed->values.Count(), 1u);

    MenuItem* starved = NewItem("Starved", false);
    test_support::FullHeap full;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        Start(starved);
    }
    EXPECT_TRUE(starved->HasNoState());
    EXPECT_TRUE(starved->IsLocked());
    EXPECT_EQ(starved->Select(0), 0);
}

TEST_F(MenuItemBase, PointerRegionsComeFromTheComponentNodesBelowByCursorMode)
{
    struct Case {
        const char* what;
        int32_t mode;
        bool cursorSystem;
        bool regions;
        bool cursorOnly;
    };
    const Case cases[] = {
        {"normal", kItemCursorNormal, true, true, false},
        {"no pointer support", kItemCursorNone, true, false, false},
        {"cursor system not set up", kItemCursorNormal, false, false, false},
        {"pointer only", kItemCursorOnly, true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCursorSystemActive(c.cursorSystem);
        const std::string name = "Item" + std::to_string(n++);
        MenuItem* item = NewItem(name.c_str(), false);
        MenuScene::Set<int32_t>(Data(item), kMenuItemCursorModeKey, c.mode);
        MenuComponent* region = scene_.Component(item->node, (name + "Region").c_str());
        scene_.Node(item->node, (name + "Plain").c_str(), 0, 0, "Framework_MenuComponent");  // no overlay
        Start(item);
        SetCursorSystemActive(false);
        EXPECT_EQ(item->HasCursorAdapter(), c.regions);
        EXPECT_EQ(item->cursorRegions != nullptr, c.regions);
        EXPECT_EQ(item->IsCursorOnly(), c.cursorOnly);
        if (c.regions) {
            ASSERT_EQ(item->cursorRegions->Selection().Count(), 1u) << "only the node with an overlay";
            EXPECT_EQ(item->cursorRegions->Selection()[0].overlay, region);
            EXPECT_EQ(item->cursorAdapter->regions, item->cursorRegions);
        }
        EXPECT_EQ(item->GetAnchorPosition(), &item->anchorRecord);
        item->Shutdown();
        EXPECT_FALSE(item->HasCursorAdapter());
        EXPECT_EQ(item->cursorRegions, nullptr);
    }
}

TEST_F(MenuItemBase, LockingRunsItsListAndAnnouncesOnlyAChange)
{
    MenuItem* item = NewItem("Item");
    Start(item);
    struct Step {
        const char* what;
        int locked;
        int answer;
        Tags tags;
        Names posts;
    };
    const Step steps[] = {
        {"lock", 1, 1, {GroupTag(kGroupBecomesLocked)}, {"LockChanged"}},
        {"already locked", 1, 0, {}, {}},
        {"unlock", 0, 1, {GroupTag(kGroupBecomesUnlocked)}, {"LockChanged"}},
        {"already unlocked", 0, 0, {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(item->SetLockedState(s.locked), s.answer);
        EXPECT_EQ(item->IsLocked(), s.locked == 1);
        EXPECT_EQ(Fired(), s.tags);
        EXPECT_EQ(Posted(), s.posts);
    }
    // With nobody listening the post answers 0, and so does the lock.
    MenuItem* lone = NewItem("Lone");
    CMessageBroadcaster silent(4, *GetFrameworkAllocParams(kItemHeap));
    lone->Init(nullptr, &scene_.runner, &silent, kItemHeap);
    EXPECT_EQ(lone->SetLockedState(1), 0);
    EXPECT_EQ(Fired(), Tags{GroupTag(kGroupBecomesLocked)});
}

TEST_F(MenuItemBase, SelectAndDeselectRunTheLockedOrPlainListsOncePerChange)
{
    struct Case {
        const char* what;
        bool locked;
        uint32_t selected, deselected;
    };
    const Case cases[] = {{"unlocked", false, kGroupSelected, kGroupDeselected},
                          {"locked", true, kGroupLockedSelected, kGroupLockedDeselected}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuItem* item = NewItem(("Item" + std::to_string(n++)).c_str());
        MenuScene::Set<uint8_t>(Data(item), kMenuItemInitiallyLockedKey, c.locked ? 1 : 0);
        Start(item);
        item->Deselect(0);
        EXPECT_TRUE(Fired().empty()) << "not selected: nothing to lose";
        EXPECT_EQ(item->Select(kSelectDirect), 1);
        EXPECT_TRUE(item->IsSelected());
        EXPECT_EQ(item->Select(kSelectDirect), 0);
        EXPECT_EQ(Fired(), Tags{GroupTag(c.selected)});
        item->Deselect(0);
        item->Deselect(0);
        EXPECT_FALSE(item->IsSelected());
        EXPECT_EQ(Fired(), Tags{GroupTag(c.deselected)});
        ASSERT_EQ(probe_.posts.size(), 2u);
        EXPECT_EQ(probe_.posts[0].name, "Selected");
        EXPECT_EQ(probe_.posts[0].subject, item);
        EXPECT_EQ(probe_.posts[1].name, "Deselected");
        EXPECT_EQ(probe_.posts[1].subject, item);
        probe_.Clear();
    }
}

TEST_F(MenuItemBase, HidingShowsOnTheNodeAndIsAnnouncedOncePerChange)
{
    MenuItem* item = NewItem("Item");
    // Hiding is not recursive: a node below stays shown.
    CQWorldNode* child = scene_.Node(item->node, "Child");
    Start(item);
    item->SetHidden(1);
    EXPECT_TRUE(item->IsHidden());
    EXPECT_FALSE(NodeShown(item));
    EXPECT_NE(child->Flags() & kNodeShown, 0u);
    item->SetHidden(1);
    EXPECT_EQ(Posted(), (Names{"Hidden"}));
    item->SetHidden(0);
    item->SetHidden(0);
    EXPECT_FALSE(item->IsHidden());
    EXPECT_TRUE(NodeShown(item));
    EXPECT_EQ(Posted(), (Names{"Shown"}));
    EXPECT_TRUE(Fired().empty()) << "no list belongs to hiding";
}

TEST_F(MenuItemBase, ALockedItemRefreshesWithItsLockedListAndPageListsRunForItsNode)
{
    MenuItem* item = NewItem("Item");
    Start(item);
    item->SetLockedState(1);
    Fired();
    item->RefreshItem();
    EXPECT_EQ(Fired(), Tags{GroupTag(kGroupLockedRefresh)});
    // The page lists run for the item's node with the item's runner.
    item->OnPageEnter(0);
    ASSERT_EQ(TheMenuTestLog().fires.size(), 1u);
    EXPECT_EQ(TheMenuTestLog().fires[0].node, item->node);
    EXPECT_EQ(TheMenuTestLog().fires[0].runner, &scene_.runner);
    EXPECT_TRUE(TheMenuTestLog().fires[0].frameworkContext);
}

TEST_F(MenuItemBase, RefreshAndPageEnterAndExitPickTheirGroupsByFlagBitZero)
{
    MenuItem* item = NewItem("Item");
    Start(item);
    item->RefreshItem();
    item->OnPageEnter(0);
    item->OnPageEnter(1);
    item->OnPageExit(2);  // bit 0 clear
    item->OnPageExit(3);
    EXPECT_EQ(Fired(), (Tags{GroupTag(kGroupRefresh), GroupTag(kGroupPageEnter), GroupTag(kGroupPageEnterAlternate),
                             GroupTag(kGroupPageExit), GroupTag(kGroupPageExitAlternate)}));
}

TEST_F(MenuItemBase, TheAnchorIsTheRectanglesCentreFromPositionSizeAndPivot)
{
    struct Case {
        float x, y, width, height;
        int32_t pivot;
        float pivotX, pivotY;
        float anchorX, anchorY;
    };
    // Pivot kind 9 takes the pair; the anchor moves by the pivot's distance from the centre,
    // x with the size and y against it (overlay y grows downwards from the pivot).
    const Case cases[] = {
        {10.0f, 20.0f, 100.0f, 40.0f, 9, 0.5f, 0.5f, 10.0f, 20.0f},
        {10.0f, 20.0f, 100.0f, 40.0f, 9, 0.0f, 0.0f, 60.0f, 0.0f},
        {10.0f, 20.0f, 100.0f, 40.0f, 9, 1.0f, 1.0f, -40.0f, 40.0f},
        {-8.0f, 4.0f, 16.0f, 8.0f, 9, 0.25f, 0.75f, -4.0f, 6.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        MenuItem* item = scene_.Item(page_, ("Item" + std::to_string(n++)).c_str(), c.x, c.y, c.width, c.height);
        const float pair[2] = {c.pivotX, c.pivotY};
        item->SetPivot(c.pivot, pair);
        ASSERT_EQ(item->pivotX, c.pivotX);
        ASSERT_EQ(item->pivotY, c.pivotY);
        const MenuItemAnchorRecord* record = item->GetAnchorPosition();
        EXPECT_EQ(item->anchor[0], c.anchorX);
        EXPECT_EQ(item->anchor[1], c.anchorY);
        EXPECT_EQ(record->width, c.width);
        EXPECT_EQ(record->height, c.height);
    }
    // The sector update keeps the anchor in step with a moved overlay.
    MenuItem* moving = scene_.Item(page_, "Moving", 0.0f, 0.0f, 10.0f, 10.0f);
    moving->GetAnchorPosition();
    moving->channels.channel[kOverlayPositionX].value = 30.0f;
    moving->OnSectorUpdate();
    EXPECT_EQ(moving->anchor[0], 30.0f);
}

TEST_F(MenuItemBase, TheBindingStageCopiesTheDesignerItemId)
{
    MenuItem* item = NewItem("Item", false);
    MenuScene::Set<int32_t>(Data(item), kMenuItemIdKey, 42);
    item->Notify(&scene_.World(), 3);
    EXPECT_EQ(item->itemId, 0u) << "only the binding stage";
    item->Notify(&scene_.World(), 0);
    EXPECT_EQ(item->itemId, 42u);
}

TEST_F(MenuItemBase, TheStoredValueIsPointerWideAndPendingByItsFlag)
{
    MenuItem* item = NewItem("Item", false);
    Start(item);
    uintptr_t out = 1;
    EXPECT_FALSE(item->GetStateValue(&out));
    EXPECT_EQ(out, 0u);
    const uintptr_t controller = reinterpret_cast<uintptr_t>(&scene_);
    item->SetStateValue(1, controller);
    EXPECT_TRUE(item->GetStateValue(&out));
    EXPECT_EQ(out, controller) << "a controller's address survives whole";
    item->SetStateValue(0, controller);
    EXPECT_FALSE(item->GetStateValue(&out));
    item->SetPressDisabled(1);
    item->MarkCommonItem();
    EXPECT_EQ(item->state->flag & (kItemPressDisabled | kItemCommon), kItemPressDisabled | kItemCommon);
    item->SetPressDisabled(0);
    EXPECT_EQ(item->state->flag & kItemPressDisabled, 0);
}

// The input router runs groups 0-8 and 15-18 and the page 21-24 on the item's runner: none of
// them may outlive the item.
TEST_F(MenuItemBase, ShutdownWithdrawsEveryListItOwnsFromTheRunner)
{
    MenuItem* item = NewItem("Item");
    MenuItem* other = NewItem("Other");
    // A long list in every group: each stays running for a while.
    for (uint32_t g = 0; g < kMenuItemGroups; ++g) {
        MenuScene::SetList(Data(item), MenuSlotKind::Item, g, {Tag(GroupTag(g), 0, 50)});
        MenuScene::SetList(Data(other), MenuSlotKind::Item, g, {Tag(GroupTag(g), 0, 50)});
    }
    MenuScene::SetList(Data(item), MenuSlotKind::Item, 5, {});
    Start(item);
    Start(other);
    const CQFrameworkActionContext context(&scene_.runner, nullptr, item->node, item, nullptr);
    for (uint32_t g = 0; g < kMenuItemGroups; ++g) {
        if (CQActionListEntry* list = item->GroupList(g))
            scene_.runner.Run(list, context, 0);
    }
    scene_.runner.Enqueue(item->GroupList(kGroupAccept), item->node, nullptr);
    scene_.runner.Run(other->GroupList(kGroupAccept), context, 0);
    ASSERT_EQ(scene_.runner.RunningCount(), kMenuItemGroups);  // 24 of the item's and one other
    item->Shutdown();
    EXPECT_TRUE(item->HasNoState());
    EXPECT_TRUE(scene_.runner.IsQueueEmpty());
    ASSERT_EQ(scene_.runner.RunningCount(), 1u);
    EXPECT_EQ(scene_.runner.RunningAt(0).list, other->GroupList(kGroupAccept));
    Fired();
    scene_.Frame();
    EXPECT_EQ(Fired(), Tags{GroupTag(kGroupAccept)}) << "only the other item's list steps";
}

TEST_F(MenuItemBase, AnItemShutDownWhileItsInputListRunsLeavesNoRunnerEntry)
{
    MenuItem* item = NewItem("Item", false);
    MenuScene::SetList(Data(item), MenuSlotKind::Item, kGroupAccept, {Tag(1), Tag(2, 1), Tag(3, 1)});
    Start(item);
    TheMenuTestLog().onFire = [&](const test_support::MenuTestFire& fire) {
        if (fire.tag == 2)
            item->Shutdown();
    };
    const CQFrameworkActionContext context(&scene_.runner, nullptr, item->node, item, nullptr);
    scene_.runner.Run(item->GroupList(kGroupAccept), context, 0);
    for (int frame = 0; frame < 4; ++frame)
        scene_.Frame();
    TheMenuTestLog().onFire = nullptr;
    EXPECT_EQ(Fired(), (Tags{1, 2})) << "the list stops with its step";
    EXPECT_TRUE(scene_.runner.IsRunningEmpty());
    EXPECT_TRUE(scene_.runner.IsQueueEmpty());
}

} // namespace
