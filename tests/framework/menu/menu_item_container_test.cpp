// A page's item container on item nodes with their Framework_MenuItem records and links: which
// items it collects, the first item, links computed from the layout in a cone and closed into
// rings, moving, making current and highlighting with the selection messages, the chain layout,
// and removing, inserting and replacing items by messages for its page once it started.

#include "framework/menu/menu_item_container.h"

#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_item.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_test_features.h"
#include "support/memory_system.h"
#include "support/menu_fixture.h"
#include "platform/kernel/memory/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::user::CUserLocal;
using test_support::MenuChannelProbe;
using test_support::MenuScene;

using Names = std::vector<std::string>;

constexpr int32_t kContainerHeap = kFrameworkAllocMainMenu;
constexpr float kDegrees = 3.14159265f / 180.0f;

// An item that writes down the selection flags it is handed and the input and cursors offered
// to it (taking both).
class FlagLogItem : public MenuItem {
public:
    explicit FlagLogItem(CQWorldNode* node) : MenuItem(node) {}
    int Select(uint32_t flags) override
    {
        selectFlags.push_back(flags);
        return MenuItem::Select(flags);
    }
    int HandleInput(CUser*, int32_t input, float) override
    {
        inputs.push_back(input);
        return 1;
    }
    int HandleCursors(CUser* user, korvex::framework::cursor::CCursor*) override
    {
        cursorUsers.push_back(user);
        return 1;
    }
    std::vector<uint32_t> selectFlags;
    std::vector<int32_t> inputs;
    std::vector<CUser*> cursorUsers;
};

class ItemContainer : public ::testing::Test {
protected:
    ItemContainer() : page_(scene_.Page("Page")) { probe_.WatchItemMessages(); }

    // An item of the page with its links left to the test (no auto link) unless asked.
    MenuItem* Add(const char* name, float x, float y, bool autoLink = false, CQWorldNode* parent = nullptr)
    {
        MenuItem* item = scene_.Item(parent != nullptr ? parent : page_, name, x, y);
        MenuScene::Set<uint8_t>(Data(item), kMenuItemAutoLinkKey, autoLink ? 1 : 0);
        return item;
    }
    static CQEntityClass* Data(MenuItem* item) { return item->node->EntityInstance(); }
    static void LinkTo(MenuItem* from, uint32_t direction, MenuItem* to)
    {
        MenuScene::SetNode(Data(from), kMenuItemLinkKeys[direction], to != nullptr ? to->node : nullptr);
    }
    // A chain along link 1 with link 0 back, in the given order.
    static void Chain(const std::vector<MenuItem*>& items)
    {
        for (size_t i = 0; i + 1 < items.size(); ++i) {
            LinkTo(items[i], 1, items[i + 1]);
            LinkTo(items[i + 1], 0, items[i]);
        }
    }
    // Collected, initialised and started as a page does it.
    void Start(MenuItem* initial = nullptr, int lockedSelectable = 0)
    {
        container_.CollectItems(page_, initial);
        container_.Init(nullptr, &scene_.runner, &scene_.eventSource);
        container_.ApplyDefaults(nullptr, pageBehaviour_, lockedSelectable);
    }
    Names Posted()
    {
        Names names = probe_.Names();
        probe_.Clear();
        return names;
    }
    static float X(const MenuItem* item)
    {
        float p[2];
        MenuItemContainer::ItemPosition(item, p);
        return p[0];
    }
    static float Y(const MenuItem* item)
    {
        float p[2];
        MenuItemContainer::ItemPosition(item, p);
        return p[1];
    }

    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    CQWorldNode* page_;
    // Any behaviour stands for the page: the container only compares it.
    CQBehaviour* pageBehaviour_ = reinterpret_cast<CQBehaviour*>(&scene_);
    MenuItemContainer container_{kContainerHeap};
    CUserLocal controller_;
};

