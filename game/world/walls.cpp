#include "game/world/walls.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/world/node_kinds.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace {

struct WallFieldNames {
    uint32_t kill;
    uint32_t bounces;
    uint32_t checkEnds;
    uint32_t bounceCoef;
    uint32_t jumpSpeed;
    uint32_t slideSpeed;
    uint32_t owner;
};

const WallFieldNames& Names()
{
    static const WallFieldNames names = {HashName("m_Kill"),      HashName("m_Bounces"),   HashName("m_CheckEnds"),
                                         HashName("m_BounceCoef"), HashName("m_JumpSpeed"), HashName("m_SlideSpeed"),
                                         HashName("m_Owner")};
    return names;
}

CQEntityClass* WallRecord(const CQWorldNode* node)
{
    if (!IsWallKind(node))
        return nullptr;
    return node->EntityInstance();
}

bool IsByteType(uint32_t typeHash)
{
    return typeHash == kTypeByteBool || typeHash == kTypeUInt8 || typeHash == kTypeInt8;
}

// The field's value when it exists with a type of that width.
void* FieldAddress(CQEntityClass* record, uint32_t nameHash, bool isByte)
{
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(nameHash, &ref) == 0 || ref.address == nullptr || ref.indirect != 0)
        return nullptr;
    if (isByte ? !IsByteType(ref.type.typeHash) : ref.type.typeHash != kTypeFloat)
        return nullptr;
    return ref.address;
}

void ReadByte(CQEntityClass* record, uint32_t nameHash, uint8_t* out)
{
    if (const void* at = FieldAddress(record, nameHash, true))
        std::memcpy(out, at, 1);
}

// A value that is not finite is refused with a message, and the default written over it so
// that the record says it once.
void ReadFloat(CQEntityClass* record, uint32_t nameHash, const char* name, const CQWorldNode* node, float* out)
{
    void* at = FieldAddress(record, nameHash, false);
    if (at == nullptr)
        return;
    float value = 0.0f;
    std::memcpy(&value, at, sizeof value);
    if (!std::isfinite(value)) {
        bkMessage("ReadWall: node 0x%08x: %s is not finite, %g kept\n", node != nullptr ? node->NameHash() : 0u, name,
                  double(*out));
        std::memcpy(at, out, sizeof *out);
        return;
    }
    *out = value;
}

template <class T>
void WriteField(CQEntityClass* record, uint32_t nameHash, const T* value)
{
    if (value == nullptr)
        return;
    if constexpr (sizeof(T) == sizeof(float)) {
        if (!std::isfinite(*value)) {
            bkMessage("WriteWall: a value that is not finite is refused, the record's kept\n");
            return;
        }
    }
    if (void* at = FieldAddress(record, nameHash, sizeof(T) == 1))
        std::memcpy(at, value, sizeof(T));
}

} // namespace

namespace {

bool ReadWallRecord(const CQWorldNode* node, CQEntityClass* record, CWall* out)
{
    if (record == nullptr || out == nullptr)
        return false;
    CWall wall;
    const WallFieldNames& names = Names();
    ReadByte(record, names.kill, &wall.m_Kill);
    ReadByte(record, names.bounces, &wall.m_Bounces);
    ReadByte(record, names.checkEnds, &wall.m_CheckEnds);
    ReadFloat(record, names.bounceCoef, "m_BounceCoef", node, &wall.m_BounceCoef);
    ReadFloat(record, names.jumpSpeed, "m_JumpSpeed", node, &wall.m_JumpSpeed);
    ReadFloat(record, names.slideSpeed, "m_SlideSpeed", node, &wall.m_SlideSpeed);
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(names.owner, &ref) != 0 && ref.address != nullptr && ref.indirect == 0 &&
        ref.type.typeHash == kTypeNode && ref.type.size >= sizeof wall.m_Owner)
        std::memcpy(&wall.m_Owner, ref.address, sizeof wall.m_Owner);
    *out = wall;
    return true;
}

} // namespace

bool ReadWall(const CQWorldNode* node, CWall* out)
{
    return ReadWallRecord(node, WallRecord(node), out);
}

bool ReadWallFields(const CQWorldNode* node, CWall* out)
{
    return ReadWallRecord(node, node != nullptr && !node->IsNone() ? node->EntityInstance() : nullptr, out);
}

bool WriteWall(CQWorldNode* node, const WallChanges& changes)
{
    CQEntityClass* record = WallRecord(node);
    if (record == nullptr)
        return false;
    const WallFieldNames& names = Names();
    WriteField(record, names.kill, changes.kill);
    WriteField(record, names.bounces, changes.bounces);
    WriteField(record, names.bounceCoef, changes.bounceCoef);
    WriteField(record, names.jumpSpeed, changes.jumpSpeed);
    WriteField(record, names.slideSpeed, changes.slideSpeed);
    return true;
}
