#pragma once
// The AI's designer classes as the designer tools lay them out: each class's own fields in
// order, after its parent's. The behaviours read their values by field name, so a record
// laid out at the program's width reads the same; the offsets here are what the tools' files
// were made with (width 4) and what a record holds at another width.

#include "engine/registry/property_types.h"

#include <cstdint>

struct AIDesignerField {
    const char* name;
    uint8_t type;  // PropertyTypeIndex
};

struct AIDesignerClass {
    const char* name;
    const char* parent;  // null: no parent with fields
    const AIDesignerField* fields;
    uint32_t fieldCount;
};

// The class of that name, or null.
const AIDesignerClass* FindAIDesignerClass(const char* name);
// Every class, for the tests and the fuzz writers.
const AIDesignerClass* AIDesignerClasses(uint32_t* count);

// The type (a PropertyTypeIndex) of the named field, own or inherited, of the class of that
// name; false when there is no such class or field. With a null field, whether the class is one.
bool AIDesignerFieldType(const char* className, const char* field, uint8_t* type);

// The offset of the named field (own or inherited) at a pointer width; -1 when the class has
// no such field.
int32_t AIDesignerFieldOffset(const AIDesignerClass& designerClass, const char* field, uint32_t width);
// The bytes of the class's fields with its parents', at a pointer width: a multiple of the
// larger of 4 and the widest field's alignment.
uint32_t AIDesignerClassSize(const AIDesignerClass& designerClass, uint32_t width);
