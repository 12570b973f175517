// The single-index items: the index model's moves (wrapping, stopping at the ends, skipping
// disabled entries, offsets that never divide by an empty count), the item's designer lists and
// messages for each change, and the single-display slider with its cloned side displays filled
// from a string list, its animations that wait for an idle runner, its keep-moving step past
// disabled entries, its disabled-entry marker and its pointer presses on either half.

#include "framework/menu/menu_single_index_item.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/overlays/list_sources.h"
#include "framework/overlays/overlay_populators.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "framework/users/users.h"
#include "support/menu_fixture.h"
#include "support/overlay_calls_recorder.h"
#include "support/scripted_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::MenuTestStep;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kIndexHeap = kFrameworkAllocMainMenu;

// ---- the index model ----

struct IndexModelCase {
    const char* name;
    uint32_t count;
    uint32_t index;
    bool stop;
    std::vector<uint32_t> disabled;
    char move;  // '+' Increment, '-' Decrement, 'v' Validate(1)
    uint32_t n;
    uint32_t expected;
    bool changed;
};

void PrintTo(const IndexModelCase& c, std::ostream* os) { *os << c.name; }

const IndexModelCase kIndexModelCases[] = {
    {"IncrementWrapsFromTheLast", 3, 2, false, {}, '+', 1, 0, true},
    {"IncrementStopsAtTheLast", 3, 2, true, {}, '+', 1, 2, false},
    {"DecrementWrapsFromTheFirst", 3, 0, false, {}, '-', 1, 2, true},
    {"DecrementStopsAtTheFirst", 3, 0, true, {}, '-', 1, 0, false},
    {"IncrementSkipsDisabledEntries", 5, 0, false, {1, 2}, '+', 1, 3, true},
    {"DecrementSkipsDisabledEntriesBackwards", 5, 4, false, {3, 2}, '-', 1, 1, true},
    {"ManyStepsWrapRound", 4, 1, false, {}, '+', 4 * 1000 + 2, 3, true},
    {"EveryEntryDisabledEndsAfterARound", 3, 0, false, {0, 1, 2}, '+', 1, 2, true},
    {"ValidateWithNoEntriesGivesZero", 0, 7, false, {}, 'v', 0, 0, true},
    {"ValidatePastTheEndGivesTheLast", 4, 9, false, {}, 'v', 0, 3, true},
    {"IncrementWithNoEntriesStaysAtZero", 0, 0, false, {}, '+', 3, 0, false},
};

class IndexModelMoves : public ::testing::TestWithParam<IndexModelCase> {};

