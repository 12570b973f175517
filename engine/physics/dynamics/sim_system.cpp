#include "engine/physics/dynamics/sim_system.h"

#include "engine/animation/actor.h"
#include "engine/collision/sim_actor.h"
#include "engine/collision/triangle_tests.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_world_rings.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using simbody::NodeOf;
using simbody::Rotated;

namespace {

constexpr char kNodeName[] = "SimulationSystem";
constexpr Vector3 kUnset = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr int kInsertWithRefit = 1;
// The system node's first flag word: value 8 under mask 8.
constexpr uint32_t kSystemNodeWord = 8;
constexpr float kWakeTolerance = 0.000001f;

int32_t g_defaultMode = kSimSystemModeRagdoll;

// Laid-out size of each kind at width 4 and its pointer-wide fields: the common record has 22
// (owner, world, node page, ring links, three arrays, solver, reference, single body, extra
// block, actor, owner node, attached body, two group node pages, three callbacks, pose buffer,
// cached mesh); cloth adds 7, particles 10, buoyancy 2 and the spring mesh 4.
struct KindSize {
    size_t bytesAtFour;
    size_t pointers;
};
constexpr size_t kCommonPointers = 22;
constexpr KindSize kKindSizes[8] = {
    {0, 0},
    {564, kCommonPointers},
    {580, kCommonPointers},
    {1132, kCommonPointers + 7},
    {644, kCommonPointers},
    {708, kCommonPointers + 10},
    {644, kCommonPointers + 2},
    {1096, kCommonPointers + 4},
};

const AllocParams& ParamsOr(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategorySimulation];
}

uint32_t LinkFlags(const SimActor* body)
{
    return body && body->animLink ? body->animLink->flags : 0;
}

bool FollowsAnimation(const SimActor* body)
{
    return (LinkFlags(body) & kSimLinkFollowMask) == kSimLinkFollows;
}

void SetLinkFlags(SimActor* body, uint32_t mask, uint32_t values)
{
    if (body && body->animLink)
        simActorSetAnimLinkFlags(body, mask, values);
}

SimActor* FirstPart(const SimSystemRecord* system)
{
    return system->bodyCount > 0 && system->bodies ? system->bodies[0] : nullptr;
}

bool IsSpring(const SimJointRecord* joint)
{
    return joint && joint->type == kSimJointTypeSpring;
}

void* TreeOfNode(const collNodeRef& node)
{
    return collNodeExists(node) ? node.block->tree[collHandleSlot(node.handle)] : nullptr;
}

bool HasChildren(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->childHead[collHandleSlot(node.handle)].handle != kCollNoNode;
}

void TakeOutOfTree(const collNodeRef& node)
{
    if (void* tree = TreeOfNode(node))
        collGetNodeCalls().treeRemove(tree, node, 0);
}

bool BelongsTo(const SimSystemRecord* system, const SimActor* body)
{
    if (!body)
        return false;
    if (body->system == system || body == system->singleBody)
        return true;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (system->bodies[i] == body)
            return true;
    return false;
}

bool InJointRing(const SimJointRecord* joint)
{
    return joint && joint->ring.next != nullptr && joint->world != nullptr;
}

// Frees everything simAllocSystem made for a record it could not finish.
void ReleasePieces(SimSystemRecord* system, void* arrays, bool ownRecord)
{
    if (collNodeExists(system->node))
        collGetNodeCalls().release(&system->node, kNodeName, 0);
    if (system->extraBlock)
        bkFree(system->extraBlock, 1);
    if (arrays)
        bkFree(arrays, 1);
    system->extraBlock = nullptr;
    system->bodies = nullptr;
    system->joints = nullptr;
    system->controllers = nullptr;
    if (ownRecord)
        bkFree(system, 1);
}

