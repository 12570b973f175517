// Audio streams played from packages on disk through the real background loader, stream
// readers and DirectSound buffers: fix-up and refusal of ASTR records, the two slots, buffering,
// decoding into the buffer halves, markers, loops, the end, pause, stop and resume, and the
// frequency clamp. The clock that drives playheads is the test's.

#include "media/sound/audio_streams.h"
#include "media/sound/sound_device.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/stream_session.h"
#include "support/stream_writer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::PackageWriter;
using test_support::StoredAudioStream;
using test_support::StreamSession;

constexpr uint32_t kRate = 22050;
constexpr uint32_t kChunkSamples = 57344;  // 0x8000 / 16 x 28, below five channels

struct Event {
    int event;
    float markerMs;
    uint32_t markerValue;
};

std::vector<Event> g_events;

void Record(bsAudioStream*, int event, const void* data, uintptr_t)
{
    Event e{event, -1.0f, 0};
    if (event == kStreamEventMarker && data != nullptr) {
        const auto* entry = static_cast<const uint8_t*>(data);
        uint32_t bits = bkReadU32(entry, 0);
        std::memcpy(&e.markerMs, &bits, 4);
        e.markerValue = bkReadU32(entry, 4);
    }
    g_events.push_back(e);
}

std::vector<int16_t> Tone(uint32_t count, double amplitude = 0.5)
{
    return test_support::SineSamples(441.0, kRate, count, amplitude);
}

// The first `count` samples of one channel of a buffer half.
std::vector<int16_t> ReadHalf(IDirectSoundBuffer* buffer, int half, int channels, int channel, uint32_t count)
{
    std::vector<int16_t> out;
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(buffer->GetCaps(&caps)))
        return out;
    void* bytes = nullptr;
    DWORD size = 0;
    if (FAILED(buffer->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
        return out;
    const auto* samples = static_cast<const int16_t*>(bytes);
    const size_t halfSamples = size / 2 / 2;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(samples[size_t(half) * halfSamples + size_t(i) * size_t(channels) + size_t(channel)]);
    buffer->Unlock(bytes, size, nullptr, 0);
    return out;
}

double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 0; i < source.size() && i < decoded.size(); ++i) {
        signal += double(source[i]) * source[i];
        noise += (double(source[i]) - decoded[i]) * (double(source[i]) - decoded[i]);
    }
    return noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

int MaxAbs(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::abs(int(s)) > peak ? std::abs(int(s)) : peak;
    return peak;
}

class AudioStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        if (!session_.Ready())
            GTEST_SKIP() << "no loader or sound device";
    }
    void TearDown() override { g_events.clear(); }

    // A mono stream of `chunks` chunks: a tone, or silence in the chunks listed in `silent`.
    bsAudioStream* LoadMono(const std::string& name, StoredAudioStream stream, uint32_t chunks,
                            const std::vector<uint32_t>& silent = {})
    {
        std::vector<int16_t> pcm = Tone(chunks * kChunkSamples);
        for (uint32_t c : silent)
            std::fill(pcm.begin() + ptrdiff_t(c * kChunkSamples), pcm.begin() + ptrdiff_t((c + 1) * kChunkSamples), 0);
        PackageWriter writer;
        test_support::AddAudioStream(writer, name, stream, {pcm});
        return session_.Load(writer, name + ".pc") != nullptr ? StreamSession::Find(name) : nullptr;
    }

    static bool Playing(const bsAudioStream* stream)
    {
        return stream->slot != nullptr && stream->slot->state == kStreamPlaying;
    }

    StreamSession session_;
};

