// The container's inflater against zlib's own: streams of every block kind zlib writes (stored,
// fixed and dynamic codes, short and long matches, several blocks, small windows) inflate to
// their input; a stream cut short, with a wrong check value, header or output size is refused;
// and damaged streams are refused exactly where zlib refuses them.

#include "media/video/container_inflate.h"

#include "support/case_names.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace {

uint32_t InflateTestRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

enum class InflateInput { Empty, OneByte, Noise, Zeros, Ones, Text, Periods, Pixels };

std::vector<uint8_t> MakeInflateInput(InflateInput kind)
{
    uint32_t state = 7;
    std::vector<uint8_t> bytes;
    switch (kind) {
    case InflateInput::Empty:
        break;
    case InflateInput::OneByte:
        bytes.push_back(0x5a);
        break;
    case InflateInput::Noise:
        for (int i = 0; i < 200000; ++i)
            bytes.push_back(uint8_t(InflateTestRandom(state)));
        break;
    case InflateInput::Zeros:
        bytes.assign(300000, 0);
        break;
    case InflateInput::Ones:
        // The largest sums the check value's arithmetic meets; an odd length leaves a tail.
        bytes.assign(300007, 0xff);
        break;
    case InflateInput::Text: {
        const char* words[] = {"harbour ", "crane ", "quay ", "barge ", "bollard ", "tide ", "\n"};
        while (bytes.size() < 120000) {
            const char* word = words[InflateTestRandom(state) % 7];
            bytes.insert(bytes.end(), word, word + std::strlen(word));
        }
        break;
    }
    case InflateInput::Periods:
        // Runs repeating at distances below, at and above one machine word.
        for (int period : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64, 300})
            for (int i = 0; i < 3000; ++i)
                bytes.push_back(uint8_t((i % period) * 37 + period));
        break;
    case InflateInput::Pixels:
        // A picture's rows: a gradient with noise, opaque alpha.
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const uint32_t noise = InflateTestRandom(state) % 9;
                bytes.push_back(uint8_t(x + noise));
                bytes.push_back(uint8_t(y * 2 + noise));
                bytes.push_back(uint8_t(x + y));
                bytes.push_back(0xff);
            }
        break;
    }
    return bytes;
}

// A zlib stream of the bytes written with the given settings, flushed in blocks of `blockBytes`
// (0: one call).
std::vector<uint8_t> DeflateForInflateTest(const std::vector<uint8_t>& bytes, int level, int windowBits, int strategy,
                                           size_t blockBytes)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    std::vector<uint8_t> out(deflateBound(&stream, uLong(bytes.size())) + 64 + bytes.size() / 100);
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    size_t at = 0;
    do {
        const size_t piece = blockBytes == 0 ? bytes.size() - at : std::min(blockBytes, bytes.size() - at);
        stream.next_in = const_cast<Bytef*>(bytes.data() + at);
        stream.avail_in = uInt(piece);
        at += piece;
        const int flush = at == bytes.size() ? Z_FINISH : Z_FULL_FLUSH;
        const int result = deflate(&stream, flush);
        EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END) << result;
    } while (at < bytes.size());
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's verdict on a stream: 1 when it inflates to exactly `size` bytes, as the container's
// reader used to ask.
int ZlibInflates(const std::vector<uint8_t>& stream, size_t size, std::vector<uint8_t>* out)
{
    out->assign(size + 1, 0);
    uLongf produced = uLongf(size);
    const int result = uncompress(out->data(), &produced, stream.data(), uLong(stream.size()));
    return result == Z_OK && produced == size ? 1 : 0;
}

struct InflateStreamCase {
    const char* name;
    InflateInput input;
    int level;
    int windowBits;
    int strategy;
    size_t blockBytes;
};

void PrintTo(const InflateStreamCase& c, std::ostream* os)
{
    *os << c.name;
}

