// The framework's cursors: what the plain and null cursors answer, the interaction state and
// its claim, and the user cursor's frame: the analogue step in full screen, the mouse mapping in
// a window, the bounds, the filters, the drivers and its place in the frame task list.

#include "framework/input/cursors.h"

#include "engine/core/blend_curves.h"
#include "engine/core/controller.h"
#include "framework/base/framework_events.h"
#include "maths/dispatcher.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using namespace korvex::framework::cursor;
using test_support::g_testTicks;
using test_support::TestTicks;

// Six channels of one cursor: vertical, horizontal, unused, mouse x, mouse y, unused. The
// analogue ones have range 100 so a value is its own percentage.
const ControllerChannelDesc kCursorChannels[] = {
    {"Vertical", "", 0, 100, 0, 0, 1}, {"Horizontal", "", 0, 100, 0, 0, 1}, {"Spare", "", 0, 100, 0, 0, 1},
    {"MouseX", "", 0, 0, 0, 0, 1},     {"MouseY", "", 0, 0, 0, 0, 1},       {"Spare2", "", 0, 100, 0, 0, 1},
};
const ControllerBinding kNoBindings[] = {{-1, 0, 0, 0}};

constexpr uint64_t kTicksPerSecond = 1000;

// A display of the size and kind the test names, put back afterwards; the test's clock.
class CursorFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        bdGetDisplayMode(&savedWidth_, &savedHeight_, &savedColour_, &savedDepth_);
        savedFlags_ = bdGetDisplayFlags();
        g_testTicks = 0;
        bSetTickSource(&TestTicks, kTicksPerSecond);
        ASSERT_EQ(controller_.Bind(0, 6, kCursorChannels, kNoBindings), 1);
        cursor_ = std::make_unique<CCursorUser>();
        cursor_->index = 0;
        cursor_->engineController = &controller_;
        cursor_->speed = 7.0f;
        const float centre[2] = {0, 0};
        cursor_->bounds = CursorRegion(centre, 2, 2);
    }
    void TearDown() override
    {
        cursor_.reset();
        bSetTickSource(nullptr, 0);
        bdSetDisplayMode(savedWidth_, savedHeight_, savedColour_, savedDepth_);
        bdSetDisplayFlags(savedFlags_);
    }
    void Display(int width, int height, bool windowed)
    {
        bdSetDisplayMode(width, height, 32, 24);
        const uint32_t flags = bdGetDisplayFlags();
        bdSetDisplayFlags(windowed ? flags | kDisplayFlagWindowed : flags & ~kDisplayFlagWindowed);
    }
    void Channel(int channel, int32_t value) { controller_.Channel(channel)->value = value; }

    CQController controller_;
    std::unique_ptr<CCursorUser> cursor_;
    int savedWidth_ = 0, savedHeight_ = 0, savedColour_ = 0, savedDepth_ = 0;
    uint32_t savedFlags_ = 0;
};

TEST(Cursors, PlainAndNullCursorsStayAtTheCentreAndReadNoChannels)
{
    test_support::EnsureMemorySystem();
    CQController controller;
    ASSERT_EQ(controller.Bind(0, 6, kCursorChannels, kNoBindings), 1);
    controller.Channel(0)->value = 50;
    CCursor plain;
    CCursorNull null;
    EXPECT_EQ(plain.NameHash(), HashName("CCursor"));
    EXPECT_EQ(null.NameHash(), HashName("CCursorNull"));
    for (CCursor* c : {static_cast<CCursor*>(&plain), static_cast<CCursor*>(&null)}) {
        c->engineController = &controller;
        float four[4] = {9, 9, 9, 9};
        c->GetPosition4(four);
        EXPECT_EQ(four[0] + four[1] + four[2], 0.0f);
        EXPECT_EQ(four[3], 1.0f);
        c->GetRawPosition4(four);
        EXPECT_EQ(four[3], 1.0f);
        float two[2] = {9, 9};
        c->GetPositionXY(two);
        EXPECT_EQ(two[0] + two[1], 0.0f);
        EXPECT_EQ(c->GetPosition(0), 0.0f);
        EXPECT_EQ(c->GetRawPosition(1), 0.0f);
        EXPECT_EQ(c->GetChannelValue(0, 1), 0.0f);
        EXPECT_EQ(c->GetChannelState(0), 0);
        // Constructed: index -1, no speed, visible, state 0.
        EXPECT_EQ(c->index, -1);
        EXPECT_TRUE(c->IsVisible());
        EXPECT_EQ(c->state, 0);
    }
}

