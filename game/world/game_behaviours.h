#pragma once
// The game's behaviour bases: each is an engine behaviour plus the game's per-node block
// (WendralCustomUserData), with the sector update, the refresh and the four update stages
// asked for at construction. At every stage their Notify hangs the block on the node, hands
// the notification to the entity-class instance when that is not the node's own (the node
// resolves its own), then runs the engine base's.
//
// WendralBehaviourMixin carries that rule once; CWendralProp (kind 28), CWendralBehaviour
// (31), CWendralGroup (14), CWendralPlainBehaviour (1), CWendralTrigger<shape> (47) and
// CWendralSpline (39) and CWendralParticleSystem (13) are the mix-in over their engine base. Other game classes over another
// engine behaviour (particle systems, sound emitters) take the same mix-in.

#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/behaviours/trigger.h"
#include "engine/effects/particle_system.h"
#include "engine/world/behaviour.h"
#include "game/world/custom_user_data.h"

#include <cstdint>
#include <type_traits>

class CWendralPlayer;

// The node request bits of the sector update, the refresh and the four update stages.
constexpr uint32_t kWendralUpdateRequests = 0x3f;

// Hands the stage to the behaviour's attached entity-class instance when it has one that is
// not its node's own. 1 when it was handed on.
int ForwardNotifyToInstance(CQBehaviour* behaviour, CQMode_World* world, int stage);

template <class EngineBase>
class WendralBehaviourMixin : public EngineBase {
    static_assert(std::is_base_of_v<CQBehaviour, EngineBase>);

public:
    template <class... Args>
    explicit WendralBehaviourMixin(CQWorldNode* node, Args... args) : EngineBase(node, args...)
    {
        this->flags |= RequestedCallbacks();
    }

    int Notify(CQMode_World* world, int stage) override
    {
        WendralCustomUserDataBehaviour::Attach(this->node, &userData);
        // The reference point's own Notify does not hand the stage on; the other engine
        // bases do it themselves, and a second hand-over would resolve twice.
        if constexpr (std::is_same_v<EngineBase, CQBehaviourRefPoint>) {
            const int forwarded = ForwardNotifyToInstance(this, world, stage);
            const int own = EngineBase::Notify(world, stage);
            return own != 0 ? own : forwarded;
        } else {
            return EngineBase::Notify(world, stage);
        }
    }

    WendralCustomUserData* UserData() { return &userData.block; }

    // The game's block and its link to the node.
    WendralUserDataHolder userData;

private:
    static uint16_t RequestedCallbacks() { return kCallbackSectorUpdate | kCallbackSectorRefresh | kCallbackDrawStage0 |
                                                  kCallbackDrawStage1 | kCallbackDrawStage2 | kCallbackDrawStage3; }
};

class CWendralProp : public WendralBehaviourMixin<CQBehaviourProp> {
public:
    static constexpr char kClassName[] = "CWendralProp";
    explicit CWendralProp(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

// The game's logic base. A logic behaviour that owns a player (a wall credited to one, an
// AI controller) answers it.
class CWendralBehaviour : public WendralBehaviourMixin<CQBehaviourRefPoint> {
public:
    static constexpr char kClassName[] = "CWendralBehaviour";
    explicit CWendralBehaviour(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The player this behaviour owns, or null.
    virtual CWendralPlayer* GetOwnerPlayer() const { return nullptr; }
};

class CWendralGroup : public WendralBehaviourMixin<CQBehaviourGroup> {
public:
    static constexpr char kClassName[] = "CWendralGroup";
    explicit CWendralGroup(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

class CWendralPlainBehaviour : public WendralBehaviourMixin<CQBehaviour> {
public:
    static constexpr char kClassName[] = "CWendralPlainBehaviour";
    explicit CWendralPlainBehaviour(CQWorldNode* node) : WendralBehaviourMixin(node, kBehaviourKindUser) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

// A game trigger over one of the engine's trigger shapes (beam, box, plane, sphere).
template <class Shape>
class CWendralTrigger : public WendralBehaviourMixin<Shape> {
    static_assert(std::is_base_of_v<CQBehaviourTrigger, Shape>);

public:
    explicit CWendralTrigger(CQWorldNode* node) : WendralBehaviourMixin<Shape>(node) {}
};

class CWendralSpline : public WendralBehaviourMixin<CQBehaviourSpline> {
public:
    static constexpr char kClassName[] = "CWendralSpline";
    explicit CWendralSpline(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

// The game's particle-system base: the engine's particle system with the game's block.
class CWendralParticleSystem : public WendralBehaviourMixin<CQBehaviourParticleSystem> {
public:
    static constexpr char kClassName[] = "CWendralParticleSystem";
    explicit CWendralParticleSystem(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};