TEST_F(ItemContainer, CollectsTheOuterNavigationMembersAndTheInitialItemUnlessPointerOnly)
{
    MenuItem* a = Add("A", 0, 0);
    MenuItem* nested = Add("Nested", 0, 0, false, a->node);
    CQWorldNode* group = scene_.Node(page_, "Group");
    MenuItem* deep = Add("Deep", 0, 0, false, group);
    MenuItem* apart = Add("Apart", 0, 0);
    MenuScene::Set<uint8_t>(Data(apart), kMenuItemNavigationKey, 0);
    MenuItem* pointer = Add("Pointer", 0, 0);
    MenuScene::Set<int32_t>(Data(pointer), kMenuItemCursorModeKey, kItemCursorOnly);

    container_.CollectItems(page_, deep);
    ASSERT_EQ(container_.Count(), 3u);
    EXPECT_EQ(container_.At(0), a);
    EXPECT_EQ(container_.At(1), deep);
    EXPECT_EQ(container_.At(2), pointer);
    EXPECT_FALSE(container_.Contains(nested));
    EXPECT_EQ(container_.Current(), deep);

    MenuItemContainer other(kContainerHeap);
    other.CollectItems(page_, pointer);
    EXPECT_EQ(other.Current(), nullptr);
}

TEST_F(ItemContainer, TheFirstItemIsTheVisibleOneBelowAndLeftOfTheOthers)
{
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> at;
        int hidden;  // index initially hidden, -1 none
        int first;
    };
    const Case cases[] = {
        {"strictly smaller in both", {{0, 0}, {-10, -10}, {5, 5}}, -1, 1},
        {"smaller x alone does not replace", {{0, 0}, {-10, 5}}, -1, 0},
        {"smaller y alone does not replace", {{0, 0}, {10, -5}}, -1, 0},
        {"a hidden item is passed over", {{0, 0}, {-10, -10}}, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQWorldNode* page = scene_.Page(("P" + std::to_string(n)).c_str());
        std::vector<MenuItem*> items;
        for (size_t i = 0; i < c.at.size(); ++i) {
            const std::string name = "P" + std::to_string(n) + "I" + std::to_string(i);
            items.push_back(Add(name.c_str(), c.at[i].first, c.at[i].second, false, page));
            MenuScene::Set<uint8_t>(Data(items.back()), kMenuItemInitiallyHiddenKey, int(i) == c.hidden ? 1 : 0);
        }
        ++n;
        MenuItemContainer container(kContainerHeap);
        container.CollectItems(page, nullptr);
        container.Init(nullptr, &scene_.runner, &scene_.eventSource);
        EXPECT_EQ(container.First(), items[size_t(c.first)]);
        container.Shutdown();
    }
}

