#pragma once
// The buttons' callbacks of the online menu pages, as the pages hold them: the lobby and game
// pages' (the session state machine) and the match pages' (match making). Each posts the
// state its button leads to; the machines do the work on the next update.

struct OnlineMenuPage;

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
