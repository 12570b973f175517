#include "engine/physics/dynamics/sim_build.h"

#include "engine/animation/actor.h"
#include "engine/animation/node_physics.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/collision/sphere_set.h"
#include "engine/physics/articulated.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/system_sync.h"
#include "maths/matrix.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kShapes = 0;
constexpr int kNodes = 1;
constexpr int kJoints = 2;
constexpr int kControllers = 3;
constexpr int kNodePhysics = 4;

constexpr char kGroupNodeName[] = "SimulationSystem";
constexpr uint32_t kGroupNodeFlagsB = 0x1244;
constexpr uint32_t kGroupNodeFlagsA = 0x1041;
constexpr uint32_t kGroupNodeFlagsAApart = 0x1045;  // parts that do not collide among themselves
constexpr uint32_t kGroupNodeWord = 0x108;
constexpr uint32_t kPartNodeWord = 0x100;
constexpr uint32_t kRootNodeWord = 0x200;
// Body flags the system flags add, and those the root record changes.
constexpr uint32_t kRootBodyCleared = 0x02000000 | kSimActorNoRotation;
constexpr uint32_t kRootBodyAdded = 0x8;
constexpr uint32_t kJointBreakBits = 0x2000;
constexpr uint32_t kPrepActorFlags = 1;
constexpr int kNoPart = -1;

constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

Vector3 Vec(const unsigned char* p)
{
    return {bkReadF32(p, 0), bkReadF32(p, 4), bkReadF32(p, 8), bkReadF32(p, 12)};
}

const unsigned char* Record(const SimulationDescription& d, int table, int32_t index)
{
    if (!d.fixedUp || !d.tables[table] || index < 0 || index >= d.counts[table])
        return nullptr;
    return d.tables[table] + size_t(index) * kSimDataRecordSizes[table];
}

bool Keyed(const SimulationDescription& d)
{
    return (simDescriptionFlags(d) & kSimDescriptionKeyed) != 0;
}

bool HasRoot(const SimulationDescription& d)
{
    return (simDescriptionFlags(d) & kSimDescriptionRootRecord) != 0;
}

int32_t PartCount(const SimulationDescription& d)
{
    const int32_t nodes = d.counts[kNodes];
    return HasRoot(d) && nodes > 0 ? nodes - 1 : nodes;
}

// Node record of part i (the root record, when there is one, comes first).
int32_t NodeIndexOfPart(const SimulationDescription& d, int32_t part)
{
    return HasRoot(d) ? part + 1 : part;
}

// Shapes are kinds whose data records are plain floats of a known size; triangle lists, meshes,
// compounds, user shapes, sphere sets and planes cannot come from a description's copy.
bool BuildableKind(int32_t kind)
{
    if (kind < 0 || kind >= kCollKindCount)
        return false;
    switch (kind) {
    case kCollKindPlane:
    case kCollKindTriList:
    case kCollKindMesh:
    case kCollKindCompound:
    case kCollKindTriListAlt:
    case kCollKindUser:
    case kCollKindNone:
    case kCollKindUnbounded:
    case kCollKindSphereSet:
        return false;
    default:
        return collShapeRecordSize(kind) != 0 && collShapeRecordSize(kind) <= kSimShapeRecordDataBytes;
    }
}

// The shape records of a node record, in order; their number, or -1 when the list is broken
// (an index outside the table, or more than the model's shapes a part, which a loop becomes).
int32_t ShapesOf(const SimulationDescription& d, const SimDescNode& node, int32_t* out, bool firstOnly)
{
    int32_t n = 0;
    if (Keyed(d)) {
        SimDescShape shape;
        for (int32_t s = 0; s < d.counts[kShapes]; ++s) {
            simDescriptionShape(d, s, &shape);
            if (shape.key != node.keyA)
                continue;
            if (n == kSimBuildMaxShapesPerPart)
                return -1;
            out[n++] = s;
            if (firstOnly)
                break;
        }
        return n;
    }
    int32_t s = node.firstShape;
    SimDescShape shape;
    while (true) {
        if (!simDescriptionShape(d, s, &shape) || n == kSimBuildMaxShapesPerPart)
            return -1;
        out[n++] = s;
        if (firstOnly || !(shape.flags & kSimShapeRecordChained) || shape.next == -1)
            break;
        s = shape.next;
    }
    return n;
}

int32_t FindPartIndexByKeyA(const SimulationDescription& d, uint32_t key)
{
    SimDescNode node;
    for (int32_t i = 0; i < PartCount(d); ++i)
        if (simDescriptionNode(d, NodeIndexOfPart(d, i), &node) && node.keyA == key)
            return i;
    return kNoPart;
}