TEST_F(ItemContainer, AutoLinkTakesTheNearestItemInsideTheConeOfEachDirection)
{
    struct Case {
        const char* what;
        float coneDegrees;
        const char* expected[4];  // link 0 (up), 1 (down), 2 (left), 3 (right)
    };
    const Case cases[] = {
        {"narrow cone: the items on the axes", 5.0f, {"Up", "Down", "Left", "Right"}},
        {"a right angle takes the nearer diagonal upwards", 90.0f, {"Diag", "Down", "Left", "Right"}},
        {"no cone finds nothing", 0.0f, {nullptr, nullptr, nullptr, nullptr}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = "C" + std::to_string(n++);
        CQWorldNode* page = scene_.Page(p.c_str());
        auto add = [&](const char* name, float x, float y, bool autoLink) {
            return Add((p + name).c_str(), x, y, autoLink, page);
        };
        MenuItem* origin = add("Origin", 0, 0, true);
        MenuScene::Set<float>(Data(origin), kMenuItemLinkConeKey, c.coneDegrees * kDegrees);
        MenuScene::Set<uint8_t>(Data(origin), kMenuItemWrapLinksKey, 0);
        add("Up", 0, 80, false);
        add("Down", 0, -40, false);
        add("Left", -30, 0, false);
        add("Right", 60, 0, false);
        add("Diag", 40, 40, false);
        MenuItem* hidden = add("Hidden", 0, 10, false);  // nearest upwards, but never a neighbour
        MenuScene::Set<uint8_t>(Data(hidden), kMenuItemInitiallyHiddenKey, 1);
        LinkTo(hidden, 0, origin);
        MenuItemContainer container(kContainerHeap);
        container.CollectItems(page, nullptr);
        container.AutoLink(1);
        for (uint32_t d = 0; d < 4; ++d) {
            MenuItem* link = container.Link(origin, d);
            if (c.expected[d] == nullptr)
                EXPECT_EQ(link, nullptr) << d;
            else
                EXPECT_EQ(link, NodeMenuItem(scene_.World().FindNodeByHash(HashName((p + c.expected[d]).c_str()))))
                    << d;
        }
        EXPECT_EQ(container.Link(hidden, 0), nullptr) << "an initially hidden item loses its links";
    }
}

TEST_F(ItemContainer, AutoLinkKeepsADesignersLinkAndLooksLeftOnlyAtSmallerX)
{
    MenuItem* origin = Add("Origin", 0, 0, true);
    MenuScene::Set<float>(Data(origin), kMenuItemLinkConeKey, 90.0f * kDegrees);
    MenuItem* distant = Add("Far", 0, 100);
    Add("Near", 0, 10);
    MenuItem* right = Add("Right", 20, 1);
    LinkTo(origin, 0, distant);
    container_.CollectItems(page_, nullptr);
    container_.AutoLink(0);
    EXPECT_EQ(container_.Link(origin, 0), distant) << "a link that resolves stays";
    EXPECT_EQ(container_.Link(origin, 3), right);
    EXPECT_EQ(container_.Link(origin, 2), nullptr) << "no item has a smaller x";
}

TEST_F(ItemContainer, WrapLinksCloseAChainIntoARingAndMovingPastTheLastSelectsTheFirst)
{
    MenuItem* top = Add("Top", 0, 100, true);
    MenuItem* middle = Add("Middle", 0, 50, true);
    MenuItem* bottom = Add("Bottom", 0, 0, true);
    Start(top);
    EXPECT_EQ(container_.Link(top, 1), middle);
    EXPECT_EQ(container_.Link(middle, 1), bottom);
    EXPECT_EQ(container_.Link(bottom, 1), top) << "the chain's end links back round";
    EXPECT_EQ(container_.Link(top, 0), bottom);
    container_.MakeCurrent(0, 1);
    ASSERT_EQ(container_.Selected(), top);
    container_.MoveSelection(&controller_, 1);
    container_.MoveSelection(&controller_, 1);
    EXPECT_EQ(container_.Selected(), bottom);
    container_.MoveSelection(&controller_, 1);
    EXPECT_EQ(container_.Selected(), top);
    container_.MoveSelection(&controller_, 0);
    EXPECT_EQ(container_.Selected(), bottom);
}

TEST_F(ItemContainer, MovingPassesOverLockedItemsUnlessTheyAreSelectableAndStaysAtAnOpenEnd)
{
    for (int lockedSelectable = 0; lockedSelectable < 2; ++lockedSelectable) {
        SCOPED_TRACE(lockedSelectable);
        const std::string p = "L" + std::to_string(lockedSelectable);
        CQWorldNode* page = scene_.Page(p.c_str());
        MenuItem* a = Add((p + "A").c_str(), 0, 100, false, page);
        MenuItem* locked = Add((p + "Locked").c_str(), 0, 50, false, page);
        MenuItem* c = Add((p + "C").c_str(), 0, 0, false, page);
        MenuItem* elsewhere = Add((p + "Elsewhere").c_str(), 0, 0, false, scene_.Page((p + "Other").c_str()));
        MenuScene::Set<uint8_t>(Data(locked), kMenuItemInitiallyLockedKey, 1);
        Chain({a, locked, c});
        LinkTo(a, 0, elsewhere);  // leaves the page
        MenuItemContainer container(kContainerHeap);
        container.CollectItems(page, a);
        container.Init(nullptr, &scene_.runner, &scene_.eventSource);
        container.ApplyDefaults(nullptr, pageBehaviour_, lockedSelectable);
        container.MakeCurrent(0, 1);
        ASSERT_EQ(container.Selected(), a);
        container.MoveSelection(&controller_, 0);
        EXPECT_EQ(container.Selected(), a) << "a link out of the page keeps the selection";
        container.MoveSelection(&controller_, 1);
        EXPECT_EQ(container.Selected(), lockedSelectable == 1 ? locked : c);
        container.MoveSelection(&controller_, 1);
        EXPECT_EQ(container.Selected(), c);
        container.MoveSelection(&controller_, 1);
        EXPECT_EQ(container.Selected(), c) << "the chain's open end";
        container.Shutdown();
    }
}

TEST_F(ItemContainer, MakeCurrentSelectsAndAnnouncesAndWithClearLeavesNothingHighlighted)
{
    MenuItem* pointer = Add("Pointer", 0, 100);
    MenuScene::Set<int32_t>(Data(pointer), kMenuItemCursorModeKey, kItemCursorOnly);
    MenuItem* locked = Add("Locked", 0, 50);
    MenuScene::Set<uint8_t>(Data(locked), kMenuItemInitiallyLockedKey, 1);
    MenuItem* plain = Add("Plain", 0, 0);
    // Pointer-only items are made so where the cursor system is up.
    SetCursorSystemActive(true);
    Start(pointer);
    SetCursorSystemActive(false);
    ASSERT_TRUE(pointer->IsCursorOnly());
    EXPECT_EQ(container_.Current(), nullptr) << "a pointer-only initial item is no current item";
    Posted();
    container_.MakeCurrent(0, 1);
    EXPECT_EQ(container_.Selected(), plain) << "the first item neither locked nor pointer-only";
    EXPECT_TRUE(plain->IsSelected());
    EXPECT_EQ(Posted(), (Names{"Selected", "SelectionChanged", "SelectionSetChanged"}));
    EXPECT_EQ(container_.Previous(), plain);
    container_.MakeCurrent(0, 1);
    EXPECT_TRUE(Posted().empty()) << "the highlighted item runs nothing again";
    container_.MakeCurrent(1, 0);
    EXPECT_EQ(container_.Selected(), nullptr);
    EXPECT_FALSE(plain->IsSelected());
    EXPECT_EQ(Posted(), (Names{"Deselected"}));
    EXPECT_FALSE(container_.IsHighlighted(plain));
}

TEST_F(ItemContainer, HighlightingNeedsAControllerAndMovesPastAnItemThatCannotBeSelected)
{
    MenuItem* a = Add("A", 0, 100);
    MenuItem* hidden = Add("Hidden", 0, 50);
    MenuItem* c = Add("C", 0, 0);
    Chain({a, hidden, c});
    Start(a);
    EXPECT_EQ(container_.SetHighlight(a, nullptr, 1), 0);
    EXPECT_EQ(container_.Selected(), nullptr);
    EXPECT_EQ(container_.SetHighlight(a, &controller_, kHighlightNoMove), 1);
    EXPECT_EQ(container_.Selected(), a);
    hidden->SetHidden(1);
    Posted();
    // Asked for the hidden item while a is highlighted: it comes from a along link 1.
    EXPECT_EQ(container_.SetHighlight(hidden, &controller_, 1), 1);
    EXPECT_EQ(container_.Selected(), c);
    EXPECT_EQ(Posted(), (Names{"Deselected", "Selected", "SelectionChanged", "SelectionSetChanged"}));
    EXPECT_EQ(container_.Previous(), c);
}

TEST_F(ItemContainer, SelectionFlagsNameTheMoveAndWhetherAnotherItemLostTheSelection)
{
    FlagLogItem* centre = scene_.ItemOf<FlagLogItem>(page_, "Centre", 0, 0);
    FlagLogItem* neighbours[4];
    const float at[4][2] = {{0, 50}, {0, -50}, {-50, 0}, {50, 0}};
    for (uint32_t d = 0; d < 4; ++d) {
        neighbours[d] = scene_.ItemOf<FlagLogItem>(page_, ("N" + std::to_string(d)).c_str(), at[d][0], at[d][1]);
        MenuScene::Set<uint8_t>(Data(neighbours[d]), kMenuItemAutoLinkKey, 0);
        LinkTo(centre, d, neighbours[d]);
        LinkTo(neighbours[d], d == 0 ? 1 : d == 1 ? 0 : d == 2 ? 3 : 2, centre);
    }
    MenuScene::Set<uint8_t>(Data(centre), kMenuItemAutoLinkKey, 0);
    Start(centre);
    container_.SetHighlight(centre, &controller_, kHighlightNoMove);
    EXPECT_EQ(centre->selectFlags, std::vector<uint32_t>{kSelectAlone}) << "nobody lost the selection";
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        container_.MoveSelection(&controller_, int32_t(d));
        ASSERT_EQ(container_.Selected(), neighbours[d]);
        EXPECT_EQ(neighbours[d]->selectFlags, std::vector<uint32_t>{kSelectAlongLink0 << d});
        container_.SetHighlight(centre, &controller_, kHighlightNoMove);
    }
    EXPECT_EQ(centre->selectFlags.back(), 0u) << "back from a neighbour, which lost the selection";

    // Direct selection: highlighted directly and alone; the one selected before loses it.
    MenuItem* chosen[1] = {neighbours[3]};
    container_.SelectItems(chosen);
    EXPECT_EQ(neighbours[3]->selectFlags.back(), kSelectDirect | kSelectAlone);
    EXPECT_FALSE(centre->IsSelected());
    EXPECT_EQ(container_.Selected(), neighbours[3]);
    EXPECT_TRUE(container_.IsHighlighted(neighbours[3]));

    // Input and cursors go to the highlighted item only.
    EXPECT_EQ(container_.HandleInput(&controller_, 5, 1.0f), 1);
    korvex::framework::cursor::CCursor cursor;
    cursor.owner = &controller_;
    korvex::framework::cursor::CursorList cursors;
    cursors.Add(&cursor);
    EXPECT_EQ(container_.HandleCursors(cursors), 1);
    EXPECT_EQ(neighbours[3]->inputs, std::vector<int32_t>{5});
    EXPECT_EQ(neighbours[3]->cursorUsers, std::vector<CUser*>{&controller_});
    EXPECT_TRUE(centre->inputs.empty());
    container_.RefreshItems(1);
    EXPECT_EQ(container_.Selected(), nullptr);
    EXPECT_EQ(container_.HandleInput(&controller_, 5, 1.0f), 0) << "nothing highlighted";
    EXPECT_EQ(container_.HandleCursors(cursors), 0);
}