TEST_P(IndexModelMoves, LandOnTheEntryTheRulesGive)
{
    const IndexModelCase& c = GetParam();
    MenuIndexModel model(kIndexHeap);
    model.SetCount(c.count);
    model.SetStopAtEnds(c.stop);
    for (uint32_t d : c.disabled)
        model.SetEntryDisabled(d, true);
    model.index = c.index;
    bool changed = false;
    if (c.move == '+')
        changed = model.Increment(c.n);
    else if (c.move == '-')
        changed = model.Decrement(c.n);
    else {
        const uint32_t before = model.index;
        model.Validate(1);
        changed = model.index != before;
    }
    EXPECT_EQ(model.index, c.expected);
    EXPECT_EQ(changed, c.changed);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexModelMoves, ::testing::ValuesIn(kIndexModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IndexModelOffset, CountsRoundTheEntriesEitherWayWithoutMoving)
{
    MenuIndexModel model(kIndexHeap);
    model.SetCount(5);
    model.index = 1;
    // Independent reckoning: (1 + k) mod 5 for every k in a range, negatives included.
    for (int32_t k = -12; k <= 12; ++k) {
        const int32_t expected = ((1 + k) % 5 + 5) % 5;
        EXPECT_EQ(model.Offset(k), uint32_t(expected)) << "k = " << k;
    }
    EXPECT_EQ(model.index, 1u);
    EXPECT_EQ(model.Offset(INT32_MIN), uint32_t(((1 + (INT32_MIN % 5)) % 5 + 5) % 5));
}

TEST(IndexModelOffset, AnEmptyModelAnswersZeroForEveryStep)
{
    MenuIndexModel model(kIndexHeap);
    for (int32_t k : {-1, 0, 1, 7, INT32_MIN, INT32_MAX})
        EXPECT_EQ(model.Offset(k), 0u) << k;
}

TEST(IndexModelCount, ShrinkingKeepsTheIndexInsideAndGrowingAddsEnabledEntries)
{
    MenuIndexModel model(kIndexHeap);
    model.SetCount(6);
    model.SetEntryDisabled(5, true);
    model.index = 5;
    model.SetCount(3);
    EXPECT_EQ(model.index, 2u);
    model.SetCount(6);
    EXPECT_EQ(model.entryFlags.Count(), 6u);
    EXPECT_FALSE(model.IsEntryDisabled(5));
    EXPECT_FALSE(model.IsEntryDisabled(99));
}

// ---- the item ----

class SingleIndexItems : public ::testing::Test {
protected:
    SingleIndexItems() : page_(scene_.Page("Page")) { probe_.WatchItemMessages(); }
    ~SingleIndexItems() override
    {
        for (MenuItem* item : started_)
            item->Shutdown();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
    }

    // An item of the class on a node of the designer class, with the changed (tag 1),
    // incremented (2) and decremented (3) lists.
    template <class Item>
    Item* Make(const char* name, const char* designerClass)
    {
        CQWorldNode* node = scene_.Node(page_, name, 0.0f, 0.0f, designerClass);
        auto* item = new Item(node);
        MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
        SetList(item, kSingleIndexChangedListKey, {Tag(1)});
        SetList(item, kSingleIndexIncrementedListKey, {Tag(2)});
        SetList(item, kSingleIndexDecrementedListKey, {Tag(3)});
        return item;
    }
    void SetList(MenuItem* item, uint32_t key, const std::vector<MenuTestStep>& steps)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList(steps);
        lists_.push_back(list);
        uint8_t* field = FindFrameworkField(item->node->EntityInstance(), key);
        ASSERT_NE(field, nullptr);
        std::memcpy(field, &list, sizeof list);
    }
    void Start(MenuItem* item)
    {
        item->Init(nullptr, &scene_.runner, &scene_.eventSource, kIndexHeap);
        started_.push_back(item);
    }
    std::vector<int32_t> Fired()
    {
        std::vector<int32_t> tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    size_t IndexMessages()
    {
        size_t n = 0;
        for (const auto& post : probe_.posts)
            n += post.name == "IndexChanged" ? 1 : 0;
        probe_.Clear();
        return n;
    }

    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    CQWorldNode* page_;
    std::vector<MenuItem*> started_;
    std::vector<CQActionListEntry*> lists_;
};

TEST_F(SingleIndexItems, EachChangeRunsItsListsAndAnnouncesItself)
{
    probe_.Watch<MenuItemIndexChangedMessage>("IndexChanged");
    auto* item = Make<MenuItem_SingleIndexItem>("Item", "Framework_MenuItem_SingleIndexItem");
    Start(item);
    ASSERT_NE(item->Model(), nullptr);
    item->Model()->SetCount(3);
    Fired();
    IndexMessages();

    item->SetIndex(2);
    EXPECT_EQ(item->GetIndex(), 2u);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{1}));
    EXPECT_EQ(IndexMessages(), 1u);

    item->SetIndex(2);  // the same index: nothing
    EXPECT_TRUE(Fired().empty());
    EXPECT_EQ(IndexMessages(), 0u);

    item->IncrementIndex(1);  // wraps to 0
    EXPECT_EQ(item->GetIndex(), 0u);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(IndexMessages(), 1u);

    item->DecrementIndex(1);
    EXPECT_EQ(item->GetIndex(), 2u);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(IndexMessages(), 1u);

    item->IncrementIndex(0);
    item->DecrementIndex(0);
    EXPECT_TRUE(Fired().empty());
    EXPECT_EQ(IndexMessages(), 0u);
}

TEST_F(SingleIndexItems, AMoveThatStopsAtTheEndIsStillAnnounced)
{
    probe_.Watch<MenuItemIndexChangedMessage>("IndexChanged");
    auto* item = Make<MenuItem_SingleIndexItem>("Item", "Framework_MenuItem_SingleIndexItem");
    Start(item);
    item->Model()->SetCount(3);
    item->Model()->SetStopAtEnds(true);
    item->SetIndex(2);
    Fired();
    IndexMessages();
    item->IncrementIndex(1);
    EXPECT_EQ(item->GetIndex(), 2u);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(IndexMessages(), 1u);
}

