// The online service against a live directory process on 127.0.0.1: identities, lobbies,
// lists, peer packets, the dispatch rules and injected failures; and its offline start.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/online/directory_protocol.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "platform/online/online_startup.h"
#include "support/message_capture.h"
#include "support/online_directory.h"
#include "support/wait_until.h"

namespace {

using test_support::OnlineServiceScope;
using test_support::PumpUntil;

// Records what the service runs; a hook may act from inside the run.
class ServiceRecord : public OnlineCallbackBase {
public:
    explicit ServiceRecord(int size = 16) : size_(size) {}
    void Run(void* data) override
    {
        Keep(data, false, 0);
    }
    void RunResult(void* data, bool ioFailure, uint64_t handle) override
    {
        Keep(data, ioFailure, handle);
    }
    int DataSize() const override { return size_; }

    struct Seen {
        std::vector<uint8_t> data;
        bool ioFailure;
        uint64_t handle;
    };
    std::vector<Seen> seen;
    std::function<void()> hook;

    template <typename T>
    T As(size_t index) const
    {
        T value{};
        std::memcpy(&value, seen.at(index).data.data(), sizeof value);
        return value;
    }

private:
    void Keep(void* data, bool ioFailure, uint64_t handle)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        seen.push_back(Seen{std::vector<uint8_t>(bytes, bytes + 32), ioFailure, handle});
        if (hook)
            hook();
    }
    int size_;
};

// Held datagrams of the selected identity once the service has looked at its socket.
int HeldAfterPoll()
{
    uint32_t size = 0;
    SteamNetworking()->IsPacketAvailable(&size, 0);
    return OnlineServiceGetCounts().heldDatagrams;
}

// A value no earlier case of this process published: lists of the shared directory then hold
// only this case's lobbies.
int UniqueTag()
{
    static int counter = 0;
    return int(GetCurrentProcessId() % 100000) * 100 + ++counter;
}

class OnlineServiceTest : public ::testing::Test {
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
        ASSERT_TRUE(directory_->Running()) << "the directory did not start";
        service_ = std::make_unique<OnlineServiceScope>(directory_->Port(), "Ann");
        ASSERT_TRUE(service_->Started());
    }
    void TearDown() override
    {
        service_.reset();
    }

    // Creates a public lobby as the selected identity and waits for it; its id.
    uint64_t MakeLobby(int identity, int limit)
    {
        OnlineServiceSelectIdentity(identity);
        ServiceRecord created;
        created.callbackId = kOnlineLobbyCreated;
        const uint64_t handle = SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, limit);
        SteamAPI_RegisterCallResult(&created, handle);
        EXPECT_TRUE(PumpUntil(identity, [&] { return !created.seen.empty(); }));
        OnlineServiceSelectIdentity(0);
        return created.seen.empty() ? 0 : created.As<OnlineLobbyCreatedData>(0).lobbyId;
    }

    static test_support::OnlineDirectoryProcess* directory_;
    std::unique_ptr<OnlineServiceScope> service_;
};

test_support::OnlineDirectoryProcess* OnlineServiceTest::directory_ = nullptr;

TEST_F(OnlineServiceTest, EachIdentityGetsADistinctValidIdAndItsName)
{
    const uint64_t first = SteamUser()->OwnId();
    EXPECT_TRUE(PlatformIdIsValid(first));
    EXPECT_TRUE(SteamUser()->LoggedOn());
    EXPECT_TRUE(SteamAPI_IsSteamRunning());
    EXPECT_STREQ(SteamFriends()->PersonaName(), "Ann");
    const int bob = service_->AddIdentity("Bob");
    ASSERT_GT(bob, 0);
    ASSERT_TRUE(OnlineServiceSelectIdentity(bob));
    const uint64_t second = SteamUser()->OwnId();
    EXPECT_STREQ(SteamFriends()->PersonaName(), "Bob");
    EXPECT_TRUE(PlatformIdIsValid(second));
    EXPECT_NE(first, second);
    EXPECT_STREQ(SteamFriends()->FriendPersonaName(first), "Ann");
    OnlineServiceSelectIdentity(0);
}

