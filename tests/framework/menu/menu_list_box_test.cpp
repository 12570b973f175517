// The list box on a menu page: its rows cloned from the designer row to fit its height, the
// rows filled from a string list, the arrows and the cursor bar, the vertical axis within the
// entries, the one-row scroll with its two animation messages under a hand-set clock, the jump
// of SetIndex past the rows that keeps the current entry on the cursor row, and the box without
// a source or without a row template.

#include "framework/menu/menu_list_box.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/overlays/list_sources.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <random>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::MenuTestStep;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kListBoxHeap = kFrameworkAllocMainMenu;
constexpr int32_t kRowOnTag = 31;
constexpr int32_t kRowOffTag = 32;
constexpr float kTemplateY = 200.0f;

class ListBoxPage : public ::testing::Test {
protected:
    ListBoxPage() : page_(scene_.Page("Page")), strings_(kListBoxHeap)
    {
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        probe_.Watch<MenuAnimationMessage>("Animation");
        test_support::g_testTicks = 0;
        bSetTickSource(test_support::TestTicks, 1000);
    }
    ~ListBoxPage() override
    {
        for (MenuItem* item : started_)
            item->Shutdown();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        TheMenuTestLog().fires.clear();
        bSetTickSource(nullptr, 0);
    }

    // A list box of the height with a row template 22 high at (0, 200), arrows and a bar.
    MenuItem_ListBox* MakeBox(float boxHeight, bool withTemplate = true, float rowHeight = 22.0f)
    {
        CQWorldNode* node = scene_.Node(page_, "Box", 0.0f, 0.0f, "Framework_MenuItem_ListBox");
        auto* box = new MenuItem_ListBox(node);
        MenuScene::PlaceItem(box, 0.0f, 0.0f, 200.0f, boxHeight);
        CQEntityClass* data = node->EntityInstance();
        if (withTemplate) {
            row_ = scene_.StringOverlay(page_, "Row");
            row_->creationHash = HashName(BehaviourStringOverlay::kClassName);
            row_->SetSize(150.0f, rowHeight);
            row_->AlterToPosition(0.0f, kTemplateY, 0.0f, 0, 0);
            MenuScene::SetNode(data, kListBoxRowTemplateKey, row_->node);
        }
        bar_ = scene_.StringOverlay(page_, "Bar");
        above_ = scene_.StringOverlay(page_, "Above");
        below_ = scene_.StringOverlay(page_, "Below");
        bar_->AlterToPosition(-7.0f, -9.0f, 0.0f, 0, 0);
        MenuScene::SetNode(data, kListBoxCursorBarKey, bar_->node);
        MenuScene::SetNode(data, kListBoxMoreAboveKey, above_->node);
        MenuScene::SetNode(data, kListBoxMoreBelowKey, below_->node);
        GiveList(box, kListBoxRowOnListKey, {Tag(kRowOnTag)});
        GiveList(box, kListBoxRowOffListKey, {Tag(kRowOffTag)});
        return box;
    }
    void GiveList(MenuItem* item, uint32_t key, const std::vector<MenuTestStep>& steps)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList(steps);
        lists_.push_back(list);
        uint8_t* field = FindFrameworkField(item->node->EntityInstance(), key);
        ASSERT_NE(field, nullptr);
        std::memcpy(field, &list, sizeof list);
    }
    void Start(MenuItem* item)
    {
        item->Init(nullptr, &scene_.runner, &scene_.eventSource, kListBoxHeap);
        started_.push_back(item);
    }
    void Entries(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            strings_.AddLiteral(("E" + std::to_string(i)).c_str());
    }
    void Feed(MenuItem_ListBox* box) { box->SetSource(MenuIndexSource{&strings_, nullptr}); }
    static std::string Shown(const BehaviourOverlay* overlay)
    {
        auto* text = static_cast<const BehaviourStringOverlay*>(overlay);
        std::string shown;
        for (const char16_t* at = text->Text(); at != nullptr && *at != 0; ++at)
            shown += char(*at);
        return shown;
    }
    // Where a channel's animation ends (its value at rest).
    static float Target(const BehaviourOverlay* overlay, int channel)
    {
        const AnimatedFloat& value = overlay->channels.channel[channel];
        if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
            return move->end;
        return value.value;
    }
    // The rows whose on (or off) list ran, by row number (-1: another node), in order.
    std::vector<int> RowsFired(const MenuItem_ListBox* box, int32_t tag)
    {
        std::vector<int> rows;
        for (const auto& fire : TheMenuTestLog().fires) {
            if (fire.tag != tag)
                continue;
            int found = -1;
            for (uint32_t i = 0; i < box->RowCount(); ++i)
                if (box->RowAt(i).overlay->node == fire.node)
                    found = int(i);
            rows.push_back(found);
        }
        return rows;
    }
    std::vector<std::string> Posted()
    {
        std::vector<std::string> names = probe_.Names();
        probe_.Clear();
        return names;
    }

    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    CQWorldNode* page_;
    StringListSource strings_;
    BehaviourStringOverlay* row_ = nullptr;
    BehaviourStringOverlay* bar_ = nullptr;
    BehaviourStringOverlay* above_ = nullptr;
    BehaviourStringOverlay* below_ = nullptr;
    std::vector<MenuItem*> started_;
    std::vector<CQActionListEntry*> lists_;
};

