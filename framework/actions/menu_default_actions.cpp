#include "framework/actions/menu_default_actions.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"
#include "framework/actions/action_list_helpers.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"

#include <cstring>

namespace korvex::framework::actions {

namespace {

constexpr uint32_t kFieldsPerSlot = 3;
constexpr uint32_t kSlotCounts[kMenuSlotKinds] = {kHighlightSlots, kComponentSlots, kHandleSlots,
                                                  kItemSlots,      kPageSlots,      kSectorSlots};

// Slots that never take a default and are left as the designer wrote them.
bool SlotTakesNoDefault(MenuSlotKind kind, uint32_t slot)
{
    if (kind == MenuSlotKind::Item)
        return slot == 7 || slot == 8;
    if (kind == MenuSlotKind::Page)
        return slot == 15 || slot == 16;
    return false;
}

uint32_t FirstSlotOf(MenuSlotKind kind)
{
    uint32_t first = 0;
    for (uint32_t k = 0; k < uint32_t(kind); ++k)
        first += kSlotCounts[k];
    return first;
}

struct LoopBody {
    CQActionListEntry* first = nullptr;
    CQActionListEntry* last = nullptr;
};

// The entries after `begin`, up to the one before `end`, before `stop` or the list's last
// entry, whichever comes first; empty when `begin` is the last entry or a stop follows it.
LoopBody BodyAfter(CQActionListEntry* head, CQActionListEntry* begin, CQActionListEntry* end, CQActionListEntry* stop)
{
    LoopBody body;
    for (CQActionListEntry* entry = begin->next; entry != head && entry != end && entry != stop;
         entry = entry->next) {
        if (body.first == nullptr)
            body.first = entry;
        body.last = entry;
    }
    return body;
}

// True when `end` comes after `entry` in the list's order from its head.
bool EndsAfter(CQActionListEntry* head, CQActionListEntry* entry, CQActionListEntry* end)
{
    for (CQActionListEntry* at = entry->next; at != head; at = at->next)
        if (at == end)
            return true;
    return false;
}

struct LoopMarker {
    CQWorldNode* templateNode = nullptr;
    bool reverse = false;
};

LoopMarker ReadLoopMarker(CQActionListEntry* begin, CQWorldNode* pageNode)
{
    LoopMarker marker;
    PropertyRef property = PropertyRef::Init();
    if (begin->FindProperty(kLoopTemplateNodeKey, &property) != 0 && property.address != nullptr) {
        NodeValue value{};
        std::memcpy(&value, property.address, sizeof value);
        marker.templateNode = ResolveNodeValue(&value, pageNode);
    }
    property = PropertyRef::Init();
    if (begin->FindProperty(kLoopReverseKey, &property) != 0 && property.address != nullptr)
        marker.reverse = *static_cast<const uint8_t*>(property.address) != 0;
    return marker;
}

} // namespace

uint32_t MenuSlotCount(MenuSlotKind kind)
{
    return uint32_t(kind) < kMenuSlotKinds ? kSlotCounts[uint32_t(kind)] : 0;
}

bool GetMenuSlotKeys(MenuSlotKind kind, uint32_t slot, MenuSlotKeys* out)
{
    if (slot >= MenuSlotCount(kind))
        return false;
    const TypeDescriptor* record = FindFrameworkDataClass(kMenuDefaultActionsClass);
    if (record == nullptr || record->fieldCount != kMenuDefaultSlots * kFieldsPerSlot)
        return false;
    const FieldDescriptor* fields = FrameworkFieldDescriptors() + record->firstField;
    const uint32_t at = (FirstSlotOf(kind) + slot) * kFieldsPerSlot;
    *out = MenuSlotKeys{fields[at].nameHash, fields[at + 1].nameHash, fields[at + 2].nameHash};
    return true;
}

MenuActionSlot FindMenuActionSlot(CQEntityClass* record, MenuSlotKind kind, uint32_t slot)
{
    MenuSlotKeys keys{};
    if (record == nullptr || !GetMenuSlotKeys(kind, slot, &keys))
        return MenuActionSlot{nullptr, nullptr, nullptr};
    uint8_t* list = FindFrameworkField(record, keys.list);
    return MenuActionSlot{FindFrameworkField(record, keys.useOwn), reinterpret_cast<CQActionListEntry**>(list),
                          reinterpret_cast<int32_t*>(FindFrameworkField(record, keys.mode))};
}

void MenuDefaultActions::Clear()
{
    *this = MenuDefaultActions{};
}

int MenuDefaultActions::Read(CQEntityClass* record, CQWorldNode* node)
{
    Clear();
    if (record == nullptr ||
        (record->typeHash != kMenuDefaultActionsClass && record->IsDerivedFrom(kMenuDefaultActionsClass) == 0))
        return 0;
    node_ = node;
    CQActionListEntry** targets[kMenuSlotKinds] = {highlight_, component_, handle_, item_, page_, sector_};
    for (uint32_t k = 0; k < kMenuSlotKinds; ++k) {
        const auto kind = MenuSlotKind(k);
        for (uint32_t s = 0; s < kSlotCounts[k]; ++s) {
            if (SlotTakesNoDefault(kind, s))
                continue;
            const MenuActionSlot slot = FindMenuActionSlot(record, kind, s);
            // In this record the flag says that the default is given.
            if (slot.useOwn != nullptr && slot.list != nullptr && *slot.useOwn != 0)
                targets[k][s] = *slot.list;
        }
    }
    return 1;
}

CQActionListEntry* MenuDefaultActions::Get(MenuSlotKind kind, uint32_t slot) const
{
    if (slot >= MenuSlotCount(kind))
        return nullptr;
    CQActionListEntry* const* sources[kMenuSlotKinds] = {highlight_, component_, handle_, item_, page_, sector_};
    return sources[uint32_t(kind)][slot];
}

void MenuDefaultActions::Apply(MenuSlotKind kind, CQEntityClass* record, CQWorldNode* node,
                               const AllocParams* params) const
{
    if (record == nullptr)
        return;
    for (uint32_t s = 0; s < MenuSlotCount(kind); ++s) {
        // These slots keep their own lists: they take no default, and merging would empty them.
        if (SlotTakesNoDefault(kind, s))
            continue;
        const MenuActionSlot slot = FindMenuActionSlot(record, kind, s);
        if (slot.list == nullptr)
            continue;
        MergeDefaultActionList(slot.useOwn != nullptr ? *slot.useOwn : 0, slot.mode != nullptr ? *slot.mode : 0,
                               slot.list, Get(kind, s), node, params);
    }
}

void MenuDefaultActions::ApplyToPage(CQEntityClass* record, CQWorldNode* node, const LoopItemSource* items,
                                     const AllocParams* params) const
{
    Apply(MenuSlotKind::Page, record, node, params);
    if (record == nullptr)
        return;
    for (uint32_t s = 0; s < kPageSlots; ++s) {
        if (!PageSlotExpandsLoops(s))
            continue;
        const MenuActionSlot slot = FindMenuActionSlot(record, MenuSlotKind::Page, s);
        if (slot.list != nullptr)
            ExpandActionListLoops(slot.list, node, items, params);
    }
}

void MenuDefaultActions::ApplyToItem(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const
{
    Apply(MenuSlotKind::Item, record, node, params);
}

void MenuDefaultActions::ApplyToComponent(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const
{
    Apply(MenuSlotKind::Component, record, node, params);
}

void MenuDefaultActions::ApplyToHandle(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const
{
    Apply(MenuSlotKind::Handle, record, node, params);
}

void MenuDefaultActions::ApplyToSector(CQEntityClass* record, const AllocParams* params) const
{
    Apply(MenuSlotKind::Sector, record, nullptr, params);
}

void MenuDefaultActions::ApplyToHighlight(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const
{
    Apply(MenuSlotKind::Highlight, record, node, params);
}

bool PageSlotExpandsLoops(uint32_t slot)
{
    return slot <= 5 || (slot >= 9 && slot <= 12) || (slot >= 17 && slot <= 22);
}

void ExpandActionListLoops(CQActionListEntry** slot, CQWorldNode* pageNode, const LoopItemSource* items,
                           const AllocParams* params)
{
    if (slot == nullptr)
        return;
    const uint32_t itemCount = items != nullptr ? items->GetItemCount() : 0;
    // Each round removes at least one marker, so the rounds end.
    for (;;) {
        CQActionListEntry* begin = FindEntryByName(*slot, kLoopForEachItemHash, nullptr);
        CQActionListEntry* end = FindEntryByName(*slot, kLoopNextItemHash, nullptr);
        if (begin == nullptr) {
            // A closing marker without an opening one goes, and nothing is unrolled.
            if (end != nullptr)
                Remove(slot, end);
            return;
        }
        // Loops do not nest: a body ends before the next opening marker, and a closing marker
        // after that one is that loop's. Copying markers into the bodies would make every
        // unclosed loop copy all the loops after it, without end.
        CQActionListEntry* nextBegin = FindEntryByName(*slot, kLoopForEachItemHash, begin);
        if (nextBegin != nullptr && (end == nullptr || EndsAfter(*slot, nextBegin, end)))
            end = nullptr;
        const LoopMarker marker = ReadLoopMarker(begin, pageNode);
        const LoopBody body = BodyAfter(*slot, begin, end, nextBegin);
        Remove(slot, begin);
        if (end != nullptr)
            Remove(slot, end);
        if (body.first == nullptr)
            continue;
        CQActionListEntry* last = body.last;
        for (uint32_t n = 0; n < itemCount; ++n) {
            CQWorldNode* itemNode = items->GetItemNode(marker.reverse ? itemCount - 1 - n : n);
            for (CQActionListEntry* entry = body.first;; entry = entry->next) {
                CQActionListEntry* copy = InsertClone(entry, last, marker.templateNode, itemNode, params);
                if (copy != nullptr)
                    last = copy;
                if (entry == body.last)
                    break;
            }
        }
        for (CQActionListEntry* entry = body.first;;) {
            CQActionListEntry* next = entry->next;
            const bool wasLast = entry == body.last;
            Remove(slot, entry);
            if (wasLast)
                break;
            entry = next;
        }
    }
}

} // namespace korvex::framework::actions
