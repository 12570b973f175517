#include "platform/kernel/files/background_loader.h"

#include <atomic>
#include <cstring>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr const char* kPackageSuffix = ".pc";
constexpr uint32_t kLoaderStackSize = 0;  // the platform's default
constexpr int kLoaderPriority = 0;        // normal
constexpr uint32_t kCancelPollMs = 1;
constexpr uint32_t kStopPollMs = 1;
constexpr uint32_t kCompletionWord = 4;   // bytes of each field of the completion data

struct ReadRequest {
    char name[kReadNameSize];
    char eventName[kReadEventNameSize];
    bool inUse;
    int mode;
    uint8_t* destination;
    int64_t filePosition;
    uint64_t destinationOffset;
    uint64_t size;
    bkFile* file;
    int channel;
    ReadRequest* next;
    uint32_t result;
    uintptr_t userValue;
    uint32_t alignment;
    StreamedSection* sections;
    SectionCallback callback;
    DecompressionWindow* window;
    uint64_t dataBase;
    Package* package;
    ChunkJob chunkJob;
    uint32_t currentChunk;
    uint32_t flags;  // kReadCancelled and kReadCompleting change under the loader lock
    SectionRead sectionRead;
};

struct LoaderChannel {
    char name[kLoaderChannelNameSize];
    uint32_t readWindow;
    ReadRequest* current;
    int state;
    uint64_t position;
    uint8_t* destination;
    uint64_t remaining;
    uint32_t stepBytes;
    uint64_t done;
    int waiting;
};

struct LoaderState {
    ReadRequest* table = nullptr;
    int count = 0;
    ReadRequest* head = nullptr;
    ReadRequest* tail = nullptr;
    LoaderChannel channels[kLoaderChannelCount] = {};
    std::atomic<uint64_t> bytesRead[kLoaderChannelCount] = {};
    std::atomic<uint64_t> steps[kLoaderChannelCount] = {};
    std::atomic<uint64_t> loadedTotal{0};
    int firstChannel = 0;
    ThreadRecord* thread = nullptr;
    std::atomic<bool> running{false};
    std::atomic<uint32_t> threadId{0};
    void* scratch = nullptr;
};

LoaderState g_loader;

// A completion to post once the loader lock is released: receivers may take other locks,
// and none of them may wait on the loader while it holds its own.
struct Posting {
    char eventName[kReadEventNameSize];
    char name[kReadNameSize];
    uint32_t code;
    uintptr_t userValue;
    void* data;
    bkFile* file;
};

struct PostingList {
    Posting items[kReadRequestSlots];
    int count = 0;
    void Add(const ReadRequest& request, uint32_t code, void* data, bkFile* file)
    {
        Posting& posting = items[count++];
        bkStrCopyN(posting.eventName, request.eventName, kReadEventNameSize);
        bkStrCopyN(posting.name, request.name, kReadNameSize);
        posting.code = code;
        posting.userValue = request.userValue;
        posting.data = data;
        posting.file = file;
    }
    void PostAll()
    {
        for (int i = 0; i < count; ++i) {
            const Posting& posting = items[i];
            bkPostLoadCompletion(posting.eventName, posting.name, posting.code, posting.userValue, posting.data,
                                 posting.file);
        }
        count = 0;
    }
};

uint32_t ReadWindowOf(int channel)
{
    return channel == kChannelData ? kDataReadWindow : kAudioReadWindow;
}

void Unlink(ReadRequest* request)
{
    ReadRequest** link = &g_loader.head;
    ReadRequest* previous = nullptr;
    while (*link != nullptr && *link != request) {
        previous = *link;
        link = &(*link)->next;
    }
    if (*link == nullptr)
        return;
    *link = request->next;
    if (g_loader.tail == request)
        g_loader.tail = previous;
    LoaderChannel& channel = g_loader.channels[request->channel];
    if (channel.current != request && channel.waiting > 0)
        --channel.waiting;
    std::memset(request, 0, sizeof(*request));
    --g_loader.count;
}

