// The trick parameters' rows as outside input: a gauge that is not finite is refused with one
// message per detector and 0 kept; mutated rows on fixed seeds keep every gauge finite and
// the players' detectors inside their buffers.

#include "trick_parameter_fuzz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace resource_tests {
namespace {

using namespace trick_parameter_fuzz;

class TrickParameterRows : public ParameterArena {};

TEST_F(TrickParameterRows, AGaugeThatIsNotFiniteIsRefusedAndTheRestKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(OpenWithRows({{TrickWendral.id, 250, nan, true},
                              {TrickMShape.id, 700, std::numeric_limits<float>::infinity(), true},
                              {TrickPancake.id, 375, 0.25f, true}}));
    for (const int32_t id : {TrickWendral.id, TrickMShape.id, TrickPancake.id}) {
        CTrick* trick = list_->FindById(id);
        ASSERT_NE(trick, nullptr);
        EXPECT_TRUE(std::isfinite(trick->Gauge())) << id;
    }
    EXPECT_EQ(list_->FindById(TrickWendral.id)->Gauge(), 0.0f);
    EXPECT_EQ(list_->FindById(TrickWendral.id)->points, 250) << "the points of the row stay";
    EXPECT_EQ(list_->FindById(TrickPancake.id)->Gauge(), 0.25f);
    int refused = 0;
    for (const std::string& message : LoadMessages())
        refused += message.find("has a gauge that is not finite") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refused, 4) << "two rows, for each of the two players";
}

class TrickParameterFuzz : public ParameterArena, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(TrickParameterFuzz, MutatedRowsKeepEveryGaugeFinite)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(Run(random), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrickParameterFuzz, ::testing::Range(1u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
