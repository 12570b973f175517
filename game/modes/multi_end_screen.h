#pragma once
// The multiplayer end-of-game screen's logic: it keeps each player's points, frags and pickups
// taken, read when the screen is set up and again when the game ends, and publishes the pickups
// as the interface variables "P1_MAXPICKUPSTAKEN" to "P4_MAXPICKUPSTAKEN", which the screen's
// texts show; the variables go with the behaviour. The names "P1_POINTS" and "P1_MAXFRAGS" (to
// "P4_...") belong to the map ranking page, which binds them to its ranked rows: were both to
// register them, whichever came first would win and the ranking's texts could show players out
// of their order.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"

#include <cstdint>

// The three published statistics, in name order.
constexpr int32_t kEndMultiValueKinds = 3;
// "P%c_MAXPICKUPSTAKEN" and its terminator.
constexpr int32_t kEndMultiNameLength = 24;
constexpr int32_t kEndMultiValueMaximum = 2147483647;

class CWendralEndMulti : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralEndMulti";
    explicit CWendralEndMulti(CQWorldNode* node);
    // Removes the variables it registered and ends its subscription.
    ~CWendralEndMulti() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2 reads the values and registers the variables once.
    int Notify(CQMode_World* world, int stage) override;

    // Takes the players' statistics (a slot without a player reads 0).
    void Refresh();
    // The interface variable's name of a value kind (0 points, 1 frags, 2 pickups) and player
    // index; false outside the kinds or 0-3.
    static bool VariableName(int32_t valueKind, int32_t playerIndex, char out[kEndMultiNameLength]);

    // Whether the value kind is published under its names (only the pickups: see above).
    static bool Published(int32_t valueKind);

    // By value kind, then player index: the published variables point here.
    int32_t values[kEndMultiValueKinds][kGamePlayerCount] = {};
    bool registered[kEndMultiValueKinds][kGamePlayerCount] = {};
    bool ready = false;

private:
    static void OnGameEnded(const char* eventName, const char* parameter, const void* data, void* context);
    void Publish();

    GameEventSubscription ended_;
};
