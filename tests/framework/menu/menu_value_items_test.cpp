// The value-holding items on a menu page: the toggle of the state item and check box (its on and
// off lists, forcing, presses that are disabled, the lists leaving the runner at shutdown), the
// value item's clamping, snapping and end announcements, and the slider bar's steps, knob
// placement along its track, arrows at the ends, its sound refusal of a track of no length or a
// slider without steps, and its pointer: presses on its parts and a dragged knob, on screen and
// standing in the 3-D scene (picked by the cursor's ray through a perspective view).

#include "framework/menu/menu_value_items.h"

#include "display/views/views.h"
#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/users/users.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"
#include "support/overlay_calls_recorder.h"
#include "support/pick_view.h"
#include "support/scripted_cursor.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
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

constexpr int32_t kValueItemsHeap = kFrameworkAllocMainMenu;

// Tags of the lists the tests give the items.
constexpr int32_t kOnTag = 11;
constexpr int32_t kOffTag = 12;
constexpr int32_t kChangedTag = 21;
constexpr int32_t kIncreasedTag = 22;
constexpr int32_t kDecreasedTag = 23;
constexpr int32_t kMaximumTag = 24;
constexpr int32_t kMinimumTag = 25;

class ValueItemsPage : public ::testing::Test {
protected:
    ValueItemsPage() : page_(scene_.Page("Page"))
    {
        probe_.Watch<MenuItemStateChangedMessage>("StateChanged");
        probe_.Watch<MenuItemValueChangedMessage>("ValueChanged");
    }
    ~ValueItemsPage() override
    {
        for (MenuItem* item : started_)
            item->Shutdown();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        TheMenuTestLog().fires.clear();
    }

    template <class Item>
    Item* MakeItem(const char* name, const char* designerClass)
    {
        CQWorldNode* node = scene_.Node(page_, name, 0.0f, 0.0f, designerClass);
        auto* item = new Item(node);
        MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
        return item;
    }
    void GiveList(MenuItem* item, uint32_t key, const std::vector<MenuTestStep>& steps)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList(steps);
        lists_.push_back(list);
        uint8_t* field = FindFrameworkField(item->node->EntityInstance(), key);
        ASSERT_NE(field, nullptr);
        std::memcpy(field, &list, sizeof list);
    }
    template <class Item = MenuItem_StateItem>
    Item* MakeToggle(const char* designerClass = "Framework_MenuItem_StateItem")
    {
        auto* item = MakeItem<Item>("Toggle", designerClass);
        GiveList(item, kStateOnListKey, {Tag(kOnTag)});
        GiveList(item, kStateOffListKey, {Tag(kOffTag)});
        return item;
    }
    template <class Item>
    Item* MakeValue(const char* designerClass)
    {
        auto* item = MakeItem<Item>("Value", designerClass);
        GiveList(item, kValueChangedListKey, {Tag(kChangedTag)});
        GiveList(item, kValueIncreasedListKey, {Tag(kIncreasedTag)});
        GiveList(item, kValueDecreasedListKey, {Tag(kDecreasedTag)});
        GiveList(item, kValueReachedMaximumListKey, {Tag(kMaximumTag)});
        GiveList(item, kValueReachedMinimumListKey, {Tag(kMinimumTag)});
        return item;
    }
    void Start(MenuItem* item)
    {
        item->Init(nullptr, &scene_.runner, &scene_.eventSource, kValueItemsHeap);
        started_.push_back(item);
    }
    std::vector<int32_t> Fired()
    {
        std::vector<int32_t> tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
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
    std::vector<MenuItem*> started_;
    std::vector<CQActionListEntry*> lists_;
};

// ---- the toggle ----

TEST_F(ValueItemsPage, TheToggleRunsItsOnOrOffListThenAnnouncesItself)
{
    MenuItem_StateItem* item = MakeToggle();
    Start(item);
    EXPECT_FALSE(item->GetState());
    EXPECT_TRUE(Fired().empty());

    item->Toggle();
    EXPECT_TRUE(item->GetState());
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kOnTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"StateChanged"}));

    item->SetState(true, false);  // already on: nothing
    EXPECT_TRUE(Fired().empty());
    EXPECT_TRUE(Posted().empty());

    item->SetState(true, true);  // forced: the on list again
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kOnTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"StateChanged"}));

    item->SetState(false, false);
    EXPECT_FALSE(item->GetState());
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kOffTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"StateChanged"}));
}

