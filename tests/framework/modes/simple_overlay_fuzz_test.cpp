// A fixed-seed run of the damaged texture box, pie chart, splash screen, full screen fade and mesh
// overlay streams that fuzz_worlds.exe runs on demand: every case reads within its bytes, no pie
// passes four triangles or its sixteen vertices, no fade's level leaves 0..its target, and every
// mesh overlay keeps a usable field of view and light list.

#include "support/case_random.h"
#include "support/memory_system.h"
#include "support/simple_overlay_case.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr uint32_t kSimpleOverlaySeed = 0x0119;
constexpr int kSimpleOverlayCases = 400;

TEST(SimpleOverlayStreamFuzz, DamagedStreamsReadWithinThemselvesAndRunSafely)
{
    test_support::EnsureMemorySystem();
    std::map<std::string, int> kinds;
    for (int index = 0; index < kSimpleOverlayCases; ++index) {
        std::mt19937 random = test_support::CaseRandom(kSimpleOverlaySeed, uint64_t(index));
        const test_support::SimpleOverlayCaseResult result = test_support::RunSimpleOverlayCase(random);
        ++kinds[result.kind];
        EXPECT_EQ(result.fault, "") << "case " << index << " (" << result.kind << ")";
    }
    // Every kind had its share of the cases.
    for (const char* kind : {"box", "pie", "splash", "fade", "mesh"})
        EXPECT_GT(kinds[kind], kSimpleOverlayCases / 8) << kind;
}

} // namespace