TEST_F(AudioStreamTest, StereoStreamBuffersDecodesItsFirstChunkAndPlays)
{
    const std::vector<int16_t> left = Tone(2 * kChunkSamples);
    const std::vector<int16_t> right(2 * kChunkSamples, 0);
    StoredAudioStream stored;
    stored.rate = kRate;
    stored.bufferChannels = {2};
    PackageWriter writer;
    test_support::AddAudioStream(writer, "music", stored, {left, right});
    ASSERT_NE(session_.Load(writer, "music.pc"), nullptr);
    bsAudioStream* stream = StreamSession::Find("music");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->chunks, 2);
    EXPECT_EQ(stream->channels, 2u);

    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    AudioStreamSlot* slot = stream->slot;
    ASSERT_EQ(slot, bsGetAudioStreamSlot(0));
    EXPECT_EQ(slot->state, kStreamWaitingForFile);
    EXPECT_EQ(slot->number, 1);
    EXPECT_EQ(std::string(slot->loadEvent).rfind("_audioStreamLoad0x", 0), 0u) << slot->loadEvent;
    EXPECT_EQ(bsPlayingStreamCount(), 0);

    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    EXPECT_EQ(bsPlayingStreamCount(), 1);
    EXPECT_EQ(slot->flags & kStreamSlotBuffering, 0u);
    EXPECT_EQ(slot->blockBytes, 0x8000u);
    EXPECT_EQ(slot->chunkBytes, 0x10000u);
    EXPECT_EQ(slot->streamBytes, 0x20000u);
    ASSERT_NE(slot->buffers[0], nullptr);
    EXPECT_EQ(slot->buffers[1], nullptr);
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_TRUE(SUCCEEDED(slot->buffers[0]->GetCaps(&caps)));
    // Two halves of 0x8000 x 56 / 16 x 2 channels bytes each.
    EXPECT_EQ(caps.dwBufferBytes, 0x8000u * 56 / 16 * 2 * 2);
    DWORD status = 0;
    slot->buffers[0]->GetStatus(&status);
    EXPECT_NE(status & DSBSTATUS_LOOPING, 0u);
    DWORD hz = 0;
    slot->buffers[0]->GetFrequency(&hz);
    EXPECT_EQ(hz, kRate);

    // Half 0 holds chunk 0: the left channel the tone, the right silence, interleaved.
    const std::vector<int16_t> decodedLeft = ReadHalf(slot->buffers[0], 0, 2, 0, kChunkSamples);
    const std::vector<int16_t> decodedRight = ReadHalf(slot->buffers[0], 0, 2, 1, kChunkSamples);
    EXPECT_GE(SnrDb(std::vector<int16_t>(left.begin(), left.begin() + kChunkSamples), decodedLeft), 30.0);
    EXPECT_LE(MaxAbs(decodedRight), 2);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(AudioStreamTest, ThirdPlayWhileTwoPlayIsRefusedWithTheMessage)
{
    StoredAudioStream stored;
    PackageWriter writer;
    const std::vector<int16_t> pcm = Tone(kChunkSamples);
    for (const char* name : {"one", "two", "three"}) {
        StoredAudioStream copy = stored;
        test_support::AddAudioStream(writer, name, copy, {pcm});
    }
    ASSERT_NE(session_.Load(writer, "three.pc"), nullptr);
    bsAudioStream* one = StreamSession::Find("one");
    bsAudioStream* two = StreamSession::Find("two");
    bsAudioStream* three = StreamSession::Find("three");
    ASSERT_TRUE(one && two && three);
    ASSERT_EQ(bsPlayAudioStream(one, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    ASSERT_EQ(bsPlayAudioStream(two, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(two->slot->number, 2);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return bsPlayingStreamCount() == 2; }));
    test_support::MessageCapture messages;
    EXPECT_EQ(bsPlayAudioStream(three, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0], "bsPlayAudioStream: The maximum number of streams are already playing\n");
    EXPECT_EQ(three->slot, nullptr);
}

TEST_F(AudioStreamTest, StreamThatDoesNotLoopStopsAtItsEndWithEventOne)
{
    StoredAudioStream stored;
    stored.totalSamples = kRate;  // one second
    bsAudioStream* stream = LoadMono("once", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    session_.Clock()->AdvanceMs(600);
    bsUpdateStreams();
    EXPECT_NEAR(stream->slot->playhead, 600.0f, 0.01f);
    EXPECT_TRUE(g_events.empty());
    session_.Clock()->AdvanceMs(600);
    bsUpdateStreams();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, kStreamEventStopped);
    EXPECT_EQ(stream->slot, nullptr);
    EXPECT_EQ(bsPlayingStreamCount(), 0);
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
}

TEST_F(AudioStreamTest, LoopingStreamFiresMarkersAndLoopsAgain)
{
    StoredAudioStream stored;
    stored.flags = kStreamRecordLoop;
    stored.loopMs = 1000.0f;
    stored.lengthSamples = kRate;
    stored.markers = {{0.0f, 10}, {300.0f, 11}, {700.0f, 12}};
    bsAudioStream* stream = LoadMono("loop", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    // The marker at 0 fires on the first update.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].markerValue, 10u);
    for (int frame = 0; frame < 4; ++frame) {
        session_.Clock()->AdvanceMs(400);
        bsUpdateStreams();
    }
    // 400: marker 300; 800: marker 700; 1200 wraps to 200: event 2; 600: marker 300 again.
    ASSERT_EQ(g_events.size(), 5u);
    EXPECT_EQ(g_events[1].event, kStreamEventMarker);
    EXPECT_EQ(g_events[1].markerValue, 11u);
    EXPECT_FLOAT_EQ(g_events[1].markerMs, 300.0f);
    EXPECT_EQ(g_events[2].markerValue, 12u);
    EXPECT_EQ(g_events[3].event, kStreamEventLooped);
    EXPECT_EQ(g_events[4].event, kStreamEventMarker);
    EXPECT_EQ(g_events[4].markerValue, 11u);
    EXPECT_TRUE(Playing(stream));
}

TEST_F(AudioStreamTest, PauseStopsTheBuffersAndTheTimeLeavesThePauseOut)
{
    StoredAudioStream stored;
    stored.flags = kStreamRecordLoop;
    bsAudioStream* stream = LoadMono("pause", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    session_.Clock()->AdvanceMs(200);
    ASSERT_EQ(bsSetAudioStreamFlags(stream, kStreamSlotPaused), 1);
    EXPECT_EQ(stream->slot->state, kStreamPaused);
    DWORD status = 0;
    stream->slot->buffers[0]->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    session_.Clock()->AdvanceMs(500);
    bsUpdateStreams();
    EXPECT_FLOAT_EQ(bsGetAudioStreamTime(stream), 200.0f);
    ASSERT_EQ(bsClearAudioStreamFlags(stream, kStreamSlotPaused), 1);
    EXPECT_EQ(stream->slot->state, kStreamPlaying);
    stream->slot->buffers[0]->GetStatus(&status);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
    session_.Clock()->AdvanceMs(100);
    EXPECT_FLOAT_EQ(bsGetAudioStreamTime(stream), 300.0f);
    bsUpdateStreams();
    // The playhead moved only for the frames played: 0 before the pause, then 100.
    EXPECT_NEAR(stream->slot->playhead, 100.0f, 0.01f);
}

TEST_F(AudioStreamTest, StartPausedStreamWaitsWithEventZeroAndSilentBuffers)
{
    StoredAudioStream stored;
    bsAudioStream* stream = LoadMono("waiting", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, kStreamSlotStartPaused, 200, 0, 0, Record, 0, 0, nullptr), 1);
    EXPECT_NE(stream->slot->flags & kStreamSlotStartPaused, 0u);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return stream->slot->state == kStreamPaused; }));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, kStreamEventReady);
    DWORD status = 0;
    stream->slot->buffers[0]->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    // The stored level comes back once buffered: level 200 in the stream master's scale.
    LONG volume = 0;
    stream->slot->buffers[0]->GetVolume(&volume);
    EXPECT_EQ(volume, bsLevelMillibels(200 * bsGetStreamMasterLevel() / 255));
    ASSERT_EQ(bsClearAudioStreamFlags(stream, kStreamSlotPaused), 1);
    EXPECT_TRUE(Playing(stream));
}

