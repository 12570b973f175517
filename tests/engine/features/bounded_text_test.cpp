// Fixed-size text fields copied out with a terminator.

#include "engine/features/bounded_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(BoundedTextField, AFieldThatFillsItsSizeIsTerminatedAfterItsLastCharacter)
{
    const char field[4] = {'a', 'b', 'c', 'd'};
    const BoundedText<4> copy(field);
    EXPECT_EQ(sizeof copy.text, 5u);
    EXPECT_STREQ(copy.text, "abcd");
}

TEST(BoundedTextField, AShorterTextEndsAtItsOwnTerminatorAndKeepsTheFieldsBytes)
{
    char field[6];
    std::memcpy(field, "ab\0xyz", sizeof field);
    const BoundedText<6> copy(field);
    EXPECT_EQ(std::string(copy.text), "ab");
    EXPECT_EQ(std::string(copy.text, 6), std::string("ab\0xyz", 6)) << "the whole field is copied";
    EXPECT_EQ(copy.text[6], '\0');
}

} // namespace
