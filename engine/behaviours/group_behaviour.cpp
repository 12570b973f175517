#include "engine/behaviours/group_behaviour.h"

#include "engine/behaviours/trigger.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

namespace {

// The callbacks a group never needs once its members are found: sector update and refresh.
constexpr uint32_t kUpdateAndRefresh = 0x3;

} // namespace

CQBehaviourGroup::CQBehaviourGroup(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindGroup) {}

CQBehaviourGroup::~CQBehaviourGroup()
{
    FreeMembers();
}

uint32_t CQBehaviourGroup::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourGroup::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

bool CQBehaviourGroup::AllocateMembers(int32_t entries)
{
    const size_t size = size_t(entries) * sizeof(GroupMember);
    members = static_cast<GroupMember*>(
        bkAlloc(size, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0));
    if (members == nullptr)
        return false;
    std::memset(static_cast<void*>(members), 0, size);
    capacity = entries;
    return true;
}

void CQBehaviourGroup::FreeMembers()
{
    if (members != nullptr)
        bkFree(members, 1);
    members = nullptr;
    capacity = 0;
}

void CQBehaviourGroup::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    FreeMembers();
    count = 0;
    lastIndex = -1;
    const int32_t givenCapacity = reader.ReadInt();
    const int32_t givenCount = reader.ReadInt();
    if (reader.RanOut())
        return;
    // The array cannot hold what the data would write into it.
    if (givenCapacity < 0 || givenCount < 0 || givenCount > givenCapacity) {
        bkMessage("CQBehaviourGroup::ReadData: %d members for %d entries; reading stops\n", givenCount,
                  givenCapacity);
        reader.status = kWorldLoadStopped;
        return;
    }
    if (givenCapacity == 0)
        return;
    if (!AllocateMembers(givenCapacity)) {
        bkMessage("CQBehaviourGroup::ReadData: no memory for %d members; reading stops\n", givenCapacity);
        reader.status = kWorldLoadStopped;
        return;
    }
    for (int32_t i = 0; i < givenCount && !reader.RanOut(); ++i)
        members[i].nameHash = reader.ReadHash();
    count = givenCount;
    lastIndex = count - 1;
}

int CQBehaviourGroup::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != 0)
        return result;
    for (int32_t i = 0; i < count && members != nullptr; ++i)
        members[i].node = world != nullptr ? world->FindNodeByHash(members[i].nameHash) : nullptr;
    SetCallbackFlags(0, kUpdateAndRefresh, 1, 0, 1);
    return result;
}

void CQBehaviourGroup::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    FreeMembers();
    count = 0;
    lastIndex = -1;
    const int32_t entries = record != nullptr ? static_cast<const GroupCreationRecord*>(record)->capacity : 0;
    if (entries > 0 && !AllocateMembers(entries))
        bkMessage("CQBehaviourGroup::ReadEntityData: no memory for %d members\n", entries);
}

bool CQBehaviourGroup::IsInside(const float point[4]) const
{
    return IsInsideAt(point, 0);
}

bool CQBehaviourGroup::IsInsideAt(const float point[4], int depth) const
{
    if (members == nullptr || depth >= kMaxNesting)
        return false;
    for (int32_t i = 0; i <= lastIndex && i < capacity; ++i) {
        CQWorldNode* member = members[i].node;
        if (member == nullptr || member->IsNone())
            continue;
        CQBehaviour* trigger = member->GetBehaviour(kBehaviourKindTrigger);
        if (trigger != nullptr) {
            // Another class of the trigger kind has no volume to ask.
            if (trigger->IsA(CQBehaviourTrigger::GetTypeId()) &&
                static_cast<CQBehaviourTrigger*>(trigger)->IsInside(point))
                return true;
            continue;
        }
        CQBehaviour* group = member->GetBehaviour(kBehaviourKindGroup);
        if (group != nullptr && group->IsA(GetTypeId()) &&
            static_cast<const CQBehaviourGroup*>(group)->IsInsideAt(point, depth + 1))
            return true;
    }
    return false;
}
