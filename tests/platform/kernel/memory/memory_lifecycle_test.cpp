#include "support/case_names.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace {

constexpr unsigned kTimeoutMs = 60000;

struct Scenario {
    const char* name;
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class MemoryLifecycle : public ::testing::TestWithParam<Scenario> {};

// Start-up and shutdown run in a helper process each; exit code 0 means every check held.
TEST_P(MemoryLifecycle, ScenarioEndsCleanly)
{
    const test_support::ProcessResult result =
        test_support::RunProgram("memory_lifecycle.exe", GetParam().name, kTimeoutMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MemoryLifecycle,
                         ::testing::Values(Scenario{"late-frees"}, Scenario{"restart"}, Scenario{"maximum-heap"}),
                         test_support::CaseNameFrom(&Scenario::name));

} // namespace
