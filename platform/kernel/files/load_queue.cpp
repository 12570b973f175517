#include "platform/kernel/files/load_queue.h"

#include <cstring>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

namespace {

constexpr const char* kPackageSuffix = ".pc";
constexpr uint32_t kHeaderAlignment = 16;

struct LoadQueue {
    LoadRequest* table = nullptr;
    int count = 0;
};

LoadQueue g_queue;

bool SameEvent(const char* a, const char* b)
{
    return a[0] != '\0' && HashName(a) == HashName(b);
}

int Append(const char* fileName, const char* eventName, void* destination, uint64_t destinationSize,
           uintptr_t userValue, uint32_t extraSize, uint32_t* outSize, uint32_t* outInformation,
           const AllocParams* params, uint32_t flags, const char* caller)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        bkMessage("%s: a load needs a file name\n", caller);
        return 0;
    }
    {
        bkScopedLock guard(bkGetLoaderLock());
        if (g_queue.table == nullptr) {
            bkMessage("%s: the load queue does not exist\n", caller);
            return 0;
        }
        if (g_queue.count >= kLoadQueueCapacity) {
            bkMessage("%s: %d loads are waiting already\n", caller, kLoadQueueCapacity);
            return 0;
        }
        LoadRequest& request = g_queue.table[g_queue.count];
        std::memset(&request, 0, sizeof(request));
        bkStrCopyN(request.fileName, fileName, kLoadNameSize);
        bkStrCopyN(request.eventName, eventName != nullptr ? eventName : "", kLoadEventNameSize);
        request.destination = destination;
        request.destinationSize = destinationSize;
        request.userValue = userValue;
        request.extraSize = extraSize;
        request.outSize = outSize;
        request.outInformation = outInformation;
        request.params = params;
        request.paramsGiven = params != nullptr;
        request.flags = flags;
        ++g_queue.count;
    }
    bkWakeLoader();
    return 1;
}

bool HeadCancelled()
{
    bkScopedLock guard(bkGetLoaderLock());
    return g_queue.count > 0 && (g_queue.table[0].flags & kLoadCancelledFlag) != 0;
}

void Post(const LoadRequest& request, uint32_t code, const void* data, bkFile* file)
{
    bkPostLoadCompletion(request.eventName, request.fileName, code, request.userValue, data, file);
}

void FreeLoaderDestination(PackageFileContext& context)
{
    if (context.allocated)
        bkFree(context.destination, 1);
    context.destination = nullptr;
    context.allocated = false;
}

