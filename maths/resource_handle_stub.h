#pragma once
// The least of the resource layer's handle that a handle class here needs: the name, type
// and package it is filed under, its binding step and its unload. The resource layer takes
// this over with its manager, dependants and load-state callbacks.

#include <cstdint>

class CQResource {
public:
    // Constructed by name hash.
    CQResource(int32_t packageId, uint32_t nameHash, uint8_t typeIndex);
    virtual ~CQResource() = default;
    CQResource(const CQResource&) = delete;
    CQResource& operator=(const CQResource&) = delete;

    virtual void* GetData() { return nullptr; }
    // The base step of binding to the package's data: marks the handle loaded; 1.
    virtual int Fixup(void* packageData);
    virtual void Unload();
    // No resource manager files copies yet: none.
    virtual CQResource* Clone() { return nullptr; }

    uint32_t NameHash() const { return nameHash_; }
    int32_t PackageId() const { return packageId_; }
    uint8_t TypeIndex() const { return typeIndex_; }
    bool IsLoaded() const { return loaded_; }

private:
    int32_t packageId_;
    uint32_t nameHash_;
    uint8_t typeIndex_;
    bool loaded_ = false;
};
