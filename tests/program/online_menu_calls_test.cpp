// The online menus' calls as the program's port makes them: each reaches the online layer's own
// operation (names cut to the buffer, session settings kept only with a block and a session,
// match states read from the block's list within its 20 entries, statistics absent without an
// uploader), and without the layer's port each call says once that it is not built.
#include <gtest/gtest.h>

#include "engine/online/menu/online_menu.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/state/online_state.h"
#include "framework/online/online_layer_stand_in.h"
#include "program/online_layer_port.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const char* TwentyLetters()
{
    return "abcdefghijklmnopqrst";
}

class OnlineMenuCalls : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        previous_ = SetOnlineLayerPort(&adapter_);
        OnlineLayerSources sources;
        sources.personaName = &TwentyLetters;
        sources_ = OnlineSetLayerSources(sources);
    }
    void TearDown() override
    {
        // A shown message leaves its page current and its labels on the message page.
        OnlineMenu_ResetButtons();
        OnlineMenu_Page(OnlinePage::Message)->labels[0] = 0;
        OnlineMenu_Page(OnlinePage::Message)->labels[1] = 0;
        OnlineStateBlock_Detach();
        OnlineSetSession(nullptr);
        OnlineMessageMenus_Refresh();
        OnlineSetLayerSources(sources_);
        SetOnlineLayerPort(previous_);
    }
    void StartSession()
    {
        OnlineSetSession(session_.get());
        OnlineStateBlock_Attach(block_.get());
    }
    std::u16string Text(const uint16_t* text)
    {
        std::u16string out;
        for (int i = 0; text[i] != 0; ++i)
            out.push_back(char16_t(text[i]));
        return out;
    }

    OnlineLayerAdapter adapter_;
    OnlineLayerPort* previous_ = nullptr;
    OnlineLayerSources sources_;
    std::unique_ptr<OnlineSession> session_ = std::make_unique<OnlineSession>();
    std::unique_ptr<OnlineStateBlock> block_ = std::make_unique<OnlineStateBlock>();
};

struct NameCase {
    const char* label;
    bool session;
    int32_t localUser;
    int32_t size;
    std::u16string expected;
};

class OnlineMenuNames : public OnlineMenuCalls, public testing::WithParamInterface<NameCase> {};

