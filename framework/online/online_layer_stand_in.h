#pragma once
// What the framework asks of the online layer directly: the sign-in state word, the
// achievements with their event callback, sessions, statistics and the online menus' calls.
// The online layer installs its port at start-up; until it is built, the stand-in reports
// nobody signed in and no achievements, does nothing else, and each of its calls (the menus'
// calls by kind) says so once in the debug log. Whether achievements and leaderboards are
// offered the layer's own accessors answer (AreAchievementsEnabled, AreLeaderboardsEnabled).

#include "engine/core/port_slot.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/state/online_state.h"

#include <cstdint>

class CUser;

// Sign-in states (of the online layer's word and of a profile).
constexpr int32_t kSignInNone = 0;
constexpr int32_t kSignInLocal = 1;
constexpr int32_t kSignInOnline = 2;

// The session record's player masks the profiles read: bit i while the player of slot i has a
// headset, and while it speaks (this platform has no voice: both stay 0).
constexpr int kOnlineMaskHeadset = 0;
constexpr int kOnlineMaskSpeaking = 1;

// The online mode's two message menus are the online layer's records (OnlineMessageMenu,
// engine/online/menu/online_menu.h): a message's text id (0 none) and fifteen buttons, each
// with a kind and a text id (0 none).

// The online layer's achievement events: (pad key, value, event kind 1 to 5).
using OnlineAchievementCallback = void (*)(void* context, int32_t padKey, int32_t value, int32_t kind);

class OnlineLayerPort {
public:
    virtual ~OnlineLayerPort() = default;

    // The process-wide sign-in word: 0 not signed in, 1 signed in, 2 signed in online.
    virtual int32_t GetSignInState();
    // 1 when the achievement is unlocked for the user with the online id.
    virtual int32_t GetAchievementState(uint32_t onlineId, int32_t achievement);
    // Unlocks for the pad's user once its statistics are there, else marks it pending.
    virtual void UnlockAchievement(int32_t padKey, int32_t achievement);
    // The one achievement callback and its context (null: none).
    virtual void SetAchievementCallback(OnlineAchievementCallback callback, void* context);
    // The achievement's title (field 0) or description (field 1) as the layer has it, or null.
    virtual const uint16_t* GetAchievementText(int32_t achievement, int32_t field);
    // Whether the player with the online id has its statistics available, and whether the
    // achievement with the index exists.
    virtual bool IsPlayerAvailable(uint32_t onlineId);
    virtual bool HasAchievement(int32_t achievement);
    // Non-zero while the platform's own overlay (its guide or store) is open over the game.
    virtual int32_t GetPlatformOverlayFlag();

    // ---- Sessions, as the flow systems and the online session system use them ----
    // These the online layer of the engine answers already: the calls go to it.
    // The event callback (null removes it) with its user value.
    virtual void SetEventCallback(OnlineEventCallback callback, void* user);
    // The packet transport's resend interval (kept when above 0) and attempts (above 1).
    virtual void SetTransportRetries(float intervalMs, int32_t attempts);
    // Hands the session record to the online mode (online play enabled only); detaching takes
    // it back when it is the one held.
    virtual void SetStateBlock(OnlineStateBlock* record);
    virtual void DetachStateBlock(OnlineStateBlock* record);
    // The session state's two words; false without a session state.
    virtual bool GetSessionState(int32_t* state, int32_t* subState);
    virtual bool IsHost();
    // This machine's transport index, 254 without a transport.
    virtual int32_t TransportIndex();
    virtual const OnlineUserRecord* GetUserRecord(int32_t slot, int32_t table);
    // The online game's match-type word (0 for a quick match); false while the layer runs no
    // online game.
    virtual bool GetOnlineGameMatchType(int32_t* matchType);
    // The host's start of its lobby's game (nothing on a guest or outside a lobby).
    virtual void StartOnlineGame();
    // The page the front end opens when it is entered again during a session (0 none) and its
    // user: while the online mode is busy, the page its menus were started over, for the user
    // who started them.
    virtual int32_t ReturnPage(CUser** user);
    // The online mode's: the stand-in does nothing, the layer's port leaves and resets.
    virtual void LeaveSession();
    virtual void ResetSessionState();
    virtual void SessionPause(int32_t flag);
    // Opens the online menus for the pad unless they run.
    virtual void OpenOnlineMenus(int32_t pad);
    // Whether the online mode exists and is busy (its menus run or its state is not 4).
    virtual bool IsOnlineModeBusy();
    // Whether the online mode's menus are up over the front end: the mode busy with them, its
    // layer running and its menus bound and drawn. The main menus beneath take no keys then.
    // Without the layer there are none.
    virtual bool AreOnlineMenusUp() { return false; }

