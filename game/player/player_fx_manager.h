#pragma once
// The player's effects manager: a logic node below the player that starts the effects its
// designer named when the player's messages arrive: the impact smoke at a bouncing wall, the
// slide effect on a sliding wall (following the player while it is on a wall), the warp exit,
// the four beam-effect variants of the spent and shielding gauges, and the trick effect.

#include "game/world/game_behaviours.h"
#include "maths/dispatcher.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQBehaviour;
class CQEntityClass;
class CWendralPlayer;

// The designer's references in field order; all but the slide effect may be node pools.
enum PlayerFxReference : int32_t {
    kFxCollisionSmoke = 0,
    kFxSpareEffect = 1,
    kFxExitWarpZone = 2,
    kFxSliding = 3,
    kFxBeamEffect = 4,
    kFxTrickEffect = 5,
    kFxReferenceCount = 6,
};

class CPlayerFXManager : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CPlayerFXManager";

    explicit CPlayerFXManager(CQWorldNode* node);
    ~CPlayerFXManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // At stage 2: the designer record, the player of the parent node and the handlers.
    int Notify(CQMode_World* world, int stage) override;
    // The slide effect follows the player on a wall and is switched off otherwise.
    void OnSectorUpdate() override;

    void JoinPlayer(CWendralPlayer* owner);
    void LeavePlayer();
    // The referenced node (a pool's next node unless it is the slide effect), or null.
    CQWorldNode* EffectNode(PlayerFxReference reference) const;
    // The effect behaviour (kind 13) on the referenced node, or null.
    CQBehaviour* EffectOf(PlayerFxReference reference, CQWorldNode** nodeOut = nullptr) const;

    CQEntityClass* fields = nullptr;
    CWendralPlayer* player = nullptr;
    CMessageDispatcher* dispatcher = nullptr;

private:
    static void OnWallImpact(const Delegate* message, void* context);
    static void OnWarped(const Delegate* message, void* context);
    static void OnChargeShield(const Delegate* message, void* context);
    static void OnChargeSpent(const Delegate* message, void* context);
    static void OnGaugeShield(const Delegate* message, void* context);
    static void OnGaugeSpent(const Delegate* message, void* context);
    static void OnTrickPerformed(const Delegate* message, void* context);
    void StartBeam(int32_t variant);
};
