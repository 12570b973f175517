// The simulation object's life with its node: resources registered at activation and bound
// once the prop's model data is loaded, building and tearing down with the sector, freezing,
// dormancy and a new description at run time.

#include "engine/objects/simulation_object.h"

#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/sim_designer_fields.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <new>

namespace {

constexpr int16_t kSimulationDataResourceType = 14;
constexpr char kPlaceholderSystemName[] = "dummy.sim";
// A system object's resources are looked for in the second package unless the prop's model
// says otherwise.
constexpr uint32_t kDefaultSystemPackageMode = 2;
constexpr uint32_t kSectorBoundRequest = 0x100;

bool HasMesh(const CQBehaviourProp* prop)
{
    return prop != nullptr && (prop->collision[0] != nullptr || prop->collision[1] != nullptr);
}

int32_t SectorPackageOf(const CQWorldNode* node)
{
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    return sector != nullptr ? sector->GetPackageId() : -1;
}

void DependOn(CQResource* dependant, CQResource* dependency)
{
    if (dependency != nullptr && g_resourceManager != nullptr)
        g_resourceManager->AddDependency(dependant, dependency, 1);
}

} // namespace

// ---- activation -------------------------------------------------------------------------

void CQSimulationObject::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    const uint32_t second = uint32_t(sectorPackage);
    if (objectKind == kSimObjectBody) {
        if (!HasMesh(prop) || node == nullptr || node->IsNone())
            return;
        resource.SetNameHash(node->NameHash(), 1);
        CQResource::Register(&resource, firstPackage, second, prop->collisionPackageMode, 0, 0);
        DependOn(&resource, prop->collision[0]);
        DependOn(&resource, prop->collision[1]);
        if (descriptionClass == HashName(kSimBodyAnimMeshClassName))
            DependOn(&resource, prop->model);
        return;
    }
    if (node == nullptr || node->IsNone())
        return;
    if (systemResource != nullptr)
        CQResource::Register(systemResource, firstPackage, second, int(systemPackageMode), 0, 0);
    resource.SetNameHash(node->NameHash(), 1);
    CQResource::Register(&resource, firstPackage, second, int(systemPackageMode), 0, 0);
    DependOn(&resource, systemResource);
    if (prop != nullptr)
        DependOn(&resource, prop->model);
}

