// Replicated variables: each type's encoding against bytes worked out by hand, the change
// test against thresholds, and the reading of replication blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/online/replication/net_replica.h"
#include "maths/euler.h"
#include "maths/maths_types.h"

namespace {

using ReplicaBytes = std::vector<uint8_t>;

// The application's memory of one variable, big enough for every type.
union ReplicaValue {
    uint8_t u8;
    int16_t i16;
    int32_t i32;
    uint32_t bits;
    float f;
    float f4[4];
    Quaternion q;
    char text[16];
    uint8_t block[16];
};

struct EncodingCase {
    const char* name;
    int type;
    int flags;
    int length;              // strings and blocks
    ReplicaValue value;
    ReplicaBytes expected;   // the entry after the id byte
    ReplicaValue decoded;    // what the reader's memory holds afterwards (from zero)
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

ReplicaValue Floats(float x, float y, float z, float w)
{
    ReplicaValue v = {};
    v.f4[0] = x;
    v.f4[1] = y;
    v.f4[2] = z;
    v.f4[3] = w;
    return v;
}

ReplicaValue Text(const char* text)
{
    ReplicaValue v = {};
    std::memcpy(v.text, text, std::strlen(text));
    return v;
}

ReplicaValue Int(int32_t i)
{
    ReplicaValue v = {};
    v.i32 = i;
    return v;
}

ReplicaValue Short(int16_t i)
{
    ReplicaValue v = {};
    v.i16 = i;
    return v;
}

ReplicaValue Byte(uint8_t i)
{
    ReplicaValue v = {};
    v.u8 = i;
    return v;
}

ReplicaValue Float(float f)
{
    ReplicaValue v = {};
    v.f = f;
    return v;
}

// Slot 1 runs from -32684 to 32684 in 65535 steps (w from 0 to 1): the decoded values are
// step x n + minimum, with step = 65368 / 65535.
constexpr float kSlotOneStep = 65368.0f / 65535.0f;

const EncodingCase kEncodingCases[] = {
    {"U8", kNetReplicaU8, 0, 0, Byte(200), {0xC8}, Byte(200)},
    {"I16Negative", kNetReplicaI16, 0, 0, Short(-2), {0xFF, 0xFE}, Short(-2)},
    {"I32", kNetReplicaI32, 0, 0, Int(0x01020304), {1, 2, 3, 4}, Int(0x01020304)},
    {"Float", kNetReplicaFloat, 0, 0, Float(1.0f), {0x3F, 0x80, 0, 0}, Float(1.0f)},
    {"Float4AllComponents",
     kNetReplicaFloat4,
     0,
     0,
     Floats(1.0f, 2.0f, 0.0f, -1.0f),
     {0x0F, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0xBF, 0x80, 0, 0},
     Floats(1.0f, 2.0f, 0.0f, -1.0f)},
    {"QuantisedAtTheRangeEnds",
     kNetReplicaQuantised1,
     0,
     0,
     Floats(32684.0f, -32684.0f, 0.0f, 1.0f),
     {0x0F, 0xFF, 0xFF, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF},
     Floats(65535.0f * kSlotOneStep - 32684.0f, -32684.0f, 32767.0f * kSlotOneStep - 32684.0f,
            65535.0f * (1.0f / 65535.0f))},
    {"QuantisedOutsideTheRangeIsClamped",
     kNetReplicaQuantised3,
     0,
     0,
     Floats(40000.0f, -90000.0f, 1e9f, -5.0f),
     {0x0F, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},
     Floats(65535.0f * kSlotOneStep - 32684.0f, -32684.0f, 65535.0f * kSlotOneStep - 32684.0f, 0.0f)},
    {"QuantisedSecondSlotWithoutTheFourth",
     kNetReplicaQuantised2,
     kNetVarNoFourth,
     0,
     Floats(10000.0f, -10000.0f, 0.0f, 0.75f),
     {0x07, 0xFF, 0xFF, 0x00, 0x00, 0x7F, 0xFF},
     Floats(65535.0f * (20000.0f / 65535.0f) - 10000.0f, -10000.0f, 32767.0f * (20000.0f / 65535.0f) - 10000.0f,
            0.0f)},
    {"StringTravelsAsItsWholeBuffer",
     kNetReplicaString,
     0,
     8,
     Text("abc"),
     {'a', 'b', 'c', 0, 0, 0, 0, 0},
     Text("abc")},
    {"StringsLastByteIsForcedToZero",
     kNetReplicaString,
     0,
     8,
     Text("abcdefgh"),
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0},
     Text("abcdefg")},
    {"Block", kNetReplicaBlock, 0, 3, Text("\x01\x02\x03"), {1, 2, 3}, Text("\x01\x02\x03")},
    {"Bits", kNetReplicaBits, 0, 0, Int(int32_t(0xA5A5A5A5)), {0xA5, 0xA5, 0xA5, 0xA5}, Int(int32_t(0xA5A5A5A5))},
};

class NetReplicaEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(NetReplicaEncoding, WritesTheBytesAndReadsTheValueBack)
{
    const EncodingCase& c = GetParam();
    NetReplicaRange ranges[kNetRangeSlots];
    NetReplicaDefaultRanges(ranges);
    ReplicaValue value = c.value;
    NetReplicaObject object(0, 0, 0, kNetObjectDefaultFlags, 1);
    NetReplicaVar* var = NetReplicaRegister(&object, &value, 1, c.type, c.flags, 0);
    ASSERT_NE(var, nullptr);
    var->length = c.length;
    EXPECT_EQ(var->id, 1);
    ASSERT_TRUE(NetReplicaChanged(var, 1, ranges)) << "a new variable is dirty";
    ASSERT_EQ(NetReplicaEntrySize(*var), int(c.expected.size()) + 1);
    ReplicaBytes entry(c.expected.size() + 1, 0xEE);
    ASSERT_EQ(NetReplicaWriteEntry(var, 1, ranges, entry.data()), int(entry.size()));
    EXPECT_EQ(entry[0], 1) << "the id byte";
    EXPECT_EQ(ReplicaBytes(entry.begin() + 1, entry.end()), c.expected);
    EXPECT_EQ(var->flags & kNetVarDirty, 0);

