// The spline follower: where a value puts it in each mode, when it has finished, how it faces
// along the path (only when rotated, smoothed by the frame time) and what it does without a
// spline or once the spline's node has gone.

#include "engine/behaviours/spline_follower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "engine/behaviours/spline_behaviour.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::DesignerDataWriter;
using test_support::Radians;
using test_support::ScopedTimeDelta;

constexpr float kRollDegrees = 30.0f;

class SplineFollowerTest : public testing::Test {
protected:
    SplineFollowerTest() : fixture_(64) {}
    ~SplineFollowerTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
    }
    // A node with one straight spline from (0, 0, 0) to (100, 0, 0): length 100 at one unit a
    // second (so spline time and distance agree), a roll of 30 degrees.
    CQBehaviourSpline* Spline()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        node->SetTransform(transform, 0);
        transform->Release(0);
        nodes_.push_back(node);
        DesignerDataWriter w(true);
        w.Float(100.0f);
        w.NoEntityInstance();
        w.NoEntityInstance();
        w.Int(2).Float(0.0f).Float(0.0f).Float(0.0f).Float(100.0f).Float(0.0f).Float(0.0f);
        w.Int(1).Int(0).Int(0).Int(1).Float(100.0f).Float(0.0f).Float(0.0f);
        w.Float(100.0f).Float(kRollDegrees).Float(1.0f);
        bytes_.push_back(w.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        auto* spline = new CQBehaviourSpline(node);
        node->AddBehaviour(spline);
        spline->ReadData(&world_);
        spline->Notify(&world_, 0);
        EXPECT_EQ(spline->segmentCount, 1);
        return spline;
    }
    // The direction the transform's z axis points along.
    static Vector3 Facing(const Transform* t)
    {
        Vector3 z;
        bQuatRotateVector(&z, t->rotation, Vector3{0.0f, 0.0f, 1.0f, 0.0f});
        return z;
    }

    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(SplineFollowerTest, StartsWithItsDefaults)
{
    auto* follower = new SplineFollower(nullptr);
    EXPECT_EQ(follower->wrap, 2);
    EXPECT_EQ(follower->mode, 2);
    EXPECT_EQ(follower->speed, 1.0f);
    EXPECT_EQ(follower->time, 0.0f);
    EXPECT_EQ(follower->smoothRotation, 1);
    EXPECT_EQ(follower->faceForward, 0);
    EXPECT_EQ(follower->flags & (kTransformRotated | kTransformSpline), kTransformRotated | kTransformSpline);
    follower->Release(0);
}

struct StartCase {
    const char* name;
    bool withSpline;
    int mode;
    float speed, value;
    float time;  // expected, by hand
    float x;     // expected position along the line, by hand
};
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}
class SplineFollowerStart : public SplineFollowerTest, public testing::WithParamInterface<StartCase> {};

