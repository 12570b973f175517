// Video decoding against real time: a generated 1280 × 720, 30 frames a second Theora video
// with stereo 44100 Hz sound, and the same frames in the engine's own container. Printed per
// frame:
//   Theora, through the codec entry table: decode (the picture's packet and the sound packets
//     met on the way), conversion (Y'CbCr to A8R8G8B8 into memory) and upload (copy into a
//     locked texture);
//   Theora, through the player (an instance stepped as the video layer steps it, its sound
//     taken by an output that plays every block at once, so the clock never holds it back):
//     each step that made a frame (decode, conversion into the locked texture, sound);
//   container: inflate of the frame and upload.
// Target: decode and conversion at least 3 times real time.
//
//   bench_video_decode.exe [seconds] [detail|bars]   (default 5 s of the detailed picture; "bars":
//                                                     moving bars, far lighter for the codec)

#include "benchmarks/display/display_benchmark.h"
#include "display/resources/texture.h"
#include "display/startup/display_startup.h"
#include "media/video/container_reader.h"
#include "media/video/theora_convert.h"
#include "media/video/theora_player.h"
#include "media/video/xiph_codecs.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_session.h"
#include "support/ogv_table_decoder.h"
#include "support/temp_folder.h"
#include "support/theora_session.h"
#include "support/video_container_writer.h"
#include "support/video_display_port_scope.h"
#include "support/video_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kFps = 30;
constexpr uint32_t kRate = 44100;
constexpr double kTargetTimesRealTime = 3.0;
// The detailed picture hardly compresses in the container: five seconds hold some 330 MB.
constexpr uint64_t kHeapSize = 2048ull << 20;

int g_seconds = 5;
bool g_bars = false;  // the light picture: moving bars in place of the detailed one

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A picture with detail that moves every frame, so every frame costs the decoder real work:
// a drifting interference pattern in the luma, slow colour washes in the chroma.
void MovingPicture(uint32_t frame, test_support::VideoPlanes& planes)
{
    const double t = double(frame);
    for (uint32_t y = 0; y < planes.height; ++y) {
        for (uint32_t x = 0; x < planes.width; ++x) {
            const double v = std::sin(x * 0.031 + t * 0.21) * std::cos(y * 0.027 - t * 0.13) +
                             0.5 * std::sin((x + y) * 0.11 + t * 0.35);
            planes.Y(x, y) = uint8_t(std::clamp(126.0 + 60.0 * v, 16.0, 235.0));
        }
    }
    for (uint32_t y = 0; y < planes.chromaHeight; ++y) {
        for (uint32_t x = 0; x < planes.chromaWidth; ++x) {
            planes.Cb(x, y) = uint8_t(128.0 + 50.0 * std::sin(x * 0.02 + t * 0.05));
            planes.Cr(x, y) = uint8_t(128.0 + 50.0 * std::cos(y * 0.025 - t * 0.07));
        }
    }
}

void* HeapAllocate(size_t size, void*)
{
    return std::malloc(size);
}

void* HeapReallocate(void* block, size_t size, void*)
{
    return std::realloc(block, size);
}

void HeapFree(void* block, void*)
{
    std::free(block);
}

// Copies a converted frame into the texture's level 0, row by row.
void Upload(bdTexture* texture, const std::vector<uint32_t>& pixels)
{
    int width = 0, height = 0, pitch = 0, format = 0;
    auto* to = static_cast<uint8_t*>(bdLockTextureLevel(texture, 0, &width, &height, &pitch, &format, 0));
    if (to == nullptr)
        return;
    const int rows = std::min<int>(height, int(kHeight));
    const size_t rowBytes = size_t(std::min<int>(width, int(kWidth))) * 4;
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + size_t(row) * size_t(pitch), pixels.data() + size_t(row) * kWidth, rowBytes);
    bdUnlockTextureLevel(texture, 0, 1, 0);
}

struct Totals {
    int frames = 0;
    double decode = 0.0;
    double convert = 0.0;
    double upload = 0.0;
    std::vector<double> work;  // each frame's decode and conversion, ms

