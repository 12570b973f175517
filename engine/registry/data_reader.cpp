#include "engine/registry/data_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "maths/maths_types.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr size_t kIntLength = 32;
constexpr size_t kHashLength = 32;
constexpr size_t kFloatLength = 64;
constexpr size_t kHashDigits = 8;
constexpr uint32_t kHexBase = 16;
constexpr int kDecimal = 10;
constexpr int kLetterDigitBias = 87;  // 'a' reads as 10; other letters are not checked

constexpr signed char kFirstTokenByte = 0x21;
constexpr signed char kFirstQuotedByte = 0x20;
constexpr char kComment = '#';
constexpr char kQuote = '"';
constexpr char kEscape = '\\';

// Binary tags and their payload sizes.
constexpr int kTagInt8 = 0;
constexpr int kTagUInt8 = 1;
constexpr int kTagInt16 = 2;
constexpr int kTagUInt16 = 3;
constexpr int kTagInt32 = 4;
constexpr int kTagHash = 5;
constexpr int kTagFloat = 6;
constexpr int kTagString = 7;
constexpr size_t kTagPayload[] = {1, 1, 2, 2, 4, 4, 4};

} // namespace

void CQDataReader::Start(const void* data, size_t size)
{
    cursor = static_cast<const char*>(data);
    end = cursor + size;
    status = 0;
}

void CQDataReader::StartStream(const void* data, size_t size)
{
    Start(data, size);
    if (size > 0 && *cursor == kComment)
        flags &= uint16_t(~kFlagBinary);
    else
        flags |= kFlagBinary;
    missing = 0;
    skippedFeatures = 0;
    line = 1;
}

void CQDataReader::SkipSpace()
{
    // Whitespace is every byte below 0x21 as a signed number, so 0x80-0xFF too.
    while (cursor < end) {
        const auto c = static_cast<signed char>(*cursor);
        if (c == kComment) {
            while (cursor < end && *cursor != '\n' && *cursor != '\r')
                ++cursor;
        } else if (c < kFirstTokenByte) {
            if (c == '\n')
                ++line;
            ++cursor;
        } else {
            break;
        }
    }
}

void CQDataReader::ReadToken(char* buffer, size_t length)
{
    size_t written = 0;
    auto put = [&](char c) {
        if (written + 1 < length)
            buffer[written++] = c;
    };
    SkipSpace();
    if (cursor >= end) {
        status = kStatusRanOut;
    } else if (*cursor == kQuote) {
        ++cursor;
        // An unclosed quote ends at the end of its line.
        while (cursor < end && static_cast<signed char>(*cursor) >= kFirstQuotedByte) {
            if (*cursor == kQuote) {
                ++cursor;
                break;
            }
            if (*cursor == kEscape && cursor + 1 < end && cursor[1] == kQuote)
                ++cursor;
            put(*cursor++);
        }
    } else {
        // Bytes 0x80-0xFF are negative as signed numbers: they end a token like whitespace.
        while (cursor < end && static_cast<signed char>(*cursor) >= kFirstTokenByte)
            put(*cursor++);
    }
    if (length > 0)
        buffer[written] = '\0';
}

int CQDataReader::PeekTag()
{
    if (cursor >= end) {
        status = kStatusRanOut;
        return -1;
    }
    return static_cast<uint8_t>(*cursor);
}

bool CQDataReader::TakePayload(size_t size, const char** payload)
{
    if (size_t(end - cursor) < 1 + size) {
        cursor = end;
        status = kStatusRanOut;
        return false;
    }
    *payload = cursor + 1;
    cursor += 1 + size;
    return true;
}

void CQDataReader::PeekString(char* buffer, size_t length, int32_t skip)
{
    const char* const savedCursor = cursor;
    const int32_t savedStatus = status;
    const uint16_t savedFlags = flags;
    const int32_t savedLine = line;
    SkipValues(skip);
    if (RanOut()) {
        if (length > 0)
            buffer[0] = '\0';
    } else {
        ReadString(buffer, length);
    }
    cursor = savedCursor;
    status = savedStatus;
    flags = savedFlags;
    line = savedLine;
}