TEST_P(SplineFollowerStart, PutsTheTimeAndPositionWhereTheModeSays)
{
    const StartCase& c = GetParam();
    auto* follower = new SplineFollower(c.withSpline ? Spline() : nullptr);
    follower->SetPositionXYZ(-1.0f, -2.0f, -3.0f);
    follower->Start(kSplineWrapClamp, c.mode, c.speed, c.value, 0);
    EXPECT_NEAR(follower->time, c.time, 1e-3);
    EXPECT_NEAR(follower->position.x, c.x, 1e-3);
    EXPECT_FLOAT_EQ(follower->position.y, c.withSpline ? 0.0f : -2.0f);
    EXPECT_FLOAT_EQ(follower->position.z, c.withSpline ? 0.0f : -3.0f);
    follower->Release(0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SplineFollowerStart,
    testing::Values(
        // Thousandths of the whole spline: 200 of 1000 is a fifth of the way.
        StartCase{"ThousandthsSpeedTwo", true, kSplineModeThousandths, 2.0f, 100.0f, 200.0f, 20.0f},
        // Milliseconds at a second a segment: 200 ms is a fifth of the only segment.
        StartCase{"SegmentMillisecondsSpeedTwo", true, kSplineModeSegmentMs, 2.0f, 100.0f, 200.0f, 20.0f},
        // Mode 0: the time the distance search reaches, 60 units along the line.
        StartCase{"DistanceSearch", true, kSplineModeTime, 2.0f, 30.0f, 60.0f, 60.0f},
        // No spline: the time is stored and the transform stays where it is.
        StartCase{"NoSplineStoresTheTimeOnly", false, kSplineModeThousandths, 2.0f, 100.0f, 200.0f, -1.0f}),
    test_support::CaseNameFrom(&StartCase::name));

TEST_F(SplineFollowerTest, DistanceModeMovesOnFromWhereItWas)
{
    auto* follower = new SplineFollower(Spline());
    follower->Start(kSplineWrapClamp, kSplineModeTime, 1.0f, 30.0f, 0);
    follower->Update(50.0f);
    EXPECT_NEAR(follower->time, 50.0f, 1e-3) << "20 further on from 30";
    EXPECT_NEAR(follower->position.x, 50.0f, 1e-3);
    follower->Release(0);
}

struct FinishedCase {
    const char* name;
    bool withSpline;
    int mode;
    float time;
    int finished;  // by hand
};
void PrintTo(const FinishedCase& c, std::ostream* os)
{
    *os << c.name;
}
class SplineFollowerFinished : public SplineFollowerTest, public testing::WithParamInterface<FinishedCase> {};

TEST_P(SplineFollowerFinished, AnswersByMode)
{
    const FinishedCase& c = GetParam();
    auto* follower = new SplineFollower(c.withSpline ? Spline() : nullptr);
    follower->mode = c.mode;
    follower->time = c.time;
    EXPECT_EQ(follower->IsFinished(), c.finished);
    follower->Release(0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SplineFollowerFinished,
    testing::Values(FinishedCase{"ThousandthsAtTheEnd", true, kSplineModeThousandths, 1000.0f, 0},
                    FinishedCase{"ThousandthsJustPast", true, kSplineModeThousandths, 1000.001f, 1},
                    FinishedCase{"SegmentMsAtTheEndOfOneSegment", true, kSplineModeSegmentMs, 1000.0f, 0},
                    FinishedCase{"SegmentMsPast", true, kSplineModeSegmentMs, 1001.0f, 1},
                    FinishedCase{"DistanceWithinTheLength", true, kSplineModeTime, 100.0f, 0},
                    FinishedCase{"DistancePastTheLength", true, kSplineModeTime, 100.5f, 1},
                    FinishedCase{"UnknownMode", true, 7, 0.0f, 1},
                    FinishedCase{"NoSpline", false, kSplineModeThousandths, 0.0f, 1}),
    test_support::CaseNameFrom(&FinishedCase::name));

TEST_F(SplineFollowerTest, RotatedFollowerFacesAlongThePathWithTheRollOfThePoint)
{
    ScopedTimeDelta step(0.5f);
    auto* follower = new SplineFollower(Spline());
    follower->smoothRotation = 0;
    follower->Start(kSplineWrapClamp, kSplineModeThousandths, 1.0f, 500.0f, 0);
    EXPECT_NEAR(follower->pointValue, Radians(kRollDegrees), 1e-5) << "the point's roll, in radians";
    const Vector3 z = Facing(follower);
    EXPECT_NEAR(std::fabs(z.x), 1.0, 1e-4) << "along the path (x)";
    EXPECT_NEAR(z.y, 0.0, 1e-4);
    EXPECT_NE(follower->flags & kTransformChanged, 0);
    EXPECT_NE(follower->flags & kTransformRotated, 0);
    follower->Release(0);
}

TEST_F(SplineFollowerTest, SmoothingBlendsTowardsTheFacingByTheFrameTime)
{
    CQBehaviourSpline* spline = Spline();
    auto* sharp = new SplineFollower(spline);
    sharp->smoothRotation = 0;
    sharp->Start(kSplineWrapClamp, kSplineModeThousandths, 1.0f, 500.0f, 0);
    const Quaternion facing = sharp->rotation;
    struct Step {
        float dt;
        double share;  // of the way from the identity to the facing, by the blend's definition
    };
    for (const Step s : {Step{0.0f, 0.0}, Step{1.0f, 1.0}, Step{0.25f, 0.25}}) {
        ScopedTimeDelta step(s.dt);
        auto* smooth = new SplineFollower(spline);
        smooth->Start(kSplineWrapClamp, kSplineModeThousandths, 1.0f, 500.0f, 0);
        // The normalised blend share x facing + (1 - share) x identity.
        Quaternion want = {float(s.share * facing.x), float(s.share * facing.y), float(s.share * facing.z),
                           float(s.share * facing.w + (1.0 - s.share))};
        const float length =
            std::sqrt(want.x * want.x + want.y * want.y + want.z * want.z + want.w * want.w);
        EXPECT_NEAR(smooth->rotation.x, want.x / length, 1e-5) << "dt " << s.dt;
        EXPECT_NEAR(smooth->rotation.y, want.y / length, 1e-5) << "dt " << s.dt;
        EXPECT_NEAR(smooth->rotation.z, want.z / length, 1e-5) << "dt " << s.dt;
        EXPECT_NEAR(smooth->rotation.w, want.w / length, 1e-5) << "dt " << s.dt;
        smooth->Release(0);
    }
    sharp->Release(0);
}

TEST_F(SplineFollowerTest, UnrotatedFollowerOnlyMoves)
{
    ScopedTimeDelta step(0.5f);
    auto* follower = new SplineFollower(Spline());
    follower->SetFlags(kTransformRotated, 0);
    follower->Start(kSplineWrapClamp, kSplineModeThousandths, 1.0f, 500.0f, 0);
    EXPECT_NEAR(follower->position.x, 50.0f, 1e-3);
    EXPECT_EQ(follower->rotation.x, 0.0f);
    EXPECT_EQ(follower->rotation.y, 0.0f);
    EXPECT_EQ(follower->rotation.z, 0.0f);
    EXPECT_EQ(follower->rotation.w, 1.0f);
    EXPECT_EQ(follower->flags & kTransformRotated, 0);
    follower->Release(0);
}

TEST_F(SplineFollowerTest, SplineReplacedOrItsNodeGone)
{
    CQBehaviourSpline* spline = Spline();
    auto* follower = new SplineFollower(nullptr);
    follower->Start(kSplineWrapClamp, kSplineModeThousandths, 1.0f, 300.0f, 0);
    EXPECT_EQ(follower->position.x, 0.0f) << "no spline yet";
    follower->SetSpline(spline);
    EXPECT_NEAR(follower->position.x, 30.0f, 1e-3) << "updated at the stored time";
    EXPECT_EQ(follower->Spline(), spline);

    // The spline's node goes: the follower keeps its place and answers as without a spline.
    nodes_.back()->Release();
    nodes_.pop_back();
    EXPECT_EQ(follower->Spline(), nullptr);
    follower->Update(800.0f);
    EXPECT_NEAR(follower->position.x, 30.0f, 1e-3);
    EXPECT_EQ(follower->time, 800.0f);
    EXPECT_EQ(follower->IsFinished(), 1);
    follower->Release(0);
}

} // namespace
