// The pivot control: its nine pad channels, the angles that follow the pad only with a
// modifier held or swapped sticks, height, travel and zoom from the pad with turbo and slow,
// the zoom limits, the wrap of the angles into one turn, and placing the node round a pivot.
// Positions are checked against the pivot: the node stands at distance d from it along
// (cos t sin h, -sin t, -cos t cos h) for tilt t and heading h.

#include "engine/behaviours/pivot_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/debug_cameras.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/fake_input.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/ref_counted_classes.h"
#include "support/test_world.h"

namespace {

using korvex::engine::BehaviourPivotControl;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;
using test_support::ScopedTimeDelta;
using test_support::TestWorld;

constexpr double kTurn = 6.283185307179586;
constexpr double kFull = 32760.0;
const Vector3 kPivot = {100.0f, 20.0f, -50.0f, 1.0f};

// Where the node stands for a pivot, angles and distance, worked out without the maths library.
Vector3 Around(const Vector3& pivot, double tilt, double heading, double distance)
{
    return {float(pivot.x + distance * std::cos(tilt) * std::sin(heading)),
            float(pivot.y - distance * std::sin(tilt)),
            float(pivot.z - distance * std::cos(tilt) * std::cos(heading)), 1.0f};
}

class PivotControlTest : public testing::Test {
protected:
    PivotControlTest() : fixture_(64) { RegisterPivotControl(); }
    ~PivotControlTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        biDestroyAllMaps();
    }
    BehaviourPivotControl* Make()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        node->SetTransform(transform, 0);
        transform->Release(0);
        nodes_.push_back(node);
        auto* control = static_cast<BehaviourPivotControl*>(
            CQBehaviour::Create(BehaviourPivotControl::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(control, nullptr);
        node->AddBehaviour(control);
        return control;
    }
    static Transform* Place(BehaviourPivotControl* control) { return control->node->TransformField(); }

    BehaviourFixture fixture_;
    test_support::ScopedRefCountedClasses classes_;
    RecordingEngineServices services_;
    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
};

TEST_F(PivotControlTest, BindsTheNineChannelsSwitchedOffAndStartsFiveHundredOut)
{
    ScopedSettingsStore settings;
    BehaviourPivotControl* control = Make();
    ASSERT_EQ(control->controller.ChannelCount(), kDebugCamChannelCount);
    const char* names[] = {"LeftRight", "RotateUpDown", "MoveUpDown", "ForwardBack", "Strafe",
                           "Turbo",     "Slow",         "ToggleInput", "AllowMouse"};
    for (int i = 0; i < kDebugCamChannelCount; ++i)
        EXPECT_STREQ(control->controller.Channel(i)->name, names[i]) << i;
    EXPECT_EQ(control->controller.Channel(kDebugCamForwardBack)->maxBindings, 12);
    EXPECT_NE(control->controller.Map()->flags & kInputMapDisabled, 0u);
    EXPECT_FLOAT_EQ(control->moveSpeed, float(10.0 / kFull));
    EXPECT_FLOAT_EQ(control->turnSpeed, float(1.0 / kFull));
    EXPECT_EQ(control->distance, 500.0f);
    EXPECT_EQ(control->minimumDistance, 1.0f);
    EXPECT_EQ(control->maximumDistance, 100000.0f);
    EXPECT_EQ(control->padIndex, 0);
    EXPECT_EQ(control->kind, kBehaviourKindUser);
    EXPECT_TRUE(control->AllowsKindBehaviour());
    EXPECT_TRUE(control->IsA(BehaviourControl::GetTypeId()));
    EXPECT_TRUE(control->IsA(CQBehaviour::GetTypeId()));
}

TEST_F(PivotControlTest, SetDistancePlacesTheNodeWithoutClamping)
{
    ScopedSettingsStore settings;
    BehaviourPivotControl* control = Make();
    control->tilt = 0.4f;
    control->heading = 2.0f;
    for (float distance : {0.25f, 250.0f, 250000.0f}) {
        control->SetDistance(distance, kPivot);
        EXPECT_EQ(control->distance, distance);
        const Vector3 expected = Around(kPivot, 0.4, 2.0, distance);
        const Vector3& at = Place(control)->position;
        EXPECT_NEAR(at.x, expected.x, 1e-5 * distance + 1e-4) << distance;
        EXPECT_NEAR(at.y, expected.y, 1e-5 * distance + 1e-4) << distance;
        EXPECT_NEAR(at.z, expected.z, 1e-5 * distance + 1e-4) << distance;
    }
}

struct PivotCase {
    const char* name;
    bool swap = false;
    bool invertY = false;
    bool invertX = false;
    int32_t values[kDebugCamChannelCount] = {};
    float dt = 0.5f;
    float tilt = 0.3f;
    float heading = 1.0f;
    float distance = 500.0f;
    // Expected, worked out by hand.
    double tiltAfter;
    double headingAfter;
    double distanceAfter;
    double rise;    // of the pivot
    double travel;  // of the pivot along (cos h, 0, sin h) for the new heading h
};
void PrintTo(const PivotCase& c, std::ostream* os)
{
    *os << c.name;
}

PivotCase Case(const char* name, std::initializer_list<std::pair<int, int32_t>> values, double tiltAfter,
               double headingAfter, double distanceAfter, double rise, double travel)
{
    PivotCase c;
    c.name = name;
    for (const auto& [channel, value] : values)
        c.values[channel] = value;
    c.tiltAfter = tiltAfter;
    c.headingAfter = headingAfter;
    c.distanceAfter = distanceAfter;
    c.rise = rise;
    c.travel = travel;
    return c;
}

std::vector<PivotCase> PivotCases()
{
    std::vector<PivotCase> cases;
    // dt 0.5 s: a full deflection moves 5 units.
    cases.push_back(Case("StickAloneOnlyRisesTravelsAndZooms",
                         {{kDebugCamRotateUpDown, 16380}, {kDebugCamLeftRight, 16380}, {kDebugCamStrafe, 32760},
                          {kDebugCamForwardBack, 32760}, {kDebugCamMoveUpDown, -32760}},
                         0.3, 1.0, 505.0, -5.0, 5.0));
    cases.push_back(Case("AllowMouseTurnsByTheRawShare",
                         {{kDebugCamAllowMouse, 1}, {kDebugCamRotateUpDown, 3276}, {kDebugCamLeftRight, -6552}},
                         0.2, 0.8, 500.0, 0.0, 0.0));
    PivotCase inverted = Case("InvertedAxesTurnTheOtherWay",
                              {{kDebugCamAllowMouse, 1}, {kDebugCamRotateUpDown, 3276}, {kDebugCamLeftRight, -6552}},
                              0.4, 1.2, 500.0, 0.0, 0.0);
    inverted.invertX = inverted.invertY = true;
    cases.push_back(inverted);
    cases.push_back(Case("ToggleInputZoomsInsteadOfTilting",
                         {{kDebugCamToggleInput, 1}, {kDebugCamRotateUpDown, 1000}}, 0.3, 1.0, 550.0, 0.0, 0.0));
    PivotCase swapped = Case("SwappedSticksTurnAStepPerUpdate",
                             {{kDebugCamForwardBack, 32760}, {kDebugCamStrafe, 32760}, {kDebugCamLeftRight, 32760},
                              {kDebugCamRotateUpDown, -32760}, {kDebugCamAllowMouse, 1}},
                             0.25, 1.05, 495.0, 0.0, 5.0);
    swapped.swap = true;
    cases.push_back(swapped);
    PivotCase below = Case("TiltBelowZeroComesBackATurnHigher", {{kDebugCamAllowMouse, 1}, {kDebugCamRotateUpDown, 4914}},
                           kTurn - 0.1, 1.0, 500.0, 0.0, 0.0);
    below.tilt = 0.05f;
    cases.push_back(below);
    PivotCase past = Case("HeadingPastATurnComesBackATurnLower", {{kDebugCamAllowMouse, 1}, {kDebugCamLeftRight, 3276}},
                          0.3, 6.3 - kTurn, 500.0, 0.0, 0.0);
    past.heading = 6.2f;
    cases.push_back(past);
    // A mouse swing of 14 radians in one update: 1 - 14 = -13, three turns put back.
    PivotCase swing = Case("AMouseSwingOfMoreThanATurnStillWraps",
                           {{kDebugCamAllowMouse, 1}, {kDebugCamLeftRight, -14 * 32760}}, 0.3, -13.0 + 3.0 * kTurn,
                           500.0, 0.0, 0.0);
    cases.push_back(swing);
    PivotCase turbo = Case("TurboMovesFiveTimesAsFar", {{kDebugCamTurbo, 1}, {kDebugCamMoveUpDown, 32760}}, 0.3, 1.0,
                           500.0, 50.0, 0.0);
    turbo.dt = 1.0f;
    cases.push_back(turbo);
    PivotCase slow = Case("SlowMovesAFifthAsFar", {{kDebugCamSlow, 1}, {kDebugCamMoveUpDown, 32760}}, 0.3, 1.0, 500.0,
                          2.0, 0.0);
    slow.dt = 1.0f;
    cases.push_back(slow);
    PivotCase nearCase = Case("ZoomBelowOneStopsAtOne", {{kDebugCamTurbo, 1}, {kDebugCamForwardBack, -32760}}, 0.3, 1.0,
                          1.0, 0.0, 0.0);
    nearCase.dt = 20.0f;
    cases.push_back(nearCase);
    PivotCase farCase = Case("ZoomBeyondTheLimitStopsThere", {{kDebugCamForwardBack, 32760}}, 0.3, 1.0, 100000.0, 0.0,
                         0.0);
    farCase.distance = 99990.0f;
    farCase.dt = 2.0f;
    cases.push_back(farCase);
    return cases;
}

class PivotUpdate : public PivotControlTest, public testing::WithParamInterface<PivotCase> {};

TEST_P(PivotUpdate, MovesTheNodeRoundItsPivot)
{
    const PivotCase& c = GetParam();
    std::vector<std::string> arguments;
    if (c.swap)
        arguments.emplace_back("debugswapsticks=1");
    if (c.invertY)
        arguments.emplace_back("debuginvertyaxis=1");
    if (c.invertX)
        arguments.emplace_back("debuginvertxaxis=1");
    ScopedSettingsStore settings(arguments);
    ScopedTimeDelta step(c.dt);
    BehaviourPivotControl* control = Make();
    control->tilt = c.tilt;
    control->heading = c.heading;
    control->SetDistance(c.distance, kPivot);
    for (int i = 0; i < kDebugCamChannelCount; ++i)
        control->controller.Channel(i)->value = c.values[i];

    control->OnSectorUpdate();

    EXPECT_NEAR(control->tilt, c.tiltAfter, 1e-5);
    EXPECT_NEAR(control->heading, c.headingAfter, 1e-5);
    EXPECT_NEAR(control->distance, c.distanceAfter, 1e-3);
    EXPECT_GE(control->tilt, 0.0f);
    EXPECT_LT(control->tilt, float(kTurn));
    EXPECT_GE(control->heading, 0.0f);
    EXPECT_LT(control->heading, float(kTurn));
    const Vector3 pivot = {float(kPivot.x + c.travel * std::cos(c.headingAfter)), float(kPivot.y + c.rise),
                           float(kPivot.z + c.travel * std::sin(c.headingAfter)), 1.0f};
    const Vector3 expected = Around(pivot, c.tiltAfter, c.headingAfter, c.distanceAfter);
    const Vector3& at = Place(control)->position;
    const double tolerance = 2e-3 + 1e-6 * (c.distance + c.distanceAfter);
    EXPECT_NEAR(at.x, expected.x, tolerance);
    EXPECT_NEAR(at.y, expected.y, tolerance);
    EXPECT_NEAR(at.z, expected.z, tolerance);
    Quaternion shown;
    bQuatFromEulerAngles(&shown, float(c.tiltAfter), float(c.headingAfter), 0.0f);
    EXPECT_GT(bQuatDotAbs(Place(control)->rotation, shown), 0.99999f) << "the node faces the pivot";
}

INSTANTIATE_TEST_SUITE_P(Pad, PivotUpdate, testing::ValuesIn(PivotCases()),
                         test_support::CaseNameFrom(&PivotCase::name));

struct StillCase {
    const char* name;
    bool frozen;
    const char* padInput;
};
void PrintTo(const StillCase& c, std::ostream* os)
{
    *os << c.name;
}
class PivotStill : public PivotControlTest, public testing::WithParamInterface<StillCase> {};

TEST_P(PivotStill, NothingMoves)
{
    const StillCase& c = GetParam();
    ScopedSettingsStore settings({c.padInput});
    ScopedTimeDelta step(1.0f);
    BehaviourPivotControl* control = Make();
    control->tilt = 0.3f;
    control->heading = 1.0f;
    control->SetDistance(0.5f, kPivot);  // below the zoom limit: an update would clamp it
    if (c.frozen)
        control->SetFrozen(true);
    for (int i = 0; i < control->controller.ChannelCount(); ++i)
        control->controller.Channel(i)->value = 32760;
    const Vector3 before = Place(control)->position;
    control->OnSectorUpdate();
    EXPECT_EQ(Place(control)->position.x, before.x);
    EXPECT_EQ(Place(control)->position.y, before.y);
    EXPECT_EQ(Place(control)->position.z, before.z);
    EXPECT_EQ(control->distance, 0.5f);
    EXPECT_EQ(control->tilt, 0.3f);
    EXPECT_EQ(control->heading, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Control, PivotStill,
                         testing::Values(StillCase{"WhileFrozen", true, "debugcampcinput=1"},
                                         StillCase{"WithoutPadChannels", false, "debugcampcinput=0"}),
                         test_support::CaseNameFrom(&StillCase::name));

} // namespace
