#include "engine/physics/world/system_sync.h"

#include "engine/animation/actor.h"
#include "engine/collision/mesh.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/articulated.h"
#include "engine/physics/buoyancy.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_particles.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sheet_forces.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include <atomic>
#include <cstring>

namespace {

constexpr float kFramesPerSecond = 60.0f;
// Link flags of single bodies that follow their actor.
constexpr uint32_t kLinkActive = 0x1;
constexpr uint32_t kLinkFollowImpulses = 0x100;
// A body with this flag keeps follow targets from pushing into it.
constexpr uint32_t kSimActorLimitsFollowers = 0x2000;
// A group node that is never paired as a child of a paired node needs no placement.
constexpr uint32_t kCollNodeNeverPairedAsChild = 0x200;
// The drag extension's flag word: set up, and no drag.
constexpr uint32_t kDragSetUp = 0x2;
constexpr uint32_t kDragNone = 0x1;
constexpr uint16_t kMeshFormDeforming = 2;

std::atomic<float> g_followStrength{kSimDefaultFollowStrength};

void DefaultSubmit(const char*, int pool, int, SimSystemRecord** systems, int32_t count, TaskJobFunction job,
                   uintptr_t value1, uintptr_t value2)
{
    bkSubmitTask(pool, systems, count, int(sizeof(SimSystemRecord*)), job, value1, value2, 1, nullptr);
}

std::atomic<SimSystemJobSubmit> g_submit{DefaultSubmit};

// Systems gathered on the stack and handed to the pool in batches of at most 128.
class SystemBatch {
public:
    SystemBatch(const char* name, int slot, TaskJobFunction job, uintptr_t value1, uintptr_t value2)
        : name_(name), slot_(slot), job_(job), value1_(value1), value2_(value2)
    {
    }
    ~SystemBatch() { Flush(); }
    SystemBatch(const SystemBatch&) = delete;
    SystemBatch& operator=(const SystemBatch&) = delete;

