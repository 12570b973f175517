#pragma once
// Small operations on circular action lists (a list is named by its head entry; an empty list
// is a null head), and the merging of a designer's own list with a menu default list by the
// slot's merge mode. Copies are made with the engine's list cloning for a node and its sector.

#include <cstdint>

struct AllocParams;
class CQActionListEntry;
class CQWorldNode;

namespace korvex::framework::actions {

// How a slot's own list and its default are combined.
enum MergeMode : int32_t {
    kMergeDefaultsFirst = 0,
    kMergeOwnFirst = 1,
    kMergeOwnOnly = 2,
};

// The feature-action name hash of an entry (0 for an entry without a feature).
uint32_t EntryNameHash(const CQActionListEntry* entry);

// The first entry with the name hash, from the head, or from the entry after `after` when it
// is given; null when none matches, or when `after` is the last entry.
CQActionListEntry* FindEntryByName(CQActionListEntry* head, uint32_t nameHash, CQActionListEntry* after);

// A copy of the entry alone, made for the item node (and its sector), linked after `after`
// (standing alone when `after` is null). With both nodes given, each Node parameter of the
// copy that names the template node is made to name the item node.
CQActionListEntry* InsertClone(CQActionListEntry* entry, CQActionListEntry* after, CQWorldNode* templateNode,
                               CQWorldNode* itemNode, const AllocParams* params);

// Takes the entry out of its ring, leaving it a ring of one.
void Unlink(CQActionListEntry* entry);
uint32_t Count(const CQActionListEntry* head);
// The entry `index` steps from the head; null past the end.
CQActionListEntry* EntryAt(CQActionListEntry* head, uint32_t index);
// Unlinks and deletes the entry; the head moves on when it is the entry (null when it was the
// only one).
void Remove(CQActionListEntry** head, CQActionListEntry* entry);
// Links the entries of `appended`, from its head on, one by one at the end of `receiving`.
void AppendList(CQActionListEntry* receiving, CQActionListEntry* appended);

// Builds a slot's list from its own list and the default: with use own clear the slot ends
// with a copy of the default (or empty); with use own set, mode 0 gives [default, own], mode
// 1 [own, default], mode 2 the own list, and any other mode keeps an own list as it is. An
// empty slot with use own set takes a copy of the default unless the mode is 2. Copies are
// made for the node (none: no node and no sector) with the allocation parameters.
void MergeDefaultActionList(int32_t useOwn, int32_t mode, CQActionListEntry** slot, CQActionListEntry* defaultList,
                            CQWorldNode* node, const AllocParams* params);

} // namespace korvex::framework::actions