Vector3 Difference(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

// Moves a body by d as a system move does: woken, motion cleared on request, placed at its
// stored position plus d with its previous placement moved along, refreshed in its world.
void MoveBody(SimActor* body, const Vector3& d, int clearMotion)
{
    simActorWake(body, 1);
    if (clearMotion)
        simActorClearMotion(body);
    simActorSetPosition(body, bVectorAdd(body->position, d), kSimRefCentreOfMass, 1);
    if (body->world)
        simActorRefreshLinks(body->world, body);
    simActorWake(body, 1);
}

// x carried through M: (x - P) turned by dq, plus P.
Vector3 CarryThrough(const Matrix44& turn, const Vector3& pivot, const Vector3& x)
{
    const Vector3 turned = Rotated(turn, bVectorSub(x, pivot));
    return {turned.x + pivot.x, turned.y + pivot.y, turned.z + pivot.z, x.w};
}

Quaternion Turned(const Quaternion& orientation, const Quaternion& dq)
{
    Quaternion product = orientation;
    bQuatMultiply(&product, orientation, dq);
    Quaternion out = product;
    bQuatNormaliseExact(&out, product);
    return out;
}

void TurnBody(SimActor* body, const Matrix44& turn, const Vector3& pivot, const Quaternion& dq)
{
    const Vector3 position = CarryThrough(turn, pivot, body->position);
    simActorSetPosition(body, position, kSimRefCentreOfMass, 1);
    simActorWake(body, 1);
    simActorSetOrientation(body, Turned(body->orientation, dq), kSimRefCentreOfMass);
}

} // namespace

size_t simSystemRecordSize(int32_t kind, size_t pointerWidth)
{
    if (kind < 1 || kind > 7 || (pointerWidth != 4 && pointerWidth != 8))
        return 0;
    const KindSize& k = kKindSizes[kind];
    return k.bytesAtFour + k.pointers * (pointerWidth - 4);
}

int32_t simSetDefaultSystemMode(int32_t mode)
{
    const int32_t previous = g_defaultMode;
    g_defaultMode = mode;
    return previous;
}

int32_t simGetDefaultSystemMode()
{
    return g_defaultMode;
}

SimSystemRecord* simAllocSystem(SimSystemRecord* storage, int32_t kind, size_t recordSize, size_t extraSize,
                                int32_t partCount, int32_t jointCount, int32_t controllerCount, uint32_t flags,
                                const AllocParams* params)
{
    if (kind < 1 || kind > 7 || partCount < 0 || jointCount < 0 || controllerCount < 0) {
        bkMessage("simAllocSystem: kind %d with %d parts, %d joints and %d controllers\n", kind, partCount, jointCount,
                  controllerCount);
        return nullptr;
    }
    const AllocParams& p = ParamsOr(params);
    void* place = storage;
    if (!place) {
        place = bkAlloc(std::max(recordSize, sizeof(SimSystemRecord)), &p, kAllocKindRaw, alignof(SimSystemRecord),
                        __FILE__, __LINE__);
        if (!place) {
            bkMessage("simAllocSystem: no memory for a system of kind %d\n", kind);
            return nullptr;
        }
    }
    SimSystemRecord* system = new (place) SimSystemRecord{};
    system->flags = (storage ? kSimSystemCallerStorage : 0u) | flags;
    system->node = kCollNullNode;
    system->groupNodes[0] = kCollNullNode;
    system->groupNodes[1] = kCollNullNode;

    const size_t entries = size_t(partCount) + size_t(jointCount) + size_t(controllerCount);
    void* arrays = nullptr;
    if (entries != 0) {
        arrays = bkAlloc(entries * sizeof(void*), &p, kAllocKindRaw, alignof(void*), __FILE__, __LINE__);
        if (!arrays) {
            bkMessage("simAllocSystem: no memory for %u part, joint and controller entries\n", unsigned(entries));
            ReleasePieces(system, nullptr, !storage);
            if (storage)
                storage->flags |= kSimSystemDestroyed;
            return nullptr;
        }
        std::memset(arrays, 0, entries * sizeof(void*));
        void** slots = static_cast<void**>(arrays);
        system->bodies = reinterpret_cast<SimActor**>(slots);
        system->joints = slots + partCount;
        system->controllers = reinterpret_cast<SimSystemController**>(slots + partCount + jointCount);
    }

    system->kind = uint32_t(kind);
    system->bodyCount = partCount;
    system->jointCount = jointCount;
    system->controllerCount = controllerCount;
    system->headVectors[0] = kUnset;
    system->headVectors[1] = kUnset;
    system->mode = g_defaultMode;
    system->actorFrameOffset = kUnset;
    system->nodeLocalPosition = kUnset;
    system->partFrameOffset = kUnset;
    system->attachmentOffset = kUnset;
    system->attachmentOrientation = kIdentity;
    for (int i = 0; i < 2; ++i) {
        system->groupUserDataA[i] = kUnset;
        system->groupUserDataB[i] = kUnset;
    }
    system->massScale = 1.0f;
    system->scale = 1.0f;
    system->driveStrength = 1.0f;
    system->followStrength = -1.0f;

    if (extraSize != 0) {
        system->extraBlock = bkAlloc(extraSize, &p, kAllocKindRaw, 16, __FILE__, __LINE__);
        if (!system->extraBlock) {
            bkMessage("simAllocSystem: no memory for an extra block of %u bytes\n", unsigned(extraSize));
            ReleasePieces(system, arrays, !storage);
            if (storage)
                storage->flags |= kSimSystemDestroyed;
            return nullptr;
        }
        std::memset(system->extraBlock, 0, extraSize);
    }

    const CollNodeCalls& nodes = collGetNodeCalls();
    if (!nodes.init(&system->node, kSimSystemNodeFlags, system, nullptr, 0, kNodeName, 0)) {
        bkMessage("simAllocSystem: no collision node for a system of kind %d\n", kind);
        system->node = kCollNullNode;
        ReleasePieces(system, arrays, !storage);
        if (storage)
            storage->flags |= kSimSystemDestroyed;
        return nullptr;
    }
    nodes.setFlags(system->node, kSystemNodeWord, kSystemNodeWord, 0, 0, 0, 0);
    system->meshContacts = SimSystemMeshCache{};
    return system;
}