    void Add(double d, double c, double u)
    {
        decode += d;
        convert += c;
        upload += u;
        work.push_back(d + c);
        ++frames;
    }
    // The middle frame's work: the machine is shared, and a frame the scheduler took the
    // processor from weighs on the mean alone.
    double MedianWork() const
    {
        std::vector<double> sorted = work;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
};

// What a row of totals measured: decode, conversion and upload apart, or one player step.
enum class Parts { Apart, DecodeAndUpload, Step };

void Report(const char* what, const Totals& totals, double videoSeconds, Parts parts)
{
    const double work = (totals.decode + totals.convert) / 1000.0;
    const double times = work > 0.0 ? videoSeconds / work : 0.0;
    const double n = totals.frames;
    switch (parts) {
    case Parts::Apart:
        std::printf("%s: %d frames, per frame decode %.2f ms, conversion %.2f ms, upload %.2f ms\n", what,
                    totals.frames, totals.decode / n, totals.convert / n, totals.upload / n);
        break;
    case Parts::DecodeAndUpload:
        std::printf("%s: %d frames, per frame decode %.2f ms, upload %.2f ms\n", what, totals.frames,
                    totals.decode / n, totals.upload / n);
        break;
    case Parts::Step:
        std::printf("%s: %d frames, per frame %.2f ms\n", what, totals.frames, totals.decode / n);
        break;
    }
    const double median = totals.MedianWork();
    const double medianTimes = median > 0.0 ? 1000.0 / kFps / median : 0.0;
    std::printf("%s: %.1f times real time over the run (target at least %.0f): %s; median frame %.2f ms, %.1f times\n",
                what, times, kTargetTimesRealTime, times >= kTargetTimesRealTime ? "met" : "NOT met", median,
                medianTimes);
}

Totals TheoraThroughTable(const test_support::Bytes& file, bdTexture* texture)
{
    Totals totals;
    bdInstallXiphCodecs();
    XiphAllocHookRecord record{};
    XiphAllocHookRecord* const previous = GetXiphAllocHooks();
    bdXiphCall<XiphCodecSlot::SetXiphAllocHooks>(&record, HeapAllocate, HeapReallocate, HeapFree, nullptr);
    {
        test_support::OgvTableDecoder decoder(file);
        if (!decoder.Ready()) {
            std::printf("bench_video_decode: the written file did not decode\n");
        } else {
            const th_info& info = decoder.PictureInfo();
            std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
            std::printf("table frame  decode ms  conversion ms  upload ms\n");
            for (;;) {
                th_ycbcr_buffer picture;
                const Clock::time_point start = Clock::now();
                if (!decoder.NextPicture(picture))
                    break;
                const Clock::time_point decoded = Clock::now();
                TheoraPlane planes[3];
                for (int i = 0; i < 3; ++i)
                    planes[i] = {picture[i].width, picture[i].height, picture[i].stride, picture[i].data};
                bdTheoraConvert(planes, int(info.pic_x), int(info.pic_y), int(kWidth), int(kHeight), pixels.data(),
                                int(kWidth * 4));
                const Clock::time_point converted = Clock::now();
                Upload(texture, pixels);
                const Clock::time_point uploaded = Clock::now();
                const double d = Ms(decoded - start), c = Ms(converted - decoded), u = Ms(uploaded - converted);
                std::printf("table %5d  %9.2f  %13.2f  %9.2f\n", totals.frames, d, c, u);
                totals.Add(d, c, u);
            }
            std::printf("table: %ld sound sample frames decoded\n", decoder.Samples());
        }
    }
    SelectXiphAllocHooks(previous);
    bdClearXiphCodecs();
    return totals;
}

// The player, stepped as the video layer steps an instance; the scripted output plays every
// submitted block at once, so the frames come as fast as the player makes them.
Totals TheoraThroughPlayer(const std::string& path)
{
    Totals totals;
    // The player streams the file through the background loader.
    bkInitFiles();
    if (bkStartBackgroundLoader() != 1) {
        std::printf("bench_video_decode: the background loader did not start\n");
        bkShutdownFiles();
        return totals;
    }
    test_support::ScriptedSound sound;
    sound.autoPlay = true;
    // Every event is accepted: the headers' information block with its delay left at 0.
    auto accept = [](int, int, void*, uintptr_t) { return 1; };
    bdVideoInstance instance = test_support::TheoraInstance(path, 0, accept);
    std::printf("player frame  step ms\n");
    int lastFrames = 0;
    const Clock::time_point begin = Clock::now();
    for (int step = 0; step < 1000000 && instance.state != kVideoStateFree; ++step) {
        const Clock::time_point start = Clock::now();
        bdTheoraUpdate(&instance);
        const double spent = Ms(Clock::now() - start);
        if (instance.frameCount != lastFrames) {
            lastFrames = instance.frameCount;
            std::printf("player %5d  %7.2f\n", totals.frames, spent);
            totals.Add(spent, 0.0, 0.0);
        }
        if (Ms(Clock::now() - begin) > 120000.0)
            break;
    }
    if (instance.player != nullptr)
        bdTheoraClose(&instance);
    bkStopBackgroundLoader();
    bkShutdownFiles();
    return totals;
}

Totals Container(const std::vector<uint8_t>& file, bdTexture* texture)
{
    Totals totals;
    bdContainerInfo info{};
    std::vector<uint32_t> offsets(size_t(g_seconds) * kFps + 1);
    if (bdContainerParse(file.data(), file.size(), &info, offsets.data()) == 0) {
        std::printf("bench_video_decode: the container did not parse\n");
        return totals;
    }
    std::vector<uint32_t> pixels(size_t(info.width) * info.height);
    std::printf("container frame  inflate ms  upload ms\n");
    for (uint32_t i = 0; i < info.frames; ++i) {
        const Clock::time_point start = Clock::now();
        const int ok = bdContainerDecodeFrame(file.data(), info, offsets[i], reinterpret_cast<uint8_t*>(pixels.data()));
        const Clock::time_point inflated = Clock::now();
        Upload(texture, pixels);
        const Clock::time_point uploaded = Clock::now();
        if (ok == 0)
            std::printf("bench_video_decode: container frame %u did not inflate\n", i);
        const double d = Ms(inflated - start), u = Ms(uploaded - inflated);
        std::printf("container %5u  %10.2f  %9.2f\n", i, d, u);
        totals.Add(d, 0.0, u);
    }
    return totals;
}

void Measure(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0 ||
        bdOpenDisplay(uint16_t(kWidth), uint16_t(kHeight), 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_video_decode: the display did not open\n");
        return;
    }
    bkInitResources();
    test_support::DisplayResourceHandlers handlers;
    bdTexture* texture = bdCreateTextureResource("_benchvideo", int(kWidth), int(kHeight), 1, 1, kTextureCreateClear,
                                                 kTexFormatA8R8G8B8, nullptr);

    test_support::VideoRecipe recipe;
    recipe.width = kWidth;
    recipe.height = kHeight;
    recipe.fpsNumerator = kFps;
    recipe.frames = uint32_t(g_seconds) * kFps;
    recipe.rate = kRate;
    recipe.channels = 2;
    if (g_bars) {
        recipe.pattern = test_support::VideoPattern::MovingBars;
        recipe.barStep = 8;
    } else {
        recipe.generator = MovingPicture;
    }
    Clock::time_point start = Clock::now();
    std::string error;
    const test_support::Bytes ogv = test_support::WriteOgv(recipe, &error);
    std::printf("wrote %u frames of %ux%u (%s) at %u fps with stereo %u Hz sound: %zu bytes in %.1f s\n",
                recipe.frames, kWidth, kHeight, g_bars ? "moving bars" : "detailed moving picture", kFps, kRate,
                ogv.size(), Ms(Clock::now() - start) / 1000.0);

    // The same pictures in the container, converted once as the player converts them.
    test_support::ContainerVideo video;
    video.width = kWidth;
    video.height = kHeight;
    video.frames = recipe.frames;
    video.rateNumerator = kFps;
    video.rateDenominator = 1;
    video.soundRate = kRate;
    video.soundChannels = 2;
    video.frameSource = [&recipe](uint32_t frame, std::vector<uint32_t>& pixels) {
        const test_support::VideoPlanes planes = test_support::VideoFrame(recipe, frame);
        const TheoraPlane source[3] = {
            {int(planes.width), int(planes.height), int(planes.width), planes.y.data()},
            {int(planes.chromaWidth), int(planes.chromaHeight), int(planes.chromaWidth), planes.cb.data()},
            {int(planes.chromaWidth), int(planes.chromaHeight), int(planes.chromaWidth), planes.cr.data()}};
        pixels.resize(size_t(kWidth) * kHeight);
        bdTheoraConvert(source, 0, 0, int(kWidth), int(kHeight), pixels.data(), int(kWidth * 4));
    };
    start = Clock::now();
    const std::vector<uint8_t> container = test_support::WriteContainer(video);
    std::printf("wrote the same frames in the container: %zu bytes in %.1f s\n", container.size(),
                Ms(Clock::now() - start) / 1000.0);

    if (ogv.empty() || texture == nullptr) {
        std::printf("bench_video_decode: %s\n", ogv.empty() ? error.c_str() : "no texture");
    } else {
        const double seconds = double(recipe.frames) / kFps;
        const Totals table = TheoraThroughTable(ogv, texture);
        test_support::TempFolder folder;
        const std::string path = folder.File("bench.ogv");
        test_support::WriteOgvFile(path, recipe);
        const Totals player = TheoraThroughPlayer(path);
        const Totals frames = Container(container, texture);
        std::printf("\nvideo of %.1f s\n", seconds);
        if (table.frames > 0)
            Report("Theora through the table, decode and conversion", table, seconds, Parts::Apart);
        if (player.frames > 0)
            Report("Theora player steps (decode, conversion into the texture, sound)", player, seconds, Parts::Step);
        if (frames.frames > 0)
            Report("container, inflate", frames, seconds, Parts::DecodeAndUpload);
    }
    if (texture != nullptr)
        bkReleaseResource(&texture->header);
    bdCloseDisplay(1);
    bdShutdownDisplay();
    bkShutdownResources();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_seconds = std::max(1, std::atoi(argv[1]));
    g_bars = argc > 2 && std::strcmp(argv[2], "bars") == 0;
    // The player draws through the port the program installs.
    const test_support::ScopedVideoDisplayPort videoPort;
    return RunDisplayBenchmark(Measure, kHeapSize);
}
