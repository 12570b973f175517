// The text escape table and its lookup by escape set.

#include "engine/core/text_escape.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TextEscapes, EachCharacterHasTheReplacementOfItsSet)
{
    struct Case {
        uint32_t sets;
        char character;
        const char* replacement;
    };
    const Case cases[] = {
        {kEscapeText, '\\', "\\\\"},
        {kEscapeText, '\t', "\\t"},
        {kEscapeText, '\n', "\\n"},
        {kEscapeText, '\r', "\\r"},
        {kEscapeText, '"', "\\\""},
        {kEscapeMarkup, '&', "&amp;"},
        {kEscapeMarkup, '<', "&lt;"},
        {kEscapeMarkup, '>', "&gt;"},
        {kEscapeMarkup | kEscapeMarkupAttribute, '\'', "&apos;"},
        {kEscapeMarkup | kEscapeMarkupAttribute, '"', "&quot;"},
        {kEscapeText | kEscapeMarkupAttribute, '"', "\\\""},  // the first in table order
    };
    for (const Case& c : cases) {
        const TextEscape* escape = FindTextEscape(c.sets, c.character);
        ASSERT_NE(escape, nullptr) << int(c.character);
        EXPECT_STREQ(escape->replacement, c.replacement);
        EXPECT_EQ(escape->length, std::strlen(c.replacement));
    }
    EXPECT_EQ(FindTextEscape(kEscapeText, '&'), nullptr);
    EXPECT_EQ(FindTextEscape(kEscapeMarkup, '"'), nullptr);
    EXPECT_EQ(FindTextEscape(kEscapeMarkup, 'a'), nullptr);
}

} // namespace
