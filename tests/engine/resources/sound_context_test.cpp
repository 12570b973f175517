// The sound context and its handles on the real sound layer: one-shots resolved as a patch, a
// sample or the sample named with ".wav"; handles bound to samples and patches, their start
// delays from the shared generator, fades, repeats, pausing, distances and their release by name
// and tag. Samples and banks come from the sound and bank writers; the clock is the test's.

#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/sound_bank_scene.h"
#include "support/sound_bank_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sound_bank_test::SampleHash;
using sound_bank_test::SoundBankScene;
using test_support::SoundBankRecord;
using test_support::WrittenBank;
using test_support::WrittenPatch;
using test_support::WrittenSound;

// Names in the package: "bell" is both a patch and a sample; "horn" only a sample; "gong.wav" a
// sample found through the name without its extension; "chime" only a patch (of "horn").
const uint32_t kBell = SampleHash("bell");
const uint32_t kHorn = SampleHash("horn");
const uint32_t kGong = SampleHash("gong");
const uint32_t kChime = 0xC0000001;

class SoundContextTest : public testing::Test {
protected:
    SoundContextTest()
    {
        WrittenBank bank;
        WrittenPatch bell;
        bell.nameHash = kBell;
        WrittenSound sound;
        sound.sampleHash = kHorn;
        bell.sounds = {sound};
        WrittenPatch chime = bell;
        chime.nameHash = kChime;
        chime.flags = kPatchRetryStart;
        bank.patches = {bell, chime};
        scene_.Load({{"bell", SoundBankScene::Tone()},
                     {"horn", SoundBankScene::Tone()},
                     {"gong.wav", SoundBankScene::Tone()}},
                    {{"bank", SoundBankRecord(bank)}});
    }
    bool Ready() const { return scene_.DeviceReady() && bsFindSample(kHorn) != nullptr; }
    static void Advance(uint64_t ms) { sound_bank_test::g_ticks += ms; }
    // A handle of the context bound as the resource manager would bind it.
    SoundHandle* Bound(uint32_t nameHash, uint32_t flags = 0, int32_t level = 255)
    {
        SoundHandle* handle = context_.CreateSound(kAnyPackage, nameHash, 0, level, flags, nullptr);
        if (handle != nullptr)
            handle->Fixup(nullptr);
        return handle;
    }
    // Voices playing a sample (instances of patches included).
    static int VoicesPlaying(uint32_t sampleHash)
    {
        const bsSample* sample = bsFindSample(sampleHash);
        int count = 0;
        for (int v = 0; v < kSoundVoiceCount; ++v)
            if (bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample == sample)
                ++count;
        return count;
    }

    SoundBankScene scene_;
    CQSoundContext context_;
};

// One-shots: which kind of sound a name hash plays.
struct ResolveCase {
    const char* name;
    uint32_t hash;
    bool patch;           // answered an instance id (else a voice or -1)
    uint32_t sampleHash;  // the sample that sounds, 0 for none
};

