// The session messages each sender puts on the wire, byte by byte at their offsets, and what
// the receiver makes of them.
#include <gtest/gtest.h>

#include "engine/online/menu/online_menu.h"
#include "online_message_wire_fixture.h"

namespace {

using namespace online_message_test;

// Everything after the sequence, sender and receiver: type, flags, length, then the body.
void ExpectMessage(const Bytes& got, const Bytes& want, uint8_t flags)
{
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0], 37);
    EXPECT_EQ(got[1] & ~0x08, flags & ~0x08) << "delivery class";
    EXPECT_EQ(got[2] | got[3] << 8, int(want.size()));
    for (size_t i = 8; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "byte " << i;
}

class OnlineMessageSend : public OnlineMessageWire {};

TEST_F(OnlineMessageSend, PlayerDescriptionCarriesTheLocalUserOfItsRecord)
{
    JoinClients(1);
    OnlineSession& session = layer_.Session();
    session.transportContext = clients_[0];
    std::strcpy(session.localUser.name, "Ada");
    session.localUser.slotRecordIndex = 3;
    session.localUser.privateFlag = 1;
    session.localUserPointer = &session.localUser;
    session.playerListBuilt = 1;

    OnlineSendPlayerDescription(2);
    EXPECT_TRUE(TakeMessages().empty()) << "no local user has record 2";
    EXPECT_EQ(session.playerListBuilt, 1);

    OnlineSendPlayerDescription(3);
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    Bytes want(284, 0);
    PutText(want, 12 + 148, "Ada");
    Put32(want, 12 + 212, 3);
    Put32(want, 12 + 256, 1);
    ExpectMessage(sent[0], want, 0x22);
    EXPECT_EQ(sent[0][7], 0) << "to the host";
    EXPECT_EQ(session.playerListBuilt, 0);

    // The host takes it into the record whose slot it gave the sender.
    session.transportContext = host_;
    session.tableA[3].transportIndex = 1;
    session.tableA[3].recordFlags = 0x1;
    OnlineHostHandleSessionMessage(host_, sent[0].data());
    EXPECT_STREQ(session.tableA[3].name, "Ada");
    EXPECT_EQ(session.tableA[3].slotState, 1u);
    EXPECT_EQ(session.tableA[3].privateSlot, 1u);
    EXPECT_EQ(session.tableA[3].recordFlags, 0x3u);
    EXPECT_EQ(buffer_.columns[1].stale, 1u);
}

TEST_F(OnlineMessageSend, GameStartGoesToEveryConnectedClientWithTheSchemaFlag)
{
    JoinClients(2);
    layer_.Block().schemaCheck = 7;
    OnlineSendGameStart();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 2u);
    Bytes want(13, 0);
    Put32(want, 8, 1);
    want[12] = 1;
    for (int i = 0; i < 2; ++i) {
        ExpectMessage(sent[i], want, 0x22);
        EXPECT_EQ(sent[i][7], i + 1);
    }
}

