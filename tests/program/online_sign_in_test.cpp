// The framework's sign-in state as the program wires it: the online layer's platform status,
// 2 while the directory on 127.0.0.1 has the player logged on, 0 before the layer starts and
// once the directory is lost.
#include <gtest/gtest.h>

#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_layer.h"
#include "framework/online/online_layer_stand_in.h"
#include "platform/online/online_service_seam.h"
#include "program/online_layer_port.h"
#include "support/online_directory.h"

namespace {

void NoPause(int32_t) {}
void NoCall(uintptr_t) {}

TEST(OnlineSignInAdapter, FollowsThePlatformStatusOfTheOnlineLayer)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    OnlineLayerAdapter adapter;
    OnlineLayerPort* previous = SetOnlineLayerPort(&adapter);
    const OnlinePauseHook pause = OnlineSetShutdownPause(NoPause);
    EXPECT_EQ(OnlineGetSignInState(), kSignInNone);
    {
        test_support::OnlineServiceScope service(directory.Port(), "Signer");
        ASSERT_TRUE(service.Started());
        OnlineStateBlock block{};
        block.OnlineStartCallback = NoCall;
        block.OnlineEndCallback = NoCall;
        block.maximumPlayerCount = 2;
        ASSERT_TRUE(OnlineStart(&block));
        OnlineUpdate();
        EXPECT_EQ(OnlineGetSignInState(), kSignInOnline);
        EXPECT_EQ(OnlinePlatformOverlayFlag(), 0);
        OnlineServiceLoseDirectory();
        OnlineUpdate();
        EXPECT_EQ(OnlineGetSignInState(), kSignInNone);
        OnlineShutdown();
        OnlineMenu_ResetButtons();
    }
    OnlineSetShutdownPause(pause);
    SetOnlineLayerPort(previous);
}

} // namespace
