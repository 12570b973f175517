#pragma once
// Designer values of the game's level objects, read from the record their node carries: by
// field name, or by place (the class's fields in designer order) when a class names its
// values only by their order. A record of another class, a missing value or one of another
// type reads as the class's default.

#include <cstddef>
#include <cstdint>

class CQBehaviour;
class CQEntityClass;
class CQWorldNode;

// The behaviour's designer record when it is of the class (or derived from it), else null.
CQEntityClass* DesignerRecordOf(const CQBehaviour* behaviour, uint32_t classHash);

// The value of the field (by name hash) when it has the type; false otherwise.
bool ReadDesignerField(CQEntityClass* record, uint32_t fieldHash, uint32_t typeHash, void* out, size_t size);
// The record's value at a place when it has the type; false otherwise.
bool ReadDesignerValueAt(CQEntityClass* record, uint32_t place, uint32_t typeHash, void* out, size_t size);
// The first value of the type in the record; false when it has none.
bool ReadFirstDesignerValueOfType(CQEntityClass* record, uint32_t typeHash, void* out, size_t size);

// A String field (by name hash) copied into out: at most capacity - 1 characters, always
// terminated, however the record's buffer ends. False (out empty) without such a field.
bool ReadDesignerString(CQEntityClass* record, uint32_t fieldHash, char* out, size_t capacity);

// The bytes of the record's attribute block that its fields cover (0 for none).
uint32_t DesignerRecordExtent(CQEntityClass* record);

// The node a Node value names (by its checked handle while valid, else by name from the
// context node); null for none.
CQWorldNode* DesignerNodeOf(const void* nodeValue, CQWorldNode* context);
