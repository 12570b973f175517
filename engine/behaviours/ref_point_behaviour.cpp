#include "engine/behaviours/ref_point_behaviour.h"

#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// The sector update, the refresh and the four update stages.
constexpr uint32_t kAllUpdateCallbacks = 0x3f;

} // namespace

uint32_t CQBehaviourRefPoint::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourRefPoint::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == CQBehaviour::GetTypeId();
}

int CQBehaviourRefPoint::Notify(CQMode_World*, int stage)
{
    if (stage != 0 || creationHash != GetTypeId() || node == nullptr)
        return 0;
    if (node->GetBehaviourAt(0) != this || node->GetBehaviourAt(1) != nullptr)
        return 0;
    if (node->GetActionList() != nullptr || (node->Flags() & kNodeFlagRefPointKeepsUpdates) != 0)
        return 0;
    SetCallbackFlags(0, kAllUpdateCallbacks, 1, 0, 1);
    node->SetActive(node->Attachment() != nullptr ? 1 : 0, 0, 0, 0);
    return 0;
}
