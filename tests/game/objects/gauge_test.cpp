// The gauge on the real players of a level from the world writer: the number it keeps of the
// active players' scores, pickups and chains by its aggregation, and its trick count.

#include "../hud/player_hud_rig.h"
#include "game/objects/gauge.h"
#include "game/player/player_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_hud_rig;

struct GaugeSettings {
    int32_t measure = kGaugeScore;
    int32_t maximum = 0;
    int32_t aggregation = kGaugeLargest;
};

class PropGaugeRig : public HudRig {
protected:
    void SetUp() override
    {
        HudRig::SetUp();
        RegisterBehaviourClass<CGauge>(CGauge::kClassName, 0);
        HashBehaviourKindTable();
    }
    // The gauge "Gauge" with its frame "GaugeFrame" and, below that, the bar overlay.
    void OpenGauge(const GaugeSettings& settings)
    {
        ArenaRecords records;
        NodeRecord gauge = PlayerProp("Gauge", CGauge::kClassName, 500.0f, 900.0f);
        gauge.instance = PlayerRecord(kGaugeClass, "gauge data", 3, [settings](DesignerDataWriter& d) {
            d.Int(settings.measure).Int(settings.maximum).Int(settings.aggregation);
        });
        NodeRecord frame;
        frame.kind = "refpoint";
        frame.name = "GaugeFrame";
        frame.transformKind = 1;
        frame.children.push_back(HudPart("GaugeBar", false, 20.0f));
        gauge.children.push_back(frame);
        records.extraNodes.push_back(gauge);
        records.extraRecords.push_back({"gauge data", RefdWriter(HashName(kGaugeClass), 0)
                                                          .Field(kGaugeMeasureKey, kPropEnum)
                                                          .Field(kGaugeMaximumKey, kPropInt32)
                                                          .Field(kGaugeAggregationKey, kPropEnum)
                                                          .Build()});
        OpenRig(records);
        if (HasFatalFailure())
            return;
        CQWorldNode* node = Named("Gauge");
        ASSERT_NE(node, nullptr);
        CQBehaviour* prop = node->GetBehaviour(kBehaviourKindProp);
        ASSERT_TRUE(prop != nullptr && prop->IsA(CGauge::GetTypeId()));
        gauge_ = static_cast<CGauge*>(prop);
    }
    CGauge* gauge_ = nullptr;
};

TEST_F(PropGaugeRig, ReadsItsDesignerValuesAndBringsItsBarToLife)
{
    GaugeSettings settings;
    settings.measure = kGaugeTricks;
    settings.maximum = 7;
    settings.aggregation = kGaugeSum;
    OpenGauge(settings);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(gauge_->measure, kGaugeTricks);
    EXPECT_EQ(gauge_->maximum, 7);
    EXPECT_EQ(gauge_->aggregation, kGaugeSum);
    ASSERT_EQ(gauge_->bar, CPlayerHud::OverlayAt(Named("GaugeBar")));
    const uint32_t flags = Named("GaugeBar")->Flags();
    EXPECT_NE(flags & kNodeShown, 0u);
    EXPECT_NE(flags & kNodeEnabled, 0u);
}

// Two players' numbers, whether each is active, and what the gauge keeps of them.
struct GaugeCase {
    const char* name;
    int32_t measure;
    int32_t aggregation;
    int32_t numbers[2];
    bool active[2];
};

class GaugeScores : public PropGaugeRig, public ::testing::WithParamInterface<GaugeCase> {};

int32_t ExpectedGaugeValue(const GaugeCase& c)
{
    std::vector<int32_t> counted;
    for (int i = 0; i < 2; ++i)
        if (c.active[i])
            counted.push_back(c.numbers[i]);
    const bool knownMeasure = c.measure == kGaugeScore || c.measure == kGaugePickups || c.measure == kGaugeChain;
    if (counted.empty() || !knownMeasure)
        return 0;
    switch (c.aggregation) {
    case kGaugeLargest: return std::max(0, *std::max_element(counted.begin(), counted.end()));
    case kGaugeSmallest: return *std::min_element(counted.begin(), counted.end());
    case kGaugeSum: {
        int32_t sum = 0;
        for (int32_t n : counted)
            sum += n;
        return sum;
    }
    default: return 0;
    }
}

