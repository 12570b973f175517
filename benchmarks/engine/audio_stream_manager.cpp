// The audio-stream manager's per-frame work: 16 streams queued in 8 groups (two taking the sound
// layer's slots), 64 positional emitters moving about the listener in those groups, some in range
// and some out, the listener turning; the manager's update at 60 frames a second of simulated
// time. Prints the processor time of the updates against the time they serve (target: at most
// 1%).
//
//   bench_audio_stream_manager.exe [frames]   (default 3600: one minute)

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
#include "support/package_writer.h"
#include "support/sound_session.h"
#include "support/stream_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultFrames = 3600;
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr int kGroups = 8;
constexpr int kStreams = 8;
constexpr int kEmitters = 64;

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultFrames;
    bkInitResources();
    bsInstallAudioStreamType();
    int result = 0;
    {
        test_support::SoundSession session;
        bsInitStreams();
        bkCreateLoadQueue();
        test_support::PackageWriter writer;
        for (int i = 0; i < kStreams; ++i) {
            test_support::StoredAudioStream stored;
            stored.lengthSamples = 22050;
            test_support::AddAudioStream(writer, "stream" + std::to_string(i), stored,
                                         {std::vector<int16_t>(22050, int16_t(100 * i))});
        }
        Package* package = nullptr;
        if (bsGetGate() == 0 || test_support::LoadPackageImage(writer.Build(), "streams.pc", &package) != 0 ||
            package == nullptr) {
            std::printf("bench_audio_stream_manager: no sound service or the package did not load\n");
            result = 1;
        } else {
            bkFixupPackageResources(package, "PAKLOADED");
            auto* manager = new CQAudioStreamManager();
            manager->Init();
            std::vector<uint32_t> groups;
            for (int g = 0; g < kGroups; ++g) {
                const std::string name = "group" + std::to_string(g);
                manager->PushStreamGroup(name.c_str(), 1.0f, 0, 0);
                groups.push_back(HashName(name.c_str()));
            }
            // Two streams a group, each group's first fading in and its second waiting behind it.
            for (int s = 0; s < 2 * kGroups; ++s) {
                const std::string name = "stream" + std::to_string(s % kStreams);
                manager->Play(HashNameExact(name.c_str()), groups[size_t(s % kGroups)], 0, kPlayStreamKeepGroup, 2.0f,
                              1.0f, nullptr, nullptr, 0, nullptr);
            }
            std::vector<Vector3> positions(kEmitters);
            std::vector<CQAudioStreamEmitter*> emitters;
            for (int e = 0; e < kEmitters; ++e) {
                const std::string name = "stream" + std::to_string(e % kStreams);
                CQAudioStreamEmitter* emitter = manager->AddEmitter(
                    &positions[size_t(e)], HashNameExact(name.c_str()), groups[size_t(e % kGroups)], -1, 10.0f, 200.0f);
                emitter->flags = kStreamEmitterActive | kStreamEmitterVolumeByDistance | kStreamEmitterPanByDirection |
                                 kStreamEmitterMayBeFollowed | kStreamEmitterFollowsSameSound;
                emitters.push_back(emitter);
            }
            timedelta = kFrameSeconds;
            Clock::duration spent{};
            for (int f = 0; f < frames; ++f) {
                const float t = float(f) * kFrameSeconds;
                for (int e = 0; e < kEmitters; ++e) {
                    const float radius = 20.0f + 8.0f * float(e);  // 20 .. 524: some in range, some out
                    const float angle = t * 0.5f + float(e);
                    positions[size_t(e)] = {radius * std::cos(angle), 0.0f, radius * std::sin(angle), 1.0f};
                }
                Matrix44 view = {{{std::cos(t), 0, -std::sin(t), 0}, {0, 1, 0, 0}, {std::sin(t), 0, std::cos(t), 0},
                                  {0, 0, 0, 1}}};
                bsSetListener(&view);
                const Clock::time_point start = Clock::now();
                manager->Update();
                spent += Clock::now() - start;
            }
            const double cpu = std::chrono::duration<double>(spent).count();
            const double served = double(frames) * double(kFrameSeconds);
            int sounding = 0;
            for (const CQAudioStreamEmitter* e : emitters)
                sounding += (e->flags & kStreamEmitterSounding) ? 1 : 0;
            std::printf("bench_audio_stream_manager: %d frames, %d streams in %d groups, %d emitters (%d sounding "
                        "at the end), %d slots taken\n",
                        frames, 2 * kGroups, kGroups, kEmitters, sounding, manager->ActiveCount());
            std::printf("  update: %.3f ms processor for %.1f s served: %.4f%% of real time (target <= 1%%), "
                        "%.2f us a frame\n",
                        cpu * 1000.0, served, 100.0 * cpu / served, 1e6 * cpu / double(frames));
            delete manager;
            bsResetListener();
            bkCancelQueuedLoads();
            bkDestroyLoadQueue();
            bkReleasePackage(package, 0);
        }
        bkReleaseAllResources();
    }
    bsRemoveAudioStreamType();
    bkShutdownResources();
    return result;
}
