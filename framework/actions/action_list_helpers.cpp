#include "framework/actions/action_list_helpers.h"

#include "engine/designer/action_list.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"

namespace korvex::framework::actions {

namespace {

CQSector* SectorOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
}

// Links `entry` (a ring of one) in after `after`.
void LinkAfter(CQActionListEntry* after, CQActionListEntry* entry)
{
    entry->previous = after;
    entry->next = after->next;
    after->next->previous = entry;
    after->next = entry;
}

// Only the copy's own Node parameters are looked at, found through its property walk: a word
// of another field that happens to equal the template's name hash is no reference.
void RetargetNodeParameters(CQActionListEntry* copy, CQWorldNode* templateNode, CQWorldNode* itemNode)
{
    const uint32_t templateHash = templateNode->NameHash();
    PropertyIterator iterator{0, 0, PropertyRef::Init()};
    while (copy->NextProperty(&iterator) != 0) {
        const PropertyRef& property = iterator.current;
        if (property.type.typeHash != kTypeNode || property.indirect != 0 || property.address == nullptr)
            continue;
        auto* values = static_cast<NodeValue*>(property.address);
        for (uint32_t i = 0; i < property.count; ++i) {
            NodeValue* value = &values[i];
            if (value->nameHash != templateHash || ResolveNodeValue(value, itemNode) != templateNode)
                continue;
            PointNodeValueAt(value, itemNode);
        }
    }
}

} // namespace

uint32_t EntryNameHash(const CQActionListEntry* entry)
{
    return entry != nullptr && entry->feature != nullptr ? entry->feature->nameHash : 0;
}

CQActionListEntry* FindEntryByName(CQActionListEntry* head, uint32_t nameHash, CQActionListEntry* after)
{
    if (head == nullptr)
        return nullptr;
    CQActionListEntry* entry = head;
    if (after != nullptr) {
        if (after->next == head)
            return nullptr;
        entry = after->next;
    }
    do {
        if (EntryNameHash(entry) == nameHash)
            return entry;
        entry = entry->next;
    } while (entry != head);
    return nullptr;
}

CQActionListEntry* InsertClone(CQActionListEntry* entry, CQActionListEntry* after, CQWorldNode* templateNode,
                               CQWorldNode* itemNode, const AllocParams* params)
{
    if (entry == nullptr)
        return nullptr;
    // The engine copies whole rings: the entry is copied alone and then put back.
    CQActionListEntry* place = entry->previous != entry ? entry->previous : nullptr;
    Unlink(entry);
    CQActionListEntry* copy = CloneActionList(entry, SectorOf(itemNode), itemNode, params);
    if (place != nullptr)
        LinkAfter(place, entry);
    if (copy == nullptr)
        return nullptr;
    if (after != nullptr)
        LinkAfter(after, copy);
    if (templateNode != nullptr && itemNode != nullptr)
        RetargetNodeParameters(copy, templateNode, itemNode);
    return copy;
}

void Unlink(CQActionListEntry* entry)
{
    if (entry == nullptr || entry->next == entry)
        return;
    entry->previous->next = entry->next;
    entry->next->previous = entry->previous;
    entry->next = entry;
    entry->previous = entry;
}

uint32_t Count(const CQActionListEntry* head)
{
    if (head == nullptr)
        return 0;
    uint32_t count = 0;
    const CQActionListEntry* entry = head;
    do {
        ++count;
        entry = entry->next;
    } while (entry != head);
    return count;
}

CQActionListEntry* EntryAt(CQActionListEntry* head, uint32_t index)
{
    if (head == nullptr)
        return nullptr;
    CQActionListEntry* entry = head;
    for (uint32_t i = 0; i < index; ++i) {
        entry = entry->next;
        if (entry == head)
            return nullptr;
    }
    return entry;
}

void Remove(CQActionListEntry** head, CQActionListEntry* entry)
{
    if (entry == nullptr)
        return;
    if (head != nullptr && *head == entry)
        *head = entry->next != entry ? entry->next : nullptr;
    Unlink(entry);
    entry->ReleaseResources();
    delete entry;
}

void AppendList(CQActionListEntry* receiving, CQActionListEntry* appended)
{
    if (receiving == nullptr)
        return;
    while (appended != nullptr) {
        CQActionListEntry* entry = appended;
        appended = entry->next != entry ? entry->next : nullptr;
        Unlink(entry);
        receiving->LinkBefore(entry);
    }
}

void MergeDefaultActionList(int32_t useOwn, int32_t mode, CQActionListEntry** slot, CQActionListEntry* defaultList,
                            CQWorldNode* node, const AllocParams* params)
{
    if (slot == nullptr)
        return;
    CQSector* sector = SectorOf(node);
    if (useOwn == 0) {
        DestroyActionList(*slot);
        *slot = CloneActionList(defaultList, sector, node, params);
        return;
    }
    if (*slot == nullptr) {
        if (mode != kMergeOwnOnly)
            *slot = CloneActionList(defaultList, sector, node, params);
        return;
    }
    if (defaultList == nullptr)
        return;
    if (mode == kMergeOwnFirst) {
        AppendList(*slot, CloneActionList(defaultList, sector, node, params));
    } else if (mode == kMergeDefaultsFirst) {
        CQActionListEntry* merged = CloneActionList(defaultList, sector, node, params);
        CQActionListEntry* own = CloneActionList(*slot, sector, node, params);
        if (merged == nullptr) {
            merged = own;
        } else {
            AppendList(merged, own);
        }
        if (merged == nullptr)
            return;  // no copy could be made: the own list stays
        DestroyActionList(*slot);
        *slot = merged;
    }
}

} // namespace korvex::framework::actions