const InflateStreamCase kInflateStreamCases[] = {
    {"empty", InflateInput::Empty, 6, 15, Z_DEFAULT_STRATEGY, 0},
    {"one byte", InflateInput::OneByte, 6, 15, Z_DEFAULT_STRATEGY, 0},
    {"stored noise", InflateInput::Noise, 0, 15, Z_DEFAULT_STRATEGY, 0},
    {"noise", InflateInput::Noise, 6, 15, Z_DEFAULT_STRATEGY, 0},
    {"zeros", InflateInput::Zeros, 9, 15, Z_DEFAULT_STRATEGY, 0},
    {"zeros run lengths", InflateInput::Zeros, 6, 15, Z_RLE, 0},
    {"stored ones", InflateInput::Ones, 0, 15, Z_DEFAULT_STRATEGY, 0},
    {"text", InflateInput::Text, 6, 15, Z_DEFAULT_STRATEGY, 0},
    {"text fixed codes", InflateInput::Text, 6, 15, Z_FIXED, 0},
    {"text codes only", InflateInput::Text, 6, 15, Z_HUFFMAN_ONLY, 0},
    {"text small window", InflateInput::Text, 6, 9, Z_DEFAULT_STRATEGY, 0},
    {"text in flushed blocks", InflateInput::Text, 1, 15, Z_DEFAULT_STRATEGY, 777},
    {"periods", InflateInput::Periods, 9, 15, Z_DEFAULT_STRATEGY, 0},
    {"periods fixed codes", InflateInput::Periods, 9, 15, Z_FIXED, 0},
    {"pixels", InflateInput::Pixels, 6, 15, Z_DEFAULT_STRATEGY, 0},
    {"pixels stored blocks", InflateInput::Pixels, 0, 15, Z_DEFAULT_STRATEGY, 5000},
};

class ContainerInflateStreams : public ::testing::TestWithParam<InflateStreamCase> {};

TEST_P(ContainerInflateStreams, InflateToTheirInput)
{
    const InflateStreamCase& c = GetParam();
    const std::vector<uint8_t> input = MakeInflateInput(c.input);
    const std::vector<uint8_t> stream = DeflateForInflateTest(input, c.level, c.windowBits, c.strategy, c.blockBytes);
    // One byte more than needed, which must stay untouched.
    std::vector<uint8_t> out(input.size() + 1, 0xa5);
    ASSERT_EQ(bdContainerInflate(stream.data(), stream.size(), out.data(), input.size()), 1);
    EXPECT_EQ(out.back(), 0xa5);
    out.pop_back();
    EXPECT_TRUE(out == input);
    // Bytes after the check value are not read as part of the stream.
    std::vector<uint8_t> longer = stream;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_EQ(bdContainerInflate(longer.data(), longer.size(), out.data(), input.size()), 1);
}

