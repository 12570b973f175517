#pragma once
// The 80-byte header in front of every save file's data, written and read field by field.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSaveHeaderSize = 80;
constexpr uint32_t kSaveVersion = 6;
constexpr int kSaveTitleChars = 31;  // plus a terminating 0 in the 32-unit field

constexpr size_t kSaveOffsetVersion = 0;
constexpr size_t kSaveOffsetDataSize = 4;
constexpr size_t kSaveOffsetDataCrc = 8;
constexpr size_t kSaveOffsetTitle = 12;
constexpr size_t kSaveOffsetHeaderCrc = 76;
constexpr size_t kSaveTitleBytes = 64;

// Fills every byte of the header for `data`, with at most 31 characters of `title` (null:
// empty) and zeroes after its terminator.
void SaveEncodeHeader(uint8_t header[kSaveHeaderSize], const void* data, uint32_t dataSize, const wchar_t* title);

// Why a file's header and data were refused.
enum class SaveHeaderCheck { Good, Damaged };

// Checks version, size, both CRCs for a file of `fileSize` bytes whose data follows.
SaveHeaderCheck SaveCheckHeader(const uint8_t header[kSaveHeaderSize], const void* data, uint64_t fileSize);

// The title the header carries, always terminated.
void SaveReadTitle(const uint8_t header[kSaveHeaderSize], wchar_t title[kSaveTitleChars + 1]);