// The part an unkeyed reference names, or null when it lies outside the parts.
SimActor* PartAt(const SimSystemRecord* system, int32_t index)
{
    return index >= 0 && index < system->bodyCount ? system->bodies[index] : nullptr;
}

// A part reference of a controller: by key, or by index with a negative one counting as 0.
SimActor* ReferencedPart(const SimSystemRecord* system, bool keyed, uint32_t value)
{
    if (keyed)
        return simSystemFindPartByKey(system, value);
    const int32_t index = int32_t(value);
    return PartAt(system, index < 0 ? 0 : index);
}

bool HasCurrentAnimation(const Actor* actor)
{
    return actor->slots && actor->slotCount > 0 && actor->currentSlot < actor->slotCount &&
           actor->slots[actor->currentSlot].anim;
}

// One shape record as a shape of its own: the mass scaled unless absolute, a sphere set in place
// of it on request (a replaced capsule turns the part's rotation off).
CollShape* ShapeFromRecord(const SimDescShape& record, float massScale, void* ownerNode, uint32_t* bodyFlags)
{
    const float mass = (record.flags & kSimShapeRecordAbsoluteMass) ? record.mass : record.mass * massScale;
    alignas(16) float data[kSimShapeRecordDataBytes / 4];
    std::memcpy(data, record.data, sizeof(data));
    CollShape* shape = collShapeSetup(nullptr, record.kind, data, mass, ownerNode, kSimBuildShapeFlags, nullptr);
    if (!shape || !(record.flags & kSimShapeRecordSphereSet))
        return shape;
    CollShape* set = collShapeToSphereSet(shape, 0, 0, nullptr);
    if (!set || set == shape)
        return shape;
    collShapeRelease(shape);
    if (record.kind == kCollKindCapsule)
        *bodyFlags |= kSimActorNoRotation;
    return set;
}

// The shape of a part from its shape records: one alone, or a compound of all at their
// placements.
CollShape* PartShape(const SimulationDescription& d, const int32_t* shapes, int32_t count, float massScale,
                     void* ownerNode, uint32_t* bodyFlags)
{
    CollShape* compound = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        SimDescShape record;
        simDescriptionShape(d, shapes[k], &record);
        CollShape* shape = ShapeFromRecord(record, massScale, ownerNode, bodyFlags);
        if (!shape) {
            if (compound)
                collShapeRelease(compound);
            return nullptr;
        }
        if (count == 1)
            return shape;
        CollShape* grown = collShapeAddChild(compound, shape, &record.placement, &kIdentity, count, nullptr);
        if (!grown) {
            collShapeRelease(shape);
            if (compound)
                collShapeRelease(compound);
            return nullptr;
        }
        compound = grown;
    }
    return compound;
}

void MarkNode(SimActor* body, uint32_t word1, uint32_t word2)
{
    if (simbody::HasNode(body))
        collNodeSetFlagWords(simbody::NodeOf(body), word1, word1, word2, word2);
}

// A part or the root body from its node record; null (shape released) when it cannot be made.
SimActor* MakeBody(const SimulationDescription& d, const SimDescNode& node, const int32_t* shapes, int32_t count,
                   float massScale, uint32_t* bodyFlags, uint32_t defaultMaterial, void* ownerNode,
                   SimSystemRecord* system)
{
    CollShape* shape = PartShape(d, shapes, count, massScale, ownerNode, bodyFlags);
    if (!shape)
        return nullptr;
    const uint32_t material = node.material == -1 ? defaultMaterial : uint32_t(node.material);
    SimActor* body = simCreateActor(nullptr, shape, &node.position, &node.orientation, *bodyFlags, material,
                                    ownerNode, nullptr);
    if (!body) {
        collShapeRelease(shape);
        return nullptr;
    }
    const Vector3& c = node.centreOfMassOffset;
    if (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f)
        simActorShiftCentreOfMass(body, c, body->shape->mass, nullptr, 0, kSimFrameBody);
    simActorSetSystem(body, system);
    body->key = node.partKey;
    return body;
}

// The part of the nearest ancestor of node B: a part standing for it by key B, failing that by
// key A; part 0 when none does.
SimActor* AncestorPart(const SimulationDescription& d, const SimSystemRecord* system, const Actor* actor,
                       const ActorNode* nodeB)
{
    if (!nodeB || nodeB->index == 0)
        return system->bodies[0];
    const ActorNode* nodes = actor->nodes;
    const uint32_t nodeCount = nodes[0].subtreeCount;
    const ActorNode* a = &nodes[nodeB->parentIndex];
    for (uint32_t step = 0; step <= nodeCount; ++step) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t j = 0; j < system->bodyCount; ++j) {
                SimDescNode record;
                simDescriptionNode(d, NodeIndexOfPart(d, j), &record);
                if ((pass == 0 ? record.keyB : record.keyA) == a->nameKey)
                    return system->bodies[j];
            }
        }
        if (a->index == 0 || a->parentIndex >= nodeCount)
            break;
        a = &nodes[a->parentIndex];
    }
    return system->bodies[0];
}