void CQDataReader::ReadString(char* buffer, size_t length)
{
    if (!Binary()) {
        ReadToken(buffer, length);
        return;
    }
    if (length > 0)
        buffer[0] = '\0';
    const int tag = PeekTag();
    if (tag < 0)
        return;
    if (tag > kTagString) {
        if (length > 1)
            std::snprintf(buffer, length, "0");
        flags |= kFlagTypeError;
        return;
    }
    if (tag == kTagString) {
        size_t written = 0;
        ++cursor;
        while (cursor < end && *cursor != '\0') {
            if (written + 1 < length)
                buffer[written++] = *cursor;
            ++cursor;
        }
        if (cursor < end)
            ++cursor;  // the terminating zero
        else
            status = kStatusRanOut;
        if (length > 0)
            buffer[written] = '\0';
        return;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[tag], &payload))
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload);
    char text[kFloatLength];
    switch (tag) {
    case kTagInt8:
        std::snprintf(text, sizeof text, "%d", int(int8_t(bytes[0])));
        break;
    case kTagUInt8:
        std::snprintf(text, sizeof text, "%d", int(bytes[0]));
        break;
    case kTagInt16:
        std::snprintf(text, sizeof text, "%d", int(int16_t(bkReadU16(bytes, 0))));
        break;
    case kTagUInt16:
        std::snprintf(text, sizeof text, "%d", int(bkReadU16(bytes, 0)));
        break;
    case kTagInt32:
        std::snprintf(text, sizeof text, "%d", int32_t(bkReadU32(bytes, 0)));
        break;
    case kTagHash:
        std::snprintf(text, sizeof text, "0x%.8x", bkReadU32(bytes, 0));
        break;
    default: {
        const uint32_t word = bkReadU32(bytes, 0);
        float value;
        std::memcpy(&value, &word, sizeof value);
        std::snprintf(text, sizeof text, "%f", double(value));
        break;
    }
    }
    if (length > 0) {
        std::strncpy(buffer, text, length - 1);
        buffer[length - 1] = '\0';
    }
}

int32_t CQDataReader::ReadInt()
{
    if (!Binary()) {
        char text[kIntLength];
        ReadToken(text, sizeof text);
        return int32_t(std::strtol(text, nullptr, kDecimal));
    }
    const int tag = PeekTag();
    if (tag < kTagInt8 || tag > kTagInt32) {
        if (tag >= 0)
            flags |= kFlagTypeError;
        return 0;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[tag], &payload))
        return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload);
    switch (tag) {
    case kTagInt8:
        return int8_t(bytes[0]);
    case kTagUInt8:
        return bytes[0];
    case kTagInt16:
        return int16_t(bkReadU16(bytes, 0));
    case kTagUInt16:
        return bkReadU16(bytes, 0);
    default:
        return int32_t(bkReadU32(bytes, 0));
    }
}

uint32_t CQDataReader::ReadHash()
{
    if (!Binary()) {
        char text[kHashLength];
        ReadToken(text, sizeof text);
        uint32_t value = 0;
        for (size_t i = 0; i < kHashDigits && text[i] != '\0'; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c - kLetterDigitBias;
            value = value * kHexBase + uint32_t(digit);
        }
        return value;
    }
    const int tag = PeekTag();
    if (tag != kTagHash) {
        if (tag >= 0)
            flags |= kFlagTypeError;
        return 0;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[kTagHash], &payload))
        return 0;
    return bkReadU32(reinterpret_cast<const uint8_t*>(payload), 0);
}

float CQDataReader::ReadFiniteFloat(float fallback, const char* caller, uint32_t nodeHash, const char* field)
{
    const float value = ReadFloat();
    if (std::isfinite(value))
        return value;
    bkMessage("%s: node %08x: %s is not finite; its default is kept\n", caller, nodeHash, field);
    return fallback;
}

float CQDataReader::ReadFloat()
{
    if (!Binary()) {
        char text[kFloatLength];
        ReadToken(text, sizeof text);
        return std::strtof(text, nullptr);
    }
    const int tag = PeekTag();
    if (tag != kTagFloat) {
        if (tag >= 0)
            flags |= kFlagTypeError;
        return 0.0f;
    }
    const char* payload = nullptr;
    if (!TakePayload(kTagPayload[kTagFloat], &payload))
        return 0.0f;
    const uint32_t word = bkReadU32(reinterpret_cast<const uint8_t*>(payload), 0);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void CQDataReader::ReadVector3(Vector3* out)
{
    out->x = ReadFloat();
    out->y = ReadFloat();
    out->z = ReadFloat();
    out->w = 1.0f;
}

void CQDataReader::ReadColour(uint8_t* out)
{
    for (int channel = 0; channel < 4; ++channel)
        out[channel] = uint8_t(ReadInt());
}

void CQDataReader::Skip()
{
    char ignored[1];
    if (!Binary()) {
        ReadToken(ignored, sizeof ignored);
        return;
    }
    const int tag = PeekTag();
    if (tag < 0)
        return;
    if (tag > kTagString) {
        // Not a tag: passed over as a text token, without error.
        ReadToken(ignored, sizeof ignored);
        return;
    }
    ReadString(ignored, sizeof ignored);
}

void CQDataReader::SkipValues(int32_t count)
{
    for (int32_t i = 0; i < count && !RanOut(); ++i)
        Skip();
}

