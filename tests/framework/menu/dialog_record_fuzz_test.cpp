// Damaged screen-dialog and screen-message designer records on fixed seeds: each case builds the
// screen dialog over its menu set and the screen messages, then posts random requests, picks,
// cancellations and frames (test_support::RunDialogRecordCase, the same cases fuzz_worlds.exe
// runs as part of "menu-worlds"). Every case keeps its results defined; over the seeds some
// dialogs are queued and closed and some screen-message slots are built, so the cases reach the
// code they damage.

#include "support/dialog_record_fuzz.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(DialogRecordFuzz, DamagedRecordsBindOrAreDroppedAndNothingOutlivesTheCase)
{
    uint32_t shown = 0, closed = 0, slots = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        const test_support::DialogRecordCaseResult result = test_support::RunDialogRecordCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        shown += result.shown;
        closed += result.closed;
        slots += result.messages;
    }
    EXPECT_GT(shown, 20u) << "the cases queue dialogs";
    EXPECT_GT(closed, 5u) << "and close some";
    EXPECT_GT(slots, 20u) << "and build screen-message slots";
}

} // namespace