// Controller type data into the typed parameter block; part references go through `take`,
// which answers null for a reference that names no part (then left out, the list kept compact).
template <class Take>
int32_t TakeReferences(const uint32_t* words, int32_t count, SimActor** out, Take take)
{
    int32_t found = 0;
    for (int32_t r = 0; r < count; ++r)
        if (SimActor* part = take(words[r]))
            out[found++] = part;
    return found;
}

float F(const uint32_t* data, size_t byte)
{
    float f;
    std::memcpy(&f, &data[byte / 4], sizeof(f));
    return f;
}

void FillFloats(float* out, const uint32_t* data, size_t firstByte, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
        out[k] = F(data, firstByte + 4 * size_t(k));
}

bool FillGearbox(SimSystemRecord* system, const SimDescController& c, bool keyed, SimGearboxParams* g)
{
    const uint32_t* data = c.data;
    for (int k = 0; k < kSimControllerMaxWheels; ++k)
        FillFloats(&g->axles[k].x, data, 16 * size_t(k), 4);
    g->throttle = 0.0f;
    g->gearCount = int32_t(data[64 / 4]);
    g->flags = data[68 / 4];
    g->finalRatio = F(data, 72);
    g->upShiftSpeed = F(data, 76);
    g->downShiftSpeed = F(data, 80);
    g->engineSpeed = 0.0f;
    g->differential = F(data, 88);
    FillFloats(g->ratios, data, 112, 7);
    g->skidLimit = F(data, 140);
    SimActor* wheels[kSimControllerMaxWheels] = {};
    const int32_t found = TakeReferences(&data[96 / 4], int32_t(data[92 / 4]), wheels,
                                         [&](uint32_t v) { return ReferencedPart(system, keyed, v); });
    g->driveLayout = found;
    for (int k = 0; k < found; ++k)
        g->wheels[k] = wheels[k];
    g->torqueCurve = simCreateCurve(nullptr, kSimDefaultTorqueCurvePoints, kSimDefaultTorqueCurve, F(data, 84));
    return g->torqueCurve != nullptr;
}

void FillSteering(SimSystemRecord* system, const SimDescController& c, bool keyed, SimSteeringParams* s)
{
    const uint32_t* data = c.data;
    s->input = F(data, 0);
    s->flags = data[8 / 4];
    s->offset = F(data, 12);
    s->gain = F(data, 16);
    s->currentAngle = F(data, 20);
    s->targetAngle = F(data, 24);
    s->rate = F(data, 28);
    for (int k = 0; k < 3; ++k)
        s->reserved0[k] = data[(52 + 4 * k) / 4];
    int32_t joints = 0;
    int32_t parts = 0;
    const int32_t count = int32_t(data[4 / 4]);
    for (int32_t r = 0; r < count; ++r) {
        const uint32_t value = data[(32 + 4 * r) / 4];
        const int32_t index = int32_t(value) < 0 ? 0 : int32_t(value);
        SimJointRecord* joint = index < system->jointCount ? simSystemJoint(system, index) : nullptr;
        if (joint && joint->type == kSimJointTypeWheel) {
            s->joints[joints++] = joint;
            if (joint->bodyB)
                joint->bodyB->parentBody = nullptr;
            continue;
        }
        // An index reference that is no steered joint names the part after it (none after the
        // last index there is).
        SimActor* part = keyed ? simSystemFindPartByKey(system, value)
                               : (index < std::numeric_limits<int32_t>::max() ? PartAt(system, index + 1) : nullptr);
        if (!part)
            continue;
        part->parentBody = nullptr;
        s->wheels[parts++] = part;
    }
    s->jointCount = joints;
    s->wheelCount = parts;
}

void FillBrakes(SimSystemRecord* system, const SimDescController& c, bool keyed, SimBrakesParams* b)
{
    const uint32_t* data = c.data;
    for (int k = 0; k < kSimControllerMaxWheels; ++k)
        FillFloats(&b->axles[k].x, data, 16 * size_t(k), 4);
    b->power = F(data, 84);
    b->reserved0 = data[88 / 4];
    b->mode = int32_t(data[96 / 4]);
    b->gain = F(data, 104);
    b->cap = F(data, 108);
    SimActor* wheels[kSimControllerMaxWheels] = {};
    const int32_t found = TakeReferences(&data[64 / 4], int32_t(data[92 / 4]), wheels,
                                         [&](uint32_t v) { return ReferencedPart(system, keyed, v); });
    b->wheelCount = found;
    for (int k = 0; k < found; ++k)
        b->wheels[k] = wheels[k];
    b->referenceBody = ReferencedPart(system, keyed, data[80 / 4]);
}

