#pragma once
// The walker controller: the engine's own listener of a simulation object, turning the object's
// reference body into something a user steers. Three velocities are kept (the body's own, an
// extra one and a move input carried onto the ground's frame); every simulation step a callback
// controller on the body pulls its velocity towards their sum by a frame-rate independent blend,
// and every frame the controller damps the kept velocities, holds the body on the ground (no
// leaving it along its normal, a pull down when it lies a little below), lets the body ride a
// moving body it stands on and tracks the support contact of the collision passes. After a
// launch it keeps contacts from counting as landing while the body still climbs fast.
//
// The step callback may run on the simulation thread: it reads the kept velocities and writes
// the body's velocity only. Everything else runs on the main thread.

#include "engine/objects/simulation_object.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQActorInstance;
struct FootPlacement;
struct SimCollisionEvent;

// Option and state bits of SimulationObjectController::options.
constexpr uint32_t kWalkerMoving = 0x1;          // state: move + extra velocity longer than 0.1
constexpr uint32_t kWalkerGroundHandling = 0x2;  // keep gravity's share when steering; clamp and snap
constexpr uint32_t kWalkerMovingGround = 0x4;    // state: the support is on a moving body
constexpr uint32_t kWalkerStayDown = 0x8;        // no leaving the ground, no rising within the grace
constexpr uint32_t kWalkerTakeGroundVelocity = 0x10;
constexpr uint32_t kWalkerLaunched = 0x20;       // state: thrown up by SetVelocity, ground handling off
constexpr uint32_t kWalkerRiding = 0x40;         // state: riding rideBody
constexpr uint32_t kWalkerNeverRide = 0x80;
constexpr uint32_t kWalkerGroundFrame = 0x100;   // steer in the ground's frame
constexpr uint32_t kWalkerNoSnap = 0x200;
constexpr uint32_t kWalkerDefaultOptions = 0x9A;

// The upward speed (units/s) beyond which a launched body's contacts never end the launch
// before kWalkerLaunchGrace seconds have passed.
constexpr float kWalkerLaunchRiseSpeed = 100.0f;
constexpr float kWalkerLaunchGrace = 0.5f;
// SetVelocity launches when the velocity along gravity is below this (thrown up faster than 10).
constexpr float kWalkerLaunchSpeed = -10.0f;
// Moving the node further than this (squared) drops the ground and the ride.
constexpr float kWalkerPlaceNearSquared = 400.0f;

class SimulationObjectController : public SimulationObjectListener {
public:
    explicit SimulationObjectController(CQSimulationObject* owner);
    ~SimulationObjectController() override;

    // The listener's operations.
    // The collision passes hand the pair's events here: the launch filter. Always accepts.
    bool Contact(SimWorld* world, SimActor* body, SimActor* other, void* pairRecord, intptr_t pairValue,
                 int32_t side) override;
    void OnWorldChanged(SimWorld* world, int entering) override;
    void OnBodyReady() override;
    // The model's data went: the foot placement module holds its bones.
    void OnResourceUnloaded() override;
    void OnBodyPlaced(int positionChanged, int rotationChanged, float distanceSquared) override;
    void OnNodeFollowed() override { Update(); }
    void OnTransformsSynchronised() override { TrackGround(); }
    void OnMotionCleared() override;

    // set 1: the body's velocity becomes the target at once; set 0: one step of `step` seconds
    // of the blend towards it.
    virtual void ApplyVelocity(int set, float step);
    virtual void SetMoveInput(const Vector3& velocity, int apply);
    virtual void SetOwnVelocity(const Vector3& velocity, int apply, float damping);
    virtual void SetExtraVelocity(const Vector3& velocity, int apply, float damping);
    // The body's velocity becomes velocity (plus the kept own and extra velocities when
    // addStored); store keeps it as the own velocity. Thrown up faster than 10 it launches.
    virtual void SetVelocity(const Vector3& velocity, int addStored, int store);
    // Turns the body to orientation about the pivot: the body's position at pivotReference
    // plus pivotOffset (in the body's frame) when given.
    virtual void TurnTo(const Quaternion& orientation, int pivotReference, const Vector3* pivotOffset);
    virtual void UpdateMoveFrame();
    // Foot placement for the actor of the owner's prop: made on the first enable, switched on or
    // off after; the legs' bones by name key (see footPlacementEnable). The module, or null.
    virtual FootPlacement* EnableFootPlacement(int enable, uint32_t rootKey, const uint32_t* footKeys,
                                               const uint32_t* middleKeys, const uint32_t* upperKeys,
                                               int32_t legCount, uint32_t category, uint32_t ignore);

    // Once a frame after the object followed its node: damping, ground clamp and snap, riding.
    void Update();
    // Once a frame after the transforms were synchronised: the support contact.
    void TrackGround();
    // The world's notice that a body left it.
    void OnBodyRemoved(SimActor* removed);
    // The owner's reference body, or null.
    SimActor* Body() const;
    bool Grounded() const { return groundTimer > 0.0f; }

    Vector3 moveVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 moveInput = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 groundVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 ownVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 extraVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 rideOffset = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion rideOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 groundNormal = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 groundPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t options = kWalkerDefaultOptions;
    SimActor* groundBody = nullptr;
    SimActor* rideBody = nullptr;
    uint32_t groundMaterial = 0;
    uint32_t groundValue = 0;
    SimSystemController stepController{};
    uint8_t groundGrace = 10;
    float groundTimer = 0.0f;   // in 1/60 s; 0: not grounded
    float airTime = 0.0f;       // seconds while launched
    float velocityBlend = 0.3f;
    float ownDamping = 0.01f;
    float extraDamping = 0.01f;
    // The world's removal list entry; `controller` finds this from the entry.
    struct RemovalEntry {
        SimWorldListener listener;
        SimulationObjectController* controller;
    } removalListener{};
    FootPlacement* footPlacement = nullptr;

private:
    CQActorInstance* ModelInstance() const;
    // The frame's foot placement at the end of ground tracking.
    void DriveFootPlacement(SimActor* body);
    void AttachStepController(SimActor* body);
    void DetachStepController();
    void RecomputeRideOrientation(const SimActor* body);
    void RecomputeRideOffset(const SimActor* body);
    bool stepAttached_ = false;
    SimWorld* listenerWorld_ = nullptr;
};
