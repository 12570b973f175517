#include "engine/registry/data_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "maths/maths_types.h"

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

namespace {

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out.push_back(char(b));
    return out;
}

void StartBinary(CQDataReader& reader, const std::string& data)
{
    reader.Start(data.data(), data.size());
    reader.flags |= CQDataReader::kFlagBinary;
}

TEST(DataReaderBinary, IntegersAreExtendedByTheirTag)
{
    struct Case {
        std::string bytes;
        int32_t value;
    };
    const Case cases[] = {
        {Bytes({2, 0xff, 0xff}), -1},
        {Bytes({3, 0xff, 0xff}), 65535},
        {Bytes({0, 0x80}), -128},
        {Bytes({1, 0x80}), 128},
        {Bytes({4, 0x01, 0x00, 0x00, 0x80}), int32_t(0x80000001u)},
    };
    for (const Case& c : cases) {
        CQDataReader reader;
        StartBinary(reader, c.bytes);
        EXPECT_EQ(reader.ReadInt(), c.value);
        EXPECT_EQ(reader.cursor, reader.end);
        EXPECT_EQ(reader.flags & CQDataReader::kFlagTypeError, 0);
    }
}

TEST(DataReaderBinary, AValueOfAnotherTagIsRefusedAndLeftForTheNextRead)
{
    const std::string data = Bytes({5, 0x78, 0x56, 0x34, 0x12});
    CQDataReader reader;
    StartBinary(reader, data);
    EXPECT_EQ(reader.ReadInt(), 0);
    EXPECT_NE(reader.flags & CQDataReader::kFlagTypeError, 0);
    EXPECT_EQ(reader.cursor, data.data());
    EXPECT_EQ(reader.ReadFloat(), 0.0f);
    EXPECT_EQ(reader.ReadHash(), 0x12345678u);
}

TEST(DataReaderBinary, ValuesReadAsTextTakeTheirFormats)
{
    const std::string data = Bytes({5, 0x0b, 0xa0, 0x00, 0x0f, 6, 0x00, 0x00, 0xc0, 0x3f, 7, 'h', 'i', 0, 9, 0xee});
    CQDataReader reader;
    StartBinary(reader, data);
    char text[32];
    reader.ReadString(text, sizeof text);
    EXPECT_STREQ(text, "0x0f00a00b");
    reader.ReadString(text, sizeof text);
    EXPECT_STREQ(text, "1.500000");
    reader.ReadString(text, sizeof text);
    EXPECT_STREQ(text, "hi");
    // A byte above 7 is no tag: as a string it gives "0" and stays where it is.
    reader.ReadString(text, sizeof text);
    EXPECT_STREQ(text, "0");
    EXPECT_NE(reader.flags & CQDataReader::kFlagTypeError, 0);
    EXPECT_EQ(*reader.cursor, char(9));
}

TEST(DataReaderBinary, ReadsStopAtTheEndOfTheData)
{
    // A 32-bit integer of which two bytes are there, then a string without its zero.
    for (const std::string& data : {Bytes({4, 1, 2}), Bytes({7, 'a', 'b'}), Bytes({6})}) {
        CQDataReader reader;
        StartBinary(reader, data);
        char text[8];
        reader.ReadString(text, sizeof text);
        EXPECT_EQ(reader.status, CQDataReader::kStatusRanOut);
        EXPECT_LE(reader.cursor, reader.end);
    }
    CQDataReader reader;
    const std::string data = Bytes({6, 0, 0});
    StartBinary(reader, data);
    EXPECT_EQ(reader.ReadFloat(), 0.0f);
    EXPECT_EQ(reader.status, CQDataReader::kStatusRanOut);
}

TEST(DataReaderBinary, SkipPassesOneValueOfAnyTag)
{
    const std::string data = Bytes({0, 1, 3, 1, 2, 7, 'x', 'y', 0, 6, 0, 0, 0x80, 0x3f, 4, 9, 0, 0, 0});
    CQDataReader reader;
    StartBinary(reader, data);
    reader.Skip();
    reader.Skip();
    reader.Skip();
    EXPECT_EQ(reader.ReadFloat(), 1.0f);
    EXPECT_EQ(reader.ReadInt(), 9);
}

