// The online mode's state block set-up (values from the platform start-up record, the
// defaults a front end may leave out, so that online start does not fail on them), its
// construction (masks and render order), and the wrappers without a PC online mode.

#include "engine/online/modes/online_modes.h"

#include "engine/online/session/online_layer.h"
#include "platform/app/platform_startup_record.h"
#include "support/online_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

void StartedOnce(uintptr_t) {}
void EndedOnce(uintptr_t) {}
void ShutDownOnce(uintptr_t) {}
int NeverRelevant(int, NetReplicaObject*, uintptr_t) { return 0; }
void NoShutdownPause(int32_t) {}

class OnlineModeBlock : public testing::Test {
protected:
    void SetUp() override { block_ = std::make_unique<OnlineStateBlock>(); }
    void TearDown() override
    {
        mode_->Release();
        EXPECT_EQ(CQMode_Online::Current(), nullptr);
    }
    CQMode_Online* mode_ = new CQMode_Online();
    std::unique_ptr<OnlineStateBlock> block_;
};

TEST_F(OnlineModeBlock, TheBlockTakesTheStartupRecordsValuesAndTheMissingDefaults)
{
    block_->maximumPlayerCount = 9;
    block_->optionWord = 0x35;
    block_->OnlineSessionSettings[4] = -1;
    mode_->SetStateBlock(block_.get());
    const PlatformStartupRecord& startup = bGetPlatformStartupRecord();
    const int32_t players = startup.maxPlayers == 0 ? 1 : int32_t(startup.maxPlayers);
    EXPECT_EQ(block_->maximumPlayerCount, players);
    EXPECT_EQ(block_->OnlineSessionSettings[4], players);
    EXPECT_EQ(block_->applicationId, startup.applicationId[0]);
    EXPECT_EQ(block_->sessionKey, startup.sessionKey);
    EXPECT_EQ(std::strncmp(block_->companyName, startup.companyName, sizeof block_->companyName - 1), 0);
    EXPECT_EQ(block_->optionFlags, 0x35u);
    ASSERT_NE(block_->OnlineStartCallback, nullptr);
    ASSERT_NE(block_->OnlineEndCallback, nullptr);
    EXPECT_EQ(block_->OnlineShutdownCallback, block_->OnlineEndCallback);
    ASSERT_NE(block_->relevanceCallback, nullptr);
    EXPECT_EQ(block_->relevanceCallback(3, nullptr, 0), 1);
    EXPECT_EQ(mode_->requestedState, kOnlineStepStartReplication);
    EXPECT_EQ(mode_->stateBlock, block_.get());
}

TEST_F(OnlineModeBlock, TheFrontEndsOwnCallbacksStay)
{
    block_->OnlineStartCallback = StartedOnce;
    block_->OnlineEndCallback = EndedOnce;
    block_->OnlineShutdownCallback = ShutDownOnce;
    block_->relevanceCallback = NeverRelevant;
    mode_->SetStateBlock(block_.get());
    EXPECT_EQ(block_->OnlineStartCallback, StartedOnce);
    EXPECT_EQ(block_->OnlineEndCallback, EndedOnce);
    EXPECT_EQ(block_->OnlineShutdownCallback, ShutDownOnce);
    EXPECT_EQ(block_->relevanceCallback, NeverRelevant);
}

TEST_F(OnlineModeBlock, ABlockWithoutSessionCallbacksStillStartsTheLayer)
{
    test_support::OnlineServiceScope offline(test_support::FreeLoopbackPort(), "Alone");
    const OnlinePauseHook pause = OnlineSetShutdownPause(NoShutdownPause);
    mode_->SetStateBlock(block_.get());
    EXPECT_TRUE(OnlineStart(block_.get()));
    EXPECT_GE(OnlineGetSession()->maximumPlayers, 1);
    OnlineShutdown();
    OnlineSetShutdownPause(pause);
}

TEST_F(OnlineModeBlock, ANullBlockSwitchesTheLayerOff)
{
    mode_->onlineActive = 1;
    mode_->SetStateBlock(nullptr);
    EXPECT_EQ(mode_->onlineActive, 0);
    EXPECT_EQ(mode_->stateBlock, nullptr);
    EXPECT_EQ(mode_->requestedState, kOnlineStepIdle);
}

TEST_F(OnlineModeBlock, TheModeDrawsAtOrderSeventyTwoAndLetsInputAndRenderThrough)
{
    EXPECT_EQ(CQMode_Online::Current(), mode_);
    EXPECT_EQ(mode_->priorities[kModeCallbackRender], 72);
    const uint32_t wanted = kModeKindBit(kModeCallbackInput) | kModeKindBit(kModeCallbackUpdate) |
                            kModeKindBit(kModeCallbackRender);
    EXPECT_EQ(mode_->callbackKinds & wanted, wanted);
    EXPECT_EQ(mode_->exclusiveKinds & (kModeKindBit(kModeCallbackInput) | kModeKindBit(kModeCallbackRender)), 0u);
    // Menus count as in use until an update answers idle.
    EXPECT_TRUE(mode_->IsMenuInUse());
    mode_->lastUpdateResult = kOnlineUpdateIdle;
    EXPECT_FALSE(mode_->IsMenuInUse());
    mode_->menusInUse = 1;
    EXPECT_TRUE(mode_->IsMenuInUse());
}

TEST(OnlineModeWrappers, WithoutAPCOnlineModeEveryWrapperAnswersZero)
{
    ASSERT_EQ(GetPCOnlineMode(), nullptr);
    EXPECT_EQ(OnlineMode_OpenMatchMenu(1), 0);
    EXPECT_EQ(OnlineMode_CloseMenus(), 0);
    EXPECT_EQ(OnlineMode_RequestEndGame(1), 0);
    EXPECT_EQ(OnlineMode_GetSessionState(), 0);
    EXPECT_EQ(OnlineMode_IsHost(), 0);
    const OnlineModeLeaderboardCalls previous = OnlineModeSetLeaderboardCalls({});
    EXPECT_EQ(OnlineMode_SetScore(0, 0, 10), 0);
    EXPECT_EQ(OnlineMode_DestroyLeaderboards(), 0);
    EXPECT_EQ(OnlineMode_BeginLeaderboardUpload(), 0);
    EXPECT_EQ(OnlineMode_RegisterLeaderboards(0, nullptr), 0);
    OnlineModeSetLeaderboardCalls(previous);
}

} // namespace
