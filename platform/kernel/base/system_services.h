#pragma once
// Thin wrappers over the C runtime's files, virtual memory, memory status and local time,
// on which the kernel services build.

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kPathSize = 260;

// Seek origins of bFileSeek.
constexpr int kSeekStart = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

// Returns 1 and the open file, or 0.
int bFileOpenRead(const char* path, FILE** file);
// A name whose second character is ':' is a path; any other is taken inside the home folder.
int bFileOpenWrite(const char* name, FILE** file, int append, int update);
size_t bFileRead(FILE* file, void* buffer, size_t length);
// Writes `length` one-byte items; nothing for length 0. Returns the number written.
size_t bFileWrite(FILE* file, const void* buffer, size_t length);
// Writes one item of `length` bytes; returns 1 when written.
size_t bFileWriteBlock(FILE* file, const void* buffer, size_t length);
// Returns 1 on success, 0 for a failed seek or an origin other than the three above.
int bFileSeek(FILE* file, int64_t offset, int origin);
int64_t bFileTell(FILE* file);
int bFileClose(FILE* file);
int bFileFlush(FILE* file);
// The file's size; its position is kept.
int64_t bFileSize(FILE* file);
int bDeleteFile(const char* path);
int bPathHasDrive(const char* path);

// The folder bFileOpenWrite puts names in, with its trailing separator ("" until set).
void bSetHomeFolder(const char* folder);
const char* bGetHomeFolder();

// Reserves and commits read-write pages; `outSize` gets the size, or 0 on failure.
void* bVirtualAlloc(size_t size, size_t* outSize);
int bVirtualFree(void* address);

// Available physical memory in bytes, or 0 when the query fails; `total` gets the total
// physical memory. Full 64-bit values: these machines have more than 4 GiB.
uint64_t bGetMemoryStatus(uint64_t* total);

// Second, minute, hour, day, month and year mod 100 of the local time. Returns 1.
int bGetLocalTimeFields(uint8_t fields[6]);

// The executable's folder followed by "\". Returns 1, or 0 when it does not fit.
int bGetLogFolder(char* buffer, int size);
