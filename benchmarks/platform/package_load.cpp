// Loads large generated packages through the background loader and compares the time with
// doing the same work plainly, in the same run and with the same file-cache state: a
// package of plain records (read as separate copies on the DATA channel) against a plain
// sequential read of the file, and a package of deflated streamed sections (read through a
// decompression window and inflated on the loader thread) against a plain read of the file
// followed by inflating the same sections into fresh memory. Most of the section time on
// either side is the first touch of that fresh memory (page faults), not the inflating. The two sides alternate over several rounds and
// the minimum and median of each are printed, since one pass swings with the machine.
//
//   bench_package_load.exe [rounds]     (default 7)

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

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
constexpr int kDefaultRounds = 7;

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
// The buffer is handed back to the caller, who frees it.
uint8_t* ReadWholeFile(const std::string& path, uint64_t* bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    *bytes = 0;
    if (file == nullptr)
        return nullptr;
    _fseeki64(file, 0, SEEK_END);
    const int64_t size = _ftelli64(file);
    _fseeki64(file, 0, SEEK_SET);
    auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
    for (size_t got; *bytes < uint64_t(size) &&
                     (got = std::fread(buffer + *bytes, 1, std::min<size_t>(kPlainReadStep, size_t(size - *bytes)),
                                       file)) > 0;)
        *bytes += got;
    std::fclose(file);
    return buffer;
}

double PlainRead(const std::string& path)
{
    const Clock::time_point start = Clock::now();
    uint64_t bytes = 0;
    std::free(ReadWholeFile(path, &bytes));
    return Seconds(start);
}

// The plain counterpart of the loader's section work: the file read whole, then every
// section inflated into memory of its own, fresh as each resource's is (made as the test
// resources make theirs), so that both sides pay for touching new pages the first time.
double PlainReadAndInflate(const std::string& path, const std::vector<Bytes>& packedSections)
{
    const Clock::time_point start = Clock::now();
    uint64_t bytes = 0;
    uint8_t* file = ReadWholeFile(path, &bytes);
    std::vector<uint8_t*> outs;
    for (const Bytes& packed : packedSections) {
        auto* out = static_cast<uint8_t*>(std::calloc(1, kRecordBytes));
        uLongf size = kRecordBytes;
        uncompress(out, &size, packed.data(), uLong(packed.size()));
        outs.push_back(out);
    }
    const double seconds = Seconds(start);
    for (uint8_t* out : outs)
        std::free(out);
    std::free(file);
    return seconds;
}

LoadCompletion WaitForCompletion(EventClient* client)
{
    EventPayload payload{};
    char parameter[kEventParameterSize];
    while (bkGetQueuedEvent(client, parameter, &payload) == 0)
        bSleep(kPollMs);
    return bkReadLoadCompletion(&payload);
}

struct Timings {
    std::vector<double> loader;
    std::vector<double> plain;
};