TEST_F(OnlineMessageSend, SessionDescriptionCountsTheLobbyAndClearsTheChangeMarks)
{
    JoinClients(1);
    OnlineLobbyObject lobby;
    OnlineSetLobby(&lobby);
    lobby.dataChanged = 1;
    OnlineSession& session = layer_.Session();
    session.privateSlots = 1;
    session.publicSlots = 3;
    InSession(0, "host", 0);
    InSession(1, "one", 1).privateSlot = 1;
    InSession(2, "two", 1);
    OnlineStateBlock& block = layer_.Block();
    block.broadcastFlagA = 5;
    block.gameParameter = 9;
    for (int i = 0; i < 19; ++i)
        block.OnlineSessionSettings[i] = 100 + i;
    block.OnlineSessionSettings[0] = 1;

    OnlineSendSessionDescription();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    Bytes want(112, 0);
    Put32(want, 8, 2);
    Put32(want, 12, 1);  // public free: 3 less the two without the private flag
    Put32(want, 16, 2);
    Put32(want, 20, 0);
    Put32(want, 24, 1);
    Put32(want, 28, 5);
    Put32(want, 32, 9);
    Put32(want, 36, 1);
    for (int i = 1; i < 19; ++i)
        Put32(want, 36 + 4 * size_t(i), uint32_t(100 + i));
    ExpectMessage(sent[0], want, 0x22);
    EXPECT_EQ(lobby.dataChanged, 0u);
    EXPECT_EQ(block.OnlineSessionSettings[0], 0);

    // A client takes each sum as its slot count and the settings whole.
    block.OnlineSessionSettings[7] = 0;
    session.privateSlots = session.publicSlots = 0;
    session.flags = 0x800;
    OnlineSetLobby(nullptr);
    OnlineHandleSessionMessage(clients_[0], sent[0].data());
    EXPECT_EQ(session.publicSlots, 3);
    EXPECT_EQ(session.privateSlots, 1);
    EXPECT_EQ(block.OnlineSessionSettings[7], 107);
    EXPECT_EQ(block.OnlineSessionSettings[0], 1);
    EXPECT_EQ(session.flags, 0u);
}

TEST_F(OnlineMessageSend, ClosingIsBroadcastOncePerSessionTable)
{
    JoinClients(2);
    EXPECT_TRUE(OnlineSendClosing());
    EXPECT_FALSE(OnlineSendClosing());
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 2u);
    Bytes want(12, 0);
    Put32(want, 8, 18);
    ExpectMessage(sent[0], want, 0x08);
    EXPECT_NE(sent[0][1] & 0x08, 0);

    OnlineSessionTable_Create();
    layer_.Session().sessionTable->flags = kNetTableCreated;
    layer_.Session().transportContext = clients_[0];
    EXPECT_FALSE(OnlineSendClosing()) << "a client never closes";
    layer_.Session().transportContext = host_;
    EXPECT_TRUE(OnlineSendClosing()) << "a new session table closes again";
}

TEST_F(OnlineMessageSend, HostSendsStatusOnlyInFramesWhereARecordChanged)
{
    JoinClients(1);
    OnlineSession& session = layer_.Session();
    InSession(0, "host", 0).ready = 1;
    OnlineUserRecord& remote = InSession(1, "one", 1);
    remote.statusWord = 0x8010;
    remote.statusValue = 7;

    OnlinePlayerStatus_Update();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    Bytes want(28, 0);
    Put32(want, 8, 14);
    Put16(want, 12, 0x8001);
    Put16(want, 16, 0x8010);
    Put16(want, 18, 7);
    ExpectMessage(sent[0], want, 0x22);
    EXPECT_EQ(session.tableA[0].statusWord, 0x01);
    EXPECT_EQ(session.tableA[1].statusWord, 0x10);
    EXPECT_EQ(layer_.Block().playerMasks[5], 0x3u);
    EXPECT_EQ(layer_.Block().playerMasks[6], 0x1u);
    EXPECT_EQ(layer_.Block().allReady, 0);

    OnlinePlayerStatus_Update();
    EXPECT_TRUE(TakeMessages().empty());

    session.tableA[0].statusValue = 3;
    OnlinePlayerStatus_Update();
    sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Get32(sent[0], 12), 0x00038001u) << "a new status value alone is a change";
}

TEST_F(OnlineMessageSend, ClientSendsItsStatusOnChangeOnly)
{
    JoinClients(1);
    OnlineSession& session = layer_.Session();
    session.transportContext = clients_[0];
    InSession(0, "host", 0);
    InSession(1, "me", 1).ready = 1;
    InSession(2, "other", 0).statusWord = 0x8008;

    OnlinePlayerStatus_Update();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][7], 0);
    Bytes want(28, 0);
    Put32(want, 8, 14);
    Put16(want, 16, 0x8001);
    Put16(want, 20, 0x8008);
    ExpectMessage(sent[0], want, 0x22);
    EXPECT_EQ(session.tableA[1].statusWord, 0x01) << "its own mark is cleared";
    EXPECT_EQ(session.tableA[2].statusWord, 0x8008) << "another's stays";

    session.tableA[2].statusWord = 0x08;
    OnlinePlayerStatus_Update();
    EXPECT_TRUE(TakeMessages().empty());
}