TEST_F(ListBoxPage, RowsFillTheHeightAsNamedClonesOfTheTemplate)
{
    MenuItem_ListBox* box = MakeBox(100.0f);
    Start(box);
    // floor(100 / (22 + 3)) rows.
    ASSERT_EQ(box->RowCount(), 4u);
    EXPECT_EQ(box->Spacing(), 25.0f);
    EXPECT_EQ(box->RowAt(0).overlay, row_);
    const int hash = int(int32_t(box->node->NameHash()));
    char name[40];
    for (uint32_t i = 1; i < 4; ++i) {
        std::snprintf(name, sizeof name, "%d%d", hash, int(i));
        EXPECT_EQ(box->RowAt(i).overlay->node->NameHash(), HashName(name)) << i;
    }
    std::snprintf(name, sizeof name, "%dTop", hash);
    EXPECT_EQ(box->TopRow().overlay->node->NameHash(), HashName(name));
    std::snprintf(name, sizeof name, "%dBelow", hash);
    EXPECT_EQ(box->BelowRow().overlay->node->NameHash(), HashName(name));
    // Every row and spare has its own copies of the row lists.
    EXPECT_NE(box->RowAt(0).onList, box->RowAt(1).onList);
    EXPECT_NE(box->TopRow().offList, nullptr);
    EXPECT_FALSE(box->IsActive());
}

// The test world builds no name tree, so node fields are found by walking its sector. The rows
// the box clones must not start a tree that would hide every node made before them: what an item
// started later names (its knob, its ends, its bar) is still found by name, as is a node made
// after the rows.
TEST_F(ListBoxPage, NodesNamedBeforeAndAfterTheRowsAreClonedAreStillFoundByName)
{
    MenuItem_ListBox* box = MakeBox(100.0f);
    Start(box);
    ASSERT_EQ(box->RowCount(), 4u);
    BehaviourStringOverlay* later = scene_.StringOverlay(page_, "MadeLater");
    CQEntityClass* data = box->node->EntityInstance();
    MenuScene::SetNode(data, kListBoxMoreBelowKey, later->node);
    const std::pair<uint32_t, CQWorldNode*> fields[] = {{kListBoxCursorBarKey, bar_->node},
                                                        {kListBoxMoreAboveKey, above_->node},
                                                        {kListBoxRowTemplateKey, row_->node},
                                                        {kListBoxMoreBelowKey, later->node}};
    for (const auto& [key, named] : fields)
        EXPECT_EQ(ResolveFrameworkNodeField(data, key, box->node), named) << std::hex << key;
    // The clones are found by their names too.
    CQMode_World& world = scene_.World();
    EXPECT_EQ(world.FindNodeByHash(box->RowAt(1).overlay->node->NameHash(), nullptr, nullptr, 0),
              box->RowAt(1).overlay->node);
}

TEST_F(ListBoxPage, ThreeEntriesOnFourRowsFillThreeAndTheArrowsFollowTheIndex)
{
    MenuItem_ListBox* box = MakeBox(100.0f);
    Entries(3);
    Start(box);
    Feed(box);
    ASSERT_TRUE(box->IsActive());
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Shown(box->RowAt(i).overlay), "E" + std::to_string(i));
        EXPECT_EQ(Target(box->RowAt(i).overlay, kOverlayAlpha), 1.0f) << i;
        EXPECT_EQ(Target(box->RowAt(i).overlay, kOverlayPositionY), kTemplateY - 25.0f * float(i)) << i;
    }
    EXPECT_EQ(Target(box->RowAt(3).overlay, kOverlayAlpha), 0.0f);
    EXPECT_EQ(Target(above_, kOverlayAlpha), 0.0f);
    EXPECT_EQ(Target(below_, kOverlayAlpha), 1.0f);
    EXPECT_EQ(Target(bar_, kOverlayAlpha), 1.0f);

    box->HandleInput(nullptr, 2, 1.0f);
    box->HandleInput(nullptr, 2, 1.0f);
    EXPECT_EQ(box->GetIndex(), 2u);
    EXPECT_EQ(box->CursorRow(), 2u);
    EXPECT_EQ(Target(bar_, kOverlayPositionY), kTemplateY - 50.0f);
    EXPECT_EQ(Target(above_, kOverlayAlpha), 1.0f);
    EXPECT_EQ(Target(below_, kOverlayAlpha), 0.0f);
    // Each move: the old row's off list, then the new row's on list.
    EXPECT_EQ(RowsFired(box, kRowOffTag), (std::vector<int>{0, 1}));
    EXPECT_EQ(RowsFired(box, kRowOnTag), (std::vector<int>{1, 2}));
}

