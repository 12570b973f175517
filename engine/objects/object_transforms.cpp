// The simulation object and its node in step: once a frame the physics moves the node; when
// code moves the node the physics follows. Also the small state switches of the bodies.

#include "engine/objects/simulation_object.h"

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"

#include <cmath>

namespace {

// Velocities are kept per 60th of a second in a moving transform.
constexpr float kPerSixtieth = 0.016666668f;
// Transform flags: the record keeps its base equal to the moving one; driven by physics.
constexpr uint16_t kTransformKeepBaseEqual = 0x10;
constexpr uint16_t kTransformPhysicsDriven = 0x1200;
// Node flag: the node was placed by code this frame.
constexpr uint32_t kNodePlacedByCode = 0x400;
// How far apart a node's two records may be before the physics is moved to it.
constexpr float kFollowPositionTolerance = 0.0001f;
constexpr float kFollowRotationTolerance = 0.00001f;
// A system move this far (squared) clears the parts' motion.
constexpr float kSystemTeleportSquared = 400.0f;
// Second flag word of a body: woken only by a forced wake.
constexpr uint32_t kSimStateWakeLock = 0x200;

bool InWorld(const SimActor* body)
{
    return body != nullptr && body->world != nullptr;
}

bool Within(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

Transform* CurrentTransform(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetTransform(0) : nullptr;
}

Transform* RecordTransform(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
}

// Each body the object owns, main body first.
template <class F>
void EachOwnBody(const CQSimulationObject& o, F f)
{
    if (o.objectKind == kSimObjectBody) {
        if (o.body != nullptr)
            f(o.body);
        if (o.bodyB != nullptr)
            f(o.bodyB);
        for (uint16_t i = 0; i < o.partCountA; ++i)
            if (o.partsA[i] != nullptr)
                f(o.partsA[i]);
        for (uint16_t i = 0; i < o.partCountB; ++i)
            if (o.partsB[i] != nullptr)
                f(o.partsB[i]);
    } else if (o.system != nullptr) {
        for (int32_t i = 0; i < o.system->bodyCount; ++i)
            if (o.system->bodies[i] != nullptr)
                f(o.system->bodies[i]);
    }
}

} // namespace

// ---- queries ----------------------------------------------------------------------------

bool CQSimulationObject::IsDynamic() const
{
    const SimActor* reference = ReferenceBody();
    return reference != nullptr && (reference->flags & kSimActorDynamic) != 0;
}

bool CQSimulationObject::IsInWorld() const
{
    return CurrentWorld() != nullptr;
}

SimWorld* CQSimulationObject::CurrentWorld() const
{
    if (objectKind == kSimObjectBody)
        return body != nullptr ? body->world : nullptr;
    if (system == nullptr)
        return nullptr;
    // A system has no world of its own: its parts are filed in one.
    if (InWorld(system->referenceBody))
        return system->referenceBody->world;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (InWorld(system->bodies[i]))
            return system->bodies[i]->world;
    return nullptr;
}

// ---- the frame's synchronisation --------------------------------------------------------

namespace {

// The second body follows the main one: placed, moving and turning with it.
[[gnu::noinline]] void FollowMainBody(SimActor* body, SimActor* bodyB, __m128 velocity)
{
    Vector3 stored = body->position;
    Vector3 angular = simbody::kCleared;
    simActorGetAngularState(body, &angular, kSimFrameWorld);
    simActorSetPlacement(bodyB, stored, body->orientation, kSimRefCentreOfMass);
    Vector3 v;
    _mm_storeu_ps(&v.x, velocity);
    simActorSetVelocity(bodyB, v, kSimFrameWorld);
    simActorSetAngularVelocity(bodyB, angular, kSimFrameWorld);
}

// Without the systems' actor link the reference body stands for the system's pose.
[[gnu::noinline]] void SyncSystemPose(const CQSimulationObject& o, const SimWorld* world, const SimActor* reference,
                                      Transform* m, Transform* t)
{
    Vector3 v = simbody::kCleared;
    simActorGetVelocity(reference, &v, kSimFrameWorld);
    if (t->flags & kTransformMoving)
        static_cast<MovingTransform*>(t)->positionA = {v.x * kPerSixtieth, v.y * kPerSixtieth, v.z * kPerSixtieth,
                                                       1.0f};
    if ((o.state & kSimObjExtrapolate) && !(o.state & kSimObjPlacedByCode)) {
        Vector3 p = m->position;
        p.x += v.x * world->accumulator;
        p.y += v.y * world->accumulator;
        p.z += v.z * world->accumulator;
        m->SetPosition(p);
    }
    if (t != m && (t->flags & kTransformKeepBaseEqual)) {
        t->SetPosition(m->position);
        t->SetRotation(m->rotation);
    }
}

// The frame's synchronisation of an object not asleep, apart from the test before it, at which
// most sleeping objects stop, so that they save no registers for it.
[[gnu::noinline]] void SyncAwakeObject(CQSimulationObject& o, const SimWorld* world, const SimActor* reference)
{
    Transform* m = CurrentTransform(o.node);
    Transform* t = RecordTransform(o.node);
    if (m == nullptr || t == nullptr)
        return;
    const bool active = (o.state & kSimObjPhysicsActive) != 0;
    if (o.objectKind == kSimObjectBody && active && !(o.node->Flags() & kNodePlacedByCode)) {
        SimActor* body = o.body;
        // The pose goes from the body's record to the node's in registers: a whole-vector load
        // of fields just stored one by one waits for the stores to retire.
        const __m128 held = _mm_loadu_ps(&m->position.x);
        const __m128 velocity = _mm_loadu_ps(&body->velocity.x);
        __m128 position = simbody::ShapeOriginLanes(body);
        m->SetRotation(body->orientation);
        if (t->flags & kTransformMoving)
            _mm_storeu_ps(&static_cast<MovingTransform*>(t)->positionA.x,
                          simbody::WithW(_mm_mul_ps(velocity, _mm_set1_ps(kPerSixtieth)), _mm_set1_ps(1.0f)));
        if ((o.state & kSimObjExtrapolate) && !(o.state & kSimObjPlacedByCode) && (body->flags & kSimActorDynamic) &&
            !(body->flags & kSimActorNoIntegration))
            position = _mm_add_ps(position, _mm_mul_ps(velocity, _mm_set1_ps(world->accumulator)));
        // The node keeps its own w.
        _mm_storeu_ps(&o.placedPosition.x, simbody::WithW(position, held));
        m->SetPosition(o.placedPosition);
        o.placedRotation = body->orientation;
        o.placed = true;
        if (t != m && (t->flags & kTransformKeepBaseEqual)) {
            t->SetPosition(m->position);
            t->SetRotation(m->rotation);
        }
        if (o.bodyB != nullptr)
            FollowMainBody(body, o.bodyB, velocity);
    } else if (o.objectKind == kSimObjectSystem && active && o.system->flags != 0 && reference != nullptr) {
        SyncSystemPose(o, world, reference, m, t);
    }
    o.state &= ~kSimObjPlacedByCode;
    if (o.listener != nullptr && o.listener->IsEnabled())
        o.listener->OnTransformsSynchronised();
    t->flags |= kTransformChanged;
}

// The rest of the synchronisation once the object's world is known. Asleep since before the
// previous frame, the node already shows where the body rests: only the listener hears.
inline void SyncInWorld(CQSimulationObject& o, const SimWorld* world, uint32_t frame)
{
    const SimActor* reference = o.ReferenceBody();
    if (reference != nullptr && (reference->state & kSimStateAsleep) && reference->sleepFrame + 1 < frame) {
        if (o.listener != nullptr && o.listener->IsEnabled())
            o.listener->OnTransformsSynchronised();
        return;
    }
    SyncAwakeObject(o, world, reference);
}

// A system whose flags changed since the last frame sets its node's physics flags first.
[[gnu::noinline]] void SyncChangedSystem(CQSimulationObject& o, const SimWorld* world, uint32_t frame)
{
    o.lastSystemFlags = o.system->flags;
    o.UpdateNodePhysicsFlags();
    SyncInWorld(o, world, frame);
}

} // namespace

void CQSimulationObject::SyncTransformsOnce()
{
    const uint32_t frame = bkGetFrameCounter();
    if (syncFrame == frame || (body == nullptr && system == nullptr))
        return;
    SimWorld* world = CurrentWorld();
    if (world == nullptr)
        return;
    syncFrame = frame;
    // Every path on from here ends in a call, so that the objects that stop early save nothing.
    if (objectKind == kSimObjectSystem && system->flags != lastSystemFlags)
        SyncChangedSystem(*this, world, frame);
    else
        SyncInWorld(*this, world, frame);
}

void CQSimulationObject::UpdateNodePhysicsFlags()
{
    if (node == nullptr || node->IsNone())
        return;
    const bool systemIdle = objectKind == kSimObjectSystem && system != nullptr && system->flags == 0;
    const bool driven = IsInWorld() && !systemIdle;
    Transform* t = node->TransformField();
    if (t != nullptr)
        t->SetFlags(kTransformPhysicsDriven, driven ? 1 : 0);
    if (Transform* base = node->BaseTransform(); base != nullptr && base != t)
        base->SetFlags(kTransformPhysicsDriven, driven ? 1 : 0);
    // The velocity the physics last wrote would otherwise carry an undriven node on (a frozen
    // or dormant body's node would drift away from its resting body).
    if (!driven && t != nullptr && (t->flags & kTransformMoving))
        static_cast<MovingTransform*>(t)->positionA = simbody::kCleared;
}

// ---- the node moved by code -------------------------------------------------------------

void CQSimulationObject::PlaceFromNode(int positionChanged, int rotationChanged, float distanceSquared)
{
    if (!(state & kSimObjPhysicsActive))
        return;
    Transform* m = CurrentTransform(node);
    if (m == nullptr)
        return;
    if (positionChanged)
        state |= kSimObjPlacedByCode;
    placedPosition = m->position;
    placedRotation = m->rotation;
    placed = true;
    if (objectKind == kSimObjectBody) {
        const int reference = (state & kSimObjStoredPoint) ? kSimRefCentreOfMass : kSimRefShapeOrigin;
        for (SimActor* each : {body, bodyB}) {
            if (each == nullptr)
                continue;
            if (positionChanged) {
                simActorWake(each, 0);
                simActorSetPosition(each, m->position, reference, 0);
                if (each->world != nullptr)
                    simActorRefreshLinks(each->world, each);
            }
            if (rotationChanged)
                simActorSetOrientation(each, m->rotation, reference);
        }
        if (partCountA != 0 || partCountB != 0)
            PlacePartBodies();
        state &= ~kSimObjStoredPoint;
        for (SimActor* each : {body, bodyB}) {
            if (!InWorld(each))
                continue;
            if (each->flags & kSimActorDynamic)
                simActorWake(each, 0);
            else
                simActorRefitCollision(each, 1);
        }
    } else if (system != nullptr && positionChanged && distanceSquared > kSystemTeleportSquared) {
        // Moving the system's parts is the systems' own work; a jump still stops them.
        for (int32_t i = 0; i < system->bodyCount; ++i)
            if (system->bodies[i] != nullptr)
                simActorClearMotion(system->bodies[i]);
    }
    if ((body != nullptr || system != nullptr) && listener != nullptr && listener->IsEnabled())
        listener->OnBodyPlaced(positionChanged, rotationChanged, distanceSquared);
}

void CQSimulationObject::FollowNode()
{
    const bool mainInWorld = IsInWorld();
    if (!mainInWorld && !InWorld(bodyB))
        return;
    if (state & kSimObjPhysicsActive) {
        // The node is compared with where the physics and the node last met: the node's other
        // record is integrated and copied by the world's own passes, so it is no witness.
        Transform* m = CurrentTransform(node);
        if (m != nullptr && placed) {
            const Vector3& p = placedPosition;
            const Quaternion& q = placedRotation;
            const bool moved = !(Within(m->position.x, p.x, kFollowPositionTolerance) &&
                                 Within(m->position.y, p.y, kFollowPositionTolerance) &&
                                 Within(m->position.z, p.z, kFollowPositionTolerance));
            const bool turned = !(Within(m->rotation.x, q.x, kFollowRotationTolerance) &&
                                  Within(m->rotation.y, q.y, kFollowRotationTolerance) &&
                                  Within(m->rotation.z, q.z, kFollowRotationTolerance) &&
                                  Within(m->rotation.w, q.w, kFollowRotationTolerance));
            if (moved || turned) {
                const float dx = m->position.x - p.x;
                const float dy = m->position.y - p.y;
                const float dz = m->position.z - p.z;
                PlaceFromNode(moved ? 1 : 0, turned ? 1 : 0, dx * dx + dy * dy + dz * dz);
            }
        }
    }
    if (listener != nullptr && listener->IsEnabled())
        listener->OnNodeFollowed();
}

void CQSimulationObject::SetTurnAboutCentreOfMass(int on)
{
    // The next placement reads the bit and clears it.
    if (on)
        state |= kSimObjStoredPoint;
    else
        state &= ~kSimObjStoredPoint;
}

void CQSimulationObject::SetTransform(const Vector3& position, const Quaternion& rotation)
{
    SetPhysicsActive(0, 0);
    Transform* moving = RecordTransform(node);
    if (moving == nullptr)
        return;
    moving->SetPosition(position);
    moving->SetRotation(rotation);
    node->UpdateTransform();
}

bool CQSimulationObject::GetLocalBounds(float*, float*)
{
    // Only systems in a moving mode have bounds of their own, and systems are built by the
    // systems' own code.
    return false;
}

// ---- state switches ---------------------------------------------------------------------

void CQSimulationObject::SetAwake(int awake, int force, int wakeLock)
{
    if (objectKind == kSimObjectBody) {
        if (body == nullptr)
            return;
        if (awake)
            simActorWake(body, force);
        else
            simActorSleep(body, 0, wakeLock, force);
        return;
    }
    if (system == nullptr)
        return;
    // The system's own calls: they reach the single body too, and its parts sleep in one wake ring.
    if (awake)
        simSystemWake(system, force);
    else
        simSystemSleep(system, wakeLock, force);
}

void CQSimulationObject::SetBodyFlags(uint32_t mask, uint32_t values)
{
    if (body == nullptr && bodyB == nullptr && system == nullptr)
        return;
    EachOwnBody(*this, [&](SimActor* each) { simActorSetFlags(each, mask, values); });
    if (objectKind == kSimObjectSystem && system->referenceBody != nullptr) {
        bool listed = false;
        for (int32_t i = 0; i < system->bodyCount; ++i)
            listed = listed || system->bodies[i] == system->referenceBody;
        if (!listed)
            simActorSetFlags(system->referenceBody, mask, values);
    }
}

void CQSimulationObject::SetCollidable(int on)
{
    if (body == nullptr && bodyB == nullptr && system == nullptr)
        return;
    SetBodyFlags(kSimActorNoCollision, on ? 0 : kSimActorNoCollision);
}

void CQSimulationObject::SetPhysicsActive(int active, int replace)
{
    state = active ? (state | kSimObjPhysicsActive) : (state & ~kSimObjPhysicsActive);
    if (replace)
        PlaceFromNode(1, 1, -1.0f);
}

void CQSimulationObject::SetWakeLock(int on)
{
    const auto apply = [on](SimActor* each) {
        each->state = on ? (each->state | kSimStateWakeLock) : (each->state & ~kSimStateWakeLock);
    };
    if (objectKind == kSimObjectBody) {
        if (body != nullptr)
            apply(body);
        return;
    }
    if (system == nullptr)
        return;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (system->bodies[i] != nullptr)
            apply(system->bodies[i]);
}

// ---- what the world's passes ask --------------------------------------------------------

void CQSimulationObject::Step()
{
    FollowNode();
}

void CQSimulationObject::OnMoveNotice(int moved, int turned, float distanceSquared)
{
    PlaceFromNode(moved, turned, distanceSquared);
}

int CQSimulationObject::MotionMode() const
{
    if (objectKind == kSimObjectBody && body != nullptr)
        return kSimulationMotionBody;
    if (objectKind == kSimObjectSystem && system != nullptr)
        return kSimulationMotionSystem;
    return kSimulationMotionTransform;
}

Vector3 CQSimulationObject::Velocity() const
{
    Vector3 v = {0.0f, 0.0f, 0.0f, 0.0f};
    if (const SimActor* reference = ReferenceBody())
        simActorGetVelocity(reference, &v, kSimFrameWorld);
    return v;
}

void CQSimulationObject::SetVelocity(const Vector3& velocity)
{
    // A system moves as a whole: every part and its single body take the velocity, unspun.
    if (objectKind == kSimObjectSystem && system != nullptr) {
        simSystemSetVelocity(system, velocity, 1, 0);
        return;
    }
    if (SimActor* reference = ReferenceBody())
        simActorSetVelocity(reference, velocity, kSimFrameWorld);
}

void CQSimulationObject::SetCollisionSuspended(bool suspended)
{
    const uint32_t value = suspended ? kSimQueryExcluded : 0;
    if (objectKind == kSimObjectSystem && system != nullptr) {
        simSystemSetNodeFlags(system, kSimQueryExcluded, value, 0, 0, 1);
        return;
    }
    SimActor* own = objectKind == kSimObjectBody ? body : nullptr;
    if (own == nullptr || !simbody::HasNode(own))
        return;
    const collNodeRef node = simbody::NodeOf(own);
    if (simbody::TreeOf(own) != nullptr)
        collNodeSetFlags(node, kSimQueryExcluded, value, 0, 0, 1, 0);
    else
        collNodeSetFlagWords(node, kSimQueryExcluded, value, 0, 0);
}

void CQSimulationObject::SetOrientation(const Quaternion& rotation)
{
    if (SimActor* reference = ReferenceBody())
        simActorSetOrientation(reference, rotation, kSimRefShapeOrigin);
}

collNodeRef* CQSimulationObject::FirstCollisionNode()
{
    SimActor* reference = ReferenceBody();
    if (reference == nullptr || !simbody::HasNode(reference))
        return nullptr;
    static_assert(sizeof(reference->node) == sizeof(collNodeRef));
    return reinterpret_cast<collNodeRef*>(&reference->node);
}