TEST_F(OnlineServiceTest, CallResultsRunOnlyInsideTheDispatchWithTheirData)
{
    ServiceRecord created;
    created.callbackId = kOnlineLobbyCreated;
    const uint64_t handle = SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4);
    ASSERT_NE(handle, 0u);
    SteamAPI_RegisterCallResult(&created, handle);
    // The answer is on its way meanwhile; nothing but the dispatch may run it.
    Sleep(200);
    uint32_t size = 0;
    SteamNetworking()->IsPacketAvailable(&size, 0);
    SteamMatchmaking()->LobbyData(1, "name");
    EXPECT_TRUE(created.seen.empty());
    ASSERT_TRUE(PumpUntil(0, [&] { return !created.seen.empty(); }));
    ASSERT_EQ(created.seen.size(), 1u);
    EXPECT_EQ(created.seen[0].handle, handle);
    EXPECT_FALSE(created.seen[0].ioFailure);
    const OnlineLobbyCreatedData data = created.As<OnlineLobbyCreatedData>(0);
    EXPECT_EQ(data.result, kOnlineResultOk);
    EXPECT_TRUE(PlatformIdIsValid(data.lobbyId));
    EXPECT_EQ(SteamMatchmaking()->LobbyOwner(data.lobbyId), SteamUser()->OwnId());
    EXPECT_EQ(created.registrationFlags, 0) << "a call result is unregistered before it runs";
}

TEST_F(OnlineServiceTest, AReplacedHandlesResultNeverRuns)
{
    ServiceRecord created;
    created.callbackId = kOnlineLobbyCreated;
    const uint64_t first = SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4);
    SteamAPI_RegisterCallResult(&created, first);
    const uint64_t second = SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4);
    SteamAPI_UnregisterCallResult(&created, first);
    SteamAPI_RegisterCallResult(&created, second);
    ASSERT_TRUE(PumpUntil(0, [&] { return !created.seen.empty(); }));
    // Give the first answer every chance to arrive too.
    for (int i = 0; i < 50; ++i, Sleep(2))
        SteamAPI_RunCallbacks();
    ASSERT_EQ(created.seen.size(), 1u);
    EXPECT_EQ(created.seen[0].handle, second);
}

TEST_F(OnlineServiceTest, ACallbackUnregisteredByAnotherHandlerDoesNotRun)
{
    const int bob = service_->AddIdentity("Bob");
    ASSERT_GT(bob, 0);
    const uint64_t lobby = MakeLobby(0, 4);
    ASSERT_NE(lobby, 0u);
    ServiceRecord first(24);
    ServiceRecord second(24);
    SteamAPI_RegisterCallback(&first, kOnlineLobbyDataUpdate);
    SteamAPI_RegisterCallback(&second, kOnlineLobbyDataUpdate);
    first.hook = [&] {
        SteamAPI_UnregisterCallback(&second);
        SteamAPI_UnregisterCallback(&first);
    };
    ASSERT_TRUE(SteamMatchmaking()->RequestLobbyData(lobby));
    ASSERT_TRUE(SteamMatchmaking()->RequestLobbyData(lobby));
    ASSERT_TRUE(PumpUntil(0, [&] { return !first.seen.empty(); }));
    for (int i = 0; i < 50; ++i, Sleep(2))
        SteamAPI_RunCallbacks();
    EXPECT_EQ(first.seen.size(), 1u) << "it unregistered itself";
    EXPECT_TRUE(second.seen.empty());
    EXPECT_EQ(first.registrationFlags, 0);
    EXPECT_EQ(second.registrationFlags, 0);
}

TEST_F(OnlineServiceTest, AnOverlayPageIsReportedOpenThenClosedAtTheNextDispatch)
{
    ServiceRecord overlay(1);
    SteamAPI_RegisterCallback(&overlay, kOnlineOverlayActivated);
    SteamFriends()->OpenOverlayPage("LobbyInvite");
    EXPECT_TRUE(overlay.seen.empty()) << "only the dispatch runs callbacks";
    SteamAPI_RunCallbacks();
    ASSERT_EQ(overlay.seen.size(), 1u);
    EXPECT_EQ(overlay.seen[0].data[0], 1);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(overlay.seen.size(), 2u);
    EXPECT_EQ(overlay.seen[1].data[0], 0);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(overlay.seen.size(), 2u);
    EXPECT_EQ(OnlineServiceGetCounts().overlayPages, 1);
    SteamAPI_UnregisterCallback(&overlay);
}

