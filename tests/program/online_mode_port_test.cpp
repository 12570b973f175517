// The framework's online mode calls as the program wires them: the session record goes to the
// layer (and to the PC online mode, which needs online play and a mode stack), and without a
// PC online mode the menus do not open, the end-of-game request reaches nothing and the mode
// is never busy.
#include <gtest/gtest.h>

#include "engine/core/mode_stack.h"
#include "engine/online/modes/online_modes.h"
#include "engine/online/state/online_state.h"
#include "framework/online/online_layer_stand_in.h"
#include "program/online_layer_port.h"

#include <memory>

namespace {

class OnlineModePort : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = SetOnlineLayerPort(&adapter_);
        disable_ = OnlineFeatureDisable;
        stack_ = g_modeStack;
        g_modeStack = nullptr;
    }
    void TearDown() override
    {
        OnlineStateBlock_Detach();
        g_modeStack = stack_;
        OnlineFeatureDisable = disable_;
        SetOnlineLayerPort(previous_);
    }
    OnlineLayerAdapter adapter_;
    OnlineLayerPort* previous_ = nullptr;
    uint32_t disable_ = 0;
    CQModeStack* stack_ = nullptr;
    std::unique_ptr<OnlineStateBlock> block_ = std::make_unique<OnlineStateBlock>();
};

TEST_F(OnlineModePort, WithOnlinePlayTheRecordIsAttachedAndWithoutAStackNoModeIsMade)
{
    GetOnlineLayerPort().SetStateBlock(block_.get());
    EXPECT_EQ(OnlineGetStateBlock(), block_.get());
    EXPECT_EQ(GetPCOnlineMode(), nullptr);
    EXPECT_FALSE(GetOnlineLayerPort().IsOnlineModeBusy());
    GetOnlineLayerPort().OpenOnlineMenus(0);
    GetOnlineLayerPort().SessionPause(1);
    EXPECT_EQ(OnlineGetSession(), nullptr) << "nothing started a session";
}

TEST_F(OnlineModePort, WithoutOnlinePlayTheRecordStaysWithTheFrontEnd)
{
    OnlineFeatureDisable |= kOnlineDisablePlay;
    GetOnlineLayerPort().SetStateBlock(block_.get());
    EXPECT_EQ(OnlineGetStateBlock(), nullptr);
    EXPECT_EQ(GetPCOnlineMode(), nullptr);
    EXPECT_EQ(block_->maximumPlayerCount, 0) << "no mode filled the block";
}

} // namespace
