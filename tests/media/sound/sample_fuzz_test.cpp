// Damaged SAMP records, from fixed seeds: each is fixed up or refused with one message, never
// read past its end, and leaves the voices and memory as they were.

#include "media/sound/samples.h"

#include "media/sound/sample_session.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/byte_order.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/sound_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;

constexpr uint32_t kSeeds[] = {0x5A3E1u, 0x77u, 0xC0FFEEu};
constexpr int kCasesPerSeed = 60;
constexpr uint32_t kNameHash = 0x5A5A0001u;

class SampleFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session_.Ready())
            GTEST_SKIP() << "no DirectSound device";
    }

    // A good record of random shape, then one to three of its fields or its length damaged.
    Bytes DamagedRecord()
    {
        const uint8_t channels = uint8_t(random_() % 2 + 1);
        const uint16_t bits = random_() % 2 == 0 ? 8 : 16;
        const uint32_t frames = random_() % 400 + 4;
        test_support::StoredSample sample =
            test_support::ToneSample(500.0, 8000 + random_() % 40000, frames, channels, bits);
        sample.flags = random_() % 3 == 0 ? uint32_t(random_()) & 0x7F : 0;
        Bytes bytes = test_support::SampleRecord(sample);
        const int damages = int(random_() % 3) + 1;
        for (int d = 0; d < damages; ++d) {
            switch (random_() % 7) {
            case 0:  // bits per sample
                bkWriteU16(bytes.data(), 64, uint16_t(random_() % 4 == 0 ? random_() : random_() % 33));
                break;
            case 1:  // rate
                bkWriteU32(bytes.data(), 48, random_() % 3 == 0 ? 0 : uint32_t(random_()));
                break;
            case 2:  // frames: a few too many, or anything
                bkWriteU32(bytes.data(), 52, random_() % 2 == 0 ? frames + uint32_t(random_() % 8) : uint32_t(random_()));
                break;
            case 3:  // channel count
                bytes[60] = uint8_t(random_() % 4 == 0 ? random_() : random_() % 4);
                break;
            case 4:  // cut short, sometimes inside the header
                bytes.resize(random_() % bytes.size());
                break;
            case 5:  // a byte anywhere in the fields
                if (bytes.size() > 48)
                    bytes[48 + random_() % std::min<size_t>(32, bytes.size() - 48)] ^= uint8_t(1u << (random_() % 8));
                break;
            default:  // the volume group
                if (bytes.size() > 61)
                    bytes[61] = uint8_t(random_());
                break;
            }
        }
        return bytes;
    }

    sound_tests::SampleSession session_;
    std::mt19937 random_;
};

bool AllVoicesFree()
{
    for (int v = 0; v < kSoundVoiceCount; ++v) {
        if (bsGetVoiceState(v) != kVoiceFree || bsGetVoice(v)->buffer != nullptr)
            return false;
    }
    return true;
}

TEST_F(SampleFuzz, DamagedRecordsAreFixedUpOrRefusedAndEndCleanly)
{
    test_support::PackageTestHeap packageHeap;
    const uint32_t liveBlocks = packageHeap.LiveBlocks();
    int accepted = 0;
    int refused = 0;
    for (uint32_t seed : kSeeds) {
        random_.seed(seed);
        for (int c = 0; c < kCasesPerSeed; ++c) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(c));
            const Bytes bytes = DamagedRecord();
            test_support::MessageCapture messages;
            bool fixedUp = false;
            {
                test_support::GuardPageBytes guarded(bytes);
                int registerFlag = 1;
                bkResource* resource = bLoadSampleByCRC(nullptr, "PAKLOADED", kNameHash, &registerFlag,
                                                        guarded.data(), guarded.size());
                fixedUp = resource != nullptr;
                if (resource != nullptr) {
                    ++accepted;
                    EXPECT_EQ(messages.Messages().size(), 0u);
                    auto* sample = reinterpret_cast<bsSample*>(resource);
                    EXPECT_LE(uint64_t(sample->pcmSize) + 80, bytes.size());
                    const Vector3 at = {3.0f, 0.0f, 4.0f, 1.0f};
                    // The caller's flags cancel the sample's exclusivity bits, so both starts get a voice.
                    const uint32_t cancel = sample->flags & (kPlayStopSame | kPlayDeclineSame | kPlayStopAny |
                                                             kPlayDeclineAny);
                    const int flat = bsStartSample(sample, 200, -40, 0, cancel);
                    const int placed = bsStartSampleAt(sample, at, 255, 30000, cancel, 1.0f, 50.0f);
                    EXPECT_TRUE(flat >= 0 || messages.Has("bPlaySample:"));
                    EXPECT_TRUE(placed >= 0 || messages.Has("bPlaySample:"));
                    EXPECT_EQ(bReleaseSample(resource), 1);
                } else {
                    ++refused;
                    EXPECT_EQ(messages.Messages().size(), 1u);
                    EXPECT_EQ(messages.CountStartingWith("bLoadSampleByCRC:"), 1);
                }
            }
            EXPECT_TRUE(AllVoicesFree());

            // Every fifth case also goes through a package: the kernel's fix-up agrees, and
            // the sample goes with its package.
            if (c % 5 == 0) {
                messages.Clear();
                ASSERT_TRUE(session_.LoadRecord("fuzzed", bytes));
                EXPECT_EQ(sound_tests::SampleSession::Find("fuzzed") != nullptr, fixedUp);
                session_.Unload();
                EXPECT_EQ(sound_tests::SampleSession::Find("fuzzed"), nullptr);
            }
        }
    }
    EXPECT_EQ(packageHeap.LiveBlocks(), liveBlocks);
    // Both outcomes were reached.
    EXPECT_GT(accepted, 20);
    EXPECT_GT(refused, 20);
}

} // namespace