TEST_F(SingleIndexItems, SettingAnIndexOntoADisabledEntryMovesOn)
{
    auto* item = Make<MenuItem_SingleIndexItem>("Item", "Framework_MenuItem_SingleIndexItem");
    Start(item);
    item->Model()->SetCount(4);
    item->Model()->SetEntryDisabled(1, true);
    item->SetIndex(1);
    EXPECT_EQ(item->GetIndex(), 2u);
}

TEST_F(SingleIndexItems, BeforeInitNothingMovesOrRuns)
{
    auto* item = Make<MenuItem_SingleIndexItem>("Item", "Framework_MenuItem_SingleIndexItem");
    item->SetIndex(3);
    item->IncrementIndex(2);
    EXPECT_EQ(item->GetIndex(), 0u);
    EXPECT_TRUE(Fired().empty());
}

// ---- the slider ----

class SliderScene : public SingleIndexItems {
protected:
    SliderScene() : strings_(kIndexHeap)
    {
        // Clones of the display are made by its class.
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        for (uint32_t i = 0; i < 5; ++i)
            strings_.AddLiteral(("E" + std::to_string(i)).c_str());
    }

    MenuItem_SingleDisplaySlider* MakeSlider(bool keepMoving = true, uint8_t initial = 0)
    {
        auto* slider = Make<MenuItem_SingleDisplaySlider>("Slider", "Framework_MenuItem_SingleDisplaySlider");
        display_ = scene_.StringOverlay(page_, "Display");
        display_->creationHash = HashName(BehaviourStringOverlay::kClassName);
        marker_ = scene_.StringOverlay(page_, "Marker");
        CQEntityClass* data = slider->node->EntityInstance();
        MenuScene::SetNode(data, kSliderDisplayKey, display_->node);
        MenuScene::SetNode(data, kSliderDisabledMarkerKey, marker_->node);
        MenuScene::Set<uint8_t>(data, kSliderKeepMovingKey, keepMoving ? 1 : 0);
        MenuScene::Set<uint8_t>(data, kSingleIndexInitialIndexKey, initial);
        return slider;
    }
    // The entry a display shows ("" for none).
    static std::string Shown(const MenuItem_SingleDisplaySlider::Display& display)
    {
        auto* text = static_cast<BehaviourStringOverlay*>(display.overlay);
        std::string shown;
        for (const char16_t* at = text != nullptr ? text->Text() : nullptr; at != nullptr && *at != 0; ++at)
            shown += char(*at);
        return shown;
    }
    std::vector<std::string> Shown(const MenuItem_SingleDisplaySlider* slider)
    {
        return {Shown(slider->Left()), Shown(slider->Centre()), Shown(slider->Right())};
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            scene_.Frame();
            for (MenuItem* item : started_)
                item->OnSectorUpdate();
        }
    }

    StringListSource strings_;
    BehaviourStringOverlay* display_ = nullptr;
    BehaviourStringOverlay* marker_ = nullptr;
};

TEST_F(SliderScene, ClonesItsSideDisplaysAndFillsThemAroundTheInitialIndex)
{
    MenuItem_SingleDisplaySlider* slider = MakeSlider(true, 3);
    Start(slider);
    ASSERT_TRUE(slider->HasDisplays());
    EXPECT_EQ(slider->Centre().overlay, display_);
    char name[32];
    std::snprintf(name, sizeof name, "%dLeft", int(int32_t(display_->node->NameHash())));
    EXPECT_EQ(slider->Left().overlay->node->NameHash(), HashName(name));
    std::snprintf(name, sizeof name, "%dRight", int(int32_t(display_->node->NameHash())));
    EXPECT_EQ(slider->Right().overlay->node->NameHash(), HashName(name));

    // The source is set after Init: the count, the initial index and the displays follow.
    slider->SetSource(MenuIndexSource{&strings_, nullptr});
    EXPECT_EQ(slider->Model()->count, 5u);
    EXPECT_EQ(slider->GetIndex(), 3u);
    EXPECT_EQ(Shown(slider), (std::vector<std::string>{"E2", "E3", "E4"}));
}

