// Damaged string overlay input, as packages and world files might carry it: designer streams
// with values changed and cut short, and string tables whose escape tables (kinds, indices,
// offsets, counts) and texts (every escape code, lone surrogates, insertions longer than they
// claim) are changed at random (support/string_overlay_case.h). No read runs past the stream,
// the text never outgrows its capacity, the layout never writes past its glyph records and at
// most "maxglyphs" quads are built.

#include "support/case_random.h"
#include "support/memory_system.h"
#include "support/string_overlay_case.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr uint32_t kTextFuzzSeed = 0x0119;
constexpr int kStreamCases = 200;
constexpr int kTableCases = 200;

TEST(StringOverlayFuzz, DamagedDesignerStreamsReadWithinThemselves)
{
    test_support::EnsureMemorySystem();
    for (int index = 0; index < kStreamCases; ++index) {
        std::mt19937 random = test_support::CaseRandom(kTextFuzzSeed, uint64_t(index));
        EXPECT_EQ(test_support::RunStringOverlayStreamCase(random).fault, "") << "case " << index;
    }
}

TEST(StringOverlayFuzz, DamagedEscapeTablesAndTextsStayInsideTheirBuffers)
{
    test_support::EnsureMemorySystem();
    for (int index = 0; index < kTableCases; ++index) {
        std::mt19937 random = test_support::CaseRandom(kTextFuzzSeed + 1, uint64_t(index));
        EXPECT_EQ(test_support::RunStringOverlayTableCase(random).fault, "") << "case " << index;
    }
}

} // namespace
