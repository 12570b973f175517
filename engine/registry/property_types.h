#pragma once
// The property types of the reflection schema: the one table of the 38 value types that
// every designer-visible value has. Other reflection records name a type by its index here;
// the typed value code switches on the type hash, never on the index.

#include <array>
#include <cstdint>

struct PropertyType {
    uint32_t typeHash;  // the case-sensitive name hash of the type's name
    uint32_t kind;
    uint16_t size;       // of one element
    uint16_t alignment;  // given to a laid-out field of the type
};

constexpr uint32_t kPropertyTypeCount = 38;

enum PropertyTypeIndex : uint8_t {
    kPropFloat, kPropByteBool, kPropInt8, kPropUInt8, kPropInt16, kPropUInt16, kPropInt32, kPropUInt32,
    kPropBitfield, kPropBitfieldEntry, kPropString, kPropStringCrc, kPropActionList, kPropColour, kPropVector3,
    kPropEnum, kPropEnumSet, kPropEnumSetEntry, kPropNode, kPropNodeCrc, kPropNodeAttribute, kPropNodeAttributeStr,
    kPropEntityClass, kPropAsset, kPropAssetAttribute, kPropAssetAttributeStr, kPropAssetList,
    kPropScriptContainer, kPropDataTable, kPropTransform, kPropQuaternion, kPropSphere, kPropCylinder, kPropBox,
    kPropPlane, kPropExpression, kPropPointer, kPropCurveValue,
};

// Type hashes, the system's identifiers of the types (the name beside each).
constexpr uint32_t kTypeFloat = 0x0c7d2f6c;              // Float
constexpr uint32_t kTypeByteBool = 0xef5161d8;           // ByteBool
constexpr uint32_t kTypeInt8 = 0x7516cc1a;               // Int8
constexpr uint32_t kTypeUInt8 = 0x99f72546;              // UInt8
constexpr uint32_t kTypeInt16 = 0x7758ce20;              // Int16
constexpr uint32_t kTypeUInt16 = 0x66142f3d;             // UInt16
constexpr uint32_t kTypeInt32 = 0xc4ae26f3;              // Int32
constexpr uint32_t kTypeUInt32 = 0xd5e2c7ee;             // UInt32
constexpr uint32_t kTypeBitfield = 0xf8d7dd4b;           // Bitfield
constexpr uint32_t kTypeBitfieldEntry = 0x492f6769;      // BitfieldEntry
constexpr uint32_t kTypeString = 0x637bdb3e;             // String
constexpr uint32_t kTypeStringCrc = 0xc67272a8;          // StringCrc
constexpr uint32_t kTypeActionList = 0x093ec16b;         // ActionList
constexpr uint32_t kTypeColour = 0xb5f2bd7a;             // Colour
constexpr uint32_t kTypeVector3 = 0x3ae35ad1;            // Vector3
constexpr uint32_t kTypeEnum = 0x4d4219a5;               // Enum
constexpr uint32_t kTypeEnumSet = 0x38984f42;            // EnumSet
constexpr uint32_t kTypeEnumSetEntry = 0xdc36c4cf;       // EnumSetEntry
constexpr uint32_t kTypeNode = 0x31472831;               // Node
constexpr uint32_t kTypeNodeCrc = 0xda07d608;            // NodeCrc
constexpr uint32_t kTypeNodeAttribute = 0xc166a94d;      // NodeAttribute
constexpr uint32_t kTypeNodeAttributeStr = 0x351e576a;   // NodeAttributeStr
constexpr uint32_t kTypeEntityClass = 0x06923fc3;        // EntityClass
constexpr uint32_t kTypeAsset = 0xb4eb7047;              // Asset
constexpr uint32_t kTypeAssetAttribute = 0xf900ecbe;     // AssetAttribute
constexpr uint32_t kTypeAssetAttributeStr = 0x49349512;  // AssetAttributeStr
constexpr uint32_t kTypeAssetList = 0xd79f5004;          // AssetList
constexpr uint32_t kTypeScriptContainer = 0xcf14cf39;    // ScriptContainer
constexpr uint32_t kTypeDataTable = 0x27d4a3f7;          // DataTable
constexpr uint32_t kTypeTransform = 0xc3363515;          // Transform
constexpr uint32_t kTypeQuaternion = 0x83cddacd;         // Quaternion
constexpr uint32_t kTypeSphere = 0x2e73d16f;             // Sphere
constexpr uint32_t kTypeCylinder = 0x83933d08;           // Cylinder
constexpr uint32_t kTypeBox = 0x6f44efd3;                // Box
constexpr uint32_t kTypePlane = 0xc200193c;              // Plane
constexpr uint32_t kTypeExpression = 0xa82cbfa3;         // Expression
constexpr uint32_t kTypePointer = 0x1529c234;            // Pointer
constexpr uint32_t kTypeCurveValue = 0x754cc0ec;         // CurveValue
// A hash without a row of the table that designer data still carries: read as a skipped
// value and a hash, copied whole.
constexpr uint32_t kTypeSkippedHash = 0x2c7e054b;

// Value kinds.
constexpr uint32_t kKindInt8 = 0;
constexpr uint32_t kKindUInt8 = 1;
constexpr uint32_t kKindInt16 = 2;
constexpr uint32_t kKindUInt16 = 3;
constexpr uint32_t kKindInt32 = 4;
constexpr uint32_t kKindWord = 5;
constexpr uint32_t kKindFloat = 6;
constexpr uint32_t kKindString = 9;
constexpr uint32_t kKindBool = 10;
constexpr uint32_t kKindVector = 11;
constexpr uint32_t kKindFlags = 12;
constexpr uint32_t kKindFlagBit = 13;
constexpr uint32_t kKindOwnedPointer = 16;
constexpr uint32_t kKindStructured = 17;

// Attribute flags, by bit; a bit's meaning for one property type is the typed value code's.
constexpr uint32_t kAttrStatic = 0x2;        // set on every entry of the static tables
constexpr uint32_t kAttrNotRead = 0x10;      // neither read from designer data nor blended
constexpr uint32_t kAttrFlag20 = 0x20;       // Asset name, second CurveValue pair, named node, first array
constexpr uint32_t kAttrFlag40 = 0x40;       // Asset levels, sector node, second array
constexpr uint32_t kAttrFlag80 = 0x80;       // Asset second resource and hash array
constexpr uint32_t kAttrAcquire = 0x100;     // Asset: acquired when the owner is activated
constexpr uint32_t kAttrLookupFirst = 0x200; // Asset: ask the resource manager for a handle first

using PropertyTypeTable = std::array<PropertyType, kPropertyTypeCount>;

// The 38 records for values whose pointers are `pointerWidth` bytes wide (4 or 8).
PropertyTypeTable BuildPropertyTypes(uint32_t pointerWidth);

// The table at the program's own pointer width; constant from before the program starts.
extern const PropertyTypeTable PropertyTypes;

// The bytes a value of the type takes with these attribute flags and element count: the type's
// size times the count, but an Asset or CurveValue whose flags make it longer than one element
// takes at least its whole form; 0 for an element count of 0. `types` gives the width.
uint32_t PropertyValueRoom(const PropertyType* types, uint32_t typeIndex, uint32_t flags, uint32_t count);