// Answers one package load; returns the package when it was set up here.
void ServePackageLoad(const LoadRequest& request)
{
    if (request.outSize != nullptr)
        *request.outSize = 0;
    if (request.outInformation != nullptr)
        *request.outInformation = 0;
    PackageFileContext context{};
    const int searchFlag = (request.flags & kLoadSearchFlag) != 0 ? 1 : 0;
    const int opened = bkOpenPackageFile(&context, request.fileName, request.destination, request.destinationSize, 1,
                                         1, request.extraSize, request.params, searchFlag);
    if (opened != 0) {
        bkCloseFile(context.file);
        Post(request, uint32_t(opened), nullptr, nullptr);
        return;
    }
    auto fail = [&](uint32_t code) {
        bkCloseFile(context.file);
        FreeLoaderDestination(context);
        Post(request, code, nullptr, nullptr);
    };
    if (HeadCancelled()) {
        fail(kLoadCancelled);
        return;
    }
    if (request.outSize != nullptr)
        *request.outSize = uint32_t(context.loadSize);
    auto* destination = static_cast<uint8_t*>(context.destination);
    if (context.isPackage) {
        if (request.outInformation != nullptr)
            *request.outInformation = context.header.infoB;
        std::memset(context.headerBytes + kHeaderName, 0, kPackageNameSize);
        bkStrCopyN(reinterpret_cast<char*>(context.headerBytes + kHeaderName), request.fileName, kPackageNameSize);
        std::memcpy(destination, context.headerBytes, kPackageHeaderSize);
    }
    if (context.loadSize <= context.headerAreaSize) {
        if (context.isPackage)
            bkMessage("bkServicePackageQueue: %s has nothing to load behind its header\n", request.fileName);
        bkCloseFile(context.file);
        FreeLoaderDestination(context);
        Post(request, context.isPackage ? kLoadNothing : kLoadDone, nullptr, nullptr);
        return;
    }

    if (!context.isPackage) {
        const uint32_t flags = kReadCountLoaded | (context.allocated ? kReadLoaderDestination : kReadCallerDestination);
        if (bkQueueRead(kChannelData, destination, context.file, request.fileName, request.userValue, 0, 0,
                        context.loadSize, flags, request.eventName, kReadModeFile, nullptr, 0, nullptr, nullptr, 1,
                        nullptr) == 0)
            fail(kLoadNotQueued);
        return;
    }

    // The resident part, behind the header area, read here; the records' copies follow on DATA.
    const uint64_t rest = context.loadSize - context.headerAreaSize;
    if (!bkSeekFile(context.file, context.headerAreaSize) ||
        bkReadFile(context.file, destination + context.headerAreaSize, size_t(rest)) != rest) {
        bkMessage("bkServicePackageQueue: %s is shorter than its header says\n", request.fileName);
        fail(kLoadBadData);
        return;
    }
    PackageChunk* chunks = nullptr;
    uint32_t chunkCount = 0;
    if (bkBuildChunkList(destination, size_t(context.loadSize), context.fileSize, &chunks, &chunkCount) == 0) {
        bkMessage("bkServicePackageQueue: the records of %s cannot be read\n", request.fileName);
        fail(kLoadChunkListFailed);
        return;
    }
    bool copiesToRead = false;
    for (uint32_t i = 0; i < chunkCount; ++i)
        copiesToRead |= chunks[i].copy != nullptr && !chunks[i].filled;
    const bool callerMemory = !context.allocated;
    if (copiesToRead) {
        const ChunkJob job{destination, size_t(context.loadSize), context.fileSize, chunks, chunkCount};
        const uint32_t flags = kReadCountLoaded | (callerMemory ? kReadCallerPackageMemory : 0);
        if (bkQueueRead(kChannelData, nullptr, context.file, request.fileName, request.userValue, 0, 0, 0, flags,
                        request.eventName, kReadModeChunks, nullptr, 0, nullptr, nullptr, 1, nullptr, &job) == 0) {
            bkFreeChunkList(chunks, chunkCount);
            fail(kLoadNotQueued);
        }
        return;
    }
    Package* package = bkSetupPackage(request.fileName, callerMemory ? 1 : 0, destination, size_t(context.loadSize),
                                      context.fileSize, context.file, chunks, chunkCount);
    bkFreeChunkList(chunks, chunkCount);
    if (package == nullptr) {
        // Set-up freed the memory it was given unless it is the caller's.
        context.allocated = false;
        context.destination = nullptr;
        fail(kLoadNothing);
        return;
    }
    package->userValue = request.userValue;
    bool cancelled = false;
    {
        bkScopedLock guard(bkGetLoaderLock());
        if (g_queue.table != nullptr && g_queue.count > 0) {
            cancelled = (g_queue.table[0].flags & kLoadCancelledFlag) != 0;
            g_queue.table[0].flags |= kLoadAnsweringFlag;
        }
    }
    if (cancelled) {
        bkReleasePackage(package, 0);
        Post(request, kLoadCancelled, nullptr, nullptr);
        return;
    }
    Post(request, kLoadDone, package, package->file);
}

void ServeFileOpen(const LoadRequest& request)
{
    bkFile* file = nullptr;
    const int searchFlag = (request.flags & kLoadSearchFlag) != 0 ? 1 : 0;
    if (bkOpenFileRetry(&file, request.fileName, nullptr, 0, searchFlag) != 0) {
        Post(request, kLoadNotOpened, nullptr, nullptr);
        return;
    }
    if (HeadCancelled()) {
        bkCloseFile(file);
        Post(request, kLoadCancelled, nullptr, nullptr);
        return;
    }
    Post(request, kLoadDone, nullptr, file);
}

