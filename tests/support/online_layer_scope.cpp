#include "support/online_layer_scope.h"

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/p2p/online_p2p.h"

namespace test_support {

OnlineLayerScope::OnlineLayerScope(int maximumPlayers, int privateSlots)
    : block_(std::make_unique<OnlineStateBlock>()), session_(std::make_unique<OnlineSession>())
{
    sources_ = OnlineSetLayerSources(OnlineLayerSources{});
    OnlineSetLayerSources(sources_);
    block_->maximumPlayerCount = maximumPlayers;
    block_->OnlineSessionSettings[5] = privateSlots;
    OnlineStateBlock_Attach(block_.get());
    session_->maximumPlayers = maximumPlayers;
    session_->privateSlots = privateSlots;
    session_->publicSlots = maximumPlayers - privateSlots;
    OnlineSetSession(session_.get());
    OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 0);
    OnlineMenu_ClearSlots();
    OnlineMenu_ResetButtons();
}

OnlineLayerScope::~OnlineLayerScope()
{
    OnlineMenu_ResetButtons();
    OnlineSetLobby(nullptr);
    OnlineSetLobbySearch(nullptr);
    OnlineSetP2PLink(nullptr);
    OnlineSessionTable_Destroy();
    OnlineSetSession(nullptr);
    OnlineStateBlock_Detach();
    OnlineSetLayerSources(sources_);
    // The message page's labels follow the last message shown.
    OnlineMenuPage* message = OnlineMenu_Page(OnlinePage::Message);
    message->labels[0] = message->labels[1] = 0;
    for (int i = 0; i < kOnlinePageCount; ++i)
        OnlineMenu_Page(OnlinePage(i))->itemCount = OnlineMenu_Page(OnlinePage(i))->selection = 0;
}

} // namespace test_support
