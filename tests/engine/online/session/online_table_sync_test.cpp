// The host's player-table synchronisation towards its clients (kind 19 out, kind 20 back) on
// the test's clock, the host's per-frame table step, and the host's refusal of messages that
// claim more than they carry or another player's record.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "engine/online/p2p/online_p2p.h"
#include "online_message_wire_fixture.h"

namespace {

using namespace online_message_test;

class OnlineTableSync : public OnlineMessageWire {
protected:
    OnlineTableSync() : OnlineMessageWire(16) {}

    void SixteenPlayers()
    {
        for (int i = 0; i < 16; ++i) {
            std::snprintf(names_[i], sizeof names_[i], "Player %d", i);
            InSession(i, names_[i], uint8_t(i == 0 ? 0 : 1));
        }
        OnlineTableSync_Snapshot(0);
    }

    // The record indices of a kind-19 message, checking its count and length.
    static std::vector<int> Records(const Bytes& message)
    {
        EXPECT_EQ(Get32(message, 8), 19u);
        const uint32_t count = Get32(message, 12);
        EXPECT_EQ(message.size(), 16 + 72 * size_t(count));
        std::vector<int> records;
        for (uint32_t n = 0; n < count && 16 + 72 * (n + 1) <= message.size(); ++n)
            records.push_back(message[16 + 72 * n + 64]);
        return records;
    }

    // The client's answer after taking the entries: every hash it now knows.
    Bytes Answer(uint8_t sender, const std::vector<int>& known)
    {
        Bytes answer = Message(20, 20 + 4 * int(known.size()), sender);
        uint64_t mask = 0;
        for (size_t k = 0; k < known.size(); ++k) {
            mask |= uint64_t(1) << known[k];
            Put32(answer, 20 + 4 * k, HashName(names_[known[k]]));
        }
        Put32(answer, 12, uint32_t(mask));
        Put32(answer, 16, uint32_t(mask >> 32));
        return answer;
    }

    static std::vector<int> Range(int from, int to)
    {
        std::vector<int> r;
        for (int i = from; i < to; ++i)
            r.push_back(i);
        return r;
    }

    char names_[16][16] = {};
};

TEST_F(OnlineTableSync, SixteenDifferingPlayersGoInSevenSevenAndTwo)
{
    JoinClients(1);
    SixteenPlayers();
    std::vector<int> known;
    for (const std::vector<int>& expected : {Range(0, 7), Range(7, 14), Range(14, 16)}) {
        OnlineTableSync_Send();
        std::vector<Bytes> sent = TakeMessages();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][7], 1);
        EXPECT_EQ(Records(sent[0]), expected);
        OnlineTableSync_Send();
        EXPECT_TRUE(TakeMessages().empty()) << "nothing while the table is in flight";
        known.insert(known.end(), expected.begin(), expected.end());
        Bytes answer = Answer(1, known);
        OnlineHostHandleSessionMessage(host_, answer.data());
    }
    EXPECT_EQ(buffer_.columns[1].hashes[15], HashName("Player 15"));
    OnlineTableSync_Send();
    EXPECT_TRUE(TakeMessages().empty()) << "a client that reported every hash is sent nothing";
}

TEST_F(OnlineTableSync, AnEntryCarriesTheRecordsFields)
{
    JoinClients(1);
    OnlineUserRecord& record = InSession(3, "Eve", 1);
    record.privateSlot = 1;
    record.attributeA = 2;
    record.attributeC = 0xA0B0C0D0;
    OnlineTableSync_Snapshot(0);
    OnlineTableSync_Send();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    Bytes want(16 + 72, 0);
    Put32(want, 8, 19);
    Put32(want, 12, 1);
    PutText(want, 16, "Eve");
    want[16 + 64] = 3;
    want[16 + 65] = 1;
    want[16 + 66] = 4;
    want[16 + 67] = 2;
    Put32(want, 16 + 68, 0xA0B0C0D0);
    ASSERT_EQ(sent[0].size(), want.size());
    EXPECT_EQ(sent[0][1], 0);
    for (size_t i = 8; i < want.size(); ++i)
        ASSERT_EQ(sent[0][i], want[i]) << "byte " << i;
}

