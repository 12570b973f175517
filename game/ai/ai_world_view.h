#pragma once
// The AI's picture of the arena, gathered once a frame on the first request: the pickups that
// can be taken, the death zones, the killer walls, the living players, the active attach
// points, and the free flight each living player would take from now.

#include "game/world/game_behaviours.h"
#include "maths/array.h"
#include "maths/maths_types.h"

#include <cstdint>

constexpr int32_t kAIPathCount = 4;
constexpr uint32_t kAIPickupReserve = 100;
constexpr uint32_t kAIDeathZoneReserve = 5;
constexpr uint32_t kAIKillerWallReserve = 20;
constexpr uint32_t kAIPlayerReserve = 4;
constexpr uint32_t kAIAttachPointReserve = 10;
constexpr uint32_t kAIPathReserve = 20;

class CAIWorldView : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CAIWorldView";
    explicit CAIWorldView(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    int Notify(CQMode_World* world, int stage) override;
    // A new frame gathers anew.
    void OnSectorRefresh() override { gathered = 0; }

    // Gathers the lists and paths unless this frame's are there.
    void Refresh();

    // The path of a player index (0-3), or null.
    const CQArray<Vector4>* PathOf(int32_t playerIndex) const;

    float m_TrajectoryPredictionDuration = 0.0f;
    float m_TrajectoryPredictionStep = 0.0f;

    CQArray<CQWorldNode*> pickups;
    CQArray<CQWorldNode*> deathZones;
    CQArray<CQWorldNode*> killerWalls;
    CQArray<CQWorldNode*> players;
    CQArray<CQWorldNode*> attachPoints;
    CQArray<Vector4> paths[kAIPathCount];
    CQArray<Vector4>* pathOf[kAIPathCount] = {};
    uint32_t gathered = 0;
    // How many times the world was walked (the tests' and benchmark's count).
    uint32_t gatherCount = 0;

private:
    void PredictPaths();
    bool stepRefused_ = false;
    bool indexRefused_ = false;
};

// The world view behaviour of a node, or null.
CAIWorldView* AIWorldViewOf(CQWorldNode* node);
