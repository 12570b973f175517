#include "platform/save/save_storage.h"

#include "platform/kernel/base/string_lib.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <new>

struct SaveFile {
    FILE* stream;
};

namespace {

constexpr int64_t kFreeSpaceLimit = 0x7FFFFFFF;
constexpr int64_t kFreeSpaceUnknown = -1;
constexpr char kWildcard[] = "*";

SaveTime LocalTimeOf(const FILETIME& fileTime)
{
    FILETIME local{};
    SYSTEMTIME system{};
    FileTimeToLocalFileTime(&fileTime, &local);
    FileTimeToSystemTime(&local, &system);
    return SaveTime{system.wYear, system.wMonth, system.wDay, system.wHour, system.wMinute, system.wSecond};
}

} // namespace

SaveFile* SaveFileOpen(const char* path, const char* mode)
{
    FILE* stream = std::fopen(path, mode);
    if (stream == nullptr)
        return nullptr;
    SaveFile* file = new (std::nothrow) SaveFile{stream};
    if (file == nullptr)
        std::fclose(stream);
    return file;
}

bool SaveFileClose(SaveFile*& file)
{
    if (file == nullptr)
        return true;
    const bool closed = std::fclose(file->stream) == 0;
    delete file;
    file = nullptr;
    return closed;
}

bool SaveFileWrite(SaveFile* file, const void* bytes, size_t size)
{
    return size == 0 || std::fwrite(bytes, 1, size, file->stream) == size;
}

bool SaveFileFlush(SaveFile* file)
{
    if (std::fflush(file->stream) != 0)
        return false;
    const intptr_t handle = _get_osfhandle(_fileno(file->stream));
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool SaveFileRead(SaveFile* file, void* bytes, size_t size)
{
    return size == 0 || std::fread(bytes, 1, size, file->stream) == size;
}

bool SaveFileLength(SaveFile* file, uint64_t* length)
{
    if (_fseeki64(file->stream, 0, SEEK_END) != 0)
        return false;
    const int64_t end = _ftelli64(file->stream);
    if (end < 0 || _fseeki64(file->stream, 0, SEEK_SET) != 0)
        return false;
    *length = uint64_t(end);
    return true;
}

bool SaveFileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool SaveFileDelete(const char* path) { return DeleteFileA(path) != 0; }

bool SaveFileReplace(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int64_t SaveFreeSpace(const char* folder)
{
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr))
        return kFreeSpaceUnknown;
    return available.QuadPart > uint64_t(kFreeSpaceLimit) ? kFreeSpaceLimit : int64_t(available.QuadPart);
}

int SaveFindFiles(const char* folder, const char* name, SaveFoundFile* found, int capacity)
{
    char pattern[kSavePathSize];
    bkStrCopyN(pattern, folder, sizeof pattern);
    bkStrCatN(pattern, name, sizeof pattern);
    bkStrCatN(pattern, kWildcard, sizeof pattern);
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        // The wildcard also finds names that merely begin like the save's: keep exact ones.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || bkStrICmp(data.cFileName, name, 0) != 0)
            continue;
        SaveFoundFile& file = found[count++];
        bkStrCopyN(file.name, data.cFileName, sizeof file.name);
        file.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        file.created = LocalTimeOf(data.ftCreationTime);
        file.written = LocalTimeOf(data.ftLastWriteTime);
    } while (count < capacity && FindNextFileA(search, &data));
    FindClose(search);
    return count;
}