bool IsCurrent(const ReadRequest* request)
{
    return g_loader.channels[request->channel].current == request;
}

// Returns what a request holds that nobody else will free (its chunk copies and list, the
// package memory, the window, a destination and file the loader owns). Reports the file to
// post, or null when it was closed.
bkFile* DiscardHoldings(ReadRequest* request)
{
    if ((request->flags & kReadChunkJob) != 0) {
        bkFreeChunkList(request->chunkJob.chunks, request->chunkJob.chunkCount);
        request->chunkJob.chunks = nullptr;
        if ((request->flags & kReadCallerPackageMemory) == 0)
            bkFreePackageMemory(request->chunkJob.memory);
        request->chunkJob.memory = nullptr;
        // The package would have taken the file; with no package nobody holds it.
        bkCloseFile(request->file);
        request->file = nullptr;
    }
    if (request->window != nullptr) {
        bkReleaseWindow(request->window);
        request->window = nullptr;
    }
    if ((request->flags & kReadLoaderDestination) != 0) {
        bkFree(request->destination, 1);
        request->destination = nullptr;
    }
    if ((request->flags & kReadKeepFile) == 0) {
        bkCloseFile(request->file);
        request->file = nullptr;
    }
    return request->file;
}

// Under the loader lock: removes a request that is no channel's current one and answers it
// with code 6.
void RemoveWaiting(ReadRequest* request, PostingList* postings)
{
    // A section read's answer names its package, cancelled or not.
    Package* package = request->sections != nullptr || request->window != nullptr ? request->package : nullptr;
    bkFile* file = DiscardHoldings(request);
    postings->Add(*request, kLoadCancelled, package, file);
    Unlink(request);
}

// The channel's request is over: close what it does not keep, set a package up, post the
// completion and free the slot.
void Finish(LoaderChannel& channel, uint32_t code)
{
    ReadRequest* request = channel.current;
    {
        bkScopedLock guard(bkGetLoaderLock());
        channel.state = kChannelDone;
        if ((request->flags & kReadCancelled) != 0)
            code = kLoadCancelled;
        request->flags |= kReadCompleting;
    }
    void* data = request->destination;
    if ((request->flags & kReadChunkJob) != 0) {
        data = nullptr;
        if (code == kLoadDone) {
            ChunkJob& job = request->chunkJob;
            const int keep = (request->flags & kReadCallerPackageMemory) != 0 ? 1 : 0;
            Package* package = bkSetupPackage(request->name, keep, job.memory, job.memorySize, job.fileSize,
                                              request->file, job.chunks, job.chunkCount);
            // The copies and uses went to the package; the list's leftovers go now.
            bkFreeChunkList(job.chunks, job.chunkCount);
            job.chunks = nullptr;
            job.memory = nullptr;
            if (package != nullptr) {
                package->userValue = request->userValue;
                data = package;
            } else {
                code = kLoadNothing;
                bkCloseFile(request->file);
                request->file = nullptr;
            }
        }
    } else if (request->sections != nullptr || request->window != nullptr) {
        data = request->package;
    }
    bkFile* file = request->file;
    if (code != kLoadDone) {
        // A destination the loader allocated goes with the failure; never report it.
        if (data == request->destination && (request->flags & kReadLoaderDestination) != 0)
            data = nullptr;
        file = DiscardHoldings(request);
    } else {
        if (request->window != nullptr) {
            bkReleaseWindow(request->window);
            request->window = nullptr;
        }
        if ((request->flags & kReadKeepFile) == 0) {
            bkCloseFile(request->file);
            request->file = nullptr;
            file = nullptr;
        }
    }
    // Posted with no loader lock held: a receiver may queue, cancel or wait.
    bkPostLoadCompletion(request->eventName, request->name, code, request->userValue, data, file);
    bkScopedLock guard(bkGetLoaderLock());
    Unlink(request);
    channel.current = nullptr;
}