TEST_F(ValueItemsPage, InitiallyOnStartsOnWithoutRunningAList)
{
    MenuItem_StateItem* item = MakeToggle();
    MenuScene::Set<uint8_t>(item->node->EntityInstance(), kStateInitiallyOnKey, 1);
    Start(item);
    EXPECT_TRUE(item->GetState());
    EXPECT_TRUE(Fired().empty());
    EXPECT_TRUE(Posted().empty());
}

struct ToggleInputCase {
    const char* name;
    int32_t input;
    bool pressDisabled;
    bool toggles;
};

void PrintTo(const ToggleInputCase& c, std::ostream* os) { *os << c.name; }

const ToggleInputCase kToggleInputCases[] = {
    {"AcceptToggles", 0, false, true},
    {"PointerPressToggles", 4, false, true},
    {"OtherInputsDoNot", 1, false, false},
    {"HorizontalAxisDoesNot", 3, false, false},
    {"AcceptWithPressesDisabledDoesNot", 0, true, false},
    {"PointerPressWithPressesDisabledDoesNot", 4, true, false},
};

class ValueItemsToggleInput : public ValueItemsPage, public ::testing::WithParamInterface<ToggleInputCase> {};

TEST_P(ValueItemsToggleInput, FlipsTheCheckBoxOnlyOnAPressThatIsAllowed)
{
    const ToggleInputCase& c = GetParam();
    MenuItem_CheckBox* item = MakeToggle<MenuItem_CheckBox>("Framework_MenuItem_CheckBox");
    Start(item);
    item->SetPressDisabled(c.pressDisabled ? 1 : 0);
    EXPECT_EQ(item->HandleInput(nullptr, c.input, 0.0f), 0);
    EXPECT_EQ(item->GetState(), c.toggles);
    EXPECT_EQ(Fired(), c.toggles ? std::vector<int32_t>{kOnTag} : std::vector<int32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueItemsToggleInput, ::testing::ValuesIn(kToggleInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueItemsPage, ShutdownTakesARunningOnListOffTheRunner)
{
    auto* item = MakeItem<MenuItem_StateItem>("Toggle", "Framework_MenuItem_StateItem");
    // The on list waits three frames before its second step.
    GiveList(item, kStateOnListKey, {Tag(kOnTag), Tag(kOnTag + 100, 3)});
    item->Init(nullptr, &scene_.runner, &scene_.eventSource, kValueItemsHeap);
    item->Toggle();
    scene_.Frame();
    ASSERT_FALSE(scene_.runner.IsRunningEmpty() && scene_.runner.IsQueueEmpty());
    item->Shutdown();
    EXPECT_TRUE(scene_.runner.IsRunningEmpty());
    EXPECT_TRUE(scene_.runner.IsQueueEmpty());
    for (int i = 0; i < 6; ++i)
        scene_.Frame();
    for (int32_t tag : Fired())
        EXPECT_NE(tag, kOnTag + 100);
}

TEST_F(ValueItemsPage, BeforeInitTheToggleIsOffAndNothingRuns)
{
    MenuItem_StateItem* item = MakeToggle();
    item->Toggle();
    item->SetState(true, true);
    EXPECT_FALSE(item->GetState());
    EXPECT_TRUE(Fired().empty());
}

// ---- the value model ----

struct ValueModelCase {
    const char* name;
    float start;
    char op;  // 's' SetValueClamped, 'a' AddClamped
    float x;
    float expected;
    bool changed;
};

void PrintTo(const ValueModelCase& c, std::ostream* os) { *os << c.name; }

const ValueModelCase kValueModelCases[] = {
    {"SetAboveOneClampsToOne", 0.5f, 's', 2.0f, 1.0f, true},
    {"SetBelowZeroClampsToZero", 0.5f, 's', -3.0f, 0.0f, true},
    {"SetTheSameValueIsNoChange", 0.5f, 's', 0.5f, 0.5f, false},
    {"SetOneAtOneIsNoChange", 1.0f, 's', 7.0f, 1.0f, false},
    {"AddBelowTheSnapGivesExactlyZero", 0.25f, 'a', -0.24995f, 0.0f, true},
    {"AddJustAboveTheSnapKeepsTheValue", 0.25f, 'a', -0.2498f, 0.25f - 0.2498f, true},
    {"AddPastOneClamps", 0.75f, 'a', 0.5f, 1.0f, true},
    {"AddAtZeroDownIsNoChange", 0.0f, 'a', -0.25f, 0.0f, false},
    {"SetNotANumberKeepsTheValue", 0.5f, 's', std::nanf(""), 0.5f, false},
};

class ValueItemsModel : public ::testing::TestWithParam<ValueModelCase> {};

TEST_P(ValueItemsModel, ClampsAndSnaps)
{
    const ValueModelCase& c = GetParam();
    MenuValueModel model;
    model.value = c.start;
    const bool changed = c.op == 's' ? model.SetValueClamped(c.x) : model.AddClamped(c.x);
    EXPECT_FLOAT_EQ(model.value, c.expected);
    EXPECT_EQ(changed, c.changed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueItemsModel, ::testing::ValuesIn(kValueModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueItemsModelSteps, ThreeStepsDownFromOneLandOnExactlyZero)
{
    MenuValueModel model;
    model.value = 1.0f;
    model.step = 1.0f / 3.0f;
    for (int i = 0; i < 3; ++i)
        model.AddClamped(-model.step);
    EXPECT_EQ(model.value, 0.0f);
}

// ---- the value item ----

TEST_F(ValueItemsPage, AValueItemStartsHalfWayAndAValueSetToAnEndIsNotAnnouncedAsReached)
{
    auto* item = MakeValue<MenuItem_ValueItem>("Framework_MenuItem_ValueItem");
    Start(item);
    EXPECT_EQ(item->GetValue(), 0.5f);
    EXPECT_EQ(item->Model()->step, 0.0f);

    item->SetValue(2.0f);
    EXPECT_EQ(item->GetValue(), 1.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kChangedTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"ValueChanged"}));
    EXPECT_TRUE(item->AtEnd());

    item->SetValue(0.25f);
    EXPECT_FALSE(item->AtEnd());
    Fired();
    Posted();
    // A plain value item has no step: stepping never moves it.
    item->Step(true);
    item->Step(false);
    EXPECT_EQ(item->GetValue(), 0.25f);
    EXPECT_TRUE(Fired().empty());
    EXPECT_TRUE(Posted().empty());
}

// ---- the slider bar ----

class ValueItemsSlider : public ValueItemsPage {
protected:
    // A slider of the steps along a track from (10, 20) to (110, 20), with its knob and arrows.
    MenuItem_SliderBar* MakeSlider(uint8_t steps, float endX = 110.0f)
    {
        auto* slider = MakeValue<MenuItem_SliderBar>("Framework_MenuItem_SliderBar");
        knob_ = scene_.StringOverlay(page_, "Knob");
        increase_ = scene_.StringOverlay(page_, "Increase");
        decrease_ = scene_.StringOverlay(page_, "Decrease");
        BehaviourStringOverlay* start = scene_.StringOverlay(page_, "TrackStart");
        BehaviourStringOverlay* end = scene_.StringOverlay(page_, "TrackEnd");
        start_ = start;
        end_ = end;
        start->AlterToPosition(10.0f, 20.0f, 0.0f, 0, 0);
        end->AlterToPosition(endX, 20.0f, 0.0f, 0, 0);
        CQEntityClass* data = slider->node->EntityInstance();
        MenuScene::SetNode(data, kSliderKnobKey, knob_->node);
        MenuScene::SetNode(data, kSliderIncreaseArrowKey, increase_->node);
        MenuScene::SetNode(data, kSliderDecreaseArrowKey, decrease_->node);
        MenuScene::SetNode(data, kSliderTrackStartKey, start->node);
        MenuScene::SetNode(data, kSliderTrackEndKey, end->node);
        MenuScene::Set<uint8_t>(data, kSliderStepsKey, steps);
        MenuScene::Set<uint8_t>(data, kSliderArrowsKey, 1);
        MenuScene::Set<float>(data, kSliderKnobMoveTimeKey, 0.5f);
        MenuScene::Set<float>(data, kSliderArrowFadeTimeKey, 0.25f);
        return slider;
    }
    static float X(const BehaviourOverlay* overlay) { return overlay->channels.channel[kOverlayPositionX].value; }
    static float Alpha(const BehaviourOverlay* overlay) { return overlay->channels.channel[kOverlayAlpha].value; }
    // Where the channel's running animation ends, and over how long (the value at rest).
    static std::pair<float, float> Heading(const BehaviourOverlay* overlay, int channel)
    {
        const AnimatedFloat& value = overlay->channels.channel[channel];
        if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
            return {move->end, move->duration};
        return {value.value, 0.0f};
    }

    BehaviourStringOverlay* knob_ = nullptr;
    BehaviourStringOverlay* increase_ = nullptr;
    BehaviourStringOverlay* decrease_ = nullptr;
    BehaviourStringOverlay* start_ = nullptr;
    BehaviourStringOverlay* end_ = nullptr;
};

TEST_F(ValueItemsSlider, SetUpPlacesTheKnobHalfWayAlongTheTrack)
{
    MenuItem_SliderBar* slider = MakeSlider(4);
    Start(slider);
    ASSERT_TRUE(slider->HasTrack());
    EXPECT_FLOAT_EQ(slider->Model()->step, 0.25f);
    EXPECT_FLOAT_EQ(slider->StepLength(), 25.0f);
    EXPECT_FLOAT_EQ(X(knob_), 10.0f + 100.0f * 0.5f);
    EXPECT_FLOAT_EQ(knob_->channels.channel[kOverlayPositionY].value, 20.0f);
    // Between the ends both arrows show (127 of 127).
    EXPECT_FLOAT_EQ(Alpha(increase_), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(decrease_), 1.0f);
    EXPECT_FLOAT_EQ(slider->FractionOf(10.0f, 99.0f), 0.0f);
    EXPECT_FLOAT_EQ(slider->FractionOf(85.0f, 20.0f), 0.75f);
}

TEST_F(ValueItemsSlider, FourStepsFromThreeQuartersUpReachTheMaximumAndDownLeaveIt)
{
    MenuItem_SliderBar* slider = MakeSlider(4);
    Start(slider);
    slider->SetValue(0.75f);
    Fired();
    Posted();

    EXPECT_EQ(slider->HandleInput(nullptr, 3, 1.0f), 1);
    EXPECT_EQ(slider->GetValue(), 1.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kIncreasedTag, kChangedTag, kMaximumTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"ValueChanged"}));
    // The knob heads for the end over its move time; the increase arrow fades out.
    EXPECT_EQ(Heading(knob_, kOverlayPositionX), (std::pair<float, float>{110.0f, 0.5f}));
    EXPECT_EQ(Heading(increase_, kOverlayAlpha), (std::pair<float, float>{0.0f, 0.25f}));

    // At the end a further step up changes nothing and announces nothing.
    EXPECT_EQ(slider->HandleInput(nullptr, 3, 1.0f), 1);
    EXPECT_TRUE(Fired().empty());
    EXPECT_TRUE(Posted().empty());

    EXPECT_EQ(slider->HandleInput(nullptr, 3, -1.0f), 1);
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.75f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kDecreasedTag, kChangedTag}));
    EXPECT_EQ(Heading(increase_, kOverlayAlpha), (std::pair<float, float>{1.0f, 0.25f}));
    EXPECT_EQ(Heading(knob_, kOverlayPositionX).first, 10.0f + 100.0f * 0.75f);
}