TEST_F(OnlineServiceTest, AnInvitationReachesOnlyTheInvitedIdentityWithItsLobbyAndInviter)
{
    const int bob = service_->AddIdentity("Bob");
    const int cy = service_->AddIdentity("Cy");
    ASSERT_GT(bob, 0);
    ASSERT_GT(cy, 0);
    OnlineServiceSelectIdentity(bob);
    const uint64_t bobId = SteamUser()->OwnId();
    ServiceRecord bobHeard(16);
    SteamAPI_RegisterCallback(&bobHeard, kOnlineJoinRequested);
    OnlineServiceSelectIdentity(cy);
    ServiceRecord cyHeard(16);
    SteamAPI_RegisterCallback(&cyHeard, kOnlineJoinRequested);
    OnlineServiceSelectIdentity(0);
    const uint64_t annId = SteamUser()->OwnId();
    const uint64_t lobby = MakeLobby(0, 4);
    ASSERT_NE(lobby, 0u);
    EXPECT_FALSE(SteamMatchmaking()->InviteUserToLobby(lobby, 0));
    ASSERT_TRUE(SteamMatchmaking()->InviteUserToLobby(lobby, bobId));
    ASSERT_TRUE(PumpUntil(bob, [&] { return !bobHeard.seen.empty(); }));
    const OnlineJoinRequestedData heard = bobHeard.As<OnlineJoinRequestedData>(0);
    EXPECT_EQ(heard.lobbyId, lobby);
    EXPECT_EQ(heard.friendId, annId);
    for (int i = 0; i < 20; ++i, Sleep(2)) {
        OnlineServiceSelectIdentity(cy);
        SteamAPI_RunCallbacks();
    }
    OnlineServiceSelectIdentity(0);
    EXPECT_TRUE(cyHeard.seen.empty());
    EXPECT_EQ(bobHeard.seen.size(), 1u);
    OnlineServiceSelectIdentity(bob);
    SteamAPI_UnregisterCallback(&bobHeard);
    OnlineServiceSelectIdentity(cy);
    SteamAPI_UnregisterCallback(&cyHeard);
    OnlineServiceSelectIdentity(0);
}

