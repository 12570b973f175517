#include "platform/kernel/files/stream_reader.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr uint32_t kRefillFlags = kReadCountLoaded | kReadCallerDestination | kReadKeepFile | kReadCallerPackageMemory;

std::atomic<uint32_t> g_streamCounter{0};
bkStream* g_closing = nullptr;  // main thread only

uint64_t BlocksOf(uint64_t bytes, uint32_t blockSize)
{
    return (bytes + blockSize - 1) / blockSize;
}

uint64_t TotalBlocks(const bkStream* reader)
{
    return reader->length <= 0 ? 0 : BlocksOf(uint64_t(reader->length), reader->blockSize);
}

// Rates over the last period of at least 500 ms.
void UpdateStatistics(bkStream* reader)
{
    const uint64_t now = bGetTicks();
    if (reader->periodStart == 0) {
        reader->periodStart = now;
        return;
    }
    const uint64_t elapsed = now - reader->periodStart;
    if (bkTicksToMs(elapsed) < kStreamStatisticsMs)
        return;
    const float seconds = bkTicksToSeconds(elapsed);
    reader->readRate = float(reader->periodRead) / seconds;
    if (reader->readRate > reader->maxReadRate)
        reader->maxReadRate = reader->readRate;
    if ((reader->flags & kStreamMemory) != 0) {
        reader->writeRate = float(reader->periodWritten) / seconds;
        if (reader->writeRate > reader->maxWriteRate)
            reader->maxWriteRate = reader->writeRate;
    }
    reader->periodRead = 0;
    reader->periodWritten = 0;
    reader->periodStart = now;
}

// The loader's answer to one refill read, on the loader thread (or on a cancelling thread).
void StreamLoadEvent(const char*, const char*, const EventPayload* data, uintptr_t userValue)
{
    auto* reader = reinterpret_cast<bkStream*>(userValue);
    const LoadCompletion completion = bkReadLoadCompletion(data);
    bkScopedLock guard(&reader->lock);
    if (reader->inFlight == 0)
        return;
    const uint64_t size = reader->inFlightSize[0];
    reader->inFlightSize[0] = reader->inFlightSize[1];
    reader->inFlightSize[1] = 0;
    --reader->inFlight;
    // Reads keep the file they opened; one the reader does not hold would be lost.
    bkFile* stray = completion.file != reader->file ? completion.file : nullptr;
    if (completion.code == kLoadDone && (reader->flags & kStreamFailed) == 0) {
        if (reader->file == nullptr) {
            reader->file = completion.file;
            stray = nullptr;
        }
        reader->fill += size;
        if (reader->fill > reader->maxFill)
            reader->maxFill = reader->fill;
        reader->writeBlock = uint32_t((reader->writeBlock + BlocksOf(size, reader->blockSize)) % reader->blockCount);
        reader->writeOffset = uint64_t(reader->writeBlock) * reader->blockSize;
    } else if (completion.code != kLoadCancelled) {
        reader->flags |= kStreamFailed;
    }
    bkCloseFile(stray);
}

// Under the reader's lock.
void Refill(bkStream* reader, uint32_t blocks)
{
    constexpr uint32_t kNoRefill = kStreamEnded | kStreamFailed | kStreamMemory;
    if (reader->inFlight != 0 || (reader->flags & kNoRefill) != 0 || reader->ring == nullptr)
        return;
    uint64_t wanted = (reader->ringSize - reader->fill) / reader->blockSize;
    if (wanted > blocks)
        wanted = blocks;
    const uint64_t totalBlocks = TotalBlocks(reader);
    uint32_t ringBlock = reader->writeBlock;
    while (wanted > 0 && reader->inFlight < kStreamReadsInFlight) {
        if (reader->fileBlock >= totalBlocks) {
            if ((reader->flags & kStreamLoop) == 0 || totalBlocks == 0) {
                reader->flags |= kStreamEnded;
                return;
            }
            reader->fileBlock = 0;
        }
        uint64_t count = reader->blockCount - ringBlock;
        if (count > wanted)
            count = wanted;
        if (count > totalBlocks - reader->fileBlock)
            count = totalBlocks - reader->fileBlock;
        const uint64_t from = reader->fileBlock * reader->blockSize;
        uint64_t bytes = count * reader->blockSize;
        if ((reader->flags & kStreamExactEnd) != 0 && from + bytes > uint64_t(reader->length))
            bytes = uint64_t(reader->length) - from;
        const uint64_t position = reader->fileStart + from;
        if (bkQueueRead(reader->channel, reader->ring, reader->file, reader->fileName,
                        reinterpret_cast<uintptr_t>(reader), int64_t(position), uint64_t(ringBlock) * reader->blockSize,
                        bytes, kRefillFlags, reader->eventName, kReadModeFile, nullptr, 0, nullptr, nullptr,
                        kStreamReadAlignment, nullptr) == 0)
            return;
        reader->inFlightSize[reader->inFlight++] = bytes;
        reader->fileBlock += count;
        reader->filePosition = reader->fileStart + reader->fileBlock * reader->blockSize;
        wanted -= count;
        ringBlock = uint32_t((ringBlock + count) % reader->blockCount);
    }
}

