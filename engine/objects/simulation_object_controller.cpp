#include "engine/objects/simulation_object_controller.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/objects/foot_placement.h"
#include "engine/physics/collision/collision_impulse.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr Vector3 kStill = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kReferenceAxis = {0.0f, 0.0f, 1.0f, 0.0f};
// Moving: move + extra velocity longer than 0.1.
constexpr float kMovingSquared = 0.01f;
// Option 0x8: a speed off the ground along its normal above this is removed, and so is a rise
// against gravity faster than this within the grace time.
constexpr float kLeaveSpeed = 0.1f;
// The snap ray: from 5 units above the node 40 units along gravity; it acts when the ground
// lies more than 2 units below, closing the gap in a thirtieth of a second.
constexpr float kSnapLift = 5.0f;
constexpr float kSnapReach = 40.0f;
constexpr float kSnapDeadBand = -2.0f;
constexpr float kSnapCloseTime = 0.0333333f;
constexpr float kSnapKeep = 0.6f;
constexpr float kSnapPull = 0.4f;
constexpr uint32_t kSnapQueryFlags = 0x103;
// Second flag word bits that stop the snap: asleep, touching, just woken.
constexpr uint32_t kSnapBlockingState = 0x481;
// Animation link flag the controller clears every frame.
constexpr uint32_t kLinkFlagCleared = 0x100;
// A support on a moving body: the contact's flag.
constexpr uint32_t kContactOnMovingBody = kSimContactHeavySupport;
// A ground body spinning at least this fast (squared) gives its linear velocity only.
constexpr float kSpinOnlyLinearSquared = 100.0f;
// A landing surface lies within 60 degrees of the direction against gravity.
constexpr float kLandingAlignment = 0.5f;
// A frame of the ground whose normal lies this close to the reference axis is degenerate.
constexpr float kDegenerateFrameSquared = 1e-12f;

Quaternion Inverse(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

Vector3 Turned(const Quaternion& q, const Vector3& v)
{
    Vector3 out = v;
    bQuatRotateVector(&out, q, v);
    return out;
}

Quaternion Product(const Quaternion& a, const Quaternion& b)
{
    Quaternion out;
    bQuatMultiply(&out, a, b);
    return out;
}

Vector3 GravityOf(const SimActor* body)
{
    Vector3 g;
    simActorGetGravityDirection(body, &g);
    return g;
}

// The frame time in sixtieths of a second.
float FrameSixtieths()
{
    return timedelta * 60.0f;
}

void StepCallback(SimActor*, float dt, void* userValue)
{
    static_cast<SimulationObjectController*>(userValue)->ApplyVelocity(0, dt);
}

void RemovalCallback(SimWorld*, SimActor* body, SimWorldListener* listener)
{
    auto* entry = reinterpret_cast<SimulationObjectController::RemovalEntry*>(listener);
    entry->controller->OnBodyRemoved(body);
}

int UsedContactSlots(const SimActor* body)
{
    int used = 0;
    for (const auto& slot : body->contactSlots)
        if (slot.body != nullptr)
            ++used;
    return used;
}

} // namespace

static_assert(offsetof(SimulationObjectController::RemovalEntry, listener) == 0,
              "the world hands back the entry's listener record");

SimulationObjectController::SimulationObjectController(CQSimulationObject* object)
{
    owner = object;
    removalListener.listener.callback = &RemovalCallback;
    removalListener.controller = this;
}

SimulationObjectController::~SimulationObjectController()
{
    DetachStepController();
    if (removalListener.listener.link.next != nullptr)
        simWorldRemoveListener(listenerWorld_, &removalListener.listener);
    footPlacementDelete(&footPlacement);
}

SimActor* SimulationObjectController::Body() const
{
    return owner != nullptr ? owner->ReferenceBody() : nullptr;
}

void SimulationObjectController::AttachStepController(SimActor* body)
{
    DetachStepController();
    SimControllerParams params{};
    params.callback.function = &StepCallback;
    params.callback.userValue = this;
    if (simCreateController(&stepController, kSimControllerCallback, &params, kSimControllerEnabled, this) ==
        nullptr)
        return;
    simControllerAttach(&stepController, body, nullptr, nullptr);
    stepAttached_ = true;
}

void SimulationObjectController::DetachStepController()
{
    // Only the body still in the object's hands holds the controller; a destroyed body took
    // its list with it.
    if (stepAttached_ && stepController.body != nullptr && stepController.body == Body())
        simControllerDetach(&stepController);
    stepController.body = nullptr;
    stepAttached_ = false;
}

