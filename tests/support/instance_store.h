#pragma once
// A reference store for tests: entity-class instances of the names a test adds, each made by
// the test's own maker (fresh on every request, or once when shared), and a record of the
// names registered with it.

#include "engine/registry/reference_store.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test_support {

class NamedInstanceStore : public WorldReferenceStore {
public:
    using Maker = std::function<CQEntityClass*()>;

    NamedInstanceStore() = default;
    // Releases the shared instances it made.
    ~NamedInstanceStore() override;
    NamedInstanceStore(const NamedInstanceStore&) = delete;
    NamedInstanceStore& operator=(const NamedInstanceStore&) = delete;

    // Requests for the name are answered by the maker; other names find nothing.
    void Add(const std::string& name, Maker maker);

    void Register(const char* name, uint32_t reference) override;
    CQEntityClass* CreateInstance(uint32_t nameHash, CQMode_World* world) override;
    CQEntityClass* GetInstance(uint32_t nameHash) override;

    std::vector<std::string> registered;
    int made = 0;

private:
    std::map<uint32_t, Maker> makers_;
    std::map<uint32_t, CQEntityClass*> shared_;
};

} // namespace test_support
