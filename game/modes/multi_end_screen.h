#pragma once
// The multiplayer end-of-game screen's logic: it publishes each player's points, frags and
// pickups taken as the interface variables "P1_POINTS", "P1_MAXFRAGS", "P1_MAXPICKUPSTAKEN"
// (to "P4_..."), which the screen's texts show. The values are read when the screen is set up
// and again when the game ends; the variables go with the behaviour.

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

    // By value kind, then player index: the variables point here.
    int32_t values[kEndMultiValueKinds][kGamePlayerCount] = {};
    bool registered[kEndMultiValueKinds][kGamePlayerCount] = {};
    bool ready = false;

private:
    static void OnGameEnded(const char* eventName, const char* parameter, const void* data, void* context);
    void Publish();

    GameEventSubscription ended_;
};