// Looking ahead past a number of values reads the value there and leaves the reader exactly
// where it was; a look past the end gives an empty value and no stop.
TEST(DataReaderBinary, PeekAfterSkippedValuesLeavesTheReaderUnmoved)
{
    struct PeekCase {
        const char* name;
        bool binary;
        std::string data;
        int32_t skip;
        const char* expected;
    };
    const PeekCase cases[] = {
        {"TextFirstValue", false, "<noentclass> 7 tail", 0, "<noentclass>"},
        {"TextSecondValue", false, "<noentclass> 7 tail", 1, "7"},
        {"TextThirdValueAfterQuote", false, "\"two words\" 7 tail", 2, "tail"},
        {"TextPastTheEnd", false, "one two", 2, ""},
        {"BinaryIntAfterString", true, Bytes({7, 'c', 0, 4, 5, 0, 0, 0}), 1, "5"},
        {"BinaryStringAfterByteAndFloat", true, Bytes({0, 1, 6, 0, 0, 0x80, 0x3f, 7, 'z', 0}), 2, "z"},
        {"BinaryPastACutValue", true, Bytes({7, 'c', 0, 4, 5}), 1, ""},
    };
    for (const PeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQDataReader reader;
        if (c.binary)
            StartBinary(reader, c.data);
        else
            StartOn(reader, c.data);
        const char* const before = reader.cursor;
        const int32_t lineBefore = reader.line;
        char peeked[32] = "unset";
        reader.PeekString(peeked, sizeof peeked, c.skip);
        EXPECT_STREQ(peeked, c.expected);
        EXPECT_EQ(reader.cursor, before);
        EXPECT_EQ(reader.status, 0);
        EXPECT_EQ(reader.line, lineBefore);
        EXPECT_EQ(reader.flags & CQDataReader::kFlagTypeError, 0);
    }
}

TEST(DataReaderBinary, VectorsAndColours)
{
    const std::string data =
        Bytes({6, 0, 0, 0x80, 0x3f, 6, 0, 0, 0, 0x40, 6, 0, 0, 0x40, 0x40, 0, 1, 1, 200, 2, 0x10, 0, 4, 255, 0, 0, 0});
    CQDataReader reader;
    StartBinary(reader, data);
    Vector3 v{};
    reader.ReadVector3(&v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 1.0f);
    uint8_t colour[4];
    reader.ReadColour(colour);
    EXPECT_EQ(colour[0], 1);
    EXPECT_EQ(colour[1], 200);
    EXPECT_EQ(colour[2], 16);
    EXPECT_EQ(colour[3], 255);
}

TEST(DataReaderStream, TheFirstByteChoosesTheEncoding)
{
    CQDataReader reader;
    const std::string text = "# comment\n12";
    reader.StartStream(text.data(), text.size());
    EXPECT_FALSE(reader.Binary());
    EXPECT_EQ(reader.line, 1);
    EXPECT_EQ(reader.ReadInt(), 12);
    const std::string binary = Bytes({1, 12});
    reader.StartStream(binary.data(), binary.size());
    EXPECT_TRUE(reader.Binary());
    EXPECT_EQ(reader.ReadInt(), 12);
}

TEST(DataReaderStream, TextFloatsAndUppercaseHashDigits)
{
    const std::string text = "# x\n-2.5e1 ABCDEF01 abcdef01";
    CQDataReader reader;
    reader.StartStream(text.data(), text.size());
    EXPECT_EQ(reader.ReadFloat(), -25.0f);
    EXPECT_NE(reader.ReadHash(), 0xabcdef01u);
    EXPECT_EQ(reader.ReadHash(), 0xabcdef01u);
}

} // namespace
