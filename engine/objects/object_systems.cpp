// A system object's system: built when its simulation data binds (articulated systems) or at
// once (buoyant volumes), changed in place by a new description, and destroyed when the data is
// unloaded so that the next fix-up builds it again.

#include "engine/objects/object_systems.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/mesh_resource.h"
#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/sim_designer_fields.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/objects/system_description.h"
#include "engine/physics/buoyancy.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/dynamics/sim_build.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_data_fixup.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

constexpr const char* kRagDollClassName = "SimSystemRagDoll";
constexpr const char* kRagDogClassName = "SimSystemRagDog";
constexpr const char* kBuoyancyClassName = "SimSystemBuoyancy";
constexpr const char* kBuoyancyBoxClassName = "SimSystemBuoyancyBox";
constexpr const char* kBuoyancyCapsuleClassName = "SimSystemBuoyancyCapsule";
constexpr const char* kBuoyancyConeClassName = "SimSystemBuoyancyCone";
constexpr const char* kBuoyancyCylinderClassName = "SimSystemBuoyancyCylinder";
constexpr const char* kBuoyancyMeshClassName = "SimSystemBuoyancyMesh";
constexpr const char* kBuoyancyPlaneClassName = "SimSystemBuoyancyPlane";
constexpr const char* kBuoyancySphereClassName = "SimSystemBuoyancySphere";

// Collision classes and the system flags they give.
constexpr uint32_t kCollisionClassFlags[] = {0, 0x4, 0x1, 0x8, 0x2};

// The joint solver an object asks for: the banded layout.
constexpr uint32_t kBandedSolver = 1;
// Refit modes: the group nodes, then the node that holds them.
constexpr int kRefitGroups = 3;
constexpr int kRefitWhole = 7;

constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

bool IsExactly(CQEntityClass* description, const char* className)
{
    return description != nullptr && description->typeHash == HashName(className);
}

uint32_t Options(CQEntityClass* description)
{
    return SimDesignerValue<uint32_t>(description, kKeySimSystemOptionBits, kSimSystemOptionSingleBody |
                                                                                kSimSystemOptionParts);
}

int32_t ModeOf(CQEntityClass* description)
{
    return SimDesignerValue<int32_t>(description, kKeySimSystemMode, 0);
}

float FloatOf(CQEntityClass* description, uint32_t key, float fallback)
{
    return SimDesignerValue<float>(description, key, fallback);
}

void PutValue(CQEntityClass* description, uint32_t key, const void* value, size_t bytes)
{
    if (const uint8_t* field = SimDesignerField(description, key))
        std::memcpy(const_cast<uint8_t*>(field), value, bytes);
}

// The fields of a part shape: radius, half length and the offset's three values.
struct PartShape {
    float radius;
    float halfLength;
    Vector3 offset;
};

PartShape ReadPartShape(CQEntityClass* description, uint32_t radiusKey, uint32_t lengthKey, const uint32_t* offsetKeys)
{
    PartShape s{};
    s.radius = FloatOf(description, radiusKey, 0.0f);
    s.halfLength = FloatOf(description, lengthKey, 0.0f);
    s.offset = {FloatOf(description, offsetKeys[0], 0.0f), FloatOf(description, offsetKeys[1], 0.0f),
                FloatOf(description, offsetKeys[2], 0.0f), 1.0f};
    return s;
}

void GivePartShape(SimSystemRecord* system, int32_t index, const PartShape& s, float scale, int turned)
{
    const Vector3 offset{s.offset.x * scale, s.offset.y * scale, s.offset.z * scale, 1.0f};
    simSystemSetPartShape(system, index, s.radius * scale, s.halfLength * scale, offset, turned, nullptr);
}

bool InTree(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->tree[collHandleSlot(node.handle)] != nullptr;
}

CollTree* TreeOf(const collNodeRef& node)
{
    return InTree(node) ? static_cast<CollTree*>(node.block->tree[collHandleSlot(node.handle)]) : nullptr;
}

