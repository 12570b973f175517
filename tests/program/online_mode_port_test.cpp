// The framework's online mode calls as the program wires them: the session record goes to the
// layer only (no online menu world is in the program's packages yet, so no PC online mode is
// pushed), and without a PC online mode the menus do not open, the end-of-game request reaches
// nothing and the mode is never busy.
#include <gtest/gtest.h>

#include "engine/core/mode_stack.h"
#include "engine/online/modes/online_modes.h"
#include "engine/online/state/online_state.h"
#include "framework/online/online_layer_stand_in.h"
#include "program/online_layer_port.h"
#include "support/memory_system.h"

#include <memory>

namespace {

class OnlineModePort : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = SetOnlineLayerPort(&adapter_);
        disable_ = OnlineFeatureDisable;
        // A stack is there: the record still makes no mode.
        test_support::EnsureMemorySystem();
        modes_ = std::make_unique<CQModeStack>();
        stack_ = g_modeStack;
        g_modeStack = modes_.get();
    }
    void TearDown() override
    {
        OnlineStateBlock_Detach();
        g_modeStack = stack_;
        modes_.reset();
        OnlineFeatureDisable = disable_;
        SetOnlineLayerPort(previous_);
    }
    OnlineLayerAdapter adapter_;
    OnlineLayerPort* previous_ = nullptr;
    uint32_t disable_ = 0;
    CQModeStack* stack_ = nullptr;
    std::unique_ptr<CQModeStack> modes_;
    std::unique_ptr<OnlineStateBlock> block_ = std::make_unique<OnlineStateBlock>();
};

TEST_F(OnlineModePort, WithOnlinePlayTheRecordIsAttachedAndNoModeIsMade)
{
    GetOnlineLayerPort().SetStateBlock(block_.get());
    EXPECT_EQ(OnlineGetStateBlock(), block_.get());
    EXPECT_EQ(GetPCOnlineMode(), nullptr);
    EXPECT_FALSE(GetOnlineLayerPort().IsOnlineModeBusy());
    GetOnlineLayerPort().OpenOnlineMenus(0);
    GetOnlineLayerPort().SessionPause(1);
    EXPECT_EQ(OnlineGetSession(), nullptr) << "nothing started a session";
    EXPECT_EQ(modes_->QueuedCount(), 0);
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
