#include "support/instance_store.h"

#include "engine/designer/entity_class.h"
#include "platform/kernel/base/name_hash.h"

namespace test_support {

NamedInstanceStore::~NamedInstanceStore()
{
    for (auto& entry : shared_)
        entry.second->Release();
}

void NamedInstanceStore::Add(const std::string& name, Maker maker)
{
    makers_[HashName(name.c_str())] = std::move(maker);
}

void NamedInstanceStore::Register(const char* name, uint32_t)
{
    registered.emplace_back(name);
}

CQEntityClass* NamedInstanceStore::CreateInstance(uint32_t nameHash, CQMode_World*)
{
    auto found = makers_.find(nameHash);
    if (found == makers_.end())
        return nullptr;
    CQEntityClass* instance = found->second();
    if (instance != nullptr)
        ++made;
    return instance;
}

CQEntityClass* NamedInstanceStore::GetInstance(uint32_t nameHash)
{
    auto kept = shared_.find(nameHash);
    if (kept == shared_.end()) {
        CQEntityClass* instance = CreateInstance(nameHash, nullptr);
        if (instance == nullptr)
            return nullptr;
        kept = shared_.emplace(nameHash, instance).first;
    }
    kept->second->AddRef();
    return kept->second;
}

} // namespace test_support
