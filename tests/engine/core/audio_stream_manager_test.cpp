// The audio-stream manager over the sound layer's real stream slots: groups pushed and popped,
// plays queued and taken up by mode into the two slots, yielding streams, stops with and
// without fades and requeues, and positional emitters attenuated and panned by the listener.
// Streams come from the stream and package writers; the frame step is the test's. The slots
// wait for their files (no loader runs), which is all the manager needs of them here.

#include "engine/core/audio_stream_manager.h"
#include "engine/core/frame_loop.h"
#include "maths/matrix.h"
#include "media/sound/audio_streams.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/package_writer.h"
#include "support/sound_session.h"
#include "support/stream_session.h"
#include "support/stream_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::PackedNameHash;

const uint32_t kMusic = HashName("Music");
const uint32_t kAmbience = HashName("Ambience");

class StreamManagerTest : public testing::Test {
protected:
    StreamManagerTest()
    {
        savedStep_ = timedelta;
        bkInitResources();
        bsInstallAudioStreamType();
        session_ = std::make_unique<test_support::SoundSession>();
        bsInitStreams();
        bkCreateLoadQueue();
        test_support::PackageWriter writer;
        for (const char* name : {"theme", "storm", "waves"}) {
            test_support::StoredAudioStream stream;
            stream.lengthSamples = 22050;
            const std::vector<int16_t> tone(22050, 1000);
            test_support::AddAudioStream(writer, name, stream, {tone});
        }
        EXPECT_EQ(test_support::LoadPackageImage(writer.Build(), "streams.pc", &package_), 0);
        if (package_ != nullptr)
            bkFixupPackageResources(package_, "PAKLOADED");
        manager_ = std::make_unique<CQAudioStreamManager>();
        manager_->Init();
        bsSetListener(&identity_);
    }
    ~StreamManagerTest() override
    {
        manager_.reset();
        bsResetListener();
        bkCancelQueuedLoads();
        bkDestroyLoadQueue();
        if (package_ != nullptr)
            bkReleasePackage(package_, 0);
        bkReleaseAllResources();
        session_.reset();
        bsRemoveAudioStreamType();
        bkShutdownResources();
        timedelta = savedStep_;
    }
    bool Ready() const { return bsFindAudioStream(PackedNameHash("theme")) != nullptr && bsGetGate() != 0; }
    static uint32_t Sound(const char* name) { return PackedNameHash(name); }
    void Frame(float seconds)
    {
        timedelta = seconds;
        manager_->Update();
    }
    const CQAudioStream* InState(int state) const
    {
        for (int i = 0; i < manager_->TableSize(); ++i)
            if ((manager_->Streams()[i].flags & kManagedStreamInUse) && manager_->Streams()[i].state == state)
                return &manager_->Streams()[i];
        return nullptr;
    }
    int InUse() const
    {
        int count = 0;
        for (int i = 0; i < manager_->TableSize(); ++i)
            count += (manager_->Streams()[i].flags & kManagedStreamInUse) ? 1 : 0;
        return count;
    }

    std::unique_ptr<test_support::SoundSession> session_;
    std::unique_ptr<CQAudioStreamManager> manager_;
    Package* package_ = nullptr;
    Matrix44 identity_ = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    float savedStep_ = 0.0f;
};

TEST_F(StreamManagerTest, GroupsAreCountedByTheirNameWithoutCaseAndUnknownNamesChangeNothing)
{
    CQAudioStreamGroup* music = manager_->PushStreamGroup("Music", 1.0f, 0, 1);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(manager_->PushStreamGroup("MUSIC", 1.0f, 0, 0), music);
    EXPECT_EQ(music->pushCount, 2);
    EXPECT_EQ(music->prime, 1) << "the first push's";
    EXPECT_EQ(music->volume, 127);
    const std::string longName(40, 'x');
    CQAudioStreamGroup* wide = manager_->PushStreamGroup(longName.c_str(), 1.0f, 0, 0);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::string(wide->name), std::string(31, 'x')) << "31 characters kept";
    EXPECT_EQ(wide->nameHash, HashName(longName.c_str())) << "the hash of the whole name";

    EXPECT_EQ(manager_->PopStreamGroup(HashName("nothing"), 1.0f), 0);
    EXPECT_EQ(manager_->PauseGroup(HashName("nothing")), 0);
    EXPECT_EQ(manager_->ResumeGroup(kMusic), 0) << "not paused";
    EXPECT_EQ(manager_->PopStreamGroup(kMusic, 1.0f), 1);
    EXPECT_EQ(manager_->FindGroup(kMusic), music);
    EXPECT_EQ(manager_->PopStreamGroup(kMusic, 1.0f), 1);
    EXPECT_EQ(manager_->FindGroup(kMusic), nullptr) << "freed at 0";
    manager_->PopAll(0.0f);
    EXPECT_EQ(manager_->FirstGroup(), nullptr);
}