void ResetRing(bkStream* reader)
{
    reader->fill = 0;
    reader->readOffset = 0;
    reader->writeOffset = 0;
    reader->writeBlock = 0;
    reader->inFlight = 0;
    reader->inFlightSize[0] = 0;
    reader->inFlightSize[1] = 0;
}

bool AllocateRing(bkStream* reader, void* ring, uint64_t size)
{
    if ((reader->flags & kStreamCallerRing) == 0)
        bkFree(reader->ring, 1);
    reader->flags &= ~kStreamCallerRing;
    if (ring != nullptr) {
        reader->ring = static_cast<uint8_t*>(ring);
        reader->flags |= kStreamCallerRing;
    } else {
        reader->ring = static_cast<uint8_t*>(bkAlloc(size_t(size), &MemoryCategoryTable[kMemCategoryBackgroundLoader],
                                                     kAllocKindRaw, kStreamReadAlignment, nullptr, 0));
    }
    reader->ringSize = reader->ring != nullptr ? size : 0;
    return reader->ring != nullptr;
}

} // namespace

bkStream* bkCreateStream(bkStream* record, const AllocParams*)
{
    bkStream* reader = record;
    if (reader == nullptr) {
        void* block = bkAlloc(sizeof(bkStream), &MemoryCategoryTable[kMemCategoryBackgroundLoader], kAllocKindRaw,
                              uint32_t(alignof(bkStream)), nullptr, 0);
        if (block == nullptr) {
            bkMessage("bkCreateStream: no memory for a reader\n");
            return nullptr;
        }
        std::memset(block, 0, sizeof(bkStream));
        reader = new (block) bkStream();
        reader->flags |= kStreamAllocated;
    } else {
        std::memset(static_cast<void*>(reader), 0, sizeof(bkStream));
        reader = new (reader) bkStream();
    }
    reader->lock.Init(kLockSpinCount);
    reader->channel = kChannelAudio1;
    bkSnprintf(reader->eventName, kStreamEventNameSize, "_RingBuffer%08x", g_streamCounter.fetch_add(1));
    if (bkRegisterEvent(reader->eventName) != 0)
        reader->client = bkAddEventCallback(reader->eventName, StreamLoadEvent, reinterpret_cast<uintptr_t>(reader), 1);
    if (reader->client == nullptr) {
        bkMessage("bkCreateStream: no load event for the reader\n");
        bkDeleteEvent(reader->eventName);
        const bool allocated = (reader->flags & kStreamAllocated) != 0;
        reader->lock.Destroy();
        reader->~bkStream();
        if (allocated)
            bkFree(reader, 1);
        return nullptr;
    }
    return reader;
}

void bkSetStreamChannel(bkStream* reader, int channel)
{
    if (reader != nullptr && channel >= 0 && channel < kLoaderChannelCount)
        reader->channel = channel;
}