void CQSimulationObject::Deactivate()
{
    CQBehaviour::Deactivate();
    if (resource.flags & kResRegistered) {
        if (g_resourceManager != nullptr) {
            g_resourceManager->RemoveAllLinks(&resource);
            g_resourceManager->UnregisterResource(&resource);
        }
    }
    if (objectKind == kSimObjectSystem && systemResource != nullptr && (systemResource->flags & kResRegistered) &&
        g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(systemResource);
}

int SimulationObjectResource::Fixup(Package* package)
{
    CQSimulationObject& o = *object;
    if (o.objectKind == kSimObjectSystem &&
        (o.systemResource == nullptr || (o.systemResource->flags & kResBound) == 0))
        return 0;
    CQResource::Fixup(package);
    if (o.objectKind == kSimObjectBody) {
        if (o.body != nullptr) {
            o.BuildMeshShapes(package);
            o.AnnounceBodyReady(false);
        } else {
            o.BuildPhysics();
            if (o.bodyB == nullptr)
                o.BuildSecondBody();
            o.BuildPartBodies();
            if (o.body != nullptr) {
                o.BuildMeshShapes(package);
                o.FinishBody();
                o.AnnounceBodyReady(false);
            }
        }
    } else if (o.objectKind == kSimObjectSystem) {
        o.BuildSystem(package);
        if (o.system != nullptr) {
            o.LinkJoints(1);
            o.AnnounceBodyReady(false);
        }
    }
    if (o.listener != nullptr)
        o.listener->OnResourceBound();
    return 1;
}

void SimulationObjectResource::Unload()
{
    // The listener hears first, while everything it may look at is still there.
    object->ReleaseForUnload();
    CQResource::Unload();
}

// ---- the sector's binding ---------------------------------------------------------------

void CQSimulationObject::OnSectorBound()
{
    if (objectKind != kSimObjectBody || !(state & kSimObjDeferred))
        return;
    if (body == nullptr)
        BuildPhysics();
    if (bodyB == nullptr)
        BuildSecondBody();
    BuildPartBodies();
    if (body == nullptr && bodyB == nullptr)
        return;
    if (HasMesh(prop)) {
        CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
        BuildMeshShapes(sector != nullptr ? static_cast<void*>(sector->GetPackageRecord()) : nullptr);
    }
    FinishBody();
    AnnounceBodyReady(true);
}

void CQSimulationObject::OnSectorUnbound()
{
    if (objectKind != kSimObjectBody || !(state & kSimObjDeferred))
        return;
    if (body != nullptr || bodyB != nullptr)
        DestroyPhysics();
}

// ---- freezing and dormancy --------------------------------------------------------------

void CQSimulationObject::SetFrozen(int frozen, int keep, int recursive)
{
    const bool wasFrozen = (state & kSimObjFrozen) != 0;
    if (frozen && !wasFrozen && keep)
        state |= kSimObjFrozenUntilStage;
    else
        state &= ~kSimObjFrozenUntilStage;
    state = frozen ? (state | kSimObjFrozen) : (state & ~kSimObjFrozen);
    Refile(nullptr);
    if (!frozen)
        PlaceFromNode(1, 1, -1.0f);
    if (!keep && (state & kSimObjDormant) && dormancyMode == 4)
        state = frozen ? (state & ~kSimObjFrozenByDormancy) : (state | kSimObjFrozenByDormancy);
    if (recursive && node != nullptr && !node->IsNone())
        FreezeBelow(node, frozen, keep);
}

void CQSimulationObject::FreezeBelow(CQWorldNode* parent, int frozen, int keep)
{
    // Each child ring once: the walk ends when it comes back to the first child. A child with
    // an object freezes its own subtree; the walk goes on through children without one, so
    // nothing below a plain node is missed.
    const CQNodeHandle first = parent->FirstChild();
    CQNodeHandle at = first;
    while (CQWorldNode* child = at.Resolve()) {
        at = child->NextSibling();
        if (CQSimulationObject* object = Of(child))
            object->SetFrozen(frozen, keep, 1);
        else
            FreezeBelow(child, frozen, keep);
        if (at == first || at.IsNone())
            break;
    }
}

void CQSimulationObject::SetDormant(bool dormant)
{
    if (body == nullptr && system == nullptr && bodyB == nullptr)
        return;
    if (((state & kSimObjDormant) != 0) == dormant)
        return;
    state = dormant ? (state | kSimObjDormant) : (state & ~kSimObjDormant);
    const auto rememberDynamic = [this] {
        state = IsDynamic() ? (state | kSimObjWasDynamic) : (state & ~kSimObjWasDynamic);
    };
    const bool wasDynamic = (state & kSimObjWasDynamic) != 0;
    switch (dormancyMode) {
    case 1:
        if (dormant) {
            rememberDynamic();
            if (!(state & kSimObjWasDynamic))
                SetAwake(0, 1, 0);
        } else if (!wasDynamic) {
            SetAwake(1, 0, 0);
        }
        break;
    case 2:
        if (dormant) {
            rememberDynamic();
            if (!(state & kSimObjWasDynamic))
                SetAwake(0, 1, 1);
            else
                SetWakeLock(0);
        } else if (!wasDynamic) {
            SetAwake(1, 1, 0);
        } else {
            SetWakeLock(1);
        }
        break;
    case 3:
        if (dormant) {
            rememberDynamic();
            SetCollidable(0);
            SetAwake(0, 1, 0);
        } else {
            SetCollidable(1);
            if (!wasDynamic)
                SetAwake(1, 1, 0);
        }
        break;
    case 4:
        if (dormant) {
            rememberDynamic();
            if (!(state & kSimObjFrozen)) {
                SetFrozen(1, 0, 0);
                state |= kSimObjFrozenByDormancy;
            } else {
                state &= ~kSimObjFrozenByDormancy;
            }
        } else if (((state & kSimObjFrozen) || !IsInWorld()) && (state & kSimObjFrozenByDormancy)) {
            SetFrozen(0, 0, 0);
            // Thawed: nothing is frozen because of dormancy any more.
            state &= ~kSimObjFrozenByDormancy;
        }
        break;
    default:
        if (dormant) {
            rememberDynamic();
            CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
            if ((state & kSimObjSleepWhenSectorOut) && sector != nullptr && !sector->IsLoaded())
                SetAwake(0, 1, 0);
        }
        break;
    }
}

// ---- re-description ---------------------------------------------------------------------

void CQSimulationObject::SetDescription(CQEntityClass* newDescription)
{
    if (newDescription == nullptr)
        return;
    // A body class change rebuilds; a description of another family never costs the object
    // the body it has (it is ignored below).
    if (objectKind == kSimObjectBody && descriptionClass != newDescription->typeHash &&
        SimDesignerIsA(newDescription, kSimBodyClassName))
        DestroyPhysics();
    if (body != nullptr || system != nullptr) {
        // Already built: only a description of the object's own family changes it.
        if (objectKind == kSimObjectBody && SimDesignerIsA(newDescription, kSimBodyClassName)) {
            ApplyBodyDescription(newDescription);
            newDescription->Release();
        } else if (objectKind == kSimObjectSystem && SimDesignerIsA(newDescription, kSimSystemClassName)) {
            ChangeSystemDescription(newDescription);
            newDescription->Release();
        }
        return;
    }
    if (description != nullptr)
        description->Release();
    description = newDescription;
    state = (SimDesignerValue<uint8_t>(newDescription, kKeySimStartFrozen, 0) & 1) ? (state | kSimObjFrozen)
                                                                                  : (state & ~kSimObjFrozen);
    collisionWordsA[0] = SimDesignerValue<uint32_t>(newDescription, kKeySimCollisionWord0, 0);
    collisionWordsA[1] = SimDesignerValue<uint32_t>(newDescription, kKeySimCollisionWord1, 0);
    if (objectKind == kSimObjectBody) {
        const uint32_t bodyFlags = SimDesignerValue<uint32_t>(newDescription, kKeySimBodyFlags, 0);
        state = (bodyFlags & kSimBodyFlagDeferred) ? (state | kSimObjDeferred) : (state & ~kSimObjDeferred);
        state &= ~kSimObjCompound;
        if (!(state & kSimObjDeferred)) {
            BuildPhysics();
            if (description != nullptr) {
                description->Release();
                description = nullptr;
            }
        } else if (node != nullptr && !node->IsNone()) {
            SetCallbackFlags(kSectorBoundRequest, kSectorBoundRequest, 1, 0, 0);
            if (node->Sector() != nullptr && node->Sector()->IsLoaded())
                BuildPhysics();
        }
    } else if (objectKind == kSimObjectSystem) {
        state |= kSimObjDeferred;
        systemPackageMode = prop != nullptr && prop->model != nullptr ? prop->modelPackageMode
                                                                       : kDefaultSystemPackageMode;
        if (systemResource != nullptr)
            systemResource->Release();
        systemResource = new (std::nothrow) CQGenericResource(0, kPlaceholderSystemName, kSimulationDataResourceType);
    }
    Deactivate();
    if (node != nullptr && !node->IsNone()) {
        CQMode_World* world = node->GetWorld();
        Activate(world, world != nullptr ? FirstSectorPackageId(world) : -1, SectorPackageOf(node));
    }
    Refile(nullptr);
    if (body != nullptr || system != nullptr)
        AnnounceBodyReady(true);
}
