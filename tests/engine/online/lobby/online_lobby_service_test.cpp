// The lobby object and the lobby search against a live directory on 127.0.0.1: what a host
// publishes and in which order, what a search finds and reads, joins and their failures.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/online/lobby/online_lobby.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/online_directory.h"
#include "support/online_layer_scope.h"

namespace {

constexpr DWORD kWaitMs = 10000;

// Counts the lobby-data notices of the selected identity.
class LobbyDataSeen : public OnlineCallbackBase {
public:
    void Run(void*) override { ++count; }
    void RunResult(void*, bool, uint64_t) override {}
    int DataSize() const override { return 24; }
    int count = 0;
};

class OnlineLobbyService : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory_ = new test_support::OnlineDirectoryProcess;
        directory_->Start();
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(directory_->Running());
        service_ = std::make_unique<test_support::OnlineServiceScope>(directory_->Port(), "Ann");
        ASSERT_TRUE(service_->Started());
        layer_ = std::make_unique<test_support::OnlineLayerScope>(4, 0);
        ann_ = SteamUser()->OwnId();
        bob_ = service_->AddIdentity("Bob");
        ASSERT_GT(bob_, 0);
    }
    void TearDown() override
    {
        OnlineServiceSelectIdentity(0);
        layer_.reset();
        service_.reset();
    }

    // Steps the object as the online update does, dispatching for `identity`, until its
    // request has an answer; the step's last result.
    int StepUntilAnswered(OnlineLobbyObject& lobby, int identity)
    {
        OnlineServiceSelectIdentity(identity);
        const DWORD start = GetTickCount();
        int result = 0;
        while ((result = OnlineLobby_Step(&lobby)) == 0 && lobby.requestState == kOnlineLobbyRequested &&
               GetTickCount() - start < kWaitMs) {
            SteamAPI_RunCallbacks();
            Sleep(1);
        }
        return result;
    }

    // Bob's view of the lobby's data, fetched afresh.
    std::vector<std::pair<std::string, std::string>> DataSeenByBob(uint64_t lobby)
    {
        OnlineServiceSelectIdentity(bob_);
        LobbyDataSeen seen;
        SteamAPI_RegisterCallback(&seen, kOnlineLobbyDataUpdate);
        SteamMatchmaking()->RequestLobbyData(lobby);
        EXPECT_TRUE(test_support::PumpUntil(bob_, [&] { return seen.count > 0; }));
        SteamAPI_UnregisterCallback(&seen);
        OnlineServiceSelectIdentity(bob_);
        std::vector<std::pair<std::string, std::string>> data;
        for (int i = 0; i < SteamMatchmaking()->LobbyDataCount(lobby); ++i) {
            const char* key = nullptr;
            const char* value = nullptr;
            SteamMatchmaking()->LobbyDataByIndex(lobby, i, &key, &value);
            data.emplace_back(key, value);
        }
        OnlineServiceSelectIdentity(0);
        return data;
    }

    static test_support::OnlineDirectoryProcess* directory_;
    std::unique_ptr<test_support::OnlineServiceScope> service_;
    std::unique_ptr<test_support::OnlineLayerScope> layer_;
    uint64_t ann_ = 0;
    int bob_ = 0;
};

test_support::OnlineDirectoryProcess* OnlineLobbyService::directory_ = nullptr;

