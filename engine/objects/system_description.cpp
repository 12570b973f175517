#include "engine/objects/system_description.h"

#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/object_bodies.h"
#include "engine/objects/sim_designer_fields.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/registry/value_layout.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const uint32_t kSimRagdollBoneKeys[kSimRagdollBoneFloats] = {
    0xece569d1, 0xf828d0e1, 0xeb410d0b,  // part group 0
    0x76575db1, 0xfc217899, 0xcc48b946,  // part group 1
    0x57a7021e, 0x53b7bfcb, 0x873daaa0,  // part group 2
    0x29f4ae9c, 0xc259f3e6, 0xa635b017,  // part group 3
    0x59e9358e, 0x34af0526, 0x4e2e311f,  // part group 4
    0x27ba990c, 0xa541490b, 0x6f262ba8,  // part group 5
    0xac1ad4c2, 0x704e72ea, 0x70782826,  // part group 6
    0x3797f5cc, 0x5bdb6eb3,              // joint group 0
    0x4a120e37, 0xdc23c81a,              // joint group 1
    0xa9651a8b, 0xd946f451,              // joint group 2
    0x249a1386, 0xce5ec397,              // joint group 3
    0x6bad1612, 0xab315264,              // joint group 4
    0x4c4864c2, 0x146a6078,              // joint group 5
};

namespace {

constexpr const char* kRagDollClassName = "SimSystemRagDoll";
constexpr const char* kRagDogClassName = "SimSystemRagDog";
constexpr int kPartGroupFloats = 3;
constexpr int kJointGroupFloats = 2;
constexpr int kFirstJointKey = kSimRagdollPartGroups * kPartGroupFloats;
constexpr float kRotationTolerance = 1e-6f;

// Body option bits 1 to 5 and the body flags they set.
constexpr uint32_t kOptionFlags[][2] = {
    {0x2, kSimActorNeverSleeps},     // 0x800
    {0x4, kSimActorNoGravity},       // 0x40
    {0x8, kSimActorNoIntegration},   // 0x400
    {0x10, kSimActorNoRotation},     // 0x100
    {0x20, kSimActorNodeKind2},      // 0x200
};
constexpr uint32_t kUserFlagsCleared = 0x7;

// Bones by the name hash of their names; some are known only by their hash.
struct BoneGroup {
    const char* names[4];
    uint32_t hashes[4];
};

const BoneGroup kPartGroups[kSimRagdollPartGroups] = {
    {{}, {}},
    {{"lhip", "rhip"}, {0x66BC2D90, 0xC1902EC4, 0xDAFD6B02, 0xD7BE4DDB}},
    {{"lknee", "rknee"}, {}},
    {{"lankle", "rankle", "lrearpaw", "rrearpaw"}, {}},
    {{"lelbow", "relbow"}, {}},
    {{"lwrist", "rwrist"}, {0x792F5B51, 0xCAA98583}},
    {{"Head"}, {0xFC308BA9}},
};

const BoneGroup kJointGroups[kSimRagdollJointGroups] = {
    {{}, {}},
    {{"Head"}, {0xFC308BA9}},
    {{"lelbow", "relbow"}, {}},
    {{"lwrist", "rwrist"}, {0x792F5B51, 0xCAA98583}},
    {{"lknee", "rknee"}, {}},
    {{"lankle", "rankle", "lrearpaw", "rrearpaw"}, {}},
};

bool InGroup(const BoneGroup& group, uint32_t key)
{
    for (const char* name : group.names)
        if (name != nullptr && HashName(name) == key)
            return true;
    for (uint32_t hash : group.hashes)
        if (hash != 0 && hash == key)
            return true;
    return false;
}

template <size_t N>
int GroupOf(const BoneGroup (&groups)[N], uint32_t key)
{
    for (size_t g = 1; g < N; ++g)
        if (InGroup(groups[g], key))
            return int(g);
    return 0;
}

bool IsRagdoll(CQEntityClass* description)
{
    return SimDesignerIsA(description, kRagDollClassName) || SimDesignerIsA(description, kRagDogClassName);
}

// A ratio to scale by: finite and above 0, else none (1).
float UsableRatio(float ratio)
{
    return std::isfinite(ratio) && ratio > 0.0f ? ratio : 1.0f;
}

// Every diagonal entry of the inertia becomes its largest.
void MakeInertiaUniform(SimActor* body)
{
    if (body->shape == nullptr)
        return;
    Matrix44 inertia;
    simActorGetInertia(body, &inertia, kSimFrameBody);
    const float largest = std::max({inertia.m[0][0], inertia.m[1][1], inertia.m[2][2]});
    Matrix44 uniform{};
    uniform.m[0][0] = uniform.m[1][1] = uniform.m[2][2] = largest;
    uniform.m[3][3] = 1.0f;
    simActorSetInertia(body, uniform, kSimFrameBody);
}

void ScaleInertia(SimActor* body, float ratio)
{
    if (ratio != 1.0f)
        simActorScaleInertia(body, Vector3{ratio, ratio, ratio, 1.0f});
}

void PutFloat(CQEntityClass* description, uint32_t key, float value)
{
    if (const uint8_t* field = SimDesignerField(description, key))
        std::memcpy(const_cast<uint8_t*>(field), &value, sizeof value);
}

} // namespace

