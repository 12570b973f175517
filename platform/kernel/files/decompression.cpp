#include "platform/kernel/files/decompression.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <zlib.h>

#include "platform/kernel/memory/memory.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/files/package_file.h"

namespace {

constexpr uint32_t kWindowOverheadBlocks = 2;
constexpr uint32_t kWindowHeaderBytes = 16;  // the data starts at the next alignment beyond these

DecompressionWindow* g_windows;       // windows of packages with their own size
DecompressionWindow* g_defaultWindow;

uint64_t SectionPosition(const StreamedSection* section)
{
    return uint64_t(section->positionHigh) << 32 | section->positionLow;
}

// Allocates a window record with `dataSize` bytes of data at the given alignment.
DecompressionWindow* NewWindow(uint64_t dataSize, uint32_t alignment)
{
    if (alignment < kDefaultAlignment)
        alignment = kDefaultAlignment;
    const uint64_t overhead = bkRoundUpToBlock(kWindowHeaderBytes + 1, alignment);
    if (dataSize == 0 || dataSize > UINT32_MAX || overhead > UINT16_MAX)
        return nullptr;
    const AllocParams* params = &MemoryCategoryTable[kMemCategoryDecompressionWindow];
    auto* window = static_cast<DecompressionWindow*>(bkAlloc(sizeof(DecompressionWindow), params, kAllocKindRaw,
                                                             uint32_t(alignof(DecompressionWindow)), nullptr, 0));
    if (window == nullptr)
        return nullptr;
    std::memset(static_cast<void*>(window), 0, sizeof(DecompressionWindow));
    window->data = static_cast<uint8_t*>(bkAlloc(size_t(dataSize), params, kAllocKindRaw, alignment, nullptr, 0));
    if (window->data == nullptr) {
        bkFree(window, 1);
        return nullptr;
    }
    window->dataSize = uint32_t(dataSize);
    window->overhead = uint16_t(overhead);
    window->totalSize = uint32_t(std::min<uint64_t>(UINT32_MAX, dataSize + overhead));
    return window;
}

void DeleteWindow(DecompressionWindow* window)
{
    bkFree(window->data, 1);
    bkFree(window, 1);
}

size_t ReadPackageFile(void* context, uint64_t position, void* destination, size_t bytes)
{
    bkFile* file = static_cast<bkFile*>(context);
    if (!bkSeekFile(file, position))
        return 0;
    return bkReadFile(file, destination, bytes);
}

} // namespace

int32_t bkRunDecompressJob(DecompressJob* job)
{
    if (job == nullptr)
        return kDecompressNotRun;
    job->state = kDecompressNotRun;
    job->timeMs = 0.0f;
    if (job->kind != kDecompressInflate)
        return job->state;
    const auto start = std::chrono::steady_clock::now();

    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(job->source));
    stream.avail_in = job->sourceSize;
    stream.next_out = static_cast<Bytef*>(job->destination);
    stream.avail_out = job->destinationSize;
    stream.zalloc = bkInflateAlloc;
    stream.zfree = bkInflateFree;

    job->state = kDecompressCannotStart;
    if (job->source == nullptr || job->destination == nullptr || inflateInit(&stream) != Z_OK) {
        bkMessage("bkRunDecompressJob: inflate could not start\n");
        return job->state;
    }
    job->state = kDecompressStopped;
    for (;;) {
        stream.avail_out = job->destinationSize - uInt(stream.total_out);
        const int result = inflate(&stream, Z_FINISH);
        if (result == Z_STREAM_END) {
            job->state = kDecompressFinished;
            break;
        }
        if (result != Z_OK)
            break;
    }
    inflateEnd(&stream);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    job->timeMs = ms > 0.0 ? float(ms) : 0.0f;
    return job->state;
}