double Minimum(std::vector<double> values)
{
    return *std::min_element(values.begin(), values.end());
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Loader speed as a share of the plain speed: plain time over loader time.
void Report(const char* what, double megabytes, const Timings& t)
{
    const double loaderMin = Minimum(t.loader), loaderMedian = Median(t.loader);
    const double plainMin = Minimum(t.plain), plainMedian = Median(t.plain);
    std::printf("%-32s %6.0f MB  loader min %7.3f s median %7.3f s (%7.1f MB/s)   plain min %7.3f s median %7.3f s "
                "(%7.1f MB/s)   loader/plain: min %5.1f%%  median %5.1f%%\n",
                what, megabytes, loaderMin, loaderMedian, megabytes / loaderMedian, plainMin, plainMedian,
                megabytes / plainMedian, 100.0 * plainMin / loaderMin, 100.0 * plainMedian / loaderMedian);
}

// One round: loader and plain side in alternating order, so that neither always runs on a
// cache the other just warmed.
template <class LoaderSide, class PlainSide>
bool RunRounds(int rounds, Timings* timings, LoaderSide loaderSide, PlainSide plainSide)
{
    for (int round = 0; round < rounds; ++round) {
        double loaderSeconds = 0.0;
        if (round % 2 == 0) {
            timings->plain.push_back(plainSide());
            if (!loaderSide(&loaderSeconds))
                return false;
        } else {
            if (!loaderSide(&loaderSeconds))
                return false;
            timings->plain.push_back(plainSide());
        }
        timings->loader.push_back(loaderSeconds);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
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
        PlainRead(plainPath);  // both sides start from a warm file cache

        Timings plainTimings;
        const bool plainOk = RunRounds(
            rounds, &plainTimings,
            [&](double* seconds) {
                const Clock::time_point start = Clock::now();
                bkQueuePackageLoad(plainPath.c_str(), kEvent, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
                const LoadCompletion done = WaitForCompletion(client);
                *seconds = Seconds(start);
                if (done.code != kLoadDone) {
                    std::printf("the plain package failed with code %u\n", done.code);
                    return false;
                }
                bkReleasePackage(static_cast<Package*>(done.data), 0);
                return true;
            },
            [&] { return PlainRead(plainPath); });
        if (plainOk)
            Report("plain records (256 x 1 MB)", double(kPlainRecords) * kRecordBytes / kMegabyte, plainTimings);
        else
            result = 1;
        std::remove(plainPath.c_str());

        // Deflated streamed sections, inflated on the loader thread.
        bkConfigureSharedCopies(kSectionWindow, 8, 16);
        options.residentHeaderOnly = false;
        options.windowSize = kSectionWindow;
        test_support::PackageWriter deflated(options);
        std::vector<Bytes> packedSections;
        for (int i = 0; i < kSections; ++i) {
            const Bytes data = Record(uint32_t(i), true);
            const test_support::SectionPlacement placement = deflated.AddSection(data, true);
            // The same bytes the writer stored, for the plain side to inflate.
            uLongf packedSize = compressBound(uLong(data.size()));
            Bytes packed(packedSize);
            compress2(packed.data(), &packedSize, data.data(), uLong(data.size()), Z_BEST_COMPRESSION);
            packed.resize(packedSize);
            packedSections.push_back(std::move(packed));
            Bytes section(test_support::kSectionRecordBytes);
            test_support::PutU32(section, 0, uint32_t(placement.position));
            test_support::PutU32(section, 4, uint32_t(placement.position >> 32));
            test_support::PutU32(section, 8, placement.storedSize);
            test_support::PutU32(section, 12, placement.unpackedSize);
            deflated.Add("section" + std::to_string(i), "CMES", section);
        }
        const std::string deflatedPath = folder.File("deflated.pc");
        deflated.Write(deflatedPath);
        PlainRead(deflatedPath);

        Timings deflatedTimings;
        const bool deflatedOk = RunRounds(
            rounds, &deflatedTimings,
            [&](double* seconds) {
                const Clock::time_point start = Clock::now();
                bkQueuePackageLoad(deflatedPath.c_str(), kEvent, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0);
                const LoadCompletion done = WaitForCompletion(client);
                if (done.code != kLoadDone) {
                    std::printf("the deflated package failed with code %u\n", done.code);
                    return false;
                }
                auto* package = static_cast<Package*>(done.data);
                bkFixupPackageResources(package, kEvent);
                const LoadCompletion sections = WaitForCompletion(client);
                *seconds = Seconds(start);
                bkReleasePackage(package, 0);
                if (sections.code != kLoadDone) {
                    std::printf("the sections failed with code %u\n", sections.code);
                    return false;
                }
                return true;
            },
            [&] { return PlainReadAndInflate(deflatedPath, packedSections); });
        if (deflatedOk)
            Report("deflated sections (64 x 1 MB)", double(kSections) * kRecordBytes / kMegabyte, deflatedTimings);
        else
            result = 1;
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
