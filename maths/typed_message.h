#pragma once
// Typed messages: the small objects the framework and the game post to each other. Each
// message class M derives from TypedDelegate<M> and adds its payload as plain members. A
// class is identified by the address of a static word it owns, compared for exact equality
// (no walk up the bases and no compiler type information), so a handler registered for M
// never receives another class, whatever its layout. Ids differ between builds and are never
// stored or sent.

#include <cstdint>
#include <new>

using DelegateTypeId = const void*;

class Delegate {
public:
    virtual ~Delegate() = default;
    // Copy-constructs the complete message in storage (at least GetSize bytes, aligned for
    // the message's members) and returns it; null storage constructs nothing.
    virtual Delegate* CloneInto(void* storage) const = 0;
    virtual uint32_t GetSize() const = 0;
    virtual bool IsType(DelegateTypeId typeId) const = 0;
    virtual DelegateTypeId GetTypeId() const = 0;
};

template <class M>
class TypedDelegate : public Delegate {
public:
    // The class's id, available without an instance (handlers register with it).
    static DelegateTypeId TypeId() { return &sTypeWord; }

    Delegate* CloneInto(void* storage) const override
    {
        if (!storage)
            return nullptr;
        return new (storage) M(static_cast<const M&>(*this));
    }
    uint32_t GetSize() const override { return uint32_t(sizeof(M)); }
    bool IsType(DelegateTypeId typeId) const override { return typeId == TypeId(); }
    DelegateTypeId GetTypeId() const override { return TypeId(); }

private:
    // Never read or written: only its address matters.
    inline static uint32_t sTypeWord = 0;
};
