#include "media/sound/sound_banks.h"

#include "media/sound/sound_modulators.h"
#include "media/sound/sound_sequences.h"
#include "platform/kernel/base/byte_order.h"
#include "support/guard_page_bytes.h"
#include "support/message_capture.h"
#include "support/sound_bank_scene.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace sound_bank_test;
using test_support::WrittenBank;
using test_support::WrittenBankLayout;
using test_support::WrittenEvent;
using test_support::WrittenModulator;
using test_support::WrittenPatch;
using test_support::WrittenSegment;
using test_support::WrittenSound;
using test_support::WrittenTrack;

constexpr uint32_t kBankSeeds[] = {0x5B4E4Bu, 0x1969u, 0xFACADEu};
constexpr int kBankCasesPerSeed = 60;
constexpr uint32_t kBankHash = 0x5B4E4B01u;
constexpr uint32_t kPatchBase = 0x30000000u;

// A good bank of random shape: sound patches with modulators of a few points each, and a
// sequence patch whose events name them.
Bytes RandomBank(std::mt19937& random, WrittenBankLayout* layout, int* patchCount)
{
    WrittenBank bank;
    const int sounds = int(random() % 3) + 1;
    for (int p = 0; p < sounds; ++p) {
        WrittenPatch patch;
        patch.nameHash = kPatchBase + uint32_t(p);
        patch.limitMode = uint16_t(random() % 6);
        patch.maxInstances = uint16_t(random() % 3);
        patch.priority = uint16_t(random() % 4);
        for (uint32_t s = 0; s < random() % 3 + 1; ++s) {
            WrittenSound sound;
            sound.sampleHash = SampleHash("loop");
            sound.randomLevel = uint8_t(random() % 50);
            sound.randomPitch = uint8_t(random() % 40);
            WrittenModulator m;
            m.flags = uint16_t(kModulatorEnvelope | kModulatorOscillator | (random() % 5));
            m.rate = 3.0f;
            m.depth = 0.2f;
            for (uint32_t i = 0; i < random() % 4; ++i)
                m.points.push_back({float(i) / 3.0f, float(random() % 255)});
            if (random() % 2 == 0)
                sound.levelModulator = {m};
            if (random() % 2 == 0)
                sound.pitchModulator = {m};
            if (random() % 2 == 0)
                sound.panModulator = {m};
            patch.sounds.push_back(sound);
        }
        bank.patches.push_back(patch);
    }
    WrittenPatch sequence;
    sequence.nameHash = kPatchBase + uint32_t(sounds);
    sequence.sequence = true;
    for (uint32_t t = 0; t < random() % 3 + 1; ++t) {
        WrittenTrack track;
        for (uint32_t g = 0; g < random() % 3 + 1; ++g) {
            WrittenSegment segment;
            for (uint32_t e = 0; e < random() % 3 + 1; ++e)
                segment.events.push_back(
                    WrittenEvent{float(random() % 30), uint16_t(random() % 2), {kPatchBase + random() % uint32_t(sounds)}});
            track.segments.push_back(segment);
        }
        sequence.tracks.push_back(track);
    }
    bank.patches.push_back(sequence);
    *patchCount = sounds + 1;
    return test_support::SoundBankRecord(bank, layout);
}

// One to three damages: a header word, a count inside a table, a length, or a stray bit.
void Damage(std::mt19937& random, Bytes& bytes, const WrittenBankLayout& l)
{
    const int damages = int(random() % 3) + 1;
    for (int d = 0; d < damages; ++d) {
        const uint32_t any = uint32_t(random());
        switch (random() % 8) {
        case 0:  // a table offset or the patch count
            bkWriteU32(bytes.data(), 52 + 4 * (random() % 14), random() % 2 == 0 ? any : any % (l.size + 64));
            break;
        case 1:  // a patch's count of sounds or tracks
            bkWriteU32(bytes.data(), l.patchTable + 72 * (random() % 2) + 60, any % 80);
            break;
        case 2:  // a modulator's point count
            if (l.modulatorTable != 0 && l.modulatorTable + 20 <= bytes.size())
                bytes[l.modulatorTable + 18] = uint8_t(any);
            break;
        case 3:  // a track's count of segments
            bkWriteU32(bytes.data(), l.trackTable + 4, any % 1000);
            break;
        case 4:  // a segment's count of events
            bkWriteU32(bytes.data(), l.segmentTable + 4, random() % 2 == 0 ? any : any % 50);
            break;
        case 5:  // an event's count of references
            bytes[l.eventArea + 6] = uint8_t(any);
            break;
        case 6:  // cut short
            bytes.resize(random() % bytes.size());
            return;
        default:  // a stray bit anywhere
            bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            break;
        }
    }
}

bool NothingPlays()
{
    for (int v = 0; v < kSoundVoiceCount; ++v) {
        if (bsGetVoiceState(v) != kVoiceFree || (bsGetVoiceFlags(v) & kVoiceHeldByInstance) != 0)
            return false;
    }
    return bsLiveSoundInstances() == 0 && bsLiveSoundSequences() == 0;
}

TEST(SoundBankFuzz, DamagedBanksAreFixedUpOrRefusedWholeAndEndCleanly)
{
    SoundBankScene scene;
    if (!scene.DeviceReady())
        GTEST_SKIP() << "no sound device";
    scene.Load({{"loop", SoundBankScene::Tone(4000, kPlayLoop)}}, {});
    int accepted = 0, refused = 0;
    std::mt19937 random;
    for (uint32_t seed : kBankSeeds) {
        random.seed(seed);
        for (int c = 0; c < kBankCasesPerSeed; ++c) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(c));
            WrittenBankLayout layout;
            int patches = 0;
            Bytes bytes = RandomBank(random, &layout, &patches);
            Damage(random, bytes, layout);
            test_support::MessageCapture messages;
            test_support::GuardPageBytes guarded(bytes);
            ASSERT_NE(guarded.data(), nullptr);
            int registerFlag = 1;
            bkResource* bank = bsFixupSoundBank(nullptr, "PAKLOADED", kBankHash, &registerFlag, guarded.data(),
                                                guarded.size());
            if (bank == nullptr) {
                ++refused;
                EXPECT_EQ(messages.Messages().size(), 1u);
                EXPECT_EQ(messages.CountStartingWith("bsFixupSoundBank:"), 1);
                for (int p = 0; p < patches; ++p)
                    EXPECT_EQ(bsFindSoundPatch(kPatchBase + uint32_t(p)), nullptr);
                continue;
            }
            ++accepted;
            EXPECT_EQ(messages.Messages().size(), 0u);
            // Whatever the bank says, playing every patch it registered and running it a while
            // stays inside it.
            auto* live = reinterpret_cast<bsSoundBank*>(bank);
            for (uint32_t p = 0; p < live->patchCount; ++p)
                bsPlayPatch(live->patches[p], 255, 0, 0, nullptr, nullptr);
            for (int frame = 0; frame < 12; ++frame)
                bsUpdateSoundBanks(1000 + 16 * frame);
            EXPECT_EQ(bsReleaseSoundBank(bank), 1);
            bkFreeResource(bank);
            EXPECT_TRUE(NothingPlays());
            for (int p = 0; p < patches; ++p)
                EXPECT_EQ(bsFindSoundPatch(kPatchBase + uint32_t(p)), nullptr);
        }
    }
    // Both outcomes occur, or the damages tell nothing.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