void simDestroySystem(SimSystemRecord* system)
{
    if (!system || (system->flags & kSimSystemDestroyed))
        return;
    if (system->world)
        simWorldRemoveSystem(system->world, system);
    if (system->destroyCallback)
        system->destroyCallback(system);

    for (int32_t i = 0; system->joints && i < system->jointCount; ++i) {
        if (SimJointRecord* joint = simSystemJoint(system, i))
            simDestroyJoint(joint);
        system->joints[i] = nullptr;
    }
    for (int32_t i = 0; system->controllers && i < system->controllerCount; ++i) {
        simDestroyController(system->controllers[i]);
        system->controllers[i] = nullptr;
    }
    for (int32_t i = 0; system->bodies && i < system->bodyCount; ++i) {
        if (SimActor* part = system->bodies[i]) {
            SetLinkFlags(part, kSimLinkFollows, kSimLinkFollows);
            simDestroyActor(part);
        }
        system->bodies[i] = nullptr;
    }
    if (system->singleBody)
        simDestroyActor(system->singleBody);
    system->singleBody = nullptr;
    system->referenceBody = nullptr;
    if (system->jointSolver)
        simDestroyJointSolver(system->jointSolver);
    system->jointSolver = nullptr;
    if (system->extraBlock)
        bkFree(system->extraBlock, 1);
    system->extraBlock = nullptr;

    const CollNodeCalls& nodes = collGetNodeCalls();
    for (collNodeRef* node : {&system->node, &system->groupNodes[1], &system->groupNodes[0]}) {
        if (!collNodeExists(*node))
            continue;
        TakeOutOfTree(*node);
        nodes.release(node, kNodeName, 0);
        *node = kCollNullNode;
    }

    // The three arrays are one block that starts with the parts.
    if (system->bodyCount + system->jointCount + system->controllerCount > 0 && system->bodies)
        bkFree(system->bodies, 1);
    system->bodies = nullptr;
    system->joints = nullptr;
    system->controllers = nullptr;

    if (system->kind == kSimSystemSheet) {
        if (system->patchMesh)
            bkFree(system->patchMesh, 1);
        if (system->patchBlock)
            bkFree(system->patchBlock, 1);
        system->patchMesh = nullptr;
        system->patchBlock = nullptr;
    }

    if (system->flags & kSimSystemCallerStorage) {
        system->flags |= kSimSystemDestroyed;
        return;
    }
    bkFree(system, 1);
}