DecompressionWindow* bkAcquireWindow(Package* package)
{
    if (package == nullptr)
        return nullptr;
    bkScopedLock guard(bkGetSharedCopyLock());
    if (package->header.windowSize == 0) {
        if (g_defaultWindow == nullptr) {
            bkMessage("bkAcquireWindow: no default window for %s\n", package->name);
            return nullptr;
        }
        ++g_defaultWindow->useCount;
        return g_defaultWindow;
    }
    const uint64_t block = package->header.blockSize;
    const uint64_t needed = bkRoundUpToBlock(package->header.windowSize, block) + kWindowOverheadBlocks * block;
    for (DecompressionWindow* window = g_windows; window != nullptr; window = window->next) {
        if (window->dataSize >= needed && window->useCount < UINT16_MAX) {
            ++window->useCount;
            return window;
        }
    }
    DecompressionWindow* window = NewWindow(needed, uint32_t(std::min<uint64_t>(block, UINT16_MAX / 2 + 1)));
    if (window == nullptr) {
        bkMessage("bkAcquireWindow: no window of %llu bytes for %s\n", static_cast<unsigned long long>(needed),
                  package->name);
        return nullptr;
    }
    window->useCount = 1;
    window->next = g_windows;
    g_windows = window;
    return window;
}

void bkReleaseWindow(DecompressionWindow* window)
{
    if (window == nullptr)
        return;
    bkScopedLock guard(bkGetSharedCopyLock());
    if (window->useCount > 0)
        --window->useCount;
    if (window == g_defaultWindow || window->useCount != 0)
        return;
    for (DecompressionWindow** link = &g_windows; *link != nullptr; link = &(*link)->next) {
        if (*link == window) {
            *link = window->next;
            DeleteWindow(window);
            return;
        }
    }
}

DecompressionWindow* bkDefaultWindow()
{
    return g_defaultWindow;
}

int bkCreateDefaultWindow(uint32_t size, uint32_t alignment)
{
    bkScopedLock guard(bkGetSharedCopyLock());
    if (g_defaultWindow != nullptr) {
        DeleteWindow(g_defaultWindow);
        g_defaultWindow = nullptr;
    }
    if (size == 0)
        return 1;
    if ((alignment & (alignment - 1)) != 0)
        return 0;
    g_defaultWindow = NewWindow(size, alignment);
    if (g_defaultWindow == nullptr) {
        bkMessage("bkCreateDefaultWindow: no memory for %u bytes\n", size);
        return 0;
    }
    return 1;
}

void bkDestroyDefaultWindow()
{
    bkCreateDefaultWindow(0, 0);
}

void bkAddStreamedSection(Package* package, StreamedSection* section)
{
    if (package == nullptr || section == nullptr)
        return;
    ++package->sectionCount;
    if (section->storedSize == 0)
        return;
    const uint64_t position = SectionPosition(section);
    StreamedSection** link = &package->sections;
    while (*link != nullptr && SectionPosition(*link) <= position)
        link = &(*link)->next;
    section->next = *link;
    *link = section;
}

void bkCountStreamedSection(Package* package)
{
    if (package != nullptr)
        ++package->sectionCount;
}

int32_t bkCopySection(StreamedSection* section, DecompressionWindow* window, uint32_t offset, const uint8_t* data,
                      uint32_t bytes)
{
    (void)window;
    if (section->destination == nullptr || offset > section->storedSize || bytes > section->storedSize - offset)
        return kDecompressNotRun;
    std::memcpy(static_cast<uint8_t*>(section->destination) + offset, data, bytes);
    if (section->secondDestination != nullptr)
        std::memcpy(static_cast<uint8_t*>(section->secondDestination) + offset, data, bytes);
    return kDecompressFinished;
}

int32_t bkInflateSection(StreamedSection* section, DecompressionWindow* window, uint32_t offset,
                         const uint8_t* data, uint32_t bytes)
{
    if (section->storedSize == section->unpackedSize)
        return bkCopySection(section, window, offset, data, bytes);
    if (section->destination == nullptr)
        return kDecompressNotRun;
    DecompressJob job{};
    job.kind = kDecompressInflate;
    job.source = data;
    job.sourceSize = bytes;
    job.destination = section->destination;
    job.destinationSize = section->unpackedSize;
    const int32_t state = bkRunDecompressJob(&job);
    if (state == kDecompressFinished && section->secondDestination != nullptr)
        std::memcpy(section->secondDestination, section->destination, section->unpackedSize);
    return state;
}

SectionCallback bkSectionCallbackFor(const Package* package)
{
    return package->header.windowSize != 0 ? bkInflateSection : bkCopySection;
}