TEST_F(ValueItemsSlider, AtEachEndItsArrowIsHiddenAtOnce)
{
    MenuItem_SliderBar* slider = MakeSlider(4);
    Start(slider);
    slider->SetValue(1.0f);
    EXPECT_FLOAT_EQ(Alpha(increase_), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(decrease_), 1.0f);
    EXPECT_FLOAT_EQ(X(knob_), 110.0f);
    slider->SetValue(0.0f);
    EXPECT_FLOAT_EQ(Alpha(increase_), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(decrease_), 0.0f);
    EXPECT_FLOAT_EQ(X(knob_), 10.0f);
}

TEST_F(ValueItemsSlider, StepsDownToTheMinimumAnnounceItOnce)
{
    MenuItem_SliderBar* slider = MakeSlider(2);
    Start(slider);
    Fired();
    slider->HandleInput(nullptr, 3, -1.0f);
    EXPECT_EQ(slider->GetValue(), 0.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kDecreasedTag, kChangedTag, kMinimumTag}));
    slider->HandleInput(nullptr, 3, -1.0f);
    EXPECT_TRUE(Fired().empty());
    slider->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(slider->GetValue(), 0.5f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kIncreasedTag, kChangedTag}));
    EXPECT_EQ(Heading(decrease_, kOverlayAlpha), (std::pair<float, float>{1.0f, 0.25f}));
}