void simWorldAddSystem(SimWorld* world, SimSystemRecord* system, const collNodeRef& parentNode)
{
    if (!world || !system || !world->systemRing)
        return;
    if (system->world)
        simWorldRemoveSystem(system->world, system);
    const collNodeRef parent = parentNode;  // may be a field the linking rewrites

    SimRingLink* sentinel = world->systemRing;
    system->ring.prev = sentinel;
    system->ring.next = sentinel->next;
    sentinel->next->prev = &system->ring;
    sentinel->next = &system->ring;
    ++world->systemCount;

    SimActor* single = system->singleBody;
    SimActor* first = FirstPart(system);
    const bool singleFlag = (system->flags & kSimSystemSingleBody) != 0;
    if (single) {
        const bool inModeOne = singleFlag && system->mode == kSimSystemModeSingleBody;
        SetLinkFlags(single, kSimLinkSingleInMode1, inModeOne ? kSimLinkSingleInMode1 : 0);
    }

    const CollNodeCalls& nodes = collGetNodeCalls();
    if (singleFlag && !(system->flags & kSimSystemParts)) {
        if (single) {
            simActorSetFlags(single, kSimActorSystemReference, kSimActorSystemReference);
            if (collNodeExists(NodeOf(single)))
                nodes.setKindFlags(NodeOf(single), kSimSystemNodeKindFlags, 0);
            SetLinkFlags(single, kSimLinkReference, kSimLinkReference);
            SetLinkFlags(first, kSimLinkReference, 0);
            simWorldAddActor(world, single, parent);
            system->referenceBody = single;
            system->headVectors[0] = single->boundsMin;
            system->headVectors[1] = single->boundsMax;
        }
    } else {
        const bool grouped = collNodeExists(system->groupNodes[0]) && collNodeExists(system->groupNodes[1]);
        nodes.treeInsert(world->collisionTree, system->node, parent, kInsertWithRefit);
        nodes.setKindFlags(system->node, kSimSystemNodeKindInTree, 0);
        if (grouped) {
            nodes.treeInsert(world->collisionTree, system->groupNodes[0], system->node, kInsertWithRefit);
            nodes.treeInsert(world->collisionTree, system->groupNodes[1], system->node, kInsertWithRefit);
        }
        if (singleFlag && single) {
            if (collNodeExists(NodeOf(single)))
                nodes.setKindFlags(NodeOf(single), kSimSystemNodeSingleBody, kSimSystemNodeSingleBody);
            simActorSetFlags(single, kSimActorSystemReference, kSimActorSystemReference);
            if (first)
                simActorSetFlags(first, kSimActorSystemReference, 0);
            SetLinkFlags(single, kSimLinkReference, kSimLinkReference);
            SetLinkFlags(first, kSimLinkReference, 0);
            simWorldLinkActor(world, single, system->node);
            system->referenceBody = single;
        } else if (first) {
            simActorSetFlags(first, kSimActorSystemReference, kSimActorSystemReference);
            SetLinkFlags(first, kSimLinkReference, kSimLinkReference);
            system->referenceBody = first;
        }
        for (int32_t i = 0; i < system->bodyCount; ++i) {
            SimActor* part = system->bodies[i];
            if (!part)
                continue;
            const collNodeRef under =
                !grouped ? system->node : (FollowsAnimation(part) ? system->groupNodes[1] : system->groupNodes[0]);
            simWorldLinkActor(world, part, under);
        }
        if (grouped) {
            for (const collNodeRef& group : system->groupNodes)
                if (!HasChildren(group))
                    TakeOutOfTree(group);
        }
        for (int32_t i = 0; i < system->jointCount; ++i) {
            SimJointRecord* joint = simSystemJoint(system, i);
            if (!joint)
                continue;
            if (joint->flags & (kSimJointEnabled | kSimJointPreparedWhileDisabled | kSimJointAnimationDriven)) {
                if (IsSpring(joint))
                    simWorldAddSpring(world, reinterpret_cast<SimSpring*>(joint));
                else
                    simWorldAddJoint(world, joint, joint->solveOrder);
            } else if (!IsSpring(joint)) {
                const int32_t count = simJointCount(joint->type, joint);
                for (int32_t r = 0; r < count; ++r) {
                    simJointApplyDampingRate(world, joint + r);
                    simJointApplyStiffnessRate(world, joint + r);
                }
            }
        }
        if (system->mode == kSimSystemModeRagdoll && (system->flags & kSimSystemConditioned) &&
            !(system->flags & kSimSystemKeepJointsInRing)) {
            for (int32_t i = 0; i < system->jointCount; ++i) {
                SimJointRecord* joint = simSystemJoint(system, i);
                if (joint && !IsSpring(joint) && InJointRing(joint))
                    simWorldRemoveJoint(world, joint);
            }
        }
    }
    system->world = world;
}

