#pragma once
// Where the parts of a typed designer value lie in memory. Values that hold pointers (node
// handles, instances, resource handles, owned objects) are laid out by one rule for any
// pointer width: the fields in their order, each at the next multiple of its own alignment,
// a pointer being as wide and as aligned as the width. Width 4 gives the sizes the designer
// tools were built around; the program runs at its own width, and the value structs below
// are checked against the rule at that width.

#include <cstddef>
#include <cstdint>

#include "engine/registry/property_types.h"

class CQEntityClass;
class CQResource;

constexpr uint32_t kNativePointerWidth = uint32_t(sizeof(void*));
constexpr uint32_t kNameTextLength = 32;    // names kept inside Asset and NodeAttributeStr values
constexpr uint32_t kAssetAttributeTextLength = 60;
constexpr uint32_t kAssetLevels = 5;

// The attribute flags that choose a value's form, by the type they shape.
constexpr uint32_t kAssetFlagName = kAttrFlag20;    // a 32-character name follows the form
constexpr uint32_t kAssetFlagLevels = kAttrFlag40;  // a model with detail levels
constexpr uint32_t kAssetFlagSecond = kAttrFlag80;  // a second resource and a hash array
constexpr uint32_t kCurveFlagSecondPair = kAttrFlag20;

// Lays fields out one after another.
struct FieldPlacer {
    uint32_t at = 0;
    uint32_t alignment = 1;

    constexpr uint32_t Place(uint32_t size, uint32_t fieldAlignment)
    {
        at = (at + fieldAlignment - 1) / fieldAlignment * fieldAlignment;
        if (fieldAlignment > alignment)
            alignment = fieldAlignment;
        const uint32_t offset = at;
        at += size;
        return offset;
    }
    // The size of the whole, a multiple of its alignment.
    constexpr uint32_t Size() const { return (at + alignment - 1) / alignment * alignment; }
};

struct ValueShape {
    uint32_t size;
    uint32_t alignment;
};

// {u32 name hash, i32 scope, handle}
struct NodeShape {
    uint32_t scope, handle;
    ValueShape whole;
};
constexpr NodeShape NodeLayout(uint32_t width)
{
    FieldPlacer p;
    p.Place(4, 4);
    NodeShape s{};
    s.scope = p.Place(4, 4);
    s.handle = p.Place(width, width);
    s.whole = {p.Size(), p.alignment};
    return s;
}

// {u32 node name hash, node, i32 element index, element}
struct NodeAttributeShape {
    uint32_t node, index, element;
    ValueShape whole;
};
constexpr NodeAttributeShape NodeAttributeLayout(uint32_t width)
{
    FieldPlacer p;
    p.Place(4, 4);
    NodeAttributeShape s{};
    s.node = p.Place(width, width);
    s.index = p.Place(4, 4);
    s.element = p.Place(width, width);
    s.whole = {p.Size(), p.alignment};
    return s;
}

// {u32 node name hash, node, char[32]}
struct NodeAttributeStrShape {
    uint32_t node, name;
    ValueShape whole;
};
constexpr NodeAttributeStrShape NodeAttributeStrLayout(uint32_t width)
{
    FieldPlacer p;
    p.Place(4, 4);
    NodeAttributeStrShape s{};
    s.node = p.Place(width, width);
    s.name = p.Place(kNameTextLength, 1);
    s.whole = {p.Size(), p.alignment};
    return s;
}

// {u32 class hash, instance}
struct EntityClassShape {
    uint32_t instance;
    ValueShape whole;
};
constexpr EntityClassShape EntityClassLayout(uint32_t width)
{
    FieldPlacer p;
    p.Place(4, 4);
    EntityClassShape s{};
    s.instance = p.Place(width, width);
    s.whole = {p.Size(), p.alignment};
    return s;
}

// {u32 name hash, handle, i32 mode}, then by form either the detail levels {u32 count, u32
// mesh hashes[5], float distances[5]} or the second resource {u32 hash, handle, i32 mode, u32
// hash count, u32* hashes}, then with kAssetFlagName a char[32] name. Levels win when both
// form flags are set. Offsets of the other form's fields are 0.
struct AssetShape {
    uint32_t handle, mode;
    uint32_t levelCount, meshHashes, distances;
    uint32_t secondHash, secondHandle, secondMode, hashCount, hashes;
    uint32_t name;  // 0 without kAssetFlagName
    ValueShape whole;
};
constexpr AssetShape AssetLayout(uint32_t width, uint32_t flags)
{
    FieldPlacer p;
    p.Place(4, 4);
    AssetShape s{};
    s.handle = p.Place(width, width);
    s.mode = p.Place(4, 4);
    if ((flags & kAssetFlagLevels) != 0) {
        s.levelCount = p.Place(4, 4);
        s.meshHashes = p.Place(4 * kAssetLevels, 4);
        s.distances = p.Place(4 * kAssetLevels, 4);
    } else if ((flags & kAssetFlagSecond) != 0) {
        s.secondHash = p.Place(4, 4);
        s.secondHandle = p.Place(width, width);
        s.secondMode = p.Place(4, 4);
        s.hashCount = p.Place(4, 4);
        s.hashes = p.Place(width, width);
    }
    if ((flags & kAssetFlagName) != 0)
        s.name = p.Place(kNameTextLength, 1);
    s.whole = {p.Size(), p.alignment};
    return s;
}