TEST_F(StreamManagerTest, APlayNeedsAPushedGroupALoadedSoundAndAFreeRecord)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    EXPECT_EQ(manager_->Play(Sound("theme"), kMusic, 0, 0, 1.0f, 1.0f, nullptr, nullptr, 0, nullptr), nullptr)
        << "group never pushed";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    EXPECT_EQ(manager_->Play(Sound("missing"), kMusic, 0, 0, 1.0f, 1.0f, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(manager_->Play(0, kMusic, 0, 0, 1.0f, 1.0f, nullptr, nullptr, 0, nullptr), nullptr);
    for (int i = 0; i < manager_->TableSize(); ++i)
        ASSERT_NE(manager_->Play(Sound("theme"), kMusic, 0, kPlayStreamKeepGroup, 1.0f, 1.0f, nullptr, nullptr, 0,
                                 nullptr),
                  nullptr);
    EXPECT_EQ(manager_->TableSize(), 16) << "\"maxstreams\"";
    EXPECT_EQ(manager_->Play(Sound("theme"), kMusic, 0, kPlayStreamKeepGroup, 1.0f, 1.0f, nullptr, nullptr, 0,
                             nullptr),
              nullptr)
        << "the table is full";
    EXPECT_EQ(manager_->FindGroup(kMusic)->pending, 16);
    manager_->Play(Sound("theme"), kMusic, 0, 0, 1.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(InUse(), 1) << "a play without flag 0x40 stops the group's queued streams";
    EXPECT_EQ(manager_->FindGroup(kMusic)->pending, 1);
}

struct PlayCase {
    const char* name;
    int mode;
    uint32_t playFlags;
    float fade;
    float level;
    float rate;
    uint32_t streamFlags;
};

void PrintTo(const PlayCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayRecord : public StreamManagerTest, public testing::WithParamInterface<PlayCase> {};

TEST_P(PlayRecord, FadesAndFlagsFollowTheModeAndPlayFlags)
{
    const PlayCase& c = GetParam();
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    const CQAudioStream* stream =
        manager_->Play(Sound("theme"), kMusic, c.mode, c.playFlags, c.fade, 0.5f, nullptr, nullptr, 1234, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->state, kAudioStreamQueued);
    EXPECT_FLOAT_EQ(stream->level, c.level);
    EXPECT_FLOAT_EQ(stream->fadeRate, c.rate);
    EXPECT_EQ(stream->flags, c.streamFlags);
    EXPECT_EQ(stream->pitch, 0.5f);
    EXPECT_EQ(stream->startPosition, 1234);
    EXPECT_EQ(stream->generation, 1);
    EXPECT_FLOAT_EQ(stream->lengthMs, 1000.0f) << "22050 samples at 22050 Hz";
    EXPECT_EQ(stream->volume[0], 1.0f);
    EXPECT_EQ(stream->targetVolume[0], 1.0f);
    EXPECT_EQ(stream->volume[1], 0.0f) << "one channel";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PlayRecord,
    testing::Values(PlayCase{"fade_in", 0, 0, 2.0f, 0.0f, 0.5f, 0x401},
                    PlayCase{"fade_in_when_silent", 1, kPlayStreamLoop, 4.0f, 0.0f, 0.25f, 0x403},
                    PlayCase{"fade_in_without_time_is_full_at_once", 0, 0, 0.0f, 1.0f, 0.0f, 0x401},
                    PlayCase{"at_once", 2, kPlayStreamYields, 2.0f, 1.0f, 0.0f, 0x421},
                    PlayCase{"preload_paused", 3, kPlayStreamHold, 2.0f, 1.0f, 0.0f, 0x405},
                    PlayCase{"other_mode", 7, 0, 2.0f, 1.0f, 0.5f, 0x401},
                    PlayCase{"resume_and_400", 0, kPlayStreamResume | kPlayStreamFlag100, 1.0f, 0.0f, 1.0f, 0x541},
                    PlayCase{"flag_200_keeps_the_start", 0, kPlayStreamFlag200, 1.0f, 0.0f, 1.0f, 0x1001},
                    PlayCase{"time_scaled", 0, kPlayStreamTimeScaled | kPlayStreamFlag1000, 1.0f, 0.0f, 1.0f,
                             0x1C01}),
    test_support::CaseNameFrom(&PlayCase::name));

TEST_F(StreamManagerTest, TwoSlotsAreSharedAndAYieldingStreamGivesItsUp)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    manager_->PushStreamGroup("Ambience", 0.0f, 0, 0);
    manager_->PushStreamGroup("Voices", 0.0f, 0, 0);
    EXPECT_EQ(manager_->FreeSlots(), 2);
    CQAudioStream* music = manager_->Play(Sound("theme"), kMusic, 0, 0, 1.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    CQAudioStream* preload =
        manager_->Play(Sound("storm"), kAmbience, 3, kPlayStreamYields, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    Frame(0.0f);
    EXPECT_EQ(music->state, kAudioStreamFadingIn);
    EXPECT_EQ(manager_->FindGroup(kMusic)->current, music);
    EXPECT_EQ(preload->state, kAudioStreamPreloading);
    EXPECT_EQ(manager_->ActiveCount(), 2);
    EXPECT_EQ(manager_->FreeSlots(), 0);
    EXPECT_EQ(bsPlayingStreamCount(), 0) << "both slots wait for their files";
    EXPECT_NE(Sound("theme"), 0u);

    CQAudioStream* voice =
        manager_->Play(Sound("waves"), HashName("Voices"), 0, 0, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(voice, nullptr);
    Frame(0.0f);
    EXPECT_EQ(voice->state, kAudioStreamFadingIn) << "took the yielding stream's slot";
    EXPECT_EQ(preload->state, kAudioStreamQueued) << "requeued";
    EXPECT_EQ(manager_->FindGroup(kAmbience)->current, nullptr);
    EXPECT_EQ(manager_->ActiveCount(), 2);

    // With no slot free and nothing yielding, the queued stream waits.
    Frame(0.0f);
    EXPECT_EQ(preload->state, kAudioStreamQueued);
}

TEST_F(StreamManagerTest, FadesRunOnTheFrameStepAndAStoppedStreamFreesItsRecordAndSlot)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    CQAudioStream* music = manager_->Play(Sound("theme"), kMusic, 0, 0, 2.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    Frame(0.5f);  // taken up
    ASSERT_EQ(music->state, kAudioStreamFadingIn);
    Frame(0.5f);
    EXPECT_FLOAT_EQ(music->level, 0.25f) << "0.5 s at 1/2 per second";
    Frame(1.5f);
    EXPECT_EQ(music->state, kAudioStreamPlaying);
    EXPECT_EQ(music->level, 1.0f);
    manager_->Stop(music, 4.0f, 0);
    EXPECT_EQ(music->state, kAudioStreamFadingOut);
    EXPECT_FLOAT_EQ(music->fadeRate, 0.25f);
    Frame(2.0f);
    EXPECT_FLOAT_EQ(music->level, 0.5f);
    manager_->Stop(music, 1.0f, 0);
    EXPECT_FLOAT_EQ(music->fadeRate, 1.0f) << "a fading stream takes the new rate";
    Frame(0.6f);
    EXPECT_EQ(music->flags, 0u) << "below 0: stopped and freed";
    EXPECT_EQ(manager_->ActiveCount(), 0);
    EXPECT_EQ(manager_->FindGroup(kMusic)->current, nullptr);
}

TEST_F(StreamManagerTest, PushingTwiceAndPoppingOnceBringsBackTheFirstGenerationsStream)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    CQAudioStream* first = manager_->Play(Sound("theme"), kMusic, 0, 0, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    Frame(0.1f);
    Frame(0.1f);
    ASSERT_EQ(first->state, kAudioStreamPlaying);
    CQAudioStreamGroup* music = manager_->PushStreamGroup("Music", 1.0f, 0, 0);
    EXPECT_EQ(first->state, kAudioStreamFadingOut);
    EXPECT_NE(first->flags & kManagedStreamRequeue, 0u);
    CQAudioStream* second = manager_->Play(Sound("storm"), kMusic, 0, 0, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(second->generation, 2);
    Frame(0.5f);
    EXPECT_EQ(music->following, second) << "behind the fading current";
    Frame(0.6f);
    EXPECT_EQ(first->state, kAudioStreamQueued) << "faded out and requeued";
    EXPECT_EQ(music->current, second);
    EXPECT_EQ(music->pending, 0) << "the requeued stream is of the first generation";

    EXPECT_EQ(manager_->PopStreamGroup(kMusic, 1.0f), 1);
    EXPECT_EQ(music->pushCount, 1);
    EXPECT_EQ(second->state, kAudioStreamFadingOut);
    EXPECT_EQ(music->pending, 1);
    Frame(1.1f);
    EXPECT_EQ(second->flags, 0u) << "faded out and freed";
    EXPECT_EQ(music->current, first) << "the first generation's stream plays again";
    EXPECT_EQ(first->state, kAudioStreamFadingIn);
}

TEST_F(StreamManagerTest, PausingIsCountedAndOnlyPreloadsTakeUpInAPausedGroup)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    EXPECT_EQ(manager_->PauseGroup(kMusic), 1);
    EXPECT_EQ(manager_->PauseGroup(kMusic), 1);
    CQAudioStream* faded = manager_->Play(Sound("theme"), kMusic, 0, 0, 1.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    Frame(0.1f);
    EXPECT_EQ(faded->state, kAudioStreamQueued) << "a paused group takes only mode 3";
    manager_->Play(Sound("storm"), kMusic, 3, 0, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    Frame(0.1f);
    EXPECT_NE(InState(kAudioStreamPreloading), nullptr);
    EXPECT_EQ(manager_->ResumeGroup(kMusic), 1);
    EXPECT_EQ(manager_->FindGroup(kMusic)->pauseCount, 1);
    EXPECT_EQ(manager_->ResumeGroup(kMusic), 1);
    EXPECT_EQ(manager_->ResumeGroup(kMusic), 0);
}

// Emitters: volume by the inner and outer distance, pan by direction.
struct EmitterCase {
    const char* name;
    float x;
    float z;
    bool plays;
    float volume;
    float pan;
};

void PrintTo(const EmitterCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmitterRange : public StreamManagerTest, public testing::WithParamInterface<EmitterCase> {};

TEST_P(EmitterRange, VolumeByDistanceAndPanBySineOfTheDirection)
{
    const EmitterCase& c = GetParam();
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Ambience", 0.0f, 0, 0);
    const Vector3 where = {c.x, 0.0f, c.z, 1.0f};
    CQAudioStreamEmitter* emitter = manager_->AddEmitter(&where, Sound("storm"), kAmbience, -1, 10.0f, 100.0f);
    ASSERT_NE(emitter, nullptr);
    emitter->flags = kStreamEmitterActive | kStreamEmitterVolumeByDistance | kStreamEmitterPanByDirection;
    emitter->volumeFactor = 0.8f;
    Frame(0.0f);
    if (!c.plays) {
        EXPECT_EQ(emitter->stream, nullptr);
        EXPECT_EQ(InUse(), 0);
        manager_->RemoveEmitter(emitter);
        return;
    }
    CQAudioStream* stream = emitter->stream;
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->mode, 2);
    EXPECT_EQ(stream->volume[0], 0.0f) << "starts silent";
    EXPECT_FLOAT_EQ(stream->targetVolume[0], c.volume) << "and fades up over a second";
    EXPECT_FLOAT_EQ(stream->volumeRate[0], 1.0f);
    Frame(0.0f);
    EXPECT_FLOAT_EQ(stream->volume[0], c.volume) << "sounding: set at once";
    EXPECT_NEAR(stream->pan[0], c.pan, 1e-5f);
    manager_->RemoveEmitter(emitter);
    EXPECT_EQ(stream->state, kAudioStreamFadingOut) << "released with a fade of 1 s";
    EXPECT_FLOAT_EQ(stream->fadeRate, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Positions, EmitterRange,
                         testing::Values(EmitterCase{"inside_the_inner_distance", 5.0f, 0.0f, true, 0.8f, 0.0f},
                                         EmitterCase{"at_the_inner_distance", 0.0f, -10.0f, true, 0.8f, 0.0f},
                                         // (55 - 100) / (10 - 100) = 0.5
                                         EmitterCase{"half_way", 0.0f, -55.0f, true, 0.4f, 0.0f},
                                         // angle pi - atan(1): sin = 0.70711
                                         EmitterCase{"ahead_right", 30.0f, 30.0f, true,
                                                     0.8f * (42.426407f - 100.0f) / -90.0f, 0.70710678f},
                                         // -atan(-1) - pi + 2pi: sin = -0.70711
                                         EmitterCase{"ahead_left", -30.0f, 30.0f, true,
                                                     0.8f * (42.426407f - 100.0f) / -90.0f, -0.70710678f},
                                         EmitterCase{"at_the_outer_distance", 100.0f, 0.0f, false, 0.0f, 0.0f},
                                         EmitterCase{"beyond", 0.0f, 150.0f, false, 0.0f, 0.0f}),
                         test_support::CaseNameFrom(&EmitterCase::name));

TEST_F(StreamManagerTest, AnEmitterOfTheSameSoundFollowsTheOneThatMayBeFollowed)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Ambience", 0.0f, 0, 0);
    const Vector3 near = {0.0f, 0.0f, 5.0f, 1.0f};
    const Vector3 far = {0.0f, 0.0f, 500.0f, 1.0f};
    CQAudioStreamEmitter* leader = manager_->AddEmitter(&near, Sound("storm"), kAmbience, 0, 10.0f, 100.0f);
    CQAudioStreamEmitter* follower = manager_->AddEmitter(&near, Sound("storm"), kAmbience, 0, 10.0f, 100.0f);
    leader->flags = kStreamEmitterActive | kStreamEmitterMayBeFollowed;
    follower->flags = kStreamEmitterActive | kStreamEmitterFollowsSameSound;
    Frame(0.0f);
    ASSERT_NE(leader->stream, nullptr);
    EXPECT_EQ(follower->followed, leader);
    EXPECT_EQ(follower->stream, leader->stream) << "one stream for both";
    EXPECT_EQ(InUse(), 1);

    leader->position = &far;
    Frame(0.0f);
    EXPECT_NE(leader->stream, nullptr) << "followed: it keeps playing, silenced";
    EXPECT_EQ(leader->stream->volume[0], 0.0f);
    follower->position = &far;
    Frame(0.0f);
    EXPECT_EQ(follower->stream, nullptr) << "a follower out of range drops the stream";
    EXPECT_EQ(follower->followed, nullptr);
    Frame(0.0f);
    EXPECT_EQ(leader->stream, nullptr) << "no longer followed: released";
    manager_->RemoveEmitter(follower);
    manager_->RemoveEmitter(leader);
}

// A stop asked for while another stop runs (here from a stopped stream's callback) is carried
// out when that stop returns, not lost.
struct StopChain {
    CQAudioStreamManager* manager = nullptr;
    CQAudioStream* next = nullptr;
    int stopped = 0;
};

void StopNextOnStopped(CQAudioStream*, int event, const void*, void* user)
{
    auto* chain = static_cast<StopChain*>(user);
    if (event != kStreamEventStopped)
        return;
    ++chain->stopped;
    if (chain->next != nullptr) {
        CQAudioStream* next = chain->next;
        chain->next = nullptr;
        chain->manager->Stop(next, 0.0f, 0);
    }
}

TEST_F(StreamManagerTest, AStopDeclinedWhileAnotherRunsIsCarriedOutAfter)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    manager_->PushStreamGroup("Ambience", 0.0f, 0, 0);
    StopChain chain;
    chain.manager = manager_.get();
    CQAudioStream* first =
        manager_->Play(Sound("theme"), kMusic, 3, 0, 0.0f, 1.0f, &StopNextOnStopped, &chain, 0, nullptr);
    CQAudioStream* second = manager_->Play(Sound("storm"), kAmbience, 3, 0, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    Frame(0.0f);
    ASSERT_EQ(first->state, kAudioStreamPreloading);
    ASSERT_EQ(second->state, kAudioStreamPreloading);
    chain.next = second;
    manager_->Stop(first, 0.0f, 0);
    EXPECT_EQ(chain.stopped, 1);
    EXPECT_EQ(first->flags, 0u);
    EXPECT_EQ(second->flags, 0u) << "the stop asked for during the first one was carried out";
    EXPECT_EQ(manager_->ActiveCount(), 0);
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(1)->owner, nullptr);
}

TEST_F(StreamManagerTest, DestructionReleasesEveryStreamAtOnce)
{
    if (!Ready())
        GTEST_SKIP() << "no stream type or sound service";
    manager_->PushStreamGroup("Music", 0.0f, 0, 0);
    manager_->PushStreamGroup("Ambience", 0.0f, 0, 0);
    manager_->Play(Sound("theme"), kMusic, 0, 0, 1.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    manager_->Play(Sound("storm"), kAmbience, 3, 0, 0.0f, 1.0f, nullptr, nullptr, 0, nullptr);
    const Vector3 near = {0.0f, 0.0f, 1.0f, 1.0f};
    manager_->AddEmitter(&near, Sound("waves"), kMusic, -1, 10.0f, 100.0f);
    Frame(0.0f);
    ASSERT_NE(bsGetAudioStreamSlot(0)->owner, nullptr);
    manager_.reset();
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(1)->owner, nullptr);
}

// A real stream through the loader and the device: the manager refreshes its time and sets its
// level once the slot plays; one second long with a fade time of 2 s, it starts to fade out at
// once (its end is nearer than the fade) unless it loops.
class PlayingStream : public testing::TestWithParam<bool> {};

TEST_P(PlayingStream, ANonLoopingStreamFadesOutItsFadeTimeBeforeItsEnd)
{
    const bool loops = GetParam();
    test_support::StreamSession session;
    if (!session.Ready())
        GTEST_SKIP() << "no loader or sound device";
    test_support::PackageWriter writer;
    test_support::StoredAudioStream stored;
    stored.lengthSamples = 22050;
    test_support::AddAudioStream(writer, "song", stored, {std::vector<int16_t>(22050, 2000)});
    ASSERT_NE(session.Load(writer, "songs.pc"), nullptr);
    const float savedStep = timedelta;
    {
        CQAudioStreamManager manager;
        ASSERT_EQ(manager.Init(), 1);
        manager.PushStreamGroup("Music", 0.0f, 0, 0);
        CQAudioStream* song = manager.Play(PackedNameHash("song"), kMusic, 0, loops ? kPlayStreamLoop : 0u, 2.0f, 1.0f,
                                           nullptr, nullptr, 0, nullptr);
        ASSERT_NE(song, nullptr);
        timedelta = 0.0f;
        manager.Update();
        ASSERT_EQ(song->state, kAudioStreamFadingIn);
        bsAudioStream* sound = song->sound;
        ASSERT_TRUE(test_support::StreamSession::UpdateUntil(
            [&] { return sound->slot != nullptr && sound->slot->state == kStreamPlaying; }));
        timedelta = 2.5f;
        manager.Update();
        EXPECT_EQ(song->state, kAudioStreamPlaying) << "full level after 2.5 s at 1/2 per second";
        EXPECT_GE(song->timePlayed, 0.0f);
        EXPECT_EQ(sound->slot->volume[0], 0) << "levels applied before the fade moved: level 0";
        timedelta = 0.0f;
        manager.Update();
        EXPECT_EQ(sound->slot->volume[0], 127) << "master 1 x level 1 x channel 1 x group 127";
        EXPECT_EQ(song->state, loops ? kAudioStreamPlaying : kAudioStreamFadingOut);
        EXPECT_EQ((sound->slot->flags & kStreamSlotLoop) != 0, loops) << "the loop bit differs from the record's";
    }
    timedelta = savedStep;
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr) << "the manager's end stopped it";
}

INSTANTIATE_TEST_SUITE_P(Loop, PlayingStream, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "looping" : "once");
                         });

} // namespace
