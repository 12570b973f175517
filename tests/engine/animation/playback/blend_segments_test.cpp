#include "engine/animation/playback/blend_segments.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "support/case_names.h"

namespace {

struct Span {
    float start;
    float end;
};

// A set over a range with its segments set in index order.
void Build(BlendSegmentSet* set, float lower, float upper, int32_t wrap, const std::vector<Span>& spans)
{
    set->SetCount(int32_t(spans.size()), MemoryCategoryTable[kMemCategoryDefault]);
    set->SetRange(lower, upper, wrap);
    for (size_t i = 0; i < spans.size(); ++i)
        set->SetSegment(int32_t(i), spans[i].start, spans[i].end);
}

struct WeightCase {
    const char* name;
    int32_t wrap;
    std::vector<Span> spans;
    float lower, upper;
    float x;
    std::vector<float> weights;
};

void PrintTo(const WeightCase& c, std::ostream* out)
{
    *out << c.name;
}

// Two overlapping segments [0, 1] and [0.8, 2]: the fade runs over [0.8, 1].
const std::vector<Span> kPair = {{0.0f, 1.0f}, {0.8f, 2.0f}};
// Around a circle of 4: the last segment runs over the top into the first.
const std::vector<Span> kRing = {{0.0f, 1.5f}, {1.0f, 3.2f}, {3.0f, 0.5f}};

const WeightCase kWeightCases[] = {
    {"MidFadeSplitsEvenly", 0, kPair, 0.0f, 2.0f, 0.9f, {0.5f, 0.5f}},
    {"SmallFadeFractionIsKept", 0, kPair, 0.0f, 2.0f, 0.805f, {0.975f, 0.025f}},
    {"SecondSegmentExcludesItsStart", 0, kPair, 0.0f, 2.0f, 0.8f, {1.0f, 0.0f}},
    {"FractionBelowOneHundredthSnapsToZero", 0, kPair, 0.0f, 2.0f, 0.801f, {1.0f, 0.0f}},
    {"FractionAboveNinetyNineHundredthsSnapsToOne", 0, kPair, 0.0f, 2.0f, 0.999f, {0.0f, 1.0f}},
    {"FirstSegmentIncludesItsStartWithoutWrapping", 0, kPair, 0.0f, 2.0f, 0.0f, {1.0f, 0.0f}},
    {"FirstSegmentExcludesItsStartWithWrapping", 1, kPair, 0.0f, 2.0f, 0.0f, {0.0f, 0.0f}},
    {"ValuesBelowTheRangeAreClamped", 0, kPair, 0.0f, 2.0f, -5.0f, {1.0f, 0.0f}},
    {"ValuesAboveTheRangeAreClamped", 0, kPair, 0.0f, 2.0f, 7.0f, {0.0f, 1.0f}},
    {"OutsideEverySegmentAllWeightsStayZero", 0, {{0.0f, 0.5f}, {1.0f, 2.0f}}, 0.0f, 2.0f, 0.7f, {0.0f, 0.0f}},
    {"AcrossTheWrapTheFadeRunsFromTheLastIntoTheFirst", 1, kRing, 0.0f, 4.0f, 0.1f, {0.2f, 0.0f, 0.8f}},
    {"MidWrapFadeSplitsEvenly", 1, kRing, 0.0f, 4.0f, 0.25f, {0.5f, 0.0f, 0.5f}},
    {"BelowTheTopOnlyTheLastSegment", 1, kRing, 0.0f, 4.0f, 3.9f, {0.0f, 0.0f, 1.0f}},
    {"InsideTheRingNeighboursFadeInOrder", 1, kRing, 0.0f, 4.0f, 1.25f, {0.5f, 0.5f, 0.0f}},
};

class BlendSegmentWeights : public ::testing::TestWithParam<WeightCase> {};

TEST_P(BlendSegmentWeights, FollowTheFadeZones)
{
    const WeightCase& c = GetParam();
    BlendSegmentSet set;
    Build(&set, c.lower, c.upper, c.wrap, c.spans);
    set.EvaluateWeights(c.x);
    ASSERT_EQ(set.Count(), int32_t(c.weights.size()));
    for (size_t i = 0; i < c.weights.size(); ++i)
        EXPECT_NEAR(set.Weight(int32_t(i)), c.weights[i], 1e-5f) << "segment " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendSegmentWeights, ::testing::ValuesIn(kWeightCases),
                         test_support::CaseNameFrom(&WeightCase::name));

TEST(BlendSegmentSet, NeighboursLearnWhereTheirFadesBeginAndEnd)
{
    BlendSegmentSet open;
    Build(&open, 0.0f, 2.0f, 0, kPair);
    EXPECT_EQ(open.Segment(0).fadeInFrom, 0.0f);   // no previous: its own start
    EXPECT_EQ(open.Segment(0).fadeOutTo, 0.8f);    // where the next starts
    EXPECT_EQ(open.Segment(1).fadeInFrom, 1.0f);   // where the previous ends
    EXPECT_EQ(open.Segment(1).fadeOutTo, 2.0f);    // no next: its own end

    BlendSegmentSet ring;
    Build(&ring, 0.0f, 4.0f, 1, kRing);
    EXPECT_EQ(ring.Segment(0).fadeInFrom, 0.5f);   // the last one's end, over the top
    EXPECT_EQ(ring.Segment(2).fadeOutTo, 0.0f);    // the first one's start
    EXPECT_EQ(ring.Segment(1).fadeInFrom, 1.5f);
    EXPECT_EQ(ring.Span(), 4.0f);
}

TEST(BlendSegmentSet, NeighboursWrapOnlyWhenTheRangeDoes)
{
    BlendSegmentSet set;
    Build(&set, 0.0f, 3.0f, 0, {{0, 1}, {1, 2}, {2, 3}});
    EXPECT_EQ(set.Prev(0), -1);
    EXPECT_EQ(set.Next(2), -1);
    EXPECT_EQ(set.Prev(2), 1);
    EXPECT_EQ(set.Next(0), 1);
    set.SetRange(0.0f, 3.0f, 1);
    EXPECT_EQ(set.Prev(0), 2);
    EXPECT_EQ(set.Next(2), 0);
}

TEST(BlendSegmentSet, FindSwapsThePairOnlyAcrossTheWrap)
{
    BlendSegmentSet ring;
    Build(&ring, 0.0f, 4.0f, 1, kRing);
    const BlendSegmentPair across = ring.Find(0.1f);
    EXPECT_EQ(across.a, 2);
    EXPECT_EQ(across.b, 0);
    const BlendSegmentPair inside = ring.Find(1.25f);
    EXPECT_EQ(inside.a, 0);
    EXPECT_EQ(inside.b, 1);
    const BlendSegmentPair none = ring.Find(-3.0f);  // Find does not clamp
    EXPECT_EQ(none.a, -1);
    EXPECT_EQ(none.b, -1);
}

TEST(BlendSegmentSet, CopyWeightsTakesEveryWeightOfTheOther)
{
    BlendSegmentSet source;
    Build(&source, 0.0f, 2.0f, 0, kPair);
    source.EvaluateWeights(0.9f);
    BlendSegmentSet copy;
    Build(&copy, 0.0f, 2.0f, 0, kPair);
    copy.EvaluateWeights(0.0f);
    copy.CopyWeights(source);
    EXPECT_NEAR(copy.Weight(0), 0.5f, 1e-5f);
    EXPECT_NEAR(copy.Weight(1), 0.5f, 1e-5f);
}

TEST(BlendSegmentSet, ANewCountGivesZeroedSegments)
{
    BlendSegmentSet set;
    Build(&set, 0.0f, 2.0f, 0, kPair);
    set.EvaluateWeights(0.9f);
    set.SetCount(3, MemoryCategoryTable[kMemCategoryDefault]);
    ASSERT_EQ(set.Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(set.Segment(i).start, 0.0f);
        EXPECT_EQ(set.Segment(i).end, 0.0f);
        EXPECT_EQ(set.Weight(i), 0.0f);
    }
    set.SetCount(0, MemoryCategoryTable[kMemCategoryDefault]);
    EXPECT_EQ(set.Count(), 0);
    set.EvaluateWeights(1.0f);  // nothing to weigh
}

TEST(ValueSmoother, AcceleratesToTheTargetAndStartsAgainWhenItTurns)
{
    ValueSmoother smoother;
    EXPECT_EQ(smoother.Value(), 0.0f);
    EXPECT_EQ(smoother.Direction(), 0);
    smoother.Init(0.0f);
    EXPECT_EQ(smoother.Direction(), 2);
    EXPECT_EQ(smoother.Step(), 0.005f);
    // Steps 0.005, 0.105, 0.205, 0.305 and then the rest: the fifth update arrives.
    const float values[] = {0.005f, 0.11f, 0.315f, 0.62f, 1.0f};
    for (float expected : values) {
        EXPECT_EQ(smoother.Update(1.0f, 1.0f), &smoother);
        EXPECT_NEAR(smoother.Value(), expected, 1e-5f);
        EXPECT_EQ(smoother.Direction(), -1);
    }
    EXPECT_EQ(smoother.Value(), 1.0f);  // exactly the target
    // Turning back: the step starts again from the base step times the frames.
    smoother.Update(2.0f, 0.0f);
    EXPECT_EQ(smoother.Direction(), 1);
    EXPECT_NEAR(smoother.Value(), 1.0f - 0.01f, 1e-6f);
    EXPECT_NEAR(smoother.Step(), 0.01f + 0.2f, 1e-6f);
    // At the target the direction is 0, which is a change too.
    smoother.Init(0.5f);
    smoother.Update(1.0f, 0.5f);
    EXPECT_EQ(smoother.Direction(), 0);
    EXPECT_EQ(smoother.Value(), 0.5f);
    EXPECT_NEAR(smoother.Step(), 0.005f + 0.1f, 1e-6f);
}

} // namespace