void RemoveHead()
{
    bkScopedLock guard(bkGetLoaderLock());
    if (g_queue.count == 0)
        return;
    std::memmove(&g_queue.table[0], &g_queue.table[1], sizeof(LoadRequest) * size_t(g_queue.count - 1));
    --g_queue.count;
}

} // namespace

int bkCreateLoadQueue()
{
    bkScopedLock guard(bkGetLoaderLock());
    if (g_queue.table != nullptr)
        return 1;
    g_queue.table = static_cast<LoadRequest*>(bkAlloc(sizeof(LoadRequest) * kLoadQueueCapacity,
                                                      &MemoryCategoryTable[kMemCategoryBackgroundLoader],
                                                      kAllocKindRaw, 0, nullptr, 0));
    g_queue.count = 0;
    if (g_queue.table == nullptr) {
        bkMessage("bkCreateLoadQueue: no memory for %d requests\n", kLoadQueueCapacity);
        return 0;
    }
    std::memset(static_cast<void*>(g_queue.table), 0, sizeof(LoadRequest) * kLoadQueueCapacity);
    return 1;
}

void bkDestroyLoadQueue()
{
    bkCancelQueuedLoads();
    bkScopedLock guard(bkGetLoaderLock());
    bkFree(g_queue.table, 1);
    g_queue.table = nullptr;
    g_queue.count = 0;
}

int bkQueuePackageLoad(const char* fileName, const char* eventName, void* destination, uint64_t destinationSize,
                       uintptr_t userValue, uint32_t extraSize, uint32_t* outSize, uint32_t* outInformation,
                       const AllocParams* params, int searchFlag)
{
    const uint32_t flags = kLoadPackageFlag | (searchFlag != 0 ? kLoadSearchFlag : 0);
    return Append(fileName, eventName, destination, destinationSize, userValue, extraSize, outSize, outInformation,
                  params, flags, "bkQueuePackageLoad");
}

int bkQueueFileOpen(const char* fileName, const char* eventName, uintptr_t userValue, int searchFlag,
                    int secondSearchFlag)
{
    const uint32_t flags = searchFlag != 0 || secondSearchFlag != 0 ? kLoadSearchFlag : 0;
    return Append(fileName, eventName, nullptr, 0, userValue, 0, nullptr, nullptr, nullptr, flags, "bkQueueFileOpen");
}

void* bkLoadPackageAsync(Package* parent, const char* name, const char* eventName, uint32_t* outSize,
                         uint32_t* outInformation, void* destination, const AllocParams* params,
                         uint64_t destinationSize)
{
    if (name == nullptr || bkStrLen(name) + bkStrLen(kPackageSuffix) >= kLoadNameSize) {
        bkMessage("bkLoadPackageAsync: no name, or a name too long\n");
        return nullptr;
    }
    char fileName[kLoadNameSize];
    bkStrCopyN(fileName, name, kLoadNameSize);
    bkStrCatN(fileName, kPackageSuffix, kLoadNameSize);
    if (parent == nullptr) {
        return bkQueuePackageLoad(fileName, eventName, destination, destinationSize, 0, 0, outSize, outInformation,
                                  params, 1) != 0
                   ? bkLoadQueuedResult()
                   : nullptr;
    }

    const int index = bkFindPackedFile(parent, name);
    if (index < 0)
        return nullptr;
    const PackageEntry entry = bkPackageEntry(parent, uint32_t(index));
    if (outSize != nullptr)
        *outSize = entry.dataSize;
    if (outInformation != nullptr)
        *outInformation = parent->header.infoB;
    void* data = parent->state[index].data;
    if (data != nullptr) {
        bkPostLoadCompletion(eventName, fileName, kLoadDone, 0, data, nullptr);
        return data;
    }
    if (parent->file == nullptr || entry.dataSize == 0) {
        bkMessage("bkLoadPackageAsync: %s cannot be read from %s\n", name, parent->name);
        return nullptr;
    }
    const bool fits = destination != nullptr && destinationSize >= entry.dataSize;
    void* target = fits ? destination : bkPrepareDestination(nullptr, entry.dataSize, params, 1, kHeaderAlignment);
    if (target == nullptr) {
        bkMessage("bkLoadPackageAsync: no room for %u bytes of %s\n", entry.dataSize, name);
        return nullptr;
    }
    // The parent keeps its file; the destination is the caller's from here on.
    const uint64_t position = uint64_t(entry.dataOffset) * parent->header.blockSize;
    if (bkQueueRead(kChannelData, target, parent->file, fileName, 0, int64_t(position), 0, entry.dataSize,
                    kReadCountLoaded | kReadCallerDestination | kReadKeepFile, eventName, kReadModeFile, nullptr, 0,
                    nullptr, nullptr, 1, nullptr) == 0) {
        if (target != destination)
            bkFree(target, 1);
        return nullptr;
    }
    return target;
}