void SimulationObjectController::OnWorldChanged(SimWorld* world, int entering)
{
    if (world == nullptr)
        return;
    if (entering) {
        if (removalListener.listener.link.next == nullptr) {
            simWorldAddListener(world, &removalListener.listener);
            listenerWorld_ = world;
        }
    } else {
        simWorldRemoveListener(world, &removalListener.listener);
        listenerWorld_ = nullptr;
    }
}

void SimulationObjectController::OnBodyReady()
{
    groundTimer = 0.0f;
    groundBody = nullptr;
    rideBody = nullptr;
    options &= ~kWalkerRiding;
    if (SimActor* body = Body())
        AttachStepController(body);
}

void SimulationObjectController::OnResourceUnloaded()
{
    footPlacementDelete(&footPlacement);
}

FootPlacement* SimulationObjectController::EnableFootPlacement(int enable, uint32_t rootKey, const uint32_t* footKeys,
                                                               const uint32_t* middleKeys, const uint32_t* upperKeys,
                                                               int32_t legCount, uint32_t category, uint32_t ignore)
{
    CQActorInstance* instance = ModelInstance();
    Actor* actor = instance != nullptr ? reinterpret_cast<Actor*>(instance->actor) : nullptr;
    return footPlacementEnable(&footPlacement, enable, actor, rootKey, footKeys, middleKeys, upperKeys, legCount,
                               category, ignore, Body());
}

CQActorInstance* SimulationObjectController::ModelInstance() const
{
    const CQBehaviourProp* prop = owner != nullptr ? owner->prop : nullptr;
    return prop != nullptr ? prop->model : nullptr;
}

void SimulationObjectController::DriveFootPlacement(SimActor* body)
{
    if (footPlacement == nullptr || owner == nullptr)
        return;
    // A system object whose parts move freely or follow a pose of their own stands on nothing.
    int supported = groundBody != nullptr || (body->state & kSimStateAsleep) != 0 ? 1 : 0;
    if (owner->objectKind == kSimObjectSystem && owner->system != nullptr &&
        (owner->system->mode == 6 || owner->system->mode == 2))
        supported = 0;
    float defaultHeight = body->position.y;
    float speed = 0.0f;
    if (CQWorldNode* node = owner->node) {
        if (const Transform* placed = node->TransformField()) {
            defaultHeight = placed->position.y;
            if ((placed->flags & kTransformMoving) != 0) {
                // The moving transform's velocity is per sixtieth of a second.
                const Vector3& v = static_cast<const MovingTransform*>(placed)->positionA;
                speed = 60.0f * std::sqrt(v.x * v.x + v.z * v.z);
            }
        }
    }
    footPlacementDriveFrame(&footPlacement, ModelInstance(), supported, defaultHeight, speed, body->world);
}

void SimulationObjectController::OnMotionCleared()
{
    SetMoveInput(kStill, 0);
    SetExtraVelocity(kStill, 0, 0.0f);
}

void SimulationObjectController::SetMoveInput(const Vector3& velocity, int apply)
{
    moveInput = velocity;
    UpdateMoveFrame();
    if (apply)
        ApplyVelocity(1, 0.0f);
}

void SimulationObjectController::SetOwnVelocity(const Vector3& velocity, int apply, float damping)
{
    ownVelocity = velocity;
    ownDamping = damping;
    if (apply)
        ApplyVelocity(1, 0.0f);
}

void SimulationObjectController::SetExtraVelocity(const Vector3& velocity, int apply, float damping)
{
    extraVelocity = velocity;
    extraDamping = damping;
    if (apply)
        ApplyVelocity(1, 0.0f);
}

void SimulationObjectController::UpdateMoveFrame()
{
    moveVelocity = moveInput;
    if (groundBody == nullptr || (options & kWalkerGroundFrame) == 0 || groundTimer == 0.0f)
        return;
    SimActor* body = Body();
    if (body == nullptr || bVector3Dot(GravityOf(body), groundNormal) >= -0.5f)
        return;
    const Vector3& n = groundNormal;
    const Vector3 across = bVectorCrossed(n, kReferenceAxis);
    // A normal along the reference axis leaves no frame to build: the input is used as given.
    if (bVector3Dot(across, across) < kDegenerateFrameSquared)
        return;
    Vector3 a;
    bVectorNormalise(&a, across);
    const Vector3 b = bVectorCrossed(a, n);
    // The frame whose rows are (b, n, a).
    const Vector3& in = moveInput;
    moveVelocity = {b.x * in.x + n.x * in.y + a.x * in.z, b.y * in.x + n.y * in.y + a.y * in.z,
                    b.z * in.x + n.z * in.y + a.z * in.z, in.w};
}