TEST_F(AudioStreamTest, ReplayWithResumeFlagStartsAtTheChunkOfTheSavedPosition)
{
    // Chunk 1 is silent, chunks 0 and 2 carry the tone.
    StoredAudioStream stored;
    stored.flags = kStreamRecordLoop;
    bsAudioStream* stream = LoadMono("resume", stored, 3, {1});
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    session_.Clock()->AdvanceMs(3000);
    bsUpdateStreams();
    ASSERT_EQ(bsStopAudioStream(stream), 1);
    // 3000 ms of a 3 x 57344-sample loop at 22050 Hz.
    const double loopMs = 3.0 * kChunkSamples * 1000.0 / kRate;
    const uint32_t saved = uint32_t(3.0 * kChunkSamples * 3000.0 / loopMs);
    EXPECT_NEAR(double(stream->savedPosition), double(saved), 2.0);
    ASSERT_EQ(g_events.back().event, kStreamEventStopped);

    ASSERT_EQ(bsPlayAudioStream(stream, kStreamSlotResume, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    // Chunk 1 starts at sample 57344: the playhead is that position's time.
    EXPECT_NEAR(stream->slot->playhead, float(kChunkSamples * loopMs / (3.0 * kChunkSamples)), 0.05f);
    EXPECT_LE(MaxAbs(ReadHalf(stream->slot->buffers[0], 0, 1, 0, kChunkSamples)), 2);
    ASSERT_EQ(bsStopAudioStream(stream), 1);

    // Without the flag the given start position counts: 0, the tone.
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    EXPECT_GT(MaxAbs(ReadHalf(stream->slot->buffers[0], 0, 1, 0, kChunkSamples)), 10000);
}

struct FrequencyCase {
    const char* name;
    int requested;
    DWORD expected;
};

void PrintTo(const FrequencyCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioStreamFrequencyTest : public AudioStreamTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(AudioStreamFrequencyTest, FrequencyIsClampedAndSetOnTheBuffer)
{
    StoredAudioStream stored;
    bsAudioStream* stream = LoadMono("pitch", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    ASSERT_EQ(bsSetAudioStreamFrequency(stream, GetParam().requested), 1);
    DWORD hz = 0;
    stream->slot->buffers[0]->GetFrequency(&hz);
    EXPECT_EQ(hz, GetParam().expected);
    EXPECT_EQ(stream->slot->frequency, int(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Clamp, AudioStreamFrequencyTest,
                         ::testing::Values(FrequencyCase{"Above", 100000, 48000}, FrequencyCase{"Below", 100, 8000},
                                           FrequencyCase{"ZeroIsTheRecordRate", 0, kRate},
                                           FrequencyCase{"Inside", 30000, 30000}),
                         test_support::CaseNameFrom(&FrequencyCase::name));

TEST_F(AudioStreamTest, MissingFileFreesTheSlotAndTellsThePlayer)
{
    StoredAudioStream stored;
    bsAudioStream* stream = LoadMono("gone", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::remove(session_.Folder().File("gone.pc").c_str()), 0);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return !g_events.empty(); }));
    EXPECT_EQ(g_events[0].event, kStreamEventStopped);
    EXPECT_EQ(stream->slot, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
    EXPECT_EQ(bsPlayingStreamCount(), 0);
}

// The player stops the stream from inside the stop's own event and plays it again: the declined
// stop is carried out when the first returns, so nothing is left playing.
void StopThenReplay(bsAudioStream* stream, int event, const void*, uintptr_t)
{
    g_events.push_back({event, -1.0f, 0});
    if (event != kStreamEventStopped || g_events.size() > 1)
        return;
    EXPECT_EQ(bsStopAudioStream(stream), 0);
    EXPECT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, StopThenReplay, 0, 0, nullptr), 1);
}

TEST_F(AudioStreamTest, StopDeclinedDuringAStopIsCarriedOutAfterIt)
{
    StoredAudioStream stored;
    bsAudioStream* stream = LoadMono("again", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, StopThenReplay, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    EXPECT_EQ(bsStopAudioStream(stream), 1);
    EXPECT_EQ(stream->slot, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(1)->owner, nullptr);
    EXPECT_EQ(bsPlayingStreamCount(), 0);
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(AudioStreamTest, FixupKeepsThePackageBytesAndFindsTheData)
{
    StoredAudioStream stored;
    stored.rate = 32000;
    stored.flags = kStreamRecordWideMarkers | kStreamRecordCallerRing;
    stored.firstTable = {7, 8};
    stored.markers = {{250.0f, 3}};
    stored.bufferChannels = {2, 1};
    PackageWriter writer;
    writer.AddSection(Bytes(100, 0xEE), false);  // the stream's data does not start the sections
    const std::vector<int16_t> pcm = Tone(100);
    test_support::AddAudioStream(writer, "fields", stored, {pcm, pcm, pcm});
    Package* package = session_.Load(writer, "fields.pc");
    ASSERT_NE(package, nullptr);
    bsAudioStream* stream = StreamSession::Find("fields");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->rate, 32000u);
    EXPECT_EQ(stream->channels, 3u);
    EXPECT_EQ(stream->buffers, 2);
    EXPECT_EQ(stream->firstChannel[1], 2);
    EXPECT_EQ(stream->markerBytes, 64u);
    EXPECT_EQ(stream->flags & kStreamRecordCallerRing, 0u) << "flag 0x8 is cleared at fix-up";
    EXPECT_EQ(stream->ringMemory, nullptr);
    EXPECT_EQ(stream->package, package);
    EXPECT_EQ(bkReadU32(stream->firstTable, 4), 8u);
    EXPECT_EQ(stream->markers, stream->firstTable + 8);
    EXPECT_EQ(stream->dataOffset, bkPackageSectionDataBase(package->header) + 100);
    // The record's bytes are the package's, untouched: the run-time words stay 0.
    const Bytes expected = test_support::AudioStreamRecord(stored);
    ASSERT_GE(stream->recordSize, expected.size());
    EXPECT_EQ(std::memcmp(stream->record, expected.data(), expected.size()), 0);
}

TEST_F(AudioStreamTest, PositionsChunksAndRingSizes)
{
    StoredAudioStream stereo;
    stereo.bufferChannels = {2};
    stereo.lengthSamples = 3 * kChunkSamples;
    StoredAudioStream wide;
    wide.bufferChannels = {2, 2, 2};
    PackageWriter writer;
    const std::vector<int16_t> pcm = Tone(3 * kChunkSamples);
    test_support::AddAudioStream(writer, "stereo", stereo, {pcm, pcm});
    test_support::AddAudioStream(writer, "wide", wide, {pcm, pcm, pcm, pcm, pcm, pcm});
    ASSERT_NE(session_.Load(writer, "sizes.pc"), nullptr);
    bsAudioStream* two = StreamSession::Find("stereo");
    bsAudioStream* six = StreamSession::Find("wide");
    ASSERT_TRUE(two && six);
    struct Case {
        bsAudioStream* stream;
        int position;
        int chunk;
        int aligned;
    } cases[] = {
        {two, 0, 0, 0},
        {two, 57343, 0, 0},
        {two, 57344, 1, 57344},
        {two, -5, 0, 0},
        {two, 10000000, 2, 2 * 57344},  // clamped to the last sample
        {six, 28672, 1, 28672},
        {six, 28671, 0, 0},
    };
    for (const Case& c : cases) {
        int aligned = -1;
        EXPECT_EQ(bsStreamPositionToChunk(c.stream, c.position, &aligned), c.chunk) << c.position;
        EXPECT_EQ(aligned, c.aligned) << c.position;
    }
    EXPECT_EQ(bsAudioStreamBufferSize(two), 0x8000u * 2 * 4);
    EXPECT_EQ(bsAudioStreamBufferSize(six), 0x4000u * 6 * 4);
    std::vector<uint8_t> small(0x8000 * 2 * 4 - 1);
    EXPECT_EQ(bsSetAudioStreamBuffer(two, small.data(), uint32_t(small.size())), 0);
    EXPECT_EQ(two->flags & kStreamRecordCallerRing, 0u);
    std::vector<uint8_t> room(0x8000 * 2 * 4);
    EXPECT_EQ(bsSetAudioStreamBuffer(two, room.data(), uint32_t(room.size())), 1);
    EXPECT_NE(two->flags & kStreamRecordCallerRing, 0u);
    EXPECT_EQ(two->ringMemory, room.data());
    EXPECT_EQ(bsSetAudioStreamBuffer(two, nullptr, 0), 1);
    EXPECT_EQ(two->flags & kStreamRecordCallerRing, 0u);
    test_support::MessageCapture messages;
    EXPECT_EQ(bsPrimeAudioStream(two), 1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0], "STUB: bsPrimeAudioStream\n");
}

// A damaged record's length may claim more samples than its chunks hold, or more than an int
// counts; a position then still maps to one of the stream's own chunks, as a play from it
// reads only the stream's data (stream-record fuzz, seed 1 case 1348).
TEST_F(AudioStreamTest, ALengthBeyondTheChunksKeepsEveryPositionInTheLastChunk)
{
    struct Case {
        const char* label;
        uint16_t chunks;
        uint32_t lengthSamples;
        int position;
        int chunk;
        int aligned;
    } cases[] = {
        {"five samples past one chunk", 1, kChunkSamples + 5, int(kChunkSamples) + 3, 0, 0},
        {"a length past what an int counts", 2, 0x80000010u, 0x7FFFFFFF, 1, int(kChunkSamples)},
        {"a length past an int, from the start", 2, 0x80000010u, 0, 0, 0},
        {"a length past an int, inside the first chunk", 2, 0x80000010u, 100, 0, 0},
    };
    for (const Case& c : cases) {
        StoredAudioStream stored;
        stored.bufferChannels = {2};
        stored.chunks = c.chunks;
        stored.lengthSamples = c.lengthSamples;
        Bytes record = test_support::AudioStreamRecord(stored);
        bkResource* resource =
            bsFixupAudioStream(nullptr, nullptr, 0x1348, nullptr, record.data(), uint32_t(record.size()));
        ASSERT_NE(resource, nullptr) << c.label;
        int aligned = -1;
        EXPECT_EQ(bsStreamPositionToChunk(reinterpret_cast<bsAudioStream*>(resource), c.position, &aligned), c.chunk)
            << c.label;
        EXPECT_EQ(aligned, c.aligned) << c.label;
        bsReleaseAudioStream(resource);
        bkFreeResource(resource);
    }
}

TEST_F(AudioStreamTest, LentRingMemoryIsFilledAndKeptAfterTheStop)
{
    StoredAudioStream stored;
    stored.flags = kStreamRecordLoop;
    bsAudioStream* stream = LoadMono("lent", stored, 2);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> ring(bsAudioStreamBufferSize(stream), 0xCD);
    ASSERT_EQ(bsSetAudioStreamBuffer(stream, ring.data(), uint32_t(ring.size())), 1);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    ASSERT_EQ(bsStopAudioStream(stream), 1);
    EXPECT_EQ(stream->ringMemory, ring.data());
    // The ring held the stream's encoded bytes: the first frame's header is a filter and shift.
    EXPECT_NE(ring[0], 0xCD);
    EXPECT_EQ(bsSetAudioStreamBuffer(stream, nullptr, 0), 1);
}

TEST_F(AudioStreamTest, ChannelGroupsDecodeTheirOwnChannelsIntoTheirBuffers)
{
    // Six channels in three stereo buffers (blocks of 0x4000 bytes): only channel 3, the second
    // buffer's right channel, carries the tone.
    constexpr uint32_t kWideChunk = 28672;
    std::vector<std::vector<int16_t>> channels(6, std::vector<int16_t>(kWideChunk, 0));
    channels[3] = Tone(kWideChunk);
    StoredAudioStream stored;
    stored.bufferChannels = {2, 2, 2};
    PackageWriter writer;
    test_support::AddAudioStream(writer, "six", stored, channels);
    ASSERT_NE(session_.Load(writer, "six.pc"), nullptr);
    bsAudioStream* stream = StreamSession::Find("six");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    EXPECT_EQ(stream->slot->blockBytes, 0x4000u);
    for (int b = 0; b < 3; ++b) {
        ASSERT_NE(stream->slot->buffers[b], nullptr);
        for (int c = 0; c < 2; ++c) {
            const std::vector<int16_t> half = ReadHalf(stream->slot->buffers[b], 0, 2, c, kWideChunk);
            if (b * 2 + c == 3)
                EXPECT_GE(SnrDb(channels[3], half), 30.0);
            else
                EXPECT_LE(MaxAbs(half), 2) << "buffer " << b << " channel " << c;
        }
    }
}

TEST_F(AudioStreamTest, PlayCursorEnteringTheFilledHalfRefillsTheOther)
{
    // Chunks 0 and 1 silent, 2 the tone: half 0 gets chunk 2 only once the device has played
    // into half 1. At 48000 Hz a half of 57344 samples lasts about 1.2 s.
    StoredAudioStream stored;
    stored.rate = 8000;
    stored.flags = kStreamRecordLoop;
    bsAudioStream* stream = LoadMono("cursor", stored, 3, {0, 1});
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 48000, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return stream->slot->fillHalf == 0; }))
        << "the first service fills half 1";
    EXPECT_LE(MaxAbs(ReadHalf(stream->slot->buffers[0], 0, 1, 0, kChunkSamples)), 2);
    EXPECT_LE(MaxAbs(ReadHalf(stream->slot->buffers[0], 1, 1, 0, kChunkSamples)), 2);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return stream->slot->fillHalf == 1; }))
        << "the play cursor never reached half 1";
    EXPECT_GT(MaxAbs(ReadHalf(stream->slot->buffers[0], 0, 1, 0, kChunkSamples)), 10000);
    // Three chunks taken from a three-chunk stream: the ring index is back at 0.
    EXPECT_EQ(stream->slot->ringChunk, 0u);
}

