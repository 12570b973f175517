#include "media/sound/sound_banks.h"

#include "media/sound/sound_modulators.h"
#include "media/sound/sound_sequences.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/sound_bank_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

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

constexpr uint32_t kPatchA = 0xA0000001;
constexpr uint32_t kPatchB = 0xB0000002;
constexpr uint32_t kSequence = 0x5E000003;

WrittenSound SoundOf(const std::string& sample)
{
    WrittenSound s;
    s.sampleHash = SampleHash(sample);
    return s;
}

TEST(SoundBankFixup, PatchesRegisterOnTheirOwnWithTheirSamplesRateAndDuration)
{
    SoundBankScene scene;
    if (!scene.DeviceReady())
        GTEST_SKIP() << "no sound device";
    WrittenBank bank;
    WrittenPatch a;
    a.nameHash = kPatchA;
    a.flags = kPatchLoop;
    a.limitMode = 3;
    a.priority = 7;
    a.group = 9;
    a.maxInstances = 2;
    a.sounds = {SoundOf("tone"), SoundOf("missing")};
    a.sounds[0].level = 200;
    a.sounds[0].pitch = -35;
    a.sounds[0].pan = -100;
    WrittenPatch b;
    b.nameHash = kPatchB;
    b.sounds = {SoundOf("tone")};
    bank.patches = {a, b};
    // 11025 frames at 22050 Hz: half a second.
    scene.Load({{"tone", SoundBankScene::Tone(11025)}}, {{"bank", test_support::SoundBankRecord(bank)}});

    bsSoundPatch* pa = bsFindSoundPatch(kPatchA);
    bsSoundPatch* pb = bsFindSoundPatch(kPatchB);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pa->header.typeIndex, kResourceSPAT);
    EXPECT_EQ(pa->headerFlags & 0x10, 0x10);
    EXPECT_EQ(pa->count, 2u);
    EXPECT_EQ(pa->flags, kPatchLoop);
    EXPECT_EQ(pa->limitMode, 3);
    EXPECT_EQ(pa->priority, 7);
    EXPECT_EQ(pa->group, 9);
    EXPECT_EQ(pa->maxInstances, 2);
    EXPECT_EQ(pa->activeCount, 0);
    ASSERT_NE(pa->sounds, nullptr);
    EXPECT_EQ(pa->sounds[0].sample, bsFindSample(SampleHash("tone")));
    EXPECT_NE(pa->sounds[0].sample, nullptr);
    EXPECT_EQ(pa->sounds[0].rate, 22050u);
    EXPECT_FLOAT_EQ(pa->sounds[0].duration, 500.0f);
    EXPECT_EQ(pa->sounds[0].level, 200);
    EXPECT_EQ(pa->sounds[0].pitch, -35);
    EXPECT_EQ(pa->sounds[0].pan, -100);
    EXPECT_EQ(pa->sounds[1].sample, nullptr);
    EXPECT_EQ(pa->sounds[1].rate, 0u);
    // The second patch's sounds follow the first's in the table.
    EXPECT_EQ(pb->sounds, pa->sounds + 2);
}

TEST(SoundBankFixup, EachModulatorReadsItsOwnRunOfPoints)
{
    SoundBankScene scene;
    WrittenBank bank;
    WrittenPatch p;
    p.nameHash = kPatchA;
    WrittenSound s = SoundOf("absent");
    WrittenModulator level;
    level.flags = kModulatorEnvelope;
    level.points = {{0.0f, 10.0f}, {0.5f, 20.0f}, {1.0f, 30.0f}};
    WrittenModulator pan;
    pan.flags = kModulatorEnvelope | kModulatorOscillator;
    pan.rate = 2.0f;
    pan.depth = 0.5f;
    pan.start = 100.0f;
    pan.points = {{0.0f, -40.0f}, {1.0f, 40.0f}};
    s.levelModulator = {level};
    s.panModulator = {pan};
    WrittenSound second = SoundOf("absent");
    WrittenModulator pitch;
    pitch.points = {{0.25f, 3.0f}};
    second.pitchModulator = {pitch};
    p.sounds = {s, second};
    bank.patches = {p};
    scene.Load({}, {{"bank", test_support::SoundBankRecord(bank)}});

    bsSoundPatch* patch = bsFindSoundPatch(kPatchA);
    ASSERT_NE(patch, nullptr);
    const bsModulator* lm = patch->sounds[0].levelModulator;
    const bsModulator* pm = patch->sounds[0].panModulator;
    const bsModulator* qm = patch->sounds[1].pitchModulator;
    ASSERT_NE(lm, nullptr);
    ASSERT_NE(pm, nullptr);
    ASSERT_NE(qm, nullptr);
    EXPECT_EQ(patch->sounds[0].pitchModulator, nullptr);
    ASSERT_EQ(lm->pointCount, 3);
    EXPECT_FLOAT_EQ(lm->points[2].value, 30.0f);
    ASSERT_EQ(pm->pointCount, 2);
    EXPECT_FLOAT_EQ(pm->points[0].value, -40.0f);
    EXPECT_FLOAT_EQ(pm->points[1].value, 40.0f);
    EXPECT_FLOAT_EQ(pm->rate, 2.0f);
    EXPECT_FLOAT_EQ(pm->depth, 0.5f);
    EXPECT_FLOAT_EQ(pm->start, 100.0f);
    EXPECT_EQ(pm->flags, kModulatorEnvelope | kModulatorOscillator);
    ASSERT_EQ(qm->pointCount, 1);
    EXPECT_FLOAT_EQ(qm->points[0].progress, 0.25f);
    EXPECT_FLOAT_EQ(qm->points[0].value, 3.0f);
}