bool IsCancelled(const ReadRequest* request)
{
    bkScopedLock guard(bkGetLoaderLock());
    return (request->flags & kReadCancelled) != 0;
}

void CountBytes(int index, const ReadRequest* request, uint64_t bytes)
{
    g_loader.bytesRead[index] += bytes;
    g_loader.channels[index].done += bytes;
    if (index == kChannelData && (request->flags & kReadCountLoaded) != 0)
        g_loader.loadedTotal += bytes;
}

// Finds the next chunk that needs reading; false when all are read.
bool NextChunk(LoaderChannel& channel, ReadRequest* request)
{
    const ChunkJob& job = request->chunkJob;
    while (request->currentChunk < job.chunkCount &&
           (job.chunks[request->currentChunk].copy == nullptr || job.chunks[request->currentChunk].filled))
        ++request->currentChunk;
    if (request->currentChunk >= job.chunkCount)
        return false;
    const PackageChunk& chunk = job.chunks[request->currentChunk++];
    channel.position = chunk.filePosition;
    channel.remaining = chunk.dataSize;
    channel.destination = static_cast<uint8_t*>(chunk.copy);
    return true;
}

// One step of a section read: the next window's worth, delivered.
void StepSections(int index, LoaderChannel& channel, ReadRequest* request)
{
    uint64_t position = 0;
    uint8_t* destination = nullptr;
    uint32_t size = 0;
    if (bkSectionReadNext(&request->sectionRead, &position, &destination, &size) == 0) {
        Finish(channel, kLoadDone);
        return;
    }
    size_t got = 0;
    if (size != 0) {
        if (!bkSeekFile(request->file, position)) {
            Finish(channel, kLoadBadData);
            return;
        }
        got = bkReadFile(request->file, destination, size);
    }
    channel.stepBytes = uint32_t(got);
    CountBytes(index, request, got);
    if (bkSectionReadDeliver(&request->sectionRead, uint32_t(got)) != kDecompressFinished)
        Finish(channel, kLoadBadData);
}

// One state step of a channel; false when it had nothing to do.
bool StepChannel(int index)
{
    LoaderChannel& channel = g_loader.channels[index];
    ReadRequest* request = channel.current;
    if (request == nullptr || channel.state == kChannelDone)
        return false;
    ++g_loader.steps[index];
    if (IsCancelled(request)) {
        Finish(channel, kLoadCancelled);
        return true;
    }
    for (;;) {
        switch (channel.state) {
        case kChannelOpen:
            if (request->file == nullptr || (request->flags & kReadReopen) != 0) {
                bkFile* file = nullptr;
                if (bkOpenFileOnSearchPaths(request->name, &file, nullptr, 0, 0) != kOpenDone) {
                    Finish(channel, kLoadNotOpened);
                    return true;
                }
                if (request->file != nullptr && (request->flags & kReadKeepFile) == 0)
                    bkCloseFile(request->file);
                request->file = file;
            }
            channel.state = kChannelSize;
            break;
        case kChannelSize:
            if (request->sections != nullptr) {
                int32_t state = kDecompressFinished;
                if (bkBeginSectionRead(&request->sectionRead, request->package, request->window, request->callback,
                                       &state) == 0) {
                    // Nothing to read, or a section that can never arrive whole.
                    Finish(channel, state == kDecompressFinished ? kLoadDone : kLoadBadData);
                    return true;
                }
                channel.state = kChannelRead;
                break;
            }
            if (channel.remaining == 0) {
                const int64_t length = bkGetFileSize(request->file);
                const uint64_t start = request->filePosition < 0 ? 0 : uint64_t(request->filePosition);
                if (length <= 0 || uint64_t(length) <= start) {
                    Finish(channel, kLoadBadData);
                    return true;
                }
                // From the position to the end: a position inside the file is not a short read.
                channel.remaining = uint64_t(length) - start;
            }
            channel.state = kChannelSeek;
            break;
        case kChannelSeek:
            if (request->filePosition < 0)
                channel.position = 0;
            if (!bkSeekFile(request->file, channel.position)) {
                Finish(channel, kLoadBadData);
                return true;
            }
            channel.state = kChannelCheckDestination;
            break;
        case kChannelCheckDestination:
            if (request->destination == nullptr ||
                ((request->flags & kReadCallerDestination) == 0 &&
                 bkGetBlockSize(request->destination, 1) < request->destinationOffset + channel.remaining)) {
                Finish(channel, kLoadNoRoom);
                return true;
            }
            channel.state = request->mode == kReadModeChunks ? kChannelReadChunk : kChannelRead;
            break;
        case kChannelNextChunk:
            if (!NextChunk(channel, request)) {
                Finish(channel, kLoadDone);
                return true;
            }
            if (!bkSeekFile(request->file, channel.position)) {
                Finish(channel, kLoadBadData);
                return true;
            }
            channel.state = kChannelReadChunk;
            break;
        case kChannelRead:
        case kChannelReadChunk: {
            if (request->sections != nullptr) {
                StepSections(index, channel, request);
                return true;
            }
            const uint64_t step = channel.remaining < channel.readWindow ? channel.remaining : channel.readWindow;
            const size_t got = bkReadFile(request->file, channel.destination, size_t(step));
            channel.stepBytes = uint32_t(got);
            CountBytes(index, request, got);
            if (got != step) {
                Finish(channel, kLoadBadData);
                return true;
            }
            channel.position += step;
            channel.destination += step;
            channel.remaining -= step;
            if (channel.remaining == 0) {
                if (request->mode == kReadModeChunks)
                    channel.state = kChannelNextChunk;
                else
                    Finish(channel, kLoadDone);
            }
            return true;
        }
        default:
            Finish(channel, kLoadBadData);
            return true;
        }
    }
}