TEST_P(ContainerInflateStreams, RefuseAWrongOutputSizeOrCheckValue)
{
    const InflateStreamCase& c = GetParam();
    const std::vector<uint8_t> input = MakeInflateInput(c.input);
    std::vector<uint8_t> stream = DeflateForInflateTest(input, c.level, c.windowBits, c.strategy, c.blockBytes);
    std::vector<uint8_t> out(input.size() + 1);
    EXPECT_EQ(bdContainerInflate(stream.data(), stream.size(), out.data(), input.size() + 1), 0);
    if (!input.empty()) {
        EXPECT_EQ(bdContainerInflate(stream.data(), stream.size(), out.data(), input.size() - 1), 0);
    }
    stream.back() ^= 0x01;
    EXPECT_EQ(bdContainerInflate(stream.data(), stream.size(), out.data(), input.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContainerInflateStreams, ::testing::ValuesIn(kInflateStreamCases),
                         test_support::CaseNameFrom(&InflateStreamCase::name));

TEST(ContainerInflate, EveryShortenedStreamIsRefused)
{
    for (InflateInput kind : {InflateInput::Text, InflateInput::Noise, InflateInput::Zeros}) {
        std::vector<uint8_t> input = MakeInflateInput(kind);
        input.resize(3000);
        for (int level : {0, 6}) {
            const std::vector<uint8_t> stream = DeflateForInflateTest(input, level, 15, Z_DEFAULT_STRATEGY, 0);
            std::vector<uint8_t> out(input.size());
            int accepted = 0;
            for (size_t length = 0; length < stream.size(); ++length) {
                // A copy of just that length, so that reading past it is seen by the checker.
                const std::vector<uint8_t> cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
                accepted += bdContainerInflate(cut.data(), cut.size(), out.data(), out.size());
            }
            EXPECT_EQ(accepted, 0) << "input " << int(kind) << ", level " << level;
        }
    }
}

struct InflateHeaderCase {
    const char* name;
    uint8_t method;
    uint8_t flags;
};

void PrintTo(const InflateHeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each header below has a sound check (the pair is a multiple of 31) unless named so.
const InflateHeaderCase kInflateHeaderCases[] = {
    {"another method", 0x77, 0x09},
    {"window past 32 KB", 0x88, 0x1c},
    {"header check wrong", 0x78, 0x9d},
    {"preset dictionary", 0x78, 0xbb},
};

class ContainerInflateHeaders : public ::testing::TestWithParam<InflateHeaderCase> {};

TEST_P(ContainerInflateHeaders, AreRefused)
{
    const std::vector<uint8_t> input = MakeInflateInput(InflateInput::Text);
    std::vector<uint8_t> stream = DeflateForInflateTest(input, 6, 15, Z_DEFAULT_STRATEGY, 0);
    std::vector<uint8_t> out(input.size());
    ASSERT_EQ(bdContainerInflate(stream.data(), stream.size(), out.data(), out.size()), 1);
    stream[0] = GetParam().method;
    stream[1] = GetParam().flags;
    EXPECT_EQ(bdContainerInflate(stream.data(), stream.size(), out.data(), out.size()), 0);
    std::vector<uint8_t> reference;
    EXPECT_EQ(ZlibInflates(stream, input.size(), &reference), 0) << "zlib refuses it too";
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainerInflateHeaders, ::testing::ValuesIn(kInflateHeaderCases),
                         test_support::CaseNameFrom(&InflateHeaderCase::name));

// Bits for a stream made by hand: values low bit first, codes high bit first.
struct HandMadeBitWriter {
    std::vector<uint8_t> bytes;
    uint32_t used = 0;

    void Bits(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++used) {
            if (used % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1u) << (used % 8));
        }
    }
    void Code(uint32_t code, uint32_t length)
    {
        for (uint32_t i = length; i-- > 0;)
            Bits((code >> i) & 1u, 1);
    }
};

struct HandMadeCode {
    uint32_t code;
    uint32_t length;
};

// One dynamic block whose codes zlib never writes: incomplete ones, which leave codes no
// symbol has. The literal/length lengths are given per symbol, the one distance code's length
// (0: none at all), then the block's codes as sent.
struct HandMadeStreamCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> literalLengths;
    uint8_t distanceLength;
    std::vector<HandMadeCode> data;
    const char* output;
    int accepted;
};

void PrintTo(const HandMadeStreamCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint8_t> HandMadeStream(const HandMadeStreamCase& c)
{
    uint32_t literals = 257;
    for (const auto& [symbol, length] : c.literalLengths)
        literals = std::max(literals, symbol + 1);
    std::vector<uint8_t> lengths(literals + 1, 0);
    for (const auto& [symbol, length] : c.literalLengths)
        lengths[symbol] = length;
    lengths[literals] = c.distanceLength;
    // The code-length code: 0 and 18 in two bits, 1, 2, 3 and 17 in three.
    const HandMadeCode lengthCodes[19] = {{0, 2}, {4, 3}, {5, 3}, {6, 3}, {}, {}, {}, {}, {}, {},
                                          {}, {}, {}, {}, {}, {}, {}, {7, 3}, {1, 2}};
    const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    HandMadeBitWriter writer;
    writer.Bits(1, 1);
    writer.Bits(2, 2);
    writer.Bits(literals - 257, 5);
    writer.Bits(0, 5);
    writer.Bits(18 - 4, 4);
    for (uint32_t i = 0; i < 18; ++i)
        writer.Bits(lengthCodes[order[i]].length, 3);
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0)
            ++run;
        if (run >= 11) {
            run = std::min<size_t>(run, 138);
            writer.Code(lengthCodes[18].code, lengthCodes[18].length);
            writer.Bits(uint32_t(run - 11), 7);
            i += run;
        } else if (run >= 3) {
            writer.Code(lengthCodes[17].code, lengthCodes[17].length);
            writer.Bits(uint32_t(run - 3), 3);
            i += run;
        } else {
            writer.Code(lengthCodes[lengths[i]].code, lengthCodes[lengths[i]].length);
            ++i;
        }
    }
    for (const HandMadeCode& code : c.data)
        writer.Code(code.code, code.length);
    std::vector<uint8_t> stream = {0x78, 0x01};
    stream.insert(stream.end(), writer.bytes.begin(), writer.bytes.end());
    const uint32_t check = uint32_t(adler32(1, reinterpret_cast<const Bytef*>(c.output), uInt(std::strlen(c.output))));
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(uint8_t(check >> shift));
    return stream;
}

