#include "platform/kernel/files/files.h"

#include <cstring>
#include <new>
#include <windows.h>

#include "platform/kernel/base/system_services.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/base/string_lib.h"

// An open kernel file: the C runtime's stream behind the system-services wrappers.
struct bkFile {
    FILE* stream;
};

namespace {

constexpr uint32_t kFilenameTableHeaderSize = 276;
constexpr uint32_t kFilenameTableRound = 64;
constexpr uint32_t kFilenameEntryWords = 2;
constexpr DWORD kRetrySleepMs = 1;
constexpr const char* kPackageSuffix = ".pc";
constexpr const char* kDiskErrorEvent = "_DiskError";

struct FileState {
    char root[kPathBufferSize];
    const char* searchPaths[kMaxSearchPaths];
    int searchPathCount;
    FilenameTable* head;
    FilenameTable* tail;
    bool tablesEnabled = true;
};

FileState g_files;

bkLock* FileLock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

uint32_t Round64(uint64_t value)
{
    return uint32_t((value + kFilenameTableRound - 1) & ~uint64_t(kFilenameTableRound - 1));
}

// Joins up to three parts; false when the result would be longer than a path may be.
bool ComposePath(char* out, const char* a, const char* b, const char* c)
{
    const size_t total = std::strlen(a) + std::strlen(b) + std::strlen(c);
    if (total > size_t(kMaxPathLength))
        return false;
    out[0] = '\0';
    bkStrCatN(out, a, kPathBufferSize);
    bkStrCatN(out, b, kPathBufferSize);
    bkStrCatN(out, c, kPathBufferSize);
    return true;
}

bool TryOpen(const char* path, bkFile** file)
{
    *file = bkOpenFileRead(path);
    return *file != nullptr;
}

void CopyOut(char* outText, int outTextSize, const char* text)
{
    if (outText != nullptr && outTextSize > 0)
        bkStrCopyN(outText, text, outTextSize);
}

void Unlink(FilenameTable* table)
{
    if (table->previous != nullptr)
        table->previous->next = table->next;
    else
        g_files.head = table->next;
    if (table->next != nullptr)
        table->next->previous = table->previous;
    else
        g_files.tail = table->previous;
}

FilenameTable* FindTable(uint32_t packageId)
{
    for (FilenameTable* table = g_files.head; table != nullptr; table = table->next) {
        if (table->packageId == packageId)
            return table;
    }
    return nullptr;
}

} // namespace

void bkInitFiles()
{
    FileLock();
    bkRegisterEvent(kDiskErrorEvent);
    bkCreateLoadQueue();
}

void bkShutdownFiles()
{
    bkReleaseFilenameTable(0);
    bkDeleteEvent(kDiskErrorEvent);
    bkDestroyLoadQueue();
}

int bkSetFileRoot(const char* root)
{
    if (root == nullptr) {
        g_files.root[0] = '\0';
        return 1;
    }
    if (bkStrLen(root) > kMaxPathLength) {
        bkMessage("bkSetFileRoot: root longer than %d characters\n", kMaxPathLength);
        return 0;
    }
    bkStrCopyN(g_files.root, root, kPathBufferSize);
    return 1;
}

const char* bkGetFileRoot()
{
    return g_files.root;
}

int bkAddSearchPath(const char* directory)
{
    if (directory == nullptr || g_files.searchPathCount >= kMaxSearchPaths)
        return 0;
    if (bkStrLen(directory) > kMaxPathLength) {
        bkMessage("bkAddSearchPath: directory longer than %d characters\n", kMaxPathLength);
        return 0;
    }
    g_files.searchPaths[g_files.searchPathCount++] = directory;
    return g_files.searchPathCount;
}

int bkSearchPathCount()
{
    return g_files.searchPathCount;
}

void bkClearSearchPaths()
{
    g_files.searchPathCount = 0;
}