void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneShot : public SoundContextTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(OneShot, APatchComesFirstThenTheSampleThenTheSampleWithWav)
{
    const ResolveCase& c = GetParam();
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    const int result = context_.PlaySample(c.hash, 200, 0, 0);
    if (c.sampleHash == 0) {
        EXPECT_EQ(result, -1);
        return;
    }
    if (c.patch) {
        EXPECT_GT(result, 0) << "an instance id";
        EXPECT_NE(bsGetPatchState(result), 0);
        EXPECT_EQ(VoicesPlaying(kBell), 0) << "not the sample of the same name";
    } else {
        ASSERT_GE(result, 0);
        EXPECT_EQ(bsGetVoice(result)->sample, bsFindSample(c.sampleHash));
        EXPECT_EQ(bsGetVoice(result)->baseLevel, 200);
        EXPECT_EQ(VoicesPlaying(c.sampleHash), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OneShot,
                         testing::Values(ResolveCase{"patch_and_sample_plays_the_patch", kBell, true, kHorn},
                                         ResolveCase{"sample_only", kHorn, false, kHorn},
                                         ResolveCase{"sample_with_wav", kGong, false, SampleHash("gong.wav")},
                                         ResolveCase{"nothing", SampleHash("missing"), false, 0}),
                         test_support::CaseNameFrom(&ResolveCase::name));

TEST_F(SoundContextTest, OneShotOptionsAddFlag200AndFollowThePosition)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    const int flat = context_.PlaySample(kHorn, 255, kSoundOptionFlag200, 0);
    ASSERT_GE(flat, 0);
    EXPECT_EQ(bsGetVoice(flat)->playFlags & 0x200, 0x200u);
    Vector3 where = {10.0f, 0.0f, 20.0f, 1.0f};
    const int fixed = context_.PlaySample3D(kHorn, 255, &where, 5.0f, 50.0f, 0, 0);
    ASSERT_GE(fixed, 0);
    EXPECT_EQ(bsGetVoice(fixed)->followedPosition, nullptr);
    EXPECT_EQ(bsGetVoice(fixed)->position.z, 20.0f);
    EXPECT_EQ(bsGetVoice(fixed)->minDistance, 5.0f);
    EXPECT_EQ(bsGetVoice(fixed)->maxDistance, 50.0f);
    const int follows = context_.PlaySample3D(kHorn, 255, &where, 5.0f, 50.0f, kSoundOptionFollow, 0);
    ASSERT_GE(follows, 0);
    EXPECT_EQ(bsGetVoice(follows)->followedPosition, &where);
    EXPECT_EQ(context_.PlaySample3D(SampleHash("missing"), 255, &where, 5.0f, 50.0f, 0, 0), -1);
    bsStopAllVoices();
}

TEST_F(SoundContextTest, HandlesBindSampleThenWavThenPatch)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* bell = Bound(kBell);
    SoundHandle* gong = Bound(kGong);
    SoundHandle* chime = Bound(kChime);
    SoundHandle* missing = Bound(SampleHash("missing"));
    EXPECT_EQ(bell->sample, bsFindSample(kBell)) << "a handle prefers the sample";
    EXPECT_EQ(bell->patch, nullptr);
    EXPECT_EQ(gong->sample, bsFindSample(SampleHash("gong.wav")));
    EXPECT_EQ(chime->patch, bsFindSoundPatch(kChime));
    EXPECT_EQ(chime->GetData(), chime->patch);
    EXPECT_EQ(missing->Fixup(nullptr), 0);
    EXPECT_EQ(missing->GetData(), nullptr);
    missing->Play();
    Advance(10);
    context_.Update(0.01f);
    EXPECT_FALSE(missing->IsStarted()) << "an unbound handle never starts";
    EXPECT_EQ(context_.HandleCount(), 4);
}

TEST_F(SoundContextTest, ConstructionDefaults)
{
    SoundHandle* handle = context_.CreateSound(kAnyPackage, kHorn, 0x1234, 99, 0, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->minDistance, 900000.0f);
    EXPECT_EQ(handle->maxDistance, 1000000.0f);
    EXPECT_EQ(handle->level, 99) << "the level given";
    EXPECT_EQ(handle->currentLevel, 99);
    EXPECT_EQ(handle->voice, -1);
    EXPECT_EQ(handle->tag, 0x1234u);
    EXPECT_EQ(handle->owner, &context_);
    EXPECT_EQ(handle->type, kResourceTypeSoundPatchOld);
}

// Start delays: from the shared generator between the two delays, or the minimum.
struct DelayCase {
    const char* name;
    float minDelay;
    float maxDelay;
};