collNodeRef BodyNode(const SimActor* body)
{
    return body != nullptr ? collNodeRef{body->node.handle, body->node.block} : kCollNullNode;
}

void Refit(const collNodeRef& node, int mode)
{
    if (CollTree* tree = TreeOf(node))
        collTreeRefit(tree, node, mode);
}

// Units per metre of the simulation that governs the node; worlds that do not say count 100.
float WorldScaleOf(const CQWorldNode* node)
{
    CQBehaviour* simulation = node != nullptr && !node->IsNone() ? node->FindSimulation(1) : nullptr;
    if (simulation == nullptr || !simulation->IsA(CQBehaviourSimulation::GetTypeId()))
        return kSimObjectDefaultWorldScale;
    const float scale = static_cast<CQBehaviourSimulation*>(simulation)->world.unitScale;
    return scale > 0.0f ? scale : kSimObjectDefaultWorldScale;
}

float WorldScaleOf(const SimWorld* world)
{
    return world != nullptr && world->unitScale > 0.0f ? world->unitScale : kSimObjectDefaultWorldScale;
}

// The buoyancy values a description gives, at the world's scale.
struct BuoyancyValues {
    float level;
    float area;
    float density;
    float drag;
    float quadraticDrag;
};

BuoyancyValues ReadBuoyancy(CQEntityClass* description, float n)
{
    BuoyancyValues v{};
    v.level = FloatOf(description, kKeySimBuoyancyLevel, 0.0f);
    v.area = FloatOf(description, kKeySimBuoyancyArea, 1.0f) * n * n;
    v.density = FloatOf(description, kKeySimBuoyancyDensity, 997.0f) / (n * n * n);
    v.drag = FloatOf(description, kKeySimBuoyancyDrag, 1.0f) * kSimObjectBuoyancyDragScale;
    v.quadraticDrag = FloatOf(description, kKeySimBuoyancyQuadraticDrag, 1.0f);
    return v;
}

// Restores the process-wide values a build changes, on every way out of it.
class BuildSettings {
public:
    BuildSettings() : mode_(simGetDefaultSystemMode()), jointScale_(simSharedJointScale()) {}
    ~BuildSettings()
    {
        simSetDefaultSystemMode(mode_);
        simSetSharedJointScale(jointScale_);
    }
    BuildSettings(const BuildSettings&) = delete;
    BuildSettings& operator=(const BuildSettings&) = delete;
    void RestoreJointScale() { simSetSharedJointScale(jointScale_); }

private:
    int32_t mode_;
    float jointScale_;
};

} // namespace

uint32_t simObjectCollisionClassFlags(uint32_t collisionClass)
{
    return collisionClass < sizeof kCollisionClassFlags / sizeof kCollisionClassFlags[0]
               ? kCollisionClassFlags[collisionClass]
               : 0;
}

uint32_t simObjectFormFlags(uint32_t options)
{
    uint32_t forms = (options & kSimSystemOptionParts) ? kSimSystemParts : kSimSystemSingleBody;
    forms |= (options & kSimSystemOptionSingleBody) ? kSimSystemSingleBody : kSimSystemParts;
    return forms;
}

bool simObjectIsArticulated(CQEntityClass* description)
{
    return IsExactly(description, kSimSystemClassName) || SimDesignerIsA(description, kRagDollClassName) ||
           SimDesignerIsA(description, kRagDogClassName);
}

