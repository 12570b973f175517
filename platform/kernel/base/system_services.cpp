#include "platform/kernel/base/system_services.h"

#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"

#include <windows.h>

#include <cstring>

namespace {
char g_homeFolder[kPathSize] = "";
}

int bFileOpenRead(const char* path, FILE** file)
{
    if (path == nullptr || file == nullptr)
        return 0;
    *file = fopen(path, "rb");
    return *file != nullptr ? 1 : 0;
}

int bFileOpenWrite(const char* name, FILE** file, int append, int update)
{
    if (name == nullptr || file == nullptr)
        return 0;
    char path[kPathSize];
    if (name[0] != 0 && name[1] == ':') {
        if (bkSnprintf(path, sizeof path, "%s", name) < 0)
            return 0;
    } else if (bkSnprintf(path, sizeof path, "%s%s", g_homeFolder, name) < 0) {
        bkMessage("bFileOpenWrite: path of \"%s\" is too long\n", name);
        return 0;
    }
    const char* mode = append ? (update ? "a+b" : "ab") : (update ? "w+b" : "wb");
    *file = fopen(path, mode);
    return *file != nullptr ? 1 : 0;
}

size_t bFileRead(FILE* file, void* buffer, size_t length)
{
    return fread(buffer, 1, length, file);
}

size_t bFileWrite(FILE* file, const void* buffer, size_t length)
{
    if (length == 0)
        return 0;
    return fwrite(buffer, 1, length, file);
}

size_t bFileWriteBlock(FILE* file, const void* buffer, size_t length)
{
    return fwrite(buffer, length, 1, file);
}

int bFileSeek(FILE* file, int64_t offset, int origin)
{
    int whence;
    switch (origin) {
    case kSeekStart:
        whence = SEEK_SET;
        break;
    case kSeekCurrent:
        whence = SEEK_CUR;
        break;
    case kSeekEnd:
        whence = SEEK_END;
        break;
    default:
        return 0;
    }
    return _fseeki64(file, offset, whence) == 0 ? 1 : 0;
}

int64_t bFileTell(FILE* file)
{
    return _ftelli64(file);
}

int bFileClose(FILE* file)
{
    return fclose(file);
}

int bFileFlush(FILE* file)
{
    return fflush(file);
}

int64_t bFileSize(FILE* file)
{
    const int64_t position = _ftelli64(file);
    _fseeki64(file, 0, SEEK_END);
    const int64_t size = _ftelli64(file);
    _fseeki64(file, position, SEEK_SET);
    return size;
}

int bDeleteFile(const char* path)
{
    return (path != nullptr && remove(path) == 0) ? 1 : 0;
}

int bPathHasDrive(const char* path)
{
    return (path != nullptr && strchr(path, ':') != nullptr) ? 1 : 0;
}

void bSetHomeFolder(const char* folder)
{
    bkStrCopyN(g_homeFolder, folder != nullptr ? folder : "", sizeof g_homeFolder);
}

const char* bGetHomeFolder()
{
    return g_homeFolder;
}

void* bVirtualAlloc(size_t size, size_t* outSize)
{
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (outSize != nullptr)
        *outSize = memory != nullptr ? size : 0;
    return memory;
}

int bVirtualFree(void* address)
{
    return VirtualFree(address, 0, MEM_RELEASE) ? 1 : 0;
}

uint64_t bGetMemoryStatus(uint64_t* total)
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        if (total != nullptr)
            *total = 0;
        return 0;
    }
    if (total != nullptr)
        *total = status.ullTotalPhys;
    return status.ullAvailPhys;
}

int bGetLocalTimeFields(uint8_t fields[6])
{
    constexpr int kYearsPerCentury = 100;
    SYSTEMTIME now;
    GetLocalTime(&now);
    fields[0] = uint8_t(now.wSecond);
    fields[1] = uint8_t(now.wMinute);
    fields[2] = uint8_t(now.wHour);
    fields[3] = uint8_t(now.wDay);
    fields[4] = uint8_t(now.wMonth);
    fields[5] = uint8_t(now.wYear % kYearsPerCentury);
    return 1;
}

int bGetLogFolder(char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        buffer[0] = 0;
        return 0;
    }
    char* slash = bkStrRChrEither(path, '\\', '/');
    if (slash != nullptr)
        slash[1] = 0;
    else
        bkStrCopy(path, ".\\");
    return bkSnprintf(buffer, size, "%s", path) < 0 ? 0 : 1;
}