TEST_F(OnlineServiceTest, ALobbyIsPublishedFoundByItsFiltersReadAndEntered)
{
    const int bob = service_->AddIdentity("Bob");
    ASSERT_GT(bob, 0);
    const uint64_t annId = SteamUser()->OwnId();
    const uint64_t lobby = MakeLobby(0, 4);
    ASSERT_NE(lobby, 0u);
    const int tag = UniqueTag();
    EXPECT_TRUE(SteamMatchmaking()->SetLobbyData(lobby, "name", "Ann's lobby 205"));
    EXPECT_TRUE(SteamMatchmaking()->SetLobbyData(lobby, "insession", "0"));
    EXPECT_TRUE(SteamMatchmaking()->SetLobbyData(lobby, "Attr9", std::to_string(tag).c_str()));
    EXPECT_TRUE(SteamMatchmaking()->SetLobbyData(lobby, "maxplayers", "010"));

    OnlineServiceSelectIdentity(bob);
    EXPECT_FALSE(SteamMatchmaking()->SetLobbyData(lobby, "name", "taken over")) << "only the owner writes";
    SteamMatchmaking()->AddNumericFilter("insession", 0, kOnlineCompareEqual);
    SteamMatchmaking()->AddNumericFilter("Attr9", tag, kOnlineCompareEqual);
    ServiceRecord listed(4);
    listed.callbackId = kOnlineLobbyMatchList;
    SteamAPI_RegisterCallResult(&listed, SteamMatchmaking()->RequestLobbyList());
    ASSERT_TRUE(PumpUntil(bob, [&] { return !listed.seen.empty(); }));
    OnlineServiceSelectIdentity(bob);
    ASSERT_EQ(listed.As<OnlineLobbyMatchListData>(0).lobbiesMatching, 1u);
    EXPECT_EQ(SteamMatchmaking()->LobbyByIndex(0), lobby);
    EXPECT_EQ(SteamMatchmaking()->LobbyByIndex(1), 0u);
    EXPECT_STREQ(SteamMatchmaking()->LobbyData(lobby, "name"), "") << "no data before it is asked for";

    ServiceRecord update(24);
    SteamAPI_RegisterCallback(&update, kOnlineLobbyDataUpdate);
    ASSERT_TRUE(SteamMatchmaking()->RequestLobbyData(lobby));
    ASSERT_TRUE(PumpUntil(bob, [&] { return !update.seen.empty(); }));
    OnlineServiceSelectIdentity(bob);
    EXPECT_EQ(update.As<OnlineLobbyDataUpdateData>(0).lobbyId, lobby);
    EXPECT_EQ(update.As<OnlineLobbyDataUpdateData>(0).success, 1);
    EXPECT_STREQ(SteamMatchmaking()->LobbyData(lobby, "name"), "Ann's lobby 205");
    EXPECT_STREQ(SteamMatchmaking()->LobbyData(lobby, "maxplayers"), "010");

    ServiceRecord entered(24);
    entered.callbackId = kOnlineLobbyEnter;
    SteamAPI_RegisterCallResult(&entered, SteamMatchmaking()->EnterLobby(lobby));
    ASSERT_TRUE(PumpUntil(bob, [&] { return !entered.seen.empty(); }));
    OnlineServiceSelectIdentity(bob);
    EXPECT_EQ(entered.As<OnlineLobbyEnterData>(0).response, kOnlineEnterSuccess);
    EXPECT_EQ(SteamMatchmaking()->LobbyOwner(lobby), annId);
    EXPECT_EQ(SteamMatchmaking()->LobbyMemberCount(lobby), 2);
    SteamAPI_UnregisterCallback(&update);
    OnlineServiceSelectIdentity(0);

    // A filter that no lobby of this case meets finds nothing.
    SteamMatchmaking()->AddNumericFilter("Attr9", tag + 1, kOnlineCompareEqual);
    ServiceRecord none(4);
    none.callbackId = kOnlineLobbyMatchList;
    SteamAPI_RegisterCallResult(&none, SteamMatchmaking()->RequestLobbyList());
    ASSERT_TRUE(PumpUntil(0, [&] { return !none.seen.empty(); }));
    EXPECT_EQ(none.As<OnlineLobbyMatchListData>(0).lobbiesMatching, 0u);
}

TEST_F(OnlineServiceTest, AFullLobbyRefusesAnotherMember)
{
    const int bob = service_->AddIdentity("Bob");
    ASSERT_GT(bob, 0);
    const uint64_t lobby = MakeLobby(0, 1);
    ASSERT_NE(lobby, 0u);
    OnlineServiceSelectIdentity(bob);
    ServiceRecord entered(24);
    entered.callbackId = kOnlineLobbyEnter;
    SteamAPI_RegisterCallResult(&entered, SteamMatchmaking()->EnterLobby(lobby));
    ASSERT_TRUE(PumpUntil(bob, [&] { return !entered.seen.empty(); }));
    EXPECT_NE(entered.As<OnlineLobbyEnterData>(0).response, kOnlineEnterSuccess);
    OnlineServiceSelectIdentity(0);
}

