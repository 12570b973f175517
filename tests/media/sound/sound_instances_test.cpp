#include "media/sound/sound_banks.h"

#include "media/sound/sound_listener.h"
#include "support/case_names.h"
#include "support/sound_bank_scene.h"
#include "support/sound_level_table.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

using namespace sound_bank_test;
using test_support::Millibels;
using test_support::WrittenBank;
using test_support::WrittenPatch;
using test_support::WrittenSound;

constexpr uint32_t kLow = 0x10000001;
constexpr uint32_t kHigh = 0x10000002;
constexpr uint32_t kLowest = 0x10000003;
constexpr uint32_t kTriple = 0x10000004;
constexpr uint32_t kGroupMate = 0x10000005;

WrittenSound LoopingTone()
{
    WrittenSound s;
    s.sampleHash = SampleHash("loop");
    return s;
}

WrittenPatch Patch(uint32_t hash, int sounds, uint16_t priority = 0)
{
    WrittenPatch p;
    p.nameHash = hash;
    p.priority = priority;
    for (int i = 0; i < sounds; ++i)
        p.sounds.push_back(LoopingTone());
    return p;
}

// A scene with one looping tone ("loop") and the given patches in one bank.
class InstanceScene : public SoundBankScene {
public:
    explicit InstanceScene(const std::vector<WrittenPatch>& patches)
    {
        WrittenBank bank;
        bank.patches = patches;
        Load({{"loop", Tone(22050, kPlayLoop)}}, {{"bank", test_support::SoundBankRecord(bank)}});
    }
    static std::vector<SoundInstance*> WithId(int id)
    {
        std::vector<SoundInstance*> found;
        SoundInstance* table = bsGetSoundInstances();
        for (int i = 0; i < bsGetMaxSoundInstances(); ++i) {
            if (table[i].state != kInstanceFree && table[i].id == id)
                found.push_back(&table[i]);
        }
        return found;
    }
};

#define REQUIRE_DEVICE(scene)                                                                                        \
    if (!(scene).DeviceReady())                                                                                       \
    GTEST_SKIP() << "no sound device"

TEST(SoundInstances, APatchOfThreeSoundsGivesThreeInstancesUnderOneIdThatStopTogether)
{
    InstanceScene scene({Patch(kTriple, 3)});
    REQUIRE_DEVICE(scene);
    bsSoundPatch* patch = bsFindSoundPatch(kTriple);
    ASSERT_NE(patch, nullptr);
    const int id = bsPlayPatch(patch, 255, 0, 0, nullptr, nullptr);
    ASSERT_NE(id, 0);
    EXPECT_EQ(InstanceScene::WithId(id).size(), 3u);
    EXPECT_EQ(bsGetPatchInstanceCount(patch), 3);
    EXPECT_EQ(bsUpdateSoundBanks(1000), 3);
    for (SoundInstance* instance : InstanceScene::WithId(id)) {
        EXPECT_EQ(instance->state, kInstancePlaying);
        ASSERT_GE(instance->voice, 0);
        EXPECT_NE(bsGetVoiceFlags(instance->voice) & kVoiceHeldByInstance, 0u);
    }
    EXPECT_EQ(bsGetPatchState(id), kInstancePlaying);
    const int voice = InstanceScene::WithId(id)[0]->voice;
    EXPECT_EQ(bsStopPatch(id), 3);
    EXPECT_EQ(bsLiveSoundInstances(), 0);
    EXPECT_EQ(bsGetPatchInstanceCount(patch), 0);
    EXPECT_EQ(bsGetPatchState(id), kInstanceFree);
    EXPECT_EQ(bsGetVoiceState(voice), kVoiceFree);
    EXPECT_EQ(bsGetVoiceFlags(voice) & kVoiceHeldByInstance, 0u);
}