TEST_F(OnlineLobbyService, AHostWithPublishFlagsForFiveAndNineWritesExactlyItsKeysInOrder)
{
    OnlineStateBlock& block = layer_->Block();
    block.settingDescriptors[5][kOnlineSettingPublish] = 1;
    block.settingDescriptors[9][kOnlineSettingPublish] = 1;
    block.OnlineSessionSettings[2] = 3;
    block.OnlineSessionSettings[4] = 99;
    block.OnlineSessionSettings[5] = 6;
    block.OnlineSessionSettings[9] = -11;
    layer_->Session().peerCount = 1;
    OnlineLobbyObject lobby;
    OnlineLobby_Init(&lobby, 4);
    ASSERT_EQ(OnlineLobby_Create(&lobby), 0);
    EXPECT_EQ(lobby.requestState, kOnlineLobbyRequested);
    EXPECT_EQ(lobby.client, 0u);
    EXPECT_EQ(lobby.gameTypeCopy, 3);
    EXPECT_EQ(StepUntilAnswered(lobby, 0), 2);
    EXPECT_EQ(lobby.requestState, kOnlineLobbyInLobby);
    EXPECT_EQ(lobby.inLobby, 1u);
    const auto data = DataSeenByBob(lobby.lobbyId);
    ASSERT_EQ(data.size(), 7u);
    const std::vector<std::pair<std::string, std::string>> rest = {
        {"insession", "0"}, {"maxplayers", "4"}, {"noofplayers", "1"}, {"Attr2", "3"}, {"Attr5", "6"}, {"Attr9", "-11"}};
    EXPECT_EQ(data[0].first, "name");
    EXPECT_EQ(data[0].second.rfind("Ann's lobby ", 0), 0u) << data[0].second;
    const std::vector<std::pair<std::string, std::string>> written(data.begin() + 1, data.end());
    EXPECT_EQ(written, rest);

    // In session only while the game parameter is 0.
    OnlineLobby_SetInSession(&lobby, 1);
    EXPECT_STREQ(SteamMatchmaking()->LobbyData(lobby.lobbyId, "insession"), "1");
    block.gameParameter = 2;
    OnlineLobby_SetInSession(&lobby, 1);
    EXPECT_STREQ(SteamMatchmaking()->LobbyData(lobby.lobbyId, "insession"), "0");
    OnlineLobby_Release(&lobby);
    EXPECT_FALSE(lobby.gameCreated.Registered());
}

TEST_F(OnlineLobbyService, AClientEntersAndTakesTheOwnerAsTheSessionsHost)
{
    OnlineLobbyObject host;
    OnlineLobby_Init(&host, 4);
    OnlineLobby_Create(&host);
    ASSERT_EQ(StepUntilAnswered(host, 0), 2);
    OnlineServiceSelectIdentity(bob_);
    OnlineLobbyObject client;
    OnlineLobby_Init(&client, 4);
    EXPECT_EQ(OnlineLobby_Join(&client, host.lobbyId), 0);
    EXPECT_EQ(client.client, 1u);
    EXPECT_EQ(StepUntilAnswered(client, bob_), 2);
    EXPECT_EQ(client.lobbyId, host.lobbyId);
    EXPECT_EQ(layer_->Session().hostPlatformId, ann_);

    // A refused entry leaves no lobby and fails the step.
    OnlineServiceFaults faults;
    faults.refuseEnters = 1;
    OnlineServiceInjectFaults(faults);
    OnlineLobbyObject refused;
    OnlineLobby_Init(&refused, 4);
    OnlineLobby_Join(&refused, host.lobbyId);
    EXPECT_EQ(StepUntilAnswered(refused, bob_), 1);
    EXPECT_EQ(refused.lobbyId, 0u);
    EXPECT_EQ(refused.requestState, kOnlineLobbyIdle);
    OnlineServiceSelectIdentity(bob_);
    OnlineLobby_Release(&refused);
    OnlineLobby_Release(&client);
    OnlineServiceSelectIdentity(0);
    OnlineLobby_Release(&host);
}

TEST_F(OnlineLobbyService, AJoinIsNotMadeWhileACreationIsPendingAndAFailedCreationLeavesNoLobby)
{
    OnlineServiceFaults faults;
    faults.ioFailures = 1;
    OnlineServiceInjectFaults(faults);
    OnlineLobbyObject lobby;
    OnlineLobby_Init(&lobby, 4);
    OnlineLobby_Create(&lobby);
    ASSERT_TRUE(lobby.created.Pending());
    EXPECT_EQ(OnlineLobby_Join(&lobby, 12345), 0);
    EXPECT_EQ(lobby.client, 0u) << "the join was not made";
    EXPECT_FALSE(lobby.entered.Pending());
    EXPECT_EQ(StepUntilAnswered(lobby, 0), 1) << "the I/O failure fails the creation";
    EXPECT_EQ(lobby.lobbyId, 0u);
    OnlineLobby_Release(&lobby);
}

