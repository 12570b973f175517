// The state machine's questions about the player tables and the lobby id rule, as tables.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/transport/net_transport.h"
#include "support/online_layer_scope.h"

namespace {

struct IdCase {
    const char* what;
    uint64_t id;
    bool valid;
};

void PrintTo(const IdCase& c, std::ostream* out)
{
    *out << c.what;
}

// universe << 56 | type << 52 | instance << 32 | account
constexpr uint64_t MakeId(uint64_t universe, uint64_t type, uint64_t instance, uint64_t account)
{
    return universe << 56 | type << 52 | instance << 32 | account;
}

class OnlineLobbyIdRule : public testing::TestWithParam<IdCase> {};

TEST_P(OnlineLobbyIdRule, AcceptsOnlyTheTypesAndUniversesItNames)
{
    EXPECT_EQ(OnlinePlatformIdValid(GetParam().id), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlineLobbyIdRule,
    testing::Values(IdCase{"Zero", 0, false}, IdCase{"ChatWithAccount", MakeId(1, 7, 0, 5), true},
                    IdCase{"ChatWithoutAccount", MakeId(1, 7, 0, 0), false},
                    IdCase{"ChatWithInstance", MakeId(1, 7, 1, 5), false},
                    IdCase{"IndividualInstanceFour", MakeId(1, 1, 4, 9), true},
                    IdCase{"IndividualInstanceFive", MakeId(1, 1, 5, 9), false},
                    IdCase{"IndividualWithoutAccount", MakeId(1, 1, 1, 0), false},
                    IdCase{"ServerWithAccount", MakeId(2, 3, 77, 1), true},
                    IdCase{"ServerWithoutAccount", MakeId(2, 3, 0, 0), false},
                    IdCase{"OtherTypeWithoutAccount", MakeId(3, 4, 0, 0), true},
                    IdCase{"TypeTen", MakeId(5, 10, 0, 1), true}, IdCase{"TypeEleven", MakeId(1, 11, 0, 1), false},
                    IdCase{"TypeZero", MakeId(1, 0, 0, 1), false}, IdCase{"UniverseZero", MakeId(0, 7, 0, 1), false},
                    IdCase{"UniverseSix", MakeId(6, 7, 0, 1), false}),
    [](const testing::TestParamInfo<IdCase>& info) { return std::string(info.param.what); });

TEST(OnlineRemotePlayers, AnyoneInSessionAwayFromTheHostCountsUnlessTheOptionSaysNot)
{
    test_support::OnlineLayerScope layer;
    EXPECT_TRUE(OnlineNoRemotePlayers());
    OnlineUserRecord& record = layer.Session().tableA[2];
    record.transportIndex = 3;
    record.slotState = 2;
    EXPECT_TRUE(OnlineNoRemotePlayers()) << "joined but not yet in session";
    record.slotState = 4;
    EXPECT_FALSE(OnlineNoRemotePlayers());
    record.transportIndex = 0;
    EXPECT_TRUE(OnlineNoRemotePlayers()) << "a second player on the host's machine";
    record.transportIndex = 3;
    layer.Block().optionFlags = 0x8;
    EXPECT_FALSE(OnlineNoRemotePlayers());
    layer.Block().optionFlags = 0;
    record.slotState = 0;
    layer.Block().optionFlags = 0x8;
    EXPECT_FALSE(OnlineNoRemotePlayers()) << "the option answers false whoever plays";
}

TEST(OnlineOwnRecord, IsPresentOnTheHostAndOnAClientOnceAnActiveRecordCarriesItsIndex)
{
    test_support::OnlineLayerScope layer;
    OnlineLobbyObject lobby;
    OnlineSetLobby(&lobby);
    lobby.client = 0;
    EXPECT_TRUE(OnlineIsOwnRecordPresent());
    lobby.client = 1;
    EXPECT_FALSE(OnlineIsOwnRecordPresent()) << "no transport context";
    NetContext context{};
    context.ownIndex = 2;
    layer.Session().transportContext = &context;
    OnlineUserRecord& record = layer.Session().tableA[5];
    record.transportIndex = 2;
    EXPECT_FALSE(OnlineIsOwnRecordPresent()) << "not active";
    record.active = 1;
    EXPECT_TRUE(OnlineIsOwnRecordPresent());
    record.transportIndex = 1;
    EXPECT_FALSE(OnlineIsOwnRecordPresent());
    layer.Session().transportContext = nullptr;
    OnlineSetLobby(nullptr);
}

TEST(OnlinePlayerTablesReset, ClearsTableAAndTheMasksAndReArmsTheLobbysBuffer)
{
    test_support::OnlineLayerScope layer;
    OnlineLobbyObject lobby;
    OnlineSetLobby(&lobby);
    OnlineTableSync_SetBuffer(&lobby.tableSync, kOnlineTableSyncBudget);
    lobby.tableSync.columns[3].hashes[1] = 0x1234;
    lobby.tableSync.peerCursor = 3;
    OnlineSession& session = layer.Session();
    session.tableA[1].slotState = 4;
    session.tableA[1].name[0] = 'x';
    session.tableB[1].slotState = 4;
    session.tableAValid = session.tableBValid = 1;
    session.peerCount = 3;
    layer.Block().playerMasks[5] = 0x3;
    layer.Block().playerMasks[7] = 1;
    layer.Block().playerMasks[6] = 0x3;

    OnlinePlayerTables_Reset();
    EXPECT_EQ(session.tableA[1].slotState, 0u);
    EXPECT_EQ(session.tableA[1].name[0], 0);
    EXPECT_EQ(session.tableB[1].slotState, 4u) << "table B is kept";
    EXPECT_EQ(session.tableAValid, 0);
    EXPECT_EQ(session.tableBValid, 0);
    EXPECT_EQ(session.peerCount, 0);
    EXPECT_EQ(layer.Block().playerMasks[5], 0u);
    EXPECT_EQ(layer.Block().playerMasks[7], 0u);
    EXPECT_EQ(layer.Block().playerMasks[6], 0x3u);
    EXPECT_EQ(lobby.tableSync.columns[3].hashes[1], 0u);
    EXPECT_EQ(lobby.tableSync.peerCursor, 0);
    EXPECT_EQ(lobby.tableSync.budget, 504u);
    EXPECT_EQ(OnlineTableSync_Buffer(), &lobby.tableSync);
    OnlineTableSync_SetBuffer(nullptr, 0);
    OnlineSetLobby(nullptr);
}

} // namespace