TEST_F(ItemContainer, LayoutChainPlacesTheChainAStepApartFromItsStart)
{
    MenuItem* a = Add("A", 10, 20);
    MenuItem* b = Add("B", 99, 99);
    MenuItem* c = Add("C", -5, 7);
    MenuItem* lone = Add("Lone", 3, 3);
    Chain({a, b, c});
    LinkTo(c, 1, a);  // a ring stops where it started
    Start(a);
    EXPECT_EQ(container_.LayoutChain(a, 5.0f, 30.0f), 3u);
    EXPECT_EQ(X(b), 15.0f);
    EXPECT_EQ(Y(b), -10.0f);
    EXPECT_EQ(X(c), 20.0f);
    EXPECT_EQ(Y(c), -40.0f);
    EXPECT_EQ(X(lone), 3.0f);
    EXPECT_EQ(b->channels.channel[kOverlayPositionX].value, 15.0f) << "the overlay moves at once too";
    EXPECT_TRUE(container_.LastLayout().active);
}

TEST_F(ItemContainer, RemovingTheSelectedItemMovesTheSelectionAndClosesTheGap)
{
    MenuItem* a = Add("A", 0, 100);
    MenuItem* b = Add("B", 0, 50);
    MenuItem* c = Add("C", 0, 0);
    MenuItem* d = Add("D", 0, -50);
    Chain({a, b, c, d});
    Start(a);
    container_.SetHighlight(b, &controller_, kHighlightNoMove);
    Posted();
    const MenuRemoveItemMessage remove(pageBehaviour_, b, 1);
    scene_.eventSource.Broadcast(&remove, 1);
    EXPECT_TRUE(b->IsHidden());
    EXPECT_EQ(container_.Selected(), c) << "along link 1 to the next selectable item";
    EXPECT_EQ(container_.Link(a, 1), c);
    EXPECT_EQ(container_.Link(c, 0), a);
    for (uint32_t dir = 0; dir < 4; ++dir)
        EXPECT_EQ(container_.Link(b, dir), nullptr);
    EXPECT_EQ(Y(c), 50.0f) << "the chain below closed the gap";
    EXPECT_EQ(Y(d), 0.0f);
    EXPECT_EQ(Y(a), 100.0f);
    EXPECT_EQ(Posted(), (Names{"Hidden", "Deselected", "Selected", "SelectionChanged", "SelectionSetChanged"}));
}