TEST(SoundBankFixup, SequenceReferencesFindPatchesAfterThemInTheirBankAndMissingOnesAreNull)
{
    SoundBankScene scene;
    WrittenBank bank;
    WrittenPatch seq;
    seq.nameHash = kSequence;
    seq.sequence = true;
    WrittenTrack track;
    track.start = 5.0f;
    track.level = 128;
    WrittenSegment segment;
    segment.minDelay = 10.0f;
    segment.maxDelay = 20.0f;
    segment.events = {WrittenEvent{0.0f, 0, {kPatchA}}, WrittenEvent{50.0f, 3, {kPatchA, 0x12345678u, kPatchB}}};
    track.segments = {segment, WrittenSegment{}};
    seq.tracks = {track};
    WrittenPatch a;
    a.nameHash = kPatchA;
    WrittenPatch b;
    b.nameHash = kPatchB;
    bank.patches = {seq, a, b};
    scene.Load({}, {{"bank", test_support::SoundBankRecord(bank)}});

    bsSoundPatch* patch = bsFindSoundPatch(kSequence);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->isSequence, 1);
    ASSERT_EQ(patch->count, 1u);
    const bsTrack& t = patch->tracks[0];
    EXPECT_FLOAT_EQ(t.start, 5.0f);
    EXPECT_EQ(t.level, 128);
    ASSERT_EQ(t.segmentCount, 2u);
    const bsSegment& s = t.segments[0];
    EXPECT_FLOAT_EQ(s.minDelay, 10.0f);
    EXPECT_FLOAT_EQ(s.maxDelay, 20.0f);
    ASSERT_EQ(s.eventCount, 2u);
    EXPECT_EQ(t.segments[1].eventCount, 0u);
    const bsEvent& first = s.events[0];
    const bsEvent& second = s.events[1];
    EXPECT_EQ(first.lastChoice, kNoChoice);
    EXPECT_EQ(first.references[0], bsFindSoundPatch(kPatchA));
    EXPECT_FLOAT_EQ(second.time, 50.0f);
    EXPECT_EQ(second.silenceWeight, 3);
    ASSERT_EQ(second.referenceCount, 3);
    EXPECT_EQ(second.references[0], bsFindSoundPatch(kPatchA));
    EXPECT_EQ(second.references[1], nullptr);
    EXPECT_EQ(second.references[2], bsFindSoundPatch(kPatchB));
    EXPECT_NE(second.references[2], nullptr);
}

TEST(SoundBankFixup, ReleasingTheBankUnregistersItsPatchesAndDropsReferencesFromOtherBanks)
{
    SoundBankScene scene;
    WrittenBank sounds;
    WrittenPatch a;
    a.nameHash = kPatchA;
    sounds.patches = {a};
    WrittenBank sequences;
    WrittenPatch seq;
    seq.nameHash = kSequence;
    seq.sequence = true;
    WrittenTrack track;
    WrittenSegment segment;
    segment.events = {WrittenEvent{0.0f, 0, {kPatchA}}};
    track.segments = {segment};
    seq.tracks = {track};
    sequences.patches = {seq};
    Package* first = scene.Load({}, {{"sounds", test_support::SoundBankRecord(sounds)}}, "first.pc");
    scene.Load({}, {{"sequences", test_support::SoundBankRecord(sequences)}}, "second.pc");
    bsSoundPatch* sequence = bsFindSoundPatch(kSequence);
    ASSERT_NE(sequence, nullptr);
    ASSERT_NE(sequence->tracks[0].segments[0].events[0].references[0], nullptr);

    scene.Release(first);
    EXPECT_EQ(bsFindSoundPatch(kPatchA), nullptr);
    EXPECT_EQ(sequence->tracks[0].segments[0].events[0].references[0], nullptr);
    EXPECT_EQ(bsFindSoundPatch(kSequence), sequence);
}

// A bank damaged in one place; every such bank is refused whole.
struct BadBank {
    const char* name;
    std::function<void(Bytes&, const WrittenBankLayout&)> damage;
};

void PrintTo(const BadBank& c, std::ostream* os)
{
    *os << c.name;
}

void Put(Bytes& b, size_t at, uint32_t v)
{
    test_support::PutU32(b, at, v);
}