int bkServicePackageQueue()
{
    int served = 0;
    for (;;) {
        LoadRequest request;
        {
            bkScopedLock guard(bkGetLoaderLock());
            if (g_queue.table == nullptr || g_queue.count == 0)
                break;
            request = g_queue.table[0];
        }
        served = 1;
        if ((request.flags & kLoadCancelledFlag) != 0)
            Post(request, kLoadCancelled, nullptr, nullptr);
        else if ((request.flags & kLoadPackageFlag) != 0)
            ServePackageLoad(request);
        else
            ServeFileOpen(request);
        RemoveHead();
    }
    return served;
}

int bkOpenPackageFile(PackageFileContext* context, const char* name, void* destination, uint64_t destinationSize,
                      int seekFlag, int allocateFlag, uint32_t extraSize, const AllocParams* params, int searchFlag)
{
    if (context->file == nullptr && bkOpenFileRetry(&context->file, name, nullptr, 0, searchFlag) != 0) {
        bkMessage("bkOpenPackageFile: %s could not be opened\n", name);
        return int(kLoadNotOpened);
    }
    context->loadSize = 0;
    context->headerAreaSize = 0;
    context->position = 0;
    context->isPackage = false;
    bkStrCopyN(context->name, name, kLoadNameSize);
    const int64_t fileSize = bkGetFileSize(context->file);
    context->fileSize = fileSize > 0 ? uint64_t(fileSize) : 0;

    if (bkIsPackageFile(name) != 0) {
        if (bkReadPackageHeader(context->file, context->headerBytes, seekFlag, &context->position, name) == 0)
            return int(kLoadBadData);
        if (bkParsePackageHeader(context->headerBytes, kPackageHeaderSize, &context->header) == 0) {
            bkMessage("bkOpenPackageFile: the header of %s is refused\n", name);
            return int(kLoadBadData);
        }
        context->isPackage = true;
        context->headerAreaSize = bkPackageHeaderAreaSize(context->header);
        // A resident part the file cannot hold would be a short read: refuse it now.
        context->loadSize = bkPackageLoadSize(context->header, context->fileSize);
        if (context->loadSize == 0 || context->loadSize > SIZE_MAX - extraSize) {
            bkMessage("bkOpenPackageFile: %s is shorter than its header says\n", name);
            return int(kLoadBadData);
        }
    } else {
        context->loadSize = context->fileSize;
    }
    if (context->loadSize == 0) {
        bkMessage("bkOpenPackageFile: %s is empty\n", name);
        return int(kLoadNothing);
    }

    const uint64_t needed = context->loadSize + extraSize;
    if (destination != nullptr) {
        // A caller's own buffer that is no heap block has the size the caller gives.
        const uint32_t usable = bkGetBlockSize(destination, 1);
        const uint64_t room = usable != 0 ? usable : destinationSize;
        if (room < needed) {
            bkMessage("bkOpenPackageFile: %s needs %llu bytes, the destination holds %llu\n", name,
                      static_cast<unsigned long long>(needed), static_cast<unsigned long long>(room));
            return int(kLoadNoRoom);
        }
        context->destination = destination;
        context->allocated = false;
    } else if (allocateFlag != 0) {
        context->destination = bkPrepareDestination(nullptr, size_t(needed), params, context->isPackage ? 1 : 0,
                                                    kHeaderAlignment);
        if (context->destination == nullptr) {
            bkMessage("bkOpenPackageFile: no memory for the %llu bytes of %s\n",
                      static_cast<unsigned long long>(needed), name);
            return int(kLoadNoRoom);
        }
        context->allocated = true;
    }
    context->data = static_cast<uint8_t*>(context->destination);
    return 0;
}

