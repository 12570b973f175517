#pragma once
// Static property tables: objects whose layout is fixed when the program is built (feature
// parameter blocks, the framework's designer-data classes) list their properties in tables
// shared by many classes, one open-addressing hash table per table, and each class sees its
// own window of entries through a view.

#include <cstdint>

#include "engine/registry/property_ref.h"

struct PropertyEntry {
    uint32_t nameHash;
    uint16_t offset;  // in the object's property block
    uint16_t size;    // type size times element count
    uint8_t typeIndex;
    uint8_t zero;
    uint16_t record;  // index of its AttributeRecord
};

// Many entries share one record.
struct AttributeRecord {
    uint32_t mask;   // kWholeValueMask, or the one bit of a bit entry
    uint32_t count;  // 1, or the buffer length of a String
    uint32_t flags;
    const void* range;  // the value range, or an Asset's ResourceCreatorRecord; may be null
};

struct PropertyTable {
    const int16_t* slots;  // -1 empty, else an entry index
    uint32_t zero;
    const PropertyEntry* entries;
    const AttributeRecord* records;
    uint32_t mask;  // slot count - 1; the slot count is a power of two
};

// The properties of one class: entries [first, end) of a table, in declared order.
struct PropertyView {
    const PropertyTable* table;
    uint32_t first;
    uint32_t end;

    // 1 with the reference filled when the view holds the name hash. Entries of other classes
    // met on the way are stepped over; one lap of the slots ends the search.
    int Find(PropertyRef* out, uint32_t nameHash, void* block) const;
    // 1 when first + *index is below end; otherwise *index less the view's entry count is
    // stored back and the result is 0.
    int GetByIndex(PropertyRef* out, uint32_t* index, void* block) const;
    void FillRef(PropertyRef* out, const PropertyEntry& entry, void* block) const;
};
