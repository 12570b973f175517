#pragma once
// The two markers of the shadow-map projectors' world: a caster (a node the projectors draw
// into their maps while its bit 0x1 is set) and a receiver (a node that names, by hash, the
// node whose projector it takes its shadow from).

#include "engine/world/behaviour.h"
#include "engine/world/light_behaviour.h"

#include <cstdint>

class CQMode_World;

constexpr uint32_t kShadowCasts = 0x1;
constexpr uint32_t kShadowReceives = 0x1;

class ShadowMapCaster : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourShadowMapCaster";
    explicit ShadowMapCaster(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindShadowCaster) {}
    // The casting bit goes over; the target's other bits stay.
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;

    uint32_t casterFlags = kShadowCasts;
};

class ShadowMapReceiver : public CQBehaviourShadowMapReceiver {
public:
    static constexpr char kClassName[] = "CQBehaviourShadowMapReceiver";
    explicit ShadowMapReceiver(CQWorldNode* node) : CQBehaviourShadowMapReceiver(node) {}
    // Stage 0: the named node replaces the hash (none when the world has no such node).
    int Notify(CQMode_World* world, int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;

    uint32_t receiverFlags = kShadowReceives;
};
