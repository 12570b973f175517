#pragma once
// The menu item base: the selectable element of a menu page (a button, a toggle, a value, a
// list), an overlay behaviour configured by its node's Framework_MenuItem data. The item keeps
// a small state (locked, hidden, selected and a few more bits, with a stored value), runs its
// designer lists on the menu's action-list runner when that state changes, and announces each
// change on the menu system's event source. The item classes of the menus derive from it.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/overlays/behaviour_overlay.h"
#include "maths/array.h"
#include "maths/typed_message.h"

class CActionListRunner;
class CMessageBroadcaster;
class CQActionListEntry;
class CQEntityClass;
class CUser;
class CursorRegionSet;
class MenuSystem;

namespace korvex::framework::cursor {
class CCursor;
}

// Objects made under a framework allocation id end through `delete`, which hands the block
// back to the allocator it came from.
struct FrameworkObject {
    static void operator delete(void* block);
};

namespace korvex::framework::menu {

class MenuItem;

// The designer class of items and the fields the item base reads.
constexpr uint32_t kMenuItemClass = 0x62649d09;  // Framework_MenuItem
constexpr uint32_t kMenuItemIdKey = 0x7424930d;
constexpr uint32_t kMenuItemNavigationKey = 0x966a03d8;
constexpr uint32_t kMenuItemAutoLinkKey = 0x3a52fdb0;
constexpr uint32_t kMenuItemWrapLinksKey = 0xa1d85427;
constexpr uint32_t kMenuItemLinkConeKey = 0xd1fe09f7;
constexpr uint32_t kMenuItemLinkKeys[4] = {0xcec54b41, 0x46373685, 0x137ac4d0, 0xe3098261};
constexpr uint32_t kMenuItemInitiallyLockedKey = 0x9b971f1a;
constexpr uint32_t kMenuItemInitiallyHiddenKey = 0xb98931c0;
constexpr uint32_t kMenuItemCursorModeKey = 0x949b229f;
// The component class whose nodes below an item become its pointer regions.
constexpr uint32_t kMenuComponentClass = 0xead9f574;  // Framework_MenuComponent

// Cursor modes.
constexpr int32_t kItemCursorNormal = 0;
constexpr int32_t kItemCursorNone = 1;
constexpr int32_t kItemCursorOnly = 2;

// The item's 25 designer list groups.
enum MenuItemGroup : uint32_t {
    kGroupAccept = 0,
    kGroupPointerPress = 1,
    kGroupOtherInput = 2,
    kGroupSelected = 9,
    kGroupDeselected = 10,
    kGroupRefresh = 11,
    kGroupLockedSelected = 12,
    kGroupLockedDeselected = 13,
    kGroupLockedRefresh = 14,
    kGroupHorizontalLow = 15,
    kGroupHorizontalHigh = 16,
    kGroupVerticalLow = 17,
    kGroupVerticalHigh = 18,
    kGroupBecomesLocked = 19,
    kGroupBecomesUnlocked = 20,
    kGroupPageEnter = 21,
    kGroupPageExit = 22,
    kGroupPageEnterAlternate = 23,
    kGroupPageExitAlternate = 24,
};
constexpr uint32_t kMenuItemGroups = 25;

// Bits of the item's state byte.
constexpr uint8_t kItemLocked = 0x01;
constexpr uint8_t kItemLockChanged = 0x02;
constexpr uint8_t kItemHidden = 0x04;
constexpr uint8_t kItemSelected = 0x08;
constexpr uint8_t kItemValuePending = 0x10;
constexpr uint8_t kItemCommon = 0x20;
constexpr uint8_t kItemPressDisabled = 0x40;

// Selection flags handed to Select: highlighted directly, no other item lost the selection,
// the page was made current, then the move along link 0, 1, 2 or 3.
constexpr uint32_t kSelectDirect = 0x01;
constexpr uint32_t kSelectAlone = 0x02;
constexpr uint32_t kSelectMadeCurrent = 0x04;
constexpr uint32_t kSelectAlongLink0 = 0x08;

// The item's state: the state byte and the stored value. The value holds what the item
// classes keep there (an index, a dragging controller), so it is pointer-wide.
class MenuItemState : public FrameworkObject {
public:
    virtual ~MenuItemState() = default;

    // Sets the bit (0..7) for value 1 and clears it otherwise; whether it changed.
    bool SetBit(uint32_t bit, int value);
    // Bit 0; when it changed, bit 1 flips.
    bool SetLocked(int value);
    bool Has(uint8_t mask) const { return (flag & mask) != 0; }

    uint8_t flag = 0;
    uintptr_t word = 0;
};

// The state with one more flag byte, whose bit 0 starts clear.
class MenuItemFlagState : public MenuItemState {
public:
    static constexpr uint8_t kExtraBit = 0x1;
    ~MenuItemFlagState() override { extra = 0; }
    uint8_t extra = 0;
};

// The state holding a sized array of words under the item's allocation id.
class MenuItemListState : public MenuItemState {
public:
    explicit MenuItemListState(int32_t allocId);
    CQArray<uint32_t> values;
};

// What points an item at its pointer regions.
class MenuItemCursorAdapter : public FrameworkObject {
public:
    explicit MenuItemCursorAdapter(CursorRegionSet* set) : regions(set) {}
    virtual ~MenuItemCursorAdapter() = default;
    CursorRegionSet* regions;
};

// {width, height} of the item's rectangle.
struct MenuItemAnchorRecord {
    float width = 0.0f;
    float height = 0.0f;
};

// Posted on the menu system's event source, each with the item.
class MenuItemLockChangedMessage : public TypedDelegate<MenuItemLockChangedMessage> {
public:
    explicit MenuItemLockChangedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};
class MenuItemHiddenMessage : public TypedDelegate<MenuItemHiddenMessage> {
public:
    explicit MenuItemHiddenMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};
class MenuItemShownMessage : public TypedDelegate<MenuItemShownMessage> {
public:
    explicit MenuItemShownMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};
class MenuItemSelectedMessage : public TypedDelegate<MenuItemSelectedMessage> {
public:
    explicit MenuItemSelectedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};
class MenuItemDeselectedMessage : public TypedDelegate<MenuItemDeselectedMessage> {
public:
    explicit MenuItemDeselectedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};

class MenuItem : public korvex::overlay::BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem";