// Codes in symbol order: 'A' 00, 'B' 01, the end 10, length 3 11; for "only the end" the end is
// 0; with one distance code, distance 1 is 0.
const HandMadeStreamCase kHandMadeStreamCases[] = {
    {"one distance code", {{'A', 2}, {'B', 2}, {256, 2}, {257, 2}}, 1, {{0, 2}, {1, 2}, {3, 2}, {0, 1}, {2, 2}},
     "ABBBB", 1},
    {"one distance code sent as its missing half", {{'A', 2}, {'B', 2}, {256, 2}, {257, 2}}, 1,
     {{0, 2}, {1, 2}, {3, 2}, {1, 1}, {2, 2}}, "ABBBB", 0},
    {"only the end code", {{256, 1}}, 0, {{0, 1}}, "", 1},
    {"only the end code sent as its missing half", {{256, 1}}, 0, {{1, 1}}, "", 0},
    {"no distance codes but a match", {{'A', 2}, {'B', 2}, {256, 2}, {257, 2}}, 0, {{0, 2}, {3, 2}, {0, 1}, {2, 2}},
     "AAAA", 0},
};

class ContainerInflateHandMade : public ::testing::TestWithParam<HandMadeStreamCase> {};

TEST_P(ContainerInflateHandMade, IncompleteCodesRefuseTheirMissingCodes)
{
    const HandMadeStreamCase& c = GetParam();
    const std::vector<uint8_t> stream = HandMadeStream(c);
    const size_t size = std::strlen(c.output);
    std::vector<uint8_t> out(size + 1, 0);
    EXPECT_EQ(bdContainerInflate(stream.data(), stream.size(), out.data(), size), c.accepted);
    if (c.accepted == 1) {
        EXPECT_EQ(std::memcmp(out.data(), c.output, size), 0);
    }
    std::vector<uint8_t> reference;
    EXPECT_EQ(ZlibInflates(stream, size, &reference), c.accepted) << "zlib's verdict";
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainerInflateHandMade, ::testing::ValuesIn(kHandMadeStreamCases),
                         test_support::CaseNameFrom(&HandMadeStreamCase::name));

// Damage anywhere in a stream (one byte changed, or a run of bytes) gives zlib's verdict, and an
// accepted stream gives zlib's bytes.
TEST(ContainerInflate, DamagedStreamsGetZlibsVerdict)
{
    uint32_t state = 99;
    int refused = 0, disagreements = 0, wrongBytes = 0;
    for (InflateInput kind : {InflateInput::Text, InflateInput::Periods, InflateInput::Pixels}) {
        std::vector<uint8_t> input = MakeInflateInput(kind);
        input.resize(std::min<size_t>(input.size(), 20000));
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            const std::vector<uint8_t> stream = DeflateForInflateTest(input, 6, 15, strategy, 0);
            std::vector<uint8_t> out(input.size()), reference;
            for (int trial = 0; trial < 300; ++trial) {
                std::vector<uint8_t> damaged = stream;
                const size_t at = 2 + InflateTestRandom(state) % (damaged.size() - 2);
                const size_t run = trial % 3 == 0 ? 1 + InflateTestRandom(state) % 16 : 1;
                for (size_t i = at; i < std::min(damaged.size(), at + run); ++i)
                    damaged[i] = uint8_t(trial % 2 == 0 ? InflateTestRandom(state) : damaged[i] ^ (1u << (trial % 8)));
                const int ours = bdContainerInflate(damaged.data(), damaged.size(), out.data(), out.size());
                const int theirs = ZlibInflates(damaged, input.size(), &reference);
                disagreements += ours != theirs;
                refused += ours == 0;
                if (ours == 1 && theirs == 1)
                    wrongBytes += std::memcmp(out.data(), reference.data(), out.size()) != 0;
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(wrongBytes, 0);
    EXPECT_GT(refused, 1500) << "nearly every damaged stream is refused";
}

} // namespace
