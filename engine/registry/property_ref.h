#pragma once
// Property references: the one record through which the typed value code reads and writes a
// designer value, whatever object holds it; and the property interface that entity classes
// and the parameter blocks of feature actions and functions share, through which the bulk
// operations find and walk their properties.

#include <cstdint>

#include "engine/registry/property_types.h"

constexpr uint32_t kWholeValueMask = 0xffffffffu;
// The mark of an empty slot in the hash slots of property and attribute tables.
constexpr int16_t kEmptySlot = -1;

struct PropertyRef {
    uint32_t nameHash;
    void* address;  // the value, or with `indirect` a pointer to an array of element pointers
    uint32_t count;
    const void* range;  // the value range, or the ResourceCreatorRecord of an Asset
    uint32_t flags;
    uint32_t mask;      // the bit a bit entry sets or clears
    uint32_t indirect;
    PropertyType type;

    // The reference no lookup has filled: flags 1, a whole-value mask and the structured kind
    // with a zero hash.
    static PropertyRef Init();

    // Address of element `index`, or null when the type hash is not `typeHash` or the index is
    // not below the count.
    void* Element(uint32_t typeHash, uint32_t index) const;
};

// Walks the properties of an object, optionally only those of one type.
struct PropertyIterator {
    uint32_t next;
    uint32_t typeFilter;  // 0: every type
    PropertyRef current;
};

// The property interface. Slot order: 0 find by name hash, 1 next, 2 destructor, 3 get by
// position. The base finds by asking every position in turn.
class PropertyObject {
public:
    virtual int FindProperty(uint32_t nameHash, PropertyRef* out);
    // 0 after the last property (of the iterator's type, when it filters).
    virtual int NextProperty(PropertyIterator* iterator);
    virtual ~PropertyObject() = default;
    virtual int GetProperty(uint32_t index, PropertyRef* out) = 0;

    // Slot 0's base behaviour: positions 0, 1, 2 ... until one has the name hash.
    int HasProperty(uint32_t nameHash, PropertyRef* out);
};

// The parameter-block layer: slot 3 forwards to the positional lookup of slot 6, which has
// nothing in the base; slots 4 and 5 answer 0 and nothing overrides them.
class PropertyBlock : public PropertyObject {
public:
    int GetProperty(uint32_t index, PropertyRef* out) override;
    virtual int ReservedSlot4(void*, void*) { return 0; }
    virtual int ReservedSlot5() { return 0; }
    // With the index in and out: an index past this block's properties comes back less their
    // count, so a caller can go on in a base block.
    virtual int GetPropertyAt(uint32_t* index, PropertyRef* out);
};
