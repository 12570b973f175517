#include "media/sound/sound_sequences.h"

#include "support/case_names.h"
#include "support/sound_bank_scene.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace sound_bank_test;
using test_support::WrittenBank;
using test_support::WrittenEvent;
using test_support::WrittenPatch;
using test_support::WrittenSegment;
using test_support::WrittenSound;
using test_support::WrittenTrack;

constexpr uint32_t kA = 0x20000001;
constexpr uint32_t kB = 0x20000002;
constexpr uint32_t kSeq = 0x20000003;
constexpr uint32_t kSeq2 = 0x20000004;
constexpr uint32_t kSeq3 = 0x20000005;

WrittenPatch SoundPatch(uint32_t hash)
{
    WrittenPatch p;
    p.nameHash = hash;
    WrittenSound s;
    s.sampleHash = SampleHash("loop");
    p.sounds = {s};
    return p;
}

WrittenPatch Sequence(uint32_t hash, std::vector<WrittenTrack> tracks, uint16_t priority = 0)
{
    WrittenPatch p;
    p.nameHash = hash;
    p.sequence = true;
    p.priority = priority;
    p.tracks = std::move(tracks);
    return p;
}

WrittenTrack Track(std::vector<WrittenSegment> segments, float start = 0.0f, int32_t level = 255)
{
    WrittenTrack t;
    t.start = start;
    t.level = level;
    t.segments = std::move(segments);
    return t;
}

WrittenSegment Segment(std::vector<WrittenEvent> events)
{
    WrittenSegment s;
    s.events = std::move(events);
    return s;
}

class SequenceScene : public SoundBankScene {
public:
    explicit SequenceScene(const std::vector<WrittenPatch>& patches)
    {
        WrittenBank bank;
        bank.patches = patches;
        Load({{"loop", Tone(22050, kPlayLoop)}}, {{"bank", test_support::SoundBankRecord(bank)}});
    }
    // Live instances of a patch under an id.
    static int Count(int id, uint32_t patch)
    {
        int n = 0;
        SoundInstance* table = bsGetSoundInstances();
        for (int i = 0; i < bsGetMaxSoundInstances(); ++i) {
            if (table[i].state != kInstanceFree && table[i].id == id && table[i].patch == bsFindSoundPatch(patch))
                ++n;
        }
        return n;
    }
    static SoundSequence* Player(int id)
    {
        SoundSequence* table = bsGetSoundSequences();
        for (int i = 0; i < bsGetMaxSequences(); ++i) {
            if (table[i].state != kInstanceFree && table[i].id == id)
                return &table[i];
        }
        return nullptr;
    }
    int now = 1000;
    void Step(int ms = 10)
    {
        bsUpdateSoundBanks(now);
        now += ms;
    }
};

#define REQUIRE_DEVICE(scene)                                                                                        \
    if (!(scene).DeviceReady())                                                                                       \
    GTEST_SKIP() << "no sound device"

TEST(SoundSequences, AnEventAtTimeZeroFiresAsItsSegmentStartsUnderThePlayersIdAndLevel)
{
    SequenceScene scene({SoundPatch(kA), Sequence(kSeq, {Track({Segment({WrittenEvent{0.0f, 0, {kA}}})}, 0.0f, 128)})});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kSeq), 200, 0, 0, nullptr, nullptr);
    ASSERT_NE(id, 0);
    EXPECT_EQ(bsGetPatchState(id), kInstancePlaying);
    scene.Step();  // starts the player: the playhead sits just before 0
    scene.Step();  // the track starts
    EXPECT_EQ(SequenceScene::Count(id, kA), 0);
    scene.Step();  // the segment playhead passes 0
    EXPECT_EQ(SequenceScene::Count(id, kA), 1);
    SoundInstance* table = bsGetSoundInstances();
    for (int i = 0; i < bsGetMaxSoundInstances(); ++i) {
        if (table[i].state != kInstanceFree) {
            EXPECT_EQ(table[i].playLevel, 128 * 200 >> 8);
        }
    }
    // The id is the player's own, and the next play gets a new one.
    EXPECT_NE(bsNextInstanceId(), id);
}