TEST_F(SliderScene, AnIncrementAnimatesUntilTheRunnerIsIdleThenSwapsTheDisplays)
{
    MenuItem_SingleDisplaySlider* slider = MakeSlider(true, 4);
    // The right display's entry list lasts three frames.
    SetList(slider, kSliderListKeys[kSliderRightEnters], {Tag(40, 2)});
    Start(slider);
    slider->SetSource(MenuIndexSource{&strings_, nullptr});
    const auto* oldRight = slider->Right().overlay;
    const auto* oldCentre = slider->Centre().overlay;

    slider->HandleInput(nullptr, 3, 1.0f);  // forward, wrapping to 0
    EXPECT_EQ(slider->GetIndex(), 0u);
    EXPECT_EQ(slider->Animation(), MenuItem_SingleDisplaySlider::kMovingNext);
    // Input while animating is ignored.
    slider->HandleInput(nullptr, 3, -1.0f);
    EXPECT_EQ(slider->GetIndex(), 0u);

    Frames(1);
    EXPECT_NE(slider->Animation(), 0);
    Frames(6);
    EXPECT_EQ(slider->Animation(), 0);
    EXPECT_EQ(slider->Centre().overlay, oldRight);
    EXPECT_EQ(slider->Right().overlay, oldCentre);
    EXPECT_EQ(Shown(slider), (std::vector<std::string>{"E4", "E0", "E1"}));
    // Every display stands where the centre was.
    const float homeX = slider->Centre().overlay->channels.channel[kOverlayPositionX].value;
    EXPECT_EQ(slider->Left().overlay->channels.channel[kOverlayPositionX].value, homeX);
    EXPECT_EQ(slider->Right().overlay->channels.channel[kOverlayPositionX].value, homeX);
}

// Pointer presses on the slider (100 x 40 about the origin) at entry 2 of 5: its left half is
// the decrease region, its right half the increase region.
struct SliderPressCase {
    const char* name;
    float x, y;
    bool otherController;  // the press comes from a controller the cursor is not
    int presses;           // one after the other, without frames between
    uint32_t index;
};

void PrintTo(const SliderPressCase& c, std::ostream* os) { *os << c.name; }

const SliderPressCase kSliderPressCases[] = {
    {"OnTheLeftHalfItGoesBack", -30.0f, 0.0f, false, 1, 1},
    {"OnTheRightHalfItGoesForward", 30.0f, 15.0f, false, 1, 3},
    {"AtTheLeftEdgeItGoesBack", -50.0f, -20.0f, false, 1, 1},
    {"OffTheItemNothingMoves", 60.0f, 0.0f, false, 1, 2},
    {"AtTheMiddleNothingMoves", 0.0f, 0.0f, false, 1, 2},
    {"AnotherControllersPressIsNotTested", 30.0f, 0.0f, true, 1, 2},
    {"ASecondPressWhileAnimatingIsIgnored", 30.0f, 0.0f, false, 2, 3},
};

class SliderPress : public SliderScene, public ::testing::WithParamInterface<SliderPressCase> {};

