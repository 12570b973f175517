// The sound layer's per-frame work on the real device: 48 positional software voices held by
// bank instances that follow moving sources, the rest of the instance table filled with plays
// of a lower-priority patch (each tried against the limits and the stealing, then dropped:
// once a second in the first run, every frame in the second, the worst case), every sound carrying level, pitch and pan modulators with envelope and
// oscillator, and 16 sequences restarted as they end; bank update and voice update at 60
// frames a second of simulated time. Prints the simulated audio time against the processor
// time spent, and the device calls apart: the DirectSound calls one frame makes on its voices
// are replayed alone and timed.
//
//   bench_sound_mix.exe [frames]     (default 3600 a run: one minute of sound)

#include "media/sound/samples.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_modulators.h"
#include "media/sound/sound_sequences.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/package_writer.h"
#include "support/sound_bank_writer.h"
#include "support/sound_session.h"
#include "support/sound_writer.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultFrames = 3600;
constexpr int kFrameMs = 1000 / 60;
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kPositional = kSoundVoiceCount;
constexpr int kSequences = 16;
constexpr uint32_t kFollowPatch = 0x4D495801;
constexpr uint32_t kFillPatch = 0x4D495802;
constexpr uint32_t kSequenceBase = 0x4D495900;

test_support::WrittenModulator EveryPart()
{
    test_support::WrittenModulator m;
    m.flags = kModulatorEnvelope | kModulatorOscillator | kWaveTriangle;
    m.rate = 4.0f;
    m.depth = 0.1f;
    m.points = {{0.0f, 200.0f}, {0.3f, 255.0f}, {0.7f, 180.0f}, {1.0f, 220.0f}};
    return m;
}

