#pragma once
// The page actions of the online menu pages belong to the session state machine and to match
// making, which are not built yet. The pages call them through this port; until those parts
// install it, the stand-in does nothing and each action says so once in the debug log.

#include "engine/core/port_slot.h"

struct OnlineMenuPage;

enum class OnlinePageAction : int {
    LobbyStart,
    LobbyLeave,
    LobbyClientLeave,
    GameHostBack,
    GameClientBack,
    MatchTypeSelect,
    MatchTypeBack,
    MatchBack,
    MatchCreate,
    MatchRefresh,
    MatchListJoin,
    SearchCancel,
    CreateCancel,
    Count,
};

class OnlinePageActionsPort {
public:
    virtual ~OnlinePageActionsPort() = default;
    virtual void Run(OnlinePageAction action, OnlineMenuPage* page);

private:
    StandInNotice notices_[int(OnlinePageAction::Count)];
};

OnlinePageActionsPort& GetOnlinePageActions();
OnlinePageActionsPort* SetOnlinePageActions(OnlinePageActionsPort* port);

// The buttons' callbacks, as the pages hold them.
void OnlineLobbyPage_Start(OnlineMenuPage* page);
void OnlineLobbyPage_Leave(OnlineMenuPage* page);
void OnlineLobbyPage_ClientLeave(OnlineMenuPage* page);
void OnlineGamePage_HostBack(OnlineMenuPage* page);
void OnlineGamePage_ClientBack(OnlineMenuPage* page);
void OnlineMatchTypePage_Select(OnlineMenuPage* page);
void OnlineMatchTypePage_Back(OnlineMenuPage* page);
void OnlineMatchPage_Back(OnlineMenuPage* page);
void OnlineMatchPage_Create(OnlineMenuPage* page);
void OnlineMatchPage_Refresh(OnlineMenuPage* page);
void OnlineMatchListPage_Join(OnlineMenuPage* page);
void OnlineSearchPage_Cancel(OnlineMenuPage* page);
void OnlineCreatePage_Cancel(OnlineMenuPage* page);
// The invite overlay's button.
void OnlineInviteButton(OnlineMenuPage* page);
