#pragma once
// The background loader: one thread, "bBkgThread", does all of the system's background
// reading. It serves the package load queue and runs read requests on five channels ("DATA"
// and two each of "AUDIO%d" and "AUDIOPRIMING%d"), one request per channel at a time, in
// window-sized steps, visiting the channels round robin so that audio keeps flowing during
// large package reads. A finished request is reported as a named event posted on the
// loader thread; receivers hand the work over to their own thread.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/files/decompression.h"

struct bkFile;
struct Package;
struct PackageChunk;
struct ThreadRecord;

struct bkLock;

constexpr const char* kLoaderThreadName = "bBkgThread";
constexpr int kLoaderChannelCount = 5;
constexpr int kLoaderChannelNameSize = 32;
constexpr int kChannelData = 0;
constexpr int kChannelAudio1 = 1;
constexpr int kChannelAudio2 = 2;
constexpr int kChannelAudioPriming1 = 3;
constexpr int kChannelAudioPriming2 = 4;
// The most a channel reads in one step.
constexpr uint32_t kDataReadWindow = 0x40000;
constexpr uint32_t kAudioReadWindow = 0x20000;

constexpr int kReadRequestSlots = 64;
constexpr int kReadNameSize = 256;
constexpr int kReadEventNameSize = 128;

// Read request modes.
constexpr int kReadModeFile = 0;
constexpr int kReadModeChunks = 1;

// Read request flags.
constexpr uint32_t kReadCountLoaded = 0x1;
constexpr uint32_t kReadCancelled = 0x10;
constexpr uint32_t kReadCallerDestination = 0x20;
constexpr uint32_t kReadReopen = 0x40;
constexpr uint32_t kReadKeepFile = 0x80;
constexpr uint32_t kReadLockHeld = 0x100;
constexpr uint32_t kReadStartAtOnce = 0x200;
constexpr uint32_t kReadNoWake = 0x400;
constexpr uint32_t kReadCompleting = 0x800;
constexpr uint32_t kReadCallerPackageMemory = 0x1000;
constexpr uint32_t kReadChunkJob = 0x2000;
// The loader allocated the destination: it is freed when the read fails.
constexpr uint32_t kReadLoaderDestination = 0x4000;

// Channel states.
constexpr int kChannelOpen = 0;
constexpr int kChannelSize = 1;
constexpr int kChannelSeek = 2;
constexpr int kChannelCheckDestination = 3;
constexpr int kChannelRead = 4;
constexpr int kChannelDone = 6;
constexpr int kChannelNextChunk = 7;
constexpr int kChannelReadChunk = 8;

// Completion codes of background loads.
constexpr uint32_t kLoadDone = 0;
constexpr uint32_t kLoadNotOpened = 1;
constexpr uint32_t kLoadNoRoom = 2;
constexpr uint32_t kLoadBadData = 3;
constexpr uint32_t kLoadNothing = 4;
constexpr uint32_t kLoadNotQueued = 5;
constexpr uint32_t kLoadCancelled = 6;
constexpr uint32_t kLoadChunkListFailed = 8;

// Results of the cancelling calls.
constexpr int kCancelDone = 0;
constexpr int kCancelNothing = 1;
constexpr int kCancelCompleting = 2;

// What a chunk job sets up when its chunks are read: the package's resident part and the
// chunk list that the load queue built for it. Both pass to the loader with the request.
struct ChunkJob {
    uint8_t* memory;
    size_t memorySize;
    uint64_t fileSize;
    PackageChunk* chunks;
    uint32_t chunkCount;
};

int bkStartBackgroundLoader();
// Stops the thread and waits for it; requests still queued are answered with code 6.
void bkStopBackgroundLoader();
int bkIsLoaderRunning();
bkLock* bkGetLoaderLock();
ThreadRecord* bkGetLoaderThread();

void bkWakeLoader();
// Wakes the loader when a request waits for an idle channel; the platform update calls it
// every frame.
void bkWakeLoaderIfIdle();

// Returns 1 when queued and 0 when all 64 slots are in use. `fileName` may be null when a
// file is given. `chunkJob` (mode 1) and `sections` (a package's streamed sections, read
// into `window` and handed to `callback`) are optional. `package` is reported back as the
// data address of a section read.
int bkQueueRead(int channel, void* destination, bkFile* file, const char* fileName, uintptr_t userValue,
                int64_t filePosition, uint64_t destinationOffset, uint64_t size, uint32_t flags,
                const char* eventName, int mode, StreamedSection* sections, uint64_t dataBase,
                SectionCallback callback, DecompressionWindow* window, uint32_t alignment, Package* package,
                const ChunkJob* chunkJob = nullptr);

// Queues the read of a package's streamed sections on DATA; 1 when queued. The completion
// (code 0, or 3 when a section could not be read or inflated, or is larger than its
// window) is posted to `loadEvent` with the package as its data.
int bkQueueSectionReads(Package* package, const char* loadEvent);

// Cancels every queued package load and read request that would post this event, and
// waits (waking the loader) until none is left. 0 when something was cancelled, 1 when
// nothing was, 2 when a request was already completing.
int bkCloseFileWhenIdle(const char* eventName);
// The same for the requests of a user value.
int bkCancelReadsByUser(uintptr_t userValue);

// The same without waiting: each request found is answered (at once, or with code 6 at its
// channel's next step, or with its own code when it was completing). Returns how many were
// found.
int bkMarkReadsByEvent(const char* eventName);
int bkMarkReadsByUser(uintptr_t userValue);

// Requests in use, and those of one user value or one event.
int bkCountReadRequests();
int bkCountReadRequestsOfEvent(const char* eventName);
int bkCountReadRequestsOfUser(uintptr_t userValue);
// Bytes read on a channel since the loader started, and bytes counted as loaded.
uint64_t bkChannelBytesRead(int channel);
uint64_t bkLoadedBytesTotal();
// Steps each channel has taken since the loader started (one per pass at most).
uint64_t bkChannelSteps(int channel);

// Posts a load completion: the parameter text (a package name loses its extension) and
// the 16 completion bytes {code, user value, data address, file}, the addresses also at
// full width.
void bkPostLoadCompletion(const char* eventName, const char* name, uint32_t code, uintptr_t userValue,
                          const void* data, bkFile* file);
// The 16 completion bytes as posted; fields at full width.
struct LoadCompletion {
    uint32_t code;
    uintptr_t userValue;
    void* data;
    bkFile* file;
};
struct EventPayload;
LoadCompletion bkReadLoadCompletion(const EventPayload* payload);

// A 16 KB, 128-byte aligned block lent to main-thread code that needs temporary space.
constexpr size_t kScratchBufferSize = 16 * 1024;
constexpr size_t kScratchBufferAlignment = 128;
void* bkGetScratchBuffer();

// 1 while the thread sleeps on its semaphore.
int bkIsThreadFlagSet(const ThreadRecord* record);
// Forwards to bSetThreadPriority and returns 1 whatever it reports.
int bkSetThreadPriority(ThreadRecord* record, int priority);