TEST_P(SliderPress, MovesByTheSideOfTheItemItHits)
{
    const SliderPressCase& c = GetParam();
    test_support::RecordingOverlayCalls calls;
    MenuItem_SingleDisplaySlider* slider = MakeSlider(true, 2);
    Start(slider);
    slider->SetSource(MenuIndexSource{&strings_, nullptr});
    ASSERT_EQ(slider->GetIndex(), 2u);
    OverlayPlacement placement;
    placement.width = 100.0f;
    placement.height = 40.0f;
    placement.pivotX = 0.5f;
    placement.pivotY = 0.5f;
    calls.placements[slider] = placement;
    test_support::ScriptedCursor cursor;
    korvex::framework::user::CUserLocal owner, other;
    cursor.owner = &owner;
    cursor.MoveTo(c.x, c.y);
    slider->HandleCursors(&owner, &cursor);
    for (int i = 0; i < c.presses; ++i)
        EXPECT_EQ(slider->HandleInput(c.otherController ? &other : &owner, 4, 1.0f), 0);
    EXPECT_EQ(slider->GetIndex(), c.index);
    EXPECT_EQ(slider->Animation() != 0, c.index != 2u);
    cursor.owner = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Presses, SliderPress, ::testing::ValuesIn(kSliderPressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SliderScene, KeepMovingStepsPastDisabledEntriesByItself)
{
    MenuItem_SingleDisplaySlider* slider = MakeSlider(true, 0);
    Start(slider);
    slider->SetSource(MenuIndexSource{&strings_, nullptr});
    // The source turned skipping off: the slider lands on disabled entries and moves on.
    slider->Model()->SetEntryDisabled(1, true);
    slider->Model()->SetEntryDisabled(2, true);
    slider->IncrementIndex(1);
    EXPECT_EQ(slider->GetIndex(), 1u);
    Frames(8);
    EXPECT_EQ(slider->GetIndex(), 3u);
    EXPECT_EQ(slider->Animation(), 0);
    EXPECT_EQ(Shown(slider->Centre()), "E3");
}

TEST_F(SliderScene, WithoutKeepMovingItStaysOnTheDisabledEntryAndShowsTheMarker)
{
    MenuItem_SingleDisplaySlider* slider = MakeSlider(false, 0);
    Start(slider);
    EXPECT_EQ(marker_->channels.channel[kOverlayAlpha].value, 0.0f);
    slider->SetSource(MenuIndexSource{&strings_, nullptr});
    slider->Model()->SetEntryDisabled(4, true);
    slider->DecrementIndex(1);
    // The marker fades in over 0.3 s towards full alpha (127 of 127, 1 on the channel).
    const AnimatedFloat& alpha = marker_->channels.channel[kOverlayAlpha];
    const FloatInterpolator* fade = GetFloatInterpolator(alpha.interpolator);
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->end, 1.0f);
    EXPECT_FLOAT_EQ(fade->duration, 0.3f);
    Frames(8);
    EXPECT_EQ(slider->GetIndex(), 4u);
    EXPECT_EQ(slider->Animation(), 0);
}

TEST_F(SliderScene, WithoutASourceTheCountStaysZeroAndNothingIsFilled)
{
    MenuItem_SingleDisplaySlider* slider = MakeSlider();
    Start(slider);
    slider->IncrementIndex(1);
    Frames(3);
    EXPECT_EQ(slider->Model()->count, 0u);
    EXPECT_EQ(slider->GetIndex(), 0u);
    EXPECT_EQ(Shown(slider), (std::vector<std::string>{"", "", ""}));
}

TEST_F(SliderScene, ADisplayThatIsNoStringOrTextureLeavesTheSliderWithoutDisplays)
{
    auto* slider = Make<MenuItem_SingleDisplaySlider>("Slider", "Framework_MenuItem_SingleDisplaySlider");
    MenuItem* plain = scene_.Item(page_, "NotAText");
    MenuScene::SetNode(slider->node->EntityInstance(), kSliderDisplayKey, plain->node);
    Start(slider);
    EXPECT_FALSE(slider->HasDisplays());
    slider->SetSource(MenuIndexSource{&strings_, nullptr});
    EXPECT_EQ(slider->Model()->count, 5u);
    slider->IncrementIndex(1);
    EXPECT_EQ(slider->GetIndex(), 1u);
    EXPECT_EQ(slider->Animation(), 0);
}

TEST_F(SliderScene, BindsTheListOfAPopulatorNode)
{
    namespace populator = korvex::framework::overlays::populator;
    MenuItem_SingleDisplaySlider* slider = MakeSlider();
    CQWorldNode* node = scene_.Node(page_, "Populator", 0.0f, 0.0f, "Framework_PopulatorNode_String");
    auto* behaviour = new populator::COverlayPopulatorStringWorldNode(node);
    node->AddBehaviour(behaviour);
    behaviour->listSource = &strings_;
    MenuScene::SetNode(slider->node->EntityInstance(), kSliderSourceKey, node);
    Start(slider);
    EXPECT_EQ(slider->Source().strings, &strings_);
    EXPECT_EQ(slider->Model()->count, 5u);
    // A node of another class gives no source.
    slider->SetSource(MenuIndexSource{});
    slider->BindSource(display_->node);
    EXPECT_FALSE(slider->Source().IsSet());
    behaviour->listSource = nullptr;  // the test's list is not the populator's to free
}

} // namespace