bool simObjectBuoyantVolume(CQEntityClass* description, SimBuoyantVolume* out)
{
    SimBuoyantVolume v{};
    if (IsExactly(description, kBuoyancyBoxClassName)) {
        const float size[3] = {100.0f, 100.0f, 100.0f};
        float got[3];
        std::memcpy(got, size, sizeof got);
        if (const uint8_t* field = SimDesignerField(description, kKeySimBuoyancyBox))
            std::memcpy(got, field, sizeof got);
        v.kind = kCollKindOrientedBox;
        v.box.centre = kOrigin;
        v.box.rotation = kIdentity;
        v.box.halfExtents = {got[0] / 2.0f, got[1] / 2.0f, got[2] / 2.0f, 1.0f};
    } else if (IsExactly(description, kBuoyancyCapsuleClassName) || IsExactly(description, kBuoyancyCylinderClassName) ||
               IsExactly(description, kBuoyancyConeClassName)) {
        uint32_t key = kKeySimBuoyancyCapsule;
        v.kind = kCollKindCapsuleFrame;
        if (IsExactly(description, kBuoyancyCylinderClassName)) {
            key = kKeySimBuoyancyCylinder;
            v.kind = kCollKindCylinderFrame;
        } else if (IsExactly(description, kBuoyancyConeClassName)) {
            key = kKeySimBuoyancyCone;
            v.kind = kCollKindConeFrame;
        }
        float got[2] = {50.0f, 100.0f};
        if (const uint8_t* field = SimDesignerField(description, key))
            std::memcpy(got, field, sizeof got);
        // The three frame kinds share one layout: base, rotation, radius, length.
        v.cylinder.position = kOrigin;
        v.cylinder.orientation = kIdentity;
        v.cylinder.radius = got[0];
        v.cylinder.height = got[1];
    } else if (IsExactly(description, kBuoyancySphereClassName)) {
        v.kind = kCollKindSphere;
        v.sphere.centre = kOrigin;
        v.sphere.radius = FloatOf(description, kKeySimBuoyancySphere, 50.0f);
    } else if (IsExactly(description, kBuoyancyPlaneClassName)) {
        v.kind = kCollKindPlane;
        v.plane.normal[0] = FloatOf(description, kKeySimBuoyancyPlaneNormal[0], 0.0f);
        v.plane.normal[1] = FloatOf(description, kKeySimBuoyancyPlaneNormal[1], 1.0f);
        v.plane.normal[2] = FloatOf(description, kKeySimBuoyancyPlaneNormal[2], 0.0f);
        v.plane.d = 0.0f;
    } else if (IsExactly(description, kBuoyancyMeshClassName)) {
        v.kind = kCollKindMesh;
    } else {
        return false;
    }
    *out = v;
    return true;
}

void simObjectDestroySystem(SimSystemRecord* system)
{
    if (system == nullptr)
        return;
    if (system->kind != kSimSystemBuoyancy) {
        simDestroySystem(system);
        return;
    }
    // A buoyant volume's fluid body is filed alone (the volume has no collision node of its own).
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        SimActor* part = system->bodies[i];
        if (part != nullptr && part->world != nullptr)
            simWorldRemoveActor(part->world, part);
    }
    simReleaseBuoyancySystem(system);
}

// ---- building ---------------------------------------------------------------------------