    // Statistics and leaderboards. Whether the layer has its statistics object, the boards it
    // knows, whether one is marked unavailable, whether statistics can be read now.
    virtual bool HasStatsObject();
    virtual int32_t StatsBoardCount();
    virtual bool IsBoardUnavailable(int32_t board);
    virtual bool AreStatsAvailable();
    // Posts a score for the local user's pad to a board.
    virtual void PostScore(int32_t padKey, int32_t board, int64_t score, int32_t first);
    virtual void ShutdownStats();

    // ---- The online menus, lobbies and profiles ----
    // A platform user's two names into the buffers (either may be null), each cut to the
    // length given in its count and always terminated; the counts come back as the texts'
    // lengths (0 for a missing buffer). Without the layer both texts are empty.
    virtual void GetOnlineUserName(int32_t localUser, uint16_t* name, uint16_t* name2, int32_t* length,
                             int32_t* length2);
    // The session record the layer holds (its match list, masks and menu slots), or null.
    virtual const OnlineStateBlock* GetStateBlock();
    // The state word of match entry i (0 when there is none).
    virtual uint32_t GetMatchEntryState(int32_t index);
    // The layer's text for a message id, or null.
    virtual const uint16_t* GetMenuText(uint32_t textId);
    // The online mode's first (0) or second (1) message menu, or null.
    virtual const OnlineMessageMenu* GetMessageMenu(int32_t which);
    // The three searches (quick match with 0 to 16 players); false when none starts.
    virtual bool StartQuickMatch(int32_t controller, int32_t players);
    virtual bool StartCustomMatch(int32_t controller);
    virtual bool StartCreateMatch(int32_t controller);
    virtual void JoinGameFromIndex(int32_t index);
    // A session setting (index below 19; 5 is the private slots).
    virtual void SetSessionSetting(int32_t index, int32_t value);
    // Readiness of one of this machine's slots.
    virtual void SetPlayerReady(int32_t slot);
    virtual void SetPlayerNotReady(int32_t slot);
    // The shown online error, and the current online menu's four buttons.
    virtual void MenuErrorAccept();
    virtual void MenuErrorCancel();
    virtual void MenuPrimarySelect(int32_t controller);
    virtual void MenuPrimaryCancel(int32_t controller);
    virtual void MenuSecondarySelect(int32_t controller);
    virtual void MenuSecondaryCancel(int32_t controller);
    // The platform's overlays; a gamer card (and its review, invitation and by-index forms)
    // does nothing and answers 0.
    virtual bool ShowAchievements(int32_t controller);
    virtual void ShowInviteOverlay(int32_t controller);
    int32_t ShowGamerCard() { return 0; }
    // Whether a peer still loads; marking this one loaded tells the others.
    virtual bool IsPeerLoading();
    virtual void MarkPeerLoaded();
    // The layer's own notice handling, switched on by the online notice component.
    virtual void SetNoticeHandling(bool on);
    // What the session keeps of the online actions while it exists: the controller that
    // cancelled the current menu, and the match-list entry asked to be joined (-1 none).
    virtual void SetCancellingController(int32_t controller);
    virtual void SetJoinIndex(int32_t entry);

private:
    StandInNotice getSignInState_;
    StandInNotice getAchievementState_;
    StandInNotice unlockAchievement_;
    StandInNotice setAchievementCallback_;
    StandInNotice isPlayerAvailable_;
    StandInNotice hasAchievement_;
    StandInNotice platformOverlayFlag_;
    StandInNotice leaveSession_;
    StandInNotice resetSessionState_;
    StandInNotice sessionPause_;
    StandInNotice openOnlineMenus_;
    StandInNotice onlineModeBusy_;
    StandInNotice stats_;
    StandInNotice postScore_;
    StandInNotice userName_;
    StandInNotice matches_;
    StandInNotice menuCalls_;
    StandInNotice readiness_;
    StandInNotice overlays_;
    StandInNotice peers_;
    StandInNotice notices_;
};

// An online session counts as active while the session state exists and neither word is one
// of the closed codes (24, 220).
constexpr int32_t kOnlineStateClosed = 24;
constexpr int32_t kOnlineSubStateClosed = 220;
bool IsOnlineSessionActive();

OnlineLayerPort& GetOnlineLayerPort();
// Installs a port (null restores the stand-in); answers the previous one.
OnlineLayerPort* SetOnlineLayerPort(OnlineLayerPort* port);

int32_t OnlineGetSignInState();
int32_t OnlinePlatformOverlayFlag();
int32_t OnlineAchievements_GetState(uint32_t onlineId, int32_t achievement);
void OnlineAchievements_Unlock(int32_t padKey, int32_t achievement);
void OnlineSetAchievementCallback(OnlineAchievementCallback callback, void* context);
void OnlinePostScore(int32_t padKey, int32_t board, int64_t score, int32_t first);
// The values the session keeps of the online actions (-1 when none was stored).
int32_t OnlineCancellingController();
int32_t OnlineJoinIndex();
