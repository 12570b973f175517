#include "engine/designer/feature_property_table.h"

#include <cassert>

namespace {

// Slots stay at most half full, so a probe meets an empty slot soon.
uint32_t SlotCountFor(uint32_t entries)
{
    uint32_t slots = 1;
    while (slots < entries * 2)
        slots *= 2;
    return slots;
}

template <class Test>
bool AnyParam(const PropertyView& view, Test test)
{
    for (uint32_t i = view.first; i < view.end; ++i) {
        if (test(PropertyTypes[view.table->entries[i].typeIndex].typeHash))
            return true;
    }
    return false;
}

bool OwnsNested(uint32_t typeHash)
{
    return typeHash == kTypeActionList || typeHash == kTypeExpression;
}

} // namespace

FeaturePropertyTable::FeaturePropertyTable(std::initializer_list<FeatureParamList> classes)
{
    for (const FeatureParamList& list : classes) {
        const auto first = uint32_t(entries_.size());
        for (uint32_t i = 0; i < list.count; ++i) {
            const FeatureParam& param = list.params[i];
            const PropertyType& type = PropertyTypes[param.typeIndex];
            records_.push_back(AttributeRecord{param.mask, param.count, param.flags | kAttrStatic, param.range});
            entries_.push_back(PropertyEntry{param.nameHash, param.offset, uint16_t(type.size * param.count),
                                             param.typeIndex, 0, uint16_t(records_.size() - 1)});
        }
        views_.push_back(PropertyView{&table_, first, uint32_t(entries_.size())});
    }
    assert(entries_.size() < 0x7fff && "slot indices are 16-bit");
    slots_.assign(SlotCountFor(uint32_t(entries_.size())), kEmptySlot);
    const uint32_t mask = uint32_t(slots_.size()) - 1;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        uint32_t slot = entries_[i].nameHash & mask;
        while (slots_[slot] != kEmptySlot)
            slot = (slot + 1) & mask;
        slots_[slot] = int16_t(i);
    }
    table_ = PropertyTable{slots_.data(), 0, entries_.data(), records_.data(), mask};
}

bool ViewNeedsActivate(const PropertyView& view)
{
    return AnyParam(view, [](uint32_t typeHash) { return typeHash == kTypeNode || OwnsNested(typeHash); });
}

bool ViewNeedsBind(const PropertyView& view)
{
    return AnyParam(view, [](uint32_t typeHash) { return typeHash == kTypeAsset || OwnsNested(typeHash); });
}
