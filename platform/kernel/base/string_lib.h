#pragma once
// Bounded 8-bit and 16-bit string functions used across the system instead of the C
// library's. 8-bit text compares as signed characters, 16-bit text as unsigned units;
// conversions read 8-bit text as Latin-1. Nothing here allocates or locks.

#include <cstddef>
#include <cstdint>

static_assert(sizeof(wchar_t) == 2, "16-bit text is Windows' wchar_t");

int bkStrLen(const char* text);
int bkWideStrLen(const wchar_t* text);

char* bkStrCopy(char* dest, const char* src);
// Copies at most size-1 characters and always terminates; size 0 leaves dest untouched.
char* bkStrCopyN(char* dest, const char* src, int size);
// Appends after dest's terminator found within size; dest[size-1] is always NUL afterwards.
char* bkStrCatN(char* dest, const char* src, int size);

wchar_t* bkWideStrCopy(wchar_t* dest, const wchar_t* src);
wchar_t* bkWideStrCopyN(wchar_t* dest, const wchar_t* src, int size);

char* bkWideToNarrow(char* dest, const wchar_t* src);
char* bkWideToNarrowN(char* dest, const wchar_t* src, int size);
wchar_t* bkNarrowToWide(wchar_t* dest, const char* src);
wchar_t* bkNarrowToWideN(wchar_t* dest, const char* src, int size);

char* bkStrLwr(char* text);
// Copies while folding 'A'-'Z'; stops at the NUL or, when limit >= 0, after limit
// characters; terminates; returns the number of characters copied.
int bkStrLowerCopy(char* dest, const char* src, int limit);

char* bkStrChr(const char* text, char c);
char* bkStrRChr(const char* text, char c);
char* bkStrRChrEither(const char* text, char a, char b);
void bkStrReplaceChar(char* text, char from, char to);
// An empty pattern is never found.
char* bkStrStr(const char* text, const char* pattern);

// count <= 0 compares whole strings, otherwise at most count characters. Result -1, 0 or 1.
int bkStrCmp(const char* a, const char* b, int count);
int bkStrICmp(const char* a, const char* b, int count);
int bkWideStrCmp(const wchar_t* a, const wchar_t* b, int count);
int bkWideStrICmp(const wchar_t* a, const wchar_t* b, int count);

// printf-style into at most size bytes. Size 0: -1, nothing written. When the text needs
// size characters or more, the buffer keeps size-1 of them plus a terminator and the
// result is -1; otherwise the number of characters written.
int bkSnprintf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Hashed id index over a table of 24-byte entries whose 32-bit id sits at byte 16; the index
// has 2N slots, each pointing at an entry or null, filled by the table's loader with an id
// placed at slot id mod 2N or the next free slot after it.
struct IdIndexTable {
    const uint8_t* entries;
    uint32_t count;
    const uint8_t* const* index;
};
constexpr size_t kIdIndexEntrySize = 24;
constexpr size_t kIdIndexIdOffset = 16;

// The entry with the id, or with step != 0 the entry `step` places after it (null past
// the last entry or when the id is absent).
const uint8_t* bkFindById(const IdIndexTable* table, uint32_t id, int step);