TEST_F(AudioStreamTest, ShutdownStopsEverySlotWithoutTellingThePlayers)
{
    StoredAudioStream stored;
    bsAudioStream* stream = LoadMono("last", stored, 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return Playing(stream); }));
    bsShutdownStreams();
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(stream->slot, nullptr);
    EXPECT_EQ(bsPlayingStreamCount(), 0);
}

// The device's faults, through the tests' proxy device: a stream whose buffers cannot be made
// frees its slot and tells the player; a refill whose lock fails stops the stream (event 1).
class AudioStreamDeviceFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        if (!session_.Ready())
            GTEST_SKIP() << "no loader or sound device";
    }
    void TearDown() override
    {
        test_support::SetSoundProxyFailures(test_support::SoundProxySettings{});
        g_events.clear();
    }
    bsAudioStream* Load(uint32_t chunks)
    {
        StoredAudioStream stored;
        stored.flags = kStreamRecordLoop;
        PackageWriter writer;
        test_support::AddAudioStream(writer, "fault", stored, {Tone(chunks * kChunkSamples)});
        return session_.Load(writer, "fault.pc") != nullptr ? StreamSession::Find("fault") : nullptr;
    }
    StreamSession session_{true, true};
};

TEST_F(AudioStreamDeviceFaultTest, BufferThatCannotBeMadeFreesTheSlotWithEventOne)
{
    bsAudioStream* stream = Load(1);
    ASSERT_NE(stream, nullptr);
    test_support::SoundProxySettings faults;
    faults.streamBufferCreateFails = true;
    test_support::SetSoundProxyFailures(faults);
    test_support::MessageCapture messages;
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return !g_events.empty(); }));
    EXPECT_EQ(g_events[0].event, kStreamEventStopped);
    EXPECT_TRUE(messages.Has("bsStartAudioStream:"));
    EXPECT_EQ(stream->slot, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
    EXPECT_EQ(bsPlayingStreamCount(), 0);
}

