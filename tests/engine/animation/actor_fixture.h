#pragma once
// Fixed-up actor data for the animation tests: written by the actor-data writer, fixed up by
// the library's own handler, released and freed when the holder goes.

#include <vector>

#include "engine/animation/actor_data.h"
#include "support/actor_data_writer.h"

namespace animation_test {

class FixedActorData {
public:
    explicit FixedActorData(const test_support::ActorDataDesc& desc, test_support::ActorDataLayout* layout = nullptr);
    explicit FixedActorData(const std::vector<uint8_t>& bytes);
    ~FixedActorData();
    FixedActorData(const FixedActorData&) = delete;
    FixedActorData& operator=(const FixedActorData&) = delete;
    ActorData* get() const { return data_; }
    ActorData* operator->() const { return data_; }
    // Releases now (once).
    void Release();

private:
    ActorData* data_ = nullptr;
};

// A node of the data by name (index order of the description).
const ActorDataNode* DataNode(const ActorData* data, int index);

} // namespace animation_test