TEST_F(OnlineServiceTest, AnUnknownPeersPacketWaitsForItsAccept)
{
    const int bob = service_->AddIdentity("Bob");
    ASSERT_GT(bob, 0);
    const uint64_t annId = SteamUser()->OwnId();
    const uint16_t annPort = OnlineServiceUdpPort();
    OnlineServiceSelectIdentity(bob);
    const uint64_t bobId = SteamUser()->OwnId();
    const uint16_t bobPort = OnlineServiceUdpPort();
    const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(SteamNetworking()->SendPacket(annId, hello, sizeof hello, kOnlineSendUnreliable, 0));
    OnlineServiceSelectIdentity(0);

    ServiceRecord request(8);
    SteamAPI_RegisterCallback(&request, kOnlineSessionRequest);
    uint32_t size = 0;
    // Held, not readable, until accepted.
    ASSERT_TRUE(test_support::WaitUntil([&] { return HeldAfterPoll() == 1; }));
    EXPECT_FALSE(SteamNetworking()->IsPacketAvailable(&size, 0));
    EXPECT_TRUE(request.seen.empty()) << "1202 only runs inside the dispatch";
    ASSERT_TRUE(PumpUntil(0, [&] { return !request.seen.empty(); }));
    EXPECT_EQ(request.As<OnlineSessionRequestData>(0).remoteId, bobId);
    ASSERT_TRUE(SteamNetworking()->AcceptSession(bobId));
    ASSERT_TRUE(SteamNetworking()->IsPacketAvailable(&size, 0));
    EXPECT_EQ(size, sizeof hello);
    EXPECT_FALSE(SteamNetworking()->IsPacketAvailable(&size, 1)) << "another channel";
    OnlinePeerSessionState state{};
    ASSERT_TRUE(SteamNetworking()->GetSessionState(bobId, &state));
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.remoteIp, 0x7F000001u);
    EXPECT_EQ(state.remotePort, bobPort);
    uint8_t buffer[8] = {};
    uint64_t sender = 0;
    ASSERT_TRUE(SteamNetworking()->ReadPacket(buffer, sizeof buffer, &size, &sender, 0));
    EXPECT_EQ(sender, bobId);
    EXPECT_EQ(std::memcmp(buffer, hello, sizeof hello), 0);
    EXPECT_FALSE(SteamNetworking()->IsPacketAvailable(&size, 0));

    // The sender opened its side by sending: the answer needs no accept there.
    const uint8_t answer[2] = {1, 2};
    ASSERT_TRUE(SteamNetworking()->SendPacket(bobId, answer, sizeof answer, kOnlineSendUnreliable, 0));
    OnlineServiceSelectIdentity(bob);
    ASSERT_TRUE(test_support::WaitUntil([&] { return SteamNetworking()->IsPacketAvailable(&size, 0); }));
    ASSERT_TRUE(SteamNetworking()->GetSessionState(annId, &state));
    EXPECT_EQ(state.remotePort, annPort);
    OnlineServiceSelectIdentity(0);
    SteamAPI_UnregisterCallback(&request);
}

TEST_F(OnlineServiceTest, APacketLongerThanTheBufferIsTakenWithItsFullSize)
{
    const int bob = service_->AddIdentity("Bob");
    ASSERT_GT(bob, 0);
    const uint64_t annId = SteamUser()->OwnId();
    OnlineServiceSelectIdentity(bob);
    const uint64_t bobId = SteamUser()->OwnId();
    std::vector<uint8_t> big(700, 0x5A);
    ASSERT_TRUE(SteamNetworking()->SendPacket(annId, big.data(), uint32_t(big.size()), 0, 0));
    std::vector<uint8_t> tooBig(kOnlineDatagramMaxPayload + 1);
    EXPECT_FALSE(SteamNetworking()->SendPacket(annId, tooBig.data(), uint32_t(tooBig.size()), 0, 0));
    OnlineServiceSelectIdentity(0);
    ASSERT_TRUE(test_support::WaitUntil([&] { return HeldAfterPoll() == 1; }));
    ASSERT_TRUE(SteamNetworking()->AcceptSession(bobId));
    uint8_t small[16] = {};
    uint32_t size = 0;
    uint64_t sender = 0;
    ASSERT_TRUE(SteamNetworking()->ReadPacket(small, sizeof small, &size, &sender, 0));
    EXPECT_EQ(size, 700u);
    EXPECT_EQ(small[15], 0x5A);
    EXPECT_FALSE(SteamNetworking()->IsPacketAvailable(&size, 0));
}

TEST_F(OnlineServiceTest, InjectedFailuresReachTheCallResults)
{
    OnlineServiceFaults faults;
    faults.ioFailures = 1;
    faults.refuseCreates = 1;
    OnlineServiceInjectFaults(faults);
    ServiceRecord failed;
    failed.callbackId = kOnlineLobbyCreated;
    SteamAPI_RegisterCallResult(&failed, SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4));
    ASSERT_TRUE(PumpUntil(0, [&] { return !failed.seen.empty(); }));
    EXPECT_TRUE(failed.seen[0].ioFailure);
    ServiceRecord refused;
    refused.callbackId = kOnlineLobbyCreated;
    SteamAPI_RegisterCallResult(&refused, SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4));
    ASSERT_TRUE(PumpUntil(0, [&] { return !refused.seen.empty(); }));
    EXPECT_FALSE(refused.seen[0].ioFailure);
    EXPECT_NE(refused.As<OnlineLobbyCreatedData>(0).result, kOnlineResultOk);
    EXPECT_EQ(refused.As<OnlineLobbyCreatedData>(0).lobbyId, 0u);
    ServiceRecord made;
    made.callbackId = kOnlineLobbyCreated;
    SteamAPI_RegisterCallResult(&made, SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4));
    ASSERT_TRUE(PumpUntil(0, [&] { return !made.seen.empty(); }));
    EXPECT_EQ(made.As<OnlineLobbyCreatedData>(0).result, kOnlineResultOk) << "the faults were used up";
}