int bkOpenStream(bkStream* reader, const char* fileName, uint64_t fileStart, int64_t length, uint32_t blockSize,
                 uint32_t blockCount, uint32_t lowWater, uint32_t refillSize, void* ring, uint32_t flags,
                 uint32_t firstBlock, const AllocParams*)
{
    if (reader == nullptr || fileName == nullptr || blockSize == 0 || blockCount == 0) {
        bkMessage("bkOpenStream: a stream needs a reader, a file and a ring of blocks\n");
        return 0;
    }
    if (bkStrLen(fileName) >= kStreamFileNameSize) {
        bkMessage("bkOpenStream: name longer than %d characters\n", kStreamFileNameSize - 1);
        return 0;
    }
    if (length == kStreamNoEnd) {
        // The end must be known to stop or to wrap there.
        const uint32_t size = bkGetPackedFileSize(nullptr, fileName, kSizeOnSearchPaths, nullptr, nullptr);
        if (size == 0 || size == kPackedSizeBusy || uint64_t(size) <= fileStart) {
            bkMessage("bkOpenStream: %s cannot be measured\n", fileName);
            return 0;
        }
        length = int64_t(size - fileStart);
    }
    bkScopedLock guard(&reader->lock);
    if (!AllocateRing(reader, ring, uint64_t(blockSize) * blockCount)) {
        bkMessage("bkOpenStream: no memory for a ring of %u blocks of %u bytes\n", blockCount, blockSize);
        return 0;
    }
    bkStrCopyN(reader->fileName, fileName, kStreamFileNameSize);
    reader->fileStart = fileStart;
    reader->length = length;
    reader->blockSize = blockSize;
    reader->blockCount = blockCount;
    reader->lowWater = lowWater;
    reader->refillSize = refillSize;
    reader->fileBlock = firstBlock;
    reader->filePosition = fileStart + uint64_t(firstBlock) * blockSize;
    reader->flags = (reader->flags & (kStreamAllocated | kStreamCallerRing)) |
                    (flags & (kStreamLoop | kStreamFillAtOnce | kStreamExactEnd));
    ResetRing(reader);
    if ((flags & kStreamFillAtOnce) != 0)
        Refill(reader, blockCount);
    return 1;
}

int bkOpenMemoryStream(bkStream* reader, void* ring, uint32_t size)
{
    if (reader == nullptr || size == 0)
        return 0;
    bkScopedLock guard(&reader->lock);
    if (!AllocateRing(reader, ring, size)) {
        bkMessage("bkOpenMemoryStream: no memory for %u bytes\n", size);
        return 0;
    }
    reader->blockSize = size;
    reader->blockCount = 1;
    reader->length = kStreamNoEnd;
    reader->flags = (reader->flags & (kStreamAllocated | kStreamCallerRing)) | kStreamMemory;
    ResetRing(reader);
    return 1;
}

void bkRefillStream(bkStream* reader, uint32_t blocks)
{
    if (reader == nullptr)
        return;
    bkScopedLock guard(&reader->lock);
    Refill(reader, blocks);
}

uint32_t bkStreamRead(bkStream* reader, void* destination, uint32_t bytes)
{
    if (reader == nullptr || bytes == 0)
        return 0;
    bkScopedLock guard(&reader->lock);
    while (reader->fill == 0 && reader->inFlight > 0 && bkIsLoaderRunning() != 0) {
        // The loader's completion callback takes the reader's lock to fill it.
        guard.Release();
        bkWakeLoaderIfIdle();
        bSleep(kStreamWaitMs);
        guard.Acquire(&reader->lock);
    }
    if (reader->fill == 0)
        return 0;
    const uint64_t count = bytes < reader->fill ? bytes : reader->fill;
    if (destination != nullptr) {
        const uint64_t first = count < reader->ringSize - reader->readOffset ? count : reader->ringSize - reader->readOffset;
        std::memcpy(destination, reader->ring + reader->readOffset, size_t(first));
        std::memcpy(static_cast<uint8_t*>(destination) + first, reader->ring, size_t(count - first));
    }
    reader->readOffset = (reader->readOffset + count) % reader->ringSize;
    reader->fill -= count;
    reader->bytesRead += count;
    reader->periodRead += count;
    UpdateStatistics(reader);
    if (reader->fill < uint64_t(reader->lowWater) * reader->blockSize)
        Refill(reader, reader->refillSize);
    return uint32_t(count);
}