struct ListBoxEndCase {
    const char* name;
    uint32_t index;
    float value;
};

void PrintTo(const ListBoxEndCase& c, std::ostream* os) { *os << c.name; }

const ListBoxEndCase kListBoxEndCases[] = {
    {"DownOnTheLastEntry", 2, 1.0f},
    {"UpOnTheFirstEntry", 0, -1.0f},
    {"ZeroOnTheFirstEntry", 0, 0.0f},
};

class ListBoxEnds : public ListBoxPage, public ::testing::WithParamInterface<ListBoxEndCase> {};

TEST_P(ListBoxEnds, TheVerticalAxisStopsThere)
{
    const ListBoxEndCase& c = GetParam();
    MenuItem_ListBox* box = MakeBox(100.0f);
    Entries(3);
    Start(box);
    Feed(box);
    box->SetIndex(c.index);
    TheMenuTestLog().fires.clear();
    EXPECT_EQ(box->HandleInput(nullptr, 2, c.value), 0);
    EXPECT_EQ(box->GetIndex(), c.index);
    EXPECT_TRUE(TheMenuTestLog().fires.empty());
    EXPECT_FALSE(box->IsScrolling());
}

INSTANTIATE_TEST_SUITE_P(Cases, ListBoxEnds, ::testing::ValuesIn(kListBoxEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListBoxPage, MovingPastTheLastRowScrollsOneRowThenSnapsBackShowingTheNextEntries)
{
    MenuItem_ListBox* box = MakeBox(100.0f);
    Entries(6);
    Start(box);
    Feed(box);
    for (int i = 0; i < 3; ++i)
        box->HandleInput(nullptr, 2, 1.0f);
    ASSERT_EQ(box->CursorRow(), 3u);
    Posted();

    box->HandleInput(nullptr, 2, 1.0f);
    EXPECT_EQ(box->GetIndex(), 4u);
    EXPECT_TRUE(box->IsScrolling());
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Animation"}));
    // Every row glides one spacing up; the row leaving fades, the spare below comes in with E4.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Target(box->RowAt(i).overlay, kOverlayPositionY), kTemplateY - 25.0f * float(i) + 25.0f) << i;
    EXPECT_EQ(Target(box->RowAt(0).overlay, kOverlayAlpha), 0.0f);
    EXPECT_EQ(Target(box->BelowRow().overlay, kOverlayPositionY), kTemplateY - 75.0f);
    EXPECT_EQ(Shown(box->BelowRow().overlay), "E4");

    test_support::g_testTicks = 300;  // 0.3 s: still scrolling
    box->OnSectorUpdate();
    EXPECT_TRUE(box->IsScrolling());
    EXPECT_TRUE(Posted().empty());

    TheMenuTestLog().fires.clear();
    test_support::g_testTicks = 410;
    box->OnSectorUpdate();
    EXPECT_FALSE(box->IsScrolling());
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Animation"}));
    EXPECT_EQ(box->FirstVisible(), 1u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(box->RowAt(i).overlay->channels.channel[kOverlayPositionY].value, kTemplateY - 25.0f * float(i));
        EXPECT_EQ(Shown(box->RowAt(i).overlay), "E" + std::to_string(i + 1));
    }
    EXPECT_EQ(RowsFired(box, kRowOnTag), (std::vector<int>{3}));
}

TEST_F(ListBoxPage, AJumpPastTheRowsKeepsTheCurrentEntryOnTheCursorRow)
{
    MenuItem_ListBox* box = MakeBox(100.0f);
    Entries(10);
    Start(box);
    Feed(box);
    for (uint32_t index : {7u, 9u, 4u}) {
        box->SetIndex(index);
        EXPECT_EQ(box->CursorRow(), 3u) << index;
        EXPECT_EQ(box->FirstVisible(), index - 3) << index;
        EXPECT_EQ(Shown(box->RowAt(3).overlay), "E" + std::to_string(index));
        EXPECT_EQ(Target(bar_, kOverlayPositionY), kTemplateY - 75.0f);
    }
    box->SetIndex(1);
    EXPECT_EQ(box->CursorRow(), 1u);
    EXPECT_EQ(box->FirstVisible(), 0u);
    EXPECT_EQ(Shown(box->RowAt(1).overlay), "E1");
}

TEST_F(ListBoxPage, WithoutASourceItStaysInactiveAndSelectAnswersOne)
{
    MenuItem_ListBox* box = MakeBox(100.0f);
    Start(box);
    EXPECT_EQ(box->Select(kSelectDirect), 1);
    box->HandleInput(nullptr, 2, 1.0f);
    box->Deselect(0);
    EXPECT_EQ(box->GetIndex(), 0u);
    EXPECT_TRUE(RowsFired(box, kRowOnTag).empty());
    EXPECT_TRUE(RowsFired(box, kRowOffTag).empty());

    Entries(2);
    Feed(box);
    TheMenuTestLog().fires.clear();
    EXPECT_EQ(box->Select(kSelectDirect), 0);
    EXPECT_EQ(RowsFired(box, kRowOnTag), (std::vector<int>{0}));
}

TEST_F(ListBoxPage, WithoutARowTemplateNothingMovesAndTheBarStays)
{
    MenuItem_ListBox* box = MakeBox(100.0f, false);
    Entries(5);
    Start(box);
    Feed(box);
    EXPECT_EQ(box->RowCount(), 0u);
    box->HandleInput(nullptr, 2, 1.0f);
    box->SetIndex(4);
    box->HandleInput(nullptr, 2, -1.0f);
    EXPECT_FALSE(box->IsScrolling());
    EXPECT_EQ(Target(bar_, kOverlayPositionX), -7.0f);
    EXPECT_EQ(Target(bar_, kOverlayPositionY), -9.0f);
    EXPECT_TRUE(Posted().empty());
}

struct ListBoxSizeCase {
    const char* name;
    float height;
    uint32_t rows;
};

void PrintTo(const ListBoxSizeCase& c, std::ostream* os) { *os << c.name; }

const ListBoxSizeCase kListBoxSizeCases[] = {
    {"ShorterThanOneRow", 24.0f, 0},
    {"ExactlyOneRow", 25.0f, 1},
    {"NegativeHeight", -100.0f, 0},
    {"Huge", 1.0e9f, MenuItem_ListBox::kMaxRows},
};

class ListBoxSizes : public ListBoxPage, public ::testing::WithParamInterface<ListBoxSizeCase> {};

TEST_P(ListBoxSizes, MakeAsManyRowsAsFitWithinTheLimit)
{
    const ListBoxSizeCase& c = GetParam();
    MenuItem_ListBox* box = MakeBox(c.height);
    Entries(3);
    Start(box);
    Feed(box);
    EXPECT_EQ(box->RowCount(), c.rows);
    box->HandleInput(nullptr, 2, 1.0f);
    box->HandleInput(nullptr, 2, 1.0f);
    EXPECT_EQ(box->GetIndex(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListBoxSizes, ::testing::ValuesIn(kListBoxSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged sizes and random moves, jumps, refreshes and clock steps from fixed seeds: the cursor
// row stays inside the rows and, while the box is active, shows the current entry; the index
// stays inside the entries.
class ListBoxRandomRuns : public ListBoxPage, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ListBoxRandomRuns, KeepTheCursorRowOnTheCurrentEntry)
{
    std::mt19937 random(GetParam());
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    MenuItem_ListBox* box = MakeBox(float(pick(-50, 400)), pick(0, 9) != 0, float(pick(-30, 60)));
    const uint32_t entries = uint32_t(pick(0, 12));
    Entries(entries);
    Start(box);
    if (pick(0, 5) != 0)
        Feed(box);
    for (int step = 0; step < 200; ++step) {
        switch (pick(0, 5)) {
        case 0:
        case 1:
            box->HandleInput(nullptr, 2, float(pick(-1, 1)));
            break;
        case 2:
            box->SetIndex(uint32_t(pick(0, 14)));
            break;
        case 3:
            test_support::g_testTicks += uint64_t(pick(0, 500));
            box->OnSectorUpdate();
            break;
        case 4:
            box->RefreshDisplay(pick(0, 1));
            break;
        default:
            if (pick(0, 1) != 0)
                box->Select(kSelectDirect);
            else
                box->Deselect(0);
            break;
        }
        const uint32_t rows = box->RowCount();
        ASSERT_LE(rows, MenuItem_ListBox::kMaxRows);
        if (rows != 0) {
            ASSERT_LT(box->CursorRow(), rows) << "step " << step;
        }
        if (box->IsActive() && entries != 0) {
            ASSERT_LT(box->GetIndex(), entries) << "step " << step;
            if (rows != 0) {
                ASSERT_EQ(box->FirstVisible() + box->CursorRow(), box->GetIndex()) << "step " << step;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ListBoxRandomRuns, ::testing::Range(1u, 13u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

} // namespace
