// The property-type table, and the one layout rule of typed values at pointer widths 4 and 8:
// width 4 must give the sizes and offsets the designer tools were built around.

#include "engine/registry/property_types.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/registry/value_layout.h"
#include "platform/kernel/base/name_hash.h"

namespace {

struct TypeRow {
    const char* name;
    uint32_t hash;
    uint32_t kind;
    uint16_t size;
    uint16_t alignment;
};

// The table as the designer tools know it (pointer width 4).
const TypeRow kWidth4Table[kPropertyTypeCount] = {
    {"Float", 0x0c7d2f6c, 6, 4, 4},          {"ByteBool", 0xef5161d8, 10, 1, 1},
    {"Int8", 0x7516cc1a, 0, 1, 1},           {"UInt8", 0x99f72546, 1, 1, 1},
    {"Int16", 0x7758ce20, 2, 2, 2},          {"UInt16", 0x66142f3d, 3, 2, 2},
    {"Int32", 0xc4ae26f3, 4, 4, 4},          {"UInt32", 0xd5e2c7ee, 5, 4, 4},
    {"Bitfield", 0xf8d7dd4b, 12, 4, 4},      {"BitfieldEntry", 0x492f6769, 13, 4, 4},
    {"String", 0x637bdb3e, 9, 1, 1},         {"StringCrc", 0xc67272a8, 5, 4, 4},
    {"ActionList", 0x093ec16b, 16, 4, 4},    {"Colour", 0xb5f2bd7a, 17, 4, 1},
    {"Vector3", 0x3ae35ad1, 11, 16, 4},      {"Enum", 0x4d4219a5, 5, 4, 4},
    {"EnumSet", 0x38984f42, 12, 4, 4},       {"EnumSetEntry", 0xdc36c4cf, 13, 4, 4},
    {"Node", 0x31472831, 17, 12, 4},         {"NodeCrc", 0xda07d608, 5, 4, 4},
    {"NodeAttribute", 0xc166a94d, 17, 16, 4}, {"NodeAttributeStr", 0x351e576a, 17, 40, 4},
    {"EntityClass", 0x06923fc3, 17, 8, 4},   {"Asset", 0xb4eb7047, 17, 12, 4},
    {"AssetAttribute", 0xf900ecbe, 17, 8, 4}, {"AssetAttributeStr", 0x49349512, 17, 64, 4},
    {"AssetList", 0xd79f5004, 5, 4, 4},      {"ScriptContainer", 0xcf14cf39, 16, 4, 4},
    {"DataTable", 0x27d4a3f7, 16, 4, 4},     {"Transform", 0xc3363515, 16, 4, 4},
    {"Quaternion", 0x83cddacd, 17, 16, 4},   {"Sphere", 0x2e73d16f, 6, 4, 4},
    {"Cylinder", 0x83933d08, 17, 16, 4},     {"Box", 0x6f44efd3, 17, 24, 4},
    {"Plane", 0xc200193c, 17, 20, 4},        {"Expression", 0xa82cbfa3, 17, 24, 4},
    {"Pointer", 0x1529c234, 16, 4, 4},       {"CurveValue", 0x754cc0ec, 17, 8, 4},
};

TEST(PropertyTypes, AtWidthFourTheTableIsTheDesignersTable)
{
    const PropertyTypeTable types = BuildPropertyTypes(4);
    for (uint32_t i = 0; i < kPropertyTypeCount; ++i) {
        SCOPED_TRACE(kWidth4Table[i].name);
        EXPECT_EQ(types[i].typeHash, kWidth4Table[i].hash);
        EXPECT_EQ(types[i].kind, kWidth4Table[i].kind);
        EXPECT_EQ(types[i].size, kWidth4Table[i].size);
        EXPECT_EQ(types[i].alignment, kWidth4Table[i].alignment);
    }
}

// The type hashes are the system's identifiers, taken as they stand: a table built from the
// names by the case-folding name hash would break every type switch.
TEST(PropertyTypes, TypeHashesAreTheSystemsIdentifiersNotHashesOfTheNames)
{
    EXPECT_NE(HashName("Float"), 0x0c7d2f6cu);
    EXPECT_EQ(PropertyTypes[kPropFloat].typeHash, 0x0c7d2f6cu);
    EXPECT_EQ(PropertyTypes[kPropCurveValue].typeHash, 0x754cc0ecu);
}

// At the program's width the values that hold pointers grow; nothing else changes.
TEST(PropertyTypes, AtWidthEightOnlyValuesWithPointersGrow)
{
    const PropertyTypeTable narrow = BuildPropertyTypes(4);
    const PropertyTypeTable wide = BuildPropertyTypes(8);
    struct Grown {
        uint32_t index;
        uint16_t size;
    };
    const Grown grown[] = {
        {kPropActionList, 8},  {kPropNode, 16},       {kPropNodeAttribute, 32}, {kPropNodeAttributeStr, 48},
        {kPropEntityClass, 16}, {kPropAsset, 24},     {kPropScriptContainer, 8}, {kPropDataTable, 8},
        {kPropTransform, 8},   {kPropExpression, 32}, {kPropPointer, 8},         {kPropCurveValue, 16},
    };
    for (uint32_t i = 0; i < kPropertyTypeCount; ++i) {
        uint16_t expected = narrow[i].size;
        uint16_t alignment = narrow[i].alignment;
        for (const Grown& g : grown) {
            if (g.index == i) {
                expected = g.size;
                alignment = 8;
            }
        }
        EXPECT_EQ(wide[i].size, expected) << kWidth4Table[i].name;
        EXPECT_EQ(wide[i].alignment, alignment) << kWidth4Table[i].name;
        EXPECT_EQ(wide[i].typeHash, narrow[i].typeHash);
    }
    for (uint32_t i = 0; i < kPropertyTypeCount; ++i)
        EXPECT_EQ(PropertyTypes[i].size, BuildPropertyTypes(kNativePointerWidth)[i].size);
}

// Where an Asset's parts lie by its form, at width 4: 12 bytes plain; levels at 12 with the
// hashes at 16 and distances at 36 (56 bytes); a second resource at 12 (32 bytes); the name
// at 12, 56 or 32.
TEST(PropertyTypes, AssetFormsAtWidthFourLieWhereTheToolsPutThem)
{
    struct Case {
        uint32_t flags;
        uint32_t name;
        uint32_t size;
    };
    const Case cases[] = {
        {0, 0, 12},
        {kAssetFlagName, 12, 44},
        {kAssetFlagLevels, 0, 56},
        {kAssetFlagLevels | kAssetFlagName, 56, 88},
        {kAssetFlagSecond, 0, 32},
        {kAssetFlagSecond | kAssetFlagName, 32, 64},
    };
    for (const Case& c : cases) {
        const AssetShape shape = AssetLayout(4, c.flags);
        EXPECT_EQ(shape.name, c.name) << std::hex << c.flags;
        EXPECT_EQ(shape.whole.size, c.size) << std::hex << c.flags;
    }
    const AssetShape levels = AssetLayout(4, kAssetFlagLevels);
    EXPECT_EQ(levels.levelCount, 12u);
    EXPECT_EQ(levels.meshHashes, 16u);
    EXPECT_EQ(levels.distances, 36u);
    const AssetShape second = AssetLayout(4, kAssetFlagSecond);
    EXPECT_EQ(second.secondHash, 12u);
    EXPECT_EQ(second.secondHandle, 16u);
    EXPECT_EQ(second.secondMode, 20u);
    EXPECT_EQ(second.hashCount, 24u);
    EXPECT_EQ(second.hashes, 28u);
    // The other structured values at width 4.
    EXPECT_EQ(NodeLayout(4).handle, 8u);
    EXPECT_EQ(NodeAttributeLayout(4).index, 8u);
    EXPECT_EQ(NodeAttributeLayout(4).element, 12u);
    EXPECT_EQ(NodeAttributeStrLayout(4).name, 8u);
    EXPECT_EQ(CurveValueLayout(4, kCurveFlagSecondPair).secondHash, 8u);
    EXPECT_EQ(CurveValueLayout(4, kCurveFlagSecondPair).secondValue, 12u);
    EXPECT_EQ(CurveValueLayout(4, kCurveFlagSecondPair).whole.size, 16u);
}

// A value's room is its elements, but an Asset or CurveValue form longer than one element
// takes its whole form.
TEST(PropertyTypes, ValueRoomCoversTheWholeForm)
{
    const PropertyTypeTable types = BuildPropertyTypes(4);
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t flags;
        uint32_t count;
        uint32_t room;
    };
    const Case cases[] = {
        {"string of 32", kPropString, 0, 32, 32},
        {"three bytes", kPropUInt8, 0, 3, 3},
        {"no elements", kPropFloat, 0, 0, 0},
        {"plain asset", kPropAsset, 0, 1, 12},
        {"asset with levels", kPropAsset, kAssetFlagLevels, 1, 56},
        {"asset with levels and name", kPropAsset, kAssetFlagLevels | kAssetFlagName, 1, 88},
        {"eight plain assets", kPropAsset, kAssetFlagLevels, 8, 96},
        {"curve pair", kPropCurveValue, 0, 1, 8},
        {"two curve pairs", kPropCurveValue, kCurveFlagSecondPair, 1, 16},
        {"unknown type", kPropertyTypeCount, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropertyValueRoom(types.data(), c.type, c.flags, c.count), c.room) << c.what;
}

} // namespace
