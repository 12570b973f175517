#pragma once
// What the front end's pages ask of the flow: start a game for a user (on EventSourceMenuPages,
// handled by the front end's flow), replay or advance the level and leave the game (on
// EventSourceSuspend, the game flow's source), and store a user's save data (on
// EventSourceMainMenus, the game save system's).

#include "maths/typed_message.h"

#include <cstdint>

class CUser;

// Game kinds of a start request: 0 the front end's own choice of solo, multi or online.
constexpr int32_t kStartGameKindDefault = 0;

class StartGameRequest : public TypedDelegate<StartGameRequest> {
public:
    StartGameRequest(CUser* u = nullptr, int32_t k = kStartGameKindDefault) : user(u), kind(k) {}
    CUser* user;
    int32_t kind;
};

class NextLevelRequest : public TypedDelegate<NextLevelRequest> {};

class ExitGameRequest : public TypedDelegate<ExitGameRequest> {
public:
    explicit ExitGameRequest(int32_t v = 0) : value(v) {}
    int32_t value;
};

class SaveGameRequest : public TypedDelegate<SaveGameRequest> {
public:
    explicit SaveGameRequest(CUser* u = nullptr) : user(u) {}
    CUser* user;
};
