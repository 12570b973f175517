#pragma once
// Designer-data instances: `CQEntityClass`, the reference-counted base of every designer-data
// class, and the type descriptors through which an instance is created by the name hash of
// its class. An instance is the header followed by its attribute block.
//
// Attribute tables, entity-class resources and the bulk property operations are not here
// yet: an instance has no properties, so activation acquires nothing and releasing owned
// data frees nothing.

#include <cstdint>
#include <new>

struct AllocParams;
class CQResource;
class CQEntityClass;

// Creates an instance of `totalSize` bytes (header plus attribute block) at `alignment`.
using EntityClassFactory = CQEntityClass* (*)(const AllocParams* params, uint32_t alignment, uint32_t totalSize);

struct FieldDescriptor {
    uint32_t nameHash;
    uint16_t typeIndex;
    uint16_t offset;  // inside the attribute block
};

struct TypeDescriptor {
    EntityClassFactory factory;
    uint16_t size;       // of the attribute block
    uint16_t alignment;
    const char* className;
    uint16_t firstField;
    uint16_t fieldCount;
    uint32_t parentHash;
    uint32_t keyWord;
    uint32_t resourceHash;
    CQEntityClass* sharedInstance;
};

class CQEntityClass {
public:
    static constexpr uint32_t kFlagShared = 0x1;
    static constexpr uint32_t kFlagSharedPair = 0x2;
    static constexpr uint32_t kFlagActive = 0x10;
    static constexpr uint32_t kFlagMemoryNotOwned = 0x20;  // the last release destroys without freeing
    static constexpr uint32_t kFlagZeroFilled = 0x40;

    CQEntityClass();
    virtual ~CQEntityClass();
    CQEntityClass(const CQEntityClass&) = delete;
    CQEntityClass& operator=(const CQEntityClass&) = delete;

    void AddRef() { ++refCount; }
    // At the last reference: deactivates an active instance, releases its owned data and
    // destroys it, freeing its memory unless it is not owned.
    void Release();

    virtual void Activate(void* world, int32_t packageIdA, int32_t packageIdB);
    virtual void Deactivate();
    virtual int IsDerivedFrom(uint32_t typeHash) const;
    virtual void InitDefaults(const AllocParams* params);
    virtual void ReleaseOwnedData();
    virtual uint32_t GetInstanceSize() const;

    // The attribute block, right after the header.
    uint8_t* Attributes() { return reinterpret_cast<uint8_t*>(this) + sizeof(CQEntityClass); }

    uint32_t layoutHash = 0;
    CQResource* resource = nullptr;
    uint32_t activationCount = 0;
    const char* className;
    uint32_t typeHash;
    uint32_t flags = 0;
    uint32_t companionClassHash = 0;
    uint16_t refCount = 1;
};

// A block for an instance from the descriptor factories' allocation (params null: the
// default parameters); objects made in it end through `Release`.
void* EntityClassAlloc(uint32_t size, uint32_t alignment, const AllocParams* params);

// The factory every class shares: allocates the total size and constructs T in it.
template <class T>
CQEntityClass* CreateEntityClassOf(const AllocParams* params, uint32_t alignment, uint32_t totalSize)
{
    void* block = EntityClassAlloc(totalSize, alignment, params);
    return block != nullptr ? new (block) T() : nullptr;
}

// The descriptor of the bare base class, used wherever a class hash has none.
const TypeDescriptor& EntityClassBaseDescriptor();

// Adds a module of `count` descriptors to the type index (each under HashName of its class
// name; a name registered again answers with the later module's descriptor).
void RegisterTypeModule(uint32_t count, TypeDescriptor* table, FieldDescriptor* fields);
// The descriptor registered under the class hash, or null; stores the module's fields
// through `fields` when given.
TypeDescriptor* FindTypeDescriptor(uint32_t classHash, FieldDescriptor** fields);
// Empties the type index and forgets every module.
void ClearTypeModules();
// Capacity of the type index (0 before the first module).
uint32_t TypeIndexCapacity();

// A new instance of the descriptor's class, or null. Zero fill clears the attribute block
// and marks the instance; the class then writes its defaults. Resources are not bound yet.
CQEntityClass* CreateEntityClassInstance(const TypeDescriptor* descriptor, CQResource* resource, uint32_t zeroFill,
                                         const AllocParams* params);