int Refuse(const SimulationDescription& d, const char* caller, const char* what, int32_t index)
{
    bkMessage("%s: \"%08x\": %s (record %d)\n", caller, d.nameHash, what, int(index));
    return 0;
}

} // namespace

int32_t simDescriptionType(const SimulationDescription& description)
{
    return description.block ? bkReadS32(description.block, kSimDataType) : -1;
}

uint32_t simDescriptionFlags(const SimulationDescription& description)
{
    return description.block ? bkReadU32(description.block, kSimDataFlags) : 0;
}

int simDescriptionShape(const SimulationDescription& description, int32_t index, SimDescShape* out)
{
    const unsigned char* r = Record(description, kShapes, index);
    if (!r)
        return 0;
    out->kind = bkReadS32(r, 0);
    out->mass = bkReadF32(r, 4);
    out->flags = bkReadU32(r, 8);
    out->next = bkReadS32(r, 12);
    out->key = bkReadU32(r, 16);
    out->placement = Vec(r + 32);
    for (size_t k = 0; k < kSimShapeRecordDataBytes / 4; ++k)
        out->data[k] = bkReadF32(r, 48 + 4 * k);
    return 1;
}

int simDescriptionNode(const SimulationDescription& description, int32_t index, SimDescNode* out)
{
    const unsigned char* r = Record(description, kNodes, index);
    if (!r)
        return 0;
    out->position = Vec(r);
    out->orientation = {bkReadF32(r, 16), bkReadF32(r, 20), bkReadF32(r, 24), bkReadF32(r, 28)};
    out->firstShape = bkReadS32(r, 32);
    out->keyA = bkReadU32(r, 36);
    out->keyB = bkReadU32(r, 40);
    out->material = bkReadS32(r, 44);
    out->partKey = bkReadU32(r, 48);
    out->nodeFlags = bkReadU32(r, 52);
    for (int k = 0; k < 6; ++k)
        out->collisionBytes[k] = r[56 + k];
    out->centreOfMassOffset = {bkReadF32(r, 64), bkReadF32(r, 68), bkReadF32(r, 72), 1.0f};
    out->parent = bkReadS32(r, 80);
    return 1;
}

int simDescriptionJoint(const SimulationDescription& description, int32_t index, SimDescJoint* out)
{
    const unsigned char* r = Record(description, kJoints, index);
    if (!r)
        return 0;
    out->type = bkReadS32(r, 0);
    out->bodyA = bkReadS32(r, 4);
    out->bodyB = bkReadS32(r, 8);
    out->solveOrder = bkReadS32(r, 12);
    out->anchorA = Vec(r + 16);
    out->anchorB = Vec(r + 32);
    out->key = bkReadU32(r, 64);
    out->recordFlags = bkReadU32(r, 68);
    out->breakForce = bkReadF32(r, 72);
    for (size_t k = 0; k < kSimJointRecordBlockBytes / 4; ++k)
        out->block[k] = bkReadF32(r, 80 + 4 * k);
    return 1;
}

int simDescriptionController(const SimulationDescription& description, int32_t index, SimDescController* out)
{
    const unsigned char* r = Record(description, kControllers, index);
    if (!r)
        return 0;
    out->type = bkReadS32(r, 0);
    out->part = bkReadS32(r, 4);
    out->key = bkReadU32(r, 8);
    for (size_t k = 0; k < kSimControllerRecordDataBytes / 4; ++k)
        out->data[k] = bkReadU32(r, 16 + 4 * k);
    return 1;
}

int simDescriptionNodePhysics(const SimulationDescription& description, int32_t index, SimDescNodePhysics* out)
{
    const unsigned char* r = Record(description, kNodePhysics, index);
    if (!r)
        return 0;
    for (int k = 0; k < 4; ++k) {
        out->first[k] = bkReadF32(r, 64 + 4 * k);
        out->second[k] = bkReadF32(r, 88 + 4 * k);
    }
    out->word = bkReadU32(r, 80);
    out->nodeKey = bkReadU32(r, 84);
    return 1;
}