TEST_F(AudioStreamDeviceFaultTest, RefillWhoseLockFailsStopsTheStream)
{
    bsAudioStream* stream = Load(2);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 1);
    // Waiting for the file and buffering; the lock of the first refill fails.
    test_support::SoundProxySettings faults;
    faults.streamRefillLockFails = true;
    test_support::SetSoundProxyFailures(faults);
    test_support::MessageCapture messages;
    ASSERT_TRUE(StreamSession::UpdateUntil([&] { return !g_events.empty(); }));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, kStreamEventStopped);
    EXPECT_TRUE(messages.Has("bsRefillAudioStream:"));
    EXPECT_EQ(stream->slot, nullptr);
    EXPECT_EQ(bsPlayingStreamCount(), 0);
}

TEST(AudioStreamQueue, FullLoaderQueueDeclinesThePlay)
{
    // No loader thread: the queue fills and stays full.
    test_support::PackageTestHeap heap;
    bkInitResources();
    bkInitFiles();
    ASSERT_EQ(bkCreateLoadQueue(), 1);
    bsInstallAudioStreamType();
    bsInitStreams();
    StoredAudioStream stored;
    PackageWriter writer;
    test_support::AddAudioStream(writer, "queued", stored, {Tone(100)});
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(writer.Build(), "queued.pc", &package), 0);
    bkFixupPackageResources(package, "PAKLOADED");
    bsAudioStream* stream = StreamSession::Find("queued");
    ASSERT_NE(stream, nullptr);
    for (int i = 0; i < kLoadQueueCapacity; ++i)
        ASSERT_EQ(bkQueueFileOpen("filler.pc", "fillerEvent", 0, 0, 0), 1);
    EXPECT_EQ(bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr), 0);
    EXPECT_EQ(stream->slot, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
    EXPECT_EQ(bsGetAudioStreamSlot(0)->loadEvent[0], '\0');
    bkDestroyLoadQueue();
    bkReleasePackage(package, 0);
    bkReleaseAllResources();
    bsRemoveAudioStreamType();
    bkShutdownFiles();
    bkShutdownResources();
}

