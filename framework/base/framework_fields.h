#pragma once
// Reading a designer-data record's value by the name hash of its field: the framework's code
// asks its settings records for single values, wherever the class (or one of its bases) placed
// them at the program's width.

#include <cstdint>
#include <cstring>

#include "engine/core/node_reference.h"

class CQEntityClass;
class CQWorldNode;

// The field's address in the record's attribute block, found through the descriptors of the
// record's class and its bases; null for a null record or a class without that field.
uint8_t* FindFrameworkField(CQEntityClass* record, uint32_t fieldKey);

// The field's value, copied out of the record (its place need not be aligned); the fallback for
// a null record or a class without that field.
template <class T>
T FrameworkFieldOr(CQEntityClass* record, uint32_t fieldKey, T fallback)
{
    const uint8_t* field = FindFrameworkField(record, fieldKey);
    if (field == nullptr)
        return fallback;
    T value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

// The reference a designer Node field holds: its name and scope, with no handle (the stored
// handle is pointer-wide and belongs to the data). 0, and an empty reference, for a missing
// field.
int FrameworkNodeFieldReference(CQEntityClass* record, uint32_t fieldKey, CQNodeReference* out);

// The node a designer Node field names, found from the context node; null for a missing field
// or an empty name. The stored handle is pointer-wide and belongs to the data: only the name
// and scope are taken.
CQWorldNode* ResolveFrameworkNodeField(CQEntityClass* record, uint32_t fieldKey, CQWorldNode* context);