TEST_F(ValueItemsSlider, OtherInputsAreNotUsed)
{
    MenuItem_SliderBar* slider = MakeSlider(4);
    Start(slider);
    for (int32_t input : {0, 1, 2, 4, 9})
        EXPECT_EQ(slider->HandleInput(nullptr, input, 1.0f), 0) << input;
    EXPECT_EQ(slider->GetValue(), 0.5f);
}

struct BrokenSliderCase {
    const char* name;
    uint8_t steps;
    float endX;
    bool steps_change_value;
};

void PrintTo(const BrokenSliderCase& c, std::ostream* os) { *os << c.name; }

const BrokenSliderCase kBrokenSliderCases[] = {
    {"NoSteps", 0, 110.0f, false},
    {"TrackOfNoLength", 4, 10.0f, true},
};

class ValueItemsBrokenSlider : public ValueItemsSlider, public ::testing::WithParamInterface<BrokenSliderCase> {};

TEST_P(ValueItemsBrokenSlider, WarnsOnceAndNeverPlacesTheKnob)
{
    const BrokenSliderCase& c = GetParam();
    test_support::MessageCapture messages;
    MenuItem_SliderBar* slider = MakeSlider(c.steps, c.endX);
    knob_->AlterToPosition(-5.0f, -6.0f, 0.0f, 0, 0);
    Start(slider);
    EXPECT_EQ(messages.CountStartingWith("MenuItem_SliderBar::Init:"), 1);
    EXPECT_FALSE(slider->HasTrack());
    slider->HandleInput(nullptr, 3, 1.0f);
    slider->SetValue(0.0f);
    slider->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(X(knob_), -5.0f);
    EXPECT_EQ(slider->GetValue(), c.steps_change_value ? 0.25f : 0.0f);
    EXPECT_EQ(slider->FractionOf(10.0f, 20.0f), 0.0f);
    EXPECT_EQ(slider->FractionOf(110.0f, 20.0f), 0.0f);
    EXPECT_EQ(messages.CountStartingWith("MenuItem_SliderBar::Init:"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueItemsBrokenSlider, ::testing::ValuesIn(kBrokenSliderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueItemsSlider, WithoutTrackNodesItKeepsItsValueAndListsButPlacesNoKnob)
{
    auto* slider = MakeValue<MenuItem_SliderBar>("Framework_MenuItem_SliderBar");
    MenuScene::Set<uint8_t>(slider->node->EntityInstance(), kSliderStepsKey, 4);
    Start(slider);
    EXPECT_FALSE(slider->HasTrack());
    slider->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(slider->GetValue(), 0.75f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kIncreasedTag, kChangedTag}));
}

// Damaged sliders from fixed seeds (no steps, 255 steps, tracks of no length or reversed, no
// knob) driven by random steps and values, infinities and NaN among them: the value stays within
// 0..1 and the knob, when placed, stays on the track.
class ValueItemsRandomSliders : public ValueItemsSlider, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ValueItemsRandomSliders, KeepTheValueAndTheKnobOnTheTrack)
{
    std::mt19937 random(GetParam());
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int stepChoice = pick(0, 3);
    const uint8_t steps = stepChoice == 0 ? 0 : (stepChoice == 1 ? 255 : uint8_t(pick(1, 12)));
    const float endX = pick(0, 3) == 0 ? 10.0f : float(pick(-300, 300));
    MenuItem_SliderBar* slider = MakeSlider(steps, endX);
    Start(slider);
    const float low = std::min(10.0f, endX);
    const float high = std::max(10.0f, endX);
    const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), 1.0e30f, -0.00001f, 0.99999f};
    for (int step = 0; step < 200; ++step) {
        switch (pick(0, 3)) {
        case 0:
            slider->HandleInput(nullptr, 3, float(pick(-1, 1)));
            break;
        case 1:
            slider->SetValue(float(pick(-20, 120)) / 100.0f);
            break;
        case 2:
            slider->SetValue(odd[pick(0, 5)]);
            break;
        default:
            slider->SetValueFromPointer(odd[pick(0, 5)]);
            break;
        }
        const float v = slider->GetValue();
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "step " << step << " value " << v;
        if (slider->HasTrack()) {
            const float x = Heading(knob_, kOverlayPositionX).first;
            ASSERT_TRUE(x >= low - 0.01f && x <= high + 0.01f) << "step " << step << " knob " << x;
        }
    }
    Fired();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ValueItemsRandomSliders, ::testing::Range(1u, 13u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

// ---- the slider bar's pointer ----

// A slider of four steps at 0.5 with its parts placed for the pointer: the knob at (60, 20), the
// decrease arrow at (0, 20), the increase arrow at (120, 20) (10 x 10 each) and the item's own
// rectangle along the track (120 x 20 about (60, 20)).
class ValueItemsPointer : public ValueItemsSlider {
protected:
    MenuItem_SliderBar* MakePointed()
    {
        MenuItem_SliderBar* slider = MakeSlider(4);
        Start(slider);
        Place(knob_, 60.0f, 20.0f, 10.0f, 10.0f);
        Place(decrease_, 0.0f, 20.0f, 10.0f, 10.0f);
        Place(increase_, 120.0f, 20.0f, 10.0f, 10.0f);
        Place(slider, 60.0f, 20.0f, 120.0f, 20.0f);
        probe_.Watch<MenuItemDragMessage>("Drag");
        drags_ = std::make_unique<CMessageDispatcher>(2u, GetFrameworkAllocParams(kValueItemsHeap), 0);
        drags_->AddHandler(MenuItemDragMessage::TypeId(), &OnDrag, this);
        scene_.eventSource.AddListener(drags_.get(), 0);
        return slider;
    }
    ~ValueItemsPointer() override
    {
        if (drags_ != nullptr)
            scene_.eventSource.RemoveListener(drags_.get());
    }
    void Place(BehaviourOverlay* overlay, float x, float y, float width, float height)
    {
        OverlayPlacement placement;
        placement.x = x;
        placement.y = y;
        placement.width = width;
        placement.height = height;
        placement.pivotX = 0.5f;
        placement.pivotY = 0.5f;
        calls_.placements[overlay] = placement;
    }
    int Press(MenuItem_SliderBar* slider, float px, float py)
    {
        cursor_.MoveTo(px, py);
        cursor_.held = true;
        slider->HandleCursors(nullptr, &cursor_);
        return slider->HandleInput(nullptr, 4, 1.0f);
    }
    static void OnDrag(const Delegate* message, void* context)
    {
        const auto* drag = static_cast<const MenuItemDragMessage*>(message);
        static_cast<ValueItemsPointer*>(context)->dragFlags_.push_back(drag->dragging);
    }

    test_support::RecordingOverlayCalls calls_;
    test_support::ScriptedCursor cursor_;
    std::unique_ptr<CMessageDispatcher> drags_;
    std::vector<int32_t> dragFlags_;
};

struct PointerPressCase {
    const char* name;
    float x, y;
    int used;
    int32_t part;
    float value;
};

void PrintTo(const PointerPressCase& c, std::ostream* os) { *os << c.name; }

const PointerPressCase kPointerPressCases[] = {
    {"OnTheKnobItStartsADrag", 62.0f, 20.0f, 1, MenuItem_SliderBar::kPartKnob, 0.52f},
    {"OnTheDecreaseArrowItStepsDown", 0.0f, 22.0f, 1, MenuItem_SliderBar::kPartDecrease, 0.25f},
    {"OnTheIncreaseArrowItStepsUp", 124.0f, 20.0f, 1, MenuItem_SliderBar::kPartIncrease, 0.75f},
    {"OnTheTrackItTakesThePoint", 35.0f, 22.0f, 1, MenuItem_SliderBar::kPartTrack, 0.25f},
    {"PastTheTrackEndItTakesTheEnd", 118.0f, 12.0f, 1, MenuItem_SliderBar::kPartTrack, 1.0f},
    {"ElsewhereItDoesNothing", 300.0f, 200.0f, 0, MenuItem_SliderBar::kPartNone, 0.5f},
};

class ValueItemsPointerPress : public ValueItemsPointer, public ::testing::WithParamInterface<PointerPressCase> {};

TEST_P(ValueItemsPointerPress, HitsTheRightPart)
{
    const PointerPressCase& c = GetParam();
    MenuItem_SliderBar* slider = MakePointed();
    cursor_.MoveTo(c.x, c.y);
    EXPECT_EQ(slider->PartUnder(&cursor_), c.part);
    EXPECT_EQ(Press(slider, c.x, c.y), c.used);
    EXPECT_NEAR(slider->GetValue(), c.value, 1e-5f);
    EXPECT_EQ(slider->IsDragging(), c.part == MenuItem_SliderBar::kPartKnob);
    EXPECT_EQ(dragFlags_, c.part == MenuItem_SliderBar::kPartKnob ? std::vector<int32_t>{1} : std::vector<int32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Presses, ValueItemsPointerPress, ::testing::ValuesIn(kPointerPressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueItemsPointer, ADraggedKnobFollowsTheHeldCursorAndGivesTheDragBackWhenLetGo)
{
    MenuItem_SliderBar* slider = MakePointed();
    ASSERT_EQ(Press(slider, 60.0f, 20.0f), 1);
    ASSERT_TRUE(slider->IsDragging());
    // The page keeps the drag as the item's state value.
    slider->SetStateValue(1, 0);
    Fired();
    cursor_.MoveTo(85.0f, 40.0f);  // off the track's line: its projection counts
    slider->OnSectorUpdate();
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.75f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kIncreasedTag, kChangedTag}));
    cursor_.MoveTo(200.0f, 20.0f);
    slider->OnSectorUpdate();
    EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kIncreasedTag, kChangedTag, kMaximumTag}));

    cursor_.held = false;
    slider->OnSectorUpdate();
    EXPECT_FALSE(slider->IsDragging());
    cursor_.MoveTo(10.0f, 20.0f);
    slider->OnSectorUpdate();  // let go: the cursor moves the value no more, the drag is given back
    EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
    EXPECT_EQ(dragFlags_, (std::vector<int32_t>{1, 0}));
}