// A page made current has its selection before any controller moved it: removing that item
// still hands the selection on rather than leaving it on a hidden item.
TEST_F(ItemContainer, RemovingTheItemAPageMadeCurrentMovesTheSelectionWithoutAController)
{
    MenuItem* a = Add("A", 0, 100);
    MenuItem* b = Add("B", 0, 0);
    Chain({a, b});
    Start(a);
    container_.MakeCurrent(0, 1);
    ASSERT_EQ(container_.Selected(), a);
    const MenuRemoveItemMessage remove(pageBehaviour_, a, 0);
    scene_.eventSource.Broadcast(&remove, 1);
    EXPECT_TRUE(a->IsHidden());
    EXPECT_FALSE(a->IsSelected());
    EXPECT_EQ(container_.Selected(), b);
}

TEST_F(ItemContainer, RemovingTheLastReachableItemLeavesTheSlotEmptyOrTakesLinkTwo)
{
    MenuItem* a = Add("A", 0, 0);
    MenuItem* left = Add("Left", -50, 0);
    LinkTo(a, 2, left);
    Start(a);
    container_.SetHighlight(a, &controller_, kHighlightNoMove);
    container_.RemoveItem(a, 0);
    EXPECT_EQ(container_.Selected(), left) << "no link 1: along link 2";
    EXPECT_EQ(container_.Current(), left) << "the removed current item gives way to the first";
    container_.RemoveItem(left, 0);
    EXPECT_EQ(container_.Selected(), nullptr);
    container_.RemoveItem(left, 0);  // already hidden: nothing
    EXPECT_EQ(container_.First(), nullptr);
}