    void Add(SimSystemRecord* system)
    {
        systems_[count_++] = system;
        if (count_ == kSimSystemBatch)
            Flush();
    }
    void Flush()
    {
        if (count_ == 0)
            return;
        g_submit.load()(name_, kSimSystemJobPool, slot_, systems_, count_, job_, value1_, value2_);
        count_ = 0;
    }

private:
    const char* name_;
    int slot_;
    TaskJobFunction job_;
    uintptr_t value1_;
    uintptr_t value2_;
    SimSystemRecord* systems_[kSimSystemBatch];
    int32_t count_ = 0;
};

SimSystemRecord* const* SystemsOf(void* items)
{
    return static_cast<SimSystemRecord* const*>(items);
}

bool InTree(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->tree[collHandleSlot(node.handle)] != nullptr;
}

bool DrivenMode(const SimSystemRecord* system)
{
    return system->mode != 0 && system->mode != 1;
}

bool Awake(const SimActor* body)
{
    return body != nullptr && !(body->state & kSimStateAsleep);
}

bool FirstPartAwake(const SimSystemRecord* system)
{
    return system->bodyCount > 0 && Awake(system->bodies[0]);
}

bool AnyPartAwake(const SimSystemRecord* system)
{
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (Awake(system->bodies[i]))
            return true;
    return false;
}

bool SecondJointEnabled(const SimSystemRecord* system)
{
    if (system->jointCount < 2 || system->joints[1] == nullptr)
        return false;
    return (simSystemJoint(system, 1)->flags & kSimJointEnabled) != 0;
}

// Kind 2 in a driven mode with its first part awake and its second joint enabled.
bool ArticulatedHasWork(const SimSystemRecord* system)
{
    return DrivenMode(system) && FirstPartAwake(system) && SecondJointEnabled(system);
}

bool SolverHasWork(const SimSystemRecord* system)
{
    return system->jointSolver != nullptr && !(system->flags & kSimSystemNoSprings) && AnyPartAwake(system);
}

bool KindHasWork(const SimSystemRecord* system)
{
    switch (system->kind) {
    case kSimSystemArticulated:
        return ArticulatedHasWork(system);
    case kSimSystemParticles:
    case kSimSystemBuoyancy:
        return true;
    case kSimSystemSheet:
    case kSimSystemDragRagdoll:
    case kSimSystemSpringMesh:
        return FirstPartAwake(system);
    default:
        return false;
    }
}

bool LinkedMesh(const SimActor* body, CollMesh** mesh)
{
    if (body->flags & kSimActorNotTreeMesh || body->shape == nullptr || body->shape->kind != kCollKindMesh)
        return false;
    auto* data = static_cast<CollMesh*>(body->shape->data);
    if (data == nullptr || data->form != kMeshFormDeforming)
        return false;
    *mesh = data;
    return true;
}

// The follow target of one body, with the components that would push into limiting bodies
// removed.
void FollowImpulse(SimWorld* world, SimActor* body, float inverseLength)
{
    SimAnimLink* link = body->animLink;
    if (link == nullptr || !(link->flags & kLinkActive) || !(link->flags & kLinkFollowImpulses) ||
        !(link->flags & (kSimLinkFollows | kSimLinkDrivenToPose)))
        return;
    const auto* actor = static_cast<const Actor*>(link->actor);
    Vector3 target = {0.0f, 0.0f, 0.0f, 1.0f};
    if (actor != nullptr && actor->lastStep != 0.0f) {
        const float factor = kFramesPerSecond * world->passLength / actor->lastStep * inverseLength;
        target = {actor->motionTranslation.x * factor, actor->motionTranslation.y * factor,
                  actor->motionTranslation.z * factor, 1.0f};
    }
    Vector3 delta = {target.x - body->velocity.x, target.y - body->velocity.y, target.z - body->velocity.z, 1.0f};
    if (link->flags & kSimLinkKeepHeight)
        delta.y = 0.0f;
    for (const auto& slot : body->contactSlots) {
        if (slot.body == nullptr || !(slot.body->flags & kSimActorLimitsFollowers))
            continue;
        if (world->contactCache == nullptr || slot.index < 0 || slot.index >= world->pairCapacity)
            continue;
        const SimContact& contact = world->contactCache[slot.index];
        const Vector3& n = contact.contact.normal;
        const float d = bVector3Dot(delta, n);
        if ((contact.actorA == body && d < 0.0f) || (contact.actorB == body && d > 0.0f)) {
            delta.x -= d * n.x;
            delta.y -= d * n.y;
            delta.z -= d * n.z;
        }
    }
    float k = g_followStrength.load();
    if (body->system != nullptr && body->system->followStrength >= 0.0f)
        k = body->system->followStrength;
    if (k == 0.0f || body->shape == nullptr)
        return;
    simActorApplyImpulse(body, body->shape->mass * k, delta, nullptr);
}

// Stage 9's first half: a linked body that follows its actor and stands for no system part.
void PlaceFollower(SimWorld* world, SimActor* body)
{
    const SimAnimLink* link = body->animLink;
    if (link == nullptr)
        return;
    if (body->system != nullptr && body->system->singleBody != body)
        return;
    if ((link->flags & kSimLinkFollows) && !(link->flags & kSimLinkDrivesActor))
        simActorFollowAnimation(body, 0, (world->flags & kSimWorldFirstSubstep) != 0);
}

int MoveDrivenActor(SimWorld* world, SimActor* body, void*)
{
    const SimAnimLink* link = body->animLink;
    constexpr uint32_t kDrives = kLinkActive | kSimLinkDrivesActor;
    if (link == nullptr || body->system != nullptr || (link->flags & kDrives) != kDrives)
        return 1;
    if (link->flags & kSimLinkCarriesActor)
        simActorPushAnimation(body);
    auto* actor = static_cast<Actor*>(link->actor);
    if (actor != nullptr && body->worldNode == nullptr && (actor->flags & kActorSimulated) &&
        (world->flags & kSimWorldLastSubstep))
        bUpdateActorMatrix(actor);
    return 1;
}

// The linked bodies at the front of the world's ring of all bodies: the walk ends at the first
// body without an animation link.
template <class Visit>
void EachLinkedBody(SimWorld* world, Visit visit)
{
    SimActor* sentinel = world->allBodies;
    if (sentinel == nullptr)
        return;
    for (SimActor* body = sentinel->nextInWorld; body != nullptr && body != sentinel;) {
        SimActor* next = body->nextInWorld;
        if (!(body->flags & kSimActorAnimated))
            break;
        visit(body);
        body = next;
    }
}

template <class Visit>
void EachSystem(SimWorld* world, Visit visit)
{
    SimRingLink* sentinel = world->systemRing;
    if (sentinel == nullptr)
        return;
    for (SimRingLink* link = sentinel->next; link != nullptr && link != sentinel;) {
        SimRingLink* next = link->next;
        visit(simSystemFromRing(link));
        link = next;
    }
}

} // namespace

