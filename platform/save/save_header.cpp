#include "platform/save/save_header.h"

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

void SaveEncodeHeader(uint8_t header[kSaveHeaderSize], const void* data, uint32_t dataSize, const wchar_t* title)
{
    std::memset(header, 0, kSaveHeaderSize);
    bkWriteU32(header, kSaveOffsetVersion, kSaveVersion);
    bkWriteU32(header, kSaveOffsetDataSize, dataSize);
    bkWriteU32(header, kSaveOffsetDataCrc, bkCrc32(data, dataSize));
    for (int i = 0; title != nullptr && i < kSaveTitleChars && title[i] != 0; ++i)
        bkWriteU16(header, kSaveOffsetTitle + 2 * size_t(i), uint16_t(title[i]));
    bkWriteU32(header, kSaveOffsetHeaderCrc, bkCrc32(header, kSaveOffsetHeaderCrc));
}

SaveHeaderCheck SaveCheckHeader(const uint8_t header[kSaveHeaderSize], const void* data, uint64_t fileSize)
{
    const uint32_t dataSize = bkReadU32(header, kSaveOffsetDataSize);
    if (bkReadU32(header, kSaveOffsetVersion) != kSaveVersion || fileSize < kSaveHeaderSize ||
        uint64_t(dataSize) != fileSize - kSaveHeaderSize ||
        bkReadU32(header, kSaveOffsetHeaderCrc) != bkCrc32(header, kSaveOffsetHeaderCrc) ||
        bkReadU32(header, kSaveOffsetDataCrc) != bkCrc32(data, dataSize))
        return SaveHeaderCheck::Damaged;
    return SaveHeaderCheck::Good;
}

void SaveReadTitle(const uint8_t header[kSaveHeaderSize], wchar_t title[kSaveTitleChars + 1])
{
    for (int i = 0; i <= kSaveTitleChars; ++i)
        title[i] = wchar_t(bkReadU16(header, kSaveOffsetTitle + 2 * size_t(i)));
    title[kSaveTitleChars] = 0;
}