TEST_P(GaugeScores, KeepsTheActivePlayersNumberByItsAggregation)
{
    const GaugeCase c = GetParam();
    GaugeSettings settings;
    settings.measure = c.measure;
    settings.aggregation = c.aggregation;
    settings.maximum = 1;  // not a bound for scores
    OpenGauge(settings);
    ASSERT_FALSE(HasFatalFailure());
    CWendralPlayer* players[2] = {player_, other_};
    for (int i = 0; i < 2; ++i) {
        players[i]->active = c.active[i] ? 1 : 0;
        players[i]->score = c.measure == kGaugeScore ? c.numbers[i] : 999;
        PlayerStatistics* statistics = StatisticsOf(players[i]);
        ASSERT_NE(statistics, nullptr);
        statistics->block.pickupsTaken = c.measure == kGaugePickups ? c.numbers[i] : 999;
        statistics->block.chain = c.measure == kGaugeChain ? c.numbers[i] : 999;
    }
    gauge_->value = 12345;  // what an earlier update left
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    EXPECT_EQ(gauge_->value, ExpectedGaugeValue(c)) << "the first update, which gathers the players";
    // The next update, with the players kept and no node gone, takes the short common case.
    gauge_->value = 12345;
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    EXPECT_EQ(gauge_->value, ExpectedGaugeValue(c)) << "the next update, from the kept players";
}

INSTANTIATE_TEST_SUITE_P(
    Scores, GaugeScores,
    ::testing::Values(GaugeCase{"LargestScore", kGaugeScore, kGaugeLargest, {1200, 3400}, {true, true}},
                      // The smallest starts from the first player's number, not from 0.
                      GaugeCase{"SmallestScore", kGaugeScore, kGaugeSmallest, {1200, 3400}, {true, true}},
                      GaugeCase{"SmallestScoreSecondLower", kGaugeScore, kGaugeSmallest, {900, 40}, {true, true}},
                      GaugeCase{"SumOfScores", kGaugeScore, kGaugeSum, {1200, 3400}, {true, true}},
                      GaugeCase{"InactivePlayerNotCounted", kGaugeScore, kGaugeLargest, {1200, 3400}, {true, false}},
                      GaugeCase{"InactivePlayerNotTheSmallest", kGaugeScore, kGaugeSmallest, {1200, 30},
                                {true, false}},
                      GaugeCase{"NobodyActive", kGaugeScore, kGaugeSmallest, {1200, 30}, {false, false}},
                      GaugeCase{"SmallestPastAnInactiveFirst", kGaugeScore, kGaugeSmallest, {30, 1200}, {false, true}},
                      GaugeCase{"LargestPastAnInactiveFirst", kGaugeScore, kGaugeLargest, {5000, 1200}, {false, true}},
                      GaugeCase{"LargestOfScoresBelowZero", kGaugeScore, kGaugeLargest, {-50, -20}, {true, true}},
                      GaugeCase{"SumPastAnInactiveFirst", kGaugeScore, kGaugeSum, {5000, 1200}, {false, true}},
                      GaugeCase{"LargestPickups", kGaugePickups, kGaugeLargest, {3, 8}, {true, true}},
                      GaugeCase{"SumOfPickups", kGaugePickups, kGaugeSum, {3, 8}, {true, true}},
                      GaugeCase{"SmallestChain", kGaugeChain, kGaugeSmallest, {4, 2}, {true, true}},
                      GaugeCase{"LargestChain", kGaugeChain, kGaugeLargest, {4, 2}, {true, true}},
                      // Designer values outside their enumerations keep nothing.
                      GaugeCase{"UnknownMeasure", 9, kGaugeSum, {4, 2}, {true, true}},
                      GaugeCase{"UnknownAggregation", kGaugeScore, 0, {4, 2}, {true, true}}),
    [](const ::testing::TestParamInfo<GaugeCase>& info) { return std::string(info.param.name); });

