#include "engine/behaviours/data_table_behaviour.h"

#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"

CQBehaviourDataTable::CQBehaviourDataTable(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindDataTable) {}

uint32_t CQBehaviourDataTable::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourDataTable::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourDataTable::ReadData(CQMode_World* world)
{
    // The rows belong to the world: they are made through its reference store.
    CQDataReader& reader = world->reader;
    void* previousOwner = reader.owner;
    reader.owner = world;
    rows.Read(&reader);
    reader.owner = previousOwner;
}

int CQBehaviourDataTable::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    rows.ResolveAll(world, node, uint32_t(stage));
    return result;
}

void CQBehaviourDataTable::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    rows.ActivateAll(world, firstPackage, sectorPackage);
}

void CQBehaviourDataTable::Deactivate()
{
    CQBehaviour::Deactivate();
    rows.DeactivateAll();
}

void CQBehaviourDataTable::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                  const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourDataTable*>(target);
    if (copy->rows.count != 0)
        return;  // a table that has rows keeps them: taking these would lose its references
    rows.CopyTo(&copy->rows, params);
}
