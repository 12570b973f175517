#pragma once
// Designer-data instances: `CQEntityClass`, the reference-counted base of every designer-data
// class, and the type descriptors and modules through which an instance is created by the
// name hash of its class. An instance is the header followed by its attribute block; which
// values the block holds comes from the entity-class resource it is bound to (its attribute
// table), so the bulk operations walk the instance's properties by position and apply the
// typed value operation of each property's type.

#include <cstdint>
#include <new>

#include "engine/designer/attribute_table.h"
#include "engine/registry/property_ref.h"

struct AllocParams;
class CQBehaviour;
struct CQDataReader;
class CQEntityClass;
class CQMode_World;
class CQResource;
class CQSector;
class CQWorldNode;
class PackageRecord;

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
    uint32_t resourceHash;           // of its entity-class resource, set by the world's reference data
    CQEntityClass* sharedInstance;   // likewise; released by ReleaseSharedInstances
};

// Class flags of an entity-class resource, which gate the bulk operations.
constexpr uint32_t kClassAcquires = 0x1;     // values acquired on activation, released on deactivation
constexpr uint32_t kClassResolves = 0x2;     // values resolved against a world
constexpr uint32_t kClassOwnsMemory = 0x4;   // values that own memory

class CQEntityClass : public PropertyBlock {
public:
    static constexpr uint32_t kFlagShared = 0x1;
    static constexpr uint32_t kFlagSharedPair = 0x2;
    static constexpr uint32_t kFlagRead = 0x8;  // values were read from designer data
    static constexpr uint32_t kFlagActive = 0x10;
    static constexpr uint32_t kFlagMemoryNotOwned = 0x20;  // the last release destroys without freeing
    static constexpr uint32_t kFlagZeroFilled = 0x40;
    // A count that reaches this is held there: the instance then lives until the program ends.
    static constexpr uint16_t kPinnedRefCount = 0xffff;

    CQEntityClass();
    ~CQEntityClass() override;
    CQEntityClass(const CQEntityClass&) = delete;
    CQEntityClass& operator=(const CQEntityClass&) = delete;

    // Slot 0: the attribute table's lookup; slot 3: its entry at a position.
    int FindProperty(uint32_t nameHash, PropertyRef* out) override;
    int GetProperty(uint32_t index, PropertyRef* out) override;

    // Slots 7 to 18.
    virtual int CanInterpolate() const { return 0; }
    // A new instance of the same class bound to the same resource, zero-filled with defaults.
    virtual CQEntityClass* Clone(const AllocParams* params);
    virtual void ResolveReferences(CQMode_World* world, CQWorldNode* node, uint32_t pass);
    // The first activation acquires what the values name; the last deactivation releases it.
    virtual void Activate(CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
    virtual void Deactivate();
    // 1 exactly for the type hashes of the class's ancestors below CQEntityClass.
    virtual int IsDerivedFrom(uint32_t typeHash) const;
    virtual void InitDefaults(const AllocParams* params);
    // Copies the source's values into the destination (this instance when null), matching
    // properties by name hash; returns the destination.
    virtual CQEntityClass* CopyFrom(CQEntityClass* source, CQEntityClass* destination, CQSector* sector,
                                    CQWorldNode* node, const AllocParams* params);
    virtual void Interpolate(CQEntityClass* a, CQEntityClass* b, float t);
    virtual void ReleaseOwnedData();
    virtual void* CreateEntityData() { return nullptr; }
    virtual uint32_t GetInstanceSize() const;

    // A count at kPinnedRefCount is not raised (with a message) and never falls again.
    void AddRef();
    // At the last reference: deactivates an active instance, releases its owned data and
    // destroys it, freeing its memory unless it is not owned.
    void Release();
    // Holds the resource (taking over the caller's reference) and its attribute table; null
    // clears both.
    void BindResource(CQResource* resource);
    // Reads the values of the attribute table from designer data.
    int Read(CQDataReader* reader);
    // The bound resource's class flags; 0 without one.
    uint32_t ClassFlags() const;
    // The kind test: the class itself or one derived from it.
    bool IsKindOf(uint32_t classTypeHash) const { return classTypeHash == typeHash || IsDerivedFrom(classTypeHash) != 0; }

    // The attribute block, right after the header.
    uint8_t* Attributes() { return reinterpret_cast<uint8_t*>(this) + sizeof(CQEntityClass); }

    uint32_t layoutHash = 0;
    CQResource* resource = nullptr;
    AttributeTable attributes = {};
    uint32_t activationCount = 0;
    const char* className;
    uint32_t typeHash;
    uint32_t flags = 0;
    uint32_t companionClassHash = 0;
    uint16_t refCount = 1;
    // Fills the header to its end, so that a derived class's first field starts right after it
    // and the attribute block is at the same place for every class.
    uint16_t spare = 0;

    // The attribute table while the resource still holds it, else an empty one (a resource
    // unbound since keeps nothing this instance could read).
    const AttributeTable& LiveTable() const;

protected:
    // Applies `apply` to every property, by position.
    template <class Apply>
    void ForEachProperty(Apply apply);
};

// The header has no tail padding, so a derived class's fields begin at the attribute block.
static_assert(sizeof(CQEntityClass) % 8 == 0);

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
// The base descriptor when the hash finds none.
const TypeDescriptor* FindTypeDescriptorOrBase(uint32_t classHash, FieldDescriptor** fields);

// Adds a module of `count` descriptors to the type index (each under HashName of its class
// name; a name registered again answers with the later module's descriptor).
void RegisterTypeModule(uint32_t count, TypeDescriptor* table, FieldDescriptor* fields);
// The descriptor registered under the class hash, or null; stores the module's fields
// through `fields` when given.
TypeDescriptor* FindTypeDescriptor(uint32_t classHash, FieldDescriptor** fields);
// Releases the shared instance of every registered descriptor and clears its word.
void ReleaseSharedInstances();
// Asks the world's reference data to let its instances go, releases the shared instances,
// empties the type index and forgets every module.
void ClearTypeModules();
// Capacity of the type index (0 before the first module).
uint32_t TypeIndexCapacity();

// A new instance of the descriptor's class, or null. With a bound resource its laid-out size
// and alignment are used and the instance is bound to it (taking the caller's reference);
// zero fill clears the attribute block and marks the instance; the class then writes its
// defaults.
CQEntityClass* CreateEntityClassInstance(const TypeDescriptor* descriptor, CQResource* resource, uint32_t zeroFill,
                                         const AllocParams* params);
// The same, with the entity-class resource found by name hash (0: none) in the package.
CQEntityClass* CreateEntityClassInstanceFromResource(const TypeDescriptor* descriptor, uint32_t resourceHash,
                                                     PackageRecord* package, uint32_t zeroFill,
                                                     const AllocParams* params);

// A copy of the instance for the sector and node: a shared instance gains a reference and is
// returned; any other is cloned and takes its values. Null gives null.
CQEntityClass* CloneEntityClassInstance(CQEntityClass* instance, CQSector* sector, CQWorldNode* node,
                                        const AllocParams* params);
// As above, but the clone keeps its defaults.
CQEntityClass* CloneEntityClassInstanceShallow(CQEntityClass* instance, const AllocParams* params);

// Reads the values of the table's entries into the block: name and type before each field
// but a Bitfield, and one closing value, unless the reader reads values only.
int ReadAttributes(CQDataReader* reader, const AttributeTable* table, void* block);

// The counted list of instances a DataTable value holds.
class CQEntityClassList {
public:
    CQEntityClassList() = default;
    virtual ~CQEntityClassList();
    CQEntityClassList(const CQEntityClassList&) = delete;
    CQEntityClassList& operator=(const CQEntityClassList&) = delete;