TEST_F(PropGaugeRig, TricksCountUpToTheMaximumAndScoresLeaveThemAlone)
{
    GaugeSettings settings;
    settings.measure = kGaugeTricks;
    settings.maximum = 3;
    OpenGauge(settings);
    ASSERT_FALSE(HasFatalFailure());
    TrickEventData trick;
    trick.playerNode = player_->node;
    for (int i = 0; i < 5; ++i)
        PostGameEvent("OnPlayerTrick", nullptr, &trick);
    EXPECT_EQ(gauge_->value, 3);
    player_->score = 5000;
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    EXPECT_EQ(gauge_->value, 3) << "a score update does not reset the trick count";
}

TEST_F(PropGaugeRig, OtherMeasuresDoNotCountTricks)
{
    OpenGauge(GaugeSettings{});
    ASSERT_FALSE(HasFatalFailure());
    TrickEventData trick;
    trick.playerNode = player_->node;
    PostGameEvent("OnPlayerTrick", nullptr, &trick);
    EXPECT_EQ(gauge_->value, 0);
}

// A score update walks the level's players without taking anything from the heap.
TEST_F(PropGaugeRig, AScoreUpdateAllocatesNothing)
{
    GaugeSettings settings;
    settings.aggregation = kGaugeSum;
    OpenGauge(settings);
    ASSERT_FALSE(HasFatalFailure());
    player_->active = 1;
    other_->active = 1;
    player_->score = 10;
    other_->score = 20;
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    test_support::ScopedHeap heap(1 << 20, true);
    const uint32_t before = heap.get()->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        for (int i = 0; i < 200; ++i)
            PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    }
    EXPECT_EQ(heap.get()->blocksUsed, before);
    EXPECT_EQ(gauge_->value, 30);
}

// The gauge keeps the level's players between updates: a player whose node has gone drops out
// of the next update, and a player who joins later is counted from the next one.
TEST_F(PropGaugeRig, APlayerWhoLeavesOrJoinsIsCountedFromTheNextUpdate)
{
    GaugeSettings settings;
    settings.aggregation = kGaugeSum;
    OpenGauge(settings);
    ASSERT_FALSE(HasFatalFailure());
    player_->active = 1;
    other_->active = 0;
    player_->score = 10;
    other_->score = 20;
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    EXPECT_EQ(gauge_->value, 10);
    other_->active = 1;
    PostGameEvent("OnPlayerJoin", nullptr, &other_->joinBlock);
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    EXPECT_EQ(gauge_->value, 30);
    other_->node->QueueDelete();
    other_ = nullptr;
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    EXPECT_EQ(gauge_->value, 10);
}

struct GaugeOperationCase {
    const char* name;
    int32_t start;
    int32_t maximum;
    int32_t set;  // the value given to Set
    int32_t afterSet;
    int32_t afterIncrement;
};

class GaugeOperations : public ::testing::TestWithParam<GaugeOperationCase> {};

TEST_P(GaugeOperations, SetAndIncrementStayAtTheMaximum)
{
    const GaugeOperationCase c = GetParam();
    CGauge gauge(nullptr);
    gauge.maximum = c.maximum;
    gauge.value = c.start;
    gauge.Set(c.set);
    EXPECT_EQ(gauge.value, c.afterSet);
    EXPECT_EQ(gauge.Increment(), c.afterIncrement);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, GaugeOperations,
    ::testing::Values(GaugeOperationCase{"BelowTheMaximum", 0, 10, 4, 4, 5},
                      GaugeOperationCase{"AboveTheMaximum", 0, 10, 40, 10, 10},
                      GaugeOperationCase{"NoLowerBound", 0, 10, -6, -6, -5},
                      GaugeOperationCase{"AtTheTopOfTheRange", 0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}),
    [](const ::testing::TestParamInfo<GaugeOperationCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace resource_tests
