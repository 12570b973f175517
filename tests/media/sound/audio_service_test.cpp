// The audio service switch: the legacy flag as the sound layer's gate, the lock's life, the
// answers of the entries a non-legacy service would have, and the audio jobs.

#include "media/sound/audio_service.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_startup.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/memory/memory.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

namespace {

struct LegacyScope {
    ~LegacyScope() { zvAudioSetLegacy(1); }
};

void JobCallback(zvAudioJob*, int32_t, int32_t) {}

} // namespace

TEST(AudioService, LegacyFlagIsTheSoundLayersGate)
{
    LegacyScope scope;
    EXPECT_EQ(zvAudioIsLegacy(), 1);
    EXPECT_EQ(bsGetGate(), 1);
    zvAudioSetLegacy(0);
    EXPECT_EQ(zvAudioIsLegacy(), 0);
    EXPECT_EQ(bsGetGate(), 0);
    zvAudioSetLegacy(1);
    EXPECT_EQ(bsGetGate(), 1);
}

TEST(AudioService, InitAnswersTheFlagAndShutdownDestroysTheLock)
{
    LegacyScope scope;
    EXPECT_EQ(zvAudioGetLock(), nullptr);
    EXPECT_EQ(zvAudioInit(0), 1);
    ASSERT_NE(zvAudioGetLock(), nullptr);
    EXPECT_EQ(zvAudioGetLock()->state & kLockCreated, kLockCreated);
    EXPECT_EQ(zvAudioUpdate(1.0f / 60.0f), 0);
    EXPECT_EQ(zvAudioGetService(0), nullptr);
    EXPECT_EQ(zvAudioFindMember(0x12345678u), nullptr);
    EXPECT_EQ(zvAudioShutdown(), 0);
    EXPECT_EQ(zvAudioGetLock(), nullptr);

    // Start-up stops on the answer 0.
    zvAudioSetLegacy(0);
    EXPECT_EQ(zvAudioInit(0), 0);
    EXPECT_EQ(zvAudioShutdown(), 0);
}

TEST(AudioService, ClosedGateStartsSoundWithoutADevice)
{
    LegacyScope scope;
    test_support::InitFlagsScope flags(test_support::kDefaultSoundInitFlags);
    zvAudioSetLegacy(0);
    EXPECT_EQ(bInitSound(), 1);
    EXPECT_EQ(bsGetDirectSound(), nullptr);
    EXPECT_EQ(bsVoicesReady(), 0);
    EXPECT_EQ(bsGetVoiceState(0), kVoiceFree);
    bShutdownSound();
}

TEST(AudioService, OpenGateStartsTheDeviceAndTheVoices)
{
    test_support::InitFlagsScope flags(test_support::kDefaultSoundInitFlags);
    EXPECT_EQ(bInitSound(), 1);
    EXPECT_EQ(bsDeviceReady(), 1);
    EXPECT_EQ(bsVoicesReady(), 1);
    bShutdownSound();
    EXPECT_EQ(bsDeviceReady(), 0);
    EXPECT_EQ(bsVoicesReady(), 0);
}

TEST(AudioService, JobStartsCountedOnceAndAloneAndGoesAtTheLastRelease)
{
    LegacyScope scope;
    zvAudioInit(0);
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    zvAudioJobOwner owner = {&params};
    zvAudioJob* job = zvAudioAlloc(&owner, JobCallback, 7, 9);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->referenceCount, 1);
    EXPECT_EQ(job->next, job);
    EXPECT_EQ(job->previous, job);
    EXPECT_EQ(job->owner, &owner);
    EXPECT_EQ(job->value, 7);
    EXPECT_EQ(job->secondValue, 9);
    EXPECT_STREQ(job->Name(), "");
    job->SetName("engine_loop");
    EXPECT_NE(job->nameHash, 0u);
    EXPECT_EQ(job->callback, &JobCallback);
    ++job->referenceCount;
    job->Release();
    EXPECT_EQ(job->referenceCount, 1);
    job->Release();
    zvAudioShutdown();
}

TEST(AudioService, JobWithoutAnOwnerComesFromTheDefaultHeap)
{
    zvAudioJob* job = zvAudioAlloc(nullptr, nullptr, 0, 0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->owner, nullptr);
    job->Release();
}
