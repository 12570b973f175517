#pragma once
// The designer-data catalogue: entity classes described as data (a table the build turns into
// the records below) rather than written one by one. Each catalogue class is a CQEntityClass
// whose attribute block holds its base's fields, then its own in table order, each at the
// next multiple of its type's alignment; a base's block is rounded up to its alignment before
// the derived fields begin, and the alignment is at least the header's (the pointer width).
// Values that hold pointers grow with the pointer width, so sizes and offsets are computed
// for a width: the program's own for its descriptors, 4 for the figures the designer tools
// were built around.

#include <bit>
#include <cstdint>
#include <new>

#include "engine/designer/entity_class.h"

struct AllocParams;
struct PropertyType;

// The largest value of several words (a Box).
constexpr uint32_t kCatalogueMaxWords = 6;

// A designer default; which member holds it depends on the field's type.
struct CatalogueValue {
    int64_t integer;   // whole numbers, enumerations, flags, hashes, booleans, an Asset's name
                       // hash, a Node's name hash, an AssetAttribute's asset hash
    float floats[4];   // Float; Vector3
    uint8_t bytes[4];  // Colour, in storage order
    const char* text;  // String; the name of an Asset's resource whose hash is taken instead
    uint32_t words[kCatalogueMaxWords];  // Quaternion, Cylinder, Box, Plane; a Node's scope; an
                                         // AssetAttribute's attribute hash
    uint8_t wordMask;  // the words of a Quaternion, Cylinder, Box or Plane that are written
};

// A float default of a value of several words, as the word it is stored in.
constexpr uint32_t FloatWord(float value)
{
    return std::bit_cast<uint32_t>(value);
}

struct CatalogueField {
    uint32_t key;
    uint8_t typeIndex;
    uint16_t count;   // a String's buffer; 1 for every other type
    uint8_t written;  // 0: the field has no default of its own (a BitfieldEntry)
    CatalogueValue value;
};

struct CatalogueClass {
    const char* name;  // the registered name, spaces included
    int32_t base;      // index of the base class, -1 for CQEntityClass
    const char* companionName;  // null: the companion is companionHash (0 for none)
    uint32_t companionHash;
    uint32_t layoutHash;
    uint16_t firstField;
    uint16_t fieldCount;
    uint16_t firstChanged;  // changed defaults of inherited fields
    uint16_t changedCount;
    EntityClassFactory factory;
};

// What preparing the tables computes per class.
struct CatalogueClassState {
    uint32_t typeHash;
    uint32_t companionHash;
    uint32_t parentHash;
};

// One catalogue: its records, and room for what is computed from them once, at the program's
// pointer width, before the first instance is made (the descriptors of its type module).
struct CatalogueTables {
    const CatalogueClass* classes;
    uint32_t classCount;
    const CatalogueField* fields;
    uint32_t fieldCount;
    const CatalogueField* changed;
    uint32_t changedCount;
    TypeDescriptor* descriptors;
    FieldDescriptor* fieldDescriptors;
    uint16_t* changedOffsets;
    CatalogueClassState* states;
};

// The engine's catalogue, generated from engine/registry/engine_catalogue.table.
extern const CatalogueTables kEngineCatalogue;

// The engine catalogue with its descriptors, field descriptors and hashes filled in.
const CatalogueTables& PreparedEngineCatalogue();

// The index of the engine catalogue class with the type hash; -1 for a hash it does not hold.
int32_t EngineCatalogueIndex(uint32_t classHash);

struct CatalogueShape {
    uint32_t size;       // of the attribute block
    uint32_t alignment;
};
// The attribute block of the engine catalogue class with the type hash at a pointer width (4
// or 8); {0, 0} for a hash the catalogue does not hold.
CatalogueShape EngineCatalogueShape(uint32_t classHash, uint32_t pointerWidth);
// Where the class's field with the key (its own or inherited) lies in the attribute block at
// the pointer width; -1 when the class has no such field.
int32_t EngineCatalogueFieldOffset(uint32_t classHash, uint32_t key, uint32_t pointerWidth);

// Writes the defaults of the class and its bases, bases first, into a block laid out as the
// class's attribute block at the program's width.
void WriteCatalogueBlockDefaults(uint8_t* block, uint32_t classIndex);
// The attribute block's size at the program's width.
uint32_t CatalogueBlockSize(uint32_t classIndex);
uint32_t CatalogueTypeHash(uint32_t classIndex);

// What the generated classes share.
void SetCatalogueIdentity(CQEntityClass* instance, uint32_t classIndex);
int CatalogueIsDerivedFrom(uint32_t classIndex, uint32_t typeHash);
// The class's own defaults, then its changed inherited ones.
void WriteCatalogueDefaults(CQEntityClass* instance, uint32_t classIndex);
// Room for an instance: never less than the class's compiled size, whatever the laid-out size
// of the resource it is made for, so that its defaults always have their place.
void* AllocCatalogueInstance(uint32_t classIndex, const AllocParams* params, uint32_t alignment, uint32_t totalSize);

// The generated class of catalogue class `Index`, derived from its base's generated class.
template <uint32_t Index, class Base>
class CatalogueEntity : public Base {
public:
    CatalogueEntity() { SetCatalogueIdentity(this, Index); }
    int IsDerivedFrom(uint32_t typeHash) const override { return CatalogueIsDerivedFrom(Index, typeHash); }
    void InitDefaults(const AllocParams* params) override
    {
        Base::InitDefaults(params);
        WriteCatalogueDefaults(this, Index);
    }
    uint32_t GetInstanceSize() const override { return uint32_t(sizeof(CQEntityClass)) + CatalogueBlockSize(Index); }
};

// The create factory of a catalogue class: instances come from the "Entity Class" category
// unless the caller names parameters.
template <class T, uint32_t Index>
CQEntityClass* CreateCatalogueEntity(const AllocParams* params, uint32_t alignment, uint32_t totalSize)
{
    void* block = AllocCatalogueInstance(Index, params, alignment, totalSize);
    return block != nullptr ? new (block) T() : nullptr;
}
