#include "engine/behaviours/data_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void StartOn(CQDataReader& reader, const std::string& text)
{
    reader.Start(text.data(), text.size());
    reader.line = 1;
}

TEST(DataReaderStub, CommentsQuotesAndLinesInText)
{
    const std::string text = "# comment line\n  \"say \\\"hi\\\" now\" word\n-42 1f 00000a0B";
    CQDataReader reader;
    StartOn(reader, text);
    char buffer[64];
    reader.ReadString(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "say \"hi\" now");
    EXPECT_EQ(reader.line, 2);
    reader.ReadString(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "word");
    EXPECT_EQ(reader.ReadInt(), -42);
    EXPECT_EQ(reader.ReadHash(), 0x1Fu);
    // Only lowercase letters are hex digits: 'B' counts as 'B' - 87, one place below 'a'.
    EXPECT_EQ(reader.ReadHash(), uint32_t((0xA * 16 + 0) * 16 + ('B' - 87)));
    EXPECT_EQ(reader.status, 0);
}

TEST(DataReaderStub, LongTokenIsCutAndConsumedWhole)
{
    const std::string text = "abcdefghij next";
    CQDataReader reader;
    StartOn(reader, text);
    char buffer[5];
    reader.ReadString(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "abcd");
    reader.ReadString(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "next");
}

TEST(DataReaderStub, ReadingPastTheDataStopsThere)
{
    // The reader is given the first 5 bytes only: "12 34" of "12 345".
    const std::string text = "12 345";
    CQDataReader reader;
    reader.Start(text.data(), 5);
    EXPECT_EQ(reader.ReadInt(), 12);
    EXPECT_EQ(reader.ReadInt(), 34);
    EXPECT_EQ(reader.status, 0);
    EXPECT_EQ(reader.ReadInt(), 0);
    EXPECT_EQ(reader.status, CQDataReader::kStatusRanOut);
}

TEST(DataReaderStub, NoEntityClassRecordConsumesOneStringAndUnknownClassesSkipTheirValues)
{
    const std::string text = "<noentclass> Missing 1 0 0 0 3 a b c after";
    CQDataReader reader;
    StartOn(reader, text);
    EXPECT_EQ(reader.ReadEntityInstance(nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(reader.missing, 0);
    EXPECT_EQ(reader.ReadEntityInstance(nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(reader.missing, 1);
    char buffer[16];
    reader.ReadString(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "after");
}

} // namespace
