#include "support/registered_actor_data.h"

#include "engine/animation/actor_data.h"
#include "platform/kernel/files/resource_registry.h"

#include <vector>

namespace test_support {

RegisteredActorData::RegisteredActorData(uint32_t nameHash, const ActorDataDesc& desc)
{
    std::vector<uint8_t> bytes = WriteActorData(desc);
    resource_ = bFixupActor(nullptr, nullptr, nameHash, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (resource_ == nullptr)
        return;
    resource_->nameHash = nameHash;
    resource_->language = 0;
    bkRegisterResource(resource_, nullptr, kActrResourceType);
}

RegisteredActorData::~RegisteredActorData()
{
    if (resource_ == nullptr)
        return;
    // The registry unlinks and frees it, through the type's release handler when one is set.
    bkReleaseResource(resource_);
}

ActorData* RegisteredActorData::Data() const
{
    return resource_ != nullptr ? bActorDataOf(resource_) : nullptr;
}

} // namespace test_support