// One bank with a bit of everything: a sound patch with two modulators and a sequence.
Bytes FullBank(WrittenBankLayout* layout)
{
    WrittenBank bank;
    WrittenPatch a;
    a.nameHash = kPatchA;
    WrittenSound s = SoundOf("absent");
    WrittenModulator m;
    m.points = {{0.0f, 1.0f}, {1.0f, 2.0f}};
    s.levelModulator = {m};
    s.panModulator = {m};
    a.sounds = {s, s};
    WrittenPatch seq;
    seq.nameHash = kSequence;
    seq.sequence = true;
    WrittenTrack track;
    WrittenSegment segment;
    segment.events = {WrittenEvent{0.0f, 0, {kPatchA}}, WrittenEvent{10.0f, 1, {kPatchA, kPatchA}}};
    track.segments = {segment, segment};
    seq.tracks = {track, track};
    bank.patches = {a, seq};
    return test_support::SoundBankRecord(bank, layout);
}

class SoundBankRefused : public ::testing::TestWithParam<BadBank> {};

TEST_P(SoundBankRefused, WithOneMessageAndNoPatchRegistered)
{
    SoundBankScene scene;
    WrittenBankLayout layout;
    Bytes bytes = FullBank(&layout);
    GetParam().damage(bytes, layout);
    test_support::MessageCapture messages;
    bkResource* bank = bsFixupSoundBank(nullptr, "PAKLOADED", 0x5B4E4B00, nullptr, bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(bank, nullptr);
    EXPECT_EQ(messages.CountStartingWith("bsFixupSoundBank:"), 1);
    EXPECT_EQ(bsFindSoundPatch(kPatchA), nullptr);
    EXPECT_EQ(bsFindSoundPatch(kSequence), nullptr);
}

// Offsets inside the stored records, written out: patch count at 60, segment count at 4,
// event count at 4, modulator point count at 18, event reference count at 6.
const BadBank kBadBanks[] = {
    {"ShortHeader", [](Bytes& b, const WrittenBankLayout&) { b.resize(100); }},
    {"PatchTablePastTheEnd", [](Bytes& b, const WrittenBankLayout& l) { Put(b, 56, l.size - 8); }},
    {"PatchCountHuge", [](Bytes& b, const WrittenBankLayout&) { Put(b, 52, 0x40000000u); }},
    {"PatchTableMissing", [](Bytes& b, const WrittenBankLayout&) { Put(b, 56, 0); }},
    {"SoundCountPastTheTable", [](Bytes& b, const WrittenBankLayout& l) { Put(b, l.patchTable + 60, 5000); }},
    {"SoundTableMissing", [](Bytes& b, const WrittenBankLayout&) { Put(b, 64, 0); }},
    {"ModulatorTableMissing", [](Bytes& b, const WrittenBankLayout&) { Put(b, 72, 0); }},
    {"ModulatorTablePastTheEnd", [](Bytes& b, const WrittenBankLayout& l) { Put(b, 72, l.size - 4); }},
    {"PointRunPastTheEnd", [](Bytes& b, const WrittenBankLayout& l) { b[l.modulatorTable + 3 * 20 + 18] = 255; }},
    {"PointTablePastTheEnd", [](Bytes& b, const WrittenBankLayout& l) { Put(b, 80, l.size - 8); }},
    {"TrackCountPastTheTable", [](Bytes& b, const WrittenBankLayout& l) { Put(b, l.patchTable + 72 + 60, 40); }},
    {"MoreTracksThanAPlayerHolds", [](Bytes& b, const WrittenBankLayout& l) { Put(b, l.patchTable + 72 + 60, 65); }},
    {"TrackTableMissing", [](Bytes& b, const WrittenBankLayout&) { Put(b, 88, 0); }},
    {"SegmentCountPastTheTable", [](Bytes& b, const WrittenBankLayout& l) { Put(b, l.trackTable + 16 + 4, 100); }},
    {"SegmentTableMissing", [](Bytes& b, const WrittenBankLayout&) { Put(b, 96, 0); }},
    {"EventCountPastTheArea", [](Bytes& b, const WrittenBankLayout& l) { Put(b, l.segmentTable + 4, 0x01000000u); }},
    {"EventAreaMissing", [](Bytes& b, const WrittenBankLayout&) { Put(b, 104, 0); }},
    {"ReferencesPastTheEnd",
     [](Bytes& b, const WrittenBankLayout& l) {
         // The last event (8 bytes and two references) ends the record: its count of
         // references at +6 now runs out of it.
         b[l.size - 16 + 6] = 200;
     }},
    {"EventAreaAtTheVeryEnd", [](Bytes& b, const WrittenBankLayout& l) { Put(b, 104, l.size - 4); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoundBankRefused, ::testing::ValuesIn(kBadBanks),
                         test_support::CaseNameFrom(&BadBank::name));

TEST(SoundBankFixup, UndamagedFullBankIsTaken)
{
    // The bank the refusal cases damage, whole: each refusal is down to its one change.
    SoundBankScene scene;
    WrittenBankLayout layout;
    const Bytes bytes = FullBank(&layout);
    scene.Load({}, {{"bank", bytes}});
    bsSoundPatch* a = bsFindSoundPatch(kPatchA);
    bsSoundPatch* seq = bsFindSoundPatch(kSequence);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->count, 2u);
    EXPECT_EQ(seq->tracks[1].segments[1].events[1].references[1], a);
}

} // namespace
