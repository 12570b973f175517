#pragma once
// File access of the package code until the system's file wrappers serve it.

#include <cstddef>
#include <cstdint>

// An open file; only the wrappers look inside.
struct bkFile;

namespace package_detail {

// Null when the file cannot be opened for reading.
bkFile* OpenRead(const char* path);
void Close(bkFile* file);
// Bytes read (short at the end or on an error).
size_t Read(bkFile* file, void* buffer, size_t bytes);
bool Seek(bkFile* file, uint64_t position);
// Size in bytes, or -1 when it cannot be measured; the position is left unchanged.
int64_t Size(bkFile* file);

} // namespace package_detail
