// Cases run only by tests/tools/test_run_end_test.sh, in processes of their own: one reaches
// the end of the test run, the other ends the process early with exit code 0, as Wine ending a
// program or a crash path that exits 0 would.

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(TestRunEnd, DISABLED_ReachesTheEnd)
{
    SUCCEED();
}

TEST(TestRunEnd, DISABLED_EndsTheProcessEarlyWithExitCodeZero)
{
    ExitProcess(0);
}

} // namespace