int simCheckDescription(const SimulationDescription& d, const char* caller)
{
    if (!d.fixedUp)
        return Refuse(d, caller, "the description is not fixed up", 0);
    const bool root = HasRoot(d);
    if (root && d.counts[kNodes] == 0)
        return Refuse(d, caller, "a root record is announced but there is no node record", 0);
    const int32_t parts = PartCount(d);
    int32_t shapes[kSimBuildMaxShapesPerPart];
    for (int32_t n = 0; n < d.counts[kNodes]; ++n) {
        SimDescNode node;
        simDescriptionNode(d, n, &node);
        const bool isRoot = root && n == 0;
        const int32_t count = ShapesOf(d, node, shapes, isRoot);
        if (count < 0)
            return Refuse(d, caller, "a node's shape list leaves the shape table or holds more than 32 shapes", n);
        if (count == 0)
            return Refuse(d, caller, "a node has no shape record", n);
        for (int32_t k = 0; k < count; ++k) {
            SimDescShape shape;
            simDescriptionShape(d, shapes[k], &shape);
            if (!BuildableKind(shape.kind))
                return Refuse(d, caller, "a shape record is of a kind a part cannot have", shapes[k]);
            if (!std::isfinite(shape.mass) || shape.mass < 0.0f)
                return Refuse(d, caller, "a shape record's mass is not a finite mass", shapes[k]);
        }
        if (!Keyed(d) && !isRoot) {
            int32_t parent = node.parent;
            if (root && parent > 0)
                parent -= 1;
            if (parent >= parts)
                return Refuse(d, caller, "a node's parent lies outside the parts", n);
        }
    }
    for (int32_t c = 0; c < d.counts[kControllers]; ++c) {
        SimDescController record;
        simDescriptionController(d, c, &record);
        int32_t references = 0;
        switch (record.type) {
        case kSimControllerGearbox: {
            references = int32_t(record.data[92 / 4]);
            const int32_t gears = int32_t(record.data[64 / 4]);
            if (gears < 0 || gears > kSimBuildMaxGears)
                return Refuse(d, caller, "a gearbox has more gears than it can hold", c);
            break;
        }
        case kSimControllerSteering:
            references = int32_t(record.data[4 / 4]);
            break;
        case kSimControllerBrakes:
            references = int32_t(record.data[92 / 4]);
            break;
        default:
            continue;
        }
        if (references < 0 || references > kSimBuildMaxReferences)
            return Refuse(d, caller, "a controller names more parts than it can hold", c);
    }
    return 1;
}

SimSystemRecord* simCreateSystem(SimSystemRecord* storage, const SimulationDescription* description, uint32_t flags,
                                 float massScale, Actor* actor, uint32_t defaultMaterial, void* ownerNode, float scale)
{
    if (!description) {
        bkMessage("simCreateSystem: no description\n");
        return nullptr;
    }
    if (!simCheckDescription(*description, "simCreateSystem"))
        return nullptr;
    if (!(flags & (kSimSystemSingleBody | kSimSystemParts)))
        flags |= kSimSystemParts;
    const int32_t type = simDescriptionType(*description);
    SimSystemRecord* system = nullptr;
    switch (type) {
    case kSimDescriptionRagdoll:
    case kSimDescriptionRagdollB:
        system = simBuildSystem(storage, kSimSystemRagdoll, simSystemRecordSize(kSimSystemRagdoll, sizeof(void*)),
                                description, flags, massScale, actor, defaultMaterial, ownerNode, scale);
        break;
    case kSimDescriptionArticulated:
        system = simBuildSystem(storage, kSimSystemArticulated,
                                simSystemRecordSize(kSimSystemArticulated, sizeof(void*)), description, flags,
                                massScale, actor, defaultMaterial, ownerNode, scale);
        if (system)
            simArticulatedSystemSetup(system);
        break;
    case kSimDescriptionDrag:
        system = simBuildSystem(storage, kSimSystemDragRagdoll,
                                simSystemRecordSize(kSimSystemDragRagdoll, sizeof(void*)), description, flags,
                                massScale, actor, defaultMaterial, ownerNode, 1.0f);
        if (system)
            simDragSystemInit(system);
        break;
    default:
        bkMessage("simCreateSystem: \"%08x\": description type %d builds nothing\n", description->nameHash,
                  int(type));
        return nullptr;
    }
    if (system)
        system->ownerNode = ownerNode;
    return system;
}