TEST_F(OnlineTableSync, ALostAnswerIsCoveredAfterFifteenHundredMilliseconds)
{
    JoinClients(1);
    SixteenPlayers();
    OnlineTableSync_Send();
    ASSERT_EQ(TakeMessages().size(), 1u);
    test_support::g_testTicks += 1499;
    OnlineTableSync_Send();
    OnlineTableSync_Send();
    EXPECT_TRUE(TakeMessages().empty());
    test_support::g_testTicks += 1;
    OnlineTableSync_Send();
    OnlineTableSync_Send();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Records(sent[0]), Range(0, 7)) << "the same entries again";
}

TEST_F(OnlineTableSync, EachClientIsServedInTurn)
{
    JoinClients(2);
    OnlineSession& session = layer_.Session();
    session.maximumPlayers = 4;
    InSession(0, "host", 0);
    InSession(1, "one", 1);
    InSession(2, "two", 2);
    OnlineTableSync_Snapshot(0);
    OnlineTableSync_Send();
    OnlineTableSync_Send();
    std::vector<Bytes> sent = TakeMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][7], 1);
    EXPECT_EQ(sent[1][7], 2);
    EXPECT_EQ(Records(sent[1]), Range(0, 3));
}

TEST_F(OnlineTableSync, AnswersThatClaimMoreThanTheyCarryOrComeFromNoPeerAreIgnored)
{
    SixteenPlayers();
    buffer_.columns[1].inFlight = 1;
    Bytes answer = Answer(1, Range(0, 4));
    answer[2] = uint8_t(answer.size() - 4);
    OnlineHostHandleSessionMessage(host_, answer.data());
    EXPECT_EQ(buffer_.columns[1].hashes[0], 0u);
    EXPECT_EQ(buffer_.columns[1].inFlight, 1u);

    Bytes stranger = Answer(16, Range(0, 4));
    OnlineHostHandleSessionMessage(host_, stranger.data());
    for (int c = 1; c < 16; ++c)
        EXPECT_EQ(buffer_.columns[c].hashes[0], 0u) << "column " << c;

    const uint32_t ownView = buffer_.columns[0].hashes[5];
    Bytes fromHost = Answer(0, Range(0, 4));
    OnlineHostHandleSessionMessage(host_, fromHost.data());
    EXPECT_EQ(buffer_.columns[0].hashes[5], ownView) << "the host's own view stays";

    Bytes whole = Answer(1, Range(0, 4));
    OnlineHostHandleSessionMessage(host_, whole.data());
    EXPECT_EQ(buffer_.columns[1].hashes[3], HashName("Player 3"));
    EXPECT_EQ(buffer_.columns[1].hashes[4], 0u);
    EXPECT_EQ(buffer_.columns[1].inFlight, 0u);
}

struct DescriptionCase {
    const char* what;
    uint32_t record;
    uint8_t sender;
    uint8_t slotOwner;
    bool taken;
};

void PrintTo(const DescriptionCase& c, std::ostream* out)
{
    *out << c.what;
}

class OnlineHostDescription : public OnlineMessageWire, public testing::WithParamInterface<DescriptionCase> {};

TEST_P(OnlineHostDescription, IsTakenOnlyIntoTheSendersOwnRecord)
{
    const DescriptionCase& c = GetParam();
    OnlineSession& session = layer_.Session();
    for (OnlineUserRecord& record : session.tableA) {
        record.transportIndex = c.slotOwner;
        record.recordFlags = 0x1;
    }
    Bytes description = Message(0, 284, c.sender);
    PutText(description, 12 + 148, "Mal");
    Put32(description, 12 + 212, c.record);
    OnlineHostHandleSessionMessage(host_, description.data());
    int taken = -1;
    for (int i = 0; i < 16; ++i)
        if (session.tableA[i].name[0] != 0)
            taken = i;
    EXPECT_EQ(taken, c.taken ? int(c.record) : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineHostDescription,
    testing::Values(DescriptionCase{"OwnRecord", 2, 1, 1, true}, DescriptionCase{"LastRecord", 3, 2, 2, true},
                    DescriptionCase{"AnotherPlayersRecord", 2, 1, 2, false},
                    DescriptionCase{"PastMaximumPlayers", 4, 1, 1, false},
                    DescriptionCase{"PastTheTable", 16, 1, 1, false},
                    DescriptionCase{"FarPastTheTable", 0x7fffffff, 1, 1, false}),
    [](const testing::TestParamInfo<DescriptionCase>& info) { return std::string(info.param.what); });

struct StepCase {
    const char* what;
    uint32_t before;
    uint32_t after;
    uint32_t active;
    uint8_t transportIndex;
    bool stale;
    bool described;
    bool tableSent;
};

void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.what;
}