    virtual void Read(CQDataReader* reader);
    virtual void ResolveAll(CQMode_World* world, CQWorldNode* node, uint32_t pass);
    virtual void ActivateAll(CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
    virtual void DeactivateAll();
    // The other list shares these instances, one more reference each.
    virtual void CopyTo(CQEntityClassList* list, const AllocParams* params);

    uint32_t count = 0;
    CQEntityClass** instances = nullptr;
};

// Values laid out by an entity class but held by another object, after its virtual table and
// one word (a node name hash until resolved, then the node).
struct EntityDataObject {
    virtual ~EntityDataObject() = default;
    uintptr_t nodeWord = 0;
    uint8_t* Values() { return reinterpret_cast<uint8_t*>(this) + sizeof(EntityDataObject); }
};
namespace EntityData {
// Bytes from the start of an object's values to the end of the last value the entity class's
// live table lays out (0 without a table).
uint32_t ValuesExtent(const CQEntityClass* entityClass);
// A new data object for the entity class's values: the registered maker for its type, else
// the class's own; null when neither makes one. An object whose heap block cannot hold the
// values the class lays out is deleted (with a message) and null returned: reading,
// resolving or freeing them would go past its end.
EntityDataObject* CreateFor(CQEntityClass* entityClass, CQMode_World* world);
// Reads the object's values with the entity class's attribute table.
int ReadValues(EntityDataObject* object, CQEntityClass* entityClass, CQDataReader* reader);
// Pass 0 turns the node word into its node and offers the object to it; then the values are
// resolved when the class has values to resolve.
void Resolve(EntityDataObject* object, CQEntityClass* entityClass, CQMode_World* world, CQWorldNode* node,
             uint32_t pass);
// Acquire and release what the object's values name, when the class's values are acquired.
void Acquire(EntityDataObject* object, CQEntityClass* entityClass, CQMode_World* world, int32_t packageIdA,
             int32_t packageIdB);
void Release(EntityDataObject* object, CQEntityClass* entityClass);
// Frees what the object's values own (and clears them), when the class's values own memory;
// the object itself stays for its owner to delete.
void FreeOwnedValues(EntityDataObject* object, CQEntityClass* entityClass);
} // namespace EntityData

// Lets the package records make their user-properties entries into instances: installed as
// soon as a class module or a reference store is registered.
void InstallUserPropertiesReader();
