#include "engine/behaviours/data_reader.h"

#include <cstdlib>
#include <cstring>

#include "engine/registry/entity_class.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr char kNoEntityClass[] = "<noentclass>";
constexpr size_t kNameLength = 64;
constexpr size_t kIntLength = 32;
constexpr size_t kHashLength = 32;
constexpr size_t kHashDigits = 8;
constexpr uint32_t kHexBase = 16;
constexpr int kDecimal = 10;
constexpr int kLetterDigitBias = 87;  // 'a' reads as 10; other letters are not checked

constexpr signed char kFirstTokenByte = 0x21;
constexpr signed char kFirstQuotedByte = 0x20;
constexpr char kComment = '#';
constexpr char kQuote = '"';
constexpr char kEscape = '\\';

} // namespace

void CQDataReader::Start(const void* data, size_t size)
{
    cursor = static_cast<const char*>(data);
    end = cursor + size;
    status = 0;
}

void CQDataReader::ReadString(char* buffer, size_t length)
{
    size_t written = 0;
    auto put = [&](char c) {
        if (written + 1 < length)
            buffer[written++] = c;
    };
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
        while (cursor < end && static_cast<signed char>(*cursor) >= kFirstTokenByte)
            put(*cursor++);
    }
    if (length > 0)
        buffer[written] = '\0';
}

int32_t CQDataReader::ReadInt()
{
    char text[kIntLength];
    ReadString(text, sizeof(text));
    return int32_t(std::strtol(text, nullptr, kDecimal));
}

uint32_t CQDataReader::ReadHash()
{
    char text[kHashLength];
    ReadString(text, sizeof(text));
    uint32_t value = 0;
    for (size_t i = 0; i < kHashDigits && text[i] != '\0'; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c - kLetterDigitBias;
        value = value * kHexBase + uint32_t(digit);
    }
    return value;
}

void CQDataReader::Skip()
{
    char ignored[1];
    ReadString(ignored, sizeof(ignored));
}

CQEntityClass* CQDataReader::ReadEntityInstance(void*, int readValues, int, CQEntityClass* existing)
{
    char name[kNameLength];
    ReadString(name, sizeof(name));
    if (std::strcmp(name, kNoEntityClass) == 0)
        return existing;
    ReadInt();   // mode: without the shared store every mode makes a fresh instance
    ReadHash();  // creation class: behaviours are not made from these records here
    ReadHash();
    ReadHash();  // reference data of the shared store
    const int32_t valueCount = ReadInt();
    (void)readValues;

    CQEntityClass* instance = existing;
    if (instance == nullptr && status != kStatusRanOut) {
        instance = CreateEntityClassInstance(FindTypeDescriptor(HashName(name), nullptr), nullptr, 1, nullptr);
        if (instance == nullptr)
            ++missing;
    }
    // Skipped whole, so the stream stays aligned whatever became of the instance.
    for (int32_t i = 0; i < valueCount && status != kStatusRanOut; ++i)
        Skip();
    return instance;
}