TEST_F(ItemContainer, InsertingLinksTheItemInBesideItsAnchor)
{
    MenuItem* a = Add("A", 0, 100);
    MenuItem* b = Add("B", 0, 0);
    MenuItem* fresh = Add("Fresh", 50, 50);
    MenuItem* lone = Add("Lone", 0, 0, false, nullptr);
    MenuScene::Set<uint8_t>(Data(fresh), kMenuItemInitiallyHiddenKey, 1);
    MenuScene::Set<uint8_t>(Data(lone), kMenuItemInitiallyHiddenKey, 1);
    Chain({a, b});
    Start(a);
    container_.InsertItem(fresh, a, 0, 0);
    EXPECT_FALSE(fresh->IsHidden());
    EXPECT_EQ(container_.Link(a, 1), fresh);
    EXPECT_EQ(container_.Link(fresh, 1), b);
    EXPECT_EQ(container_.Link(b, 0), fresh);
    EXPECT_EQ(container_.Link(fresh, 0), a);
    EXPECT_EQ(X(fresh), 50.0f) << "relayout kind 0 moves nothing";
    container_.InsertItem(fresh, a, 0, 0);  // visible now: nothing
    EXPECT_EQ(container_.Link(a, 1), fresh);

    container_.InsertItem(lone, nullptr, 0, 0);
    for (uint32_t d = 0; d < 4; ++d)
        EXPECT_EQ(container_.Link(lone, d), lone) << "an item without an anchor links to itself";
}

