// The AI's designer records mutated with fixed seeds: every model is built or refused, rule
// cells stay inside the output's sets and decisions stay 0-100 or the empty result.

#include "ai_fuzz_case.h"

namespace resource_tests {
namespace {

class AIRecordsFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AIRecordsFuzz, MutatedAIRecordsBuildOrAreRefused)
{
    std::mt19937 random(GetParam());
    const ai_arena::ArenaRecords records = ai_arena::MutatedAIArena(random);
    std::string fault;
    {
        ai_arena::DrivenAIArena arena;
        arena.Begin();
        fault = arena.Run(records);
        arena.End();
    }
    EXPECT_EQ(fault, "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, AIRecordsFuzz, ::testing::Range(1u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
