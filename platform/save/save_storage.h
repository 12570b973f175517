#pragma once
// The file operations save-game storage needs, behind one small wrapper: C-runtime files for
// the data, Win32 for the folder search, free space and the final replace.

#include <cstddef>
#include <cstdint>

constexpr int kSavePathSize = 260;

struct SaveFile;

SaveFile* SaveFileOpen(const char* path, const char* mode);
// Closes and forgets the file; false when buffered data could not be written.
bool SaveFileClose(SaveFile*& file);
bool SaveFileWrite(SaveFile* file, const void* bytes, size_t size);
// Hands what was written to the disk itself (not only to the system's cache), so that a
// power cut after a later replace finds the whole file; false when that failed.
bool SaveFileFlush(SaveFile* file);
bool SaveFileRead(SaveFile* file, void* bytes, size_t size);
// The file's length, read from its end; the position returns to the start.
bool SaveFileLength(SaveFile* file, uint64_t* length);
bool SaveFileExists(const char* path);
bool SaveFileDelete(const char* path);
// Puts `from` in place of `to` in one step, replacing `to` when it exists.
bool SaveFileReplace(const char* from, const char* to);

// Bytes available to the caller in the folder, at most 2^31 - 1; -1 when unknown.
int64_t SaveFreeSpace(const char* folder);

struct SaveTime {
    uint16_t year, month, day, hour, minute, second;
};

struct SaveFoundFile {
    char name[kSavePathSize];
    uint64_t size;
    SaveTime created;
    SaveTime written;
};

// Files in `folder` named exactly `name` (letter case aside); at most `capacity` of them.
int SaveFindFiles(const char* folder, const char* name, SaveFoundFile* found, int capacity);
