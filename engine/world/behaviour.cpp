#include "engine/world/behaviour.h"

#include "engine/world/script_behaviour.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_factory.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

namespace {

void* CreateBaseBehaviour(void* node, const char*, void*, const AllocParams* params, const ClassFactoryEntry* entry)
{
    void* storage = AllocBehaviourStorage(params, entry);
    return storage ? new (storage) CQBehaviour(static_cast<CQWorldNode*>(node), kBehaviourKindUser) : nullptr;
}

void* ConstructBaseBehaviour(void* node, void* storage)
{
    return storage ? new (storage) CQBehaviour(static_cast<CQWorldNode*>(node), kBehaviourKindUser) : nullptr;
}

} // namespace

const AllocParams& BehaviourAllocParams()
{
    return MemoryCategoryTable[kMemCategoryBehaviour];
}

void* AllocBehaviourStorage(const AllocParams* params, const ClassFactoryEntry* entry)
{
    return bkAlloc(entry->instanceSize, params ? params : &BehaviourAllocParams(), kAllocKindObject,
                   entry->alignment, nullptr, 0);
}

void RegisterBaseBehaviour()
{
    RegisterBehaviourType("CQBehaviour", 4, 1, 0, uint32_t(sizeof(CQBehaviour)), &CreateBaseBehaviour,
                          &ConstructBaseBehaviour);
}

CQBehaviour::CQBehaviour(CQWorldNode* owner, uint8_t behaviourKind) : kind(behaviourKind), node(owner) {}

CQBehaviour::~CQBehaviour()
{
    CQBehaviour::SetEntityInstance(nullptr);
}

void* CQBehaviour::operator new(size_t size) noexcept
{
    return bkAlloc(size, &BehaviourAllocParams(), kAllocKindObject, 0, nullptr, 0);
}

void CQBehaviour::operator delete(void* block) noexcept
{
    bkFree(block, 1);
}

uint32_t CQBehaviour::GetTypeId()
{
    static const uint32_t id = HashName("CQBehaviour");
    return id;
}

bool CQBehaviour::AllowsKindBehaviour() { return false; }
bool CQBehaviour::IsA(uint32_t typeId) const { return typeId == GetTypeId(); }
void CQBehaviour::ReadData(CQMode_World*) {}

int CQBehaviour::Notify(CQMode_World* world, int stage)
{
    if (!instance)
        return 0;
    // The node resolves its own instance.
    if (node && instance == node->EntityInstance())
        return 1;
    instance->ResolveReferences(world, node, uint32_t(stage));
    return 1;
}

void CQBehaviour::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    if (instance)
        instance->Activate(world, firstPackage, sectorPackage);
}

void CQBehaviour::Deactivate()
{
    if (instance)
        instance->Deactivate();
}

void CQBehaviour::OnWorldStage(int) {}
void CQBehaviour::OnEnterSector(CQSector*) {}
void CQBehaviour::OnLeaveSector(CQSector*) {}
void CQBehaviour::OnAddToWorld(CQMode_World*) {}
void CQBehaviour::OnRemoveFromWorld(CQMode_World*) {}
bool CQBehaviour::HandleQuery(void*, int) { return false; }
void CQBehaviour::OnPhysicsCreated() {}
void CQBehaviour::OnPhysicsDestroyed() {}
void CQBehaviour::OnStageReset(int) {}
void CQBehaviour::OnNodeRelease() {}

CQBehaviour* CQBehaviour::Clone(CQSector* sector, CQWorldNode* target, bool attach, const AllocParams* params)
{
    CQBehaviour* made = creationHash != 0 ? Create(creationHash, target, "Unknown", nullptr, params) : nullptr;
    if (!made) {
        if (const BehaviourKindRecord* record = FindBehaviourKindByKind(kind)) {
            const uint32_t hash = record->classNameHash != 0 ? record->classNameHash : HashName(record->className);
            made = Create(hash, target, "Unknown", nullptr, params);
        }
    }
    if (!made)
        return nullptr;
    CopyTo(made, sector, target, params);
    if (attach && target)
        target->AddBehaviour(made);
    return made;
}

void CQBehaviour::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode, const AllocParams* params)
{
    target->creationHash = creationHash;
    target->flags = flags;
    if (!instance)
        return;
    // The node's own instance stays with the node; the copy's node has its own.
    if (node && instance == node->EntityInstance())
        return;
    if (CQEntityClass* copy = CloneEntityClassInstance(instance, sector, targetNode, params)) {
        target->SetEntityInstance(copy);
        copy->Release();
    }
}

void CQBehaviour::OnAttach(CQWorldNode*, CQWorldNode*, int, CQSector*) {}

void CQBehaviour::SetEntityInstance(CQEntityClass* replacement)
{
    // The new reference first: handed the instance it holds, the last reference must not go.
    if (replacement)
        replacement->AddRef();
    if (CQEntityClass* old = instance) {
        if (old->flags & CQEntityClass::kFlagActive)
            old->Deactivate();
        instance = nullptr;
        old->Release();
    }
    instance = replacement;
    if (!replacement || !node || node->IsNone() || !node->Sector() || !(node->LifeFlags() & kNodeActivated))
        return;
    CQMode_World* world = node->Sector()->world;
    replacement->Activate(world, FirstSectorPackageId(world), node->Sector()->GetPackageId());
}

