// Mutated session messages from fixed seeds, to the host's and the client's handlers: whatever
// the kind, length, record indices, counts and masks say, nothing is written outside the
// records below maximum players and the peer columns of real clients, and the session goes on.
#include <gtest/gtest.h>

#include <random>

#include "online_message_wire_fixture.h"

namespace {

using namespace online_message_test;

class OnlineMessageFuzz : public OnlineMessageWire, public testing::WithParamInterface<uint32_t> {};

TEST_P(OnlineMessageFuzz, WritesStayInsideTheTablesAndTheSessionGoesOn)
{
    JoinClients(1);
    OnlineSession& session = layer_.Session();
    InSession(0, "host", 0);
    InSession(1, "one", 1);
    OnlineTableSync_Snapshot(0);
    std::mt19937 random(GetParam());
    const uint32_t kinds[] = {0, 1, 2, 3, 14, 18, 19, 20, 21, 0xFFFFFFFF};
    // The host's rounds first: no record past maximum players may take a name; then the
    // client's, which may fill any of the 16 records.
    for (int round = 0; round < 400; ++round) {
        const bool toHost = round < 200;
        const uint32_t kind = kinds[random() % (sizeof kinds / sizeof kinds[0])];
        const int length = int(random() % 600);
        const uint8_t sender = uint8_t(random() % 20);
        Bytes message = Message(kind, length, sender);
        message.resize(600);
        for (size_t i = 12; i < message.size(); ++i)
            message[i] = uint8_t(random());
        // Small counts and indices now and then, so that some messages are whole.
        if (random() % 2 == 0) {
            Put32(message, 12, random() % 10);
            message[16 + 64] = uint8_t(random() % 18);
            Put32(message, 12 + 212, random() % 18);
        }
        session.transportContext = toHost ? host_ : clients_[0];
        if (toHost)
            OnlineHostHandleSessionMessage(host_, message.data());
        else
            OnlineHandleSessionMessage(clients_[0], message.data());
        ASSERT_EQ(session.maximumPlayers, 4);
        ASSERT_NE(session.sessionTable, nullptr);
        for (int i = 4; i < 16 && toHost; ++i)
            ASSERT_EQ(session.tableA[i].name[0], 0) << "host record " << i << " past maximum players";
        for (const OnlineTableSyncColumn& column : buffer_.columns)
            for (int i = 4; i < 16; ++i)
                ASSERT_EQ(column.hashes[i], 0u) << "a hash past maximum players";
    }
    // The session still answers: a status change still goes out.
    session.transportContext = host_;
    wire_.sent.clear();
    session.tableA[0].slotState = 4;
    session.tableA[0].transportIndex = 0;
    session.tableA[0].ready = 1;
    session.tableA[0].statusWord = 0x80;
    OnlinePlayerStatus_Update();
    int status = 0;
    for (const Bytes& message : TakeMessages())
        status += Get32(message, 8) == 14;
    EXPECT_EQ(status, 1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OnlineMessageFuzz, testing::Values(1u, 2u, 3u, 20261229u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
