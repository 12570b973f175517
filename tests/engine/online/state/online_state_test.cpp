// The online state block, the session record and their accessors, with the block filled as the
// front end fills it.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"

namespace {

// Attaches a block filled as the front end's set-up fills it and a zeroed session record;
// detaches both and clears the layer's sources, event callback and feature word afterwards.
class OnlineStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        block_ = new OnlineStateBlock{};
        block_->callbackArgument = 77;
        block_->maximumPlayerCount = 4;
        block_->localPlayerCount = 1;
        block_->OnlineSessionSettings[5] = 1;
        ASSERT_EQ(OnlineStateBlock_Attach(block_), 1);
        session_ = new OnlineSession{};
        session_->maximumPlayers = block_->maximumPlayerCount;
        OnlineSetSession(session_);
        savedSources_ = OnlineSetLayerSources(OnlineLayerSources{});
        savedFeatures_ = OnlineFeatureDisable;
    }

    void TearDown() override
    {
        OnlineSetSession(nullptr);
        OnlineStateBlock_Detach();
        OnlineClearEventCallback();
        OnlineSetLayerSources(savedSources_);
        OnlineFeatureDisable = savedFeatures_;
        delete session_;
        delete block_;
    }

    OnlineStateBlock* block_ = nullptr;
    OnlineSession* session_ = nullptr;
    OnlineLayerSources savedSources_;
    uint32_t savedFeatures_ = 0;
};