test_support::Bytes Bank()
{
    test_support::WrittenBank bank;
    test_support::WrittenSound sound;
    sound.sampleHash = test_support::PackedNameHash("loop");
    sound.levelModulator = {EveryPart()};
    sound.pitchModulator = {EveryPart()};
    sound.pitchModulator[0].points = {{0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 0.0f}};
    sound.pitchRange = 2;
    sound.panModulator = {EveryPart()};
    sound.panModulator[0].points = {{0.0f, -50.0f}, {1.0f, 50.0f}};
    sound.randomLevel = 20;
    sound.randomPitch = 15;
    test_support::WrittenPatch follow;
    follow.nameHash = kFollowPatch;
    follow.priority = 5;
    follow.sounds = {sound};
    test_support::WrittenPatch fill;
    fill.nameHash = kFillPatch;
    fill.priority = 1;
    fill.sounds = {sound};
    bank.patches = {follow, fill};
    for (int s = 0; s < kSequences; ++s) {
        test_support::WrittenPatch seq;
        seq.nameHash = kSequenceBase + uint32_t(s);
        seq.sequence = true;
        for (int t = 0; t < 2; ++t) {
            test_support::WrittenTrack track;
            track.start = float(100 * t);
            for (int g = 0; g < 2; ++g) {
                test_support::WrittenSegment segment;
                segment.minDelay = 50.0f;
                segment.maxDelay = 300.0f;
                segment.events = {test_support::WrittenEvent{0.0f, 1, {kFillPatch, kFillPatch}},
                                  test_support::WrittenEvent{250.0f, 0, {kFillPatch}}};
                track.segments.push_back(segment);
            }
            seq.tracks.push_back(track);
        }
        bank.patches.push_back(seq);
    }
    return test_support::SoundBankRecord(bank);
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The calls a frame makes on one voice's buffer: its play cursor and status, then level, pan
// and frequency.
void DeviceCalls(IDirectSoundBuffer* buffer, int frame)
{
    DWORD play = 0, write = 0, status = 0;
    buffer->GetCurrentPosition(&play, &write);
    buffer->GetStatus(&status);
    buffer->SetVolume(-100 * (frame % 8));
    buffer->SetPan(frame % 200 - 100);
    buffer->SetFrequency(DWORD(22050 + frame % 100));
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultFrames;
    bkInitResources();
    bsInstallSampleType();
    bsInstallSoundBankTypes();
    int result = 0;
    {
        test_support::SoundSession session;
        if (bsGetSoundInstances() == nullptr)
            bsInitSoundInstances();
        if (bsDeviceReady() == 0 || bsGetSoundInstances() == nullptr) {
            std::printf("bench_sound_mix: no sound device\n");
            result = 1;
        } else {
            test_support::PackageWriter writer;
            test_support::StoredSample loop = test_support::ToneSample(440.0, 22050, 22050);
            loop.flags = kPlayLoop;
            writer.Add("loop", "SAMP", test_support::SampleRecord(loop));
            writer.Add("bank", "SBNK", Bank());
            Package* package = nullptr;
            if (test_support::LoadPackageImage(writer.Build(), "mix.pc", &package) != 0 || package == nullptr) {
                std::printf("bench_sound_mix: the package did not load\n");
                result = 1;
            } else {
                bkFixupPackageResources(package, "PAKLOADED");
                bsSoundPatch* follow = bsFindSoundPatch(kFollowPatch);
                bsSoundPatch* fill = bsFindSoundPatch(kFillPatch);
                std::vector<Vector3> sources(kPositional);
                for (int i = 0; i < kPositional; ++i) {
                    sources[i] = Vector3{float(i % 8) * 3.0f - 12.0f, 0.0f, float(i / 8) * 4.0f + 2.0f, 1.0f};
                    bsPlayPatchFollowing(follow, &sources[i], 255, 0, 0, nullptr, nullptr, 1.0f, 60.0f);
                }
                // The clock runs on across both runs.
                int now = 1000;
                for (int every : {60, 1}) {
                    std::vector<int> sequences(kSequences, 0);
                    Clock::duration layer{};
                    int updated = 0;
                    for (int frame = 0; frame < frames; ++frame, now += kFrameMs) {
                        for (int i = 0; i < kPositional; ++i)
                            sources[i].x += 0.05f * std::sin(float(frame + i) * 0.02f);
                        const auto start = Clock::now();
                        for (int s = 0; s < kSequences; ++s) {
                            if (sequences[s] == 0 || bsGetPatchState(sequences[s]) == kInstanceFree)
                                sequences[s] = bsPlayPatch(bsFindSoundPatch(kSequenceBase + uint32_t(s)), 255, 0, 0,
                                                           nullptr, nullptr);
                        }
                        while (frame % every == 0 && bsLiveSoundInstances() < bsGetMaxSoundInstances() &&
                               bsPlayPatch(fill, 200, 0, 0, nullptr, nullptr) != 0) {
                        }
                        updated += bsUpdateSoundBanks(now);
                        bsUpdate();
                        layer += Clock::now() - start;
                    }
                    // The device calls alone, as many as the frames made on the held voices.
                    std::vector<IDirectSoundBuffer*> buffers;
                    for (int v = 0; v < kSoundVoiceCount; ++v) {
                        if (bsGetVoice(v) != nullptr && bsGetVoice(v)->buffer != nullptr)
                            buffers.push_back(bsGetVoice(v)->buffer);
                    }
                    const auto deviceStart = Clock::now();
                    for (int frame = 0; frame < frames; ++frame) {
                        for (IDirectSoundBuffer* buffer : buffers)
                            DeviceCalls(buffer, frame);
                    }
                    const double device = Seconds(Clock::now() - deviceStart);
                    const double total = Seconds(layer);
                    const double simulated = frames * kFrameSeconds;
                    std::printf("bench_sound_mix: table filled every %d frames; %d frames (%.1f s of sound), %d voices "
                                "held, %d instances updated\n",
                                every, frames, simulated, int(buffers.size()), updated);
                    std::printf("  layer and device together: %.3f ms a frame, %.1f x real time\n",
                                1000.0 * total / frames, simulated / total);
                    std::printf("  device calls alone (replayed): %.3f ms a frame\n", 1000.0 * device / frames);
                    std::printf("  layer without the device calls: %.3f ms a frame\n",
                                1000.0 * std::max(0.0, total - device) / frames);
                    std::printf("  target: at least 100 x real time: %s\n", simulated / total >= 100.0 ? "met" : "missed");
                }
                bsStopAllPatches();
                bkReleasePackage(package, 0);
            }
        }
        bkReleaseAllResources();
        if (bsGetSoundInstances() != nullptr)
            bsFreeSoundInstances();
    }
    bsRemoveSoundBankTypes();
    bsRemoveSampleType();
    bkShutdownResources();
    return result;
}
