#pragma once
// The property tables of feature classes: each class lists its parameters in order (name
// hash, offset in its parameter block, property type, count, attribute flags); a module puts
// the lists of all its classes into one shared table with one open-addressing hash of the
// name hashes, and each class sees its own entries through a view.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/registry/property_view.h"

struct FeatureParam {
    uint32_t nameHash;
    uint16_t offset;     // in the class's parameter block
    uint8_t typeIndex;   // PropertyTypeIndex
    uint32_t count = 1;  // a String's buffer length
    uint32_t flags = 0;  // attribute flags
    uint32_t mask = kWholeValueMask;  // a BitfieldEntry's bit
    const void* range = nullptr;
};

struct FeatureParamList {
    const FeatureParam* params;
    uint32_t count;
};

template <uint32_t N>
constexpr FeatureParamList ParamsOf(const FeatureParam (&params)[N])
{
    return FeatureParamList{params, N};
}
constexpr FeatureParamList kNoFeatureParams = {nullptr, 0};

class FeaturePropertyTable {
public:
    // Class i of the list gets view i, over its entries in its declared order.
    explicit FeaturePropertyTable(std::initializer_list<FeatureParamList> classes);
    FeaturePropertyTable(const FeaturePropertyTable&) = delete;
    FeaturePropertyTable& operator=(const FeaturePropertyTable&) = delete;

    const PropertyView& View(uint32_t classIndex) const { return views_[classIndex]; }
    const PropertyTable& Table() const { return table_; }

private:
    std::vector<int16_t> slots_;
    std::vector<PropertyEntry> entries_;
    std::vector<AttributeRecord> records_;
    PropertyTable table_{};
    std::vector<PropertyView> views_;
};

// What the bulk operations of a class with these parameters must do: activation for node
// references, nested lists and condition trees; binding and release for assets, nested lists
// and condition trees.
bool ViewNeedsActivate(const PropertyView& view);
bool ViewNeedsBind(const PropertyView& view);