int bkReadPackageHeader(bkFile* file, uint8_t* headerCopy, int seekFlag, uint64_t* outPosition, const char* name)
{
    if (bkReadFile(file, headerCopy, kPackageHeaderSize) != kPackageHeaderSize) {
        bkMessage("bkReadPackageHeader: %s has no whole header\n", name != nullptr ? name : "");
        return 0;
    }
    const uint32_t version = bkReadU32(headerCopy, kHeaderVersion);
    if (version != kPackageVersion) {
        bkMessage("bkReadPackageHeader: %s has version %u\n", name != nullptr ? name : "", version);
        return 0;
    }
    uint64_t position = kPackageHeaderSize;
    const uint32_t blockSize = bkReadU32(headerCopy, kHeaderBlockSize);
    if (seekFlag != 0 && blockSize != 0 && (blockSize & (blockSize - 1)) == 0 &&
        kPackageHeaderSize % blockSize != 0) {
        position = bkRoundUpToBlock(kPackageHeaderSize, blockSize);
        if (!bkSeekFile(file, position))
            return 0;
    }
    if (outPosition != nullptr)
        *outPosition = position;
    return 1;
}

int bkLoadQueueCount()
{
    bkScopedLock guard(bkGetLoaderLock());
    return g_queue.count;
}

namespace {

template <typename Match>
int MarkMatching(const Match& match)
{
    int marked = 0;
    for (int i = 0; i < g_queue.count; ++i) {
        LoadRequest& request = g_queue.table[i];
        if (match(request) && (request.flags & (kLoadCancelledFlag | kLoadAnsweringFlag)) == 0) {
            request.flags |= kLoadCancelledFlag;
            ++marked;
        }
    }
    return marked;
}

template <typename Match>
int CountMatching(const Match& match)
{
    int count = 0;
    for (int i = 0; i < g_queue.count; ++i)
        count += match(g_queue.table[i]) ? 1 : 0;
    return count;
}

} // namespace

int bkMarkQueuedLoadsByEvent(const char* eventName)
{
    bkScopedLock guard(bkGetLoaderLock());
    return MarkMatching([eventName](const LoadRequest& r) { return SameEvent(r.eventName, eventName); });
}

int bkMarkQueuedLoadsByUser(uintptr_t userValue)
{
    bkScopedLock guard(bkGetLoaderLock());
    return MarkMatching([userValue](const LoadRequest& r) { return r.userValue == userValue; });
}

int bkCountQueuedLoadsByEvent(const char* eventName)
{
    bkScopedLock guard(bkGetLoaderLock());
    return CountMatching([eventName](const LoadRequest& r) { return SameEvent(r.eventName, eventName); });
}

int bkCountQueuedLoadsByUser(uintptr_t userValue)
{
    bkScopedLock guard(bkGetLoaderLock());
    return CountMatching([userValue](const LoadRequest& r) { return r.userValue == userValue; });
}

int bkCancelLoadsByUser(uintptr_t userValue)
{
    bkMarkQueuedLoadsByUser(userValue);
    return bkCancelReadsByUser(userValue);
}

void bkCancelQueuedLoads()
{
    for (;;) {
        LoadRequest request;
        {
            bkScopedLock guard(bkGetLoaderLock());
            if (g_queue.table == nullptr || g_queue.count == 0)
                return;
            request = g_queue.table[0];
            std::memmove(&g_queue.table[0], &g_queue.table[1], sizeof(LoadRequest) * size_t(g_queue.count - 1));
            --g_queue.count;
        }
        Post(request, kLoadCancelled, nullptr, nullptr);
    }
}
