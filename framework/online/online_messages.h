#pragma once
// The online session system's messages: the session's start and end, the online layer's data
// and events, the online menus opened and closed, and the players who joined or left. Payloads
// are full width.

#include "maths/typed_message.h"

#include <cstdint>

class CUser;
struct NetContext;

// ---- On EventSourceSpare (the online traffic) ----

class OnlineSessionStartedMessage : public TypedDelegate<OnlineSessionStartedMessage> {};
class OnlineSessionEndedMessage : public TypedDelegate<OnlineSessionEndedMessage> {};

// The host's and the client's received data, with the receive handler's four arguments.
class OnlineHostDataMessage : public TypedDelegate<OnlineHostDataMessage> {
public:
    OnlineHostDataMessage(NetContext* c, int32_t t, uint8_t* p, uintptr_t a) : context(c), type(t), packet(p), argument(a)
    {
    }
    NetContext* context;
    int32_t type;
    uint8_t* packet;
    uintptr_t argument;
};

class OnlineClientDataMessage : public TypedDelegate<OnlineClientDataMessage> {
public:
    OnlineClientDataMessage(NetContext* c, int32_t t, uint8_t* p, uintptr_t a)
        : context(c), type(t), packet(p), argument(a)
    {
    }
    NetContext* context;
    int32_t type;
    uint8_t* packet;
    uintptr_t argument;
};

// The online layer's online-menu event with its value.
class OnlineMenuEventMessage : public TypedDelegate<OnlineMenuEventMessage> {
public:
    explicit OnlineMenuEventMessage(int32_t v) : value(v) {}
    int32_t value;
};

// An online menu node opened or closed the online menu of the index.
class OnlineMenuOpenedMessage : public TypedDelegate<OnlineMenuOpenedMessage> {
public:
    explicit OnlineMenuOpenedMessage(int32_t i) : menuIndex(i) {}
    int32_t menuIndex;
};

class OnlineMenuClosedMessage : public TypedDelegate<OnlineMenuClosedMessage> {
public:
    explicit OnlineMenuClosedMessage(int32_t i) : menuIndex(i) {}
    int32_t menuIndex;
};

// A player of the session is there (1) or gone (0).
class OnlinePlayerPresenceMessage : public TypedDelegate<OnlinePlayerPresenceMessage> {
public:
    OnlinePlayerPresenceMessage(CUser* u, int32_t f) : user(u), flag(f) {}
    CUser* user;
    int32_t flag;
};

// The lobby page's kick was confirmed for the player of the session index; the session system
// answers 0 and does nothing.
class KickConfirmedMessage : public TypedDelegate<KickConfirmedMessage> {
public:
    explicit KickConfirmedMessage(int32_t index = -1) : sessionIndex(index) {}
    int32_t sessionIndex;
};

// A designer list asks to remove the user of a lobby slot; the lobby page asks the host to
// confirm it.
class KickUserMessage : public TypedDelegate<KickUserMessage> {
public:
    explicit KickUserMessage(uint8_t s) : lobbySlot(s) {}
    uint8_t lobbySlot;
};

// A designer list asks the game list to refresh its matches (it does so only while shown).
class RefreshMatchListMessage : public TypedDelegate<RefreshMatchListMessage> {};

// ---- On EventSourceSignIn ----

class OnlineSignInChangedMessage : public TypedDelegate<OnlineSignInChangedMessage> {
public:
    OnlineSignInChangedMessage(int32_t c, int32_t f) : controller(c), flag(f) {}
    int32_t controller;
    int32_t flag;
};

class OnlineUserEvent1Message : public TypedDelegate<OnlineUserEvent1Message> {
public:
    explicit OnlineUserEvent1Message(CUser* u) : user(u) {}
    CUser* user;
};

class OnlineUserEvent2Message : public TypedDelegate<OnlineUserEvent2Message> {
public:
    explicit OnlineUserEvent2Message(CUser* u) : user(u) {}
    CUser* user;
};

class OnlineUserEvent3Message : public TypedDelegate<OnlineUserEvent3Message> {};

// A leaderboard display is about to ask for rows or stops asking, or the post-lobby page was
// left and the leaderboards may be read again.
class LeaderboardRequestNotice : public TypedDelegate<LeaderboardRequestNotice> {};

// ---- On EventSourceDialogs ----

// A player joined or left: the screen messages show the framework strings' text of the id,
// formatted with the name (none: the text without one).
class OnlinePlayerScreenMessage : public TypedDelegate<OnlinePlayerScreenMessage> {
public:
    OnlinePlayerScreenMessage(uint32_t t, const char* n) : textId(t), name(n) {}
    uint32_t textId;
    const char* name;
};

