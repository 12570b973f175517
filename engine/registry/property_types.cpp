#include "engine/registry/property_types.h"

#include "engine/registry/value_layout.h"

namespace {

struct TypeRow {
    uint32_t hash;
    uint32_t kind;
    uint16_t size;  // 0: a pointer, or a value laid out by pointer width
    uint16_t alignment;
};

constexpr uint16_t kByWidth = 0;

// In index order; sizes of 0 depend on the pointer width.
constexpr TypeRow kRows[kPropertyTypeCount] = {
    {kTypeFloat, kKindFloat, 4, 4},
    {kTypeByteBool, kKindBool, 1, 1},
    {kTypeInt8, kKindInt8, 1, 1},
    {kTypeUInt8, kKindUInt8, 1, 1},
    {kTypeInt16, kKindInt16, 2, 2},
    {kTypeUInt16, kKindUInt16, 2, 2},
    {kTypeInt32, kKindInt32, 4, 4},
    {kTypeUInt32, kKindWord, 4, 4},
    {kTypeBitfield, kKindFlags, 4, 4},
    {kTypeBitfieldEntry, kKindFlagBit, 4, 4},
    {kTypeString, kKindString, 1, 1},
    {kTypeStringCrc, kKindWord, 4, 4},
    {kTypeActionList, kKindOwnedPointer, kByWidth, kByWidth},
    // Four bytes, not a word: alignment 1.
    {kTypeColour, kKindStructured, 4, 1},
    {kTypeVector3, kKindVector, 16, 4},
    {kTypeEnum, kKindWord, 4, 4},
    {kTypeEnumSet, kKindFlags, 4, 4},
    {kTypeEnumSetEntry, kKindFlagBit, 4, 4},
    {kTypeNode, kKindStructured, kByWidth, kByWidth},
    {kTypeNodeCrc, kKindWord, 4, 4},
    {kTypeNodeAttribute, kKindStructured, kByWidth, kByWidth},
    {kTypeNodeAttributeStr, kKindStructured, kByWidth, kByWidth},
    {kTypeEntityClass, kKindStructured, kByWidth, kByWidth},
    {kTypeAsset, kKindStructured, kByWidth, kByWidth},
    {kTypeAssetAttribute, kKindStructured, 8, 4},
    {kTypeAssetAttributeStr, kKindStructured, 64, 4},
    {kTypeAssetList, kKindWord, 4, 4},
    {kTypeScriptContainer, kKindOwnedPointer, kByWidth, kByWidth},
    {kTypeDataTable, kKindOwnedPointer, kByWidth, kByWidth},
    {kTypeTransform, kKindOwnedPointer, kByWidth, kByWidth},
    {kTypeQuaternion, kKindStructured, 16, 4},
    // A sphere is its radius.
    {kTypeSphere, kKindFloat, 4, 4},
    {kTypeCylinder, kKindStructured, 16, 4},
    {kTypeBox, kKindStructured, 24, 4},
    {kTypePlane, kKindStructured, 20, 4},
    {kTypeExpression, kKindStructured, kByWidth, kByWidth},
    {kTypePointer, kKindOwnedPointer, kByWidth, kByWidth},
    {kTypeCurveValue, kKindStructured, kByWidth, kByWidth},
};

constexpr ValueShape ShapeByWidth(uint32_t index, uint32_t width)
{
    switch (index) {
    case kPropNode:
        return NodeLayout(width).whole;
    case kPropNodeAttribute:
        return NodeAttributeLayout(width).whole;
    case kPropNodeAttributeStr:
        return NodeAttributeStrLayout(width).whole;
    case kPropEntityClass:
        return EntityClassLayout(width).whole;
    case kPropAsset:
        return AssetLayout(width, 0).whole;
    case kPropExpression:
        return ConditionTreeLayout(width).whole;
    case kPropCurveValue:
        return CurveValueLayout(width, 0).whole;
    default:
        return ValueShape{width, width};  // a pointer to an owned object
    }
}

constexpr PropertyType MakeType(uint32_t hash, uint32_t kind, uint32_t size, uint32_t alignment)
{
    return PropertyType{hash, kind, uint16_t(size), uint16_t(alignment)};
}

constexpr uint32_t WidthOf(const PropertyType* types)
{
    return types[kPropPointer].size;
}

constexpr PropertyTypeTable MakeTable(uint32_t pointerWidth)
{
    PropertyTypeTable out{};
    for (uint32_t i = 0; i < kPropertyTypeCount; ++i) {
        const TypeRow& row = kRows[i];
        if (row.size != kByWidth) {
            out[i] = MakeType(row.hash, row.kind, row.size, row.alignment);
        } else {
            const ValueShape shape = ShapeByWidth(i, pointerWidth);
            out[i] = MakeType(row.hash, row.kind, shape.size, shape.alignment);
        }
    }
    return out;
}

} // namespace

// Built by the compiler: no reader can see it unfilled, whatever the order of start-up.
constinit const PropertyTypeTable PropertyTypes = MakeTable(kNativePointerWidth);

PropertyTypeTable BuildPropertyTypes(uint32_t pointerWidth)
{
    return MakeTable(pointerWidth);
}

uint32_t PropertyValueRoom(const PropertyType* types, uint32_t typeIndex, uint32_t flags, uint32_t count)
{
    if (typeIndex >= kPropertyTypeCount || count == 0)
        return 0;
    const uint32_t elements = uint32_t(types[typeIndex].size) * count;
    uint32_t form = 0;
    if (typeIndex == kPropAsset)
        form = AssetLayout(WidthOf(types), flags).whole.size;
    else if (typeIndex == kPropCurveValue)
        form = CurveValueLayout(WidthOf(types), flags).whole.size;
    return elements > form ? elements : form;
}