// Under the loader lock: idle channels take their first waiting request.
void StartRequests()
{
    bkScopedLock guard(bkGetLoaderLock());
    for (ReadRequest* request = g_loader.head; request != nullptr; request = request->next) {
        LoaderChannel& channel = g_loader.channels[request->channel];
        if (channel.current != nullptr || (request->flags & kReadCompleting) != 0)
            continue;
        channel.current = request;
        if (channel.waiting > 0)
            --channel.waiting;
        channel.position = request->filePosition < 0 ? 0 : uint64_t(request->filePosition);
        channel.destination = request->destination != nullptr ? request->destination + request->destinationOffset
                                                              : nullptr;
        channel.remaining = request->size;
        channel.stepBytes = 0;
        channel.done = 0;
        request->result = kLoadDone;
        if (request->mode == kReadModeChunks)
            channel.state = kChannelNextChunk;
        else if ((request->flags & kReadStartAtOnce) != 0 && request->sections == nullptr && request->size != 0)
            channel.state = kChannelRead;
        else
            channel.state = kChannelOpen;
    }
}

// One pass over the five channels, starting one further each run.
bool RunChannels()
{
    bool stepped = false;
    g_loader.firstChannel = (g_loader.firstChannel + 1) % kLoaderChannelCount;
    for (int i = 0; i < kLoaderChannelCount; ++i)
        stepped |= StepChannel((g_loader.firstChannel + i) % kLoaderChannelCount);
    return stepped;
}

int LoaderBody(ThreadContext*, uintptr_t)
{
    const int served = bkServicePackageQueue();
    StartRequests();
    const bool stepped = RunChannels();
    bYield();
    return served != 0 || stepped ? kThreadRunAgain : kThreadSleep;
}

bool SameEvent(const char* a, const char* b)
{
    return a[0] != '\0' && HashName(a) == HashName(b);
}

template <typename Match>
int CountMatching(const Match& match)
{
    int left = 0;
    for (ReadRequest* request = g_loader.head; request != nullptr; request = request->next)
        left += match(*request) ? 1 : 0;
    return left;
}

