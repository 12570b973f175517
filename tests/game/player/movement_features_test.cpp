// The node movement and material features on an attach point of the arena (player_arena.h),
// whose game block they fill: the four easings of a move stepped by the update feature against
// values worked out here from the easing curves, the offset form and a second start ignored,
// turns to and by an orientation, a shake that ends at rest, stop and pause by kind, the
// answers of the three tests, the material slots through a recording constant port, and
// nodes without a block or kinds and slots out of range refused with one message.

#include "player_arena.h"
#include "engine/core/frame_loop.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/world_node.h"
#include "game/startup/movement_features.h"
#include "game/world/custom_user_data.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

// The easing curves, in double precision.
double MovementFeatureEase(int32_t easing, double t)
{
    const double pi = 3.14159265358979323846;
    switch (easing) {
    case 0:
        return t;
    case 1:
        return 1.0 - std::cos(t * pi / 2.0);
    case 2:
        return std::sin(t * pi / 2.0);
    default:
        return (1.0 - std::cos(t * pi)) / 2.0;
    }
}

// What the material slots wrote: constant values by (pass, constant hash).
std::map<std::pair<uint8_t, uint32_t>, std::vector<float>> g_movementFeatureConstants;

bool MovementFeatureRead(CQWorldNode*, uint8_t pass, uint32_t hash, float out[4])
{
    auto& values = g_movementFeatureConstants[{pass, hash}];
    if (values.empty())
        values = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 4; ++i)
        out[i] = values[size_t(i)];
    return true;
}

bool MovementFeatureWrite(CQWorldNode*, uint8_t pass, uint32_t hash, const float values[4])
{
    g_movementFeatureConstants[{pass, hash}] = {values[0], values[1], values[2], values[3]};
    return true;
}

const NodeMaterialConstantPort kMovementFeaturePort = {&MovementFeatureRead, &MovementFeatureWrite};

template <class F>
struct MovementFeatureDeleter {
    void operator()(F* f) const { delete f; }
};
template <class F>
using MovementFeaturePtr = std::unique_ptr<F, MovementFeatureDeleter<F>>;

class MovementFeatures : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        savedDelta_ = timedelta;
        savedSeed_ = bkRandomSeed;
        savedPort_ = SetNodeMaterialConstantPort(&kMovementFeaturePort);
        OpenArena();
        if (HasFatalFailure())
            return;
        node_ = Named("PointB");
        ASSERT_NE(node_, nullptr);
        ASSERT_NE(node_->TransformField(), nullptr);
        block_ = WendralCustomUserDataBehaviour::Get(node_);
        ASSERT_NE(block_, nullptr) << "the attach point hangs its game block on its node";
        g_movementFeatureConstants.clear();
    }
    void TearDown() override
    {
        timedelta = savedDelta_;
        bkRandomSeed = savedSeed_;  // the jolts draw from it
        SetNodeMaterialConstantPort(savedPort_);
        g_movementFeatureConstants.clear();
        PlayerArenaTest::TearDown();
    }
    template <class F>
    MovementFeaturePtr<F> Make(CQWorldNode* target)
    {
        auto* feature = static_cast<F*>(F::Create(nullptr));
        feature->ResetParams();
        if constexpr (requires { feature->params.node; })
            PointNodeValueAt(&feature->params.node, target);
        return MovementFeaturePtr<F>(feature);
    }
    // The update feature, once a frame of dt.
    void Step(float dt, int frames = 1)
    {
        auto update = Make<faWendralUpdateMovements>(node_);
        timedelta = dt;
        for (int i = 0; i < frames; ++i)
            Execute_faWendralUpdateMovements(update.get());
    }
    int Test(int kind)
    {
        if (kind == kMovementMove) {
            auto f = Make<ffWendralMovementIsMovingTo>(node_);
            return Execute_ffWendralMovementIsMovingTo(f.get());
        }
        if (kind == kMovementRotate) {
            auto f = Make<ffWendralMovementIsRotating>(node_);
            return Execute_ffWendralMovementIsRotating(f.get());
        }
        auto f = Make<ffWendralMovementIsShaking>(node_);
        return Execute_ffWendralMovementIsShaking(f.get());
    }
    Vector3 At() const { return node_->TransformField()->position; }
    Quaternion Turn() const { return node_->TransformField()->rotation; }

    CQWorldNode* node_ = nullptr;
    WendralCustomUserData* block_ = nullptr;
    float savedDelta_ = 0.0f;
    uint32_t savedSeed_ = 0;
    const NodeMaterialConstantPort* savedPort_ = nullptr;
};