TEST(SoundInstances, IdsNeverTakeZeroAlsoAfterTheCounterPassesMinusOne)
{
    InstanceScene scene({Patch(kLow, 1)});
    REQUIRE_DEVICE(scene);
    bsSoundPatch* patch = bsFindSoundPatch(kLow);
    bsSetNextInstanceId(-1);
    EXPECT_EQ(bsPlayPatch(patch, 255, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(bsPlayPatch(patch, 255, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(bsPlayPatch(patch, 255, 0, 0, nullptr, nullptr), 2);
}

TEST(SoundInstances, ASoundWithoutItsSamplePlaysNothingButTheOthersPlay)
{
    WrittenPatch p = Patch(kTriple, 2);
    WrittenSound missing;
    missing.sampleHash = SampleHash("nowhere");
    p.sounds.insert(p.sounds.begin() + 1, missing);
    InstanceScene scene({p, Patch(kLow, 0)});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kTriple), 255, 0, 0, nullptr, nullptr);
    EXPECT_EQ(InstanceScene::WithId(id).size(), 2u);
    // A patch with nothing to play answers 0, but still uses up an id.
    const int next = bsNextInstanceId();
    EXPECT_EQ(bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(bsNextInstanceId(), next + 1);
}

// The pitch of every voice but a play's first goes to the later sounds that made a voice: with
// the first sound's sample missing, the second sound's voice is the first. Another play of the
// same patch keeps its pitch.
TEST(SoundInstances, PitchAfterTheFirstSkipsTheEarliestSoundThatPlays)
{
    WrittenPatch p = Patch(kTriple, 3);
    p.sounds[0].sampleHash = SampleHash("nowhere");
    InstanceScene scene({p, Patch(kLow, 3)});
    REQUIRE_DEVICE(scene);
    const int missingFirst = bsPlayPatch(bsFindSoundPatch(kTriple), 255, 0, 0, nullptr, nullptr);
    const int whole = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, nullptr);
    const int other = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, nullptr);
    bsSetPatchPitchAfterFirst(missingFirst, 4.0f);
    bsSetPatchPitchAfterFirst(whole, -3.0f);
    bsSetPatchPitchAfterFirst(0, 9.0f);  // no play has id 0
    const struct {
        int id;
        std::vector<float> pitches;
    } plays[] = {{missingFirst, {0.0f, 4.0f}}, {whole, {0.0f, -3.0f, -3.0f}}, {other, {0.0f, 0.0f, 0.0f}}};
    for (const auto& play : plays) {
        SCOPED_TRACE(play.id);
        std::vector<SoundInstance*> instances = InstanceScene::WithId(play.id);
        std::sort(instances.begin(), instances.end(),
                  [](const SoundInstance* a, const SoundInstance* b) { return a->sound < b->sound; });
        ASSERT_EQ(instances.size(), play.pitches.size());
        for (size_t i = 0; i < instances.size(); ++i)
            EXPECT_FLOAT_EQ(instances[i]->pitchOffset, play.pitches[i]) << "sound " << i;
    }
    // Applied at the update: the later voice's buffer plays 4 semitones up.
    bsUpdateSoundBanks(1000);
    std::vector<SoundInstance*> instances = InstanceScene::WithId(missingFirst);
    std::sort(instances.begin(), instances.end(),
              [](const SoundInstance* a, const SoundInstance* b) { return a->sound < b->sound; });
    ASSERT_EQ(instances.size(), 2u);
    DWORD low = 0, high = 0;
    ASSERT_GE(instances[0]->voice, 0);
    ASSERT_GE(instances[1]->voice, 0);
    bsGetVoice(instances[0]->voice)->buffer->GetFrequency(&low);
    bsGetVoice(instances[1]->voice)->buffer->GetFrequency(&high);
    EXPECT_NEAR(double(high) / double(low), std::pow(2.0, 4.0 / 12.0), 1e-3);
}

// A pitch range set on a play before its first update (a handle's first start) reaches the
// voice once it starts: the near end inside the minimum distance, the far end past it in
// proportion; the later of a range and a pitch wins.
struct WaitingRangeCase {
    const char* name;
    float distance;  // 0: a plain play; else along z from the listener, distances 10 and 30
    float pitchNear;
    float pitchFar;
    bool pitchAfterRange;  // bsSetPatchPitch(-3) once the range is set
    bool pitchBeforeRange;
    double semitones;
};

void PrintTo(const WaitingRangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaitingPitchRange : public ::testing::TestWithParam<WaitingRangeCase> {};

TEST_P(WaitingPitchRange, ReachesTheBufferAtTheFirstStart)
{
    const WaitingRangeCase& c = GetParam();
    InstanceScene scene({Patch(kTriple, 2)});
    REQUIRE_DEVICE(scene);
    bsSoundPatch* patch = bsFindSoundPatch(kTriple);
    const Vector3& listener = bsGetListenerPosition();
    const int id = c.distance == 0.0f ? bsPlayPatch(patch, 255, 0, 0, nullptr, nullptr)
                                      : bsPlayPatchAt(patch, {listener.x, listener.y, listener.z + c.distance, 1.0f},
                                                      255, 0, 0, 10.0f, 30.0f);
    ASSERT_NE(id, 0);
    if (c.pitchBeforeRange)
        bsSetPatchPitch(id, -3.0f);
    bsSetPatchPitchRange(id, c.pitchNear, c.pitchFar);
    if (c.pitchAfterRange)
        bsSetPatchPitch(id, -3.0f);
    bsUpdateSoundBanks(1000);
    const std::vector<SoundInstance*> instances = InstanceScene::WithId(id);
    ASSERT_EQ(instances.size(), 2u);
    const double expected = 22050.0 * std::pow(2.0, c.semitones / 12.0);
    for (const SoundInstance* instance : instances) {
        ASSERT_EQ(instance->state, kInstancePlaying);
        ASSERT_GE(instance->voice, 0);
        DWORD frequency = 0;
        ASSERT_EQ(bsGetVoice(instance->voice)->buffer->GetFrequency(&frequency), DS_OK);
        EXPECT_NEAR(double(frequency), expected, 1.0);
    }
    // Applied once: a second update keeps the frequency.
    bsUpdateSoundBanks(1020);
    DWORD again = 0;
    bsGetVoice(instances[0]->voice)->buffer->GetFrequency(&again);
    EXPECT_NEAR(double(again), expected, 1.0);
}

const WaitingRangeCase kWaitingRanges[] = {
    {"PlainFifthUp", 0.0f, 7.0f, 7.0f, false, false, 7.0},
    {"PlainOctaveDown", 0.0f, -12.0f, -12.0f, false, false, -12.0},
    {"InsideTheMinimumTakesTheNearEnd", 5.0f, 4.0f, 12.0f, false, false, 4.0},
    {"HalfWayTakesTheMiddle", 20.0f, 0.0f, 12.0f, false, false, 6.0},
    {"APitchAfterTheRangeWins", 0.0f, 7.0f, 7.0f, true, false, -3.0},
    {"ARangeAfterThePitchWins", 0.0f, 5.0f, 5.0f, false, true, 5.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, WaitingPitchRange, ::testing::ValuesIn(kWaitingRanges),
                         test_support::CaseNameFrom(&WaitingRangeCase::name));

// Two plays of patches under a limit mode: the first plays, then the second arrives.
struct LimitCase {
    const char* name;
    uint16_t mode;
    bool secondPatchIsGroupMate;  // else the same patch again
    bool firstStillPlays;
    bool secondPlays;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstanceLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(InstanceLimit, DecidesAtTheSecondPlaysFirstUpdate)
{
    const LimitCase& c = GetParam();
    WrittenPatch a = Patch(kLow, 1);
    a.limitMode = c.mode;
    a.group = 4;
    WrittenPatch b = Patch(kGroupMate, 1);
    b.limitMode = c.mode;
    b.group = 4;
    InstanceScene scene({a, b});
    REQUIRE_DEVICE(scene);
    int32_t firstCounter = 0, secondCounter = 0;
    const int first = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, &firstCounter);
    bsUpdateSoundBanks(1000);
    ASSERT_EQ(bsGetPatchState(first), kInstancePlaying);
    const int second = bsPlayPatch(bsFindSoundPatch(c.secondPatchIsGroupMate ? kGroupMate : kLow), 255, 0, 0,
                                   nullptr, &secondCounter);
    bsUpdateSoundBanks(1016);
    EXPECT_EQ(bsGetPatchState(first), c.firstStillPlays ? kInstancePlaying : kInstanceFree);
    EXPECT_EQ(bsGetPatchState(second), c.secondPlays ? kInstancePlaying : kInstanceFree);
    EXPECT_EQ(bsLiveSoundInstances(), int(c.firstStillPlays) + int(c.secondPlays));
    // Each counter holds its instance while it lives, and no freeing path leaves it below 0.
    EXPECT_EQ(firstCounter, c.firstStillPlays ? 1 : 0);
    EXPECT_EQ(secondCounter, c.secondPlays ? 1 : 0);
}

const LimitCase kLimits[] = {
    {"SameSoundDeclined", 1, false, true, false},
    {"SameSoundStopsTheEarlier", 2, false, false, true},
    {"GroupMateDeclined", 3, true, true, false},
    {"GroupMateStopsTheEarlier", 4, true, false, true},
    {"SameSoundOfAnotherGroupMateAllowedByMode1", 1, true, true, true},
    {"UnknownModeAllows", 9, false, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, InstanceLimit, ::testing::ValuesIn(kLimits),
                         test_support::CaseNameFrom(&LimitCase::name));

TEST(SoundInstances, MaximumTwoDeclinesTheThirdPlayAtItsFirstUpdateAndFreesItsSlot)
{
    WrittenPatch p = Patch(kLow, 1);
    p.limitMode = kLimitMaxInstances;
    p.maxInstances = 2;
    InstanceScene scene({p});
    REQUIRE_DEVICE(scene);
    bsSoundPatch* patch = bsFindSoundPatch(kLow);
    int32_t counter = 0;
    const int a = bsPlayPatch(patch, 255, 0, 0, nullptr, &counter);
    EXPECT_EQ(bsUpdateSoundBanks(1000), 1);
    const int b = bsPlayPatch(patch, 255, 0, 0, nullptr, &counter);
    EXPECT_EQ(bsUpdateSoundBanks(1016), 2);
    const int c = bsPlayPatch(patch, 255, 0, 0, nullptr, &counter);
    EXPECT_EQ(bsGetPatchInstanceCount(patch), 3);
    // The two that play are updated; the third is turned away.
    EXPECT_EQ(bsUpdateSoundBanks(1032), 2);
    EXPECT_EQ(bsGetPatchState(a), kInstancePlaying);
    EXPECT_EQ(bsGetPatchState(b), kInstancePlaying);
    EXPECT_EQ(bsGetPatchState(c), kInstanceFree);
    EXPECT_EQ(bsGetPatchInstanceCount(patch), 2);
    EXPECT_EQ(bsLiveSoundInstances(), 2);
    EXPECT_EQ(counter, 2);
}

TEST(SoundInstances, WithEveryVoiceBusyAHigherPriorityTakesTheLongestPlayingLowestAndALowerOneIsDropped)
{
    InstanceScene scene({Patch(kLow, 1, 3), Patch(kHigh, 1, 5), Patch(kLowest, 1, 1)});
    REQUIRE_DEVICE(scene);
    int32_t lowCounter = 0;
    std::vector<int> ids;
    // One low-priority play a frame, so the first has played longest.
    for (int i = 0; i < kSoundVoiceCount; ++i) {
        ids.push_back(bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, &lowCounter));
        bsUpdateSoundBanks(1000 + 10 * i);
    }
    ASSERT_EQ(bsLiveSoundInstances(), kSoundVoiceCount);
    ASSERT_EQ(lowCounter, kSoundVoiceCount);
    const int oldestVoice = InstanceScene::WithId(ids[0])[0]->voice;

    const int high = bsPlayPatch(bsFindSoundPatch(kHigh), 255, 0, 0, nullptr, nullptr);
    bsUpdateSoundBanks(2000);
    EXPECT_EQ(bsGetPatchState(high), kInstancePlaying);
    EXPECT_EQ(bsGetPatchState(ids[0]), kInstanceFree);
    EXPECT_EQ(bsGetPatchState(ids[1]), kInstancePlaying);
    ASSERT_EQ(InstanceScene::WithId(high).size(), 1u);
    EXPECT_EQ(InstanceScene::WithId(high)[0]->voice, oldestVoice);
    EXPECT_EQ(lowCounter, kSoundVoiceCount - 1);

    const int lowest = bsPlayPatch(bsFindSoundPatch(kLowest), 255, 0, 0, nullptr, nullptr);
    bsUpdateSoundBanks(2016);
    EXPECT_EQ(bsGetPatchState(lowest), kInstanceFree);
    EXPECT_EQ(bsLiveSoundInstances(), kSoundVoiceCount);
}

TEST(SoundInstances, PausedTimeDoesNotAdvanceAnInstance)
{
    InstanceScene scene({Patch(kLow, 1)});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, nullptr);
    bsUpdateSoundBanks(1000);
    bsUpdateSoundBanks(1100);
    SoundInstance* instance = InstanceScene::WithId(id)[0];
    EXPECT_FLOAT_EQ(instance->elapsed, 100.0f);
    EXPECT_EQ(bsPausePatch(id, 1), 1);
    EXPECT_EQ(bsGetPatchState(id), kInstancePaused);
    EXPECT_EQ(bsGetVoiceState(instance->voice), kVoicePaused);
    bsUpdateSoundBanks(2100);
    bsUpdateSoundBanks(3100);
    EXPECT_EQ(bsPausePatch(id, 0), 1);
    EXPECT_EQ(bsGetPatchState(id), kInstancePlaying);
    bsUpdateSoundBanks(3200);
    EXPECT_FLOAT_EQ(instance->elapsed, 200.0f);
}

TEST(SoundInstances, AnInstanceWhoseVoiceIsGoneEndsAndLowersItsCounterOnce)
{
    InstanceScene scene({Patch(kLow, 1)});
    REQUIRE_DEVICE(scene);
    int32_t counter = 0;
    const int id = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, &counter);
    EXPECT_EQ(counter, 0);
    bsUpdateSoundBanks(1000);
    EXPECT_EQ(counter, 1);
    SoundInstance* instance = InstanceScene::WithId(id)[0];
    bsStopVoice(instance->voice);
    bsUpdateSoundBanks(1016);
    EXPECT_EQ(instance->state, kInstanceEnding);
    bsUpdateSoundBanks(1032);
    EXPECT_EQ(instance->state, kInstanceFree);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(bsLiveSoundInstances(), 0);
    EXPECT_EQ(bsGetPatchInstanceCount(bsFindSoundPatch(kLow)), 0);
}

TEST(SoundInstances, StoppingBeforeTheFirstUpdateLeavesTheCounterAtZero)
{
    InstanceScene scene({Patch(kLow, 1)});
    REQUIRE_DEVICE(scene);
    int32_t counter = 0;
    const int id = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, &counter);
    EXPECT_EQ(bsStopPatch(id), 1);
    EXPECT_EQ(counter, 0);
    const int second = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, &counter);
    bsUpdateSoundBanks(1000);
    EXPECT_EQ(bsStopPatchInstances(bsFindSoundPatch(kLow)), 1);
    EXPECT_EQ(bsGetPatchState(second), kInstanceFree);
    EXPECT_EQ(counter, 0);
}

