#pragma once
// Attribute tables: the designer's fields of an entity class, from its entity-class resource.
// Each field has a name hash, a type, an element count, attribute flags and an optional value
// range; a hash table of slots finds fields by name hash. Binding the resource to the
// compiled class gives the fields the class's descriptors declare their compiled offsets and
// lays the others out behind the compiled attribute block.

#include <cstdint>

#include "engine/registry/property_ref.h"

struct FieldDescriptor;
struct ResourceCreatorRecord;
struct TypeDescriptor;

constexpr uint16_t kUnplacedOffset = 0xffff;
constexpr uint8_t kWholeValueBit = 255;
constexpr uint32_t kBitsInWord = 32;

struct AttributeEntry {
    uint32_t nameHash;
    uint16_t offset;  // in the attribute block; kUnplacedOffset until placed
    uint8_t typeIndex;
    uint8_t count;
    uint32_t flags;
    uint8_t bitNumber;  // 0-31, or kWholeValueBit
    const void* range;  // a value range in the resource's bytes, an Asset's creator record, or null
};

// The five words every bound entity-class instance holds.
struct AttributeTable {
    const AttributeEntry* entries;
    uint32_t count;
    const int16_t* slots;  // -1 empty, else an entry index
    uint32_t slotCount;    // a power of two
    const PropertyType* types;

    // 1 with the reference filled when an entry has the name hash; one lap of the slots at most.
    int Find(PropertyRef* out, uint32_t nameHash, void* block) const;
    int GetByIndex(PropertyRef* out, uint32_t index, void* block) const;
    void FillRef(PropertyRef* out, const AttributeEntry& entry, void* block) const;
    const AttributeEntry* FindEntry(uint32_t nameHash) const;
};

// The working record of one binding: the resource's entries (writable while it is bound),
// the type table and the size and alignment being laid out.
struct AttributeTableBuilder {
    AttributeEntry* entries;
    uint32_t count;
    const int16_t* slots;
    uint32_t slotCount;
    const PropertyType* types;
    uint32_t size;
    uint32_t alignment;
    uint32_t compiledSize;  // the descriptor's attribute size: compiled fields lie below it

    void Init(AttributeEntry* entries, uint32_t count, const int16_t* slots, uint32_t slotCount,
              const PropertyType* types, uint32_t size, uint32_t alignment);
    AttributeTable Table() const { return AttributeTable{entries, count, slots, slotCount, types}; }
    // The descriptor word is the type index (low 16 bits) and offset (high 16 bits). 1 when an
    // entry of that name hash and type took the offset; a compiled offset that would not hold
    // the entry's value inside the compiled block is refused (0).
    int AddField(uint32_t nameHash, uint32_t descriptorWord);
    // Places every unplaced entry behind what is there; 0 (with a message) when the block
    // would pass the largest offset an entry can hold.
    int Layout();
};

// Binds the entries to the descriptor's compiled fields and those of its ancestors, gives
// Asset entries their creators and lays out the rest. 0 with a message when the layout does
// not fit.
int BuildAttributeTable(AttributeTableBuilder* builder, const TypeDescriptor* descriptor,
                        const FieldDescriptor* fields);

// Turns an Asset field's creator word (an asset-type hash) into the registered creator and
// gives the field the creator's defaults (SetAssetCreatorDefaults) where its own are unset.
void SetAssetAttributeDefaults(ResourceCreatorRecord* record);