    ReplicaValue received = {};
    NetReplicaObject other(0, 0, 0, kNetObjectDefaultFlags, 1);
    NetReplicaVar* reader = NetReplicaRegister(&other, &received, 1, c.type, c.flags, 0);
    reader->length = c.length;
    ASSERT_EQ(NetReplicaReadEncoding(reader, ranges, entry.data() + 1, int(c.expected.size())),
              int(c.expected.size()));
    EXPECT_EQ(std::memcmp(&received, &c.decoded, sizeof received), 0);
    // One byte short, the reader refuses and leaves the memory alone.
    const ReplicaValue zero = {};
    ReplicaValue untouched = {};
    reader->data = &untouched;
    EXPECT_EQ(NetReplicaReadEncoding(reader, ranges, entry.data() + 1, int(c.expected.size()) - 1), -1);
    EXPECT_EQ(std::memcmp(&untouched, &zero, sizeof untouched), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, NetReplicaEncoding, testing::ValuesIn(kEncodingCases),
                         [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

TEST(NetReplicaAngles, StepsRunFromMinusPiAndPiWrapsToZero)
{
    EXPECT_EQ(NetReplicaEncodeAngle(kPi), 0) << "256 kept to its low byte";
    EXPECT_EQ(NetReplicaEncodeAngle(-kPi), 0);
    EXPECT_EQ(NetReplicaEncodeAngle(0.0f), 128);
    EXPECT_EQ(NetReplicaEncodeAngle(kPi / 2.0f), 192);
    EXPECT_EQ(NetReplicaEncodeAngle(-kPi / 2.0f), 64);
    EXPECT_FLOAT_EQ(NetReplicaDecodeAngle(0), -kPi);
    EXPECT_FLOAT_EQ(NetReplicaDecodeAngle(192), kPi / 2.0f);
}

TEST(NetReplicaAngles, AQuaternionTravelsAsThreeStepAnglesAndComesBackTheSameTurn)
{
    NetReplicaRange ranges[kNetRangeSlots];
    NetReplicaDefaultRanges(ranges);
    Quaternion q;
    bQuatFromEulerZYX(&q, kPi / 2.0f, 0.0f, -kPi / 2.0f);
    NetReplicaObject object(0, 0, 0, kNetObjectDefaultFlags, 1);
    NetReplicaVar* var = NetReplicaRegister(&object, &q, 1, kNetReplicaQuaternionSteps, 0, 0);
    ASSERT_TRUE(NetReplicaChanged(var, 1, ranges));
    uint8_t entry[5];
    ASSERT_EQ(NetReplicaWriteEntry(var, 1, ranges, entry), 5);
    EXPECT_EQ(entry[1], 0x07);
    EXPECT_EQ(entry[2], 192);
    EXPECT_EQ(entry[3], 128);
    EXPECT_EQ(entry[4], 64);
    Quaternion back = {};
    NetReplicaObject other(0, 0, 0, kNetObjectDefaultFlags, 1);
    NetReplicaVar* reader = NetReplicaRegister(&other, &back, 1, kNetReplicaQuaternionSteps, 0, 0);
    ASSERT_EQ(NetReplicaReadEncoding(reader, ranges, entry + 1, 4), 4);
    // q and -q are the same turn.
    const float dot = q.x * back.x + q.y * back.y + q.z * back.z + q.w * back.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
}

TEST(NetReplicaRegistration, RefusesTypesTwoFourAndSixteenAndAThirtyThirdVariable)
{
    int32_t value = 0;
    NetReplicaObject object(0, 0, kNetReplicaNobody, kNetObjectPerPeer | kNetObjectActive, 1);
    EXPECT_EQ(NetReplicaRegister(&object, &value, 1, kNetReplicaI16Alias, 0, 3), nullptr);
    EXPECT_EQ(NetReplicaRegister(&object, &value, 1, kNetReplicaI32Alias, 0, 3), nullptr);
    EXPECT_EQ(NetReplicaRegister(&object, &value, 1, 16, 0, 3), nullptr);
    EXPECT_EQ(NetReplicaRegister(&object, &value, 1, -1, 0, 3), nullptr);
    EXPECT_EQ(object.owner, kNetReplicaNobody) << "nothing registered yet";
    for (int i = 1; i <= 32; ++i) {
        NetReplicaVar* var = NetReplicaRegister(&object, &value, 2, kNetReplicaI32, kNetVarNoInitialSend, 3);
        ASSERT_NE(var, nullptr) << i;
        EXPECT_EQ(var->id, i);
        EXPECT_EQ(var->flags & kNetVarDirty, 0) << "no initial send";
    }
    EXPECT_EQ(NetReplicaRegister(&object, &value, 1, kNetReplicaI32, 0, 3), nullptr);
    EXPECT_EQ(object.registeredMask, 0xFFFFFFFFu);
    EXPECT_EQ(object.owner, 3) << "a per-peer object without an owner takes the own index";
}

TEST(NetReplicaChange, DriftBelowTheThresholdAccumulatesAgainstTheLastSentValue)
{
    NetReplicaRange ranges[kNetRangeSlots];
    NetReplicaDefaultRanges(ranges);
    float value = 10.0f;
    int32_t count = 100;
    NetReplicaObject object(0, 0, 0, kNetObjectDefaultFlags, 1);
    NetReplicaVar* f = NetReplicaRegister(&object, &value, 1, kNetReplicaFloat, 0, 0);
    NetReplicaVar* n = NetReplicaRegister(&object, &count, 1, kNetReplicaI32, 0, 0);
    f->floatThreshold = 0.5f;
    n->integerThreshold = 3;
    uint8_t entry[8];
    int pass = 1;
    ASSERT_TRUE(NetReplicaChanged(f, pass, ranges));
    ASSERT_TRUE(NetReplicaChanged(n, pass, ranges));
    NetReplicaWriteEntry(f, pass, ranges, entry);
    NetReplicaWriteEntry(n, pass, ranges, entry);
    EXPECT_FALSE(NetReplicaChanged(f, pass, ranges)) << "sent in this pass";
    struct Step {
        float value;
        int32_t count;
        bool floatChanged;
        bool countChanged;
    };
    const Step steps[] = {
        {10.3f, 102, false, false},  // 0.3 and 2 from the last sent values
        {10.3f, 102, false, false},  // nothing new: the checksum matches
        {10.6f, 104, true, true},    // 0.6 and 4 from the last sent: over the thresholds
        {10.9f, 106, false, false},  // 0.3 and 2 from what went out at 10.6 and 104
    };
    for (const Step& s : steps) {
        ++pass;
        value = s.value;
        count = s.count;
        EXPECT_EQ(NetReplicaChanged(f, pass, ranges), s.floatChanged) << s.value;
        EXPECT_EQ(NetReplicaChanged(n, pass, ranges), s.countChanged) << s.count;
        EXPECT_EQ(NetReplicaChanged(f, pass, ranges), s.floatChanged) << "the same answer within a pass";
        if (s.floatChanged)
            NetReplicaWriteEntry(f, pass, ranges, entry);
        if (s.countChanged)
            NetReplicaWriteEntry(n, pass, ranges, entry);
    }
}

TEST(NetReplicaChange, VectorsAndQuantisedValuesSendOnlyTheComponentsThatMoved)
{
    NetReplicaRange ranges[kNetRangeSlots];
    NetReplicaDefaultRanges(ranges);
    ReplicaValue v = Floats(0.0f, 0.0f, 0.0f, 0.0f);
    ReplicaValue p = Floats(0.0f, 0.0f, 0.0f, 0.0f);
    uint32_t bits = 0x00FF00FF;
    NetReplicaObject object(0, 0, 0, kNetObjectDefaultFlags, 1);
    NetReplicaVar* vec = NetReplicaRegister(&object, &v, 1, kNetReplicaFloat4, 0, 0);
    NetReplicaVar* pos = NetReplicaRegister(&object, &p, 1, kNetReplicaQuantised1, 0, 0);
    NetReplicaVar* flags = NetReplicaRegister(&object, &bits, 1, kNetReplicaBits, 0, 0);
    vec->floatThreshold = 0.1f;
    flags->bitMask = 0x0000FFFF;
    uint8_t entry[32];
    for (NetReplicaVar* var : {vec, pos, flags}) {
        ASSERT_TRUE(NetReplicaChanged(var, 1, ranges));
        NetReplicaWriteEntry(var, 1, ranges, entry);
    }
    v.f4[1] = 0.5f;
    v.f4[3] = 0.05f;             // under the threshold
    p.f4[2] = 0.5f * kSlotOneStep;  // under one step
    p.f4[0] = 2.0f;
    bits = 0xAAFF00FF;            // only outside the mask
    ASSERT_TRUE(NetReplicaChanged(vec, 2, ranges));
    EXPECT_EQ(vec->componentMask, 0x2);
    EXPECT_EQ(NetReplicaEntrySize(*vec), 1 + 1 + 4);
    ASSERT_TRUE(NetReplicaChanged(pos, 2, ranges));
    EXPECT_EQ(pos->componentMask, 0x1);
    EXPECT_EQ(NetReplicaEntrySize(*pos), 1 + 1 + 2);
    EXPECT_FALSE(NetReplicaChanged(flags, 2, ranges));
    bits = 0xAAFF0000;
    EXPECT_TRUE(NetReplicaChanged(flags, 3, ranges));
}

// Blocks for the reader: {object id, {variable id, encoding}..., 0}..., 0.
struct BlockFixture {
    BlockFixture()
    {
        NetReplicaDefaultRanges(ranges);
        first = std::make_unique<NetReplicaObject>(0, 0, 0, kNetObjectDefaultFlags | kNetObjectActive, 1);
        second = std::make_unique<NetReplicaObject>(0, 0, 0, kNetObjectDefaultFlags | kNetObjectActive, 2);
        first->next = second.get();
        a = NetReplicaRegister(first.get(), &valueA, 1, kNetReplicaI32, 0, 0);
        b = NetReplicaRegister(first.get(), &valueB, 1, kNetReplicaI16, kNetVarReceiveTime, 0);
        c = NetReplicaRegister(second.get(), &valueC, 1, kNetReplicaU8, 0, 0);
    }
    ~BlockFixture() { first->next = nullptr; }
    void Read(const ReplicaBytes& body)
    {
        NetReplicaReadBlocks(first.get(), nullptr, 0, ranges, body.data(), int(body.size()), 4321);
    }

    NetReplicaRange ranges[kNetRangeSlots];
    std::unique_ptr<NetReplicaObject> first;
    std::unique_ptr<NetReplicaObject> second;
    int32_t valueA = 0;
    int16_t valueB = 0;
    uint8_t valueC = 0;
    NetReplicaVar* a = nullptr;
    NetReplicaVar* b = nullptr;
    NetReplicaVar* c = nullptr;
};

std::vector<NetReplicaVar*> g_told;
void TellChange(NetReplicaObject*, NetReplicaVar* var)
{
    g_told.push_back(var);
}

TEST(NetReplicaBlocks, ReadsEveryObjectStampsTimesAndTellsTheGroupLeader)
{
    BlockFixture f;
    g_told.clear();
    f.a->changeCallback = TellChange;
    f.b->groupLeader = f.a;
    f.c->changeCallback = TellChange;
    f.Read({1, 1, 0, 0, 0, 7, 2, 0xFF, 0xF0, 0, 2, 1, 9, 0, 0});
    EXPECT_EQ(f.valueA, 7);
    EXPECT_EQ(f.valueB, -16);
    EXPECT_EQ(f.valueC, 9);
    EXPECT_EQ(f.b->receiveTime, 4321);
    EXPECT_EQ(f.a->receiveTime, 0) << "only with flag 0x80";
    EXPECT_EQ(g_told, (std::vector<NetReplicaVar*>{f.a, f.a, f.c}));
    g_told.clear();
}

struct BadBlockCase {
    const char* name;
    ReplicaBytes body;
    int32_t a;
    int16_t b;
    uint8_t c;
};

void PrintTo(const BadBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetReplicaBadBlocks : public testing::TestWithParam<BadBlockCase> {};

TEST_P(NetReplicaBadBlocks, StopWithoutReadingPastTheBody)
{
    const BadBlockCase& c = GetParam();
    BlockFixture f;
    // The body is copied to the end of its own allocation, so a read past it is a read of
    // memory that is not the body's.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.body.size() + 1]);
    std::memcpy(exact.get(), c.body.data(), c.body.size());
    exact[c.body.size()] = 5;  // would be read as a value if the reader went past
    NetReplicaReadBlocks(f.first.get(), nullptr, 0, f.ranges, exact.get(), int(c.body.size()), 0);
    EXPECT_EQ(f.valueA, c.a);
    EXPECT_EQ(f.valueB, c.b);
    EXPECT_EQ(f.valueC, c.c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetReplicaBadBlocks,
    testing::Values(BadBlockCase{"UnknownObjectEndsThePacket", {9, 1, 0, 0, 0, 7, 0, 2, 1, 9, 0, 0}, 0, 0, 0},
                    BadBlockCase{"UnknownObjectAfterAGoodOne", {2, 1, 9, 0, 9, 1, 0, 0, 0, 7, 0, 0}, 0, 0, 9},
                    BadBlockCase{"UnknownVariableEndsTheReading", {1, 1, 0, 0, 0, 7, 3, 0, 0, 2, 1, 9, 0}, 7, 0, 0},
                    BadBlockCase{"EncodingCutShort", {1, 1, 0, 0, 0}, 0, 0, 0},
                    BadBlockCase{"EndsInsideAnEncodingAfterAGoodOne", {1, 1, 0, 0, 0, 7, 2, 0xFF}, 7, 0, 0},
                    BadBlockCase{"EndsBeforeTheVariableId", {2, 1, 9}, 0, 0, 9},
                    BadBlockCase{"ObjectIdZeroEndsTheBody", {0, 1, 1, 0, 0, 0, 7, 0}, 0, 0, 0},
                    BadBlockCase{"Empty", {}, 0, 0, 0}),
    [](const testing::TestParamInfo<BadBlockCase>& info) { return info.param.name; });

NetReplicaObject* g_copy = nullptr;
NetReplicaObject* FindSenderCopy(uintptr_t, NetReplicaObject*)
{
    return g_copy;
}

TEST(NetReplicaBlocks, APerPeerObjectIsReadIntoTheSendersCopy)
{
    NetReplicaRange ranges[kNetRangeSlots];
    NetReplicaDefaultRanges(ranges);
    int32_t masterValue = 0;
    NetReplicaObject master(0, 0, kNetReplicaNobody, kNetObjectPerPeer | kNetObjectActive, 1);
    NetReplicaRegister(&master, &masterValue, 1, kNetReplicaI32, 0, 0);
    std::unique_ptr<NetReplicaObject> copy(NetReplicaCopyObject(master, 5));
    int32_t copyValue = 0;
    copy->variables->data = &copyValue;
    const ReplicaBytes body = {1, 1, 0, 0, 1, 0, 0, 0};
    g_copy = nullptr;
    NetReplicaReadBlocks(&master, FindSenderCopy, 0, ranges, body.data(), int(body.size()), 0);
    EXPECT_EQ(masterValue, 0) << "no copy for the sender: nothing read";
    g_copy = copy.get();
    NetReplicaReadBlocks(&master, FindSenderCopy, 0, ranges, body.data(), int(body.size()), 0);
    EXPECT_EQ(copyValue, 256);
    EXPECT_EQ(masterValue, 0);
    g_copy = nullptr;
}

} // namespace
