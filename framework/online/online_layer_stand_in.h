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

private:
    StandInNotice getSignInState_;
    StandInNotice getAchievementState_;
    StandInNotice unlockAchievement_;
    StandInNotice setAchievementCallback_;
    StandInNotice isPlayerAvailable_;
    StandInNotice hasAchievement_;
    StandInNotice platformOverlayFlag_;
};

OnlineLayerPort& GetOnlineLayerPort();
// Installs a port (null restores the stand-in); answers the previous one.
OnlineLayerPort* SetOnlineLayerPort(OnlineLayerPort* port);

int32_t OnlineGetSignInState();
int32_t OnlinePlatformOverlayFlag();
int32_t OnlineAchievements_GetState(uint32_t onlineId, int32_t achievement);
void OnlineAchievements_Unlock(int32_t padKey, int32_t achievement);
void OnlineSetAchievementCallback(OnlineAchievementCallback callback, void* context);