TEST(SoundInstances, AOneShotBeyondTheMaximumDistanceCreatesNothing)
{
    InstanceScene scene({Patch(kLow, 1)});
    REQUIRE_DEVICE(scene);
    bsSetListener(nullptr);
    const Vector3& listener = bsGetListenerPosition();
    const Vector3 distant{listener.x + 30.0f, listener.y, listener.z + 40.0f, 1.0f};
    EXPECT_EQ(bsPlayPatchAt(bsFindSoundPatch(kLow), distant, 255, 0, 0, 1.0f, 49.0f), 0);
    EXPECT_EQ(bsLiveSoundInstances(), 0);
    const int id = bsPlayPatchAt(bsFindSoundPatch(kLow), distant, 200, 0, 0x80, 1.0f, 51.0f);
    ASSERT_NE(id, 0);
    const SoundInstance* instance = InstanceScene::WithId(id)[0];
    EXPECT_EQ(instance->placement.kind, kPlacementAt);
    EXPECT_EQ(instance->placement.level, 200);
    EXPECT_EQ(instance->placement.playFlags, 0x80u);
    EXPECT_FLOAT_EQ(instance->placement.maxDistance, 51.0f);
    EXPECT_FLOAT_EQ(instance->placement.position.z, distant.z);
}

TEST(SoundInstances, VolumeOfAPlayingInstanceScalesItsSoundLevel)
{
    WrittenPatch p = Patch(kLow, 1);
    p.sounds[0].level = 128;
    InstanceScene scene({p});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kLow), 255, 0, 0, nullptr, nullptr);
    bsUpdateSoundBanks(1000);
    SoundInstance* instance = InstanceScene::WithId(id)[0];
    EXPECT_EQ(instance->baseLevel, 255 * 128 >> 8);
    bsSetPatchVolume(id, 100);
    EXPECT_EQ(instance->playLevel, 100);
    EXPECT_EQ(instance->baseLevel, 100 * 128 >> 8);
    bsSetPatchPitch(id, 2.5f);
    EXPECT_FLOAT_EQ(instance->pitchOffset, 2.5f);
}

