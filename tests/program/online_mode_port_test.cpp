// The framework's online mode calls as the program wires them: the session record goes to the
// layer and to the PC online mode, queued once on the stack (it loads the online menu world),
// and is taken back from both before the framework frees it; while the mode has not started
// the layer the menus do not open, the end-of-game request reaches nothing and the mode is not
// busy.
#include <gtest/gtest.h>

#include "engine/core/mode_stack.h"
#include "engine/online/modes/online_modes.h"
#include "engine/online/session/online_layer.h"
#include "engine/registry/class_registry.h"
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
        AllocModeFactoryTable(8);
        // The mode shuts the layer down as it goes, without the pause a real shutdown waits.
        previousPause_ = OnlineSetShutdownPause([](int32_t) {});
        RegisterOnlineModes();
        modes_ = std::make_unique<CQModeStack>();
        stack_ = g_modeStack;
        g_modeStack = modes_.get();
    }
    void TearDown() override
    {
        OnlineStateBlock_Detach();
        g_modeStack = stack_;
        // The queued mode goes with the stack.
        modes_.reset();
        EXPECT_EQ(GetPCOnlineMode(), nullptr);
        FreeModeFactoryTable();
        OnlineSetShutdownPause(previousPause_);
        OnlineFeatureDisable = disable_;
        SetOnlineLayerPort(previous_);
    }
    OnlineLayerAdapter adapter_;
    OnlineLayerPort* previous_ = nullptr;
    uint32_t disable_ = 0;
    OnlinePauseHook previousPause_ = nullptr;
    CQModeStack* stack_ = nullptr;
    std::unique_ptr<CQModeStack> modes_;
    std::unique_ptr<OnlineStateBlock> block_ = std::make_unique<OnlineStateBlock>();
};

TEST_F(OnlineModePort, WithOnlinePlayTheRecordGoesToTheLayerAndToOnePCOnlineMode)
{
    GetOnlineLayerPort().SetStateBlock(block_.get());
    EXPECT_EQ(OnlineGetStateBlock(), block_.get());
    CQMode_PCOnline* mode = GetPCOnlineMode();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(modes_->QueuedCount(), 1) << "pushed on the stack";
    EXPECT_EQ(mode->stateBlock, block_.get());
    EXPECT_GE(block_->maximumPlayerCount, 1) << "the mode filled its defaults";
    EXPECT_NE(block_->relevanceCallback, nullptr);
    EXPECT_EQ(mode->requestedState, kOnlineStepStartReplication);
    // A second record reaches the same mode.
    auto second = std::make_unique<OnlineStateBlock>();
    GetOnlineLayerPort().SetStateBlock(second.get());
    EXPECT_EQ(GetPCOnlineMode(), mode);
    EXPECT_EQ(modes_->QueuedCount(), 1);
    EXPECT_EQ(mode->stateBlock, second.get());

    // Until its world has loaded and started the layer, nothing opens or ends.
    GetOnlineLayerPort().OpenOnlineMenus(0);
    GetOnlineLayerPort().SessionPause(1);
    EXPECT_EQ(OnlineGetSession(), nullptr) << "nothing started a session";
    EXPECT_EQ(mode->menusInUse, 0);
}

TEST_F(OnlineModePort, DetachingTheRecordTakesItFromTheModeAndTheLayer)
{
    GetOnlineLayerPort().SetStateBlock(block_.get());
    CQMode_PCOnline* mode = GetPCOnlineMode();
    ASSERT_NE(mode, nullptr);
    // Another record is not the one held: nothing changes.
    OnlineStateBlock other{};
    GetOnlineLayerPort().DetachStateBlock(&other);
    EXPECT_EQ(mode->stateBlock, block_.get());
    EXPECT_EQ(OnlineGetStateBlock(), block_.get());
    GetOnlineLayerPort().DetachStateBlock(block_.get());
    EXPECT_EQ(mode->stateBlock, nullptr);
    EXPECT_EQ(mode->onlineActive, 0);
    EXPECT_EQ(OnlineGetStateBlock(), nullptr);
    // The record can go now; the mode lives on without it.
    block_.reset();
    mode->Input(nullptr);
    EXPECT_EQ(GetPCOnlineMode(), mode);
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