TEST_F(ValueItemsPointer, APressFromAnotherControllersCursorIsNotTested)
{
    MenuItem_SliderBar* slider = MakePointed();
    korvex::framework::user::CUserLocal other;
    cursor_.MoveTo(35.0f, 22.0f);
    slider->HandleCursors(nullptr, &cursor_);
    EXPECT_EQ(slider->HandleInput(&other, 4, 1.0f), 0);
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);
}

// ---- the slider bar in the 3-D scene ----

// A slider of four steps at 0.5 standing in the scene 100 in front of the pick view's camera:
// its track from (-50, 0, 100) to (50, 0, 100), the knob (10 x 10) at the middle, the arrows
// (10 x 10) at (-60, 0, 100) and (60, 0, 100) and the item's own 120 x 20 rectangle about
// (0, 0, 100). A framework point (x, y) looks along (x, y, 1).
class ValueItemsScenePointer : public ValueItemsPointer {
protected:
    MenuItem_SliderBar* MakeInScene()
    {
        MenuItem_SliderBar* slider = MakePointed();
        Stand(start_, -50.0f, 0.0f, 0.0f);
        Stand(end_, 50.0f, 0.0f, 0.0f);
        Stand(knob_, 0.0f, 10.0f, 10.0f);
        Stand(decrease_, -60.0f, 10.0f, 10.0f);
        Stand(increase_, 60.0f, 10.0f, 10.0f);
        Stand(slider, 0.0f, 120.0f, 20.0f);
        return slider;
    }
    void Stand(BehaviourOverlay* overlay, float x, float width, float height)
    {
        OverlayPlacement placement;
        placement.width = width;
        placement.height = height;
        placement.in3D = 1;
        placement.world.m[3][0] = x;
        placement.world.m[3][2] = kDepth;
        calls_.placements[overlay] = placement;
    }
    void PointAt(float x, float y)
    {
        cursor_.x = x;
        cursor_.y = y;
    }
    // By hand: the ray t (x, y, 1) and the track (-50 + 100 s, 0, 100) come closest at
    // t = 100 / (1 + y^2), s = (50 + x t) / 100, clamped to the track.
    static float ExpectedFraction(float x, float y)
    {
        const float t = kDepth / (1.0f + y * y);
        const float s = (50.0f + x * t) / 100.0f;
        return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    }

