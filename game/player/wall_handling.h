#pragma once
// The player's wall handling: it answers the contact messages of the player's collision
// listener. Walls bounce, catch (slide and stick walls, whose node the player then rides) or
// kill; other players are met by an elastic collision; projectiles bounce, shield, stun or
// kill; pickups are taken; ropes are cut; bricks and solid surfaces bounce. Every response of
// a frame adds its displacement to one correction, which is applied once after the last.

#include "game/player/player_components.h"
#include "game/player/rope.h"
#include "game/world/contact_tracking.h"
#include "game/world/game_behaviours.h"
#include "maths/maths_types.h"

#include <cstdint>

class CProjectile;
class CWendralPlayer;

extern const PlayerComponentType kWallHandlingComponentType;

// Velocities, positions and masses of two bodies meeting.
struct BodyCollisionRecord {
    Vector4 firstVelocity;
    Vector4 secondVelocity;
    Vector4 firstPosition;
    Vector4 secondPosition;
    float firstMass;
    float secondMass;
};
// The elastic exchange along the line between the two positions (in the x-y plane).
void ElasticCollision(const BodyCollisionRecord& bodies, Vector4* firstOut, Vector4* secondOut);

// Speeds are raised to this before two bodies meet, so that a slow touch still parts them.
constexpr float kCollisionMinimumSpeed = 450.0f;
// A reflection off a floor never leaves slower than this upwards.
constexpr float kFloorBounceSpeed = 300.0f;

class WallHandlingComponent : public PlayerComponent {
public:
    WallHandlingComponent() = default;
    ~WallHandlingComponent() override;
    const PlayerComponentType* GetTypeRecord() const override { return &kWallHandlingComponentType; }
    void Init() override { RegisterHandlers(); }
    void OnAttached() override;
    void OnDetached() override;

    void RegisterHandlers();

    void OnContactSummary(ContactSummary* summary);
    void OnContactsProcessed(ContactSummary* summary);
    void OnWallContact(ContactRecord* record);
    void OnPlayerContact(ContactRecord* record);
    void OnProjectileContact(ContactRecord* record);
    void OnPickUpContact(ContactRecord* record);
    void OnRopeContact(ContactRecord* record);
    void OnBrickContact(ContactRecord* record);
    void OnSolidContact(ContactRecord* record);
    void OnProjectileTouched(const ContactRecord* record, CProjectile* projectile);
    void OnRopeBlocked(const ContactRecord* record);
    void OnSwitchActivated();

    void Bounce(ContactRecord* record);
    void BounceInFlight(ContactRecord* record);
    void BounceOnRope(ContactRecord* record);
    void BounceOffBody(CProjectile* projectile);
    bool ComputePushOut(Vector4* out, const ContactRecord* record);
    bool ComputeRopePushOut(Vector4* out, const ContactRecord* record);
    void LeaveSurface();
    void PushOffSurface(const Vector4& normal);

    CWendralPlayer* owner = nullptr;
    Vector4 correction = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t bouncedOnRope = 0;
    // The contact that holds a ridden wall in a frame without a physical one.
    ContactRecord synthetic;
    ContactSummary syntheticSummary;

private:
    // The player's collision body radius.
    float BodyRadius() const;
    void LetGo();
    // Uses a full gauge as a shield: the charge gauge first. False when neither is full.
    bool SpendFullGauge();
    // Turns the free-flight velocity of an attached player along its orbit.
    static void AlongOrbit(CWendralPlayer* player);
    bool CatchOnWall(ContactRecord* record, SimActor* wall, float slideSpeed, float jumpSpeed);
};

WallHandlingComponent* WallHandlingOf(const CWendralPlayer* player);