int bkOpenFileOnSearchPaths(const char* name, bkFile** file, char* outText, int outTextSize, uint32_t flags)
{
    if (file == nullptr)
        return kOpenFailed;
    *file = nullptr;
    const bool reportDirectory = (flags & kOpenReportDirectory) != 0;
    if (reportDirectory)
        CopyOut(outText, outTextSize, "");
    if (name == nullptr || bkStrLen(name) > kMaxPathLength)
        return kOpenFailed;

    const char* root = g_files.root;
    const int rootLength = bkStrLen(root);
    char path[kPathBufferSize];
    bool opened = false;
    if ((rootLength > 0 && bkStrCmp(name, root, rootLength) == 0) || (name[0] != '\0' && name[1] == ':')) {
        // Already a full name: never combined with the search directories.
        bkStrCopyN(path, name, kPathBufferSize);
        opened = TryOpen(path, file);
    } else {
        opened = ComposePath(path, root, name, "") && TryOpen(path, file);
        for (int i = 0; !opened && i < g_files.searchPathCount; ++i) {
            const char* directory = g_files.searchPaths[i];
            bool composed;
            if (bkStrCmp(directory, ".", 0) == 0) {
                // "." is the root itself.
                composed = ComposePath(path, root, name, "");
            } else if (directory[0] != '\0' && directory[1] == ':') {
                char withSeparator[kPathBufferSize];
                composed = ComposePath(withSeparator, directory, "\\", "") &&
                           ComposePath(path, withSeparator, name, "");
            } else {
                char withSeparator[kPathBufferSize];
                composed = ComposePath(withSeparator, root, directory, "\\") &&
                           ComposePath(path, withSeparator, name, "");
            }
            opened = composed && TryOpen(path, file);
            if (opened && reportDirectory)
                CopyOut(outText, outTextSize, directory);
        }
    }
    if (!opened)
        return kOpenFailed;
    if (!reportDirectory)
        CopyOut(outText, outTextSize, path);
    return kOpenDone;
}

int bkOpenFileRetry(bkFile** file, const char* name, char* outText, int outTextSize, int searchFlag)
{
    for (;;) {
        int result;
        if (searchFlag != 0) {
            result = bkOpenFileOnSearchPaths(name, file, outText, outTextSize, 0);
        } else {
            *file = (name != nullptr && bkStrLen(name) <= kMaxPathLength) ? bkOpenFileRead(name) : nullptr;
            result = *file != nullptr ? kOpenDone : kOpenFailed;
            if (result == kOpenDone)
                CopyOut(outText, outTextSize, name);
        }
        if (result != kOpenBusy)
            return result == kOpenDone ? 0 : 1;
        Sleep(kRetrySleepMs);
    }
}

bkFile* bkOpenFileRead(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    FILE* stream = nullptr;
    if (bFileOpenRead(path, &stream) == 0)
        return nullptr;
    bkFile* file = new (std::nothrow) bkFile{stream};
    if (file == nullptr)
        bFileClose(stream);
    return file;
}

void bkCloseFile(bkFile* file)
{
    if (file == nullptr)
        return;
    bFileClose(file->stream);
    delete file;
}

size_t bkReadFile(bkFile* file, void* buffer, size_t bytes)
{
    if (file == nullptr || buffer == nullptr || bytes == 0)
        return 0;
    return bFileRead(file->stream, buffer, bytes);
}

int bkSeekFile(bkFile* file, uint64_t position)
{
    if (file == nullptr || position > uint64_t(INT64_MAX))
        return 0;
    return bFileSeek(file->stream, int64_t(position), kSeekStart);
}

int64_t bkGetFileSize(bkFile* file)
{
    if (file == nullptr || bFileTell(file->stream) < 0)
        return -1;
    return bFileSize(file->stream);
}

