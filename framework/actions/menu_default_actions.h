#pragma once
// The menu default actions: the default list a menu set gives each action-list slot of its
// pages, items, components, handles, highlights and menu sectors, read from its
// Framework_MenuDefaultActions record, and the merging of those defaults into an object's own
// slots. A page's lists may hold item loops (a faFramework_LoopForEachItem ...
// faFramework_LoopNextItem bracket), which are unrolled once per item of the page.
//
// Every slot is a triple of designer fields {use own list (ByteBool), list (ActionList), merge
// mode (Enum)}. The default record holds, hash for hash, the slots of the six classes in the
// order highlight, component, handle, item, page, sector, so a target's slot is found by the
// keys of the default record's fields for it.

#include <cstdint>

struct AllocParams;
class CQActionListEntry;
class CQEntityClass;
class CQWorldNode;

namespace korvex::framework::actions {

constexpr uint32_t kMenuDefaultActionsClass = 0x9b9ce469;  // Framework_MenuDefaultActions
constexpr uint32_t kLoopForEachItemHash = 0x020881c5;      // faFramework_LoopForEachItem
constexpr uint32_t kLoopNextItemHash = 0xcb0ce631;         // faFramework_LoopNextItem
constexpr uint32_t kLoopTemplateNodeKey = 0x26ed1681;      // TemplateNode
constexpr uint32_t kLoopReverseKey = 0x6da05977;           // Reverse

// The six kinds of slot owner, in the record's order.
enum class MenuSlotKind : uint32_t { Highlight, Component, Handle, Item, Page, Sector };
constexpr uint32_t kMenuSlotKinds = 6;
constexpr uint32_t kHighlightSlots = 4;
constexpr uint32_t kComponentSlots = 4;
constexpr uint32_t kHandleSlots = 9;
constexpr uint32_t kItemSlots = 25;
constexpr uint32_t kPageSlots = 25;
constexpr uint32_t kSectorSlots = 4;
constexpr uint32_t kMenuDefaultSlots =
    kHighlightSlots + kComponentSlots + kHandleSlots + kItemSlots + kPageSlots + kSectorSlots;
static_assert(kMenuDefaultSlots == 71);

uint32_t MenuSlotCount(MenuSlotKind kind);

// The three field keys of one slot.
struct MenuSlotKeys {
    uint32_t useOwn;
    uint32_t list;
    uint32_t mode;
};
// The keys of slot `slot` of the kind, from the default record's class; false past the kind's
// slots or without the class.
bool GetMenuSlotKeys(MenuSlotKind kind, uint32_t slot, MenuSlotKeys* out);

// A slot as it lies in a designer record; null pointers for a record without the slot.
struct MenuActionSlot {
    uint8_t* useOwn;
    CQActionListEntry** list;
    int32_t* mode;
};
MenuActionSlot FindMenuActionSlot(CQEntityClass* record, MenuSlotKind kind, uint32_t slot);

// The items a page's loops are unrolled over, in page order.
class LoopItemSource {
public:
    virtual ~LoopItemSource() = default;
    virtual uint32_t GetItemCount() const = 0;
    virtual CQWorldNode* GetItemNode(uint32_t index) const = 0;
};

// The menu system's copy: pointers to the record's lists (the record owns them).
class MenuDefaultActions {
public:
    // Empties every default, then takes each slot of the record whose use-own flag is set;
    // item slots 7 and 8 and page slots 15 and 16 never take one. A null record, or one of
    // another class, leaves every default empty. 1 when the record was read.
    int Read(CQEntityClass* record, CQWorldNode* node = nullptr);
    void Clear();

    // The default of a slot, or null.
    CQActionListEntry* Get(MenuSlotKind kind, uint32_t slot) const;
    CQWorldNode* Node() const { return node_; }

    // Each form merges every slot of its kind in the target record with its default, for the
    // target's node, with the menu set's allocation parameters. The page form then unrolls the
    // loops of page slots 0-5, 9-12 and 17-22 over the page's items.
    void ApplyToPage(CQEntityClass* record, CQWorldNode* node, const LoopItemSource* items,
                     const AllocParams* params) const;
    void ApplyToItem(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const;
    void ApplyToComponent(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const;
    void ApplyToHandle(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const;
    void ApplyToSector(CQEntityClass* record, const AllocParams* params) const;
    void ApplyToHighlight(CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const;

private:
    void Apply(MenuSlotKind kind, CQEntityClass* record, CQWorldNode* node, const AllocParams* params) const;

    CQActionListEntry* sector_[kSectorSlots] = {};
    CQActionListEntry* page_[kPageSlots] = {};
    CQActionListEntry* item_[kItemSlots] = {};
    CQActionListEntry* highlight_[kHighlightSlots] = {};
    CQActionListEntry* component_[kComponentSlots] = {};
    CQActionListEntry* handle_[kHandleSlots] = {};
    CQWorldNode* node_ = nullptr;
};

// True for the page slots whose lists may hold item loops.
bool PageSlotExpandsLoops(uint32_t slot);

// Unrolls the item loops of a list: the entries between a LoopForEachItem and the next
// LoopNextItem (or the list's end) are copied once per item, in item order (reverse order when
// the loop asks), after the body, each copy's Node parameters that name the loop's template
// node retargeted to its item; the markers and the body then go. Loops are unrolled one after
// another until none is left; they do not nest: a body also ends before the next
// LoopForEachItem. The template is resolved from the page's node.
void ExpandActionListLoops(CQActionListEntry** slot, CQWorldNode* pageNode, const LoopItemSource* items,
                           const AllocParams* params);

} // namespace korvex::framework::actions