// {u32 curve hash, constant float or handle}, a second such pair with kCurveFlagSecondPair.
struct CurveValueShape {
    uint32_t value, secondHash, secondValue;
    ValueShape whole;
};
constexpr CurveValueShape CurveValueLayout(uint32_t width, uint32_t flags)
{
    FieldPlacer p;
    p.Place(4, 4);
    CurveValueShape s{};
    s.value = p.Place(width, width);
    if ((flags & kCurveFlagSecondPair) != 0) {
        s.secondHash = p.Place(4, 4);
        s.secondValue = p.Place(width, width);
    }
    s.whole = {p.Size(), p.alignment};
    return s;
}

// A stored condition tree: {i32 combinator, i32 N, i32 child count, i32 result mode, u32
// state, children}.
struct ConditionTreeShape {
    uint32_t state, children;
    ValueShape whole;
};
constexpr ConditionTreeShape ConditionTreeLayout(uint32_t width)
{
    FieldPlacer p;
    p.Place(4, 4);
    p.Place(4, 4);
    p.Place(4, 4);
    p.Place(4, 4);
    ConditionTreeShape s{};
    s.state = p.Place(4, 4);
    s.children = p.Place(width, width);
    s.whole = {p.Size(), p.alignment};
    return s;
}

// The value structs at the program's own width.

struct NodeValue {
    uint32_t nameHash;
    int32_t scope;
    void* handle;  // the node, the global entry or the sector, by the attribute flags
};

struct NodeAttributeValue {
    uint32_t nodeHash;
    void* node;
    int32_t index;  // -1: none
    void* element;
};

struct NodeAttributeStrValue {
    uint32_t nodeHash;
    void* node;
    char name[kNameTextLength];
};

struct EntityClassValue {
    uint32_t classHash;
    CQEntityClass* instance;
};

// {u32 asset hash, u32 attribute hash}: no pointer, the same at every width.
struct AssetAttributeValue {
    uint32_t assetHash;
    uint32_t attributeHash;
};

struct AssetValue {
    uint32_t nameHash;
    CQResource* handle;
    int32_t mode;
};

struct AssetLevelsValue {
    uint32_t nameHash;
    CQResource* handle;
    int32_t mode;
    uint32_t levelCount;
    uint32_t meshHashes[kAssetLevels];
    float distances[kAssetLevels];
};

struct AssetSecondValue {
    uint32_t nameHash;
    CQResource* handle;
    int32_t mode;
    uint32_t secondHash;
    CQResource* secondHandle;
    int32_t secondMode;
    uint32_t hashCount;
    uint32_t* hashes;  // owned by the value
};

struct CurvePair {
    uint32_t hash;  // 0: a constant
    union {
        float constant;
        CQResource* handle;
    };
};

struct ConditionTreeValue {
    int32_t combinator;
    int32_t count;
    int32_t childCount;
    int32_t resultMode;
    uint32_t state;
    void* children;
};

static_assert(offsetof(NodeValue, handle) == NodeLayout(kNativePointerWidth).handle);
static_assert(sizeof(NodeValue) == NodeLayout(kNativePointerWidth).whole.size);
static_assert(offsetof(NodeAttributeValue, index) == NodeAttributeLayout(kNativePointerWidth).index);
static_assert(offsetof(NodeAttributeValue, element) == NodeAttributeLayout(kNativePointerWidth).element);
static_assert(sizeof(NodeAttributeValue) == NodeAttributeLayout(kNativePointerWidth).whole.size);
static_assert(offsetof(NodeAttributeStrValue, name) == NodeAttributeStrLayout(kNativePointerWidth).name);
static_assert(sizeof(NodeAttributeStrValue) == NodeAttributeStrLayout(kNativePointerWidth).whole.size);
static_assert(offsetof(EntityClassValue, instance) == EntityClassLayout(kNativePointerWidth).instance);
static_assert(sizeof(EntityClassValue) == EntityClassLayout(kNativePointerWidth).whole.size);
static_assert(offsetof(AssetValue, mode) == AssetLayout(kNativePointerWidth, 0).mode);
static_assert(sizeof(AssetValue) == AssetLayout(kNativePointerWidth, 0).whole.size);
static_assert(offsetof(AssetLevelsValue, levelCount) == AssetLayout(kNativePointerWidth, kAssetFlagLevels).levelCount);
static_assert(offsetof(AssetLevelsValue, distances) == AssetLayout(kNativePointerWidth, kAssetFlagLevels).distances);
static_assert(sizeof(AssetLevelsValue) == AssetLayout(kNativePointerWidth, kAssetFlagLevels).whole.size);
static_assert(offsetof(AssetSecondValue, secondHandle) ==
              AssetLayout(kNativePointerWidth, kAssetFlagSecond).secondHandle);
static_assert(offsetof(AssetSecondValue, hashes) == AssetLayout(kNativePointerWidth, kAssetFlagSecond).hashes);
static_assert(sizeof(AssetSecondValue) == AssetLayout(kNativePointerWidth, kAssetFlagSecond).whole.size);
static_assert(sizeof(CurvePair) == CurveValueLayout(kNativePointerWidth, 0).whole.size);
static_assert(2 * sizeof(CurvePair) == CurveValueLayout(kNativePointerWidth, kCurveFlagSecondPair).whole.size);
static_assert(offsetof(ConditionTreeValue, children) == ConditionTreeLayout(kNativePointerWidth).children);
static_assert(sizeof(ConditionTreeValue) == ConditionTreeLayout(kNativePointerWidth).whole.size);
