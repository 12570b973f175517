#pragma once
// The start of a game: the game manager fills the start record from its world (the players by
// index, how many take part, their teams and the resources each took) and posts "OnGameStart"
// once, the first frame its world runs and the online game (when there is one) is ready.

#include "game/world/game_records.h"

#include <cstdint>

class CQMode_World;

// Fills the record from the world's `WendralPlayer` nodes: the player table holds each node at
// its player index (a node whose index lies outside 0-3 is left out, with a message), its count
// one past the highest index found; the count of players is the slots in use in a multiplayer
// game, else one past the highest index (at least 1), so that no gap in the level's indices
// keeps a player out; each
// player's team is its index and its resources the `PlayerResources` record its look took.
// False (record emptied) without a world.
bool FillGameStartRecord(CQMode_World* world, GameStartRecord* record);

// Whether an online game lets the game start.
enum class OnlineStartState : int32_t {
    kOffline = 0,       // no online game: start as soon as the world runs
    kStillLoading = 1,  // replication not started, or a machine still loads
    kReady = 2,
};

// Watches one level's world for its start.
class GameStartWatch {
public:
    // Once the world runs and the online state is not "still loading": fills the record and
    // posts "OnGameStart" with it; true on the frame it did. Nothing after the first start.
    bool Update(CQMode_World* world, OnlineStartState online);
    bool Started() const { return started_; }
    const GameStartRecord& Record() const { return record_; }

private:
    GameStartRecord record_;
    bool started_ = false;
};