// Cancels the read requests `match` selects: a waiting one is answered with code 6 at once,
// a channel's current one ends with code 6 at its next step. Returns how many it cancelled;
// `completing` counts those already completing, which end with their own code. Each gets
// its answer.
template <typename Match>
int CancelMatching(const Match& match, int* completing)
{
    int cancelled = 0;
    PostingList* postings = new PostingList;
    {
        bkScopedLock guard(bkGetLoaderLock());
        for (ReadRequest* request = g_loader.head; request != nullptr;) {
            ReadRequest* next = request->next;
            if (match(*request)) {
                if ((request->flags & kReadCompleting) != 0) {
                    ++*completing;
                } else {
                    ++cancelled;
                    if (IsCurrent(request))
                        request->flags |= kReadCancelled;
                    else
                        RemoveWaiting(request, postings);
                }
            }
            request = next;
        }
    }
    postings->PostAll();
    delete postings;
    return cancelled;
}

// Cancels the requests `match` selects and those the queue's `cancelLoads` marks, then
// waits until they are all answered. A stopped loader answers nothing more, so the wait
// never outlives it.
template <typename Match, typename CancelLoads, typename CountLoads>
int CancelAndWait(const Match& match, const CancelLoads& cancelLoads, const CountLoads& countLoads)
{
    int result = kCancelNothing;
    {
        bkScopedLock guard(bkGetLoaderLock());
        if (cancelLoads() > 0)
            result = kCancelDone;
    }
    int completing = 0;
    if (CancelMatching(match, &completing) > 0)
        result = kCancelDone;
    // A receiver on the loader thread cannot wait for the loader: it would wait for itself.
    const bool onLoader = bGetCurrentThreadId() == g_loader.threadId.load();
    for (; !onLoader;) {
        {
            bkScopedLock guard(bkGetLoaderLock());
            if (CountMatching(match) == 0 && countLoads() == 0)
                break;
        }
        if (!bkIsLoaderRunning())
            break;
        bkWakeLoader();
        bSleep(kCancelPollMs);
    }
    return completing > 0 && result == kCancelNothing ? kCancelCompleting : result;
}

// At stop: everything still held is answered with code 6 on the stopping thread.
void AnswerEverythingLeft()
{
    PostingList* postings = new PostingList;
    {
        bkScopedLock guard(bkGetLoaderLock());
        for (int i = 0; i < kLoaderChannelCount; ++i)
            g_loader.channels[i].current = nullptr;
        while (g_loader.head != nullptr)
            RemoveWaiting(g_loader.head, postings);
    }
    postings->PostAll();
    delete postings;
    bkCancelQueuedLoads();
}

} // namespace

bkLock* bkGetLoaderLock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

