// The sound-record fuzz program's cases from fixed seeds, on the real sound device: emitter
// records with hostile floats read and played, stream records of hostile rates and lengths
// fixed up (the program runs the same cases by the hundred thousand on demand).

#include "support/sound_record_fuzz.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSoundRecordSeeds[] = {20261228u, 7u, 0xA5A5u};
constexpr int kSoundRecordCasesPerSeed = 200;

class SoundRecordFuzzSeeds : public ::testing::TestWithParam<uint32_t> {
protected:
    test_support::SoundSession session_;
};

TEST_P(SoundRecordFuzzSeeds, EveryCaseIsRefusedOrClampedAndReturnsItsMemory)
{
    test_support::SoundRecordFuzz records;
    ASSERT_TRUE(records.Ready()) << "the tone plays on the device";
    int refused = 0;
    int taken = 0;
    int emitterDefaults = 0;
    int played = 0;
    for (int i = 0; i < kSoundRecordCasesPerSeed; ++i) {
        std::mt19937 random(GetParam() * 7919u + uint32_t(i));
        std::string outcome;
        std::vector<uint8_t> input;
        const std::string fault =
            i % 2 == 0 ? records.EmitterCase(random, &outcome, &input) : records.StreamCase(random, &outcome, &input);
        ASSERT_EQ(fault, "") << "case " << i;
        refused += outcome == "stream refused" ? 1 : 0;
        taken += outcome == "stream taken" ? 1 : 0;
        emitterDefaults += outcome.rfind("emitter read with defaults kept", 0) == 0 ? 1 : 0;
        played += outcome.find(", played") != std::string::npos ? 1 : 0;
    }
    // The cases reach both sides of each check.
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 0);
    EXPECT_GT(emitterDefaults, 0);
    EXPECT_GT(played, 0) << "voices started with the values";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoundRecordFuzzSeeds, ::testing::ValuesIn(kSoundRecordSeeds));

} // namespace