TEST_F(OnlineLobbyService, ASearchWithoutFilterFlagsFindsEveryLobbyNotInSessionUpToTwenty)
{
    // More lobbies than the table holds, and one in session.
    const int many = service_->AddIdentity("Many");
    ASSERT_GT(many, 0);
    OnlineServiceSelectIdentity(many);
    std::vector<uint64_t> lobbies;
    struct Made : OnlineCallbackBase {
        void Run(void*) override {}
        void RunResult(void* data, bool, uint64_t) override
        {
            OnlineLobbyCreatedData made{};
            std::memcpy(&made, data, sizeof made);
            ids->push_back(made.lobbyId);
        }
        int DataSize() const override { return 16; }
        std::vector<uint64_t>* ids = nullptr;
    };
    std::vector<std::unique_ptr<Made>> records;
    for (int i = 0; i < 23; ++i) {
        records.push_back(std::make_unique<Made>());
        records.back()->callbackId = kOnlineLobbyCreated;
        records.back()->ids = &lobbies;
        SteamAPI_RegisterCallResult(records.back().get(), SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4));
    }
    ASSERT_TRUE(test_support::PumpUntil(many, [&] { return lobbies.size() == 23; }));
    OnlineServiceSelectIdentity(many);
    for (size_t i = 0; i < lobbies.size(); ++i) {
        SteamMatchmaking()->SetLobbyData(lobbies[i], "insession", i == 0 ? "1" : "0");
        SteamMatchmaking()->SetLobbyData(lobbies[i], "name", ("Many's lobby " + std::to_string(i)).c_str());
        // Attributes of any value: no filter looks at them.
        SteamMatchmaking()->SetLobbyData(lobbies[i], i % 2 != 0 ? "Attr3" : "Attr4", std::to_string(i).c_str());
    }

    OnlineServiceSelectIdentity(bob_);
    layer_->Session().searchKind = 0;
    OnlineLobbySearch search;
    OnlineLobbySearch_Init(&search);
    ASSERT_EQ(OnlineLobbySearch_Request(&search), 1);
    EXPECT_EQ(OnlineLobbySearch_Request(&search), 0) << "busy";
    ASSERT_TRUE(test_support::PumpUntil(bob_, [&] { return search.status != kOnlineSearchWaiting; }));
    EXPECT_EQ(search.status, kOnlineSearchQuickRead);
    EXPECT_EQ(search.resultCount, 20u);
    OnlineServiceSelectIdentity(bob_);
    EXPECT_NE(SteamMatchmaking()->LobbyByIndex(20), 0u) << "the platform found more than the table holds";
    for (uint32_t i = 0; i < search.resultCount; ++i) {
        EXPECT_NE(search.results[i].lobbyId, lobbies[0]) << "a lobby in session is not found";
        const std::string expected = "Pending:" + std::to_string(int32_t(uint32_t(search.results[i].lobbyId)));
        EXPECT_EQ(search.results[i].name, expected) << "no data yet";
    }
    // The data come, and each result is read again.
    ASSERT_TRUE(test_support::PumpUntil(bob_, [&] {
        for (uint32_t i = 0; i < search.resultCount; ++i)
            if (std::strncmp(search.results[i].name, "Pending:", 8) == 0)
                return false;
        return true;
    }));
    int fromMany = 0;
    for (uint32_t i = 0; i < search.resultCount; ++i)
        fromMany += std::strncmp(search.results[i].name, "Many's lobby ", 13) == 0;
    EXPECT_GT(fromMany, 0);
    EXPECT_EQ(OnlineLobbySearch_Poll(&search), kOnlineSearchQuickRead);
    OnlineLobbySearch_Release(&search);
    OnlineServiceSelectIdentity(0);
    OnlineServiceRemoveIdentity(many);
}

TEST_F(OnlineLobbyService, TheInviteOverlayOpensOnlyWithALobbyObject)
{
    OnlineShowInviteOverlay();
    EXPECT_EQ(OnlineServiceGetCounts().overlayPages, 0);
    OnlineLobbyObject lobby;
    OnlineSetLobby(&lobby);
    OnlineShowInviteOverlay();
    EXPECT_EQ(OnlineServiceGetCounts().overlayPages, 1);
    OnlineSetLobby(nullptr);
}

} // namespace
