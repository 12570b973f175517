#include "platform/kernel/base/string_lib.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

inline int Sign(int difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

inline char FoldNarrow(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

inline wchar_t FoldWide(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? wchar_t(c + (L'a' - L'A')) : c;
}

// Shared walk of the four comparisons: Unit is the signedness the texts compare with.
template <typename Unit, typename Char, typename FoldFn>
int Compare(const Char* a, const Char* b, int count, FoldFn fold)
{
    const bool bounded = count > 0;
    for (int i = 0; !bounded || i < count; ++i) {
        const Unit ca = Unit(fold(a[i]));
        const Unit cb = Unit(fold(b[i]));
        if (ca != cb)
            return Sign(int(ca) - int(cb));
        if (ca == 0)
            return 0;
    }
    return 0;
}

} // namespace

int bkStrLen(const char* text)
{
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int bkWideStrLen(const wchar_t* text)
{
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

char* bkStrCopy(char* dest, const char* src)
{
    char* d = dest;
    while ((*d++ = *src++) != 0) {
    }
    return dest;
}

char* bkStrCopyN(char* dest, const char* src, int size)
{
    if (size <= 0)
        return dest;
    int i = 0;
    for (; i < size - 1 && src[i] != 0; ++i)
        dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

char* bkStrCatN(char* dest, const char* src, int size)
{
    if (size <= 0)
        return dest;
    int end = 0;
    while (end < size && dest[end] != 0)
        ++end;
    for (int i = 0; end < size && src[i] != 0; ++i, ++end)
        dest[end] = src[i];
    if (end < size)
        dest[end] = 0;
    dest[size - 1] = 0;
    return dest;
}

wchar_t* bkWideStrCopy(wchar_t* dest, const wchar_t* src)
{
    wchar_t* d = dest;
    while ((*d++ = *src++) != 0) {
    }
    return dest;
}

wchar_t* bkWideStrCopyN(wchar_t* dest, const wchar_t* src, int size)
{
    if (size <= 0)
        return dest;
    for (int i = 0; i < size; ++i) {
        dest[i] = src[i];
        if (src[i] == 0)
            break;
    }
    dest[size - 1] = 0;
    return dest;
}

char* bkWideToNarrow(char* dest, const wchar_t* src)
{
    int i = 0;
    for (; src[i] != 0; ++i)
        dest[i] = char(src[i] & 0xFF);
    dest[i] = 0;
    return dest;
}

char* bkWideToNarrowN(char* dest, const wchar_t* src, int size)
{
    if (size <= 0)
        return dest;
    for (int i = 0; i < size; ++i) {
        dest[i] = char(src[i] & 0xFF);
        if (src[i] == 0)
            break;
    }
    dest[size - 1] = 0;
    return dest;
}

wchar_t* bkNarrowToWide(wchar_t* dest, const char* src)
{
    int i = 0;
    for (; src[i] != 0; ++i)
        dest[i] = wchar_t(uint8_t(src[i]));
    dest[i] = 0;
    return dest;
}

wchar_t* bkNarrowToWideN(wchar_t* dest, const char* src, int size)
{
    if (size <= 0)
        return dest;
    for (int i = 0; i < size; ++i) {
        dest[i] = wchar_t(uint8_t(src[i]));
        if (src[i] == 0)
            break;
    }
    dest[size - 1] = 0;
    return dest;
}

char* bkStrLwr(char* text)
{
    for (char* p = text; *p != 0; ++p)
        *p = FoldNarrow(*p);
    return text;
}

int bkStrLowerCopy(char* dest, const char* src, int limit)
{
    int n = 0;
    while (src[n] != 0 && (limit < 0 || n < limit)) {
        dest[n] = FoldNarrow(src[n]);
        ++n;
    }
    dest[n] = 0;
    return n;
}

char* bkStrChr(const char* text, char c)
{
    for (const char* p = text;; ++p) {
        if (*p == c)
            return const_cast<char*>(p);
        if (*p == 0)
            return nullptr;
    }
}

char* bkStrRChr(const char* text, char c)
{
    const char* found = nullptr;
    for (const char* p = text;; ++p) {
        if (*p == c)
            found = p;
        if (*p == 0)
            return const_cast<char*>(found);
    }
}

char* bkStrRChrEither(const char* text, char a, char b)
{
    const char* found = nullptr;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == a || *p == b)
            found = p;
    }
    return const_cast<char*>(found);
}

void bkStrReplaceChar(char* text, char from, char to)
{
    for (char* p = text; *p != 0; ++p) {
        if (*p == from)
            *p = to;
    }
}

char* bkStrStr(const char* text, const char* pattern)
{
    const int length = bkStrLen(pattern);
    if (length == 0)
        return nullptr;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == pattern[0] && bkStrCmp(p, pattern, length) == 0)
            return const_cast<char*>(p);
    }
    return nullptr;
}

int bkStrCmp(const char* a, const char* b, int count)
{
    return Compare<signed char>(a, b, count, [](char c) { return c; });
}

int bkStrICmp(const char* a, const char* b, int count)
{
    return Compare<signed char>(a, b, count, FoldNarrow);
}

int bkWideStrCmp(const wchar_t* a, const wchar_t* b, int count)
{
    return Compare<uint16_t>(a, b, count, [](wchar_t c) { return c; });
}

int bkWideStrICmp(const wchar_t* a, const wchar_t* b, int count)
{
    return Compare<uint16_t>(a, b, count, FoldWide);
}

int bkSnprintf(char* buffer, int size, const char* format, ...)
{
    if (size <= 0)
        return -1;
    va_list args;
    va_start(args, format);
    const int needed = vsnprintf(buffer, size_t(size), format, args);
    va_end(args);
    if (needed < 0 || needed >= size) {
        buffer[size - 1] = 0;
        return -1;
    }
    return needed;
}

const uint8_t* bkFindById(const IdIndexTable* table, uint32_t id, int step)
{
    const uint32_t n = table->count;
    if (n == 0)
        return nullptr;
    const uint32_t slots = 2 * n;
    uint32_t slot = id % slots;
    // The index is never full (2N slots for N entries), so an empty slot always ends the walk;
    // the visit bound only guards against a corrupt index.
    for (uint32_t visited = 0; visited < slots; ++visited) {
        const uint8_t* entry = table->index[slot];
        if (entry == nullptr)
            return nullptr;
        uint32_t entryId;
        std::memcpy(&entryId, entry + kIdIndexIdOffset, sizeof entryId);
        if (entryId == id) {
            if (step == 0)
                return entry;
            const int64_t position = (entry - table->entries) / int64_t(kIdIndexEntrySize) + step;
            if (position < 0 || position >= int64_t(n))
                return nullptr;
            return table->entries + position * kIdIndexEntrySize;
        }
        slot = (slot + 1) % slots;
    }
    return nullptr;
}