    explicit MenuItem(CQWorldNode* node);
    // Whatever Shutdown left: the state, the cursor adapter and its regions.
    ~MenuItem() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    virtual int GetClassFlag() const { return 0; }
    // After the overlay's handling, the binding stage copies the designer item id.
    int Notify(CQMode_World* world, int stage) override;
    // Keeps the anchor in step with the overlay.
    void OnSectorUpdate() override;

    // The item's own operations, in the order the item classes override them.
    virtual void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
                      int32_t heapId);
    // Deletes the state and the cursor objects and withdraws the item's lists from the runner.
    virtual void Shutdown();
    virtual int HandleInput(CUser* controller, int32_t input, float value);
    // 1 when the item used the controller's pointer cursor.
    virtual int HandleCursors(CUser* controller, korvex::framework::cursor::CCursor* cursor);
    virtual const MenuItemAnchorRecord* GetAnchorPosition();
    virtual void OnPageEnter(uint32_t flags);
    virtual void OnPageExit(uint32_t flags);
    // 0 when the item was selected already.
    virtual int Select(uint32_t flags);
    virtual void Deselect(uint32_t flags);
    // The designer's refresh, run when the page refreshes its items. Named apart from the
    // overlay's per-frame Refresh so that the item's tweens still advance every frame.
    virtual void RefreshItem();
    virtual void OnLocked();
    virtual void OnUnlocked();
    virtual void Hide();
    virtual void Show();
    virtual void SetStateValue(int flag, uintptr_t value);
    virtual void SetUser(CUser* user);
    // Every list the item owns (its 25 groups) goes from the runner's queue and running set:
    // the input and page lists run on the same runner and must not outlive the item.
    virtual void CollectActionLists(CActionListRunner* releaser);

    // The answer of posting MenuItemLockChangedMessage when the lock changed, else 0.
    int SetLockedState(int locked);
    void SetHidden(int hidden);
    // Before Init the item reads as locked and hidden.
    bool IsLocked() const { return state == nullptr || state->Has(kItemLocked); }
    bool IsHidden() const { return state == nullptr || state->Has(kItemHidden); }
    bool IsSelected() const { return state != nullptr && state->Has(kItemSelected); }
    bool IsLockChanged() const { return state != nullptr && state->Has(kItemLockChanged); }
    // Whether a value is pending; the value goes to out.
    bool GetStateValue(uintptr_t* out) const;
    void SetPressDisabled(int flag);
    void MarkCommonItem();
    bool HasCursorAdapter() const { return cursorAdapter != nullptr; }
    bool IsCursorOnly() const { return (cursorOnly & 1) != 0; }
    bool HasNoState() const { return state == nullptr; }

    // The item's designer record (its own, else its node's), and the list of a group.
    CQEntityClass* Data() const;
    CQActionListEntry* GroupList(uint32_t group) const;
    // Runs the group's list on the item's runner for the item's node; 0 without a list.
    int RunGroup(uint32_t group);
    // The designer's cursor mode, initial lock and hide.
    int32_t CursorMode() const;

    // Creates the item's state of class State under the id and returns it; null when the
    // item has a state already or there is no memory. Item classes make theirs before Init.
    template <class State>
    MenuItemState* CreateState(int32_t allocId);

    CActionListRunner* runner = nullptr;
    MenuSystem* menuSystem = nullptr;
    CMessageBroadcaster* eventSource = nullptr;
    MenuItemState* state = nullptr;
    MenuItemCursorAdapter* cursorAdapter = nullptr;
    CursorRegionSet* cursorRegions = nullptr;
    uint32_t itemId = 0;
    MenuItemAnchorRecord anchorRecord;
    float anchor[2] = {0.0f, 0.0f};
    uint8_t cursorOnly = 0;

protected:
    static void* AllocateObject(size_t size, int32_t allocId);
    void Post(const Delegate& message);

private:
    // The regions of the item's component nodes, with their adapter, when the item may have
    // them.
    void MakeCursorObjects(int32_t heapId);
    void DeleteCursorObjects();
};

template <class State>
MenuItemState* MenuItem::CreateState(int32_t allocId)
{
    if (!HasNoState())
        return nullptr;
    void* block = AllocateObject(sizeof(State), allocId);
    if (block != nullptr) {
        if constexpr (std::is_constructible_v<State, int32_t>)
            state = new (block) State(allocId);
        else
            state = new (block) State();
    }
    return state;
}

// The item behaviour of a node's overlay when it is one, else null.
MenuItem* AsMenuItem(CQBehaviour* behaviour);
MenuItem* NodeMenuItem(const CQWorldNode* node);

} // namespace korvex::framework::menu