TEST_F(OnlineServiceTest, DroppedPacketsNeverArrive)
{
    const int bob = service_->AddIdentity("Bob");
    ASSERT_GT(bob, 0);
    const uint64_t annId = SteamUser()->OwnId();
    OnlineServiceSelectIdentity(bob);
    OnlineServiceFaults faults;
    faults.dropPackets = 1;
    OnlineServiceInjectFaults(faults);
    const uint8_t lost[1] = {1};
    const uint8_t kept[1] = {2};
    EXPECT_TRUE(SteamNetworking()->SendPacket(annId, lost, 1, 0, 0));
    EXPECT_TRUE(SteamNetworking()->SendPacket(annId, kept, 1, 0, 0));
    const uint64_t bobId = SteamUser()->OwnId();
    OnlineServiceSelectIdentity(0);
    ASSERT_TRUE(test_support::WaitUntil([&] { return HeldAfterPoll() == 1; }));
    SteamNetworking()->AcceptSession(bobId);
    uint8_t byte = 0;
    uint32_t size = 0;
    uint64_t sender = 0;
    ASSERT_TRUE(SteamNetworking()->ReadPacket(&byte, 1, &size, &sender, 0));
    EXPECT_EQ(byte, 2);
}

TEST_F(OnlineServiceTest, ALostDirectoryFailsWhatWasAskedAndStopsTheService)
{
    ServiceRecord pending;
    pending.callbackId = kOnlineLobbyMatchList;
    test_support::MessageCapture capture;
    SteamAPI_RegisterCallResult(&pending, SteamMatchmaking()->RequestLobbyList());
    OnlineServiceLoseDirectory();
    EXPECT_FALSE(SteamAPI_IsSteamRunning());
    EXPECT_FALSE(SteamUser()->LoggedOn());
    EXPECT_EQ(capture.CountStartingWith("OnlineServiceLoseDirectory:"), 1);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(pending.seen.size(), 1u);
    EXPECT_TRUE(pending.seen[0].ioFailure);
    EXPECT_EQ(SteamMatchmaking()->CreateLobby(kOnlineLobbyPublic, 4), 0u) << "nothing more is asked";
}

TEST(OnlineServiceLoss, EndingTheDirectoryProcessLosesTheServiceOnce)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    OnlineServiceScope service(directory.Port(), "Ann");
    ASSERT_TRUE(service.Started());
    test_support::MessageCapture capture;
    directory.Stop();
    EXPECT_TRUE(test_support::WaitUntil([] {
        SteamAPI_RunCallbacks();
        return !SteamAPI_IsSteamRunning();
    }));
    for (int i = 0; i < 10; ++i)
        SteamAPI_RunCallbacks();
    EXPECT_EQ(capture.CountStartingWith("SteamAPI_RunCallbacks:"), 1);
    EXPECT_FALSE(SteamUser()->LoggedOn());
    const uint8_t byte = 1;
    EXPECT_FALSE(SteamNetworking()->SendPacket(SteamUser()->OwnId() + 1, &byte, 1, 0, 0));
}

TEST(OnlineServiceOffline, WithoutADirectoryInitFailsAndSaysSoOnce)
{
    OnlineServiceStartup startup = OnlineServiceGetStartup();
    std::strcpy(startup.directoryAddress, "127.0.0.1");
    startup.directoryPort = test_support::FreeLoopbackPort();
    OnlineServiceSetStartup(startup);
    OnlineServiceResetOfflineNotice();
    test_support::MessageCapture capture;
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_FALSE(SteamAPI_IsSteamRunning());
    EXPECT_EQ(SteamUser(), nullptr);
    EXPECT_EQ(SteamMatchmaking(), nullptr);
    EXPECT_EQ(SteamNetworking(), nullptr);
    EXPECT_EQ(capture.CountStartingWith("SteamAPI_Init:"), 1);
    SteamAPI_RunCallbacks();  // does nothing, harmlessly
    OnlineServiceResetStartup();
}