void PrintTo(const DelayCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartDelay : public SoundContextTest, public testing::WithParamInterface<DelayCase> {};

TEST_P(StartDelay, StartsWhenTheDrawnDelayHasPassed)
{
    const DelayCase& c = GetParam();
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    bkRandomSeed = 12345;
    uint32_t state = 12345;
    const float hi = c.maxDelay > c.minDelay ? c.maxDelay : c.minDelay;
    const float expectedMs = c.minDelay < hi
                                 ? (c.minDelay + (hi - c.minDelay) * float(sound_bank_test::NextRandom(&state)) / 32767.0f) * 1000.0f
                                 : hi * 1000.0f;
    SoundHandle* handle = Bound(kHorn);
    handle->minDelay = c.minDelay;
    handle->maxDelay = c.maxDelay;
    handle->Play();
    EXPECT_FLOAT_EQ(handle->startDelayMs, expectedMs);
    EXPECT_GE(handle->startDelayMs, c.minDelay * 1000.0f);
    EXPECT_LE(handle->startDelayMs, hi * 1000.0f);
    const uint64_t due = uint64_t(std::ceil(expectedMs));
    Advance(due - 1);
    context_.Update(0.0f);
    EXPECT_FALSE(handle->IsStarted()) << "1 ms early";
    Advance(1);
    context_.Update(0.0f);
    EXPECT_TRUE(handle->IsStarted());
    EXPECT_EQ(VoicesPlaying(kHorn), 1);
}

INSTANTIATE_TEST_SUITE_P(Delays, StartDelay,
                         testing::Values(DelayCase{"one_to_three_seconds", 1.0f, 3.0f},
                                         DelayCase{"maximum_below_minimum", 2.0f, 0.5f},
                                         DelayCase{"fixed", 0.5f, 0.5f}),
                         test_support::CaseNameFrom(&DelayCase::name));

TEST_F(SoundContextTest, AFadeInRisesOverItsTimeAndAFadeOutHalfWayStartsFromTheLevelReached)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* handle = Bound(kHorn);
    handle->fadeInMs = 2000.0f;
    handle->Play();
    context_.Update(0.0f);
    ASSERT_TRUE(handle->IsStarted());
    EXPECT_EQ(handle->currentLevel, 0) << "starts silent";
    const int voice = handle->voice;
    Advance(500);
    context_.Update(0.0f);
    EXPECT_EQ(handle->currentLevel, 63) << "255 x 500 / 2000, truncated";
    EXPECT_EQ(bsGetVoice(voice)->baseLevel, 63);
    Advance(500);
    handle->fadeOutMs = 2000.0f;  // half-way: the fade-out starts from about half
    context_.Update(0.0f);
    EXPECT_EQ(handle->fadeInMs, 0.0f) << "the fade-in ends";
    context_.Update(0.0f);
    EXPECT_EQ(handle->currentLevel, 127) << "g = 1 - 1000 / 2000 of 255";
    Advance(900);
    context_.Update(0.0f);
    EXPECT_EQ(handle->currentLevel, int(0.05f * 255.0f));
    Advance(100);
    context_.Update(0.0f);
    EXPECT_FALSE(handle->IsActive()) << "the fade-out ends in a stop";
    EXPECT_EQ(VoicesPlaying(kHorn), 0);
}

// Fade times no caller should give: the faded level is worked out as a float and truncated
// into the level's range, so a fade-in of a denormal length is over at once and one of a huge
// or infinite length stays silent, never a level outside 0..255.
struct HostileFadeCase {
    const char* name;
    float fadeInMs;
    int32_t levelAfterHalfASecond;
    bool fadeEnded;
};

void PrintTo(const HostileFadeCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.fadeInMs << " ms)";
}

class HostileFade : public SoundContextTest, public testing::WithParamInterface<HostileFadeCase> {};

