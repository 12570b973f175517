#pragma once
// Stream readers: ring buffers that a stream (audio, video) drains while the background
// loader refills them from a file in blocks, or that a producer fills directly (a memory
// stream). Each reader has its own lock, taken by its owner and by its load-event callback
// on the loader thread.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/base/lock.h"

struct AllocParams;
struct bkFile;
struct EventClient;

constexpr int kStreamEventNameSize = 32;
constexpr int kStreamFileNameSize = 128;
constexpr int64_t kStreamNoEnd = -1;
constexpr int kStreamReadsInFlight = 2;
// Refill reads are aligned like this in the loader's bookkeeping.
constexpr uint32_t kStreamReadAlignment = 16;
// How long rates are gathered before they are published.
constexpr float kStreamStatisticsMs = 500.0f;
// Waits of bkStreamRead while the ring is empty and reads are in flight.
constexpr uint32_t kStreamWaitMs = 10;
// Steps of bkDrainStreams.
constexpr uint32_t kStreamDrainMs = 1;

// Stream flags.
constexpr uint32_t kStreamLoop = 0x1;
constexpr uint32_t kStreamFillAtOnce = 0x2;
constexpr uint32_t kStreamMemory = 0x4;
constexpr uint32_t kStreamExactEnd = 0x8;
constexpr uint32_t kStreamFailed = 0x8000000;
constexpr uint32_t kStreamAllocated = 0x10000000;
constexpr uint32_t kStreamCallerRing = 0x20000000;
constexpr uint32_t kStreamReadingInPlace = 0x40000000;
constexpr uint32_t kStreamEnded = 0x80000000;

struct bkStream {
    bkLock lock;  // created with the reader, deleted when it closes
    char eventName[kStreamEventNameSize];
    EventClient* client;
    char fileName[kStreamFileNameSize];
    uint64_t fileStart;
    int64_t length;           // bytes from the start; measured when opened with no end
    uint32_t blockSize;
    uint32_t blockCount;
    uint64_t ringSize;
    uint8_t* ring;
    uint64_t fill;
    uint64_t readOffset;
    uint64_t writeOffset;
    uint32_t writeBlock;
    uint32_t lowWater;        // in blocks
    uint32_t refillSize;      // in blocks
    uint64_t fileBlock;
    uint64_t filePosition;
    uint64_t inFlightSize[kStreamReadsInFlight];
    int inFlight;
    int channel;
    bkFile* file;
    // Statistics.
    uint64_t bytesRead;
    uint64_t bytesWritten;
    uint64_t periodRead;
    uint64_t periodWritten;
    uint64_t periodStart;     // loader clock ticks
    float readRate;           // bytes a second
    float maxReadRate;
    float writeRate;
    float maxWriteRate;
    uint64_t maxFill;
    uint32_t flags;
    bkStream* nextClosing;
};

// Null with a message when the record or its event cannot be had. A given record is the
// caller's storage; it must stay alive until the reader is closed.
bkStream* bkCreateStream(bkStream* record, const AllocParams* params);
// Refill reads go on this channel (the first audio channel unless set).
void bkSetStreamChannel(bkStream* reader, int channel);
// 1 when opened. `length` kStreamNoEnd reads to the file's end; `ring` may be null.
int bkOpenStream(bkStream* reader, const char* fileName, uint64_t fileStart, int64_t length, uint32_t blockSize,
                 uint32_t blockCount, uint32_t lowWater, uint32_t refillSize, void* ring, uint32_t flags,
                 uint32_t firstBlock, const AllocParams* params);
// A memory stream of one block of `size` bytes, filled by bkWriteStreamRing.
int bkOpenMemoryStream(bkStream* reader, void* ring, uint32_t size);
void bkRefillStream(bkStream* reader, uint32_t blocks);
// Bytes taken (copied unless `destination` is null); 0 at once when the ring is empty and
// no read is in flight, or once the loader has stopped.
uint32_t bkStreamRead(bkStream* reader, void* destination, uint32_t bytes);
uint32_t bkWriteStreamRing(bkStream* reader, const void* source, uint32_t bytes);
void* bkStreamReadPointer(bkStream* reader, uint32_t* bytes);
void bkStreamEndRead(bkStream* reader);
int bkStreamHasSpace(bkStream* reader, uint32_t bytes);
void bkResetStream(bkStream* reader);
void bkCloseStream(bkStream* reader);
void bkQueueStreamClose(bkStream* reader);
// Closes the queued readers whose reads are done; returns how many are still queued.
int bkReapStreams();
void bkDrainStreams();