void simWorldRemoveSystem(SimWorld* world, SimSystemRecord* system)
{
    if (!world || !system)
        return;
    if (system->ring.next && system->ring.prev) {
        system->ring.prev->next = system->ring.next;
        system->ring.next->prev = system->ring.prev;
        if (world->systemCount > 0)
            --world->systemCount;
    }
    system->ring.next = nullptr;
    system->ring.prev = nullptr;

    if ((system->flags & kSimSystemSingleBody) && system->singleBody && system->singleBody->world)
        simWorldRemoveActor(system->singleBody->world, system->singleBody);

    if (system->flags & kSimSystemParts) {
        for (int32_t i = 0; i < system->jointCount; ++i) {
            SimJointRecord* joint = simSystemJoint(system, i);
            if (!joint)
                continue;
            if (IsSpring(joint)) {
                auto* spring = reinterpret_cast<SimSpring*>(joint);
                if (spring->ring.next && spring->ring.next != &spring->ring)
                    simWorldRemoveSpring(world, spring);
            } else if (InJointRing(joint)) {
                simWorldRemoveJoint(world, joint);
            }
        }
        // World joints that tie one of the parts to anything else go as well.
        if (SimRingLink* ring = world->jointRing) {
            for (SimRingLink* link = ring->next; link && link != ring;) {
                SimJointRecord* record = simJointFromRing(link);
                if (BelongsTo(system, record->bodyA) || BelongsTo(system, record->bodyB)) {
                    SimRingLink* after = simWorldRemoveJoint(world, record);
                    link = after ? after : ring->next;
                } else {
                    link = link->next;
                }
            }
        }
        for (int32_t i = 0; i < system->bodyCount; ++i) {
            SimActor* part = system->bodies[i];
            if (part && part->world)
                simWorldRemoveActor(part->world, part);
        }
        TakeOutOfTree(system->groupNodes[0]);
        TakeOutOfTree(system->groupNodes[1]);
        TakeOutOfTree(system->node);
    }
    system->world = nullptr;
}

void simSystemGetPosition(const SimSystemRecord* system, Vector3* out, int32_t reference)
{
    if (system->mode == kSimSystemModeAnimated && system->actor) {
        *out = system->actor->position;
        return;
    }
    if ((system->flags & kSimSystemSingleBody) && system->singleBody) {
        simActorGetPosition(system->singleBody, out, reference);
        return;
    }
    SimActor* first = FirstPart(system);
    if (!first) {
        *out = kUnset;
        return;
    }
    simActorGetPosition(first, out, reference);
    if (system->actor) {
        const Vector3 partOffset = Rotated(first->rotation, system->partFrameOffset);
        Matrix44 actorTurn;
        bQuatToMatrix(&actorTurn, system->actor->orientation);
        const Vector3 actorOffset = Rotated(actorTurn, system->actorFrameOffset);
        out->x -= partOffset.x + actorOffset.x;
        out->y -= partOffset.y + actorOffset.y;
        out->z -= partOffset.z + actorOffset.z;
    }
}

int simSystemSetPosition(SimSystemRecord* system, const Vector3& position, int clearMotion, int animatedOnly)
{
    if (system->mode == kSimSystemModeRagdoll)
        animatedOnly = 0;
    if (system->setPointCallback && !system->setPointCallback(system, position))
        return 0;
    Vector3 current = kUnset;
    simSystemGetPosition(system, &current, kSimRefShapeOrigin);
    const Vector3 d = Difference(position, current);

    const bool heldBySingle = animatedOnly && system->world && system->mode == kSimSystemModeSingleBody;
    if ((system->flags & kSimSystemParts) && !heldBySingle) {
        for (int32_t i = 0; i < system->bodyCount; ++i) {
            SimActor* part = system->bodies[i];
            if (part && (!animatedOnly || FollowsAnimation(part)))
                MoveBody(part, d, clearMotion);
        }
    }
    if (system->singleBody)
        MoveBody(system->singleBody, d, clearMotion);
    if (Actor* actor = system->actor) {
        if (actor->position.x != position.x || actor->position.y != position.y || actor->position.z != position.z) {
            actor->position = position;
            bUpdateActorMatrix(actor);
        }
    }
    if (!animatedOnly) {
        for (int32_t i = 0; i < system->jointCount; ++i) {
            SimJointRecord* joint = simSystemJoint(system, i);
            if (joint && !IsSpring(joint))
                simJointShiftWorldAnchor(joint, d);
        }
    }
    return 1;
}