TEST(OnlineStateBeforeStart, EveryAccessorAnswersZeroFalseOrNull)
{
    ASSERT_EQ(OnlineGetStateBlock(), nullptr);
    ASSERT_EQ(OnlineGetSession(), nullptr);
    EXPECT_EQ(OnlineStateBlock_Attach(nullptr), 0);
    EXPECT_EQ(OnlineGetStateBlock(), nullptr);
    OnlineSetSessionSetting(3, 9);
    OnlineMarkSettingsChanged();
    EXPECT_EQ(OnlineGetSessionSetting(3), 0);
    EXPECT_EQ(OnlineGetSessionSetting(0), 0);
    EXPECT_FALSE(OnlineIsHost());
    EXPECT_FALSE(OnlineIsOnlineReady());
    EXPECT_EQ(OnlineState_GetUserRecord(0, 0), nullptr);
    EXPECT_EQ(OnlineState_GetMatchEntry(0), 0u);
    OnlineSetPlayerReady(0);
    OnlineClearAllReady();
    uint16_t name[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int length = 8;
    OnlineGetUserName(0, name, nullptr, &length, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(OnlineGetMenuState(), nullptr);
}

struct SettingCase {
    const char* name;
    int index;
    int32_t stored;
    int32_t value;
    int32_t changedAfter;  // setting 0 afterwards, from 0 before
    int32_t storedAfter;   // OnlineGetSessionSetting(index) afterwards (0 for an index it ignores)
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnlineSessionSetting : public OnlineStateTest, public testing::WithParamInterface<SettingCase> {};

TEST_P(OnlineSessionSetting, OnlyARealChangeRaisesSettingZero)
{
    const SettingCase& c = GetParam();
    if (c.index >= 0 && c.index < kOnlineSessionSettingCount)
        block_->OnlineSessionSettings[c.index] = c.stored;
    OnlineSetSessionSetting(c.index, c.value);
    EXPECT_EQ(block_->OnlineSessionSettings[0], c.changedAfter);
    EXPECT_EQ(OnlineGetSessionSetting(c.index), c.storedAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineSessionSetting,
                         testing::Values(SettingCase{"SameValue", 4, 8, 8, 0, 8},
                                         SettingCase{"OtherValue", 4, 8, 6, 1, 6},
                                         SettingCase{"LastIndex", 18, 0, -3, 1, -3},
                                         SettingCase{"IndexNineteenIgnored", 19, 0, 5, 0, 0},
                                         SettingCase{"NegativeIndexIgnored", -1, 0, 5, 0, 0},
                                         SettingCase{"ZeroItselfIsTheFlag", 0, 0, 1, 1, 1}),
                         [](const testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

TEST_F(OnlineStateTest, SettingsNeedTheSessionRecordToChangeAndMarkingRaisesTheFlag)
{
    OnlineSetSession(nullptr);
    OnlineSetSessionSetting(2, 7);
    EXPECT_EQ(block_->OnlineSessionSettings[2], 0) << "no session record yet";
    EXPECT_EQ(OnlineGetSessionSetting(5), 1) << "reading needs only the block";
    OnlineSetSession(session_);
    OnlineMarkSettingsChanged();
    EXPECT_EQ(block_->OnlineSessionSettings[0], 1);
}

const char* TwentyCharacterName()
{
    return "ABCDEFGHIJKLMNOPQRST";
}

TEST_F(OnlineStateTest, UserNameIsCutToTheBufferWithATerminator)
{
    OnlineLayerSources sources;
    sources.personaName = TwentyCharacterName;
    OnlineSetLayerSources(sources);
    uint16_t first[10];
    uint16_t second[32];
    std::memset(first, 0xEE, sizeof first);
    std::memset(second, 0xEE, sizeof second);
    int length = 10;
    int length2 = 32;
    OnlineGetUserName(0, first, second, &length, &length2);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(length2, 20);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(first[i], uint16_t('A' + i)) << i;
    EXPECT_EQ(first[9], 0);
    EXPECT_EQ(second[19], uint16_t('T'));
    EXPECT_EQ(second[20], 0);
    EXPECT_EQ(second[31], 0) << "the buffer is cleared first";

    // Only local user 0 has a name; a missing buffer reports length 0.
    length = 10;
    OnlineGetUserName(1, first, nullptr, &length, &length2);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(length2, 0);
    EXPECT_EQ(first[0], 0);
}

TEST_F(OnlineStateTest, PlayerNameComesFromTheRecordsWideName)
{
    OnlineUserRecord record = {};
    const char16_t text[] = u"Player";
    for (int i = 0; text[i] != 0; ++i)
        record.wideName[i] = uint16_t(text[i]);
    uint16_t buffer[4];
    int length = 4;
    int length2 = 0;
    OnlineGetPlayerName(&record, buffer, nullptr, &length, &length2);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[0], uint16_t('P'));
    EXPECT_EQ(buffer[3], 0);
    length = 4;
    OnlineGetPlayerName(nullptr, buffer, nullptr, &length, &length2);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], 0);
}

int g_lobbyFlag = -1;
NetContext* g_replicatorContext = nullptr;
int LobbyFlag()
{
    return g_lobbyFlag;
}
NetContext* ReplicatorContext()
{
    return g_replicatorContext;
}

struct HostCase {
    const char* name;
    int lobby;            // -1 none, else the lobby's client flag
    int replicatorIndex;  // -1 no replicator context, else its own index
    bool host;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnlineIsHostOrder : public OnlineStateTest, public testing::WithParamInterface<HostCase> {};

TEST_P(OnlineIsHostOrder, TheLobbyDecidesBeforeTheReplicatorsContext)
{
    const HostCase& c = GetParam();
    NetContext context = {};
    context.ownIndex = uint8_t(c.replicatorIndex);
    g_lobbyFlag = c.lobby;
    g_replicatorContext = c.replicatorIndex >= 0 ? &context : nullptr;
    OnlineLayerSources sources;
    sources.lobbyClientFlag = LobbyFlag;
    sources.replicatorContext = ReplicatorContext;
    OnlineSetLayerSources(sources);
    EXPECT_EQ(OnlineIsHost(), c.host);
    EXPECT_EQ(OnlineIsOnlineReady(), c.lobby >= 0);
    g_replicatorContext = nullptr;
    g_lobbyFlag = -1;
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineIsHostOrder,
                         testing::Values(HostCase{"LobbyHostOverClientContext", 0, 2, true},
                                         HostCase{"LobbyClientOverHostContext", 1, 0, false},
                                         HostCase{"NoLobbyHostContext", -1, 0, true},
                                         HostCase{"NoLobbyClientContext", -1, 3, false},
                                         HostCase{"NoLobbyNoContext", -1, -1, false}),
                         [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

// Each field set to a value of its own, then the wire bytes checked at offsets listed here by
// hand, little-endian.
TEST(OnlineUserRecordWire, FieldsLieAtTheirOffsetsAndReadBackWhole)
{
    OnlineUserRecord r = {};
    r.transportIndex = 3;
    r.ready = 0x01020304;
    r.active = 0x11121314;
    r.recordFlags = 0x13;
    r.latency = 250;
    r.wideName[0] = 0x4142;
    r.wideName[63] = 0x5152;
    std::strcpy(r.name, "Zed");
    r.name[63] = 'q';
    r.ownIndex = 2;
    r.expected = 1;
    r.takenClear = 0xA1A2A3A4;
    r.attributeC = 0xC0C1C2C3;
    r.slotState = 4;
    r.attributeA = 0xA0B0C0D0;
    r.statusFlag1 = 5;
    r.local = 6;
    r.statusFlag3 = 7;
    r.statusFlag4 = 8;
    r.privateSlot = 9;
    r.statusValue = 0xBEEF;
    r.statusWord2 = 0xCAFEBABE;
    r.statusWord = 0x809B;
    r.lastStatusSent = 0x1234;
    r.frameCleared = 1;
    r.joinedPulse = 1;
    std::vector<uint8_t> bytes(kOnlineUserRecordWireSize, 0xEE);
    OnlineWriteUserRecord(r, bytes.data());
    struct Expected {
        int offset;
        std::vector<uint8_t> bytes;
    };
    const Expected expected[] = {
        {0, {3, 0, 0, 0}},
        {4, {0x04, 0x03, 0x02, 0x01}},
        {8, {0x14, 0x13, 0x12, 0x11}},
        {12, {0x13, 0, 0, 0}},
        {16, {250, 0, 0, 0}},
        {20, {0x42, 0x41}},
        {146, {0x52, 0x51}},
        {148, {'Z', 'e', 'd', 0}},
        {211, {'q'}},
        {212, {2, 0, 0, 0}},
        {216, {1, 0, 0, 0}},
        {220, {0xA4, 0xA3, 0xA2, 0xA1}},
        {224, {0, 0, 0, 0}},
        {228, {0xC3, 0xC2, 0xC1, 0xC0}},
        {232, {4, 0, 0, 0}},
        {236, {0xD0, 0xC0, 0xB0, 0xA0}},
        {240, {5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}},
        {260, {0xEF, 0xBE, 0, 0}},
        {264, {0xBE, 0xBA, 0xFE, 0xCA}},
        {268, {0x9B, 0x80, 0x34, 0x12}},
    };
    for (const Expected& e : expected)
        for (size_t i = 0; i < e.bytes.size(); ++i)
            EXPECT_EQ(bytes[size_t(e.offset) + i], e.bytes[i]) << "byte " << e.offset + int(i);

    OnlineUserRecord back = {};
    back.frameCleared = 0;
    back.joinedPulse = 0;
    OnlineReadUserRecord(bytes.data(), &back);
    std::vector<uint8_t> again(kOnlineUserRecordWireSize);
    OnlineWriteUserRecord(back, again.data());
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(back.statusWord, 0x809B);
    EXPECT_STREQ(back.name, "Zed");
    EXPECT_EQ(back.frameCleared, 0u) << "the words after the wire bytes never travel";
    EXPECT_EQ(back.joinedPulse, 0u);
}

TEST_F(OnlineStateTest, UserRecordsNeedTheirTableValidAndAnIndexBelowTheMaximum)
{
    EXPECT_EQ(OnlineState_GetUserRecord(0, 0), nullptr) << "table A not valid yet";
    session_->tableAValid = 1;
    EXPECT_EQ(OnlineState_GetUserRecord(3, 0), &session_->tableA[3]);
    EXPECT_EQ(OnlineState_GetUserRecord(4, 0), nullptr) << "the maximum is 4";
    EXPECT_EQ(OnlineState_GetUserRecord(-1, 0), nullptr);
    EXPECT_EQ(OnlineState_GetUserRecord(1, 1), nullptr) << "no game started: table B not valid";
    session_->tableBValid = 1;
    EXPECT_EQ(OnlineState_GetUserRecord(1, 7), &session_->tableB[1]);
}

TEST_F(OnlineStateTest, ReadyIsSetOnlyOnAnActiveRecordOfThisMachine)
{
    NetContext context = {};
    context.ownIndex = 2;
    int tableStandIn = 0;
    session_->transportContext = &context;
    OnlineSetPlayerReady(0);
    session_->tableA[0].active = 1;
    session_->tableA[0].transportIndex = 2;
    session_->tableA[1].active = 1;
    session_->tableA[1].transportIndex = 1;
    OnlineSetPlayerReady(0);
    EXPECT_EQ(session_->tableA[0].ready, 0u) << "no session table";
    session_->sessionTable = reinterpret_cast<NetSessionTable*>(&tableStandIn);
    OnlineSetPlayerReady(0);
    OnlineSetPlayerReady(1);
    OnlineSetPlayerReady(16);
    EXPECT_EQ(session_->tableA[0].ready, 1u);
    EXPECT_EQ(session_->tableA[1].ready, 0u) << "another machine's player";
    OnlineClearPlayerReady(0);
    EXPECT_EQ(session_->tableA[0].ready, 0u);
    session_->tableA[1].ready = 1;
    session_->tableA[2].ready = 1;
    OnlineClearAllReady();
    EXPECT_EQ(session_->tableA[1].ready, 0u);
    EXPECT_EQ(session_->tableA[2].ready, 1u) << "an inactive record keeps its flag";
    session_->sessionTable = nullptr;
    session_->transportContext = nullptr;
}

TEST_F(OnlineStateTest, MatchEntriesAnswerTheirStatusWithinTheCount)
{
    OnlineMatchEntry filled = {};
    filled.status = kOnlineMatchFilled;
    std::strcpy(filled.name, "Arena");
    OnlineMatchEntry fresh = {};
    block_->matchEntries[0] = &filled;
    block_->matchEntries[1] = &fresh;
    EXPECT_EQ(OnlineState_GetMatchEntry(0), 0u) << "the count is 0";
    block_->matchCount = 2;
    EXPECT_EQ(OnlineState_GetMatchEntry(0), 3u);
    EXPECT_EQ(OnlineState_GetMatchEntry(1), 0u);
    EXPECT_EQ(OnlineState_GetMatchEntry(2), 0u);
    EXPECT_FALSE(OnlineMatchEntry_HasName(&filled)) << "the name is not valid yet";
    filled.nameValid = 1;
    EXPECT_TRUE(OnlineMatchEntry_HasName(&filled));
    EXPECT_STREQ(OnlineMatchEntry_Name(&filled), "Arena");
    fresh.nameValid = 1;
    EXPECT_FALSE(OnlineMatchEntry_HasName(&fresh));
    EXPECT_EQ(OnlineMatchEntry_Name(&fresh), nullptr);
    EXPECT_EQ(OnlineMatchEntry_Kind(nullptr), 0u);
}

struct HeardEvent {
    int32_t code, value, value2;
    void* user;
};
std::vector<HeardEvent> g_events;
void HearEvent(int32_t code, int32_t value, int32_t value2, void* user)
{
    g_events.push_back({code, value, value2, user});
}

TEST_F(OnlineStateTest, EventCallbackGetsCodesWithItsUserObjectUntilCleared)
{
    g_events.clear();
    int user = 0;
    OnlineRaiseEvent(kOnlineEventStatusChanged, 1, 2);
    OnlineSetEventCallback(HearEvent, &user);
    OnlineSetInviteByEvent(5);
    EXPECT_TRUE(OnlineInviteByEvent());
    OnlineRaiseEvent(kOnlineEventInvitation, 3, 4);
    OnlineRaiseEvent(kOnlineEventEarlyAchievement, 5, 6);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].code, 4);
    EXPECT_EQ(g_events[0].value2, 4);
    EXPECT_EQ(g_events[1].code, 6);
    EXPECT_EQ(g_events[1].user, &user);
    OnlineClearEventCallback();
    EXPECT_FALSE(OnlineInviteByEvent());
    OnlineRaiseEvent(kOnlineEventStatusChanged, 0, 0);
    EXPECT_EQ(g_events.size(), 2u);
    OnlineSetEventCallback(HearEvent, &user);
    OnlineSetInviteByEvent(1);
    OnlineSetEventCallback(nullptr, nullptr);
    EXPECT_FALSE(OnlineInviteByEvent()) << "a null callback clears the invite flag too";
    g_events.clear();
}

TEST_F(OnlineStateTest, FeatureBitsSwitchEachServiceOff)
{
    OnlineFeatureDisable = 0;
    EXPECT_TRUE(AreLeaderboardsEnabled());
    EXPECT_TRUE(AreAchievementsEnabled());
    EXPECT_TRUE(IsOnlinePlayEnabled());
    OnlineFeatureDisable = kOnlineDisablePlay;
    EXPECT_TRUE(AreLeaderboardsEnabled());
    EXPECT_TRUE(AreAchievementsEnabled());
    EXPECT_FALSE(IsOnlinePlayEnabled());
    OnlineFeatureDisable = kOnlineDisableAchievements | kOnlineDisableLeaderboards;
    EXPECT_FALSE(AreLeaderboardsEnabled());
    EXPECT_FALSE(AreAchievementsEnabled());
    EXPECT_TRUE(IsOnlinePlayEnabled());
}

TEST_F(OnlineStateTest, AttachingAgainGivesAFreshMenuRecordAndMemorySizesRoundToSixteen)
{
    ASSERT_NE(OnlineGetMenuState(), nullptr);
    OnlineGetMenuState()->changed = 1;
    ASSERT_EQ(OnlineStateBlock_Attach(block_), 1);
    EXPECT_EQ(OnlineGetMenuState()->changed, 0u);
    EXPECT_EQ(OnlineGetStateBlock(), block_);
    EXPECT_EQ(OnlineMemorySize(0), 0u);
    EXPECT_EQ(OnlineMemorySize(1), 16u);
    EXPECT_EQ(OnlineMemorySize(16), 16u);
    EXPECT_EQ(OnlineMemorySize(17), 32u);
}

} // namespace