SimSystemSettings simReadSystemSettings(CQEntityClass* description)
{
    SimSystemSettings s{};
    s.collisionParent = reinterpret_cast<const NodeValue*>(SimDesignerField(description, kKeySimSystemCollisionParent));
    s.groupOption = SimDesignerValue<uint32_t>(description, kKeySimSystemGroupOption, 2);
    s.offset = SimDesignerValue<Vector3>(description, kKeySimSystemOffset, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    s.angles = SimDesignerValue<Vector3>(description, kKeySimSystemAngles, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    s.bodyOptions = SimDesignerValue<uint32_t>(description, kKeySimSystemBodyOptions, kSimBodyOptionDynamic);
    s.inertiaScale = SimDesignerValue<float>(description, kKeySimSystemInertiaScale, 1.0f);
    s.partValue = SimDesignerValue<float>(description, kKeySimSystemPartValue, 1.0f);
    s.massFactor = SimDesignerValue<float>(description, kKeySimSystemMassFactor, 100.0f);
    s.jointDamping = SimDesignerValue<float>(description, kKeySimSystemJointDamping, 1.0f);
    s.jointStiffness = SimDesignerValue<float>(description, kKeySimSystemJointStiffness, 1.0f);
    s.leverStiffness = SimDesignerValue<float>(description, kKeySimSystemLeverStiffness, 1.0f);
    return s;
}

void simSystemBodyOptionFlags(uint32_t options, uint32_t* mask, uint32_t* values)
{
    uint32_t m = 0;
    uint32_t v = 0;
    if (!(options & kSimBodyOptionDynamic))
        m |= kSimActorDynamic;
    for (const auto& entry : kOptionFlags) {
        if (options & entry[0]) {
            m |= entry[1];
            v |= entry[1];
        }
    }
    *mask = m;
    *values = v;
}

int simRagdollPartGroup(uint32_t boneKey)
{
    return GroupOf(kPartGroups, boneKey);
}

int simRagdollJointGroup(uint32_t boneKey)
{
    return GroupOf(kJointGroups, boneKey);
}

bool simReadRagdollPartGroup(CQEntityClass* description, int group, SimRagdollPartSettings* out)
{
    if (group < 0 || group >= kSimRagdollPartGroups)
        return false;
    const uint32_t* keys = kSimRagdollBoneKeys + group * kPartGroupFloats;
    const uint8_t* fields[kPartGroupFloats];
    for (int i = 0; i < kPartGroupFloats; ++i)
        if ((fields[i] = SimDesignerField(description, keys[i])) == nullptr)
            return false;
    std::memcpy(&out->mass, fields[0], sizeof(float));
    std::memcpy(&out->frictionOverride, fields[1], sizeof(float));
    std::memcpy(&out->inertiaScale, fields[2], sizeof(float));
    return true;
}

bool simReadRagdollJointGroup(CQEntityClass* description, int group, SimRagdollJointSettings* out)
{
    if (group < 0 || group >= kSimRagdollJointGroups)
        return false;
    const uint32_t* keys = kSimRagdollBoneKeys + kFirstJointKey + group * kJointGroupFloats;
    const uint8_t* friction = SimDesignerField(description, keys[0]);
    const uint8_t* weight = SimDesignerField(description, keys[1]);
    if (friction == nullptr || weight == nullptr)
        return false;
    std::memcpy(&out->frictionScale, friction, sizeof(float));
    std::memcpy(&out->driveWeight, weight, sizeof(float));
    return true;
}

bool simCopyDescriptionField(CQEntityClass* to, CQEntityClass* from, uint32_t key, uint32_t bytes)
{
    const uint8_t* source = SimDesignerField(from, key);
    const uint8_t* target = SimDesignerField(to, key);
    if (source == nullptr || target == nullptr)
        return false;
    if (source != target)
        std::memmove(const_cast<uint8_t*>(target), source, bytes);
    return true;
}

void CQSimulationObject::ApplySystemDescription(CQEntityClass* newDescription)
{
    CQEntityClass* cur = description;
    CQEntityClass* d = newDescription != nullptr ? newDescription : cur;
    if (system == nullptr || d == nullptr)
        return;
    const bool ragdoll = IsRagdoll(cur);
    const SimSystemSettings now = simReadSystemSettings(cur);
    const SimSystemSettings next = simReadSystemSettings(d);

    collisionNode = simObjectResolveCollisionNode(const_cast<NodeValue*>(next.collisionParent), node);

    uint32_t mask = 0;
    uint32_t values = 0;
    simSystemBodyOptionFlags(next.bodyOptions, &mask, &values);

    // A ratio only where it is finite: a current scale of 0 gives none.
    float ratio = 1.0f;
    if (newDescription == nullptr)
        ratio = UsableRatio(next.inertiaScale);
    else if (next.inertiaScale != now.inertiaScale && next.inertiaScale != 0.0f && now.inertiaScale != 0.0f)
        ratio = UsableRatio(next.inertiaScale / now.inertiaScale);

    if (newDescription != nullptr && newDescription != cur) {
        simCopyDescriptionField(cur, newDescription, kKeySimCollisionWord0, sizeof(uint32_t));
        simCopyDescriptionField(cur, newDescription, kKeySimCollisionWord1, sizeof(uint32_t));
        collisionWordsA[0] = SimDesignerValue<uint32_t>(newDescription, kKeySimCollisionWord0, collisionWordsA[0]);
        collisionWordsA[1] = SimDesignerValue<uint32_t>(newDescription, kKeySimCollisionWord1, collisionWordsA[1]);
    }

    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = system->bodies != nullptr ? system->bodies[i] : nullptr;
        if (part == nullptr)
            continue;
        simActorSetFlags(part, mask, values);
        if (next.bodyOptions & kSimBodyOptionClearUserBits)
            simActorSetUserFlags(part, kUserFlagsCleared, 0);
        part->gravityScale = next.partValue;
        ScaleInertia(part, ratio);
        if (next.bodyOptions & kSimBodyOptionUniformInertia)
            MakeInertiaUniform(part);
        simObjectApplyDescriptionWords(part, collisionWordsA);
    }

    if (SimActor* single = system->singleBody) {
        simActorSetFlags(single, mask, values);
        single->gravityScale = next.partValue;
        ScaleInertia(single, ratio);
        simObjectApplyDescriptionWords(single, collisionWordsA);
        bool changed = false;
        const Vector3 moved{next.offset.x - shapeOffset.x, next.offset.y - shapeOffset.y,
                            next.offset.z - shapeOffset.z, 0.0f};
        if (moved.x != 0.0f || moved.y != 0.0f || moved.z != 0.0f) {
            simActorMoveShapeCentre(single, moved, 1, kSimFrameBody, 1);
            changed = true;
        }
        shapeOffset = next.offset;
        const Quaternion wanted = simShapeRotationFromAngles(next.angles);
        Quaternion current{};
        simActorGetShapeRotation(single, &current);
        if (std::fabs(current.x - wanted.x) > kRotationTolerance || std::fabs(current.y - wanted.y) > kRotationTolerance ||
            std::fabs(current.z - wanted.z) > kRotationTolerance || std::fabs(current.w - wanted.w) > kRotationTolerance) {
            simActorSetShapeRotation(single, wanted);
            changed = true;
        }
        if (changed) {
            simActorUpdateShape(single, nullptr, nullptr, kSimUpdateMass);
            simActorWake(single, 0);
        }
    }

    if (cur != d)
        PutFloat(cur, kKeySimSystemInertiaScale, next.inertiaScale);
    inertiaScale = next.inertiaScale;

    const collNodeRef& groupA = system->groupNodes[0];
    const collNodeRef& groupB = system->groupNodes[1];
    if (collNodeExists(groupA) && collNodeExists(groupB)) {
        collNodeSetKindFlags(groupA, kSimGroupNodeKindFlag, (next.groupOption & 1u) ? kSimGroupNodeKindFlag : 0u);
        collNodeSetKindFlags(groupB, kSimGroupNodeKindFlag, (next.groupOption & 2u) ? kSimGroupNodeKindFlag : 0u);
    }

    simSystemSetMassFactor(system, next.massFactor);

    const bool factorsChanged = next.jointDamping != now.jointDamping || next.jointStiffness != now.jointStiffness ||
                                next.leverStiffness != now.leverStiffness;
    if (newDescription == nullptr || factorsChanged) {
        simSystemSetJointParams(system, next.jointStiffness, next.jointDamping, next.leverStiffness, next.jointDamping,
                                next.leverStiffness, next.jointDamping);
        if (newDescription != nullptr) {
            // Kept, so that the same description given again is not sent again.
            PutFloat(cur, kKeySimSystemJointDamping, next.jointDamping);
            PutFloat(cur, kKeySimSystemJointStiffness, next.jointStiffness);
            PutFloat(cur, kKeySimSystemLeverStiffness, next.leverStiffness);
            // Frozen and unfrozen again, so that its world files the system anew.
            if (!(state & kSimObjFrozen)) {
                SetFrozen(1, 0, 0);
                SetFrozen(0, 0, 0);
            }
        }
    }

    if (ragdoll) {
        for (int32_t i = 0; i < system->bodyCount; ++i)
            ApplyRagdollPartSettings(newDescription, i);
        for (int32_t j = 0; j < system->jointCount; ++j)
            ApplyRagdollJointSettings(newDescription, j);
        if (newDescription != nullptr && newDescription != cur) {
            for (uint32_t key : kSimRagdollBoneKeys)
                simCopyDescriptionField(cur, newDescription, key, sizeof(float));
        }
    }

    if (system->jointSolver != nullptr)
        simJointSolverRebuild(system->jointSolver);
}

void CQSimulationObject::ApplyRagdollPartSettings(CQEntityClass* newDescription, int32_t index)
{
    CQEntityClass* cur = description;
    if (system == nullptr || !IsRagdoll(cur) || index < 0 || index >= system->bodyCount || system->bodies == nullptr)
        return;
    SimActor* part = system->bodies[index];
    if (part == nullptr)
        return;
    const int group = simRagdollPartGroup(part->key);
    SimRagdollPartSettings old{};
    SimRagdollPartSettings wanted{};
    if (!simReadRagdollPartGroup(cur, group, &old) ||
        !simReadRagdollPartGroup(newDescription != nullptr ? newDescription : cur, group, &wanted))
        return;
    if (wanted.mass > 0.0f)
        simActorSetMass(part, wanted.mass, 1, 1);
    if (newDescription == nullptr)
        ScaleInertia(part, UsableRatio(wanted.inertiaScale));
    else if (wanted.inertiaScale != old.inertiaScale && old.inertiaScale != 0.0f)
        ScaleInertia(part, UsableRatio(wanted.inertiaScale / old.inertiaScale));
    part->frictionOverride = wanted.frictionOverride;
}

void CQSimulationObject::ApplyRagdollJointSettings(CQEntityClass* newDescription, int32_t index)
{
    CQEntityClass* cur = description;
    if (system == nullptr || !IsRagdoll(cur) || index < 0 || index >= system->jointCount || system->joints == nullptr)
        return;
    SimJointRecord* joint = simSystemJoint(system, index);
    if (joint == nullptr)
        return;
    const int group = simRagdollJointGroup(joint->key);
    SimRagdollJointSettings old{};
    SimRagdollJointSettings wanted{};
    if (!simReadRagdollJointGroup(cur, group, &old) ||
        !simReadRagdollJointGroup(newDescription != nullptr ? newDescription : cur, group, &wanted))
        return;
    const float base = joint->angularFriction;
    if (newDescription == nullptr) {
        if (wanted.frictionScale != 1.0f)
            simJointSetFriction(joint, wanted.frictionScale * base, 0.0f);
    } else if (wanted.frictionScale != old.frictionScale && old.frictionScale != 0.0f) {
        simJointSetFriction(joint, wanted.frictionScale * base / old.frictionScale, 0.0f);
    }
    simJointSetDriveWeight(joint, wanted.driveWeight);
}