void simSystemGetOrientation(const SimSystemRecord* system, Quaternion* out)
{
    if ((system->flags & kSimSystemSingleBody) && system->singleBody)
        *out = system->singleBody->orientation;
    else if (system->actor)
        *out = system->actor->orientation;
    else if (SimActor* first = FirstPart(system))
        *out = first->orientation;
    else
        *out = kIdentity;
}

int simSystemSetOrientation(SimSystemRecord* system, const Quaternion& orientation, int animatedOnly,
                            int32_t reference)
{
    if (system->mode == kSimSystemModeRagdoll)
        animatedOnly = 0;
    if (system->setOrientationCallback && !system->setOrientationCallback(system, orientation))
        return 0;
    Quaternion current = kIdentity;
    simSystemGetOrientation(system, &current);
    const Quaternion inverse = {-current.x, -current.y, -current.z, current.w};
    Quaternion dq = kIdentity;
    bQuatMultiply(&dq, inverse, orientation);
    Vector3 pivot = kUnset;
    simSystemGetPosition(system, &pivot, reference);
    Matrix44 turn;
    bQuatToMatrix(&turn, dq);

    const bool heldBySingle = animatedOnly && system->world && system->mode == kSimSystemModeSingleBody;
    if ((system->flags & kSimSystemParts) && !heldBySingle) {
        for (int32_t i = 0; i < system->bodyCount; ++i) {
            SimActor* part = system->bodies[i];
            if (part && (!animatedOnly || FollowsAnimation(part)))
                TurnBody(part, turn, pivot, dq);
        }
        for (int32_t i = 0; i < system->jointCount; ++i) {
            SimJointRecord* joint = simSystemJoint(system, i);
            if (!joint || IsSpring(joint))
                continue;
            simJointMoveWorldSide(joint, dq, &pivot);
            simJointRefresh(joint);
        }
    }
    if (SimActor* single = system->singleBody) {
        const Vector3 before = single->position;
        const Quaternion turnedFrom = single->orientation;
        simActorSetPosition(single, CarryThrough(turn, pivot, single->position), kSimRefCentreOfMass, 1);
        const Quaternion turned = Turned(single->orientation, dq);
        simActorSetOrientation(single, turned, kSimRefCentreOfMass);
        if (!bVector3WithinTolerance(before, single->position, kWakeTolerance) ||
            !bVectorsWithinTolerance(Vector4{turnedFrom.x, turnedFrom.y, turnedFrom.z, turnedFrom.w},
                                     Vector4{turned.x, turned.y, turned.z, turned.w}, kWakeTolerance))
            simActorWake(single, 1);
    }
    if (Actor* actor = system->actor) {
        if (actor->orientation.x != orientation.x || actor->orientation.y != orientation.y ||
            actor->orientation.z != orientation.z) {
            actor->orientation = orientation;
            bUpdateActorMatrix(actor);
        }
    }
    return 1;
}

void simSystemSetScale(SimSystemRecord* system, float scale)
{
    // The negated test also passes over a scale that is not a number.
    if (scale == system->scale || !(scale >= kSimSystemMinimumScale))
        return;
    const float r = scale / system->scale;
    system->scale = scale;
    if (scale != 1.0f)
        system->flags |= kSimSystemScaled;
    Vector3 pivot = kUnset;
    simSystemGetPosition(system, &pivot, kSimRefShapeOrigin);

    auto scaleBody = [&](SimActor* body) {
        simActorScale(body, r);
        const Vector3 from = bVectorSub(body->position, pivot);
        const Vector3 position = {pivot.x + from.x * r, pivot.y + from.y * r, pivot.z + from.z * r,
                                  body->position.w};
        simActorWake(body, 1);
        simActorClearMotion(body);
        simActorSetPosition(body, position, kSimRefCentreOfMass, 1);
        if (body->world)
            simActorRefreshLinks(body->world, body);
    };
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (SimActor* part = system->bodies[i])
            scaleBody(part);
    if (system->singleBody)
        scaleBody(system->singleBody);

    for (int32_t i = 0; i < system->jointCount; ++i) {
        SimJointRecord* joint = simSystemJoint(system, i);
        if (joint && !IsSpring(joint))
            simJointScale(joint, r);
    }
    const float squared = r * r;
    for (int32_t i = 0; i < system->controllerCount; ++i) {
        SimSystemController* controller = system->controllers[i];
        if (!controller)
            continue;
        if (controller->type == kSimControllerTorque)
            controller->params.values[4] *= squared;
        else if (controller->type == kSimControllerGearbox && controller->params.gearbox.torqueCurve)
            controller->params.gearbox.torqueCurve->scale *= squared;
    }
    for (Vector3* offset : {&system->partFrameOffset, &system->actorFrameOffset}) {
        offset->x *= r;
        offset->y *= r;
        offset->z *= r;
    }
    if (system->jointSolver)
        simJointSolverRebuild(system->jointSolver);
}

