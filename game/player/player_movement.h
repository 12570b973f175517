#pragma once
// The player's movement: it hooks the body onto attach points and turns it round them on a
// rope of changing length, lets it go with a velocity estimated from the recent orbit, flies
// it under gravity, caps its speeds, keeps its speed level, reverses its turn, kills it in
// death zones, times its dying and respawn, fills the charge gauge, blinks it while it is
// immune and records its path. Its state is the player's fields.

#include "game/player/player_components.h"
#include "maths/maths_types.h"

#include <cstdint>

class CAttachPoint;
class CWendralPlayer;
class PlayerInputComponent;

extern const PlayerComponentType kPlayerMovementComponentType;

// The trail records a sample this often (seconds).
constexpr float kTrailSampleInterval = 0.05f;
// A death zone counts as the vortex's within this distance.
constexpr float kVortexKillDistance = 100.0f;
// The rope's bounds.
constexpr float kMinRopeLength = 0.001f;
constexpr float kMaxRopeLength = 4000.0f;
constexpr int32_t kMaxSpeedLevel = 5;
// The credited killer is forgotten after this long (seconds).
constexpr float kKillerCreditTime = 5.0f;
// The game menu's page id.
constexpr int32_t kGameMenuPageId = 19;

// Whether the framework is changing modes (by default: its flow is in the transition stage),
// and whether the game menu is open (none until the game's menus are built); a query set to
// null answers no. Tests put their own in place.
struct PlayerMovementQueries {
    bool (*modeTransitionInProgress)() = nullptr;
    bool (*gameMenuOpen)() = nullptr;
};
// Installs the queries (null: none); answers the ones it replaces.
PlayerMovementQueries SetPlayerMovementQueries(const PlayerMovementQueries& queries);

class PlayerMovementComponent : public PlayerComponent {
public:
    PlayerMovementComponent() = default;
    ~PlayerMovementComponent() override;
    const PlayerComponentType* GetTypeRecord() const override { return &kPlayerMovementComponentType; }
    void Init() override;
    void PassA() override { PreUpdate(); }
    void PassC() override { SampleTrail(); }
    void OnAttached() override;
    void OnDetached() override;

    void PreUpdate();
    void Update();
    void SampleTrail();
    void AttachTo(CAttachPoint* point);
    void Detach();
    void ReleaseAttachPoint();
    void ChangeRotationDirection();
    void Teleport(Vector4* position);
    void IntegrateFlight();
    int CanAttach(int* chargeFlag, int* trickFlag) const;
    int CanAttachAlways(int* firstFlag, int* secondFlag) const;
    void AddGauge(float value);
    void SetForcedMove(uint32_t flag);
    void EstimateVelocity(float* outX, float* outY) const;
    void MoveTowardTarget();
    void ResetMovement();
    void Orbit();
    void OnAttachSpeedLevel();
    // Pushes one sample into the orbit history ring (a full ring drops its oldest).
    void PushOrbitSample(float vx, float vy, float time);
    int32_t OrbitSampleCount() const;

    CWendralPlayer* owner = nullptr;

private:
    PlayerInputComponent* Input() const;
    // Writes the position to the node's moving transform (z 0) and has the simulation object
    // place its actors there.
    void PlaceNode(const Vector4& position);
    static void OnReset(const Delegate* message, void* context);
    static void OnReverse(const Delegate* message, void* context);
};