int CQSimulationObject::BuildSystem(Package*)
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->GetTransform(0) : nullptr;
    if (transform == nullptr)
        return 0;
    // The node's bounds are its own from now on, not the physics'.
    node->Flags() |= kNodeDynamicBounds;
    CQEntityClass* d = description;
    const uint32_t options = Options(d);
    uint32_t flags = kSimObjectSystemFlags;
    flags |= simObjectCollisionClassFlags(SimDesignerValue<uint32_t>(d, kKeySimSystemCollisionClass, 0));
    if (options & kSimSystemOptionJointFlag)
        flags |= kSimObjectSystemJointFlag;
    flags |= kSimObjectSystemBuiltFlags;

    Actor* actor = prop != nullptr && prop->model != nullptr ? reinterpret_cast<Actor*>(prop->model->actor) : nullptr;
    shapeOffset = kOrigin;

    if (simObjectIsArticulated(d)) {
        if (systemResource == nullptr || !systemResource->IsBound())
            return 1;
        if (actor == nullptr || actor->nodes == nullptr) {
            bkMessage("CQSimulationObject::BuildSystem: node %08x: no animated actor to build on\n",
                      node->NameHash());
            return 0;
        }
        const SimulationDescription* data =
            simDataTablesOf(static_cast<const bkResource*>(systemResource->GetData()));
        BuildSettings settings;
        const int32_t mode = ModeOf(d);
        flags |= simObjectFormFlags(options);
        simSetDefaultSystemMode(mode);
        const float scale = (options & kSimSystemOptionNodeScale) ? transform->scale.x : 1.0f;
        const float jointScale = FloatOf(d, kKeySimSystemJointScale, 0.0f);
        if (jointScale != 0.0f)
            simSetSharedJointScale(jointScale);
        system = simCreateSystem(nullptr, data, flags, FloatOf(d, kKeySimSystemMassMultiplier, 1.0f), actor,
                                 SimDesignerValue<uint32_t>(d, kKeySimSystemPartMaterial, 0), nullptr, scale);
        settings.RestoreJointScale();
        if (system == nullptr)
            return 0;
        simSystemSetPosition(system, transform->position, 0, 0);
        simSystemSetOrientation(system, transform->rotation, 0, kSimRefShapeOrigin);
        const bool ragDoll = IsExactly(d, kRagDollClassName);
        if (ragDoll || IsExactly(d, kRagDogClassName)) {
            const int turned = ragDoll ? 0 : 1;
            GivePartShape(system, 0,
                          ReadPartShape(d, kKeySimRagdollPart0Radius, kKeySimRagdollPart0HalfLength,
                                        kKeySimRagdollPart0Offset),
                          scale, turned);
            GivePartShape(system, 1,
                          ReadPartShape(d, kKeySimRagdollPart1Radius, kKeySimRagdollPart1HalfLength,
                                        kKeySimRagdollPart1Offset),
                          scale, turned);
        }
    } else {
        SimBuoyantVolume volume{};
        if (!simObjectBuoyantVolume(d, &volume)) {
            // Nothing to build: no settings either, and the object says so.
            bkMessage("CQSimulationObject::BuildSystem: node %08x: a buoyant description of no volume class\n",
                      node->NameHash());
            return 0;
        }
        void* shapeData = &volume.box;
        if (volume.kind == kCollKindMesh) {
            CQGenericResource* mesh = prop != nullptr ? prop->collision[0] : nullptr;
            const void* header = mesh != nullptr ? mesh->GetData() : nullptr;
            shapeData = header != nullptr ? collMeshHeader(static_cast<const bkResource*>(header)) : nullptr;
            if (shapeData == nullptr) {
                bkMessage("CQSimulationObject::BuildSystem: node %08x: no collision mesh for the volume\n",
                          node->NameHash());
                return 0;
            }
        }
        const BuoyancyValues v = ReadBuoyancy(d, WorldScaleOf(node));
        system = simCreateBuoyancySystem(nullptr, volume.kind, shapeData, v.level, v.area, v.density, v.drag,
                                         v.quadraticDrag, kSimObjectBuoyancyFlags, nullptr);
        if (system == nullptr)
            return 0;
        simSystemSetPosition(system, transform->position, 0, 0);
        simSystemSetOrientation(system, transform->rotation, 0, kSimRefShapeOrigin);
    }

    const float friction = FloatOf(d, kKeySimSystemJointFriction, 0.0f);
    if (friction != 0.0f)
        simSystemSetJointFriction(system, friction);
    ApplySystemDescription(nullptr);
    simSystemSetOwner(system, node);
    bodySlot = &system->referenceBody;
    if (state & kSimObjFrozenUntilStage)
        state &= ~(kSimObjFrozenUntilStage | kSimObjFrozen);
    // Asked to start asleep: put to sleep before it is filed in its world, so that it is filed
    // asleep: off the active rings, its joints idle, until it is hit or woken.
    if (options & kSimSystemOptionAsleep)
        simSystemSleep(system, 0, 0);
    Refile(nullptr);

    if (const auto* attachment =
            reinterpret_cast<const NodeValue*>(SimDesignerField(d, kKeySimSystemAttachment));
        attachment != nullptr && (attachment->nameHash != 0 || attachment->handle != nullptr)) {
        CQNodeReference reference{attachment->nameHash, uint32_t(attachment->scope), kNoNodeHandle};
        if (CQWorldNode* carrier = reference.Resolve(node)) {
            CQSimulationObject* other = Of(carrier);
            simSystemAttachBody(system, other != nullptr ? other->ReferenceBody() : nullptr, nullptr, nullptr);
        }
    }
    if ((options & kSimSystemOptionOwnSolver) && system->jointSolver == nullptr)
        simSystemCreateJointSolver(system, kBandedSolver, nullptr);

    const collNodeRef own = system->node;
    const collNodeRef single = BodyNode(system->singleBody);
    const collNodeRef moved = InTree(own) ? own : (InTree(single) ? single : kCollNullNode);
    if (collNodeExists(moved)) {
        collNodeRef parent = kCollNullNode;
        GetParentNode(&parent);
        // Only within the node's own tree: a parent of another world's tree cannot hold it.
        if (collNodeExists(parent) && TreeOf(parent) == TreeOf(moved) && !(parent.handle == moved.handle))
            collTreeUpdate(moved, parent, 1);
    }
    if (InTree(own)) {
        Refit(system->groupNodes[1], kRefitGroups);
        Refit(system->groupNodes[0], kRefitGroups);
        Refit(own, kRefitWhole);
    } else {
        Refit(single, kRefitWhole);
    }
    transform->SetFlags(kTransformChanged, 1);
    return 1;
}

