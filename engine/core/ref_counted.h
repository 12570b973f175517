#pragma once
// The base of engine objects that several owners share and that are created by class-name
// hash: a reference count that ends the object when the last owner lets go.

#include <cstdint>

class CQRefCounted {
public:
    CQRefCounted() = default;
    virtual ~CQRefCounted() = default;
    CQRefCounted(const CQRefCounted&) = delete;
    CQRefCounted& operator=(const CQRefCounted&) = delete;

    // Called when the count reaches 0; the default deletes the object.
    virtual void Destroy();

    void AddRef() { ++refCount_; }
    // Lowers the count and destroys the object at 0; answers the new count.
    int32_t Release();
    int32_t RefCount() const { return refCount_; }

private:
    int32_t refCount_ = 1;  // the creator's reference
};

class CQNamedRefCounted : public CQRefCounted {
public:
    // Keeps the name's hash only; a null name hashes as the empty text.
    explicit CQNamedRefCounted(const char* name);
    uint32_t NameHash() const { return nameHash_; }

private:
    uint32_t nameHash_;
};