// The state a component raises, from the cursor's state and visibility.
struct RaiseCase {
    const char* name;
    bool visible;
    int32_t state;
    int32_t value;
    int32_t answer;
    int32_t after;
    bool claimed;
};

void PrintTo(const RaiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorRaiseTest : public ::testing::TestWithParam<RaiseCase> {};

TEST_P(CursorRaiseTest, KeepsTheLargerStateAndClaimsOnlyAVisibleCursor)
{
    const RaiseCase& c = GetParam();
    CCursorNull cursor;
    cursor.SetVisible(c.visible ? 1 : 0);
    cursor.SetState(c.state);
    EXPECT_FALSE(cursor.IsClaimed());
    EXPECT_EQ(cursor.RaiseState(c.value), c.answer);
    EXPECT_EQ(cursor.state, c.after);
    EXPECT_EQ(cursor.IsClaimed(), c.claimed);
}

INSTANTIATE_TEST_SUITE_P(States, CursorRaiseTest,
                         ::testing::Values(RaiseCase{"RaisesToTheValue", true, 0, 2, 2, 2, true},
                                           RaiseCase{"KeepsAHigherState", true, 2, 1, 2, 2, true},
                                           RaiseCase{"ZeroStillClaims", true, 0, 0, 0, 0, true},
                                           RaiseCase{"HiddenAnswersFourAndKeepsAll", false, 1, 2, 4, 1, false}),
                         test_support::CaseNameFrom(&RaiseCase::name));

TEST(Cursors, SetVisibleTogglesOnlyTheVisibleBit)
{
    CCursorNull cursor;
    cursor.flags |= CCursor::kFlagPadPresent | CCursor::kFlagMoved;
    cursor.SetVisible(0);
    EXPECT_EQ(cursor.flags, CCursor::kFlagPadPresent | CCursor::kFlagMoved);
    cursor.SetVisible(1);
    EXPECT_EQ(cursor.flags, CCursor::kFlagPadPresent | CCursor::kFlagMoved | CCursor::kFlagVisible);
}

// Full screen: v and h in percent of full deflection, the expected step by the formula
// dx = h x (H / W) x 0.01 x speed, dy = v x 0.01 x speed with speed 7 on a 1280 x 720 display.
struct StepCase {
    const char* name;
    int32_t vertical;
    int32_t horizontal;
    float dx, dy;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorStepTest : public CursorFrameTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(CursorStepTest, FullDeflectionMovesBySpeedHundredthsPerFrame)
{
    const StepCase& c = GetParam();
    Display(1280, 720, false);
    Channel(0, c.vertical);
    Channel(1, c.horizontal);
    cursor_->Update();
    EXPECT_NEAR(cursor_->GetPosition(0), c.dx, 1e-6f);
    EXPECT_NEAR(cursor_->GetPosition(1), c.dy, 1e-6f);
    EXPECT_NEAR(cursor_->GetRawPosition(0), c.dx, 1e-6f);
    cursor_->Update();
    EXPECT_NEAR(cursor_->GetPosition(0), 2 * c.dx, 1e-6f);
    EXPECT_NEAR(cursor_->GetPosition(1), 2 * c.dy, 1e-6f);
    const bool moved = c.vertical != 0 || c.horizontal != 0;
    EXPECT_EQ((cursor_->input & CCursorUser::kInputHasMoved) != 0, moved);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, CursorStepTest,
    ::testing::Values(StepCase{"FullRight", 0, 100, 0.07f * 720 / 1280, 0},
                      StepCase{"FullUp", 100, 0, 0, 0.07f}, StepCase{"HalfLeftHalfDown", -50, -50, -0.035f * 720 / 1280, -0.035f},
                      StepCase{"Still", 0, 0, 0, 0}),
    test_support::CaseNameFrom(&StepCase::name));

// Windowed: the mouse's client pixel about the centre, in framework units, clamped to the
// bounds; the raw position keeps the unclamped value.
struct MouseCase {
    const char* name;
    int32_t mouseX, mouseY;
    float x, y;
    float rawX, rawY;
};

void PrintTo(const MouseCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorMouseTest : public CursorFrameTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(CursorMouseTest, WindowedMouseMapsAboutTheCentreAndIsClamped)
{
    const MouseCase& c = GetParam();
    Display(1280, 720, true);
    Channel(3, c.mouseX);
    Channel(4, c.mouseY);
    cursor_->Update();
    EXPECT_FLOAT_EQ(cursor_->GetPosition(0), c.x);
    EXPECT_FLOAT_EQ(cursor_->GetPosition(1), c.y);
    EXPECT_FLOAT_EQ(cursor_->GetRawPosition(0), c.rawX);
    EXPECT_FLOAT_EQ(cursor_->GetRawPosition(1), c.rawY);
    EXPECT_NE(cursor_->flags & CCursor::kFlagMoved, 0);
}

INSTANTIATE_TEST_SUITE_P(Pixels, CursorMouseTest,
                         ::testing::Values(MouseCase{"UpperRightQuarter", 960, 180, 0.5f, 0.5f, 0.5f, 0.5f},
                                           MouseCase{"Centre", 640, 360, 0, 0, 0, 0},
                                           MouseCase{"TopLeftCorner", 0, 0, -1, 1, -1, 1},
                                           MouseCase{"PastTheRightEdge", 1600, 360, 1, 0, 1.5f, 0},
                                           MouseCase{"BelowTheBottom", 640, 1080, 0, -1, 0, -2}),
                         test_support::CaseNameFrom(&MouseCase::name));

// Without an engine controller the mouse reads 0: the top left of the display.
TEST_F(CursorFrameTest, WindowedWithoutControllerGoesToTheTopLeft)
{
    Display(1280, 720, true);
    cursor_->engineController = nullptr;
    cursor_->Update();
    EXPECT_FLOAT_EQ(cursor_->GetPosition(0), -1);
    EXPECT_FLOAT_EQ(cursor_->GetPosition(1), 1);
    EXPECT_EQ(cursor_->GetChannelValue(3, 0), 0.0f);
}

// An averaging filter over one earlier sample (which starts at 0) halves the first position;
// the raw position is not filtered.
TEST_F(CursorFrameTest, FiltersSmoothThePositionButNotTheRawPosition)
{
    Display(1280, 720, true);
    AveragingValueFilter fx, fy;
    ASSERT_EQ(fx.SetWindow(1), 1);
    ASSERT_EQ(fy.SetWindow(1), 1);
    cursor_->filters[0] = &fx;
    cursor_->filters[1] = &fy;
    Channel(3, 960);
    Channel(4, 180);
    cursor_->Update();
    EXPECT_FLOAT_EQ(cursor_->GetPosition(0), 0.25f);
    EXPECT_FLOAT_EQ(cursor_->GetPosition(1), 0.25f);
    EXPECT_FLOAT_EQ(cursor_->GetRawPosition(0), 0.5f);
    cursor_->Update();
    EXPECT_FLOAT_EQ(cursor_->GetPosition(0), 0.5f);  // (0.5 + 0.5) / 2
    cursor_->filters[0] = cursor_->filters[1] = nullptr;
}

// The drivers: the override takes the frame whole; the assisting one waits a second after the
// last user input and moves the cursor only while no input overrides it.
struct DriverLog {
    int calls = 0;
    uintptr_t context = 0;
    int32_t index = -2;
    CursorDriverResult answer{1, 1, 1};
};

void Driver(CursorDriverResult* result, CUser*, int32_t index, float position[4], float[4], uintptr_t context,
            ValueFilter* const[2])
{
    auto* log = reinterpret_cast<DriverLog*>(context);
    ++log->calls;
    log->index = index;
    *result = log->answer;
    position[0] = 0.25f;
}

TEST_F(CursorFrameTest, OverrideDriverDecidesVisibilityAndMovement)
{
    Display(1280, 720, true);
    DriverLog log;
    log.answer = {0, 0, 1};
    cursor_->overrideDriver = {&Driver, reinterpret_cast<uintptr_t>(&log)};
    Channel(3, 960);
    cursor_->Update();
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.index, 0);
    EXPECT_FALSE(cursor_->IsVisible());
    EXPECT_EQ(cursor_->flags & CCursor::kFlagMoved, 0);
    EXPECT_FLOAT_EQ(cursor_->GetPosition(0), 0.25f);  // the driver's, the mouse is not read
    EXPECT_EQ(cursor_->input, 0);
}

TEST_F(CursorFrameTest, AssistingDriverWaitsForASecondWithoutInput)
{
    Display(1280, 720, false);
    DriverLog log;
    log.answer = {1, 0, 1};
    cursor_->assistDriver = {&Driver, reinterpret_cast<uintptr_t>(&log)};
    cursor_->Update();
    EXPECT_EQ(log.calls, 0);
    g_testTicks = 999;
    cursor_->Update();
    EXPECT_EQ(log.calls, 0);
    g_testTicks = 1000;
    cursor_->Update();
    EXPECT_EQ(log.calls, 1);
    // No input so far: its moved answer 0 stands.
    EXPECT_EQ(cursor_->flags & CCursor::kFlagMoved, 0);

    // Input restarts the wait and overrides the driver's moved answer afterwards.
    Channel(1, 100);
    cursor_->Update();
    EXPECT_EQ(log.calls, 2);  // still past the second when the frame began
    EXPECT_NE(cursor_->flags & CCursor::kFlagMoved, 0);
    Channel(1, 0);
    g_testTicks = 1500;
    cursor_->Update();
    EXPECT_EQ(log.calls, 2);
    g_testTicks = 2000;
    cursor_->Update();
    EXPECT_EQ(log.calls, 3);
    EXPECT_NE(cursor_->flags & CCursor::kFlagMoved, 0);  // the input still overrides
    // A driver that shows the cursor and moves it takes over again.
    log.answer = {1, 1, 1};
    cursor_->Update();
    EXPECT_EQ(cursor_->input & CCursorUser::kInputOverridesAssist, 0);
    log.answer = {1, 0, 1};
    cursor_->Update();
    EXPECT_EQ(cursor_->flags & CCursor::kFlagMoved, 0);
    cursor_->assistDriver = {};
}

TEST(Cursors, UserCursorJoinsAndLeavesTheFrameTaskList)
{
    test_support::EnsureMemorySystem();
    ASSERT_NE(CreateFrameworkEventSource(EventSourceFlow), nullptr);
    struct Seen {
        std::vector<FrameTask*> added, removed;
    } seen;
    CMessageDispatcher listener(2, nullptr, 0);
    listener.AddHandler(
        AddTaskMessage::TypeId(),
        [](const Delegate* m, void* c) { static_cast<Seen*>(c)->added.push_back(static_cast<const AddTaskMessage*>(m)->task); },
        &seen);
    listener.AddHandler(
        RemoveTaskMessage::TypeId(),
        [](const Delegate* m, void* c) {
            static_cast<Seen*>(c)->removed.push_back(static_cast<const RemoveTaskMessage*>(m)->task);
        },
        &seen);
    AddFrameworkEventListener(EventSourceFlow, &listener, 0);
    FrameTask* task = nullptr;
    {
        CCursorUser cursor;
        task = &cursor;
        ASSERT_EQ(seen.added.size(), 1u);
        EXPECT_EQ(seen.added[0], task);
        EXPECT_TRUE(seen.removed.empty());
    }
    ASSERT_EQ(seen.removed.size(), 1u);
    EXPECT_EQ(seen.removed[0], task);
    RemoveFrameworkEventListener(EventSourceFlow, &listener);
    DestroyFrameworkEventSource(EventSourceFlow);
}

TEST(Cursors, ListHoldsOneCursor)
{
    CCursorNull a, b;
    CursorList list;
    EXPECT_TRUE(list.Add(&a));
    EXPECT_FALSE(list.Add(&b));
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.cursors[0], &a);
}

} // namespace