class OnlineHostTableStep : public OnlineMessageWire, public testing::WithParamInterface<StepCase> {};

TEST_P(OnlineHostTableStep, MovesASlotOnAndDescribesTheSessionOnChange)
{
    const StepCase& c = GetParam();
    JoinClients(1);
    OnlineLobbyObject lobby;
    OnlineSetLobby(&lobby);
    lobby.dataChanged = 1;
    OnlineUserRecord& record = layer_.Session().tableA[1];
    record.slotState = c.before;
    record.transportIndex = 1;
    record.expected = 1;
    std::strcpy(record.name, "one");
    OnlineHostPlayerTableStep();
    EXPECT_EQ(record.slotState, c.after);
    EXPECT_EQ(record.active, c.active);
    EXPECT_EQ(record.transportIndex, c.transportIndex);
    EXPECT_EQ(buffer_.columns[1].stale != 0, c.stale);
    int descriptions = 0, tables = 0;
    for (const Bytes& message : TakeMessages()) {
        descriptions += Get32(message, 8) == 2;
        tables += Get32(message, 8) == 19;
    }
    EXPECT_EQ(descriptions, c.described ? 1 : 0);
    EXPECT_EQ(tables, c.tableSent ? 1 : 0);
    EXPECT_EQ(lobby.dataChanged, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineHostTableStep,
    // A joined player's entry reaches its client in the same step, which clears the stale mark.
    testing::Values(StepCase{"JoiningBecomesJoined", 1, 2, 0, 1, false, false, false},
                    StepCase{"JoinedEntersTheSession", 2, 4, 1, 1, false, true, true},
                    StepCase{"InSessionStaysActive", 4, 4, 1, 1, false, false, false},
                    StepCase{"LeavingFreesTheRecord", 5, 0, 0, 254, true, true, false},
                    StepCase{"ReturningIsInSessionAgain", 6, 4, 1, 1, false, false, false},
                    StepCase{"FreeStaysFree", 0, 0, 0, 1, false, false, false}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.what); });

TEST_F(OnlineMessageWire, ChangedSettingsAreDescribedByTheHostStep)
{
    JoinClients(1);
    OnlineLobbyObject lobby;
    OnlineSetLobby(&lobby);
    OnlineSetSessionSetting(0, 1);
    OnlineHostPlayerTableStep();
    int descriptions = 0;
    for (const Bytes& message : TakeMessages())
        descriptions += Get32(message, 8) == 2;
    EXPECT_EQ(descriptions, 1);
    EXPECT_EQ(OnlineGetSessionSetting(0), 0);
    OnlineHostPlayerTableStep();
    EXPECT_TRUE(TakeMessages().empty());
}

TEST(OnlinePeerGoneLink, ForgetsThePlatformUserOfTheIndexOnly)
{
    test_support::OnlineLayerScope layer;
    OnlineP2PLink link;
    OnlineSetP2PLink(&link);
    OnlineP2P_SetPeerId(3, 0x1100000000000003ull);
    OnlineP2P_SetPeerId(4, 0x1100000000000004ull);
    NetContext context{};
    OnlinePeerGone(&context, 3);
    EXPECT_EQ(OnlineP2P_GetPeerId(3), 0u);
    EXPECT_EQ(OnlineP2P_GetPeerId(4), 0x1100000000000004ull);
    OnlinePeerGone(&context, 3);
    OnlinePeerGone(&context, 40);
    EXPECT_EQ(OnlineP2P_GetPeerId(4), 0x1100000000000004ull);
}

} // namespace
