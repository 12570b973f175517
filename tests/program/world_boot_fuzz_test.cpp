// The fuzz programs' boot through damaged built worlds, at fixed seeds: the built packages with
// one framework or menu world damaged (the menu worlds' cases), or one world of table rows (the
// level tables' cases), boot the game copy into the front end or stop with a message, and the
// copy ends when its window closes; never a crash.

#include "support/case_names.h"
#include "support/case_random.h"
#include "support/world_boot_case.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct WorldBootFuzzCase {
    const char* name;
    const std::vector<std::string>* stems;
    uint32_t seed;
    uint64_t index;
};

void PrintTo(const WorldBootFuzzCase& c, std::ostream* os)
{
    *os << c.name;
}

const WorldBootFuzzCase kWorldBootFuzzCases[] = {
    {"MenuWorldsSeed1", &test_support::kMenuWorldStems, 1, 0},
    {"MenuWorldsSeed2", &test_support::kMenuWorldStems, 2, 5},
    {"MenuWorldsSeed3", &test_support::kMenuWorldStems, 3, 11},
    {"LevelTablesSeed1", &test_support::kLevelTableWorldStems, 1, 3},
    {"LevelTablesSeed2", &test_support::kLevelTableWorldStems, 2, 8},
};

class WorldBootFuzz : public ::testing::TestWithParam<WorldBootFuzzCase> {};

TEST_P(WorldBootFuzz, DamagedBuiltWorldBootsIntoTheFrontEndOrStopsWithAMessage)
{
    const WorldBootFuzzCase& c = GetParam();
    std::mt19937 random = test_support::CaseRandom(c.seed, c.index);
    const test_support::WorldBootCaseResult result = test_support::RunWorldBootCase(random, *c.stems);
    EXPECT_EQ(result.fault, "") << result.log;
    // The case damaged one of its own worlds' packages.
    std::string damaged = result.damaged;
    for (char& ch : damaged)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    bool ofItsWorlds = false;
    for (const std::string& stem : *c.stems)
        ofItsWorlds = ofItsWorlds || damaged.rfind(stem + "_", 0) == 0;
    EXPECT_TRUE(ofItsWorlds) << result.damaged;
}

INSTANTIATE_TEST_SUITE_P(Cases, WorldBootFuzz, ::testing::ValuesIn(kWorldBootFuzzCases),
                         test_support::CaseNameFrom(&WorldBootFuzzCase::name));

} // namespace