void SimulationObjectController::ApplyVelocity(int set, float step)
{
    SimActor* body = Body();
    if (body == nullptr)
        return;
    Vector3 target = bVectorAdd(bVectorAdd(ownVelocity, extraVelocity), moveVelocity);
    target.w = 1.0f;
    bool keepGravity = false;
    if ((options & kWalkerGroundHandling) != 0) {
        if ((options & kWalkerGroundFrame) == 0 || groundTimer == 0.0f) {
            keepGravity = true;
        } else {
            // Steering in the ground's frame keeps the body's motion along the ground normal.
            const Vector3& n = groundNormal;
            target = bVectorAdd(target, bVectorScaled(n, bVector3Dot(body->velocity, n) - bVector3Dot(target, n)));
        }
    }
    if (set) {
        if (keepGravity) {
            const Vector3 g = GravityOf(body);
            target = bVectorAdd(target, bVectorScaled(g, bVector3Dot(body->velocity, g) - bVector3Dot(target, g)));
        }
        simActorSetVelocity(body, target, kSimFrameWorld);
        return;
    }
    float keep = 1.0f - velocityBlend;
    keep = keep < 0.0f ? 0.0f : (keep > 1.0f ? 1.0f : keep);
    const float f = 1.0f - std::pow(keep, step * 60.0f);
    simActorSetVelocityAlong(body, target, f, keepGravity ? 1 : 0);
}

void SimulationObjectController::Update()
{
    SimActor* body = Body();
    if (body == nullptr || owner == nullptr)
        return;
    if (owner->objectKind != kSimObjectBody && (owner->system == nullptr || owner->system->mode != 1))
        return;
    if (body->animLink != nullptr && (body->animLink->flags & kLinkFlagCleared) != 0)
        body->animLink->flags &= ~kLinkFlagCleared;

    UpdateMoveFrame();
    const Vector3 steering = bVectorAdd(moveVelocity, extraVelocity);
    if (bVector3Dot(steering, steering) > kMovingSquared) {
        options |= kWalkerMoving;
        simActorWake(body, 0);
    } else {
        options &= ~kWalkerMoving;
    }

    const float s = FrameSixtieths();
    if (groundBody == nullptr && ownDamping != 0.0f)
        ownVelocity = bVectorScaled(ownVelocity, std::pow(1.0f - ownDamping, s));
    if (extraDamping != 0.0f)
        extraVelocity = bVectorScaled(extraVelocity, std::pow(1.0f - extraDamping, s));

    if ((options & kWalkerGroundHandling) != 0 && (options & kWalkerLaunched) == 0) {
        const Vector3 g = GravityOf(body);
        Vector3 v = body->velocity;
        bool changed = false;
        if ((options & kWalkerStayDown) != 0) {
            const float off = bVector3Dot(v, groundNormal);
            if (off > kLeaveSpeed) {
                v = bVectorSub(v, bVectorScaled(groundNormal, off));
                changed = true;
            }
            const float along = bVector3Dot(v, g);
            if (along < -kLeaveSpeed && groundTimer < float(groundGrace)) {
                v = bVectorSub(v, bVectorScaled(g, along));
                changed = true;
            }
        }
        CQWorldNode* node = owner->node;
        const Transform* placed = node != nullptr ? node->GetTransform(0) : nullptr;
        if ((body->state & kSnapBlockingState) == 0 && (options & kWalkerNoSnap) == 0 && placed != nullptr &&
            body->world != nullptr) {
            const Vector3 at = placed->position;
            const Vector3 start = bVectorSub(at, bVectorScaled(g, kSnapLift));
            const Vector3 reach = bVectorScaled(g, kSnapReach);
            CollContact hits[kSimQueryStore];
            SimQueryParams params;
            simInitQueryParams(&params);
            params.flags = kSnapQueryFlags;
            params.contacts = hits;
            if (simWorldRayTest(body->world, start, reach, &params, nullptr, nullptr, body) > 0) {
                const float h = bVector3Dot(g, at) - bVector3Dot(g, hits[0].point);
                if (h < kSnapDeadBand) {
                    float needed = h / kSnapCloseTime;
                    if (params.hit != nullptr)
                        needed -= bVector3Dot(g, params.hit->velocity);
                    const float current = -bVector3Dot(g, v);
                    if (needed < current) {
                        const float blended = kSnapKeep * current + kSnapPull * needed;
                        v = bVectorAdd(v, bVectorScaled(g, current - blended));
                        changed = true;
                    }
                }
            }
        }
        if (changed)
            simActorSetVelocity(body, v, kSimFrameWorld);
    }

    if (rideBody == nullptr) {
        options &= ~kWalkerRiding;
    } else if ((options & kWalkerRiding) != 0) {
        const Quaternion turn = Product(rideOrientation, rideBody->orientation);
        const Vector3 target = bVectorAdd(rideBody->position, Turned(rideBody->orientation, rideOffset));
        Vector3 centre;
        simActorGetPosition(body, &centre, kSimRefShapeCentre);
        const CollShape* shape = body->shape;
        const float radius = shape != nullptr ? shape->radius : 0.0f;
        const float dx = centre.x - target.x;
        const float dz = centre.z - target.z;
        if (dx * dx + dz * dz <= radius * radius) {
            simActorSetOrientation(body, turn, kSimRefCentreOfMass);
            simActorWake(body, 0);
            const Vector3 to = {target.x, body->position.y, target.z, body->position.w};
            simActorSetPosition(body, to, kSimRefCentreOfMass, 1);
        } else {
            options &= ~kWalkerRiding;
        }
    }
}