    static constexpr float kDepth = 100.0f;
    test_support::ScopedPickView view_;
};

struct ScenePointCase {
    const char* name;
    float x, y;
};

void PrintTo(const ScenePointCase& c, std::ostream* os) { *os << c.name; }

const ScenePointCase kScenePointCases[] = {
    {"AtTheMiddle", 0.0f, 0.0f},          {"RightAndAbove", 0.25f, 0.1f}, {"LeftAndBelow", -0.3f, -0.2f},
    {"HighAboveTheMiddle", 0.0f, 0.3f},   {"AtTheStart", -0.5f, 0.0f},    {"BeforeTheStart", -0.8f, 0.05f},
    {"PastTheEnd", 0.9f, -0.1f},
};

class ValueItemsSceneFraction : public ValueItemsScenePointer,
                                public ::testing::WithParamInterface<ScenePointCase> {};

TEST_P(ValueItemsSceneFraction, IsWhereTheTrackComesClosestToThePickRay)
{
    const ScenePointCase& c = GetParam();
    MenuItem_SliderBar* slider = MakeInScene();
    ASSERT_TRUE(view_.Ready());
    PointAt(c.x, c.y);
    const float fraction = slider->PointerFraction(&cursor_);
    EXPECT_NEAR(fraction, ExpectedFraction(c.x, c.y), 2e-4f);
    EXPECT_EQ(bdGetRenderMode(), 1) << "picked through the perspective";
}