TEST_P(HostileFade, TheFadedLevelStaysInItsRange)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    const HostileFadeCase& c = GetParam();
    SoundHandle* handle = Bound(kHorn);
    handle->fadeInMs = c.fadeInMs;
    handle->Play();
    context_.Update(0.0f);
    ASSERT_TRUE(handle->IsStarted());
    Advance(500);
    context_.Update(0.0f);
    EXPECT_EQ(handle->currentLevel, c.levelAfterHalfASecond);
    EXPECT_EQ(bsGetVoice(handle->voice)->baseLevel, c.levelAfterHalfASecond);
    EXPECT_EQ(handle->fadeInMs == 0.0f, c.fadeEnded);
    if (!c.fadeEnded) {
        // A new level during the fade is faded the same way.
        handle->SetVolume(200);
        EXPECT_EQ(handle->currentLevel, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HostileFade,
    testing::Values(HostileFadeCase{"denormal", std::numeric_limits<float>::denorm_min(), 255, true},
                    HostileFadeCase{"huge", 3.0e38f, 0, false},
                    HostileFadeCase{"infinite", std::numeric_limits<float>::infinity(), 0, false}),
    test_support::CaseNameFrom(&HostileFadeCase::name));

TEST_F(SoundContextTest, AFullFadeInReachesTheLevel)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* handle = Bound(kHorn, 0, 200);
    handle->fadeInMs = 2000.0f;
    handle->Play();
    context_.Update(0.0f);
    Advance(2000);
    context_.Update(0.0f);
    EXPECT_EQ(handle->currentLevel, 200);
    EXPECT_EQ(handle->fadeInMs, 0.0f);
    handle->SetVolume(100);
    EXPECT_EQ(bsGetVoice(handle->voice)->baseLevel, 100) << "no fade: at once";
}

TEST_F(SoundContextTest, RepeatsPlayAgainWhenTheSoundEndsAndStopAfterTheLast)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* handle = Bound(kHorn);
    handle->repeatCount = 1;
    handle->Play();
    context_.Update(0.0f);
    ASSERT_TRUE(handle->IsStarted());
    context_.Update(0.0f);
    EXPECT_NE(handle->soundFlags & kSoundWatching, 0u) << "watching once it sounds";
    bsStopVoice(handle->voice);  // the sound ends
    context_.Update(0.0f);
    EXPECT_TRUE(handle->IsActive());
    EXPECT_EQ(handle->repeatsLeft, 0);
    context_.Update(0.0f);
    EXPECT_TRUE(handle->IsStarted()) << "played again";
    EXPECT_EQ(VoicesPlaying(kHorn), 1);
    context_.Update(0.0f);
    bsStopVoice(handle->voice);
    context_.Update(0.0f);
    EXPECT_FALSE(handle->IsActive()) << "no repeats left";
}

TEST_F(SoundContextTest, APositionalHandleWithoutItsOwnDistancesUsesTheWideDefaults)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* wide = Bound(kHorn);
    wide->SetPosition({100.0f, 0.0f, 0.0f, 1.0f});
    wide->Play();
    context_.Update(0.0f);
    ASSERT_GE(wide->voice, 0);
    EXPECT_EQ(bsGetVoice(wide->voice)->minDistance, 900000.0f);
    EXPECT_EQ(bsGetVoice(wide->voice)->maxDistance, 1000000.0f);
    SoundHandle* own = Bound(kHorn);
    Transform* t = new Transform(0);  // the test's reference
    t->SetPositionXYZ(3.0f, 4.0f, 5.0f);
    own->AttachToTransform(t);
    EXPECT_EQ(t->ReferenceCount(), 2) << "the handle holds one";
    own->soundFlags |= kSoundFollow;
    own->SetDistances(10.0f, 20.0f);
    own->Play();
    context_.Update(0.0f);
    ASSERT_GE(own->voice, 0);
    EXPECT_EQ(bsGetVoice(own->voice)->followedPosition, &own->transform->position);
    EXPECT_EQ(bsGetVoice(own->voice)->minDistance, 10.0f);
    EXPECT_EQ(bsGetVoice(own->voice)->maxDistance, 20.0f);
    own->SetPosition({1.0f, 2.0f, 3.0f, 1.0f});
    EXPECT_EQ(own->transform, nullptr) << "a fixed position lets the transform go";
    EXPECT_EQ(t->ReferenceCount(), 1);
    own->Stop();  // the voice read the transform's position
    t->Release(0);
}