// ---- a new description ------------------------------------------------------------------

void CQSimulationObject::ChangeSystemDescription(CQEntityClass* newDescription)
{
    CQEntityClass* cur = description;
    if (system == nullptr || cur == nullptr || newDescription == nullptr)
        return;
    const uint32_t newOptions = Options(newDescription);
    uint32_t bits = simObjectCollisionClassFlags(SimDesignerValue<uint32_t>(newDescription, kKeySimSystemCollisionClass, 0));
    if (newOptions & kSimSystemOptionJointFlag)
        bits |= kSimObjectSystemJointFlag;

    if (simObjectIsArticulated(cur)) {
        if (systemResource == nullptr || !systemResource->IsBound())
            return;
        bits |= simObjectFormFlags(newOptions);
        const int32_t mode = ModeOf(newDescription);
        if (mode != system->mode && mode != ModeOf(cur)) {
            PutValue(cur, kKeySimSystemMode, &mode, sizeof mode);
            simSystemSetMode(system, mode, nullptr, 1, 0);
        }
    }

    if (SimDesignerIsA(cur, kBuoyancyClassName) && system->kind == kSimSystemBuoyancy) {
        SimActor* volume = system->bodyCount > 0 ? system->bodies[0] : nullptr;
        const BuoyancyValues v = ReadBuoyancy(newDescription, WorldScaleOf(volume != nullptr ? volume->world : nullptr));
        system->area = v.area;
        system->density = v.density;
        system->linearDrag = v.drag;
        system->quadraticDrag = v.quadraticDrag;
        simBuoyancySetLevel(system, v.level);
        void* data = nullptr;
        int32_t kind = kCollKindNone;
        if (volume != nullptr)
            simActorGetShape(volume, &data, &kind, 0);
        bool reshaped = false;
        SimBuoyantVolume wanted{};
        if (data != nullptr && simObjectBuoyantVolume(newDescription, &wanted) && wanted.kind == kind) {
            if (SimDesignerIsA(cur, kBuoyancyBoxClassName)) {
                static_cast<CollOrientedBox*>(data)->halfExtents = wanted.box.halfExtents;
                reshaped = true;
            } else if (SimDesignerIsA(cur, kBuoyancyCylinderClassName)) {
                auto* cylinder = static_cast<CollCylinderFrame*>(data);
                cylinder->radius = wanted.cylinder.radius;
                cylinder->height = wanted.cylinder.height;
                reshaped = true;
            } else if (SimDesignerIsA(cur, kBuoyancyPlaneClassName)) {
                *static_cast<CollPlane*>(data) = wanted.plane;
                reshaped = true;
            }
        }
        if (reshaped)
            simActorUpdateShape(volume, nullptr, nullptr, kSimUpdateMass);
    }

    simSystemSetFlags(system, kSimObjectSystemChangeMask, bits);

    const float friction = FloatOf(newDescription, kKeySimSystemJointFriction, 0.0f);
    if (friction != FloatOf(cur, kKeySimSystemJointFriction, 0.0f)) {
        PutValue(cur, kKeySimSystemJointFriction, &friction, sizeof friction);
        simSystemSetJointFriction(system, friction);
    }

    ApplySystemDescription(newDescription);

    const bool startFrozen = (SimDesignerValue<uint8_t>(cur, kKeySimStartFrozen, 0) & 1) != 0;
    if (((state & kSimObjFrozen) != 0) != startFrozen)
        SetFrozen(startFrozen ? 1 : 0, 0, 0);

    const uint32_t oldOptions = Options(cur);
    if ((newOptions ^ oldOptions) & kSimSystemOptionAsleep) {
        const uint32_t kept = (oldOptions & ~kSimSystemOptionAsleep) | (newOptions & kSimSystemOptionAsleep);
        PutValue(cur, kKeySimSystemOptionBits, &kept, sizeof kept);
        if (system != nullptr) {
            if (newOptions & kSimSystemOptionAsleep)
                simSystemSleep(system, 0, 0);
            else
                simSystemWake(system, 0);
        }
    }
}

