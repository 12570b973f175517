#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/online/transport/net_packet.h"

namespace {

TEST(NetPacketWire, HeaderFieldsLieAtTheirOffsetsLittleEndian)
{
    uint8_t packet[16];
    NetBeginPacket(packet, kNetJoinRequest, 0x22, 16, 3, 255);
    NetSetPacketSequence(packet, 0x1234);
    const uint8_t expected[8] = {3, 0x22, 16, 0, 0x34, 0x12, 3, 255};
    EXPECT_EQ(std::memcmp(packet, expected, 8), 0);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(packet[i], 0) << "body byte " << i;
    EXPECT_EQ(NetPacketLength(packet), 16);
    EXPECT_EQ(NetPacketSequence(packet), 0x1234);
}

TEST(NetPacketWire, AddressIsFamilyTwoThenPortAndHostInNetworkOrder)
{
    const NetAddress address = NetMakeAddressFrom(0x7F000001, 51102);
    const uint8_t expected[16] = {2, 0, 0xC7, 0x9E, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(address.bytes, expected, 16), 0);
    uint8_t wrongFamily[16];
    std::memcpy(wrongFamily, expected, 16);
    wrongFamily[0] = 9;
    const NetAddress read = NetReadAddress(wrongFamily);
    EXPECT_EQ(std::memcmp(read.bytes, expected, 16), 0);
    EXPECT_EQ(NetAddressPort(read), 51102);
}

struct LengthCase {
    int type;
    int length;
    int count;  // written at the list's count offset, when the type has one
    bool fits;
};

void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << "type" << c.type << "_len" << c.length;
}

class NetPacketLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(NetPacketLengths, TableGivesTheLengthsOfTheTypes)
{
    const LengthCase& c = GetParam();
    std::vector<uint8_t> packet(size_t(c.length > 12 ? c.length : 12), 0);
    packet[0] = uint8_t(c.type);
    if (c.type == kNetAcknowledgement)
        packet[11] = uint8_t(c.count);
    else
        packet[8] = uint8_t(c.count);
    EXPECT_EQ(NetPacketLengthFits(packet.data(), c.length), c.fits);
}

const LengthCase kLengthCases[] = {
    {kNetQuery, 16, 0, true},          {kNetServerInfo, 104, 0, true},   {kNetServerInfo, 100, 0, false},
    {kNetAccept, 16, 0, true},         {kNetAccept, 12, 0, false},       {kNetAcceptConfirmation, 12, 0, true},
    {kNetDisconnected, 8, 0, true},    {kNetDisconnected, 12, 0, true},  {kNetDisconnected, 16, 0, false},
    {kNetLeave, 16, 0, true},          {kNetKeepAlive, 20, 0, true},     {kNetKeepAlive, 36, 0, true},
    {kNetKeepAlive, 28, 0, false},     {kNetPing, 10, 0, true},          {kNetPong, 16, 0, true},
    {kNetAcknowledgement, 12, 0, true}, {kNetAcknowledgement, 16, 2, true}, {kNetAcknowledgement, 16, 1, false},
    {kNetPeerJoined, 28, 0, true},     {kNetPeerList, 52, 2, true},      {kNetPeerList, 52, 3, false},
    {kNetPeerList, 11, 0, false},      {kNetSlotList, 44, 2, true},      {kNetMeshJoinReply, 400, 0, true},
    {kNetReplicationData, 19, 0, true}, {kNetReplicationData, 80, 0, true}, {kNetReplicationData, 18, 0, false},
    {kNetSessionMessage, 12, 0, true}, {kNetSlotRejectedRestricted, 8, 0, true},
    {kNetSlotRejectedRestricted, 16, 0, true}, {kNetSlotRequest, 24, 0, true}, {kNetSlotRelease, 20, 0, false},
    {100, 9, 0, true},                 {200, 300, 0, true},
};

INSTANTIATE_TEST_SUITE_P(PacketTypes, NetPacketLengths, testing::ValuesIn(kLengthCases),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                             return "type" + std::to_string(info.param.type) + "_len" +
                                    std::to_string(info.param.length) + "_n" + std::to_string(info.param.count);
                         });

TEST(NetPacketWire, LatencyByteKeepsMillisecondsOrHundreds)
{
    struct Case {
        int32_t ms;
        uint8_t byte;
        int32_t back;
    };
    const Case cases[] = {{0, 0, 0},        {99, 99, 99},          {127, 127, 127},     {128, 0x81, 100},
                          {1250, 0x8C, 1200}, {12799, 0xFF, 12700}, {13000, 255, 12700}, {-5, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(NetEncodeLatency(c.ms), c.byte) << c.ms;
        EXPECT_EQ(NetDecodeLatency(NetEncodeLatency(c.ms)), c.back) << c.ms;
    }
}

TEST(NetPacketWire, NumberingSkipsZeroAndTheReservedTop)
{
    EXPECT_EQ(NetNextPlainSequence(0), 1);
    EXPECT_EQ(NetNextPlainSequence(0xFFFC), 0xFFFD);
    EXPECT_EQ(NetNextPlainSequence(0xFFFD), 1);
    EXPECT_EQ(NetNextOrderedSequence(0xFFFD), 0xFFFE);
    EXPECT_EQ(NetNextOrderedSequence(0xFFFE), 1);
    uint16_t plain = 0;
    uint16_t ordered = 0;
    for (int i = 0; i < 0x20000; ++i) {
        plain = NetNextPlainSequence(plain);
        ordered = NetNextOrderedSequence(ordered);
        ASSERT_TRUE(plain != 0 && plain != 0xFFFE && plain != 0xFFFF);
        ASSERT_TRUE(ordered != 0 && ordered != 0xFFFF);
    }
}

TEST(NetPacketWire, WrapComparisonUsesHalfTheRange)
{
    EXPECT_TRUE(NetSequenceNewer(5, 6));
    EXPECT_FALSE(NetSequenceNewer(6, 5));
    EXPECT_TRUE(NetSequenceNewer(0xFFF0, 3));
    EXPECT_FALSE(NetSequenceNewer(3, 0xFFF0));
    EXPECT_FALSE(NetSequenceNewer(0, 0x7FFF));
    EXPECT_TRUE(NetSequenceNewer(0, 0x7FFE));
    EXPECT_TRUE(NetSequenceOld(5, 5));
    EXPECT_TRUE(NetSequenceOld(0, 0));
    EXPECT_TRUE(NetSequenceOld(1, 0x8000));
    EXPECT_FALSE(NetSequenceOld(0, 0x8000));
    EXPECT_FALSE(NetSequenceOld(1, 0xFFFD));
    EXPECT_FALSE(NetSequenceOld(6, 5));
}

TEST(NetPacketWire, DeliveryClassNeverOrdersAnUnsequencedPacket)
{
    EXPECT_EQ(NetDeliveryClass(0x22), 0x22);
    EXPECT_EQ(NetDeliveryClass(0x62), 0x22);
    EXPECT_EQ(NetDeliveryClass(0x2A), 0x02);
    EXPECT_EQ(NetDeliveryClass(0x28), 0x00);
    EXPECT_EQ(NetDeliveryClass(0x20), 0x00);
    EXPECT_EQ(NetDeliveryClass(0x12), 0x02);
}

} // namespace