void CQBehaviour::CopySettings(CQBehaviour*) {}
void CQBehaviour::ReadEntityData(const NodeCreationRecord*, int) {}
void CQBehaviour::Reset() {}
void CQBehaviour::RestartEffect() {}
void CQBehaviour::SwitchOnEffect() {}
void CQBehaviour::SwitchOffEffect() {}
bool CQBehaviour::GetLocalBounds(float*, float*) { return false; }
void CQBehaviour::OnRoomPlacementChanged() {}
void CQBehaviour::OnRoomChanged(CQBehaviour*) {}
void CQBehaviour::OnShow(bool) {}
void CQBehaviour::OnEnable(bool) {}
void CQBehaviour::OnNodeMoved() {}
void CQBehaviour::OnChangeRoom(CQBehaviour*, CQBehaviour*) {}
void CQBehaviour::SetDormant(bool) {}
void CQBehaviour::OnRenderItemRemoved(int) {}
void CQBehaviour::OnRenderItemAdded(int) {}
bool CQBehaviour::IsReady() { return false; }
void CQBehaviour::Render2D() {}
void CQBehaviour::SetEffectResource(CQEntityClass*) {}
BehaviourQueryRecord CQBehaviour::ReservedQuery(int, int) { return BehaviourQueryRecord{}; }
void CQBehaviour::Animate(void* argument) { DrawStage1(argument); }
void CQBehaviour::Refresh() {}
void CQBehaviour::OnSectorUpdate() {}
void CQBehaviour::OnSectorRefresh() {}
void CQBehaviour::SubmitRender() {}
void CQBehaviour::DrawStage0(void*) {}
void CQBehaviour::DrawStage1(void*) {}
void CQBehaviour::DrawStage2(void*) {}
void CQBehaviour::DrawStage3(void*) {}
void CQBehaviour::OnTransformChanged() {}
void CQBehaviour::OnSectorBound() {}
void CQBehaviour::OnSectorUnbound() {}
int CQBehaviour::CullTest(void*, int, int) { return 0; }

void* CreateBehaviourObject(uint32_t classHash, CQWorldNode* owner, const char* name, const AllocParams* params,
                            uint32_t* flagsOut, void* designerData)
{
    const ClassFactoryEntry* entry = FindBehaviourType(classHash);
    GetFactoryEntryFlags(entry, flagsOut);
    if (entry == nullptr || entry->createBehaviour == nullptr)
        return nullptr;
    return entry->createBehaviour(owner, name, designerData, params, entry);
}

bool LookUpBehaviourClass(uint32_t classHash, uint32_t* flagsOut)
{
    const ClassFactoryEntry* entry = FindBehaviourType(classHash);
    GetFactoryEntryFlags(entry, flagsOut);
    return entry != nullptr;
}

CQBehaviour* CQBehaviour::Create(uint32_t classHash, CQWorldNode* owner, const char* name, void* designerData,
                                 const AllocParams* params)
{
    void* made = CreateBehaviourObject(classHash, owner, name, params ? params : &BehaviourAllocParams(), nullptr,
                                       designerData);
    if (!made)
        return nullptr;
    auto* behaviour = static_cast<CQBehaviour*>(made);
    behaviour->creationHash = classHash;
    return behaviour;
}

CQWorldNode* CQBehaviour::CreateWithNode(uint32_t classHash, bool force, const AllocParams* params)
{
    uint32_t factoryFlags = 0;
    if (!LookUpBehaviourClass(classHash, &factoryFlags))
        return nullptr;
    CQWorldNode* made = AllocWorldNode(factoryFlags != 0 || force ? 1 : 0);
    if (!made)
        return nullptr;
    if (CQBehaviour* behaviour = Create(classHash, made, "Unknown", nullptr, params)) {
        made->AddBehaviour(behaviour);
        return made;
    }
    made->QueueDelete();
    return nullptr;
}

CQEntityClass* CQBehaviour::GetEntityInstance(bool fallback) const
{
    if (instance)
        return instance;
    return fallback && node && !node->IsNone() ? node->EntityInstance() : nullptr;
}

void CQBehaviour::SetCallbackFlags(uint32_t value, uint32_t mask, int propagate, int recursive, int refile)
{
    bool changed = false;
    for (const CallbackRequest& pair : kCallbackRequests) {
        if (!(mask & pair.request))
            continue;
        const bool wanted = (value & pair.request) != 0;
        const bool has = (flags & pair.callback) != 0;
        if (wanted != has) {
            flags ^= pair.callback;
            changed = true;
        }
    }
    if (!node || node->IsNone())
        return;
    if (changed)
        node->Behaviours().UpdateEntry(this);
    if (propagate == 1)
        node->SetFlags(value, mask, recursive, refile);
}

uint32_t NodeRequestBitsOf(uint16_t callbackBits)
{
    uint32_t bits = 0;
    for (const CallbackRequest& pair : kCallbackRequests)
        if (callbackBits & pair.callback)
            bits |= pair.request;
    return bits;
}

void CQBehaviour::SetNodeActive(int enable, int show, int recursive, int simulation)
{
    if (node != nullptr)
        node->SetActive(enable, show, recursive, simulation);
}

uint32_t CQScriptBehaviour::GetTypeId()
{
    static const uint32_t id = HashName("CQScriptBehaviour");
    return id;
}

bool CQScriptBehaviour::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}
