#include "game/world/player_triggers.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "game/world/designer_values.h"
#include "game/world/node_kinds.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace {

CQEntityClass* IgnoreWallRecord(const CQBehaviour* trigger)
{
    return DesignerRecordOf(trigger, GameClasses().playerIgnoreWallCollisionTrigger);
}

} // namespace

uint32_t CWendralPlayerDeathSphereTrigger::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPlayerDeathSphereTrigger::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralTrigger::IsA(typeId);
}

uint32_t CWendralPlayerIgnoreWallCollisionTrigger::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPlayerIgnoreWallCollisionTrigger::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralTrigger::IsA(typeId);
}

CQWorldNode* CWendralPlayerIgnoreWallCollisionTrigger::PassableWall() const
{
    NodeValue wall{};
    if (!ReadFirstDesignerValueOfType(IgnoreWallRecord(this), kTypeNode, &wall, sizeof wall))
        return nullptr;
    return DesignerNodeOf(&wall, node);
}

uint32_t CWendralPlayerIgnoreWallCollisionTrigger::PlayerNumber() const
{
    uint32_t number = 0;
    ReadFirstDesignerValueOfType(IgnoreWallRecord(this), kTypeUInt32, &number, sizeof number);
    return number;
}

bool CWendralPlayerIgnoreWallCollisionTrigger::SetPlayerNumber(uint32_t number)
{
    CQEntityClass* record = IgnoreWallRecord(this);
    if (record == nullptr)
        return false;
    const uint32_t count = record->LiveTable().count;
    for (uint32_t place = 0; place < count; ++place) {
        PropertyRef ref = PropertyRef::Init();
        if (record->GetProperty(place, &ref) != 0 && ref.type.typeHash == kTypeUInt32 && ref.address != nullptr &&
            ref.indirect == 0) {
            std::memcpy(ref.address, &number, sizeof number);
            return true;
        }
    }
    return false;
}
