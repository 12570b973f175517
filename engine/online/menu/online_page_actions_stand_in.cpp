#include "engine/online/menu/online_page_actions_stand_in.h"

#include "engine/online/lobby/online_lobby.h"

namespace {

constexpr char kMachines[] = "the online session state machine and match making";

constexpr const char* kActionNames[] = {
    "OnlineLobbyPage_Start",      "OnlineLobbyPage_Leave",  "OnlineLobbyPage_ClientLeave",
    "OnlineGamePage_HostBack",    "OnlineGamePage_ClientBack", "OnlineMatchTypePage_Select",
    "OnlineMatchTypePage_Back",   "OnlineMatchPage_Back",   "OnlineMatchPage_Create",
    "OnlineMatchPage_Refresh",    "OnlineMatchListPage_Join", "OnlineSearchPage_Cancel",
    "OnlineCreatePage_Cancel",
};
static_assert(sizeof kActionNames / sizeof kActionNames[0] == size_t(OnlinePageAction::Count));

constinit StandInSlot<OnlinePageActionsPort> g_port;

void Act(OnlinePageAction action, OnlineMenuPage* page)
{
    g_port.Get().Run(action, page);
}

} // namespace

void OnlinePageActionsPort::Run(OnlinePageAction action, OnlineMenuPage*)
{
    const int index = int(action);
    if (index >= 0 && index < int(OnlinePageAction::Count))
        notices_[index].Tell(kActionNames[index], kMachines, "the button does nothing");
}

OnlinePageActionsPort& GetOnlinePageActions()
{
    return g_port.Get();
}

OnlinePageActionsPort* SetOnlinePageActions(OnlinePageActionsPort* port)
{
    return g_port.Set(port);
}

void OnlineLobbyPage_Start(OnlineMenuPage* page) { Act(OnlinePageAction::LobbyStart, page); }
void OnlineLobbyPage_Leave(OnlineMenuPage* page) { Act(OnlinePageAction::LobbyLeave, page); }
void OnlineLobbyPage_ClientLeave(OnlineMenuPage* page) { Act(OnlinePageAction::LobbyClientLeave, page); }
void OnlineGamePage_HostBack(OnlineMenuPage* page) { Act(OnlinePageAction::GameHostBack, page); }
void OnlineGamePage_ClientBack(OnlineMenuPage* page) { Act(OnlinePageAction::GameClientBack, page); }
void OnlineMatchTypePage_Select(OnlineMenuPage* page) { Act(OnlinePageAction::MatchTypeSelect, page); }
void OnlineMatchTypePage_Back(OnlineMenuPage* page) { Act(OnlinePageAction::MatchTypeBack, page); }
void OnlineMatchPage_Back(OnlineMenuPage* page) { Act(OnlinePageAction::MatchBack, page); }
void OnlineMatchPage_Create(OnlineMenuPage* page) { Act(OnlinePageAction::MatchCreate, page); }
void OnlineMatchPage_Refresh(OnlineMenuPage* page) { Act(OnlinePageAction::MatchRefresh, page); }
void OnlineMatchListPage_Join(OnlineMenuPage* page) { Act(OnlinePageAction::MatchListJoin, page); }
void OnlineSearchPage_Cancel(OnlineMenuPage* page) { Act(OnlinePageAction::SearchCancel, page); }
void OnlineCreatePage_Cancel(OnlineMenuPage* page) { Act(OnlinePageAction::CreateCancel, page); }

void OnlineInviteButton(OnlineMenuPage*)
{
    OnlineShowInviteOverlay();
}