// A game's end clears every ready flag on both sides. A client that readies again before its
// next status update must still send it: its last status sent said ready too, and comparing
// with that alone would send nothing, leaving the host waiting for it for ever.
TEST_F(OnlineMessageSend, AReadyClearedAtTheGamesEndAndSetAgainBeforeAnUpdateIsSent)
{
    JoinClients(1);
    OnlineSession& session = layer_.Session();
    session.transportContext = clients_[0];
    InSession(0, "host", 0);
    InSession(1, "me", 1).ready = 1;
    OnlinePlayerStatus_Update();
    ASSERT_EQ(TakeMessages().size(), 1u) << "the first game's ready";

    struct Case {
        const char* name;
        bool updateBetween;
    };
    for (const Case c : {Case{"ReadiedInTheSameFrame", false}, Case{"AnUpdateBetween", true}}) {
        SCOPED_TRACE(c.name);
        OnlineClearAllReady();
        EXPECT_EQ(session.tableA[1].ready, 0u);
        if (c.updateBetween) {
            OnlinePlayerStatus_Update();
            TakeMessages();
        }
        OnlineSetPlayerReady(1);
        OnlinePlayerStatus_Update();
        std::vector<Bytes> sent = TakeMessages();
        ASSERT_EQ(sent.size(), 1u) << "the second game's ready";
        EXPECT_EQ(sent[0][7], 0) << "to the host";
        EXPECT_EQ(Get32(sent[0], 16) & 0xffff, 0x8001u) << "its entry: ready, marked changed";

        // The host that cleared it takes it again.
        session.transportContext = host_;
        session.tableA[1].ready = 0;
        OnlineHostHandleSessionMessage(host_, sent[0].data());
        EXPECT_EQ(session.tableA[1].ready, 1u);
        session.transportContext = clients_[0];
        session.tableA[1].statusWord = 0x01;
    }
}

TEST_F(OnlineMessageSend, StatusFromAClientIsTakenForItsRecordsAndMarkedToPassOn)
{
    OnlineSession& session = layer_.Session();
    InSession(1, "one", 1);
    InSession(2, "two", 2);
    Bytes status = Message(14, 28, 1);
    Put16(status, 16, 0x001b);
    Put16(status, 18, 44);
    Put16(status, 20, 0x0001);
    OnlineHostHandleSessionMessage(host_, status.data());
    const OnlineUserRecord& one = session.tableA[1];
    EXPECT_EQ(one.statusWord, 0x801b);
    EXPECT_EQ(one.ready, 1u);
    EXPECT_EQ(one.statusFlag1, 1u);
    EXPECT_EQ(one.statusFlag3, 1u);
    EXPECT_EQ(one.statusFlag4, 1u);
    EXPECT_EQ(one.statusValue, 44);
    EXPECT_EQ(session.tableA[2].statusWord, 0) << "not the sender's record";

    Bytes shorter = Message(14, 24, 1);
    Put16(shorter, 16, 0x0001);
    OnlineHostHandleSessionMessage(host_, shorter.data());
    EXPECT_EQ(one.statusWord, 0x801b) << "fewer entries than maximum players";
}

TEST_F(OnlineMessageSend, TableAnswerListsTheOwnColumnsHashesUnderItsMask)
{
    JoinClients(2);
    OnlineSession& session = layer_.Session();
    session.transportContext = clients_[1];
    InSession(0, "host", 0);
    InSession(2, "two", 2);
    OnlineTableSync_SendAnswer();
    EXPECT_TRUE(TakeMessages().empty()) << "an empty column is not sent";

    OnlineTableSync_Snapshot(2);
    OnlineTableSync_SendAnswer();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    Bytes want(28, 0);
    Put32(want, 8, 20);
    Put32(want, 12, 0x5);
    Put32(want, 20, HashName("host"));
    Put32(want, 24, HashName("two"));
    ExpectMessage(sent[0], want, 0);
    EXPECT_EQ(sent[0][6], 2);
}