TEST(SoundSequences, ASegmentMovesOnOnlyWhenItsInstancesHaveEndedAndTheLastOneEndsThePlayer)
{
    SequenceScene scene({SoundPatch(kA), SoundPatch(kB),
                         Sequence(kSeq, {Track({Segment({WrittenEvent{0.0f, 0, {kA}}}),
                                                Segment({WrittenEvent{0.0f, 0, {kB}}})})})});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kSeq), 255, 0, 0, nullptr, nullptr);
    for (int i = 0; i < 3; ++i)
        scene.Step();
    ASSERT_EQ(SequenceScene::Count(id, kA), 1);
    for (int i = 0; i < 5; ++i)
        scene.Step();
    EXPECT_EQ(SequenceScene::Count(id, kB), 0);
    EXPECT_EQ(SequenceScene::Player(id)->tracks[0].liveInstances, 1);

    EXPECT_EQ(bsStopPatchInstances(bsFindSoundPatch(kA)), 1);
    EXPECT_EQ(SequenceScene::Player(id)->tracks[0].liveInstances, 0);
    for (int i = 0; i < 3; ++i)
        scene.Step();
    EXPECT_EQ(SequenceScene::Count(id, kB), 1);
    EXPECT_EQ(SequenceScene::Player(id)->tracks[0].segmentsDone, 1);

    EXPECT_EQ(bsStopPatchInstances(bsFindSoundPatch(kB)), 1);
    scene.Step();  // the track finishes: the player ends
    EXPECT_EQ(SequenceScene::Player(id)->state, kInstanceEnding);
    scene.Step();
    EXPECT_EQ(SequenceScene::Player(id), nullptr);
    EXPECT_EQ(bsLiveSoundSequences(), 0);
    EXPECT_EQ(bsGetPatchInstanceCount(bsFindSoundPatch(kSeq)), 0);
}

TEST(SoundSequences, ATrackWithoutSegmentsOrEventsNeverLetsItsPlayerEnd)
{
    SequenceScene scene({SoundPatch(kA), Sequence(kSeq, {Track({})}), Sequence(kSeq2, {Track({Segment({})})})});
    REQUIRE_DEVICE(scene);
    const int bare = bsPlayPatch(bsFindSoundPatch(kSeq), 255, 0, 0, nullptr, nullptr);
    const int silent = bsPlayPatch(bsFindSoundPatch(kSeq2), 255, 0, 0, nullptr, nullptr);
    for (int i = 0; i < 50; ++i)
        scene.Step(100);
    EXPECT_EQ(bsGetPatchState(bare), kInstancePlaying);
    EXPECT_EQ(bsGetPatchState(silent), kInstancePlaying);
    EXPECT_EQ(bsStopPatch(bare), 1);
    EXPECT_EQ(bsGetPatchState(bare), kInstanceFree);
}

TEST(SoundSequences, StoppingThePlayersIdStopsEverythingItStarted)
{
    SequenceScene scene({SoundPatch(kA), SoundPatch(kB),
                         Sequence(kSeq, {Track({Segment({WrittenEvent{0.0f, 0, {kA}}})}),
                                         Track({Segment({WrittenEvent{0.0f, 0, {kB}}})})})});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kSeq), 255, 0, 0, nullptr, nullptr);
    for (int i = 0; i < 4; ++i)
        scene.Step();
    ASSERT_EQ(bsLiveSoundInstances(), 2);
    EXPECT_EQ(bsStopPatch(id), 3);
    EXPECT_EQ(bsLiveSoundInstances(), 0);
    EXPECT_EQ(bsLiveSoundSequences(), 0);
    EXPECT_EQ(bsGetPatchInstanceCount(bsFindSoundPatch(kSeq)), 0);
}

