// Damaged overlay data, as a world file might carry it: the designer streams of the base,
// texture and set readers written with random counts, kinds, modes and flags, bytes flipped and
// cut short, read in a world that renders through command buffers (so the material lists are
// read), and entity records of random values. No read runs past the stream, no list keeps more
// than three slots, and the overlay places and refreshes to a finite matrix.

#include "support/case_random.h"
#include "support/overlay_stream_case.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

constexpr uint32_t kFuzzSeed = 0x0117;
constexpr int kFuzzCases = 400;

TEST(OverlayStreamFuzz, DamagedStreamsReadWithinThemselvesAndPlaceTheOverlay)
{
    test_support::OverlayStreamCases cases;
    std::map<int, int> streams, records;
    for (int index = 0; index < kFuzzCases; ++index) {
        SCOPED_TRACE(index);
        std::mt19937 random = test_support::CaseRandom(kFuzzSeed, uint64_t(index));
        const test_support::OverlayStreamCaseResult result = cases.Run(random);
        EXPECT_EQ(result.fault, "");
        ++(result.entityRecord ? records : streams)[result.kind];
    }
    // Every reader met damaged streams and every class damaged records.
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_GT(streams[kind], 20) << kind;
        EXPECT_GT(records[kind], 5) << kind;
    }
}

} // namespace