TEST_F(SoundContextTest, PauseAllAndResumeAll)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* sample = Bound(kHorn);
    SoundHandle* patch = Bound(kChime);
    sample->Play();
    patch->Play();
    context_.Update(0.0f);
    ASSERT_GE(sample->voice, 0);
    ASSERT_GT(patch->voice, 0);
    context_.PauseAll();
    EXPECT_EQ(bsGetVoiceState(sample->voice), kVoicePaused);
    EXPECT_NE(sample->soundFlags & kSoundPaused, 0u);
    EXPECT_NE(patch->soundFlags & kSoundPaused, 0u);
    context_.ResumeAll();
    EXPECT_EQ(bsGetVoiceState(sample->voice), kVoicePlaying);
    EXPECT_EQ(patch->soundFlags & kSoundPaused, 0u);
    EXPECT_NE(bsGetPatchState(patch->voice), 0);
}

TEST_F(SoundContextTest, StopByNameFindsTheWavNameAndReleaseByTagCounts)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* gong = context_.CreateSound(kAnyPackage, SampleHash("gong.wav"), 7, 255, 0, nullptr);
    gong->Fixup(nullptr);
    gong->Play();
    context_.Update(0.0f);
    ASSERT_TRUE(gong->IsStarted());
    context_.CreateSound(kAnyPackage, kHorn, 7, 255, 0, nullptr);
    context_.CreateSound(kAnyPackage, kBell, 8, 255, 0, nullptr);
    EXPECT_EQ(context_.StopSoundByName(kGong), 1) << "the name without its extension";
    EXPECT_EQ(VoicesPlaying(SampleHash("gong.wav")), 0);
    EXPECT_EQ(context_.HandleCount(), 2);
    EXPECT_EQ(context_.StopSoundByName(kGong), 0);
    EXPECT_EQ(context_.ReleaseSoundsByTag(7), 1);
    EXPECT_EQ(context_.ReleaseSoundsByTag(7), 0);
    ASSERT_NE(context_.First(), nullptr);
    EXPECT_EQ(context_.First()->nameHash, kBell);
}

TEST_F(SoundContextTest, AddAndPlayTakesAReferenceAndTheContextReleasesItsOwnOnDestruction)
{
    auto* context = new CQSoundContext();
    auto* handle = new SoundHandle(kAnyPackage, kHorn);
    EXPECT_EQ(context->AddAndPlaySound(handle), handle);
    EXPECT_EQ(handle->refCount, 2);
    EXPECT_TRUE(handle->IsActive());
    EXPECT_EQ(handle->owner, context);
    context->Release();
    EXPECT_EQ(handle->refCount, 1) << "the list's reference went";
    EXPECT_EQ(handle->owner, nullptr);
    EXPECT_FALSE(handle->IsActive());
    EXPECT_EQ(handle->nextHandle, handle) << "outside any list";
    handle->Release();
}

TEST_F(SoundContextTest, AHandleStillWantedPlaysAgainWhenItsPackageReturns)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    SoundHandle* handle = Bound(kHorn);
    handle->Play();
    context_.Update(0.0f);
    ASSERT_TRUE(handle->IsStarted());
    handle->Unload();
    EXPECT_EQ(handle->sample, nullptr);
    EXPECT_EQ(VoicesPlaying(kHorn), 0);
    EXPECT_TRUE(handle->IsActive()) << "still wanted";
    ASSERT_EQ(handle->Fixup(nullptr), 1);
    context_.Update(0.0f);
    EXPECT_TRUE(handle->IsStarted()) << "plays again";
    EXPECT_EQ(VoicesPlaying(kHorn), 1);
}

TEST_F(SoundContextTest, APatchThatCannotStartStopsUnlessItRetries)
{
    if (!Ready())
        GTEST_SKIP() << "no sound device";
    // No instance table: every patch start fails.
    bsFreeSoundInstances();
    SoundHandle* bell = Bound(kBell);
    SoundHandle* chime = Bound(kChime);  // the retry flag
    bell->patch = bsFindSoundPatch(kBell);
    bell->sample = nullptr;
    bell->Play();
    chime->Play();
    context_.Update(0.0f);
    EXPECT_FALSE(bell->IsActive()) << "a failed patch start stops";
    EXPECT_TRUE(chime->IsActive()) << "waits and tries again";
    EXPECT_FALSE(chime->IsStarted());
    bsInitSoundInstances();
    context_.Update(0.0f);
    EXPECT_TRUE(chime->IsStarted());
}

} // namespace
