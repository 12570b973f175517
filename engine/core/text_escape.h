#pragma once
// The text escape table: characters that text written out replaces, by escape set. Set 2 is
// escaped text, set 4 markup text and set 8 the further replacements inside markup
// attributes; a writer asks with the sets its text is in.

#include <cstdint>

constexpr uint32_t kEscapeText = 0x2;
constexpr uint32_t kEscapeMarkup = 0x4;
constexpr uint32_t kEscapeMarkupAttribute = 0x8;

struct TextEscape {
    uint32_t set;
    char character;
    const char* replacement;
    uint32_t length;
};

constexpr int kTextEscapeCount = 10;
extern const TextEscape kTextEscapes[kTextEscapeCount];

// The first record in table order for the character in one of the sets, or null.
const TextEscape* FindTextEscape(uint32_t sets, char character);
