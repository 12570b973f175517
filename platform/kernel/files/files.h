#pragma once
// The kernel's thin file layer: names open through the file root and up to 32 search
// directories, each package's filename table is loaded once and shared by use count, and a
// packed file is read out of a package by its name hash.

#include <cstddef>
#include <cstdint>

struct AllocParams;
struct bkFile;
struct Package;

constexpr int kMaxSearchPaths = 32;
// Longest name or composed path, without its terminator.
constexpr int kMaxPathLength = 259;
constexpr int kPathBufferSize = kMaxPathLength + 1;

// Open results.
constexpr int kOpenFailed = 0;
constexpr int kOpenDone = 1;
constexpr int kOpenBusy = 2;

// bkOpenFileOnSearchPaths flag: the out text receives the matching search directory.
constexpr uint32_t kOpenReportDirectory = 0x1;
// bkGetPackedFileSize flag: look the file up on the search paths.
constexpr uint32_t kSizeOnSearchPaths = 0x1;
// bkGetPackedFileSize result when the file is busy.
constexpr uint32_t kPackedSizeBusy = 0xFFFFFFFFu;

// The header of a filename table; its entries ({name hash, filename offset}, in record
// order) and the package's filename blob follow it in the same block.
struct FilenameTable {
    uint32_t packageId;
    FilenameTable* previous;
    FilenameTable* next;
    int32_t useCount;
    uint32_t entryCount;
    char packageName[256];
    uint32_t* entries;  // 2 words an entry
    char* blob;
    uint32_t blobSize;
};

void bkInitFiles();
void bkShutdownFiles();

// The root every relative name is taken from; it should end in '\'. Null clears it.
// Returns 0 when the text is too long.
int bkSetFileRoot(const char* root);
const char* bkGetFileRoot();

// Returns the new count, or 0 when 32 directories are held (or the text is null or too
// long). The text is not copied.
int bkAddSearchPath(const char* directory);
int bkSearchPathCount();
void bkClearSearchPaths();

// 1 with *file open for reading, 0 otherwise. With kOpenReportDirectory the out text
// receives the matching search directory (empty when the root or the name matched),
// otherwise the full path opened. Names or composed paths longer than 259 characters are
// refused, never cut.
int bkOpenFileOnSearchPaths(const char* name, bkFile** file, char* outText, int outTextSize, uint32_t flags);
// 0 when the file is open, 1 when it is not.
int bkOpenFileRetry(bkFile** file, const char* name, char* outText, int outTextSize, int searchFlag);
void bkCloseFile(bkFile* file);

// Plain reading of a kernel file. bkOpenFileRead gives null when the file cannot be opened;
// bkReadFile the bytes read (short at the end or on an error); bkSeekFile 1 or 0;
// bkGetFileSize the size in bytes, or -1, leaving the position unchanged.
bkFile* bkOpenFileRead(const char* path);
size_t bkReadFile(bkFile* file, void* buffer, size_t bytes);
int bkSeekFile(bkFile* file, uint64_t position);
int64_t bkGetFileSize(bkFile* file);

// 1 loaded, 0 already loaded (use count raised) or nothing to load, -1 when the blob
// could not be read.
int bkLoadFilenameTable(Package* package, const char* packageName);
// Remaining use count, or -1 when no table has the id; id 0 frees every table.
int bkReleaseFilenameTable(uint32_t packageId);
const FilenameTable* bkFindFilenameTable(uint32_t packageId);
void bkEnableFilenameTables(int enabled);

uint32_t bkHashFileName(const char* name, uint32_t seed);

// The record's index, or -1 when the package has none of that name (no case folding).
int bkFindPackedFile(const Package* package, const char* name);
int bkFindPackedFileByHash(const Package* package, uint32_t nameHash);

uint32_t bkGetPackedFileSize(const Package* package, const char* name, uint32_t flags, uint32_t* infoA,
                             uint32_t* infoB);
uint32_t bkFindPackedFileWithSuffix(const Package* package, const char* name, uint32_t flags, uint32_t* infoA,
                                    uint32_t* infoB);

// The buffer to read `size` bytes into: the caller's when it is ours, large enough and
// aligned, else null; without one a new block (released after the frame in flight with
// `delayedFree`).
void* bkPrepareDestination(void* buffer, size_t size, const AllocParams* params, int delayedFree,
                           uint32_t alignment);
// The buffer that holds the packed file, or null. A buffer the call allocates is the
// caller's to free.
void* bkReadPackedFile(Package* package, uint32_t nameHash, void* buffer, uint32_t* outSize,
                       uint32_t* outType, uint32_t extraSize, const AllocParams* params, uint32_t alignment);
// Frees a buffer that bkReadPackedFile or bkPrepareDestination allocated.
void bkFreeDestination(void* buffer);
