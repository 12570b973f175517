#pragma once
// What the framework asks of the online layer directly: the sign-in state word and the
// achievements with their event callback. The online layer installs its port at start-up;
// until it is built, the stand-in reports nobody signed in and no achievements, does nothing
// else, and each of its calls says so once in the debug log. Whether achievements and
// leaderboards are offered the layer's own accessors answer (AreAchievementsEnabled,
// AreLeaderboardsEnabled).

#include "engine/core/port_slot.h"
#include "engine/online/state/online_state.h"

#include <cstdint>

class CUser;

// Sign-in states (of the online layer's word and of a profile).
constexpr int32_t kSignInNone = 0;
constexpr int32_t kSignInLocal = 1;
constexpr int32_t kSignInOnline = 2;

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
    // These belong to the online mode, which is not built: the stand-in does nothing.
    virtual void StartOnlineGame();
    // The page the online layer wants the front end to open (0 none) and its user.
    virtual int32_t ReturnPage(CUser** user);
    virtual void LeaveSession();
    virtual void ResetSessionState();
    virtual void SessionPause(int32_t flag);
    // Opens the online menus for the pad unless they run.
    virtual void OpenOnlineMenus(int32_t pad);
    // Whether the online mode exists and is busy (its menus run or its state is not 4).
    virtual bool IsOnlineModeBusy();

    // Statistics and leaderboards. Whether the layer has its statistics object, the boards it
    // knows, whether one is marked unavailable, whether statistics can be read now.
    virtual bool HasStatsObject();
    virtual int32_t StatsBoardCount();
    virtual bool IsBoardUnavailable(int32_t board);
    virtual bool AreStatsAvailable();
    // Posts a score for the local user's pad to a board.
    virtual void PostScore(int32_t padKey, int32_t board, int64_t score, int32_t first);
    virtual void ShutdownStats();

    // ---- The lobbies ----
    // The session record the online layer holds (null without one).
    virtual OnlineStateBlock* GetStateBlock();
    // Marks the player of the session slot ready (1) or not ready (0).
    virtual void SetPlayerReady(int32_t slot, int32_t ready);

private:
    StandInNotice getSignInState_;
    StandInNotice getAchievementState_;
    StandInNotice unlockAchievement_;
    StandInNotice setAchievementCallback_;
    StandInNotice isPlayerAvailable_;
    StandInNotice hasAchievement_;
    StandInNotice platformOverlayFlag_;
    StandInNotice startOnlineGame_;
    StandInNotice returnPage_;
    StandInNotice leaveSession_;
    StandInNotice resetSessionState_;
    StandInNotice sessionPause_;
    StandInNotice openOnlineMenus_;
    StandInNotice onlineModeBusy_;
    StandInNotice stats_;
    StandInNotice postScore_;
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