// ---- the simulation data goes away ------------------------------------------------------

void CQSimulationObject::ReleaseForUnload()
{
    if (listener != nullptr)
        listener->OnResourceUnloaded();
    const auto announceReleased = [this] {
        if (node == nullptr || node->IsNone())
            return;
        for (int i = 0; CQBehaviour* behaviour = node->GetBehaviourAt(i); ++i)
            behaviour->OnPhysicsDestroyed();
    };
    if (objectKind == kSimObjectBody) {
        if (body == nullptr && bodyB == nullptr)
            return;
        if (state & kSimObjDeferred) {
            DestroyPhysics();
        } else if (descriptionClass == HashName(kSimBodyMeshClassName) ||
                   descriptionClass == HashName(kSimBodyAnimMeshClassName)) {
            CollShape* placeholder = nullptr;
            if (body != nullptr && body->kind == uint32_t(kCollKindMesh)) {
                RevertMeshShape(body, &placeholder);
                if (placeholder != nullptr)
                    shapeA = placeholder;
            }
            placeholder = nullptr;
            if (bodyB != nullptr && bodyB->kind == uint32_t(kCollKindMesh)) {
                RevertMeshShape(bodyB, &placeholder);
                if (placeholder != nullptr)
                    shapeB = placeholder;
            }
            for (uint16_t i = 0; partsA != nullptr && i < partCountA; ++i)
                RevertMeshShape(partsA[i], nullptr);
            for (uint16_t i = 0; partsB != nullptr && i < partCountB; ++i)
                RevertMeshShape(partsB[i], nullptr);
            announceReleased();
        }
        return;
    }
    if (objectKind == kSimObjectSystem && system != nullptr) {
        LinkJoints(0);
        SetFrozen(1, 1, 0);
        SimSystemRecord* gone = system;
        system = nullptr;
        bodySlot = nullptr;
        simObjectDestroySystem(gone);
        announceReleased();
    }
}