// A call result of `identity` for the request `ask` makes, waited for.
ServiceRecord::Seen AskAs(int identity, int callbackId, const std::function<uint64_t()>& ask)
{
    OnlineServiceSelectIdentity(identity);
    ServiceRecord record;
    record.callbackId = callbackId;
    SteamAPI_RegisterCallResult(&record, ask());
    EXPECT_TRUE(PumpUntil(identity, [&] { return !record.seen.empty(); }));
    OnlineServiceSelectIdentity(0);
    return record.seen.empty() ? ServiceRecord::Seen{std::vector<uint8_t>(32), true, 0} : record.seen[0];
}

template <typename T>
T DataOf(const ServiceRecord::Seen& seen)
{
    T value{};
    std::memcpy(&value, seen.data.data(), sizeof value < seen.data.size() ? sizeof value : seen.data.size());
    return value;
}

// The users of a download, best first.
std::vector<uint64_t> Downloaded(int identity, uint64_t board, int kind, int32_t first, int32_t last)
{
    const auto seen = AskAs(identity, kOnlineLeaderboardDownloaded,
                            [&] { return SteamUserStats()->DownloadLeaderboardEntries(board, kind, first, last); });
    const auto data = DataOf<OnlineLeaderboardDownloadedData>(seen);
    std::vector<uint64_t> users;
    OnlineServiceSelectIdentity(identity);
    for (int i = 0; i < data.count; ++i) {
        OnlineLeaderboardRow row{};
        EXPECT_TRUE(SteamUserStats()->GetDownloadedLeaderboardEntry(data.entries, i, &row, nullptr, 0));
        EXPECT_EQ(row.globalRank > 0, true);
        users.push_back(row.user);
    }
    OnlineLeaderboardRow past{};
    EXPECT_FALSE(SteamUserStats()->GetDownloadedLeaderboardEntry(data.entries, data.count, &past, nullptr, 0));
    OnlineServiceSelectIdentity(0);
    return users;
}

TEST_F(OnlineServiceTest, BoardsKeepTheBetterScoreAndDownloadByRankAroundTheUserAndOfFriends)
{
    const int bob = service_->AddIdentity("Bob");
    const int cat = service_->AddIdentity("Cat");
    ASSERT_GT(bob, 0);
    ASSERT_GT(cat, 0);
    const std::string name = "Board" + std::to_string(UniqueTag());
    const auto found = AskAs(0, kOnlineLeaderboardFound, [&] { return SteamUserStats()->FindLeaderboard(name.c_str()); });
    const auto board = DataOf<OnlineLeaderboardFoundData>(found);
    ASSERT_EQ(board.found, 1);
    EXPECT_EQ(DataOf<OnlineLeaderboardFoundData>(AskAs(cat, kOnlineLeaderboardFound, [&] {
                  return SteamUserStats()->FindLeaderboard(name.c_str());
              })).board,
              board.board)
        << "one board by its name";
    const auto upload = [&](int who, int32_t score) {
        return DataOf<OnlineLeaderboardUploadedData>(AskAs(who, kOnlineLeaderboardUploaded, [&] {
            return SteamUserStats()->UploadLeaderboardScore(board.board, kOnlineUploadKeepBest, score, nullptr, 0);
        }));
    };
    EXPECT_EQ(upload(0, 50).newRank, 1);
    const auto worse = upload(0, 40);
    EXPECT_EQ(worse.success, 1);
    EXPECT_EQ(worse.changed, 0) << "the better score stays";
    EXPECT_EQ(upload(bob, 70).newRank, 1);
    EXPECT_EQ(upload(cat, 60).newRank, 2);
    OnlineServiceSelectIdentity(bob);
    const uint64_t bobId = SteamUser()->OwnId();
    OnlineServiceSelectIdentity(cat);
    const uint64_t catId = SteamUser()->OwnId();
    OnlineServiceSelectIdentity(0);
    const uint64_t annId = SteamUser()->OwnId();

    EXPECT_EQ(Downloaded(0, board.board, kOnlineDownloadGlobal, 1, 2), (std::vector<uint64_t>{bobId, catId}));
    EXPECT_EQ(SteamUserStats()->GetLeaderboardEntryCount(board.board), 3);
    EXPECT_EQ(Downloaded(0, board.board, kOnlineDownloadAroundUser, -1, 0), (std::vector<uint64_t>{catId, annId}));
    EXPECT_EQ(Downloaded(0, board.board, kOnlineDownloadGlobal, 4, 10), (std::vector<uint64_t>{}));
    EXPECT_EQ(Downloaded(0, board.board, kOnlineDownloadFriends, 0, 99), (std::vector<uint64_t>{annId}))
        << "no lobby shared yet";
    const uint64_t lobby = MakeLobby(0, 4);
    ASSERT_NE(lobby, 0u);
    AskAs(bob, kOnlineLobbyEnter, [&] { return SteamMatchmaking()->EnterLobby(lobby); });
    EXPECT_EQ(Downloaded(0, board.board, kOnlineDownloadFriends, 0, 99), (std::vector<uint64_t>{bobId, annId}));
    EXPECT_STREQ(SteamFriends()->FriendPersonaName(bobId), "Bob");
}

