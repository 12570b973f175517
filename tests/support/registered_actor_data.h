#pragma once
// Actor data from the writer, fixed up and registered under a name as a loaded package leaves
// it (language 0, so every language finds it), and released again when the scope ends.

#include "support/actor_data_writer.h"

#include <cstdint>

struct ActorData;
struct bkResource;

namespace test_support {

class RegisteredActorData {
public:
    RegisteredActorData(uint32_t nameHash, const ActorDataDesc& desc);
    ~RegisteredActorData();
    RegisteredActorData(const RegisteredActorData&) = delete;
    RegisteredActorData& operator=(const RegisteredActorData&) = delete;

    // Null when the fix-up refused the data.
    ActorData* Data() const;

private:
    bkResource* resource_ = nullptr;
};

} // namespace test_support
