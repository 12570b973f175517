#pragma once
// Decompression jobs (zlib inflate, run on the calling thread), the decompression windows
// that streamed package sections are read into, and the delivery of those sections, whole
// and in position order, to a callback that copies or inflates each into place.

#include <cstddef>
#include <cstdint>

struct Package;
struct bkResource;

// Job kinds and result states.
constexpr int32_t kDecompressInflate = 3;
constexpr int32_t kDecompressFinished = 0;
constexpr int32_t kDecompressNotRun = 1;
constexpr int32_t kDecompressCannotStart = 3;
constexpr int32_t kDecompressStopped = 4;
// Section read failures that are not the job's own.
constexpr int32_t kSectionReadFailed = 5;
constexpr int32_t kSectionTooLarge = 6;

struct DecompressJob {
    int32_t kind;
    float timeMs;
    int32_t state;
    const void* source;
    void* destination;
    uint32_t sourceSize;
    uint32_t destinationSize;
};

int32_t bkRunDecompressJob(DecompressJob* job);

struct DecompressionWindow {
    uint32_t dataSize;
    uint32_t totalSize;
    uint16_t useCount;
    uint16_t overhead;
    DecompressionWindow* next;
    uint8_t* data;
};

// The window for a package's section reads: the shared default one when the header's
// window size is 0, otherwise one of at least that size (rounded up to the block size) plus
// two blocks. Null with a message when none can be had.
DecompressionWindow* bkAcquireWindow(Package* package);
void bkReleaseWindow(DecompressionWindow* window);
// The default window, made when the shared copies are configured; null until then.
DecompressionWindow* bkDefaultWindow();
int bkCreateDefaultWindow(uint32_t size, uint32_t alignment);
void bkDestroyDefaultWindow();

// Section kinds.
constexpr int32_t kSectionNone = 0;
constexpr int32_t kSectionVertices = 1;
constexpr int32_t kSectionIndices = 2;
constexpr int32_t kSectionCollision = 3;
constexpr int32_t kSectionVerticesSecond = 4;

struct StreamedSection {
    uint32_t positionLow;   // in the package's section data
    uint32_t positionHigh;
    void* destination;
    void* secondDestination;
    uint32_t storedSize;
    uint32_t unpackedSize;
    StreamedSection* next;
    int32_t kind;
    bkResource* resource;
};

void bkAddStreamedSection(Package* package, StreamedSection* section);
void bkCountStreamedSection(Package* package);

// Section callback: 0 when the section is in place, otherwise the failing state.
using SectionCallback = int32_t (*)(StreamedSection* section, DecompressionWindow* window, uint32_t offset,
                                    const uint8_t* data, uint32_t bytes);
int32_t bkCopySection(StreamedSection* section, DecompressionWindow* window, uint32_t offset, const uint8_t* data,
                      uint32_t bytes);
int32_t bkInflateSection(StreamedSection* section, DecompressionWindow* window, uint32_t offset,
                         const uint8_t* data, uint32_t bytes);
// The callback a package's sections take: inflate when its window size is set.
SectionCallback bkSectionCallbackFor(const Package* package);

// One package's section read, stepped by whoever reads the package's file: ask for the
// next read, read it, deliver it; repeat until no read is asked.
struct SectionRead {
    Package* package;
    DecompressionWindow* window;
    SectionCallback callback;
    StreamedSection* next;        // the next section to deliver
    uint64_t windowPosition;      // file position of the window's first byte
    uint32_t held;                // bytes in the window
    uint32_t requested;
    uint64_t end;                 // file position after the last section
    uint64_t dataBase;            // file position of the section data
};

// 1 when there is something to read; 0 when there is nothing, or with a message when a
// section cannot be read through the window (*state says which).
int bkBeginSectionRead(SectionRead* read, Package* package, DecompressionWindow* window, SectionCallback callback,
                       int32_t* state);
// The next read, or 0 when every section was delivered.
int bkSectionReadNext(SectionRead* read, uint64_t* position, uint8_t** destination, uint32_t* size);
// Hands the bytes read to every section now whole in the window; 0 or the failing state.
int32_t bkSectionReadDeliver(SectionRead* read, uint32_t bytesRead);

// Reads bytes of the package's file at a position; returns the bytes read.
using SectionSource = size_t (*)(void* context, uint64_t position, void* destination, size_t bytes);
// Reads and delivers all of a package's sections on this thread, from `source` (the
// package's open file when null). Returns 0 or the failing state.
int32_t bkReadStreamedSections(Package* package, SectionSource source, void* context);