void SimulationObjectController::RecomputeRideOrientation(const SimActor* body)
{
    if (groundBody == nullptr && rideBody == nullptr)
        return;
    const SimActor* ground = rideBody != nullptr ? rideBody : groundBody;
    rideOrientation = Product(body->orientation, Inverse(ground->orientation));
}

void SimulationObjectController::RecomputeRideOffset(const SimActor* body)
{
    if (groundBody == nullptr && rideBody == nullptr)
        return;
    const SimActor* ground = rideBody != nullptr ? rideBody : groundBody;
    rideOffset = Turned(Inverse(ground->orientation), bVectorSub(body->position, ground->position));
    rideOffset.w = 1.0f;
}

void SimulationObjectController::TrackGround()
{
    SimActor* body = Body();
    if (body == nullptr)
        return;
    const auto* support = static_cast<const SimContact*>(static_cast<void*>(body->supportContact));
    if (support == nullptr) {
        if ((options & kWalkerMoving) != 0)
            options &= ~kWalkerRiding;
        groundValue = 0;
        if (groundTimer != 0.0f) {
            groundTimer -= FrameSixtieths();
            if (groundTimer <= 0.0f) {
                groundTimer = 0.0f;
                groundBody = nullptr;
            }
        }
    } else {
        const bool second = support->actorB == body;
        SimActor* other = second ? support->actorA : support->actorB;
        groundNormal = second ? bVectorNegated(support->contact.normal) : support->contact.normal;
        groundPoint = support->contact.point;
        groundBody = other;
        const int32_t material = second ? support->contact.materialA : support->contact.materialB;
        groundMaterial = material != 0 ? uint32_t(material) : (other != nullptr ? other->material : 0u);
        groundValue = second ? support->contact.featureA : support->contact.featureB;
        if ((support->flags & kContactOnMovingBody) != 0)
            options |= kWalkerMovingGround;
        else
            options &= ~kWalkerMovingGround;

        groundVelocity = kStill;
        if ((options & kWalkerMovingGround) != 0 && other != nullptr) {
            const Vector3& w = other->angularVelocity;
            if (bVector3Dot(w, w) >= kSpinOnlyLinearSquared) {
                groundVelocity = other->velocity;
            } else {
                const Vector3 arm = bVectorSub(groundPoint, other->position);
                groundVelocity = bVectorAdd(other->velocity, bVectorCrossed(arm, w));
            }
            groundVelocity.w = 1.0f;
        }
        if ((options & kWalkerTakeGroundVelocity) != 0)
            ownVelocity = groundVelocity;

        if (other != nullptr && ((options & kWalkerRiding) == 0 || rideBody != groundBody)) {
            rideOrientation = Product(body->orientation, Inverse(other->orientation));
            rideOffset = Turned(Inverse(other->orientation), bVectorSub(body->position, other->position));
            rideOffset.w = 1.0f;
        }
        rideBody = groundBody;

        if ((options & (kWalkerNeverRide | kWalkerMoving)) != 0 || rideBody == nullptr)
            options &= ~kWalkerRiding;
        else if (UsedContactSlots(body) == 1)
            options |= kWalkerRiding;
        else
            options &= ~kWalkerRiding;
        groundTimer = float(groundGrace);
    }
    // Air time counts whether or not anything is touched.
    if ((options & kWalkerLaunched) != 0)
        airTime += timedelta;
    else
        airTime = 0.0f;
    DriveFootPlacement(body);
}