// Random variation at the first update, drawn from the shared generator in a fixed order.
struct ParameterCase {
    const char* name;
    int16_t level;
    int16_t pan;
    int16_t pitch;  // tenths
    uint16_t flags;
    uint8_t randomLevel, randomPitch, randomPan;
    uint8_t levelSign, pitchSign, panSign;
};

void PrintTo(const ParameterCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstanceParameters : public ::testing::TestWithParam<ParameterCase> {};

int Sign(uint8_t mode, uint32_t* state)
{
    if (mode == 0)
        return (NextRandom(state) & 1) != 0 ? 1 : -1;
    return mode == 2 ? -1 : 1;
}

TEST_P(InstanceParameters, FollowTheSharedGenerator)
{
    const ParameterCase& c = GetParam();
    bsBankSound sound{};
    sound.rate = 22050;
    sound.level = c.level;
    sound.pan = c.pan;
    sound.pitch = c.pitch;
    sound.flags = c.flags;
    sound.randomLevel = c.randomLevel;
    sound.randomPitch = c.randomPitch;
    sound.randomPan = c.randomPan;
    sound.levelSign = c.levelSign;
    sound.pitchSign = c.pitchSign;
    sound.panSign = c.panSign;
    SoundInstance instance{};
    instance.sound = &sound;
    instance.playLevel = 200;

    const uint32_t savedSeed = bkRandomSeed;
    uint32_t state = 0x1234567u;
    bkRandomSeed = state;
    bsInitInstanceParameters(&instance);
    const uint32_t after = bkRandomSeed;
    bkRandomSeed = savedSeed;

    // The same draws, worked out here.
    int level = c.level * 200 >> 8;
    const int mask = ((c.flags & 0x7E) & (NextRandom(&state) & 0x7E)) ^ 0x7E;
    if (c.randomLevel > 0) {
        const int r = NextRandom(&state) % (c.randomLevel + 1);
        level = std::clamp(level + Sign(c.levelSign, &state) * r, 0, 255);
    }
    double semitones = c.pitch * 0.1;
    if (c.randomPitch > 0) {
        double x;
        if ((c.flags & 1) != 0) {
            x = NextRandom(&state) % (c.randomPitch / 10 + 1);
        } else {
            const int tenths = NextRandom(&state) % c.randomPitch;
            x = (tenths + (NextRandom(&state) % 100) * 0.01) * 0.1;
        }
        semitones += Sign(c.pitchSign, &state) * x;
    }
    int pan = c.pan;
    if (c.randomPan > 0) {
        const int r = NextRandom(&state) % (c.randomPan + 1);
        pan = std::clamp(pan + Sign(c.panSign, &state) * r, -255, 255);
    }
    EXPECT_EQ(instance.baseLevel, level);
    EXPECT_EQ(instance.modulationMask, mask);
    EXPECT_EQ(instance.basePan, pan);
    // Two scalings by 2^(s/12) with interpolation between semitones agree with one to within
    // a fraction of a percent for these small offsets.
    const double hz = 22050.0 * std::pow(2.0, semitones / 12.0);
    EXPECT_NEAR(instance.baseFrequency, hz, hz * 0.004);
    // Exactly the draws above were taken.
    EXPECT_EQ(after, state);
}

const ParameterCase kParameters[] = {
    {"NoVariation", 255, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"SkipBitsMaskModulators", 255, 0, 0, 0x7E, 0, 0, 0, 0, 0, 0},
    {"LevelEitherSign", 128, 0, 0, 0, 40, 0, 0, 0, 0, 0},
    {"LevelUpClamped", 255, 0, 0, 0, 200, 0, 0, 1, 0, 0},
    {"LevelDownClamped", 10, 0, 0, 0, 200, 0, 0, 2, 0, 0},
    {"WholeSemitonesUp", 255, 0, 0, 1, 0, 60, 0, 0, 1, 0},
    {"TenthsEitherSign", 255, 0, 20, 0, 0, 35, 0, 0, 0, 0},
    {"PanEitherSign", 255, -100, 0, 0, 0, 0, 90, 0, 0, 0},
    {"PanDownClamped", 255, -200, 0, 0, 0, 0, 120, 0, 0, 2},
    {"Everything", 200, 50, -30, 0x2A, 30, 25, 60, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, InstanceParameters, ::testing::ValuesIn(kParameters),
                         test_support::CaseNameFrom(&ParameterCase::name));

// A plain instance's voice as the device reads it back after the first update.
struct ReadbackCase {
    const char* name;
    int16_t soundLevel;
    int playLevel;
    int16_t soundPan;
    int panOffset;
    int semitones;
};

void PrintTo(const ReadbackCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstanceReadback : public ::testing::TestWithParam<ReadbackCase> {};

TEST_P(InstanceReadback, LevelPanAndFrequencyReachTheBuffer)
{
    const ReadbackCase& c = GetParam();
    WrittenPatch p = Patch(kLow, 1);
    p.sounds[0].level = c.soundLevel;
    p.sounds[0].pan = c.soundPan;
    InstanceScene scene({p});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kLow), c.playLevel, c.panOffset, 0, nullptr, nullptr);
    bsSetPatchPitch(id, float(c.semitones));
    bsUpdateSoundBanks(1000);
    SoundInstance* instance = InstanceScene::WithId(id)[0];
    ASSERT_GE(instance->voice, 0);
    IDirectSoundBuffer* buffer = bsGetVoice(instance->voice)->buffer;
    ASSERT_NE(buffer, nullptr);
    LONG volume = 1, pan = 1;
    DWORD frequency = 0;
    ASSERT_EQ(buffer->GetVolume(&volume), DS_OK);
    ASSERT_EQ(buffer->GetPan(&pan), DS_OK);
    ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
    // Sound level by play level, then by the play level again on the voice, then the
    // effects master level (255).
    const int base = c.soundLevel * c.playLevel >> 8;
    const int voiceLevel = c.playLevel * base / 255;
    EXPECT_EQ(volume, Millibels(voiceLevel * 255 >> 8));
    const int p2 = std::clamp(c.soundPan + c.panOffset, -255, 255);
    EXPECT_EQ(pan, p2 < 0 ? Millibels(255 + p2) : -Millibels(255 - p2));
    EXPECT_NEAR(double(frequency), 22050.0 * std::pow(2.0, c.semitones / 12.0), 1.0);
}

const ReadbackCase kReadbacks[] = {
    {"FullLevelCentre", 255, 255, 0, 0, 0},
    {"HalfLevelLeftOctaveUp", 255, 128, -100, 0, 12},
    {"QuietRightOctaveDown", 100, 200, 50, 100, -12},
    {"PanClampedRightFifthUp", 255, 255, 200, 100, 7},
    {"SilentPlay", 255, 0, 0, -60, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, InstanceReadback, ::testing::ValuesIn(kReadbacks),
                         test_support::CaseNameFrom(&ReadbackCase::name));

} // namespace

#undef REQUIRE_DEVICE