int bkBeginSectionRead(SectionRead* read, Package* package, DecompressionWindow* window, SectionCallback callback,
                       int32_t* state)
{
    *state = kDecompressFinished;
    std::memset(read, 0, sizeof(*read));
    if (package == nullptr || package->sections == nullptr)
        return 0;
    if (window == nullptr || callback == nullptr) {
        *state = kSectionReadFailed;
        return 0;
    }
    const uint64_t block = package->header.blockSize;
    read->package = package;
    read->window = window;
    read->callback = callback;
    read->next = package->sections;
    read->dataBase = bkPackageSectionDataBase(package->header);
    for (StreamedSection* section = package->sections; section != nullptr; section = section->next) {
        const uint64_t start = read->dataBase + SectionPosition(section);
        // A section must fit the window with the block alignment in front of it, or it
        // could never be delivered whole.
        if (start % block + section->storedSize > window->dataSize) {
            bkMessage("bkBeginSectionRead: section of %u bytes does not fit the %u-byte window of %s\n",
                      section->storedSize, window->dataSize, package->name);
            *state = kSectionTooLarge;
            return 0;
        }
        read->end = std::max(read->end, start + section->storedSize);
    }
    read->windowPosition = read->dataBase + SectionPosition(read->next);
    read->windowPosition -= read->windowPosition % block;
    return 1;
}

int bkSectionReadNext(SectionRead* read, uint64_t* position, uint8_t** destination, uint32_t* size)
{
    if (read->next == nullptr)
        return 0;
    // Keep only what the next section needs, from its block start.
    const uint64_t block = read->package->header.blockSize;
    uint64_t keepFrom = read->dataBase + SectionPosition(read->next);
    keepFrom -= keepFrom % block;
    const uint64_t heldEnd = read->windowPosition + read->held;
    if (keepFrom >= heldEnd) {
        read->windowPosition = keepFrom;
        read->held = 0;
    } else if (keepFrom > read->windowPosition) {
        const uint32_t kept = uint32_t(heldEnd - keepFrom);
        std::memmove(read->window->data, read->window->data + (keepFrom - read->windowPosition), kept);
        read->windowPosition = keepFrom;
        read->held = kept;
    }
    const uint64_t from = read->windowPosition + read->held;
    const uint64_t room = read->window->dataSize - read->held;
    const uint64_t wanted = read->end > from ? read->end - from : 0;
    read->requested = uint32_t(std::min(room, wanted));
    *position = from;
    *destination = read->window->data + read->held;
    *size = read->requested;
    return 1;
}

int32_t bkSectionReadDeliver(SectionRead* read, uint32_t bytesRead)
{
    if (bytesRead != read->requested) {
        bkMessage("bkSectionReadDeliver: short read of the sections of %s\n", read->package->name);
        read->next = nullptr;
        return kSectionReadFailed;
    }
    read->held += bytesRead;
    const uint64_t heldEnd = read->windowPosition + read->held;
    bool delivered = false;
    while (read->next != nullptr) {
        StreamedSection* section = read->next;
        const uint64_t start = read->dataBase + SectionPosition(section);
        if (start + section->storedSize > heldEnd)
            break;
        const int32_t state = read->callback(section, read->window, 0,
                                             read->window->data + (start - read->windowPosition), section->storedSize);
        read->next = section->next;
        delivered = true;
        if (state != kDecompressFinished) {
            read->next = nullptr;
            return state;
        }
    }
    if (!delivered && bytesRead == 0 && read->next != nullptr) {
        // Nothing more can arrive for the section that waits: the file ended before it.
        read->next = nullptr;
        return kSectionReadFailed;
    }
    return kDecompressFinished;
}

int32_t bkReadStreamedSections(Package* package, SectionSource source, void* context)
{
    if (package == nullptr || package->sections == nullptr)
        return kDecompressFinished;
    if (source == nullptr) {
        if (package->file == nullptr)
            return kSectionReadFailed;
        source = ReadPackageFile;
        context = package->file;
    }
    DecompressionWindow* window = bkAcquireWindow(package);
    if (window == nullptr)
        return kSectionReadFailed;
    SectionRead read;
    int32_t state = kDecompressFinished;
    if (bkBeginSectionRead(&read, package, window, bkSectionCallbackFor(package), &state) != 0) {
        uint64_t position;
        uint8_t* destination;
        uint32_t size;
        while (state == kDecompressFinished && bkSectionReadNext(&read, &position, &destination, &size) != 0) {
            const size_t got = size == 0 ? 0 : source(context, position, destination, size);
            state = bkSectionReadDeliver(&read, uint32_t(got));
        }
    }
    bkReleaseWindow(window);
    return state;
}
