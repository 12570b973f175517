// The spline behaviour: the path it reads from designer data, evaluation by time, segment and
// thousandths with the three wrap rules, the curve forms, roll smoothing, closed paths, the
// distance search, copies, and streams that must stop the world rather than the program.

#include "engine/behaviours/spline_behaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::TestWorld;

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

struct PointPlan {
    float x, y, z;
};
struct SegmentPlan {
    int32_t type;
    int32_t start, end;
    PointPlan first;   // line: direction; curve: first inner control point
    PointPlan second;  // curve only
    float length, roll, speed;
};
struct SplinePlan {
    float statedLength = 0.0f;
    std::vector<PointPlan> points;
    std::vector<SegmentPlan> segments;
};

// A straight segment from point a to point b of the plan.
SegmentPlan Line(const std::vector<PointPlan>& points, int32_t a, int32_t b, float speed, float roll = 0.0f)
{
    const PointPlan d = {points[b].x - points[a].x, points[b].y - points[a].y, points[b].z - points[a].z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {0, a, b, d, {0, 0, 0}, length, roll, speed};
}

// Writes the spline's designer data; without instance records, unless `elementData` writes
// the per-element values a nameless data-present record asks for.
void WriteSpline(DesignerDataWriter& w, const SplinePlan& plan, bool elementData = false)
{
    w.Float(plan.statedLength);
    for (int kind = 0; kind < 2; ++kind) {
        if (elementData)
            w.EntityInstance("NoSuchSplineData", 1, 0, 0, 0);
        else
            w.NoEntityInstance();
    }
    auto element = [&] {
        if (elementData)
            w.Hash(0x1234).Hash(0x5678).Int(2).Float(7.0f).Int(9);
    };
    w.Int(int32_t(plan.points.size()));
    for (const PointPlan& p : plan.points) {
        w.Float(p.x).Float(p.y).Float(p.z);
        element();
    }
    w.Int(int32_t(plan.segments.size()));
    for (const SegmentPlan& s : plan.segments) {
        w.Int(s.type).Int(s.start).Int(s.end);
        w.Float(s.first.x).Float(s.first.y).Float(s.first.z);
        if (s.type != 0)
            w.Float(s.second.x).Float(s.second.y).Float(s.second.z);
        w.Float(s.length).Float(s.roll).Float(s.speed);
        element();
    }
}

// Three lines along x taking 2, 4 and 4 seconds: boundaries at 2 and 6, total time 10.
SplinePlan ThreeLines()
{
    SplinePlan plan;
    plan.statedLength = 60.0f;
    plan.points = {{0, 0, 0}, {10, 0, 0}, {30, 0, 0}, {60, 0, 0}};
    plan.segments = {Line(plan.points, 0, 1, 5.0f), Line(plan.points, 1, 2, 5.0f), Line(plan.points, 2, 3, 7.5f)};
    return plan;
}

class SplineTest : public testing::Test {
protected:
    SplineTest() : fixture_(64) {}
    ~SplineTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
    }

    CQWorldNode* Node(const Vector3* position = nullptr)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        if (position != nullptr)
            transform->SetPosition(*position);
        node->SetTransform(transform, 0);
        transform->Release(0);
        nodes_.push_back(node);
        return node;
    }
    CQBehaviourSpline* Attach(CQWorldNode* node)
    {
        auto* spline = new CQBehaviourSpline(node);
        node->AddBehaviour(spline);
        return spline;
    }
    void StartReading(const DesignerDataWriter& data)
    {
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
    }
    // A spline read from the plan and finished at stage 0.
    CQBehaviourSpline* Read(const SplinePlan& plan, bool binary = true, const Vector3* position = nullptr,
                            bool elementData = false)
    {
        DesignerDataWriter data(binary);
        WriteSpline(data, plan, elementData);
        StartReading(data);
        CQBehaviourSpline* spline = Attach(Node(position));
        spline->ReadData(&world_);
        spline->Notify(&world_, 0);
        return spline;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(SplineTest, ReadsPointsAndSegmentsInBothEncodings)
{
    for (bool binary : {true, false}) {
        for (bool elementData : {false, true}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "text") + (elementData ? " with element data" : ""));
            CQBehaviourSpline* spline = Read(ThreeLines(), binary, nullptr, elementData);
            EXPECT_EQ(world_.LoadState(), 0);
            EXPECT_EQ(spline->statedLength, 60.0f);
            ASSERT_EQ(spline->pointCount, 4);
            ASSERT_EQ(spline->segmentCount, 3);
            EXPECT_EQ(spline->points[2].x, 30.0f);
            EXPECT_EQ(spline->segments[1].start, &spline->points[1]);
            EXPECT_EQ(spline->segments[1].end, &spline->points[2]);
            EXPECT_EQ(spline->segments[2].speed, 7.5f);
            EXPECT_EQ(spline->segments[2].instance, nullptr);
            EXPECT_FLOAT_EQ(spline->totalTime, 2.0f + 4.0f + 4.0f);
            EXPECT_FALSE(spline->closed);
        }
    }
}