INSTANTIATE_TEST_SUITE_P(Points, ValueItemsSceneFraction, ::testing::ValuesIn(kScenePointCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScenePressCase {
    const char* name;
    float x, y;
    int32_t part;
    float value;  // after the press; below 0: the fraction where the track is nearest the ray
};

void PrintTo(const ScenePressCase& c, std::ostream* os) { *os << c.name; }

const ScenePressCase kScenePressCases[] = {
    {"OnTheKnobItStartsADrag", 0.02f, 0.02f, MenuItem_SliderBar::kPartKnob, -1.0f},
    {"OnTheDecreaseArrowItStepsDown", -0.6f, 0.0f, MenuItem_SliderBar::kPartDecrease, 0.25f},
    {"OnTheIncreaseArrowItStepsUp", 0.6f, 0.03f, MenuItem_SliderBar::kPartIncrease, 0.75f},
    {"OnTheTrackItTakesThePoint", 0.25f, 0.05f, MenuItem_SliderBar::kPartTrack, -1.0f},
    {"AboveTheSliderNothingIsHit", 0.25f, 0.5f, MenuItem_SliderBar::kPartNone, 0.5f},
};

class ValueItemsScenePress : public ValueItemsScenePointer, public ::testing::WithParamInterface<ScenePressCase> {};

TEST_P(ValueItemsScenePress, HitsThePartThePickRayMeets)
{
    const ScenePressCase& c = GetParam();
    MenuItem_SliderBar* slider = MakeInScene();
    ASSERT_TRUE(view_.Ready());
    PointAt(c.x, c.y);
    EXPECT_EQ(slider->PartUnder(&cursor_), c.part);
    cursor_.held = true;
    slider->HandleCursors(nullptr, &cursor_);
    EXPECT_EQ(slider->HandleInput(nullptr, 4, 1.0f), c.part == MenuItem_SliderBar::kPartNone ? 0 : 1);
    EXPECT_NEAR(slider->GetValue(), c.value < 0.0f ? ExpectedFraction(c.x, c.y) : c.value, 2e-4f);
    EXPECT_EQ(slider->IsDragging(), c.part == MenuItem_SliderBar::kPartKnob);
}

INSTANTIATE_TEST_SUITE_P(Presses, ValueItemsScenePress, ::testing::ValuesIn(kScenePressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueItemsScenePointer, ADraggedKnobFollowsTheRayAlongTheTrack)
{
    MenuItem_SliderBar* slider = MakeInScene();
    ASSERT_TRUE(view_.Ready());
    PointAt(0.0f, 0.0f);
    cursor_.held = true;
    slider->HandleCursors(nullptr, &cursor_);
    ASSERT_EQ(slider->HandleInput(nullptr, 4, 1.0f), 1);
    ASSERT_TRUE(slider->IsDragging());
    for (const float x : {0.1f, 0.35f, -0.2f}) {
        PointAt(x, 0.15f);
        slider->OnSectorUpdate();
        EXPECT_NEAR(slider->GetValue(), ExpectedFraction(x, 0.15f), 2e-4f) << x;
    }
}

TEST_F(ValueItemsScenePointer, EndsStandingOnOnePointGiveTheStart)
{
    MenuItem_SliderBar* slider = MakeInScene();
    Stand(end_, -50.0f, 0.0f, 0.0f);  // its world place scaled away: nothing to divide by
    PointAt(0.25f, 0.0f);
    const float fraction = slider->PointerFraction(&cursor_);
    EXPECT_EQ(fraction, 0.0f);
}

} // namespace