struct EasedMoveCase {
    const char* name;
    int32_t easing;
};

void PrintTo(const EasedMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class MovementFeatureEasing : public MovementFeatures, public ::testing::WithParamInterface<EasedMoveCase> {};

// A move from where the node stands to the target over 2 s, stepped a quarter at a time: each
// step puts it where the easing curve says, and the last one ends the move there.
TEST_P(MovementFeatureEasing, AMoveFollowsItsEasingCurveToTheTargetAndEnds)
{
    if (HasFatalFailure())
        return;
    const Vector3 from = At();
    const double target[3] = {double(from.x) + 400.0, double(from.y) - 200.0, 30.0};
    auto move = Make<faWendralMoveToPosition>(node_);
    move->params.target = {float(target[0]), float(target[1]), float(target[2]), 1.0f};
    move->params.duration = 2.0f;
    move->params.easing = GetParam().easing;
    move->params.endMode = kAnimationEndStop;
    Execute_faWendralMoveToPosition(move.get());
    EXPECT_EQ(Test(kMovementMove), 1);
    EXPECT_EQ(Test(kMovementRotate), 0);
    for (int step = 1; step <= 4; ++step) {
        Step(0.5f);
        const double e = MovementFeatureEase(GetParam().easing, step * 0.25);
        EXPECT_NEAR(At().x, from.x + (target[0] - from.x) * e, 1e-3) << "step " << step;
        EXPECT_NEAR(At().y, from.y + (target[1] - from.y) * e, 1e-3) << "step " << step;
        EXPECT_NEAR(At().z, from.z + (target[2] - from.z) * e, 1e-3) << "step " << step;
        EXPECT_EQ(Test(kMovementMove), step < 4 ? 1 : 0) << "step " << step;
    }
    Step(0.5f);
    EXPECT_NEAR(At().x, target[0], 1e-3) << "a finished move stays at its target";
}

const EasedMoveCase kEasedMoves[] = {{"Linear", 0}, {"EaseIn", 1}, {"EaseOut", 2}, {"EaseInAndOut", 3}};
INSTANTIATE_TEST_SUITE_P(Easings, MovementFeatureEasing, ::testing::ValuesIn(kEasedMoves),
                         [](const ::testing::TestParamInfo<EasedMoveCase>& info) { return info.param.name; });

// The offset form adds its target to the node's position; a second start while the move runs
// is ignored, parameters included; back and forth turns round at the end.
TEST_F(MovementFeatures, TheOffsetMoveAddsToThePositionAndASecondStartIsIgnored)
{
    if (HasFatalFailure())
        return;
    const Vector3 from = At();
    auto move = Make<faWendralMoveToPositionOffset>(node_);
    move->params.target = {100.0f, 50.0f, 0.0f, 0.0f};
    move->params.duration = 1.0f;
    move->params.endMode = kAnimationEndBackAndForth;
    Execute_faWendralMoveToPositionOffset(move.get());
    auto other = Make<faWendralMoveToPosition>(node_);
    other->params.target = {0.0f, 0.0f, 0.0f, 1.0f};
    other->params.duration = 0.1f;
    Execute_faWendralMoveToPosition(other.get());
    Step(0.5f);
    EXPECT_FLOAT_EQ(At().x, from.x + 50.0f);
    EXPECT_FLOAT_EQ(At().y, from.y + 25.0f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(At().x, from.x + 100.0f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(At().x, from.x + 50.0f) << "on its way back";
    EXPECT_EQ(Test(kMovementMove), 1);
}

// A turn to an orientation ends there; the offset form ends at the turn times the start.
TEST_F(MovementFeatures, TurnsEndAtTheirOrientationOrByTheirTurnFromTheStart)
{
    if (HasFatalFailure())
        return;
    const float perDegree = 3.14159265f / 180.0f;
    auto turn = Make<faWendralRotateToAngle>(node_);
    turn->params.angles = {0.0f, 0.0f, 90.0f, 0.0f};
    turn->params.duration = 1.0f;
    Execute_faWendralRotateToAngle(turn.get());
    EXPECT_EQ(Test(kMovementRotate), 1);
    Step(0.25f, 4);
    EXPECT_EQ(Test(kMovementRotate), 0);
    Quaternion expected;
    bQuatFromEulerAngles(&expected, 0.0f, 0.0f, 90.0f * perDegree);
    const Quaternion reached = Turn();
    const float dot = reached.x * expected.x + reached.y * expected.y + reached.z * expected.z + reached.w * expected.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);

    auto by = Make<faWendralRotateToAngleOffset>(node_);
    by->params.angles = {30.0f, 0.0f, 0.0f, 0.0f};
    by->params.duration = 0.5f;
    by->params.interpolation = kRotateSlerpPerpendicular;
    Execute_faWendralRotateToAngleOffset(by.get());
    Step(0.25f, 2);
    Quaternion step;
    bQuatFromEulerAngles(&step, 30.0f * perDegree, 0.0f, 0.0f);
    Quaternion combined;
    bQuatMultiply(&combined, step, reached);
    const Quaternion now = Turn();
    const float d2 = now.x * combined.x + now.y * combined.y + now.z * combined.z + now.w * combined.w;
    EXPECT_NEAR(std::fabs(d2), 1.0f, 1e-4f);
}

// A shake whose interval is longer than its duration ends without a jolt, at rest; one with
// jolts keeps the node within its amplitude of the rest position and ends there.
TEST_F(MovementFeatures, AShakeJoltsWithinItsAmplitudeAndEndsAtRest)
{
    if (HasFatalFailure())
        return;
    const Vector3 rest = At();
    auto shake = Make<faWendralShake>(node_);
    shake->params.amplitude = {10.0f, 20.0f, 0.0f, 0.0f};
    shake->params.range = 1.0f;
    shake->params.interval = 0.1f;
    shake->params.duration = 1.0f;
    Execute_faWendralShake(shake.get());
    EXPECT_EQ(Test(kMovementShake), 1);
    bool moved = false;
    for (int frame = 0; frame < 9; ++frame) {
        Step(0.1f);
        EXPECT_LE(std::fabs(At().x - rest.x), 10.0f + 1e-3f) << frame;
        EXPECT_LE(std::fabs(At().y - rest.y), 20.0f + 1e-3f) << frame;
        moved = moved || At().x != rest.x || At().y != rest.y;
    }
    EXPECT_TRUE(moved);
    Step(0.1f, 2);
    EXPECT_EQ(Test(kMovementShake), 0);
    EXPECT_FLOAT_EQ(At().x, rest.x);
    EXPECT_FLOAT_EQ(At().y, rest.y);

    shake->params.interval = 2.0f;
    Execute_faWendralShake(shake.get());
    Step(0.25f, 5);
    EXPECT_EQ(Test(kMovementShake), 0);
    EXPECT_FLOAT_EQ(At().x, rest.x) << "no jolt before the end";
}

// Pausing holds the move where it is, resuming goes on, stopping ends it at once; kinds out
// of 0-2 are refused with one message each and change nothing.
TEST_F(MovementFeatures, PauseHoldsStopEndsAndKindsOutOfRangeAreRefused)
{
    if (HasFatalFailure())
        return;
    const Vector3 from = At();
    auto move = Make<faWendralMoveToPositionOffset>(node_);
    move->params.target = {200.0f, 0.0f, 0.0f, 0.0f};
    move->params.duration = 1.0f;
    Execute_faWendralMoveToPositionOffset(move.get());
    Step(0.25f);
    auto pause = Make<faWendralPauseMovement>(node_);
    pause->params.kind = kMovementMove;
    pause->params.paused = 1;
    Execute_faWendralPauseMovement(pause.get());
    Step(0.25f, 3);
    EXPECT_FLOAT_EQ(At().x, from.x + 50.0f) << "paused";
    pause->params.paused = 0;
    Execute_faWendralPauseMovement(pause.get());
    Step(0.25f);
    EXPECT_FLOAT_EQ(At().x, from.x + 100.0f);
    auto stop = Make<faWendralForceMovementToStop>(node_);
    test_support::MessageCapture messages;
    for (int32_t kind : {3, -1}) {
        stop->params.kind = kind;
        Execute_faWendralForceMovementToStop(stop.get());
        pause->params.kind = kind;
        Execute_faWendralPauseMovement(pause.get());
    }
    EXPECT_EQ(messages.CountStartingWith("faWendralForceMovementToStop: kind"), 2);
    EXPECT_EQ(messages.CountStartingWith("faWendralPauseMovement: kind"), 2);
    EXPECT_EQ(Test(kMovementMove), 1) << "nothing stopped";
    stop->params.kind = kMovementMove;
    Execute_faWendralForceMovementToStop(stop.get());
    EXPECT_EQ(Test(kMovementMove), 0);
    Step(0.25f);
    EXPECT_FLOAT_EQ(At().x, from.x + 100.0f) << "stopped where it was";
}

// The alpha slot writes the fourth value of "TintColor" in its pass, the UV slot the third and
// fourth of "UVMulXYAddZW"; stop and pause go by slot, slots out of 0-1 are refused.
TEST_F(MovementFeatures, MaterialSlotsAnimateTheirConstantsAndStopAndPauseBySlot)
{
    if (HasFatalFailure())
        return;
    auto alpha = Make<faWendralMaterialAlterAlpha>(node_);
    alpha->params.pass = 2;
    alpha->params.start = 1.0f;
    alpha->params.end = 0.0f;
    alpha->params.duration = 1.0f;
    alpha->params.easing = kEasingOut;
    Execute_faWendralMaterialAlterAlpha(alpha.get());
    auto uv = Make<faWendralMaterialTranslateUV>(node_);
    uv->params.startU = 0.0f;
    uv->params.startV = 1.0f;
    uv->params.endU = 2.0f;
    uv->params.endV = 3.0f;
    uv->params.duration = 2.0f;
    Execute_faWendralMaterialTranslateUV(uv.get());
    auto update = Make<faWendralMaterialUpdate>(node_);
    timedelta = 0.5f;
    Execute_faWendralMaterialUpdate(update.get());
    const auto& tint = g_movementFeatureConstants[{2, HashName("TintColor")}];
    ASSERT_EQ(tint.size(), 4u);
    EXPECT_NEAR(tint[3], 1.0 - MovementFeatureEase(2, 0.5), 1e-5);
    EXPECT_FLOAT_EQ(tint[0], 0.1f) << "the other values are kept";
    const auto& offset = g_movementFeatureConstants[{0, HashName("UVMulXYAddZW")}];
    ASSERT_EQ(offset.size(), 4u);
    EXPECT_FLOAT_EQ(offset[2], 0.5f);
    EXPECT_FLOAT_EQ(offset[3], 1.5f);

    auto pause = Make<faWendralMaterialPause>(node_);
    pause->params.kind = kMaterialSlotUvOffset;
    Execute_faWendralMaterialPause(pause.get());
    auto stop = Make<faWendralMaterialStop>(node_);
    stop->params.kind = kMaterialSlotTintAlpha;
    Execute_faWendralMaterialStop(stop.get());
    EXPECT_FALSE(block_->materials.IsActive(kMaterialSlotTintAlpha));
    Execute_faWendralMaterialUpdate(update.get());
    const std::pair<uint8_t, uint32_t> uvKey(0, HashName("UVMulXYAddZW"));
    const std::pair<uint8_t, uint32_t> tintKey(2, HashName("TintColor"));
    EXPECT_FLOAT_EQ(g_movementFeatureConstants[uvKey][2], 0.5f) << "paused";
    EXPECT_NEAR(g_movementFeatureConstants[tintKey][3], 1.0 - MovementFeatureEase(2, 0.5), 1e-5) << "stopped";
    test_support::MessageCapture messages;
    stop->params.kind = 2;
    Execute_faWendralMaterialStop(stop.get());
    pause->params.kind = 2;
    Execute_faWendralMaterialPause(pause.get());
    EXPECT_EQ(messages.CountStartingWith("faWendralMaterialStop: slot 2 is outside 0-1"), 1);
    EXPECT_EQ(messages.CountStartingWith("faWendralMaterialPause: slot 2 is outside 0-1"), 1);
    EXPECT_TRUE(block_->materials.IsActive(kMaterialSlotUvOffset));
}

// A node without a game block (the death plane carries the engine's trigger only) is told
// once a call by the feature's name; the tests answer 0.
TEST_F(MovementFeatures, ANodeWithoutAGameBlockIsToldAndNothingRuns)
{
    if (HasFatalFailure())
        return;
    CQWorldNode* plain = Named("DeathPlane");
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(WendralCustomUserDataBehaviour::Get(plain), nullptr);
    test_support::MessageCapture messages;
    auto move = Make<faWendralMoveToPosition>(plain);
    Execute_faWendralMoveToPosition(move.get());
    auto alpha = Make<faWendralMaterialAlterAlpha>(plain);
    Execute_faWendralMaterialAlterAlpha(alpha.get());
    auto test = Make<ffWendralMovementIsMovingTo>(plain);
    EXPECT_EQ(Execute_ffWendralMovementIsMovingTo(test.get()), 0);
    EXPECT_EQ(messages.CountStartingWith("faWendralMoveToPosition: the node has no game block"), 1);
    EXPECT_EQ(messages.CountStartingWith("faWendralMaterialAlterAlpha: the node has no game block"), 1);
    EXPECT_EQ(messages.CountStartingWith("ffWendralMovementIsMovingTo: the node has no game block"), 1);
}

} // namespace
} // namespace resource_tests
