#pragma once
// Little-endian fields of files, packets and save data, read and written a byte at a time at
// explicit offsets, so that neither the host's byte order nor a struct's padding or pointer
// size can change a format. Callers check that offset + width lies inside their bytes.

#include <bit>
#include <cstddef>
#include <cstdint>

constexpr uint16_t bkReadU16(const uint8_t* bytes, size_t offset)
{
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

// Three bytes, as depth samples and packed colours keep them.
constexpr uint32_t bkReadU24(const uint8_t* bytes, size_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16;
}

constexpr uint32_t bkReadU32(const uint8_t* bytes, size_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// Two's complement: the word's top bit is the sign.
constexpr int32_t bkReadS32(const uint8_t* bytes, size_t offset)
{
    return int32_t(bkReadU32(bytes, offset));
}

// An IEEE single kept as its bit pattern, so every value (NaNs and signed zeros too) comes back as
// it was written.
constexpr float bkReadF32(const uint8_t* bytes, size_t offset)
{
    return std::bit_cast<float>(bkReadU32(bytes, offset));
}

constexpr void bkWriteU16(uint8_t* bytes, size_t offset, uint16_t value)
{
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

constexpr void bkWriteU32(uint8_t* bytes, size_t offset, uint32_t value)
{
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
    bytes[offset + 2] = uint8_t(value >> 16);
    bytes[offset + 3] = uint8_t(value >> 24);
}

constexpr void bkWriteF32(uint8_t* bytes, size_t offset, float value)
{
    bkWriteU32(bytes, offset, std::bit_cast<uint32_t>(value));
}