int bkStartBackgroundLoader()
{
    if (g_loader.running)
        return 1;
    const AllocParams* params = &MemoryCategoryTable[kMemCategoryBackgroundLoader];
    auto* table = static_cast<ReadRequest*>(
        bkAlloc(sizeof(ReadRequest) * kReadRequestSlots, params, kAllocKindRaw, 0, nullptr, 0));
    void* scratch = bkAlloc(kScratchBufferSize, params, kAllocKindRaw, kScratchBufferAlignment, nullptr, 0);
    if (table == nullptr || scratch == nullptr) {
        bkMessage("bkStartBackgroundLoader: no memory for the request table\n");
        bkFree(table, 1);
        bkFree(scratch, 1);
        return 0;
    }
    std::memset(static_cast<void*>(table), 0, sizeof(ReadRequest) * kReadRequestSlots);
    {
        bkScopedLock guard(bkGetLoaderLock());
        g_loader.table = table;
        g_loader.scratch = scratch;
        g_loader.count = 0;
        g_loader.head = nullptr;
        g_loader.tail = nullptr;
        g_loader.firstChannel = 0;
        g_loader.loadedTotal = 0;
        for (int i = 0; i < kLoaderChannelCount; ++i) {
            LoaderChannel& channel = g_loader.channels[i];
            channel = LoaderChannel{};
            if (i == kChannelData)
                bkStrCopyN(channel.name, "DATA", kLoaderChannelNameSize);
            else if (i <= kChannelAudio2)
                bkSnprintf(channel.name, kLoaderChannelNameSize, "AUDIO%d", i);
            else
                bkSnprintf(channel.name, kLoaderChannelNameSize, "AUDIOPRIMING%d", i - kChannelAudio2);
            channel.readWindow = ReadWindowOf(i);
            channel.state = kChannelDone;
            g_loader.bytesRead[i] = 0;
            g_loader.steps[i] = 0;
        }
        g_loader.running = true;
    }
    ThreadRecord* thread = bkCreateThread(LoaderBody, 0, kLoaderPriority, kLoaderStackSize, kLoaderThreadName, 0,
                                          kThreadCreateWakeable | kThreadCreateStoppable | kThreadCreateAsleep,
                                          kThreadAffinityAny, nullptr);
    if (thread == nullptr) {
        bkMessage("bkStartBackgroundLoader: thread '%s' could not start\n", kLoaderThreadName);
        bkScopedLock guard(bkGetLoaderLock());
        g_loader.running = false;
        g_loader.table = nullptr;
        g_loader.scratch = nullptr;
        bkFree(table, 1);
        bkFree(scratch, 1);
        return 0;
    }
    {
        bkScopedLock guard(bkGetLoaderLock());
        g_loader.thread = thread;
        g_loader.threadId = bkGetThreadId(thread);
    }
    // Requests queued before the thread was known are served now.
    bkWakeLoader();
    return 1;
}

void bkStopBackgroundLoader()
{
    ThreadRecord* thread = nullptr;
    {
        bkScopedLock guard(bkGetLoaderLock());
        if (!g_loader.running)
            return;
        g_loader.running = false;
        thread = g_loader.thread;
        g_loader.thread = nullptr;
    }
    // The body ends its pass and the thread leaves; waits elsewhere see the loader stopped.
    bkSignalThread(&thread, 1, kStopPollMs);
    g_loader.threadId = 0;
    AnswerEverythingLeft();
    bkScopedLock guard(bkGetLoaderLock());
    bkFree(g_loader.table, 1);
    bkFree(g_loader.scratch, 1);
    g_loader.table = nullptr;
    g_loader.scratch = nullptr;
}

int bkIsLoaderRunning()
{
    return g_loader.running ? 1 : 0;
}

ThreadRecord* bkGetLoaderThread()
{
    bkScopedLock guard(bkGetLoaderLock());
    return g_loader.thread;
}

void bkWakeLoader()
{
    bkScopedLock guard(bkGetLoaderLock());
    if (g_loader.thread != nullptr)
        bkWaitThread(g_loader.thread, 0, 0, 0);
}

void bkWakeLoaderIfIdle()
{
    bool wake = bkLoadQueueCount() > 0;
    {
        bkScopedLock guard(bkGetLoaderLock());
        for (ReadRequest* request = g_loader.head; request != nullptr && !wake; request = request->next)
            wake = g_loader.channels[request->channel].current == nullptr;
    }
    if (wake)
        bkWakeLoader();
}

