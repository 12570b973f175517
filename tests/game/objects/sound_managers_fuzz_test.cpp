// A fixed-seed run of the damaged sound-manager cases the world fuzz program draws.

#include "sound_managers_fuzz.h"

#include <gtest/gtest.h>

namespace {

TEST(SoundManagerCases, DamagedRecordsAndHostileEventsPlayOnlyTheCasesEmitters)
{
    int32_t sounds = 0;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::mt19937 random(0x50d10000u + seed);
        const sound_managers_fuzz::SoundManagersCaseResult result = sound_managers_fuzz::RunSoundManagersCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        sounds += result.sounds;
    }
    EXPECT_GT(sounds, 0) << "some events reached an emitter: the case tests something";
}

} // namespace