SimSystemRecord* simBuildSystem(SimSystemRecord* storage, int32_t kind, size_t recordSize,
                                const SimulationDescription* description, uint32_t flags, float massScale,
                                Actor* actor, uint32_t defaultMaterial, void* ownerNode, float scale)
{
    if (!description || !simCheckDescription(*description, "simBuildSystem"))
        return nullptr;
    const SimulationDescription& d = *description;

    Vector3 actorPosition = kOrigin;
    Quaternion actorOrientation = kIdentity;
    auto putActorBack = [&]() {
        if (!actor)
            return;
        actor->position = actorPosition;
        actor->orientation = actorOrientation;
        bUpdateActorMatrix(actor);
    };
    if (actor) {
        actorPosition = actor->position;
        actorOrientation = actor->orientation;
        actor->position = kOrigin;
        actor->orientation = kIdentity;
        bUpdateActorMatrix(actor);
        if (HasCurrentAnimation(actor))
            bPrepActor(actor, kPrepActorFlags);
    }

    const bool root = HasRoot(d);
    const int32_t n = PartCount(d);
    if (n == 0) {
        flags &= ~kSimSystemParts;
        if (root) {
            flags |= kSimSystemSingleBody;
        } else {
            simSystemEnableNodePhysics(nullptr, description, actor);
            putActorBack();
            bkMessage("simBuildSystem: \"%08x\": no parts and no root record: node physics only\n", d.nameHash);
            return nullptr;
        }
    }
    if (!(simDescriptionFlags(d) & kSimDescriptionOneNodeParts))
        flags |= kSimSystemTwoNodeParts;

    SimSystemRecord* system = simAllocSystem(storage, kind, recordSize, 0, n, d.counts[kJoints],
                                             d.counts[kControllers], flags, nullptr);
    if (!system) {
        bkMessage("simBuildSystem: \"%08x\": no system record for %d parts\n", d.nameHash, int(n));
        putActorBack();
        return nullptr;
    }
    auto fail = [&]() -> SimSystemRecord* {
        bkMessage("simBuildSystem: \"%08x\": the system could not be built\n", d.nameHash);
        simDestroySystem(system);
        putActorBack();
        return nullptr;
    };

    if (n > 0) {
        const CollNodeCalls& nodes = collGetNodeCalls();
        const uint32_t aFlags =
            (flags & (kSimSystemNoSelfCollision | kSimSystemNoKindCollision)) ? kGroupNodeFlagsAApart : kGroupNodeFlagsA;
        if (!nodes.init(&system->groupNodes[1], kGroupNodeFlagsB, system->groupUserDataB, nullptr, 0, kGroupNodeName,
                        0)) {
            system->groupNodes[1] = kCollNullNode;
            return fail();
        }
        nodes.setFlags(system->groupNodes[1], kGroupNodeWord, kGroupNodeWord, 0, 0, 0, 0);
        if (!nodes.init(&system->groupNodes[0], aFlags, system->groupUserDataA, nullptr, 0, kGroupNodeName, 0)) {
            system->groupNodes[0] = kCollNullNode;
            return fail();
        }
        nodes.setFlags(system->groupNodes[0], kGroupNodeWord, kGroupNodeWord, 0, 0, 0, 0);
    }

    system->actor = actor;
    if (!simBuildSystemParts(system, description, flags, massScale, actor, defaultMaterial, ownerNode) ||
        !simBuildSystemJoints(system, description, flags, actor, ownerNode) ||
        !simBuildSystemControllers(system, description, flags, ownerNode))
        return fail();
    simSystemEnableNodePhysics(system, description, actor);

    if (n > 0 && actor) {
        SimActor* first = system->bodies[0];
        Vector3 c = kOrigin;
        simActorGetPosition(first, &c, kSimRefShapeOrigin);
        const SimAnimLink* link = first->animLink;
        const ActorNode* node = nullptr;
        if (link)
            node = ((system->flags & kSimSystemTwoNodeParts) && link->second) ? link->second : link->first;
        if (node) {
            const Vector3 t = simNodeWorldPosition(actor, node);
            system->partFrameOffset.x = c.x - t.x;
            system->partFrameOffset.y = c.y - t.y;
            system->partFrameOffset.z = c.z - t.z;
            system->actorFrameOffset = t;
            system->nodeLocalPosition = node->position;
        }
    }

    simSystemSetFlags(system, flags, flags);
    if (actor) {
        simSystemSetPosition(system, actorPosition, 0, 0);
        simSystemSetOrientation(system, actorOrientation, 0, 0);
        // Placing moves the actor by its position alone; it gets back all it had.
        putActorBack();
    }
    simSystemSetMode(system, system->mode, nullptr, 1, 0);

    for (int32_t i = 0; i < n; ++i) {
        SimActor* part = system->bodies[i];
        part->previousPosition = part->position;
        part->previousOrientation = part->orientation;
        SimDescNode node;
        simDescriptionNode(d, NodeIndexOfPart(d, i), &node);
        if (!(node.nodeFlags & kSimNodeRecordOwnMode))
            continue;
        const int32_t own = (node.nodeFlags & kSimNodeRecordRagdollMode) ? kSimSystemModeRagdoll : kSimSystemModeAnimated;
        if (own != system->mode)
            simSystemSetMode(system, own, part, 1, 0);
    }
    if (SimActor* single = system->singleBody) {
        single->previousPosition = single->position;
        single->previousOrientation = single->orientation;
    }
    if (scale != 1.0f)
        simSystemSetScale(system, scale);
    return system;
}