float simGetDefaultFollowStrength()
{
    return g_followStrength.load();
}

float simSetDefaultFollowStrength(float strength)
{
    return g_followStrength.exchange(strength);
}

SimSystemJobSubmit simSetSystemJobSubmit(SimSystemJobSubmit submit)
{
    return g_submit.exchange(submit != nullptr ? submit : DefaultSubmit);
}

uintptr_t simFloatJobValue(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float simJobValueFloat(uintptr_t value)
{
    const auto bits = uint32_t(value);
    float out = 0.0f;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

void simWorldFollowImpulses(SimWorld* world, float)
{
    if (world->flags & (kSimWorldNoSystemSync | kSimWorldNoFollowImpulses))
        return;
    const float dt = world->passLength;
    const float inverse = dt != 0.0f ? 1.0f / dt : 0.0f;
    EachLinkedBody(world, [&](SimActor* body) { FollowImpulse(world, body, inverse); });
}

int simMeshUpdateHook(SimWorld*, SimActor* body, const float* frameTime)
{
    CollMesh* mesh = nullptr;
    if (LinkedMesh(body, &mesh))
        collMeshUpdateNodeMotion(mesh, frameTime != nullptr ? *frameTime : 0.0f, nullptr);
    return 1;
}

int simMeshEndHook(SimWorld*, SimActor* body)
{
    CollMesh* mesh = nullptr;
    if (LinkedMesh(body, &mesh))
        collMeshStoreNodeMatrices(mesh);
    return 1;
}

int simSystemNeedsDrive(const SimSystemRecord* system, int lastSubstep)
{
    if (DrivenMode(system) || system->bodyCount <= 0)
        return 0;
    if (lastSubstep)
        return 1;
    const bool hasA = collNodeExists(system->groupNodes[0]);
    const bool hasB = collNodeExists(system->groupNodes[1]);
    if (hasA && !(collNodeKind(system->groupNodes[0]) & kCollNodeNeverPairedAsChild))
        return 1;
    if (hasB && !(collNodeKind(system->groupNodes[1]) & kCollNodeNeverPairedAsChild))
        return 1;
    return hasA && hasB && !(system->flags & kSimSystemNoSelfCollision) ? 1 : 0;
}

void simSystemsFromActorsJob(void* systems, int count, int, uintptr_t passLength, uintptr_t worldFlags)
{
    const float dt = simJobValueFloat(passLength);
    const int last = (worldFlags & kSimWorldLastSubstep) != 0;
    const int first = (worldFlags & kSimWorldFirstSubstep) != 0;
    for (int i = 0; i < count; ++i) {
        SimSystemRecord* system = SystemsOf(systems)[i];
        if (simSystemNeedsDrive(system, last))
            simSystemPlaceParts(system, 1, last, 1, 0);
        if (system->flags & kSimSystemDriveEachStep) {
            simSystemDriveJoints(system, dt, first);
            simSystemDrivePartVelocities(system, dt);
        }
    }
}

void simWorldSystemsFromActors(SimWorld* world, float passLength)
{
    if (world->flags & kSimWorldNoSystemSync)
        return;
    const uint32_t flags = world->flags;
    const int first = (flags & kSimWorldFirstSubstep) != 0;
    const int last = (flags & kSimWorldLastSubstep) != 0;
    EachLinkedBody(world, [&](SimActor* body) { PlaceFollower(world, body); });
    SystemBatch batch(kSimSystemsFromActorsJobName, last ? kSimSlotFromActorsLast : kSimSlotFromActors,
                      simSystemsFromActorsJob, simFloatJobValue(passLength), flags);
    EachSystem(world, [&](SimSystemRecord* system) {
        if (system->actor == nullptr)
            return;
        if (!DrivenMode(system) && first)
            bUpdateActorMatrix(system->actor);
        if (simSystemNeedsDrive(system, last) || (system->flags & kSimSystemDriveEachStep))
            batch.Add(system);
    });
}

void simSystemWorkJob(void* systems, int count, int, uintptr_t passLength, uintptr_t)
{
    const float dt = simJobValueFloat(passLength);
    for (int i = 0; i < count; ++i) {
        SimSystemRecord* system = SystemsOf(systems)[i];
        switch (system->kind) {
        case kSimSystemArticulated:
            if (ArticulatedHasWork(system))
                simArticulatedSystemPreStep(system, dt);
            continue;
        case kSimSystemSheet:
            if (FirstPartAwake(system)) {
                simSheetNormals(system);
                simSheetForces(system);
            }
            break;
        case kSimSystemDragRagdoll:
            if (FirstPartAwake(system))
                simDragSystemApply(system);
            break;
        case kSimSystemParticles:
            simParticleSystemStep(system, dt);
            break;
        case kSimSystemBuoyancy:
            simBuoyancyPreStep(system);
            break;
        case kSimSystemSpringMesh:
            if (FirstPartAwake(system))
                simSpringMeshStep(system, dt);
            break;
        default:
            break;
        }
        if (SolverHasWork(system))
            simSystemSolveJointGroup(system, dt);
    }
}

void simWorldSystemWork(SimWorld* world, float passLength)
{
    if (world->systemCount <= 0)
        return;
    SystemBatch batch(kSimSystemWorkJobName, kSimSlotSystemWork, simSystemWorkJob, simFloatJobValue(passLength), 0);
    EachSystem(world, [&](SimSystemRecord* system) {
        if (const SimActor* body = system->attachedBody) {
            Vector3 offset;
            bQuatRotateVector(&offset, body->orientation, system->attachmentOffset);
            const Vector3 at = {body->position.x + offset.x, body->position.y + offset.y,
                                body->position.z + offset.z, 1.0f};
            Quaternion turn;
            bQuatMultiply(&turn, body->orientation, system->attachmentOrientation);
            simSystemSetPosition(system, at, 0, 0);
            simSystemSetOrientation(system, turn, 0, kSimRefShapeOrigin);
        }
        if (!InTree(system->node) && system->singleBody != nullptr) {
            system->headVectors[0] = system->singleBody->boundsMin;
            system->headVectors[1] = system->singleBody->boundsMax;
        }
        const bool solver = system->kind != kSimSystemArticulated && DrivenMode(system) && SolverHasWork(system);
        if (KindHasWork(system) || solver)
            batch.Add(system);
    });
}

void simWorldUpdateNodes(SimWorld* world)
{
    if (world->flags & kSimWorldNoSystemSync)
        return;
    simWorldForEachActiveMasked(world, MoveDrivenActor, nullptr, 0, kSimActorAnimated, kSimActorAnimated, 1);
}

void simActorsFromSystemsJob(void* systems, int count, int, uintptr_t, uintptr_t)
{
    for (int i = 0; i < count; ++i)
        simSystemUpdateActor(SystemsOf(systems)[i], nullptr);
}

void simWorldActorsFromSystems(SimWorld* world)
{
    if (world->flags & kSimWorldNoSystemSync)
        return;
    SystemBatch batch(kSimActorsFromSystemsJobName, kSimSlotActorsFromSystems, simActorsFromSystemsJob, 0, 0);
    EachSystem(world, [&](SimSystemRecord* system) {
        if (system->actor == nullptr)
            return;
        if (DrivenMode(system))
            batch.Add(system);
        else
            simSystemUpdateActor(system, nullptr);
    });
}

void simDragSystemInit(SimSystemRecord* system)
{
    system->dragFlags = kDragSetUp;
    for (uint32_t& word : system->dragWords)
        word = 0;
}

void simDragSystemApply(SimSystemRecord* system)
{
    if ((system->dragFlags & kDragNone) || system->bodyCount <= 0 || system->bodies[0] == nullptr ||
        system->world == nullptr)
        return;
    const uint32_t material = system->bodies[0]->material;
    float restitution = 0.0f;
    float friction = 0.0f;
    float third = 0.0f;
    float pairDrag = 0.0f;
    float angularDrag = 0.0f;
    simGetMaterialPairParams(system->world, material, material, &restitution, &friction, &third, &pairDrag,
                             &angularDrag);
    const float k = system->dragFactor * pairDrag * system->world->mediumViscosity;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = system->bodies[i];
        if (part == nullptr)
            continue;
        const Vector3 force = {-k * part->velocity.x, -k * part->velocity.y, -k * part->velocity.z, 1.0f};
        simActorAddForceAtPoint(part, force, nullptr);
    }
}
