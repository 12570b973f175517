#include "actor_fixture.h"

#include "support/memory_system.h"

namespace animation_test {

FixedActorData::FixedActorData(const test_support::ActorDataDesc& desc, test_support::ActorDataLayout* layout)
    : FixedActorData(test_support::WriteActorData(desc, layout))
{
}

FixedActorData::FixedActorData(const std::vector<uint8_t>& bytes)
{
    test_support::EnsureMemorySystem();
    std::vector<uint8_t> copy = bytes;
    bkResource* resource = bFixupActor(nullptr, nullptr, 0x1234, nullptr, copy.data(), uint32_t(copy.size()));
    data_ = resource != nullptr ? bActorDataOf(resource) : nullptr;
}

FixedActorData::~FixedActorData()
{
    Release();
}

void FixedActorData::Release()
{
    if (data_ == nullptr)
        return;
    bReleaseActor(&data_->header);
    bkFreeResource(&data_->header);
    data_ = nullptr;
}

const ActorDataNode* DataNode(const ActorData* data, int index)
{
    return data->nodeTable[index];
}

} // namespace animation_test
