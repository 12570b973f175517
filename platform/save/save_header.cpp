#include "platform/save/save_header.h"

#include "platform/kernel/base/name_hash.h"

#include <cstring>

uint32_t SaveReadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void SaveWriteU32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

void SaveEncodeHeader(uint8_t header[kSaveHeaderSize], const void* data, uint32_t dataSize, const wchar_t* title)
{
    std::memset(header, 0, kSaveHeaderSize);
    SaveWriteU32(header + kSaveOffsetVersion, kSaveVersion);
    SaveWriteU32(header + kSaveOffsetDataSize, dataSize);
    SaveWriteU32(header + kSaveOffsetDataCrc, bkCrc32(data, dataSize));
    for (int i = 0; title != nullptr && i < kSaveTitleChars && title[i] != 0; ++i) {
        const uint16_t unit = uint16_t(title[i]);
        header[kSaveOffsetTitle + 2 * i] = uint8_t(unit);
        header[kSaveOffsetTitle + 2 * i + 1] = uint8_t(unit >> 8);
    }
    SaveWriteU32(header + kSaveOffsetHeaderCrc, bkCrc32(header, kSaveOffsetHeaderCrc));
}

SaveHeaderCheck SaveCheckHeader(const uint8_t header[kSaveHeaderSize], const void* data, uint64_t fileSize)
{
    const uint32_t dataSize = SaveReadU32(header + kSaveOffsetDataSize);
    if (SaveReadU32(header + kSaveOffsetVersion) != kSaveVersion || fileSize < kSaveHeaderSize ||
        uint64_t(dataSize) != fileSize - kSaveHeaderSize ||
        SaveReadU32(header + kSaveOffsetHeaderCrc) != bkCrc32(header, kSaveOffsetHeaderCrc) ||
        SaveReadU32(header + kSaveOffsetDataCrc) != bkCrc32(data, dataSize))
        return SaveHeaderCheck::Damaged;
    return SaveHeaderCheck::Good;
}

void SaveReadTitle(const uint8_t header[kSaveHeaderSize], wchar_t title[kSaveTitleChars + 1])
{
    for (int i = 0; i <= kSaveTitleChars; ++i)
        title[i] = wchar_t(header[kSaveOffsetTitle + 2 * i] | header[kSaveOffsetTitle + 2 * i + 1] << 8);
    title[kSaveTitleChars] = 0;
}