TEST_P(OnlineMenuNames, ThePlatformNameIsCutToTheBufferAndTerminated)
{
    const NameCase& c = GetParam();
    if (c.session)
        StartSession();
    std::vector<uint16_t> first(size_t(c.size) + 4, 0xffff);
    std::vector<uint16_t> second(size_t(c.size) + 4, 0xffff);
    int32_t length = c.size;
    int32_t length2 = c.size;
    GetOnlineLayerPort().GetOnlineUserName(c.localUser, first.data(), second.data(), &length, &length2);
    EXPECT_EQ(Text(first.data()), c.expected);
    EXPECT_EQ(Text(second.data()), c.expected);
    EXPECT_EQ(length, int32_t(c.expected.size()));
    EXPECT_EQ(length2, int32_t(c.expected.size()));
    EXPECT_EQ(first[size_t(c.size)], 0xffff) << "nothing written past the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnlineMenuNames,
    testing::Values(NameCase{"WholeName", true, 0, 64, u"abcdefghijklmnopqrst"},
                    NameCase{"CutToTen", true, 0, 10, u"abcdefghi"},
                    NameCase{"OtherLocalUser", true, 1, 64, u""},
                    NameCase{"NoSession", false, 0, 64, u""}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(OnlineMenuCalls, SessionSettingsAreKeptOnlyWithABlockAndASessionAndBelowNineteen)
{
    GetOnlineLayerPort().SetSessionSetting(5, 3);
    EXPECT_EQ(block_->OnlineSessionSettings[5], 0) << "no block is attached yet";
    StartSession();
    GetOnlineLayerPort().SetSessionSetting(5, 3);
    EXPECT_EQ(OnlineGetSessionSetting(5), 3);
    EXPECT_EQ(OnlineGetSessionSetting(0), 1) << "a changed value marks the settings changed";
    const int32_t before = block_->OnlineSessionSettings[18];
    GetOnlineLayerPort().SetSessionSetting(19, 7);
    GetOnlineLayerPort().SetSessionSetting(-1, 7);
    EXPECT_EQ(block_->OnlineSessionSettings[18], before);
}

TEST_F(OnlineMenuCalls, MatchStatesComeFromTheListWithinItsEntries)
{
    StartSession();
    OnlineMatchEntry filled{};
    filled.status = kOnlineMatchFilled;
    OnlineMatchEntry fresh{};
    block_->matchEntries[0] = &filled;
    block_->matchEntries[1] = &fresh;
    block_->matchEntries[kOnlineMatchEntryCount - 1] = &filled;
    block_->matchCount = 2;
    OnlineLayerPort& port = GetOnlineLayerPort();
    EXPECT_EQ(port.GetStateBlock(), block_.get());
    EXPECT_EQ(port.GetMatchEntryState(0), kOnlineMatchFilled);
    EXPECT_EQ(port.GetMatchEntryState(1), 0u);
    EXPECT_EQ(port.GetMatchEntryState(2), 0u) << "beyond the count";
    EXPECT_EQ(port.GetMatchEntryState(-1), 0u);
    block_->matchCount = 255;
    EXPECT_EQ(port.GetMatchEntryState(kOnlineMatchEntryCount - 1), kOnlineMatchFilled);
    EXPECT_EQ(port.GetMatchEntryState(kOnlineMatchEntryCount), 0u) << "a count past the list reads no further";
}

TEST_F(OnlineMenuCalls, WithoutTheUploaderThereAreNoStatistics)
{
    OnlineLayerPort& port = GetOnlineLayerPort();
    EXPECT_FALSE(port.HasStatsObject());
    EXPECT_EQ(port.StatsBoardCount(), 0);
    EXPECT_TRUE(port.IsBoardUnavailable(0));
    EXPECT_FALSE(port.AreStatsAvailable());
    EXPECT_EQ(port.GetMenuText(0x12345678u), nullptr);
    EXPECT_EQ(port.ShowGamerCard(), 0);
}

TEST_F(OnlineMenuCalls, ReadinessReachesOnlyTheOwnRecordsOfATransport)
{
    StartSession();
    session_->tableA[1].active = 1;
    // No session table or transport: the layer marks nobody.
    GetOnlineLayerPort().SetPlayerReady(1);
    EXPECT_EQ(session_->tableA[1].ready, 0u);
    GetOnlineLayerPort().SetPlayerReady(-3);
    GetOnlineLayerPort().SetPlayerNotReady(99);
    EXPECT_EQ(session_->tableA[1].ready, 0u);
}

struct MessageMenuCase {
    const char* label;
    uint32_t acceptLabel;
    uint32_t cancelLabel;
};

class OnlineMessageMenus : public OnlineMenuCalls, public testing::WithParamInterface<MessageMenuCase> {};

// Kinds 13 and 14 are the message pages' first two legends.
TEST_P(OnlineMessageMenus, TheFirstIsTheShownMessageWithItsButtonsUntilOneIsPressed)
{
    const MessageMenuCase& c = GetParam();
    constexpr uint32_t kText = 0x51a7e001;
    constexpr int32_t kAfterState = 32;
    constexpr int32_t kAfterMode = 3;
    StartSession();
    const OnlineMessageMenu* menu = GetOnlineLayerPort().GetMessageMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->messageId, 0u) << "nothing is shown yet";
    OnlineMenu_ShowMessage(kText, c.acceptLabel, kAfterMode, kAfterState, c.cancelLabel, kAfterMode, kAfterState, 1);
    OnlineMessageMenus_Refresh();
    EXPECT_EQ(menu->messageId, kText);
    for (int slot = 0; slot < kOnlineButtonSlots; ++slot) {
        const uint32_t label = slot == 1 ? c.acceptLabel : slot == 2 ? c.cancelLabel : 0;
        EXPECT_EQ(menu->buttons[slot].textId, label) << "slot " << slot;
        EXPECT_EQ(menu->buttons[slot].kind, label != 0 ? 12 + slot : 0) << "slot " << slot;
    }
    EXPECT_EQ(GetOnlineLayerPort().GetMessageMenu(0), menu) << "the page keeps the record it found";
    // The button there is takes the message away (accept first, as the player would).
    if (c.acceptLabel != 0)
        OnlineMessage_Accept();
    else
        OnlineMessage_Cancel();
    OnlineMessageMenus_Refresh();
    EXPECT_EQ(session_->state, kAfterState);
    EXPECT_EQ(menu->messageId, 0u);
    EXPECT_EQ(menu->buttons[1].textId, 0u);
    EXPECT_EQ(menu->buttons[2].textId, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineMessageMenus,
                         testing::Values(MessageMenuCase{"AcceptAndCancel", 0xe79b3733u, 0xaf4aca09u},
                                         MessageMenuCase{"CancelOnly", 0u, 0xe35a2a84u},
                                         MessageMenuCase{"AcceptOnly", 0xa6c8f167u, 0u}),
                         [](const testing::TestParamInfo<MessageMenuCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(OnlineMenuCalls, TheSecondMessageMenuIsTheStatusLineOnceItsDelayHasPassed)
{
    constexpr uint32_t kLine = 0x5a7e0002;
    StartSession();
    const OnlineMessageMenu* menu = GetOnlineLayerPort().GetMessageMenu(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu, GetOnlineLayerPort().GetMessageMenu(0));
    OnlineStatus_Set(0, kLine);
    OnlineMessageMenus_Refresh();
    EXPECT_EQ(menu->messageId, kLine);
    for (const OnlineMessageMenuButton& button : menu->buttons)
        EXPECT_EQ(button.kind, 0) << "a status line has no buttons";
    OnlineStatus_Set(60000, kLine + 1);
    OnlineMessageMenus_Refresh();
    EXPECT_EQ(menu->messageId, 0u) << "still waiting for its delay";
    OnlineStatus_Set(0, 0);
    OnlineMessageMenus_Refresh();
    EXPECT_EQ(menu->messageId, 0u);
    // A shown message clears the line.
    OnlineStatus_Set(0, kLine);
    OnlineMenu_ShowMessage(kLine + 2, 0, 0, 0, 0xe35a2a84u, 3, 32, 1);
    OnlineMessageMenus_Refresh();
    EXPECT_EQ(menu->messageId, 0u);
    EXPECT_EQ(GetOnlineLayerPort().GetMessageMenu(0)->messageId, kLine + 2);
}

TEST_F(OnlineMenuCalls, WithoutASessionBothMessageMenusAreEmptyAndThereAreOnlyTwo)
{
    StartSession();
    OnlineMenu_ShowMessage(0x5a7e0003, 0, 0, 0, 0xe35a2a84u, 3, 32, 1);
    OnlineStatus_Set(0, 0x5a7e0004);
    OnlineStateBlock_Detach();
    OnlineSetSession(nullptr);
    for (int which = 0; which < 2; ++which) {
        const OnlineMessageMenu* menu = GetOnlineLayerPort().GetMessageMenu(which);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->messageId, 0u) << which;
        EXPECT_EQ(menu->buttons[2].textId, 0u) << which;
    }
    EXPECT_EQ(GetOnlineLayerPort().GetMessageMenu(2), nullptr);
    EXPECT_EQ(GetOnlineLayerPort().GetMessageMenu(-1), nullptr);
}

TEST_F(OnlineMenuCalls, WithoutAReplicatorNoPeerIsLoadingAndMarkingChangesNothing)
{
    ASSERT_EQ(NetGetReplicator(), nullptr);
    EXPECT_FALSE(GetOnlineLayerPort().IsPeerLoading());
    GetOnlineLayerPort().MarkPeerLoaded();
    EXPECT_FALSE(GetOnlineLayerPort().IsPeerLoading());
    EXPECT_EQ(NetGetReplicator(), nullptr);
}

TEST_F(OnlineMenuCalls, TheNoticeHandlingSwitchIsTheLayers)
{
    ASSERT_FALSE(OnlineIsNoticeHandlingOn());
    GetOnlineLayerPort().SetNoticeHandling(true);
    EXPECT_TRUE(OnlineIsNoticeHandlingOn());
    GetOnlineLayerPort().SetNoticeHandling(false);
    EXPECT_FALSE(OnlineIsNoticeHandlingOn());
}

TEST(OnlineLayerStandInMenus, EachMenuCallSaysOnceThatTheOnlineLayerIsNotBuilt)
{
    OnlineLayerPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        uint16_t name[4] = {1, 1, 1, 1};
        int32_t length = 4;
        standIn.GetOnlineUserName(0, name, nullptr, &length, nullptr);
        EXPECT_EQ(name[0], 0);
        EXPECT_EQ(length, 0);
        EXPECT_FALSE(standIn.StartQuickMatch(0, 4));
        standIn.JoinGameFromIndex(2);
        standIn.SetPlayerReady(0);
        standIn.MenuPrimarySelect(0);
        EXPECT_FALSE(standIn.ShowAchievements(0));
        EXPECT_FALSE(standIn.IsPeerLoading());
        standIn.SetNoticeHandling(true);
    }
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "OnlineLayerPort::GetOnlineUserName: the online layer is not built; no platform user has a name\n",
                  "OnlineLayerPort::StartQuickMatch: the online layer is not built; no match search starts\n",
                  "OnlineLayerPort::SetPlayerReady: the online layer is not built; no player is marked ready\n",
                  "OnlineLayerPort::MenuPrimarySelect: the online layer is not built; there is no online menu\n",
                  "OnlineLayerPort::ShowAchievements: the online layer is not built; no overlay opens\n",
                  "OnlineLayerPort::IsPeerLoading: the online layer is not built; no peer is loading\n",
                  "OnlineLayerPort::SetNoticeHandling: the online layer is not built; the layer handles no notices\n",
              }));
}

} // namespace