int bkLoadFilenameTable(Package* package, const char* packageName)
{
    if (package == nullptr)
        return 0;
    bkScopedLock guard(FileLock());
    if (!g_files.tablesEnabled || package->header.filenameOffset == 0)
        return 0;
    if (FilenameTable* existing = FindTable(package->id)) {
        ++existing->useCount;
        return 0;
    }

    const uint32_t entryCount = package->header.recordCount;
    const uint32_t blobSize = package->header.filenameSize;
    const uint64_t blobPosition = uint64_t(package->header.filenameOffset) * package->header.blockSize;
    const uint64_t entryBytes = Round64(uint64_t(entryCount) * kFilenameEntryWords * sizeof(uint32_t));
    const uint64_t blobBytes = Round64(blobSize);
    // The header of our own record replaces the format's 276 bytes; entries and blob follow.
    const uint64_t headerBytes = Round64(sizeof(FilenameTable) > kFilenameTableHeaderSize ? sizeof(FilenameTable)
                                                                                         : kFilenameTableHeaderSize);
    const size_t tableBytes = size_t(headerBytes + entryBytes + blobBytes);
    auto* block = static_cast<uint8_t*>(bkAlloc(tableBytes, &MemoryCategoryTable[kMemCategoryPackageFilenameTable],
                                                kAllocKindRaw, 0, nullptr, 0));
    if (block == nullptr) {
        bkMessage("bkLoadFilenameTable: no memory for the table of %s\n", packageName != nullptr ? packageName : "");
        return -1;
    }
    std::memset(block, 0, tableBytes);
    auto* table = reinterpret_cast<FilenameTable*>(block);
    table->packageId = package->id;
    table->useCount = 1;
    table->entryCount = entryCount;
    bkStrCopyN(table->packageName, packageName != nullptr ? packageName : "", sizeof(table->packageName));
    table->entries = reinterpret_cast<uint32_t*>(block + headerBytes);
    table->blob = reinterpret_cast<char*>(block + headerBytes + entryBytes);
    table->blobSize = blobSize;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const PackageEntry entry = bkPackageEntry(package, i);
        table->entries[i * kFilenameEntryWords] = entry.nameHash;
        table->entries[i * kFilenameEntryWords + 1] = entry.nameOffset;
    }

    bool read = false;
    if (blobPosition + blobSize <= package->memorySize) {
        std::memcpy(table->blob, package->memory + blobPosition, blobSize);
        read = true;
    } else if (package->file != nullptr && (package->fileSize == 0 || blobPosition + blobSize <= package->fileSize)) {
        read = bkSeekFile(package->file, blobPosition) &&
               bkReadFile(package->file, table->blob, blobSize) == blobSize;
    }
    if (!read) {
        bkMessage("bkLoadFilenameTable: filename blob of %s could not be read\n",
                  packageName != nullptr ? packageName : "");
        bkFree(block, 1);
        return -1;
    }

    table->previous = g_files.tail;
    if (g_files.tail != nullptr)
        g_files.tail->next = table;
    else
        g_files.head = table;
    g_files.tail = table;
    return 1;
}

int bkReleaseFilenameTable(uint32_t packageId)
{
    bkScopedLock guard(FileLock());
    if (packageId == 0) {
        while (g_files.head != nullptr) {
            FilenameTable* table = g_files.head;
            Unlink(table);
            bkFree(table, 1);
        }
        return 0;
    }
    FilenameTable* table = FindTable(packageId);
    if (table == nullptr)
        return -1;
    if (--table->useCount > 0)
        return table->useCount;
    Unlink(table);
    bkFree(table, 1);
    return 0;
}

const FilenameTable* bkFindFilenameTable(uint32_t packageId)
{
    bkScopedLock guard(FileLock());
    return FindTable(packageId);
}

void bkEnableFilenameTables(int enabled)
{
    g_files.tablesEnabled = enabled != 0;
}

uint32_t bkHashFileName(const char* name, uint32_t seed)
{
    if (name == nullptr)
        return seed;
    const char* dot = bkStrRChr(name, '.');
    const char* slash = bkStrRChrEither(name, '/', '\\');
    size_t limit = kHashNoLimit;
    if (dot != nullptr && (slash == nullptr || dot > slash))
        limit = size_t(dot - name);
    return HashPath(name, '/', '\\', seed, limit);
}

int bkFindPackedFile(const Package* package, const char* name)
{
    if (name == nullptr)
        return -1;
    return bkFindPackedFileByHash(package, HashNameExact(name));
}

