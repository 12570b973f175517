#pragma once
// What the flow systems and the online session system ask of the users and of the modes, which
// sit above them: whether a user is still valid, the user manager's lists, a user's marks and
// profile, the local user of a pad, the user messages they post, and for the end of an online
// session the framework stage and whether the front end or the game can take the return. The
// framework's registration fills the hooks; until then there are no users, no user is valid,
// nothing is posted, the stage is boot and nothing can take a return.

#include "engine/core/port_slot.h"

#include <cstdint>

class CUser;
struct OnlineUserRecord;

// The user manager's lists.
enum class FlowUserList { kActive, kLocal, kOnline, kAll };

// A user's flag bits as the flows read them.
constexpr uint8_t kFlowUserSetActive = 0x1;  // set and cleared by the local lobby
constexpr uint8_t kFlowUserActive = 0x2;     // among the active users
constexpr uint8_t kFlowUserLead = 0x4;       // the lead mark

// Answers of FlowUserHooks::PadConnection.
constexpr int32_t kFlowPadNone = -1;
constexpr int32_t kFlowPadDisconnected = 0;
constexpr int32_t kFlowPadConnected = 1;

class FlowUserHooks {
public:
    virtual ~FlowUserHooks() = default;

    // The user, or null when it is none or no longer a valid (local) user.
    virtual CUser* ValidOrNull(CUser* /*user*/) { return nullptr; }
    virtual bool IsOnlineUser(CUser* /*user*/) { return false; }
    virtual uint32_t Count(FlowUserList /*list*/) { return 0; }
    virtual CUser* At(FlowUserList /*list*/, uint32_t /*index*/) { return nullptr; }
    virtual uint8_t Flags(CUser* /*user*/) { return 0; }
    // The profile's answers; a user without a profile is not signed in.
    virtual bool HasProfile(CUser* /*user*/) { return false; }
    virtual bool IsSignedIn(CUser* /*user*/) { return false; }
    // The sign-in state bound to the profile: 2 online.
    virtual int32_t BoundSignInState(CUser* /*user*/) { return 0; }
    // 0 grants the privilege.
    virtual int32_t CheckPrivilege(CUser* /*user*/, int32_t /*privilege*/, int32_t /*option*/) { return 1; }
    // The pad the profile signed in with, -1 without.
    virtual int32_t PadIndex(CUser* /*user*/) { return -1; }
    virtual CUser* LocalUserForController(int32_t /*pad*/) { return nullptr; }
    // Whether a local user pressed the input channel this frame.
    virtual bool ChannelPressed(CUser* /*user*/, int32_t /*channel*/) { return false; }

    // Joins (1) or leaves the active users.
    virtual void PostUserActive(CUser* /*user*/, int32_t /*flag*/) {}
    // Binds the online user record to the user (null unbinds).
    virtual void PostUserOnlineRecord(CUser* /*user*/, const OnlineUserRecord* /*record*/) {}
    // The online user's presence hook: 2 present, 0 gone.
    virtual void SetPresence(CUser* /*user*/, int32_t /*state*/) {}
    // The user system's filter while a game runs: engaged users (mode 7) for a user, else
    // any signed-in user (mode 1).
    virtual void PostGameStartFilter(CUser* /*user*/, int32_t /*mode*/) {}
    // The front end is shown again: the game's filter goes.
    virtual void PostFrontEndFilter() {}

    // The framework stage (0 boot, 1 front end, 2 in game, 3 in transition).
    virtual int32_t Stage() { return 0; }
    // The front-end flow system exists and is not busy.
    virtual bool FrontEndCanReturn() { return false; }
    // The game flow system exists, its pause request has settled and, when asked, it is ready.
    virtual bool GameCanReturn(bool mustBeReady) { (void)mustBeReady; return false; }
    virtual bool IsGlobalMonitorBusy() { return false; }
    // The framework flow system and the user manager are ready (the online notices wait).
    virtual bool IsFlowReady() { return false; }
    virtual bool AreUsersReady() { return false; }
    // The game flow system exists, is not leaving already and, when asked, is ready.
    virtual bool GameCanLeave(bool mustBeReady) { (void)mustBeReady; return false; }

    // The index the user manager gave the user (0 to 3 for a local user), -1 without.
    virtual int32_t UserIndex(CUser* /*user*/) { return -1; }
    // The state of the user's pad: kFlowPadNone, kFlowPadDisconnected or kFlowPadConnected.
    virtual int32_t PadConnection(CUser* /*user*/) { return -1; }
    // The input layer's pause input is active.
    virtual bool InputPauseActive() { return false; }
};

FlowUserHooks& GetFlowUserHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
FlowUserHooks* SetFlowUserHooks(FlowUserHooks* hooks);