TEST(SoundSequences, PausingHoldsThePlayheadsAndItsInstances)
{
    SequenceScene scene({SoundPatch(kA), SoundPatch(kB),
                         Sequence(kSeq, {Track({Segment({WrittenEvent{0.0f, 0, {kA}}, WrittenEvent{500.0f, 0, {kB}}})})})});
    REQUIRE_DEVICE(scene);
    const int id = bsPlayPatch(bsFindSoundPatch(kSeq), 255, 0, 0, nullptr, nullptr);
    for (int i = 0; i < 3; ++i)
        scene.Step();  // A fires with the segment playhead just past 0
    ASSERT_EQ(SequenceScene::Count(id, kA), 1);
    scene.Step(300);
    scene.Step();  // the segment playhead is now 310
    EXPECT_GT(bsPausePatch(id, 1), 1);
    EXPECT_EQ(bsGetPatchState(id), kInstancePaused);
    scene.Step(2000);
    scene.Step();
    bsPausePatch(id, 0);
    scene.Step(100);  // 310 + 0
    scene.Step(100);  // 410
    EXPECT_EQ(SequenceScene::Count(id, kB), 0);
    scene.Step();  // 510
    EXPECT_EQ(SequenceScene::Count(id, kB), 1);
}

TEST(SoundSequences, AFullTableStealsTheOldestOfTheLowestPriority)
{
    const int savedMax = bsGetMaxSequences();
    bsSetMaxSequences(2);
    {
        SequenceScene scene({Sequence(kSeq, {Track({})}, 1), Sequence(kSeq2, {Track({})}, 2),
                             Sequence(kSeq3, {Track({})}, 0)});
        if (scene.DeviceReady()) {
            const int oldLow = bsPlayPatch(bsFindSoundPatch(kSeq), 255, 0, 0, nullptr, nullptr);
            scene.Step();
            const int high = bsPlayPatch(bsFindSoundPatch(kSeq2), 255, 0, 0, nullptr, nullptr);
            scene.Step();
            // Full: a priority-0 play finds nothing at or below its priority.
            EXPECT_EQ(bsPlayPatch(bsFindSoundPatch(kSeq3), 255, 0, 0, nullptr, nullptr), 0);
            const int newLow = bsPlayPatch(bsFindSoundPatch(kSeq), 255, 0, 0, nullptr, nullptr);
            EXPECT_NE(newLow, 0);
            EXPECT_EQ(bsGetPatchState(oldLow), kInstanceFree);
            EXPECT_EQ(bsGetPatchState(high), kInstancePlaying);
            EXPECT_EQ(bsLiveSoundSequences(), 2);
        }
    }
    bsSetMaxSequences(savedMax);
}

TEST(SoundSequences, ASequenceThatNamesItselfInAFullTableRestartsInItsOwnPlace)
{
    const int savedMax = bsGetMaxSequences();
    bsSetMaxSequences(1);
    {
        SequenceScene scene({Sequence(kSeq, {Track({Segment({WrittenEvent{0.0f, 0, {kSeq}}})})})});
        if (scene.DeviceReady()) {
            const int id = bsPlayPatch(bsFindSoundPatch(kSeq), 255, 0, 0, nullptr, nullptr);
            for (int i = 0; i < 3; ++i)
                scene.Step();
            // The event's play stole the only player, which was the one playing the event.
            const SoundSequence* player = SequenceScene::Player(id);
            ASSERT_NE(player, nullptr);
            EXPECT_EQ(player->state, kInstanceNew);
            for (int i = 0; i < 20; ++i)
                scene.Step();
            EXPECT_EQ(bsLiveSoundSequences(), 1);
            EXPECT_EQ(bsGetPatchInstanceCount(bsFindSoundPatch(kSeq)), 1);
        }
    }
    bsSetMaxSequences(savedMax);
}

