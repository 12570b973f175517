// The audio streams' per-frame cost: ADPCM decoding of stereo and eight-channel chunks (how many
// times faster than real time), and two looping streams played from a package on disk through
// the real loader, stream readers and DirectSound buffers, serviced at 60 frames a second: the
// update's processor time against the audio time it serves. The stream manager's share is
// measured by its own benchmark.
//
//   bench_audio_streams.exe [seconds]   (default 10 of streamed audio)

#include "media/sound/adpcm.h"
#include "media/sound/audio_streams.h"
#include "media/sound/sound_device.h"
#include "support/adpcm_encoder.h"
#include "support/stream_session.h"
#include "support/stream_writer.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 44100;
constexpr int kFrameMs = 1000 / 60;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Decodes `repeats` chunks of `channels` channels; returns times real time.
double DecodeRate(uint32_t channels, int repeats)
{
    const uint32_t block = bsStreamBlockBytes(channels);
    const uint32_t samples = block / kAdpcmFrameBytes * kAdpcmFrameSamples;
    std::vector<test_support::Bytes> blocks;
    for (uint32_t c = 0; c < channels; ++c) {
        test_support::AdpcmEncoderState state;
        blocks.push_back(test_support::EncodeAdpcm(
            test_support::SweepSamples(100.0 + 50.0 * c, 8000.0, kRate, samples, 0.5), &state));
    }
    std::vector<int16_t> out(size_t(samples) * channels);
    std::vector<bsAdpcmHistory> history(channels);
    const Clock::time_point start = Clock::now();
    for (int r = 0; r < repeats; ++r) {
        for (uint32_t c = 0; c < channels; ++c)
            bsDecodeAdpcm(blocks[c].data(), block, out.data() + c, int(channels), &history[c]);
    }
    const double spent = Seconds(Clock::now() - start);
    const double audio = double(samples) * repeats / kRate;
    return audio / spent;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const double stereo = DecodeRate(2, 200);
    const double wide = DecodeRate(8, 200);
    std::printf("decoding: stereo %.0fx real time, 8 channels %.0fx real time (target at least 200x)\n", stereo, wide);

    test_support::StreamSession session(false);
    if (!session.Ready()) {
        std::printf("no loader or sound device: the playing part is left out\n");
        return 0;
    }
    test_support::PackageWriter writer;
    for (const char* name : {"first", "second"}) {
        test_support::StoredAudioStream stored;
        stored.rate = kRate;
        stored.flags = kStreamRecordLoop;
        stored.bufferChannels = {2};
        const std::vector<int16_t> pcm = test_support::SweepSamples(200.0, 4000.0, kRate, 3 * 57344, 0.4);
        test_support::AddAudioStream(writer, name, stored, {pcm, pcm});
    }
    if (session.Load(writer, "bench.pc") == nullptr) {
        std::printf("the package would not load\n");
        return 1;
    }
    bsAudioStream* first = test_support::StreamSession::Find("first");
    bsAudioStream* second = test_support::StreamSession::Find("second");
    bsPlayAudioStream(first, 0, 200, 0, 0, nullptr, 0, 0, nullptr);
    bsPlayAudioStream(second, 0, 200, 0, 0, nullptr, 0, 0, nullptr);
    test_support::StreamSession::UpdateUntil([&] {
        return first->slot && second->slot && first->slot->state == kStreamPlaying &&
               second->slot->state == kStreamPlaying;
    });
    Clock::duration busy{};
    const Clock::time_point start = Clock::now();
    const int frames = seconds * 60;
    for (int f = 0; f < frames; ++f) {
        const Clock::time_point before = Clock::now();
        bsUpdateStreams();
        busy += Clock::now() - before;
        Sleep(kFrameMs);
    }
    const double wall = Seconds(Clock::now() - start);
    std::printf("two streams serviced for %.1f s: update %.3f ms in all, %.4f%% of real time (target at most 1%%)\n",
                wall, Seconds(busy) * 1000.0, Seconds(busy) / wall * 100.0);
    bsStopAudioStream(first);
    bsStopAudioStream(second);
    return 0;
}