int bkFindPackedFileByHash(const Package* package, uint32_t nameHash)
{
    if (package == nullptr || package->records == nullptr || package->header.recordCount == 0)
        return -1;
    uint32_t low = 0;
    uint32_t high = package->header.recordCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const uint32_t hash = bkPackageEntry(package, middle).nameHash;
        if (hash == nameHash)
            return int(middle);
        if (hash < nameHash)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

uint32_t bkGetPackedFileSize(const Package* package, const char* name, uint32_t flags, uint32_t* infoA,
                             uint32_t* infoB)
{
    if (infoA != nullptr)
        *infoA = 0;
    if (infoB != nullptr)
        *infoB = 0;
    if (package != nullptr) {
        if (infoA != nullptr)
            *infoA = package->header.infoA;
        if (infoB != nullptr)
            *infoB = package->header.infoB;
        const int index = bkFindPackedFile(package, name);
        return index < 0 ? 0 : bkPackageEntry(package, uint32_t(index)).dataSize;
    }

    bkFile* file = nullptr;
    int opened;
    if ((flags & kSizeOnSearchPaths) != 0) {
        opened = bkOpenFileOnSearchPaths(name, &file, nullptr, 0, 0);
    } else {
        file = (name != nullptr && bkStrLen(name) <= kMaxPathLength) ? bkOpenFileRead(name) : nullptr;
        opened = file != nullptr ? kOpenDone : kOpenFailed;
    }
    if (opened == kOpenBusy)
        return kPackedSizeBusy;
    if (opened != kOpenDone)
        return 0;
    const int64_t fileSize = bkGetFileSize(file);
    uint64_t size = fileSize > 0 ? uint64_t(fileSize) : 0;
    if (bkIsPackageFile(name) != 0) {
        uint8_t bytes[kPackageHeaderSize];
        PackageHeader header;
        size = 0;
        if (bkReadFile(file, bytes, sizeof(bytes)) == sizeof(bytes) &&
            bkParsePackageHeader(bytes, sizeof(bytes), &header) != 0) {
            size = bkPackageLoadSize(header, uint64_t(fileSize));
            if (infoA != nullptr)
                *infoA = header.infoA;
            if (infoB != nullptr)
                *infoB = header.infoB;
        }
    }
    bkCloseFile(file);
    // Sizes that do not fit the result are not loadable anyway.
    return size > UINT32_MAX - 1 ? 0 : uint32_t(size);
}

uint32_t bkFindPackedFileWithSuffix(const Package* package, const char* name, uint32_t flags, uint32_t* infoA,
                                    uint32_t* infoB)
{
    constexpr int kSuffixedNameSize = 256;
    char suffixed[kSuffixedNameSize];
    if (name == nullptr || bkStrLen(name) + bkStrLen(kPackageSuffix) >= kSuffixedNameSize) {
        bkMessage("bkFindPackedFileWithSuffix: name too long\n");
        return 0;
    }
    bkStrCopyN(suffixed, name, kSuffixedNameSize);
    bkStrCatN(suffixed, kPackageSuffix, kSuffixedNameSize);
    return bkGetPackedFileSize(package, suffixed, flags, infoA, infoB);
}

void* bkPrepareDestination(void* buffer, size_t size, const AllocParams* params, int delayedFree,
                           uint32_t alignment)
{
    if (alignment < kDefaultAlignment)
        alignment = kDefaultAlignment;
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    if (buffer != nullptr) {
        const bool fits = bkGetBlockSize(buffer, 1) >= size;
        const bool aligned = (reinterpret_cast<uintptr_t>(buffer) & (alignment - 1)) == 0;
        return fits && aligned ? buffer : nullptr;
    }
    AllocParams use;
    CopyAllocationDescriptor(&use, params != nullptr ? params : &MemoryCategoryTable[kMemCategoryPackageData]);
    if (delayedFree != 0)
        use.flags |= kAllocDelayed;
    return bkAlloc(size, &use, kAllocKindRaw, alignment, nullptr, 0);
}

void* bkReadPackedFile(Package* package, uint32_t nameHash, void* buffer, uint32_t* outSize, uint32_t* outType,
                       uint32_t extraSize, const AllocParams* params, uint32_t alignment)
{
    const int index = bkFindPackedFileByHash(package, nameHash);
    if (index < 0)
        return nullptr;
    const PackageEntry entry = bkPackageEntry(package, uint32_t(index));
    if (outSize != nullptr)
        *outSize = entry.dataSize;
    if (outType != nullptr)
        *outType = entry.typeCode;
    package->flags |= kPackageReadFrom;

    const void* data = package->state[index].data;
    if (data != nullptr) {
        if (buffer == nullptr)
            return const_cast<void*>(data);
        void* destination = bkPrepareDestination(buffer, size_t(entry.dataSize) + extraSize, params, 0, alignment);
        if (destination != nullptr)
            std::memcpy(destination, data, entry.dataSize);
        return destination;
    }

    if (package->file == nullptr || entry.dataSize == 0)
        return nullptr;
    const uint64_t position = uint64_t(entry.dataOffset) * package->header.blockSize;
    if (package->fileSize != 0 && position + entry.dataSize > package->fileSize) {
        bkMessage("bkReadPackedFile: record %08x lies outside its package\n", nameHash);
        return nullptr;
    }
    void* destination = bkPrepareDestination(buffer, size_t(entry.dataSize) + extraSize, params, 1, alignment);
    if (destination == nullptr)
        return nullptr;
    if (!bkSeekFile(package->file, position) ||
        bkReadFile(package->file, destination, entry.dataSize) != entry.dataSize) {
        bkMessage("bkReadPackedFile: reading record %08x failed\n", nameHash);
        if (destination != buffer)
            bkFree(destination, 1);
        return nullptr;
    }
    return destination;
}

void bkFreeDestination(void* buffer)
{
    bkFree(buffer, 1);
}
