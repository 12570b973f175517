#pragma once
// The designer descriptions of simulation objects (`SimItem`, `SimBody` and its shape classes,
// `SimSystem`): their class hashes, and their attributes read through the catalogue's field
// descriptors by field-name hash, so the block layout follows the program's pointer width.

#include <cstdint>
#include <cstring>

class CQEntityClass;

// The system description's class; the body classes' names are with the body descriptions.
// A description's type id is the name hash of its class name.
constexpr const char* kSimSystemClassName = "SimSystem";

// SimItem's fields.
constexpr uint32_t kKeySimCollisionWord0 = 0xe69ffcab;  // m_collisiongroups
constexpr uint32_t kKeySimCollisionWord1 = 0xe19529b1;  // m_itemflags
constexpr uint32_t kKeySimStartFrozen = 0xb3ea0ae6;     // m_frozen
// SimBody's flag word.
constexpr uint32_t kKeySimBodyFlags = 0x5cb2f5bf;       // m_bodyflags

// SimBody flag bit 11: the bodies follow the sector's binding.
constexpr uint32_t kSimBodyFlagDeferred = 1u << 11;

// The attribute of the description's class with the key, or null when the class has no such
// field (or no description is given).
const uint8_t* SimDesignerField(CQEntityClass* description, uint32_t key);

// The attribute as a value of T, or `fallback` when the class has no such field.
template <class T>
T SimDesignerValue(CQEntityClass* description, uint32_t key, T fallback)
{
    const uint8_t* field = SimDesignerField(description, key);
    if (field == nullptr)
        return fallback;
    T value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

// True when the description is of the named class or one derived from it.
bool SimDesignerIsA(CQEntityClass* description, const char* className);
