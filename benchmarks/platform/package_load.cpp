// Loads large generated packages through the background loader and compares the throughput
// with a plain sequential read of the same file in the same run: a package of plain records
// (read as separate copies on the DATA channel) and one of deflated streamed sections (read
// through a decompression window and inflated on the loader thread).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/tasks/threads.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"
#include "support/test_resources.h"

namespace {

using test_support::Bytes;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecordBytes = 1u << 20;
constexpr int kPlainRecords = 256;
constexpr int kSections = 64;
constexpr uint32_t kBlockSize = 2048;
constexpr uint32_t kSectionWindow = 2u << 20;
constexpr size_t kPlainReadStep = 256 * 1024;
constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr const char* kEvent = "BenchLoaded";
constexpr int kPollMs = 1;

Bytes Record(uint32_t seed, bool compressible)
{
    Bytes bytes(kRecordBytes);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        state = state * 214013u + 2531011u;
        // Compressible data repeats short runs; the other is noise.
        bytes[i] = compressible ? uint8_t((i / 64) % 17 + (i % 7)) : uint8_t(state >> 16);
    }
    return bytes;
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole file into fresh memory, as a loader must, in steps of the DATA channel's size.
double PlainRead(const std::string& path, uint64_t* bytes)
{
    const Clock::time_point start = Clock::now();
    FILE* file = std::fopen(path.c_str(), "rb");
    *bytes = 0;
    if (file == nullptr)
        return 0.0;
    _fseeki64(file, 0, SEEK_END);
    const int64_t size = _ftelli64(file);
    _fseeki64(file, 0, SEEK_SET);
    auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
    for (size_t got; *bytes < uint64_t(size) &&
                     (got = std::fread(buffer + *bytes, 1, std::min<size_t>(kPlainReadStep, size_t(size - *bytes)),
                                       file)) > 0;)
        *bytes += got;
    std::fclose(file);
    std::free(buffer);
    return Seconds(start);
}

LoadCompletion WaitForCompletion(EventClient* client)
{
    EventPayload payload{};
    char parameter[kEventParameterSize];
    while (bkGetQueuedEvent(client, parameter, &payload) == 0)
        bSleep(kPollMs);
    return bkReadLoadCompletion(&payload);
}

void Report(const char* what, uint64_t loaderBytes, double loaderSeconds, uint64_t plainBytes, double plainSeconds)
{
    const double loaderRate = double(loaderBytes) / kMegabyte / loaderSeconds;
    const double plainRate = double(plainBytes) / kMegabyte / plainSeconds;
    std::printf("%-34s loader %8.1f MB/s (%.0f MB in %.3f s)   plain read %8.1f MB/s (%.0f MB in %.3f s)   %5.1f%%\n",
                what, loaderRate, double(loaderBytes) / kMegabyte, loaderSeconds, plainRate,
                double(plainBytes) / kMegabyte, plainSeconds, 100.0 * loaderRate / plainRate);
}

} // namespace

int main()
{
    bkInitThreads();
    bkInitResources();
    bkInitFiles();
    test_support::InstallTestHandlers();
    if (bkStartBackgroundLoader() == 0 || bkRegisterEvent(kEvent) == 0) {
        std::printf("the background loader did not start\n");
        return 1;
    }
    EventClient* client = bkAddEventQueue(kEvent, 4, 0, 1);
    int result = 0;
    {
        test_support::TempFolder folder;

        // Plain records, each read as its own copy.
        test_support::PackageWriterOptions options;
        options.blockSize = kBlockSize;
        options.residentHeaderOnly = true;
        test_support::PackageWriter plain(options);
        for (int i = 0; i < kPlainRecords; ++i)
            plain.Add("record" + std::to_string(i), "USER", Record(uint32_t(i), false));
        const std::string plainPath = folder.File("plain.pc");
        plain.Write(plainPath);

        uint64_t plainBytes = 0;
        PlainRead(plainPath, &plainBytes);  // both runs start from the same file cache
        const double plainSeconds = PlainRead(plainPath, &plainBytes);
        const uint64_t loadedBefore = bkLoadedBytesTotal();
        Clock::time_point start = Clock::now();
        bkQueuePackageLoad(plainPath.c_str(), kEvent, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
        LoadCompletion done = WaitForCompletion(client);
        const double loaderSeconds = Seconds(start);
        if (done.code != kLoadDone) {
            std::printf("the plain package failed with code %u\n", done.code);
            result = 1;
        } else {
            Report("plain records (256 x 1 MB)", bkLoadedBytesTotal() - loadedBefore, loaderSeconds, plainBytes,
                   plainSeconds);
            bkReleasePackage(static_cast<Package*>(done.data), 0);
        }
        std::remove(plainPath.c_str());

        // Deflated streamed sections, inflated on the loader thread.
        bkConfigureSharedCopies(kSectionWindow, 8, 16);
        options.residentHeaderOnly = false;
        options.windowSize = kSectionWindow;
        test_support::PackageWriter deflated(options);
        for (int i = 0; i < kSections; ++i) {
            const test_support::SectionPlacement placement = deflated.AddSection(Record(uint32_t(i), true), true);
            Bytes section(test_support::kSectionRecordBytes);
            test_support::PutU32(section, 0, uint32_t(placement.position));
            test_support::PutU32(section, 4, uint32_t(placement.position >> 32));
            test_support::PutU32(section, 8, placement.storedSize);
            test_support::PutU32(section, 12, placement.unpackedSize);
            deflated.Add("section" + std::to_string(i), "CMES", section);
        }
        const std::string deflatedPath = folder.File("deflated.pc");
        deflated.Write(deflatedPath);
        PlainRead(deflatedPath, &plainBytes);
        const double deflatedPlainSeconds = PlainRead(deflatedPath, &plainBytes);
        bkQueuePackageLoad(deflatedPath.c_str(), kEvent, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
        done = WaitForCompletion(client);
        auto* package = static_cast<Package*>(done.data);
        if (done.code != kLoadDone) {
            std::printf("the deflated package failed with code %u\n", done.code);
            result = 1;
        } else {
            start = Clock::now();
            bkFixupPackageResources(package, kEvent);
            const LoadCompletion sections = WaitForCompletion(client);
            const double sectionSeconds = Seconds(start);
            if (sections.code != kLoadDone) {
                std::printf("the sections failed with code %u\n", sections.code);
                result = 1;
            } else {
                Report("deflated sections (64 x 1 MB)", uint64_t(kSections) * kRecordBytes, sectionSeconds,
                       plainBytes, deflatedPlainSeconds);
            }
            bkReleasePackage(package, 0);
        }
        std::remove(deflatedPath.c_str());
    }
    bkRemoveEventClient(&client);
    bkStopBackgroundLoader();
    bkReleaseAllResources();
    test_support::RemoveTestHandlers();
    bkShutdownFiles();
    bkShutdownResources();
    bkShutdownSharedCopies();
    return result;
}
