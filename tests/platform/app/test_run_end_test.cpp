// Cases run only by tests/tools/test_run_end_test.sh, in processes of their own: one reaches
// the end of the test run, one ends the process early with exit code 0, as Wine ending a
// program or a crash path that exits 0 would, and two linger as the process exits after their
// run, passed or failed, until the script kills them as the Wine server kills a slow exit.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

namespace {

TEST(TestRunEnd, DISABLED_ReachesTheEnd)
{
    SUCCEED();
}

TEST(TestRunEnd, DISABLED_EndsTheProcessEarlyWithExitCodeZero)
{
    ExitProcess(0);
}

void LingerAtExit()
{
    Sleep(60000);
}

TEST(TestRunEnd, DISABLED_PassesThenLingersAtExit)
{
    std::atexit(LingerAtExit);
    SUCCEED();
}

TEST(TestRunEnd, DISABLED_FailsThenLingersAtExit)
{
    std::atexit(LingerAtExit);
    ADD_FAILURE() << "this case fails on purpose";
}

} // namespace