// The client's handling of the host's kinds, each from a message built by hand.
TEST_F(OnlineMessageSend, ClientTakesGameStartSessionEndAndClosing)
{
    JoinClients(1);
    OnlineSession& session = layer_.Session();
    session.transportContext = clients_[0];
    InSession(1, "me", 1).takenClear = 9;

    Bytes start = Message(1, 13, 0);
    start[12] = 1;
    OnlineHandleSessionMessage(clients_[0], start.data());
    EXPECT_EQ(layer_.Block().schemaCheck, 1);
    EXPECT_EQ(session.flags, 0x4u);
    EXPECT_EQ(session.tableBValid, 1);
    EXPECT_STREQ(session.tableB[1].name, "me");
    EXPECT_EQ(session.tableB[1].takenClear, 0u);
    EXPECT_EQ(session.state, 176);

    // The session end stops the client's game, which clears 0x4.
    Bytes end = Message(3, 16, 0);
    OnlineHandleSessionMessage(clients_[0], end.data());
    EXPECT_EQ(session.flags, 0x80u);
    Put32(end, 12, 1);
    OnlineHandleSessionMessage(clients_[0], end.data());
    EXPECT_EQ(session.flags, 0x8080u);

    session.flags = 0;
    Bytes closing = Message(18, 12, 0);
    OnlineHandleSessionMessage(clients_[0], closing.data());
    EXPECT_EQ(session.flags, 0x8000u);
    EXPECT_EQ(session.state, 175);
    EXPECT_EQ(session.mode, 7);
}

TEST_F(OnlineMessageSend, ClientTakesTableEntriesBelowSixteenAndRefusesAShortTable)
{
    JoinClients(1);
    OnlineSession& session = layer_.Session();
    session.transportContext = clients_[0];
    Bytes table = Message(19, 16 + 3 * 72, 0);
    Put32(table, 12, 3);
    const size_t first = 16;
    PutText(table, first, "Bea");
    table[first + 64] = 2;
    table[first + 65] = 1;
    table[first + 66] = 4;
    table[first + 67] = 6;
    Put32(table, first + 68, 0x01020304);
    PutText(table, first + 72, "far");
    table[first + 72 + 64] = 16;
    PutText(table, first + 144, "Cy");
    table[first + 144 + 64] = 15;
    OnlineHandleSessionMessage(clients_[0], table.data());
    const OnlineUserRecord& bea = session.tableA[2];
    EXPECT_STREQ(bea.name, "Bea");
    EXPECT_EQ(bea.privateSlot, 1u);
    EXPECT_EQ(bea.slotState, 4u);
    EXPECT_EQ(bea.attributeA, 6u);
    EXPECT_EQ(bea.attributeC, 0x01020304u);
    EXPECT_EQ(bea.recordFlags, 0x2u);
    EXPECT_STREQ(session.tableA[15].name, "Cy");
    EXPECT_EQ(session.tableUpdateReceived, 1);

    session.tableUpdateReceived = 0;
    Bytes empty = Message(19, 16, 0);
    OnlineHandleSessionMessage(clients_[0], empty.data());
    EXPECT_EQ(session.tableUpdateReceived, 1) << "an empty table is still answered";

    session.tableUpdateReceived = 0;
    Bytes cut = Message(19, 16 + 72, 0);
    Put32(cut, 12, 2);
    PutText(cut, 16, "Dee");
    cut[16 + 64] = 5;
    OnlineHandleSessionMessage(clients_[0], cut.data());
    EXPECT_EQ(session.tableA[5].name[0], 0) << "a count past the message's length";
    EXPECT_EQ(session.tableUpdateReceived, 0);
}

} // namespace