struct PickCase {
    const char* name;
    uint8_t references;
    uint16_t silence;
    uint8_t lastChoice;
};

void PrintTo(const PickCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(EventPick, DrawsWithoutRepeatingTheLastChoice)
{
    const PickCase& c = GetParam();
    uint32_t hashes[8] = {};
    bsSoundPatch* refs[8] = {};
    bsEvent event{0.0f, c.silence, c.references, c.lastChoice, hashes, refs};
    const uint32_t saved = bkRandomSeed;
    uint32_t state = 0xC0FFEEu;
    bkRandomSeed = state;
    const int pick = bsPickEvent(&event);
    const uint32_t after = bkRandomSeed;
    bkRandomSeed = saved;
    int expected;
    const int choices = c.references + c.silence;
    if (c.references == 1) {
        expected = 0;
    } else if (choices == 0) {
        expected = 0;  // the reference count: nothing to play
    } else {
        do {
            expected = NextRandom(&state) % choices;
        } while (choices > 1 && expected == c.lastChoice);
    }
    EXPECT_EQ(pick, expected);
    EXPECT_EQ(after, state);
}

const PickCase kPicks[] = {
    {"OneReferenceAlways", 1, 0, 0},
    {"OneReferenceWithSilenceStillAlways", 1, 5, 0},
    {"TwoAfterNone", 2, 0, kNoChoice},
    {"TwoAfterFirst", 2, 0, 0},
    {"TwoAfterSecond", 2, 0, 1},
    {"ThreeWithSilence", 3, 4, 2},
    {"SilenceOnly", 0, 3, kNoChoice},
    {"Nothing", 0, 0, kNoChoice},
};

INSTANTIATE_TEST_SUITE_P(Cases, EventPick, ::testing::ValuesIn(kPicks), test_support::CaseNameFrom(&PickCase::name));

TEST(EventPick, TwoReferencesWithoutSilenceAlternate)
{
    uint32_t hashes[2] = {};
    bsSoundPatch* refs[2] = {};
    bsEvent event{0.0f, 0, 2, kNoChoice, hashes, refs};
    int last = bsPickEvent(&event);
    for (int i = 0; i < 10; ++i) {
        event.lastChoice = uint8_t(last);
        const int next = bsPickEvent(&event);
        EXPECT_EQ(next, 1 - last);
        last = next;
    }
}

struct DelayCase {
    const char* name;
    float minDelay;
    float maxDelay;
    bool draws;
    float fixed;
};

void PrintTo(const DelayCase& c, std::ostream* os)
{
    *os << c.name;
}

class SegmentDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(SegmentDelay, LiesBetweenItsBounds)
{
    const DelayCase& c = GetParam();
    bsSegment segment{0, nullptr, c.minDelay, c.maxDelay};
    const uint32_t saved = bkRandomSeed;
    uint32_t state = 77u;
    bkRandomSeed = state;
    const float delay = bsSegmentDelay(segment);
    bkRandomSeed = saved;
    if (c.draws) {
        const int r = int(c.maxDelay - c.minDelay);
        EXPECT_FLOAT_EQ(delay, float(NextRandom(&state) % r) + c.minDelay);
    } else {
        EXPECT_FLOAT_EQ(delay, c.fixed);
    }
}

const DelayCase kDelays[] = {
    {"NoMaximumNoDelay", 50.0f, 0.0f, false, 0.0f},
    {"NegativeMaximumNoDelay", 50.0f, -5.0f, false, 0.0f},
    {"RangeBelowOneTakesTheMinimum", 40.0f, 40.5f, false, 40.0f},
    {"DrawnRange", 100.0f, 350.0f, true, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentDelay, ::testing::ValuesIn(kDelays),
                         test_support::CaseNameFrom(&DelayCase::name));

} // namespace

#undef REQUIRE_DEVICE
