// A fixed-seed run of the damaged framework overlay data that fuzz_worlds.exe runs on demand:
// populators never read a row of another class and build only from rows of their own, player
// overlays take only overlays of the right class, and the enrolment display starts exactly
// when the HCI mode is not 0.

#include "support/case_random.h"
#include "support/framework_overlay_case.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr uint32_t kFrameworkOverlaySeed = 0x0120;
constexpr int kFrameworkOverlayCases = 240;

TEST(FrameworkOverlayFuzz, DamagedRecordsAreNeverReadAsAnotherClass)
{
    test_support::EnsureMemorySystem();
    std::map<std::string, int> kinds;
    for (int index = 0; index < kFrameworkOverlayCases; ++index) {
        std::mt19937 random = test_support::CaseRandom(kFrameworkOverlaySeed, uint64_t(index));
        const test_support::FrameworkOverlayCaseResult result = test_support::RunFrameworkOverlayCase(random);
        ++kinds[result.kind];
        EXPECT_EQ(result.fault, "") << "case " << index << " (" << result.kind << ")";
    }
    for (const char* kind : {"string populator", "texture populator", "player overlay", "enrolment"})
        EXPECT_GT(kinds[kind], kFrameworkOverlayCases / 8) << kind;
}

} // namespace