TEST_F(OnlineServiceTest, AchievementsAreSetThenStoredWithTheirNoticesAndAStoreCanFail)
{
    ServiceRecord received(24);
    ServiceRecord stored(16);
    ServiceRecord achieved(24);
    SteamAPI_RegisterCallback(&received, kOnlineUserStatsReceived);
    SteamAPI_RegisterCallback(&stored, kOnlineUserStatsStored);
    SteamAPI_RegisterCallback(&achieved, kOnlineAchievementStored);
    bool flag = true;
    EXPECT_FALSE(SteamUserStats()->GetAchievement("First", &flag)) << "before the statistics";
    ASSERT_TRUE(SteamUserStats()->RequestCurrentStats());
    ASSERT_TRUE(PumpUntil(0, [&] { return !received.seen.empty(); }));
    EXPECT_EQ(received.As<OnlineUserStatsReceivedData>(0).result, kOnlineResultOk);
    EXPECT_EQ(received.As<OnlineUserStatsReceivedData>(0).gameId, uint64_t(SteamUtils()->ApplicationId()));
    ASSERT_TRUE(SteamUserStats()->GetAchievement("First", &flag));
    EXPECT_FALSE(flag);
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("First", "name"), "First");
    EXPECT_STREQ(SteamUserStats()->GetAchievementDisplayAttribute("First", "desc"), "");

    OnlineServiceFaults faults;
    faults.storeNoConnection = 1;
    OnlineServiceInjectFaults(faults);
    ASSERT_TRUE(SteamUserStats()->SetAchievement("First"));
    ASSERT_TRUE(SteamUserStats()->StoreStats());
    ASSERT_TRUE(PumpUntil(0, [&] { return !stored.seen.empty(); }));
    EXPECT_EQ(stored.As<OnlineUserStatsStoredData>(0).result, kOnlineResultNoConnection);
    EXPECT_TRUE(achieved.seen.empty()) << "nothing was stored";
    ASSERT_TRUE(SteamUserStats()->StoreStats());
    ASSERT_TRUE(PumpUntil(0, [&] { return stored.seen.size() == 2 && !achieved.seen.empty(); }));
    EXPECT_EQ(stored.As<OnlineUserStatsStoredData>(1).result, kOnlineResultOk);
    const std::string name(reinterpret_cast<const char*>(achieved.seen[0].data.data()) + offsetof(OnlineAchievementStoredData, name));
    EXPECT_EQ(name.substr(0, 5), "First");
    ASSERT_TRUE(SteamUserStats()->GetAchievement("First", &flag));
    EXPECT_TRUE(flag);
    const std::string tooLong(kOnlineAchievementNameSize, 'x');
    EXPECT_FALSE(SteamUserStats()->SetAchievement(tooLong.c_str()));
    SteamAPI_UnregisterCallback(&received);
    SteamAPI_UnregisterCallback(&stored);
    SteamAPI_UnregisterCallback(&achieved);
}

} // namespace