uint32_t bkWriteStreamRing(bkStream* reader, const void* source, uint32_t bytes)
{
    if (reader == nullptr || source == nullptr || bytes == 0)
        return 0;
    bkScopedLock guard(&reader->lock);
    if ((reader->flags & kStreamEnded) != 0 || reader->inFlight != 0 || reader->ring == nullptr)
        return 0;
    const uint64_t room = reader->ringSize - reader->fill;
    const uint64_t count = bytes < room ? bytes : room;
    const uint64_t first = count < reader->ringSize - reader->writeOffset ? count : reader->ringSize - reader->writeOffset;
    std::memcpy(reader->ring + reader->writeOffset, source, size_t(first));
    std::memcpy(reader->ring, static_cast<const uint8_t*>(source) + first, size_t(count - first));
    reader->writeOffset = (reader->writeOffset + count) % reader->ringSize;
    reader->fill += count;
    if (reader->fill > reader->maxFill)
        reader->maxFill = reader->fill;
    reader->bytesWritten += count;
    reader->periodWritten += count;
    UpdateStatistics(reader);
    return uint32_t(count);
}

void* bkStreamReadPointer(bkStream* reader, uint32_t* bytes)
{
    if (reader == nullptr || bytes == nullptr)
        return nullptr;
    bkScopedLock guard(&reader->lock);
    uint64_t held = reader->ringSize - reader->readOffset;
    if (held > reader->fill)
        held = reader->fill;
    if (*bytes > held)
        *bytes = uint32_t(held);
    reader->flags |= kStreamReadingInPlace;
    return reader->ring != nullptr ? reader->ring + reader->readOffset : nullptr;
}

void bkStreamEndRead(bkStream* reader)
{
    if (reader == nullptr)
        return;
    bkScopedLock guard(&reader->lock);
    reader->flags &= ~kStreamReadingInPlace;
}

int bkStreamHasSpace(bkStream* reader, uint32_t bytes)
{
    if (reader == nullptr)
        return 0;
    if (bytes == 0)
        return 1;
    bkScopedLock guard(&reader->lock);
    if ((reader->flags & kStreamEnded) != 0)
        return 0;
    return reader->ringSize - reader->fill >= bytes ? 1 : 0;
}

void bkResetStream(bkStream* reader)
{
    if (reader == nullptr)
        return;
    // Without the reader's lock: the cancelled reads are answered through its callback,
    // which takes that lock under the event lock.
    bkCancelReadsByUser(reinterpret_cast<uintptr_t>(reader));
}

void bkCloseStream(bkStream* reader)
{
    if (reader == nullptr)
        return;
    bkCancelReadsByUser(reinterpret_cast<uintptr_t>(reader));
    bkRemoveEventClient(&reader->client);
    bkDeleteEvent(reader->eventName);
    {
        bkScopedLock guard(&reader->lock);
        bkCloseFile(reader->file);
        reader->file = nullptr;
        if ((reader->flags & kStreamCallerRing) == 0)
            bkFree(reader->ring, 1);
        reader->ring = nullptr;
    }
    for (bkStream** link = &g_closing; *link != nullptr; link = &(*link)->nextClosing) {
        if (*link == reader) {
            *link = reader->nextClosing;
            break;
        }
    }
    const bool allocated = (reader->flags & kStreamAllocated) != 0;
    reader->lock.Destroy();
    reader->~bkStream();
    if (allocated)
        bkFree(reader, 1);
}

void bkQueueStreamClose(bkStream* reader)
{
    if (reader == nullptr)
        return;
    for (bkStream* at = g_closing; at != nullptr; at = at->nextClosing) {
        if (at == reader)
            return;
    }
    reader->nextClosing = g_closing;
    g_closing = reader;
}

int bkReapStreams()
{
    int left = 0;
    for (bkStream* reader = g_closing; reader != nullptr;) {
        bkStream* next = reader->nextClosing;
        int inFlight;
        {
            bkScopedLock guard(&reader->lock);
            inFlight = reader->inFlight;
        }
        if (inFlight == 0)
            bkCloseStream(reader);
        else
            ++left;
        reader = next;
    }
    return left;
}

void bkDrainStreams()
{
    while (bkReapStreams() > 0) {
        if (bkIsLoaderRunning() == 0) {
            // Nothing will answer the reads any more: close the readers as they are.
            while (g_closing != nullptr)
                bkCloseStream(g_closing);
            return;
        }
        bkWakeLoaderIfIdle();
        bSleep(kStreamDrainMs);
    }
}
