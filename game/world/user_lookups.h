#pragma once
// The controllers the game's modes and menus look up by user: a local user's first or second
// controller, and the one the solo player plays with.

#include "maths/array.h"

#include <cstdint>

class CUser;
namespace korvex::framework::controller {
class CController;
}

// The users the lookups read: the framework's local and online users (either may be null).
struct GameUserLists {
    const CQArray<CUser*>* local = nullptr;
    const CQArray<CUser*>* online = nullptr;
};
// The held user system's lists; both null without one.
GameUserLists HeldUserLists();

// The first controller of local user i; null for i outside the local users.
korvex::framework::controller::CController* GetLocalUserController(int32_t i);
korvex::framework::controller::CController* GetLocalUserController(const GameUserLists& users, int32_t i);

// The first controller of the solo player's local user: the user player 0's solo-user entry
// names, else its local-user slot, else local user 0; null without local users.
korvex::framework::controller::CController* GetSoloUserController();
korvex::framework::controller::CController* GetSoloUserController(const GameUserLists& users);

// The second controller of local user i, or local user 0's when user i has none; null when an
// online user owns index i or i is outside the local users.
korvex::framework::controller::CController* GetLocalUserSecondController(int32_t i);
korvex::framework::controller::CController* GetLocalUserSecondController(const GameUserLists& users, int32_t i);