// Stored records that must be refused, each with a message and left unregistered.
struct BadRecordCase {
    const char* name;
    void (*damage)(StoredAudioStream&);
};

void PrintTo(const BadRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioStreamBadRecordTest : public AudioStreamTest, public ::testing::WithParamInterface<BadRecordCase> {};

TEST_P(AudioStreamBadRecordTest, RecordIsRefusedWithAMessage)
{
    StoredAudioStream stored;
    stored.bufferChannels = {1, 1};
    PackageWriter writer;
    const std::vector<int16_t> pcm = Tone(100);
    uint16_t chunks = 0;
    const Bytes data = test_support::EncodeStreamData({pcm, pcm}, &chunks);
    stored.chunks = chunks;
    stored.dataOffset = uint32_t(writer.AddSection(data, false).position);
    GetParam().damage(stored);
    Bytes record = test_support::AudioStreamRecord(stored);
    if (std::string(GetParam().name) == "TablesPastTheRecord")
        record.resize(record.size() - 8);
    writer.Add("bad", "ASTR", record);
    test_support::MessageCapture messages;
    ASSERT_NE(session_.Load(writer, "bad.pc"), nullptr);
    EXPECT_EQ(StreamSession::Find("bad"), nullptr);
    EXPECT_TRUE(messages.Has("bsFixupAudioStream:"));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, AudioStreamBadRecordTest,
    ::testing::Values(
        BadRecordCase{"NoBuffers", [](StoredAudioStream& s) { s.bufferChannels.clear(); s.channels = 2; }},
        BadRecordCase{"NineBuffers", [](StoredAudioStream& s) { s.bufferChannels.assign(9, 1); s.channels = 2; }},
        BadRecordCase{"GroupPastTheChannels", [](StoredAudioStream& s) { s.firstChannels = {0, 2}; }},
        BadRecordCase{"GroupWiderThanTheChannels", [](StoredAudioStream& s) { s.bufferChannels = {3}; s.channels = 2; }},
        BadRecordCase{"NineChannels", [](StoredAudioStream& s) { s.channels = 9; }},
        BadRecordCase{"RateZero", [](StoredAudioStream& s) { s.rate = 0; }},
        BadRecordCase{"RateJustBelowTheDevice", [](StoredAudioStream& s) { s.rate = 99; }},
        BadRecordCase{"RateJustAboveTheDevice", [](StoredAudioStream& s) { s.rate = 200001; }},
        BadRecordCase{"RateOfSixteenMegahertz", [](StoredAudioStream& s) { s.rate = 16777216; }},
        BadRecordCase{"RateAtTheTopBit", [](StoredAudioStream& s) { s.rate = 0x80000000u; }},
        BadRecordCase{"LoopLengthInfinite",
                      [](StoredAudioStream& s) { s.loopMs = std::numeric_limits<float>::infinity(); }},
        BadRecordCase{"LoopLengthNotANumber",
                      [](StoredAudioStream& s) { s.loopMs = std::numeric_limits<float>::quiet_NaN(); }},
        BadRecordCase{"NoChunks", [](StoredAudioStream& s) { s.chunks = 0; s.lengthSamples = 5; }},
        BadRecordCase{"StreamPastTheFile", [](StoredAudioStream& s) { s.chunks = 40; }},
        BadRecordCase{"DataOffsetPastTheFile", [](StoredAudioStream& s) { s.dataOffset = 0x7FFFFFF0; }},
        BadRecordCase{"EightBitOutput", [](StoredAudioStream& s) { s.bits = 8; }},
        BadRecordCase{"TablesPastTheRecord", [](StoredAudioStream& s) { s.markers.resize(3); }}),
    test_support::CaseNameFrom(&BadRecordCase::name));

// Mutated records inside real packages: each is registered or refused with a message; a
// registered one plays a few frames and stops, leaving both slots free.
TEST_F(AudioStreamTest, MutatedRecordsAreRegisteredOrRefusedAndPlaySafely)
{
    std::mt19937 random(1234);
    const std::vector<int16_t> pcm = Tone(2 * kChunkSamples);
    for (int round = 0; round < 24; ++round) {
        StoredAudioStream stored;
        stored.bufferChannels = {2};
        stored.markers = {{0.0f, 1}, {50.0f, 2}};
        PackageWriter writer;
        uint16_t chunks = 0;
        Bytes data = test_support::EncodeStreamData({pcm, pcm}, &chunks);
        // Damage some ADPCM frames too: any filter, shift and flag byte.
        for (int i = 0; i < 64; ++i)
            data[random() % data.size()] = uint8_t(random());
        stored.chunks = chunks;
        stored.dataOffset = uint32_t(writer.AddSection(data, false).position);
        Bytes record = test_support::AudioStreamRecord(stored);
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            record[48 + random() % (record.size() - 48)] = uint8_t(random());
        writer.Add("fuzz", "ASTR", record);
        test_support::MessageCapture messages;
        const std::string file = "fuzz" + std::to_string(round) + ".pc";
        ASSERT_NE(session_.Load(writer, file), nullptr);
        bsAudioStream* stream = StreamSession::Find("fuzz");
        if (stream == nullptr) {
            EXPECT_TRUE(messages.Has("bsFixupAudioStream:")) << "round " << round;
        } else {
            ASSERT_GE(stream->buffers, 1);
            ASSERT_LE(stream->buffers, kStreamMaxBuffers);
            for (int b = 0; b < stream->buffers; ++b)
                ASSERT_LE(stream->firstChannel[b] + stream->bufferChannels[b], int(stream->channels));
            if (bsPlayAudioStream(stream, 0, 255, 0, 0, Record, 0, 0, nullptr) == 1) {
                StreamSession::UpdateUntil([&] { return stream->slot == nullptr || Playing(stream); });
                for (int frame = 0; frame < 3 && stream->slot != nullptr; ++frame) {
                    session_.Clock()->AdvanceMs(40);
                    bsUpdateStreams();
                }
                bsStopAudioStream(stream);
            }
        }
        EXPECT_EQ(bsGetAudioStreamSlot(0)->owner, nullptr);
        EXPECT_EQ(bsGetAudioStreamSlot(1)->owner, nullptr);
        EXPECT_EQ(bsPlayingStreamCount(), 0);
        session_.Unload();
        bkReleaseAllResources();
    }
}

} // namespace