void SimulationObjectController::SetVelocity(const Vector3& velocity, int addStored, int store)
{
    SimActor* body = Body();
    if (body == nullptr)
        return;
    Vector3 v = velocity;
    if (addStored)
        v = bVectorAdd(bVectorAdd(v, ownVelocity), extraVelocity);
    v.w = 1.0f;
    simActorSetVelocity(body, v, kSimFrameWorld);
    if (store)
        ownVelocity = v;
    if (bVector3Dot(velocity, GravityOf(body)) < kWalkerLaunchSpeed) {
        options |= kWalkerLaunched;
        airTime = 0.0f;
        if (body->world != nullptr)
            simContactReleaseActor(body->world, body);
    }
}

bool SimulationObjectController::Contact(SimWorld* world, SimActor* body, SimActor*, void* pairRecord,
                                         intptr_t pairValue, int32_t)
{
    if ((options & kWalkerLaunched) == 0 || body == nullptr || pairRecord == nullptr)
        return true;
    const Vector3 g = GravityOf(body);
    if (bVector3Dot(body->velocity, g) < -kWalkerLaunchRiseSpeed && airTime < kWalkerLaunchGrace)
        return true;
    auto* events = static_cast<SimCollisionEvent*>(pairRecord);
    for (intptr_t i = 0; i < pairValue; ++i) {
        SimCollisionEvent& event = events[i];
        const Vector3 n = event.actorB == body ? bVectorNegated(event.contact.normal) : event.contact.normal;
        if (-bVector3Dot(n, g) >= kLandingAlignment) {
            options &= ~kWalkerLaunched;
            // The landing is answered at once rather than waiting for the response stage.
            if (world != nullptr) {
                SimWorldBounce* bounce = world->bounceCallback != nullptr ? world->bounceCallback : simBounceCallback;
                bounce(world, &event, 1.0f);
                event.handledFlags |= kSimEventHandled;
            }
            break;
        }
    }
    return true;
}

void SimulationObjectController::OnBodyPlaced(int positionChanged, int rotationChanged, float distanceSquared)
{
    SimActor* body = Body();
    if (body == nullptr)
        return;
    const bool near = distanceSquared <= kWalkerPlaceNearSquared;
    if (rotationChanged && rideBody != nullptr)
        RecomputeRideOrientation(body);
    if (!positionChanged)
        return;
    const CQWorldNode* node = owner != nullptr ? owner->node : nullptr;
    const Transform* placed = node != nullptr ? const_cast<CQWorldNode*>(node)->GetTransform(0) : nullptr;
    // A node carried along by a parent's move (its next copy from the base skipped) was put
    // there, not walked there.
    const bool teleported = placed != nullptr && (placed->flags & kMovingSkipNextCopy) != 0;
    if (body->supportContact == nullptr || teleported || !near) {
        groundBody = nullptr;
        rideBody = nullptr;
        groundTimer = 0.0f;
        options &= ~kWalkerRiding;
    } else if (rideBody != nullptr) {
        RecomputeRideOffset(body);
    }
}

void SimulationObjectController::TurnTo(const Quaternion& orientation, int pivotReference, const Vector3* pivotOffset)
{
    SimActor* body = Body();
    if (body == nullptr)
        return;
    Vector3 pivot;
    simActorGetPosition(body, &pivot, pivotReference);
    if (pivotOffset != nullptr)
        pivot = bVectorAdd(pivot, Turned(body->orientation, *pivotOffset));
    const Vector3 arm = bVectorSub(body->position, pivot);
    const Vector3 turned = Turned(orientation, Turned(Inverse(body->orientation), arm));
    Vector3 at = bVectorAdd(pivot, turned);
    at.w = body->position.w;
    simActorWake(body, 0);
    simActorSetPosition(body, at, kSimRefCentreOfMass, 1);
    simActorSetOrientation(body, orientation, kSimRefCentreOfMass);
    CQBehaviourProp* prop = owner != nullptr ? owner->prop : nullptr;
    if (prop != nullptr && prop->model != nullptr && prop->model->actor != nullptr)
        GetActorLibrary().SetActorRotation(prop->model->actor, orientation);
}

void SimulationObjectController::OnBodyRemoved(SimActor* removed)
{
    if (removed == nullptr)
        return;
    if (removed == groundBody) {
        groundTimer = 0.0f;
        groundBody = nullptr;
        rideBody = nullptr;
    } else if (removed == rideBody) {
        rideBody = nullptr;
    }
}