struct EvaluateCase {
    const char* name;
    int mode;
    int wrap;
    float value;
    int32_t segment;
    float fraction;
};
void PrintTo(const EvaluateCase& c, std::ostream* os)
{
    *os << c.name;
}
class SplineEvaluate : public SplineTest, public testing::WithParamInterface<EvaluateCase> {};

TEST_P(SplineEvaluate, FindsTheSegmentAndFraction)
{
    const EvaluateCase& c = GetParam();
    const SplinePlan plan = ThreeLines();
    CQBehaviourSpline* spline = Read(plan);
    Vector3 position{};
    float fraction = -99.0f;
    const int32_t segment =
        spline->Evaluate(&position, nullptr, c.value, c.mode, c.wrap, 1, &fraction, nullptr, 0, 1);
    ASSERT_EQ(segment, c.segment);
    EXPECT_NEAR(fraction, c.fraction, 1e-5);
    // On a line the point is the start plus the fraction of the way to the end.
    const PointPlan& a = plan.points[size_t(plan.segments[size_t(c.segment)].start)];
    const PointPlan& b = plan.points[size_t(plan.segments[size_t(c.segment)].end)];
    EXPECT_NEAR(position.x, a.x + c.fraction * (b.x - a.x), 1e-4);
    EXPECT_EQ(position.y, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SplineEvaluate,
    testing::Values(
        EvaluateCase{"TimeClampInsideFirst", 0, 1, 1.0f, 0, 0.5f},
        EvaluateCase{"TimeBoundaryStartsNextSegment", 0, 1, 2.0f, 1, 0.0f},
        EvaluateCase{"TimeSecondBoundary", 0, 1, 6.0f, 2, 0.0f},
        EvaluateCase{"TimeTotalIsLastAtOne", 0, 1, 10.0f, 2, 1.0f},
        EvaluateCase{"TimeClampAbove", 0, 1, 15.0f, 2, 1.0f},
        EvaluateCase{"TimeClampBelow", 0, 1, -3.0f, 0, 0.0f},
        EvaluateCase{"TimePingPongFoldsBack", 0, 0, 12.0f, 2, 0.5f},
        EvaluateCase{"TimePingPongSecondLap", 0, 0, 23.0f, 1, 0.25f},
        EvaluateCase{"TimeLoop", 0, 2, 13.0f, 1, 0.25f},
        EvaluateCase{"TimeLoopTwice", 0, 2, 25.0f, 1, 0.75f},
        EvaluateCase{"TimeOtherWrapPastEnd", 0, 3, 12.0f, 2, 1.0f},
        EvaluateCase{"ThousandthsClamp", 2, 1, 500.0f, 1, 0.75f},
        EvaluateCase{"ThousandthsPingPong", 2, 0, 1200.0f, 2, 0.5f},
        EvaluateCase{"ThousandthsLoop", 2, 2, 1300.0f, 1, 0.25f},
        EvaluateCase{"SegmentsClampHalfThird", 1, 1, 2500.0f, 2, 0.5f},
        EvaluateCase{"SegmentsClampPastEnd", 1, 1, 5000.0f, 2, 1.0f},
        EvaluateCase{"SegmentsClampBelowStart", 1, 1, -500.0f, 0, 0.0f},
        EvaluateCase{"SegmentsBoundary", 1, 1, 1000.0f, 1, 0.0f},
        EvaluateCase{"SegmentsPingPongFirstFold", 1, 0, 3500.0f, 2, 0.5f},
        EvaluateCase{"SegmentsPingPongSecondFold", 1, 0, 4500.0f, 1, 0.5f},
        EvaluateCase{"SegmentsPingPongNextLap", 1, 0, 6500.0f, 0, 0.5f},
        EvaluateCase{"SegmentsPingPongNegative", 1, 0, -1500.0f, 1, 0.5f},
        EvaluateCase{"SegmentsLoop", 1, 2, 3500.0f, 0, 0.5f},
        EvaluateCase{"SegmentsLoopTwice", 1, 2, 7250.0f, 1, 0.25f},
        EvaluateCase{"SegmentsLoopNegative", 1, 2, -500.0f, 2, 0.5f},
        EvaluateCase{"SegmentsOtherWrapPastEnd", 1, 3, 3500.0f, 2, 1.0f},
        EvaluateCase{"SegmentsOtherWrapBelowStart", 1, 3, -2500.0f, 0, 0.0f},
        EvaluateCase{"SegmentsHugeValueStaysInside", 1, 3, 3.0e38f, 2, 1.0f}),
    [](const testing::TestParamInfo<EvaluateCase>& info) { return std::string(info.param.name); });

TEST_F(SplineTest, EveryBoundaryOfIrregularTimesStartsTheNextSegment)
{
    // Times that do not add up exactly in floats: each boundary is the running sum of the times
    // before it, and a value equal to it belongs to the next segment at fraction 0.
    SplinePlan plan;
    const float times[6] = {0.1f, 0.2f, 0.7f, 1.3f, 0.01f, 2.9f};
    plan.points.push_back({0, 0, 0});
    for (int i = 0; i < 6; ++i) {
        plan.points.push_back({float(i + 1), 0, 0});
        plan.segments.push_back(Line(plan.points, i, i + 1, 1.0f / times[i]));
    }
    CQBehaviourSpline* spline = Read(plan);
    float boundary = 0.0f;
    for (int i = 0; i < 6; ++i) {
        Vector3 position{};
        float fraction = -1.0f;
        EXPECT_EQ(spline->Evaluate(&position, nullptr, boundary, 0, 1, 1, &fraction, nullptr, 0, 1), i) << i;
        EXPECT_EQ(fraction, 0.0f) << i;
        boundary += spline->segments[i].length / spline->segments[i].speed;
    }
    float fraction = -1.0f;
    Vector3 position{};
    EXPECT_EQ(spline->Evaluate(&position, nullptr, boundary, 0, 3, 1, &fraction, nullptr, 0, 1), 5);
    EXPECT_EQ(fraction, 1.0f) << "the total time ends the last segment";
}

TEST_F(SplineTest, NoSegmentsOrAnUnknownModeGiveNoResult)
{
    SplinePlan empty;
    empty.points = {{0, 0, 0}};
    CQBehaviourSpline* none = Read(empty);
    Vector3 position{};
    EXPECT_EQ(none->Evaluate(&position, nullptr, 1.0f, 0, 1, 1, nullptr, nullptr, 0, 0), -1);
    CQBehaviourSpline* spline = Read(ThreeLines());
    for (int mode : {3, -1, 7})
        EXPECT_EQ(spline->Evaluate(&position, nullptr, 1.0f, mode, 1, 1, nullptr, nullptr, 0, 0), -1) << mode;
    EXPECT_EQ(spline->Evaluate(&position, nullptr, NAN, 1, 0, 1, nullptr, nullptr, 0, 0), 0);
}

TEST_F(SplineTest, WorldSpaceFollowsTheNodeAndDirectionFollowsTheRun)
{
    const Vector3 at = {100.0f, 5.0f, -2.0f, 1.0f};
    CQBehaviourSpline* spline = Read(ThreeLines(), true, &at);
    Vector3 world{}, local{}, direction{};
    // Ping-pong at 12 runs backwards through time 8: segment 2 (x 30 to 60) at 0.5.
    spline->Evaluate(&world, nullptr, 12.0f, 0, 0, 1, nullptr, &direction, 0, 0);
    spline->Evaluate(&local, nullptr, 12.0f, 0, 0, 1, nullptr, nullptr, 0, 1);
    EXPECT_NEAR(local.x, 45.0f, 1e-4);
    EXPECT_NEAR(world.x, 145.0f, 1e-4);
    EXPECT_NEAR(world.y, 5.0f, 1e-5);
    EXPECT_NEAR(world.z, -2.0f, 1e-5);
    // A step of 0.003 of the 30-unit segment, back towards the start.
    EXPECT_NEAR(direction.x, -0.09f, 1e-4);
    spline->Evaluate(&world, nullptr, 12.0f, 0, 0, 1, nullptr, &direction, 1, 0);
    EXPECT_NEAR(direction.x, 0.09f, 1e-4) << "forward overrides the reversed run";
    spline->Evaluate(&world, nullptr, 8.0f, 0, 0, 1, nullptr, &direction, 0, 0);
    EXPECT_NEAR(direction.x, 0.09f, 1e-4) << "the first lap runs forwards";

    Vector3 point{};
    spline->GetPointWorld(3, &point);
    EXPECT_EQ(point.x, 160.0f);
    Vector3 ends[2];
    spline->GetSegmentEndsWorld(1, ends);
    EXPECT_EQ(ends[0].x, 110.0f);
    EXPECT_EQ(ends[1].x, 130.0f);
}

// One curve from (0,0,0) to (10,0,0) with inner points (0,10,0) and (10,10,0), ten seconds long.
SplinePlan OneCurve()
{
    SplinePlan plan;
    plan.points = {{0, 0, 0}, {10, 0, 0}};
    plan.segments = {{1, 0, 1, {0, 10, 0}, {10, 10, 0}, 10.0f, 0.0f, 1.0f}};
    return plan;
}

struct CurveCase {
    const char* name;
    float value;  // spline time; the fraction is a tenth of it
    int exact;
    double weightsAt;  // the t whose Bernstein weights give the point
};
void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << c.name;
}
class SplineCurve : public SplineTest, public testing::WithParamInterface<CurveCase> {};

