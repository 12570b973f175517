#include "framework/base/online_actions.h"

namespace {

constinit HookSlot<OnlineActionHooks> g_onlineActionHooks;

constexpr NodeValue kNoListNode{0, 0, nullptr};

} // namespace

OnlineActionHooks& GetOnlineActionHooks()
{
    return g_onlineActionHooks.Get();
}

OnlineActionHooks* SetOnlineActionHooks(OnlineActionHooks* hooks)
{
    return g_onlineActionHooks.Set(hooks);
}

void faFramework_Online_ShowGamerCard::SetDefaults(LobbySlotParams* p)
{
    *p = LobbySlotParams{0};
}

void faFramework_Online_ReviewGamer::SetDefaults(LobbySlotParams* p)
{
    *p = LobbySlotParams{0};
}

void faFramework_Online_KickUserFromLobby::SetDefaults(LobbySlotParams* p)
{
    *p = LobbySlotParams{0};
}

void faFramework_Online_ShowGamerCard_FromIndex::SetDefaults(ListItemNodeParams* p)
{
    *p = ListItemNodeParams{kNoListNode};
}

void faFramework_Online_JoinGame_FromIndex::SetDefaults(ListItemNodeParams* p)
{
    *p = ListItemNodeParams{kNoListNode};
}

void faFramework_Online_SetPrivateSlots::SetDefaults(PrivateSlotsParams* p)
{
    *p = PrivateSlotsParams{kNoListNode};
}

void faFramework_Online_SetMatchType::SetDefaults(MatchTypeParams* p)
{
    *p = MatchTypeParams{0};
}