void simSpringMeshStep(SimSystemRecord* system, float dt)
{
    if (!system || system->kind != kSimSystemSpringMesh)
        return;
    if (system->triangleVertices && system->triangles && system->triangleCount > 0) {
        auto* triangles = reinterpret_cast<CollTriangle*>(system->triangleVertices);
        Vector3 low = kUnset, high = kUnset;
        bool any = false;
        for (int32_t t = 0; t < system->triangleCount; ++t) {
            CollTriangle& triangle = triangles[t];
            for (int k = 0; k < 3; ++k) {
                const int32_t index = system->triangles[3 * t + k];
                const SimActor* part = index >= 0 && index < system->bodyCount ? system->bodies[index] : nullptr;
                const Vector3 v = part ? part->targetPosition : kUnset;
                triangle.vertex[k] = {v.x, v.y, v.z, 1.0f};
                if (!any) {
                    low = high = triangle.vertex[k];
                    any = true;
                }
                low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z), 1.0f};
                high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z), 1.0f};
            }
            collTriangleComputeNormal(&triangle);
        }
        const Vector3 centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f, 1.0f};
        float radius = 0.0f;
        for (int32_t t = 0; t < system->triangleCount; ++t)
            for (const Vector3& v : triangles[t].vertex) {
                const Vector3 d = Difference(v, centre);
                radius = std::max(radius, std::sqrt(bVector3Dot(d, d)));
            }
        if (CollShape* shape = system->meshShape) {
            if (auto* list = static_cast<CollTriList*>(shape->data)) {
                list->centre = centre;
                list->radius = radius;
            }
            shape->radius = radius;
        }
        if (SimActor* mesh = system->meshBody) {
            simActorWake(mesh, 1);
            simActorClearMotion(mesh);
            simActorSetPosition(mesh, centre, kSimRefCentreOfMass, 1);
            if (mesh->world)
                simActorRefreshLinks(mesh->world, mesh);
        }
    }
    if (!(system->meshFlags & kSimSpringMeshSprings))
        return;
    for (int32_t i = 0; i < system->jointCount; ++i) {
        auto* spring = static_cast<SimSpring*>(system->joints[i]);
        if (!spring || !spring->bodyA || !spring->bodyB)
            continue;
        SimActor* a = spring->bodyA;
        SimActor* b = spring->bodyB;
        const Vector3 d = Difference(b->position, a->position);
        const float length = std::sqrt(bVector3Dot(d, d));
        // Coincident bodies give no direction: no force and no damping.
        if (!(length > 0.0f))
            continue;
        const Vector3 n = bVectorScaled(d, 1.0f / length);
        const Vector3 force = bVectorScaled(n, spring->stiffness * (length - spring->restLength));
        const Vector3 negated = bVectorScaled(force, -1.0f);
        simActorAddForceScaled(a, 1.0f, force, nullptr);
        simActorAddForceScaled(b, 1.0f, negated, nullptr);
        const float closing = bVector3Dot(Difference(a->velocity, b->velocity), n);
        const Vector3 v = bVectorScaled(n, closing * dt * spring->damping * 0.5f);
        a->velocity = {a->velocity.x - v.x, a->velocity.y - v.y, a->velocity.z - v.z, a->velocity.w};
        b->velocity = {b->velocity.x + v.x, b->velocity.y + v.y, b->velocity.z + v.z, b->velocity.w};
    }
}