int bkQueueRead(int channel, void* destination, bkFile* file, const char* fileName, uintptr_t userValue,
                int64_t filePosition, uint64_t destinationOffset, uint64_t size, uint32_t flags,
                const char* eventName, int mode, StreamedSection* sections, uint64_t dataBase,
                SectionCallback callback, DecompressionWindow* window, uint32_t alignment, Package* package,
                const ChunkJob* chunkJob)
{
    if (channel < 0 || channel >= kLoaderChannelCount) {
        bkMessage("bkQueueRead: no channel %d\n", channel);
        return 0;
    }
    if (file == nullptr && (fileName == nullptr || fileName[0] == '\0')) {
        bkMessage("bkQueueRead: a read needs a file or a name\n");
        return 0;
    }
    if (mode == kReadModeChunks && (chunkJob == nullptr || file == nullptr)) {
        bkMessage("bkQueueRead: a chunk job needs its chunks and its open file\n");
        return 0;
    }
    {
        bkScopedLock guard(bkGetLoaderLock());
        if (g_loader.table == nullptr) {
            bkMessage("bkQueueRead: the background loader is not running\n");
            return 0;
        }
        ReadRequest* request = nullptr;
        for (int i = 0; i < kReadRequestSlots && request == nullptr; ++i) {
            if (!g_loader.table[i].inUse)
                request = &g_loader.table[i];
        }
        if (request == nullptr) {
            bkMessage("bkQueueRead: all %d read requests are in use\n", kReadRequestSlots);
            return 0;
        }
        std::memset(request, 0, sizeof(*request));
        request->inUse = true;
        if (fileName != nullptr && fileName[0] != '\0')
            bkStrCopyN(request->name, fileName, kReadNameSize);
        else
            bkSnprintf(request->name, kReadNameSize, "FP = 0x%llX",
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(file)));
        bkStrCopyN(request->eventName, eventName != nullptr ? eventName : "", kReadEventNameSize);
        request->mode = mode;
        request->destination = static_cast<uint8_t*>(destination);
        request->filePosition = filePosition;
        request->destinationOffset = destinationOffset;
        request->size = size;
        request->file = file;
        request->channel = channel;
        request->userValue = userValue;
        request->alignment = alignment == 0 ? 1 : alignment;
        request->sections = sections;
        request->callback = callback;
        request->window = window;
        request->dataBase = dataBase;
        request->package = package;
        request->flags = flags & ~(kReadCancelled | kReadCompleting | kReadLockHeld);
        if (mode == kReadModeChunks) {
            request->chunkJob = *chunkJob;
            request->flags |= kReadChunkJob | kReadKeepFile;
        }
        if (g_loader.tail != nullptr)
            g_loader.tail->next = request;
        else
            g_loader.head = request;
        g_loader.tail = request;
        ++g_loader.count;
        ++g_loader.channels[channel].waiting;
    }
    if ((flags & kReadNoWake) == 0)
        bkWakeLoader();
    return 1;
}

int bkQueueSectionReads(Package* package, const char* loadEvent)
{
    if (package == nullptr || package->sections == nullptr) {
        bkMessage("bkQueueSectionReads: no sections to read\n");
        return 0;
    }
    if (package->file == nullptr) {
        bkMessage("bkQueueSectionReads: %s has no open file\n", package->name);
        return 0;
    }
    DecompressionWindow* window = bkAcquireWindow(package);
    if (window == nullptr)
        return 0;
    const uint64_t block = package->header.blockSize;
    const uint64_t dataBase = bkPackageSectionDataBase(package->header);
    char name[kReadNameSize];
    bkStrCopyN(name, package->name, kReadNameSize - 4);
    bkStrCatN(name, kPackageSuffix, kReadNameSize);
    // The file stays the package's: the read must not close it.
    const uint32_t flags = kReadCountLoaded | kReadCallerDestination | kReadCallerPackageMemory | kReadKeepFile;
    if (bkQueueRead(kChannelData, window->data, package->file, name, package->userValue, 0, 0, 0, flags, loadEvent,
                    kReadModeFile,
                    package->sections, dataBase, bkSectionCallbackFor(package), window, uint32_t(block),
                    package) == 0) {
        bkReleaseWindow(window);
        return 0;
    }
    return 1;
}

int bkCloseFileWhenIdle(const char* eventName)
{
    if (eventName == nullptr || eventName[0] == '\0')
        return kCancelNothing;
    return CancelAndWait([eventName](const ReadRequest& request) { return SameEvent(request.eventName, eventName); },
                         [eventName] { return bkMarkQueuedLoadsByEvent(eventName); },
                         [eventName] { return bkCountQueuedLoadsByEvent(eventName); });
}