TEST_P(SplineCurve, UsesExactWeightsOrTheTableRow)
{
    const CurveCase& c = GetParam();
    CQBehaviourSpline* spline = Read(OneCurve());
    Vector3 position{};
    spline->Evaluate(&position, nullptr, c.value, 0, 1, c.exact, nullptr, nullptr, 0, 1);
    const double t = c.weightsAt, u = 1.0 - t;
    const double w1 = 3 * t * u * u, w2 = 3 * t * t * u, w3 = t * t * t;
    EXPECT_NEAR(position.x, w2 * 10.0 + w3 * 10.0, 1e-4);
    EXPECT_NEAR(position.y, w1 * 10.0 + w2 * 10.0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SplineCurve,
    testing::Values(CurveCase{"TableRowZeroJustAfterStart", 0.049f, 0, 0.0},
                    CurveCase{"ExactJustAfterStart", 0.049f, 1, 0.0049},
                    CurveCase{"TableRowTruncatesDown", 5.037f, 0, 0.5},
                    CurveCase{"ExactMiddle", 5.0f, 1, 0.5},
                    CurveCase{"TableQuarter", 2.5f, 0, 0.25},
                    CurveCase{"TableEnd", 10.0f, 0, 1.0}),
    [](const testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

TEST_F(SplineTest, BasisTableHoldsBernsteinWeights)
{
    for (int row : {0, 1, 37, 100, 199, 200}) {
        const double t = row / 200.0, u = 1.0 - t;
        const double expected[4] = {u * u * u, 3 * t * u * u, 3 * t * t * u, t * t * t};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(SplineBasisWeight(i, row), expected[i], 1e-6) << "row " << row << " weight " << i;
    }
    EXPECT_EQ(SplineBasisWeight(3, 0), 0.0f);
    EXPECT_EQ(SplineBasisWeight(0, 200), 0.0f);
}

TEST_F(SplineTest, SmoothRollBlendsNeighboursCyclically)
{
    SplinePlan plan;
    plan.points = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
    plan.segments = {Line(plan.points, 0, 1, 1.0f, 0.0f), Line(plan.points, 1, 2, 1.0f, 90.0f),
                     Line(plan.points, 2, 3, 1.0f, 0.0f)};
    CQBehaviourSpline* spline = Read(plan);
    const float expected[3][4] = {{0, 0, 15, 45}, {45, 75, 75, 45}, {45, 15, 0, 0}};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(spline->segments[s].rollControls[k], expected[s][k]) << s << ":" << k;
    // A line blends from r0 to its roll over the first half: a quarter in is halfway.
    float roll = 0.0f;
    Vector3 position{};
    spline->Evaluate(&position, &roll, 12.5f, 0, 1, 1, nullptr, nullptr, 0, 1);
    EXPECT_NEAR(roll, 67.5 * kDegreesToRadians, 1e-6);
    spline->Evaluate(&position, &roll, 17.5f, 0, 1, 1, nullptr, nullptr, 0, 1);
    EXPECT_NEAR(roll, 67.5 * kDegreesToRadians, 1e-6);
}

struct ClosedCase {
    const char* name;
    std::vector<std::pair<int, int>> ends;
    bool closed;
};
void PrintTo(const ClosedCase& c, std::ostream* os)
{
    *os << c.name;
}
class SplineClosed : public SplineTest, public testing::WithParamInterface<ClosedCase> {};

TEST_P(SplineClosed, CountsEndsAtTheFirstPoint)
{
    SplinePlan plan;
    plan.points = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    for (const auto& e : GetParam().ends)
        plan.segments.push_back(Line(plan.points, e.first, e.second, 1.0f));
    EXPECT_EQ(Read(plan)->closed, GetParam().closed);
}

INSTANTIATE_TEST_SUITE_P(Paths, SplineClosed,
                         testing::Values(ClosedCase{"Triangle", {{0, 1}, {1, 2}, {2, 0}}, true},
                                         ClosedCase{"OpenPath", {{0, 1}, {1, 2}}, false},
                                         ClosedCase{"TwoStartingAtFirst", {{0, 1}, {0, 2}}, true},
                                         ClosedCase{"OneEndingAtFirst", {{1, 2}, {2, 0}}, false}),
                         [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

TEST_F(SplineTest, DistanceSearchLandsAtTheStraightLineDistance)
{
    // A line 0 to 100 along x at one unit a second, then a line up in y: distance 30 from
    // time 20 (x 20) lands at x 50, time 50, on the first segment.
    SplinePlan plan;
    plan.points = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    plan.segments = {Line(plan.points, 0, 1, 1.0f), Line(plan.points, 1, 2, 1.0f)};
    CQBehaviourSpline* spline = Read(plan);
    Vector3 position{}, direction{};
    const float reached = spline->EvaluateAtDistance(&position, nullptr, 30.0f, 20.0f, 1, 1, 3, &direction, 0);
    EXPECT_NEAR(reached, 50.0f, 1e-4);
    EXPECT_NEAR(position.x, 50.0f, 1e-3);
    EXPECT_GT(direction.x, 0.0f);
    // Across the corner the straight-line distance is what is matched: 30 units from x 90 at
    // time 90 is (100, y) with 10² + y² = 30², y = sqrt(800).
    spline->EvaluateAtDistance(&position, nullptr, 30.0f, 90.0f, 1, 1, 3, nullptr, 0);
    const double dx = position.x - 90.0, dy = position.y;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 30.0, 0.05);
    EXPECT_NEAR(position.x, 100.0f, 1e-3);
    // No distance: the start value itself.
    EXPECT_EQ(spline->EvaluateAtDistance(&position, nullptr, 0.0f, 4.0f, 1, 1, 3, nullptr, 0), 4.0f);
}

TEST_F(SplineTest, CopyHasItsOwnPointsWithTheSameShape)
{
    SplinePlan plan = ThreeLines();
    plan.segments[1].roll = 30.0f;
    CQBehaviourSpline* source = Read(plan);
    const Vector3 at = {0.0f, 50.0f, 0.0f, 1.0f};
    CQWorldNode* other = Node(&at);
    CQBehaviourSpline* copy = Attach(other);
    source->CopyTo(copy, sector_, other, nullptr);
    ASSERT_EQ(copy->pointCount, 4);
    ASSERT_EQ(copy->segmentCount, 3);
    EXPECT_NE(copy->points, source->points);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(copy->segments[s].start - copy->points, source->segments[s].start - source->points);
        EXPECT_EQ(copy->segments[s].end - copy->points, source->segments[s].end - source->points);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(copy->segments[s].rollControls[k], source->segments[s].rollControls[k]);
    }
    EXPECT_EQ(copy->totalTime, source->totalTime);
    EXPECT_FALSE(copy->closed);
    Vector3 position{};
    copy->Evaluate(&position, nullptr, 1.0f, 0, 1, 1, nullptr, nullptr, 0, 0);
    EXPECT_NEAR(position.y, 50.0f, 1e-5) << "the copy reports through its own node";
}

struct BadStreamCase {
    const char* name;
    int32_t pointCount;   // as written
    int32_t badIndex;     // written as the second segment's end
};
void PrintTo(const BadStreamCase& c, std::ostream* os)
{
    *os << c.name;
}
class SplineBadStream : public SplineTest, public testing::WithParamInterface<BadStreamCase> {};

TEST_P(SplineBadStream, StopsTheWorldAndLeavesNoPath)
{
    const BadStreamCase& c = GetParam();
    for (bool binary : {true, false}) {
        DesignerDataWriter w(binary);
        w.Float(1.0f).NoEntityInstance().NoEntityInstance().Int(c.pointCount);
        for (int i = 0; i < 3; ++i)
            w.Float(float(i)).Float(0.0f).Float(0.0f);
        w.Int(2);
        w.Int(0).Int(0).Int(1).Float(1).Float(0).Float(0).Float(1).Float(0).Float(1);
        w.Int(0).Int(1).Int(c.badIndex).Float(1).Float(0).Float(0).Float(1).Float(0).Float(1);
        StartReading(w);
        CQBehaviourSpline* spline = Attach(Node());
        spline->ReadData(&world_);
        EXPECT_EQ(world_.LoadState(), kWorldLoadStopped) << binary;
        EXPECT_EQ(spline->pointCount, 0);
        EXPECT_EQ(spline->segmentCount, 0);
        Vector3 position{};
        EXPECT_EQ(spline->Evaluate(&position, nullptr, 0.5f, 0, 1, 1, nullptr, nullptr, 0, 0), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SplineBadStream,
    testing::Values(BadStreamCase{"EndIndexPastPoints", 3, 3}, BadStreamCase{"NegativeIndex", 3, -1},
                    BadStreamCase{"NegativePointCount", -4, 1}, BadStreamCase{"PointCountBeyondData", 100000000, 1}),
    [](const testing::TestParamInfo<BadStreamCase>& info) { return std::string(info.param.name); });

TEST_F(SplineTest, MutatedStreamsNeverReachOutsideThePath)
{
    for (bool binary : {true, false}) {
        DesignerDataWriter w(binary);
        WriteSpline(w, ThreeLines());
        const std::vector<uint8_t> good = w.Bytes();
        for (size_t at = 0; at < good.size(); ++at) {
            for (int variant = 0; variant < 3; ++variant) {
                std::vector<uint8_t> bytes = good;
                if (variant == 0)
                    bytes.resize(at);
                else
                    bytes[at] = uint8_t(variant == 1 ? bytes[at] ^ 0xFF : '9');
                world_.reader = CQDataReader();
                world_.reader.StartStream(bytes.data(), bytes.size());
                world_.reader.flags |= CQDataReader::kFlagHashedNames;
                CQBehaviourSpline spline(nullptr);
                spline.ReadData(&world_);
                for (int32_t s = 0; s < spline.segmentCount; ++s) {
                    ASSERT_GE(spline.segments[s].start - spline.points, 0);
                    ASSERT_LT(spline.segments[s].start - spline.points, spline.pointCount);
                    ASSERT_LT(spline.segments[s].end - spline.points, spline.pointCount);
                }
                Vector3 position{};
                for (int mode = 0; mode < 3; ++mode)
                    spline.Evaluate(&position, nullptr, 1234.0f, mode, mode, 0, nullptr, &position, 0, 0);
            }
        }
    }
}

} // namespace