int simBuildSystemParts(SimSystemRecord* system, const SimulationDescription* description, uint32_t flags,
                        float massScale, Actor* actor, uint32_t defaultMaterial, void* ownerNode)
{
    const SimulationDescription& d = *description;
    uint32_t bodyFlags = kSimBuildBodyFlags;
    if (flags & kSimSystemOutOfTree)
        bodyFlags |= 0x2;
    if (flags & kSimSystemNoKindCollision)
        bodyFlags |= 0x10;
    if (flags & kSimSystemNoSelfCollision)
        bodyFlags |= 0x8;
    const bool root = HasRoot(d);
    const bool keyed = Keyed(d);
    int32_t shapes[kSimBuildMaxShapesPerPart];

    // The flag word carries from part to part: a part that clears 0x1 or gains 0x100 passes it on.
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimDescNode node;
        simDescriptionNode(d, NodeIndexOfPart(d, i), &node);
        const int32_t count = ShapesOf(d, node, shapes, false);
        if (node.nodeFlags & kSimNodeRecordStatic)
            bodyFlags &= ~kSimActorDynamic;
        SimActor* part = MakeBody(d, node, shapes, count, massScale, &bodyFlags, defaultMaterial, ownerNode, system);
        if (!part)
            return 0;
        system->bodies[i] = part;
        uint32_t bits = 0;
        for (int k = 0; k < 6; ++k)
            if (node.collisionBytes[k])
                bits |= 1u << k;
        MarkNode(part, kPartNodeWord, bits);
    }

    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = system->bodies[i];
        SimDescNode node;
        simDescriptionNode(d, NodeIndexOfPart(d, i), &node);
        if (actor) {
            ActorNode* nodeA = bFindActorNode(actor->nodes, node.keyA);
            ActorNode* nodeB = bFindActorNode(actor->nodes, node.keyB);
            SimActor* parent = i > 0 ? AncestorPart(d, system, actor, nodeB) : nullptr;
            if (!simActorSetAnimLink(part, actor, 0, nodeA, nodeB, parent, nullptr))
                return 0;
        }
        int32_t parent = kNoPart;
        if (keyed) {
            if (node.parent != 0 && node.parent != -1)
                parent = FindPartIndexByKeyA(d, uint32_t(node.parent));
        } else {
            parent = node.parent;
            if (root && parent > 0)
                parent -= 1;
        }
        if (parent >= 0 && parent < system->bodyCount) {
            part->parentBody = system->bodies[parent];
            simActorScaleInertia(part, {kSimBuildChildInertia[0], kSimBuildChildInertia[1], kSimBuildChildInertia[2],
                                        1.0f});
        }
    }
    if (system->bodyCount > 0)
        system->referenceBody = system->bodies[0];

    if (root) {
        SimDescNode node;
        simDescriptionNode(d, 0, &node);
        const int32_t count = ShapesOf(d, node, shapes, true);
        bodyFlags = (bodyFlags & ~kRootBodyCleared) | kRootBodyAdded;
        SimActor* body = MakeBody(d, node, shapes, count, massScale, &bodyFlags, defaultMaterial, ownerNode, system);
        if (!body)
            return 0;
        system->singleBody = body;
        system->referenceBody = body;
        if (actor &&
            !simActorSetAnimLink(body, actor, 0, bFindActorNode(actor->nodes, node.keyA),
                                 bFindActorNode(actor->nodes, node.keyB), nullptr, nullptr))
            return 0;
        MarkNode(body, kRootNodeWord, 0);
    }
    return 1;
}

