#pragma once
// The online actions of designer lists: they start the online menus, press the online menu
// flow's buttons, start match searches, open the platform's overlays, pick or join a match of
// the list, set the private slots and ask for a refresh or a kick. Their rows live in the
// framework's action table, below the online session system, the menu items and the online
// layer they reach, so the online layer's side of the framework fills the hooks; until it
// does every online action does nothing.

#include "engine/core/port_slot.h"
#include "framework/base/framework_features.h"

#include <cstdint>

// Which action a row is: the hooks get it with the entry.
enum class OnlineAction : int32_t {
    StartOnlineMenus,
    PrimarySelect,
    PrimaryCancel,
    SecondarySelect,
    SecondaryCancel,
    ErrorAccept,
    ErrorCancel,
    StartQuickMatch,
    StartCustomMatch,
    StartCreateMatch,
    ShowFriendsList,
    ShowCommunity,
    ShowGamerCard,
    ShowGamerCardFromIndex,
    ReviewGamer,
    SetPrivateSlots,
    SetMatchType,
    RefreshMatchList,
    JoinGameFromIndex,
    SendInvitation,
    KickUserFromLobby,
    AcceptInvitation,
    ShowAchievements,
};

// The parameter blocks.
struct LobbySlotParams {
    uint8_t lobbySlot;  // LobbySlot 0x90d5dc71
};
struct ListItemNodeParams {
    NodeValue listItemNode;  // ListItemNode 0x27568587
};
struct PrivateSlotsParams {
    NodeValue privateSlotsItemNode;  // PrivateSlotsItemNode 0xe5338180
};
struct MatchTypeParams {
    int32_t matchType;  // MatchType 0x3c32754d
};

class OnlineActionHooks {
public:
    virtual ~OnlineActionHooks() = default;
    virtual void Run(OnlineAction /*action*/, CQFunctionActionParms& /*entry*/) {}
};

OnlineActionHooks& GetOnlineActionHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
OnlineActionHooks* SetOnlineActionHooks(OnlineActionHooks* hooks);

template <OnlineAction Which>
int ExecuteOnlineAction(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetOnlineActionHooks().Run(Which, *entry);
    return 0;
}

#define FRAMEWORK_ONLINE_BARE_ACTION(ClassName, NameHash)                        \
    inline constexpr char k##ClassName##Name[] = #ClassName;                     \
    using ClassName = FrameworkBareAction<k##ClassName##Name>;                   \
    constexpr uint32_t k##ClassName##Hash = NameHash;

#define FRAMEWORK_ONLINE_PARAM_ACTION(ClassName, Params, NameHash)               \
    class ClassName : public FrameworkActionClass<ClassName, Params, NameHash> { \
    public:                                                                      \
        static constexpr char kName[] = #ClassName;                              \
        static void SetDefaults(Params* p);                                      \
    };                                                                           \
    constexpr uint32_t k##ClassName##Hash = NameHash;

FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_StartOnlineMenus, 0x918b439c)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_OnlineButtonPrimarySelect, 0x6bade44f)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_OnlineButtonPrimaryCancel, 0xca1ee75e)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_OnlineButtonSecondarySelect, 0xa1ad0515)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_OnlineButtonSecondaryCancel, 0x001e0604)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_OnlineButtonErrorAccept, 0xc8245a39)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_OnlineButtonErrorCancel, 0xdcba67d7)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_StartQuickMatch, 0x1543aca2)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_StartCustomMatch, 0x755e4498)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Menu_StartCreateMatch, 0xc7e794d4)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Online_ShowFriendsList, 0x7881ec56)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Online_ShowCommunity, 0xffb32e18)
FRAMEWORK_ONLINE_PARAM_ACTION(faFramework_Online_ShowGamerCard, LobbySlotParams, 0xde65233d)
FRAMEWORK_ONLINE_PARAM_ACTION(faFramework_Online_ShowGamerCard_FromIndex, ListItemNodeParams, 0x29c8c98e)
FRAMEWORK_ONLINE_PARAM_ACTION(faFramework_Online_ReviewGamer, LobbySlotParams, 0x7c55e763)
FRAMEWORK_ONLINE_PARAM_ACTION(faFramework_Online_SetPrivateSlots, PrivateSlotsParams, 0x37c430a7)
FRAMEWORK_ONLINE_PARAM_ACTION(faFramework_Online_SetMatchType, MatchTypeParams, 0x45df55c3)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Online_RefreshMatchList, 0xa143e9cf)
FRAMEWORK_ONLINE_PARAM_ACTION(faFramework_Online_JoinGame_FromIndex, ListItemNodeParams, 0xf5bcf10e)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Online_SendInvitation, 0x86d9b7a6)
FRAMEWORK_ONLINE_PARAM_ACTION(faFramework_Online_KickUserFromLobby, LobbySlotParams, 0x05b53020)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_Online_AcceptInvitation, 0x0912a141)
FRAMEWORK_ONLINE_BARE_ACTION(faFramework_ShowAchievements, 0x6341c36f)

#undef FRAMEWORK_ONLINE_BARE_ACTION
#undef FRAMEWORK_ONLINE_PARAM_ACTION

// The rows the framework's action table gains, in any order (the table sorts its rows).
#define FRAMEWORK_ONLINE_ACTION_ROWS(X)                                                              \
    X(OnlineAction::StartOnlineMenus, faFramework_Menu_StartOnlineMenus)                             \
    X(OnlineAction::PrimarySelect, faFramework_Menu_OnlineButtonPrimarySelect)                       \
    X(OnlineAction::PrimaryCancel, faFramework_Menu_OnlineButtonPrimaryCancel)                       \
    X(OnlineAction::SecondarySelect, faFramework_Menu_OnlineButtonSecondarySelect)                   \
    X(OnlineAction::SecondaryCancel, faFramework_Menu_OnlineButtonSecondaryCancel)                   \
    X(OnlineAction::ErrorAccept, faFramework_Menu_OnlineButtonErrorAccept)                           \
    X(OnlineAction::ErrorCancel, faFramework_Menu_OnlineButtonErrorCancel)                           \
    X(OnlineAction::StartQuickMatch, faFramework_Menu_StartQuickMatch)                               \
    X(OnlineAction::StartCustomMatch, faFramework_Menu_StartCustomMatch)                             \
    X(OnlineAction::StartCreateMatch, faFramework_Menu_StartCreateMatch)                             \
    X(OnlineAction::ShowFriendsList, faFramework_Online_ShowFriendsList)                             \
    X(OnlineAction::ShowCommunity, faFramework_Online_ShowCommunity)                                 \
    X(OnlineAction::ShowGamerCard, faFramework_Online_ShowGamerCard)                                 \
    X(OnlineAction::ShowGamerCardFromIndex, faFramework_Online_ShowGamerCard_FromIndex)              \
    X(OnlineAction::ReviewGamer, faFramework_Online_ReviewGamer)                                     \
    X(OnlineAction::SetPrivateSlots, faFramework_Online_SetPrivateSlots)                             \
    X(OnlineAction::SetMatchType, faFramework_Online_SetMatchType)                                   \
    X(OnlineAction::RefreshMatchList, faFramework_Online_RefreshMatchList)                           \
    X(OnlineAction::JoinGameFromIndex, faFramework_Online_JoinGame_FromIndex)                        \
    X(OnlineAction::SendInvitation, faFramework_Online_SendInvitation)                               \
    X(OnlineAction::KickUserFromLobby, faFramework_Online_KickUserFromLobby)                         \
    X(OnlineAction::AcceptInvitation, faFramework_Online_AcceptInvitation)                           \
    X(OnlineAction::ShowAchievements, faFramework_ShowAchievements)
