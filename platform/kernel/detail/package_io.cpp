#include "platform/kernel/detail/package_io.h"

#include <cstdio>
#include <new>

struct bkFile {
    FILE* stream;
};

namespace package_detail {

bkFile* OpenRead(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr)
        return nullptr;
    bkFile* file = new (std::nothrow) bkFile{stream};
    if (file == nullptr)
        std::fclose(stream);
    return file;
}

void Close(bkFile* file)
{
    if (file == nullptr)
        return;
    std::fclose(file->stream);
    delete file;
}

size_t Read(bkFile* file, void* buffer, size_t bytes)
{
    if (file == nullptr || buffer == nullptr || bytes == 0)
        return 0;
    return std::fread(buffer, 1, bytes, file->stream);
}

bool Seek(bkFile* file, uint64_t position)
{
    if (file == nullptr || position > uint64_t(INT64_MAX))
        return false;
    return _fseeki64(file->stream, int64_t(position), SEEK_SET) == 0;
}

int64_t Size(bkFile* file)
{
    if (file == nullptr)
        return -1;
    const int64_t here = _ftelli64(file->stream);
    if (here < 0 || _fseeki64(file->stream, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = _ftelli64(file->stream);
    _fseeki64(file->stream, here, SEEK_SET);
    return size;
}

} // namespace package_detail