int simBuildSystemJoints(SimSystemRecord* system, const SimulationDescription* description, uint32_t flags,
                         Actor*, void* ownerNode)
{
    const SimulationDescription& d = *description;
    const bool keyed = Keyed(d);
    const bool root = HasRoot(d);
    const int32_t records = system->jointCount;
    int32_t made = 0;
    for (int32_t r = 0; r < records; ++r) {
        SimDescJoint record;
        simDescriptionJoint(d, r, &record);
        uint32_t jointFlags = kSimBuildJointFlags;
        if (flags & kSimSystemJointFlag200)
            jointFlags |= kSimJointAnimatedPosition;
        const int32_t type = (flags & kSimSystemFixedJoints) ? kSimJointTypeFixed : record.type;
        const bool worldAnchor = (record.recordFlags & kSimJointRecordWorldAnchor) != 0;

        SimActor* a = nullptr;
        SimActor* b = nullptr;
        if (keyed) {
            a = worldAnchor ? nullptr : simSystemFindPartByKey(system, uint32_t(record.bodyA));
            b = simSystemFindPartByKey(system, uint32_t(record.bodyB));
        } else {
            // Indices outside the parts, below as above, drop the record; the array stays compact.
            const int32_t ia = root ? record.bodyA - 1 : record.bodyA;
            const int32_t ib = root ? record.bodyB - 1 : record.bodyB;
            if ((!worldAnchor && (ia < 0 || ia >= system->bodyCount)) || ib < 0 || ib >= system->bodyCount)
                continue;
            a = worldAnchor ? nullptr : system->bodies[ia];
            b = system->bodies[ib];
        }
        Vector3 anchorA = record.anchorA;
        if (!worldAnchor && a) {
            const Vector3& c = a->shape->centreOfMass;
            anchorA = {anchorA.x - c.x, anchorA.y - c.y, anchorA.z - c.z, anchorA.w};
        }
        Vector3 anchorB = record.anchorB;
        if (b) {
            const Vector3& c = b->shape->centreOfMass;
            anchorB = {anchorB.x - c.x, anchorB.y - c.y, anchorB.z - c.z, anchorB.w};
        }
        if (record.recordFlags & kSimJointRecordGrouped)
            jointFlags |= kSimJointGrouped;
        SimJoint* joint = simCreateJoint(nullptr, a, b, &anchorA, &anchorB, jointFlags, type, record.block, ownerNode);
        if (!joint)
            continue;  // creation said why; the record is left out like an unplaceable one
        simJointSetSystem(joint, system);
        simJointSetKey(joint, record.key);
        if (record.breakForce != 0.0f)
            simJointSetBreakable(joint, kJointBreakBits, record.breakForce, 0.0f, nullptr);
        joint->solveOrder = record.solveOrder;
        system->joints[made++] = joint;
    }
    for (int32_t r = made; r < records; ++r)
        system->joints[r] = nullptr;
    system->jointCount = made;
    return 1;
}

int simBuildSystemControllers(SimSystemRecord* system, const SimulationDescription* description, uint32_t,
                              void* ownerNode)
{
    const SimulationDescription& d = *description;
    const bool keyed = Keyed(d);
    const int32_t records = system->controllerCount;
    int32_t slot = 0;
    for (int32_t r = 0; r < records; ++r) {
        SimDescController record;
        simDescriptionController(d, r, &record);
        if (record.type != int32_t(kSimControllerGearbox) && record.type != int32_t(kSimControllerSteering) &&
            record.type != int32_t(kSimControllerBrakes)) {
            system->controllers[slot++] = nullptr;
            continue;
        }
        // A controller whose own part lies outside the parts is left out; the slots stay compact.
        SimActor* part = ReferencedPart(system, keyed, uint32_t(record.part));
        if (!part)
            continue;
        SimControllerParams params;
        std::memset(&params, 0, sizeof(params));
        switch (uint32_t(record.type)) {
        case kSimControllerGearbox:
            if (!FillGearbox(system, record, keyed, &params.gearbox))
                return 0;
            break;
        case kSimControllerSteering:
            FillSteering(system, record, keyed, &params.steering);
            break;
        default:
            FillBrakes(system, record, keyed, &params.brakes);
            break;
        }
        SimSystemController* controller =
            simCreateController(nullptr, uint32_t(record.type), &params, kSimControllerEnabled | kSimControllerOwnsCurves,
                                ownerNode);
        if (!controller) {
            if (record.type == int32_t(kSimControllerGearbox) && params.gearbox.torqueCurve)
                bkFree(params.gearbox.torqueCurve, 1);
            return 0;
        }
        controller->nameKey = record.key;
        system->controllers[slot++] = controller;
        simControllerAttach(controller, part, nullptr, nullptr);
    }
    for (int32_t r = slot; r < records; ++r)
        system->controllers[r] = nullptr;
    system->controllerCount = slot;
    return 1;
}

void simSystemEnableNodePhysics(SimSystemRecord*, const SimulationDescription* description, Actor* actor)
{
    if (!actor || !description)
        return;
    for (int32_t i = 0; i < description->counts[kNodePhysics]; ++i) {
        SimDescNodePhysics record;
        // An unfixed description has no record to read.
        if (!simDescriptionNodePhysics(*description, i, &record))
            continue;
        ActorNode* node = bFindActorNode(actor->nodes, record.nodeKey);
        if (!node)
            continue;
        bEnableNodePhysics(node, actor, 1, record.first[0], record.first[1], record.first[2], record.first[3],
                           nullptr, 0, record.word, record.second[0], record.second[1], record.second[2],
                           record.second[3]);
    }
}