// A column A (top), B, C along link 1; a new item goes above its anchor (direction and relayout
// kind 1: link 0) and the items from the anchor's upper neighbour up to the first item move a
// step further up; above the first item it goes one step beyond it and nothing moves.
TEST_F(ItemContainer, InsertingWithRelayoutMakesRoomAboveTheAnchor)
{
    struct Case {
        const char* what;
        const char* anchor;
        float fresh[2];
        float a[2];
    };
    const Case cases[] = {
        {"above B: A moves up a step", "B", {0, 100}, {0, 150}},
        {"above the first item: one step beyond it", "A", {0, 150}, {0, 100}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = "R" + std::to_string(n++);
        CQWorldNode* page = scene_.Page(p.c_str());
        MenuItem* a = Add((p + "A").c_str(), 0, 100, false, page);
        MenuItem* b = Add((p + "B").c_str(), 0, 50, false, page);
        MenuItem* cc = Add((p + "C").c_str(), 0, 0, false, page);
        MenuItem* fresh = Add((p + "Fresh").c_str(), 300, 300, false, page);
        MenuScene::Set<uint8_t>(Data(fresh), kMenuItemInitiallyHiddenKey, 1);
        Chain({a, b, cc});
        MenuItemContainer container(kContainerHeap);
        container.CollectItems(page, a);
        container.Init(nullptr, &scene_.runner, &scene_.eventSource);
        container.ApplyDefaults(nullptr, pageBehaviour_, 0);
        ASSERT_EQ(container.First(), a);
        MenuItem* anchor = std::string(c.anchor) == "A" ? a : b;
        container.InsertItem(fresh, anchor, 1, 1);
        EXPECT_EQ(X(fresh), c.fresh[0]);
        EXPECT_EQ(Y(fresh), c.fresh[1]);
        EXPECT_EQ(X(a), c.a[0]);
        EXPECT_EQ(Y(a), c.a[1]);
        EXPECT_EQ(Y(b), 50.0f);
        EXPECT_EQ(Y(cc), 0.0f);
        EXPECT_EQ(container.Link(anchor, 0), fresh);
        EXPECT_EQ(container.Link(fresh, 1), anchor);
        if (anchor == b) {
            EXPECT_EQ(container.Link(a, 1), fresh);
            EXPECT_EQ(container.Link(fresh, 0), a);
        }
        container.Shutdown();
    }
}

TEST_F(ItemContainer, InsertingTheOnlySelectableItemSelectsItInPadMode)
{
    const int32_t saved = MenuPointerMode();
    MenuItem* fresh = Add("Fresh", 0, 0);
    MenuScene::Set<uint8_t>(Data(fresh), kMenuItemInitiallyHiddenKey, 1);
    Start();
    MenuPointerMode() = kMenuPointerPad;
    container_.InsertItem(fresh, nullptr, 0, 0);
    MenuPointerMode() = saved;
    EXPECT_EQ(container_.Selected(), fresh);
    EXPECT_EQ(container_.First(), fresh);
}

TEST_F(ItemContainer, ReplacingHandsTheLinksPlaceAndSelectionToTheNewItem)
{
    MenuItem* a = Add("A", 0, 100);
    MenuItem* old = Add("Old", 0, 50);
    MenuItem* c = Add("C", 0, 0);
    MenuItem* fresh = Add("Fresh", 80, 80);
    MenuScene::Set<uint8_t>(Data(fresh), kMenuItemInitiallyHiddenKey, 1);
    Chain({a, old, c});
    Start(a);
    container_.SetHighlight(old, &controller_, kHighlightNoMove);
    container_.ReplaceItem(old, fresh);
    EXPECT_TRUE(old->IsHidden());
    EXPECT_FALSE(fresh->IsHidden());
    EXPECT_EQ(container_.Link(a, 1), fresh);
    EXPECT_EQ(container_.Link(c, 0), fresh);
    EXPECT_EQ(container_.Link(fresh, 0), a);
    EXPECT_EQ(container_.Link(fresh, 1), c);
    EXPECT_EQ(container_.Link(old, 1), nullptr);
    EXPECT_EQ(X(fresh), 0.0f);
    EXPECT_EQ(Y(fresh), 50.0f);
    EXPECT_EQ(container_.Selected(), fresh);
}

TEST_F(ItemContainer, MessagesActOnlyForItsOwnPageAndOnlyOnceStarted)
{
    MenuItem* a = Add("A", 0, 0);
    container_.CollectItems(page_, a);
    container_.Init(nullptr, &scene_.runner, &scene_.eventSource);
    const MenuRemoveItemMessage early(pageBehaviour_, a, 0);
    scene_.eventSource.Broadcast(&early, 1);
    EXPECT_FALSE(a->IsHidden()) << "not started";
    container_.ApplyDefaults(nullptr, pageBehaviour_, 0);
    const MenuRemoveItemMessage elsewhere(reinterpret_cast<CQBehaviour*>(&controller_), a, 0);
    scene_.eventSource.Broadcast(&elsewhere, 1);
    EXPECT_FALSE(a->IsHidden()) << "another page's";
    scene_.eventSource.Broadcast(&early, 1);
    EXPECT_TRUE(a->IsHidden());
    container_.Shutdown();
    EXPECT_EQ(container_.Listener(), nullptr);
    EXPECT_TRUE(a->HasNoState()) << "each item was shut down";
}

TEST_F(ItemContainer, EnteringClearsPendingValuesAndLocksAreAnnounced)
{
    MenuItem* a = Add("A", 0, 0);
    MenuItem* b = Add("B", 0, 50);
    MenuScene::Set<uint8_t>(Data(b), kMenuItemInitiallyLockedKey, 1);
    MenuScene::SetList(Data(a), MenuSlotKind::Item, kGroupBecomesLocked, {test_support::Tag(1)});
    MenuScene::SetList(Data(b), MenuSlotKind::Item, kGroupBecomesLocked, {test_support::Tag(2)});
    MenuScene::Set<int32_t>(Data(a), kMenuItemIdKey, 31);
    a->Notify(&scene_.World(), 0);
    Start();
    a->SetStateValue(1, 9);
    container_.OnPageEnterExit(1, 1);
    uintptr_t value = 0;
    EXPECT_FALSE(a->GetStateValue(&value));
    EXPECT_EQ(value, 9u) << "the value stays, no longer pending";
    EXPECT_EQ(container_.FindItemById(31), a);
    EXPECT_EQ(container_.FindItemById(32), nullptr);
    EXPECT_FALSE(container_.LockedSelectable());
    EXPECT_TRUE(test_support::TheMenuTestLog().fires.empty()) << "an initial lock runs no list";
    container_.AnnounceLocks();
    EXPECT_EQ(test_support::TheMenuTestLog().Tags(), std::vector<int32_t>{2}) << "only the locked item";
}

// The per-frame path of a shown page: every item's anchor, a move of the selection round a ring
// with the selection lists it runs, and the runner's frame take no memory once started.
TEST(ItemContainerFrame, AnchorsMovesAndTheirListsAllocateNothing)
{
    MenuScene scene;
    CQWorldNode* page = scene.Page("Page");
    std::vector<MenuItem*> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(scene.Item(page, ("Item" + std::to_string(i)).c_str(), 0.0f, float(-50 * i)));
        for (uint32_t group : {kGroupSelected, kGroupDeselected})
            MenuScene::SetList(items.back()->node->EntityInstance(), MenuSlotKind::Item, group,
                               {test_support::Tag(int32_t(group), 0, 3)});
    }
    MenuItemContainer container(kContainerHeap);
    container.CollectItems(page, items[0]);
    container.Init(nullptr, &scene.runner, &scene.eventSource);
    container.ApplyDefaults(nullptr, nullptr, 0);
    container.MakeCurrent(0, 1);
    CUserLocal controller;
    test_support::TheMenuTestLog().fires.reserve(4096);
    test_support::ScopedHeap heap(1u << 20, true, 0);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        uint32_t largest = 0;
        const uint32_t before = bkGetHeapFreeSize(&largest, heap.get(), 0, 0);
        for (int frame = 0; frame < 12; ++frame) {
            for (MenuItem* item : items)
                item->OnSectorUpdate();
            container.MoveSelection(&controller, 1);
            scene.Frame();
        }
        EXPECT_EQ(bkGetHeapFreeSize(&largest, heap.get(), 0, 0), before);
        EXPECT_EQ(container.Selected(), items[0]) << "twelve moves round a ring of four";
        // The measure sees what the default heap hands out.
        CQArray<uint32_t> probe(*GetFrameworkAllocParams(kContainerHeap));
        probe.PushBack(1);
        EXPECT_LT(bkGetHeapFreeSize(&largest, heap.get(), 0, 0), before);
    }
    EXPECT_GT(test_support::TheMenuTestLog().fires.size(), 12u);
    container.Shutdown();
}

} // namespace