int bkCancelReadsByUser(uintptr_t userValue)
{
    return CancelAndWait([userValue](const ReadRequest& request) { return request.userValue == userValue; },
                         [userValue] { return bkMarkQueuedLoadsByUser(userValue); },
                         [userValue] { return bkCountQueuedLoadsByUser(userValue); });
}

int bkMarkReadsByEvent(const char* eventName)
{
    if (eventName == nullptr || eventName[0] == '\0')
        return 0;
    int completing = 0;
    const int cancelled =
        CancelMatching([eventName](const ReadRequest& request) { return SameEvent(request.eventName, eventName); },
                       &completing);
    return cancelled + completing;
}

int bkMarkReadsByUser(uintptr_t userValue)
{
    int completing = 0;
    const int cancelled =
        CancelMatching([userValue](const ReadRequest& request) { return request.userValue == userValue; }, &completing);
    return cancelled + completing;
}

int bkCountReadRequestsOfEvent(const char* eventName)
{
    if (eventName == nullptr || eventName[0] == '\0')
        return 0;
    bkScopedLock guard(bkGetLoaderLock());
    return CountMatching([eventName](const ReadRequest& request) { return SameEvent(request.eventName, eventName); });
}

int bkCountReadRequests()
{
    bkScopedLock guard(bkGetLoaderLock());
    return g_loader.count;
}

int bkCountReadRequestsOfUser(uintptr_t userValue)
{
    bkScopedLock guard(bkGetLoaderLock());
    return CountMatching([userValue](const ReadRequest& request) { return request.userValue == userValue; });
}

uint64_t bkChannelBytesRead(int channel)
{
    return channel >= 0 && channel < kLoaderChannelCount ? g_loader.bytesRead[channel].load() : 0;
}

uint64_t bkLoadedBytesTotal()
{
    return g_loader.loadedTotal.load();
}

uint64_t bkChannelSteps(int channel)
{
    return channel >= 0 && channel < kLoaderChannelCount ? g_loader.steps[channel].load() : 0;
}

void bkPostLoadCompletion(const char* eventName, const char* name, uint32_t code, uintptr_t userValue,
                          const void* data, bkFile* file)
{
    if (eventName == nullptr || eventName[0] == '\0')
        return;
    char parameter[kEventParameterSize];
    bkStrCopyN(parameter, name != nullptr ? name : "", kEventParameterSize);
    if (bkIsPackageFile(parameter) != 0) {
        if (char* dot = bkStrRChr(parameter, '.'))
            *dot = '\0';
    }
    EventPayload payload{};
    const uintptr_t dataAddress = reinterpret_cast<uintptr_t>(data);
    const uintptr_t fileAddress = reinterpret_cast<uintptr_t>(file);
    bkWriteU32(payload.bytes, 0, code);
    bkWriteU32(payload.bytes, kCompletionWord, uint32_t(userValue));
    bkWriteU32(payload.bytes, 2 * kCompletionWord, uint32_t(dataAddress));
    bkWriteU32(payload.bytes, 3 * kCompletionWord, uint32_t(fileAddress));
    payload.wide[0] = userValue;
    payload.wide[1] = dataAddress;
    payload.wide[2] = fileAddress;
    bkGenerateEvent(eventName, parameter, &payload, 1);
}

LoadCompletion bkReadLoadCompletion(const EventPayload* payload)
{
    LoadCompletion completion{};
    if (payload == nullptr)
        return completion;
    completion.code = bkReadU32(payload->bytes, 0);
    completion.userValue = payload->wide[0];
    completion.data = reinterpret_cast<void*>(payload->wide[1]);
    completion.file = reinterpret_cast<bkFile*>(payload->wide[2]);
    return completion;
}

void* bkGetScratchBuffer()
{
    return g_loader.scratch;
}

int bkIsThreadFlagSet(const ThreadRecord* record)
{
    return (bkGetThreadFlags(record) & kThreadSleeping) != 0 ? 1 : 0;
}

int bkSetThreadPriority(ThreadRecord* record, int priority)
{
    bSetThreadPriority(record, priority);
    return 1;
}
