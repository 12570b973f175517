#pragma once
// A menu page's items: the list the page collects, the item that holds the selection, and the
// navigation graph of four links per item kept in each item's designer data (link 0 towards
// larger y, 1 towards smaller y, 2 towards smaller x, 3 towards larger x). The container can
// fill missing links from the layout, close open chains into rings, and rewrite the links when
// items are removed, inserted or replaced while the page is shown (by messages on the menu
// system's event source, each for one page).

#include "maths/array.h"
#include "maths/typed_message.h"

#include <cstdint>

class CActionListRunner;
class CMessageBroadcaster;
class CMessageDispatcher;
class CQBehaviour;
class CQWorldNode;
class CUser;
class MenuSystem;

namespace korvex::framework::actions {
class MenuDefaultActions;
}

namespace korvex::framework::cursor {
struct CursorList;
}

namespace korvex::framework::menu {

class MenuItem;

// Shared by every menu system, item container and dialog page: 0 the highlight moves with the
// pad, 1 a pointer selects items, 2 not decided yet.
constexpr int32_t kMenuPointerPad = 0;
constexpr int32_t kMenuPointerCursor = 1;
constexpr int32_t kMenuPointerUndecided = 2;
int32_t& MenuPointerMode();

// Posted by the container on the event source.
class MenuSelectionChangedMessage : public TypedDelegate<MenuSelectionChangedMessage> {
public:
    explicit MenuSelectionChangedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};
class MenuSelectionSetChangedMessage : public TypedDelegate<MenuSelectionSetChangedMessage> {};

// Heard by the container; each acts only for its own page. Gap kinds 1-4 close the gap along
// link 1, 0, 3, 2; direction and relayout kinds 0-4 name links {1, 0, 1, 2, 3}.
class MenuRemoveItemMessage : public TypedDelegate<MenuRemoveItemMessage> {
public:
    MenuRemoveItemMessage(CQBehaviour* p = nullptr, MenuItem* i = nullptr, int32_t gap = 0)
        : page(p), item(i), gapKind(gap)
    {
    }
    CQBehaviour* page;
    MenuItem* item;
    int32_t gapKind;
};
class MenuInsertItemMessage : public TypedDelegate<MenuInsertItemMessage> {
public:
    MenuInsertItemMessage(CQBehaviour* p = nullptr, MenuItem* i = nullptr, MenuItem* a = nullptr, int32_t direction = 0,
                          int32_t relayout = 0)
        : page(p), item(i), anchor(a), directionKind(direction), relayoutKind(relayout)
    {
    }
    CQBehaviour* page;
    MenuItem* item;
    MenuItem* anchor;
    int32_t directionKind;
    int32_t relayoutKind;
};
class MenuReplaceItemMessage : public TypedDelegate<MenuReplaceItemMessage> {
public:
    MenuReplaceItemMessage(CQBehaviour* p = nullptr, MenuItem* o = nullptr, MenuItem* n = nullptr)
        : page(p), oldItem(o), newItem(n)
    {
    }
    CQBehaviour* page;
    MenuItem* oldItem;
    MenuItem* newItem;
};

// Highlight kinds of SetHighlight: 0-3 a move along that link, 4 no move.
constexpr int32_t kHighlightNoMove = 4;
constexpr uint32_t kMenuDirections = 4;
constexpr uint32_t kMenuItemsMax = 1000;

class MenuItemContainer {
public:
    static constexpr uint8_t kStarted = 0x01;
    static constexpr uint8_t kLockedSelectable = 0x02;

    struct Layout {
        bool active = false;
        MenuItem* start = nullptr;
        float stepX = 0.0f;
        float stepY = 0.0f;
    };

    explicit MenuItemContainer(int32_t heapId);
    // Takes the listener off its source when Shutdown did not.
    ~MenuItemContainer();
    MenuItemContainer(const MenuItemContainer&) = delete;
    MenuItemContainer& operator=(const MenuItemContainer&) = delete;

    // The navigation members below the page node that no outer item holds, in gathering
    // order; the current item is the initial one unless that one is reached by pointer only.
    void CollectItems(CQWorldNode* pageNode, MenuItem* initial);
    // The listener for the three item messages, the links from the layout (with rings), each
    // item's Init and the first item.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource);
    // Places the chain along link 1 from the start item (the first item without one) a step
    // apart; the number of items placed.
    uint32_t LayoutChain(MenuItem* start, float stepX, float stepY);
    // Merges the menu's item defaults into every item, and starts the container.
    void ApplyDefaults(const korvex::framework::actions::MenuDefaultActions* defaults, CQBehaviour* page,
                       int lockedSelectable);
    void Shutdown();

    int HandleInput(CUser* controller, int32_t input, float value);
    // 1 as soon as the highlighted item took a cursor.
    int HandleCursors(const korvex::framework::cursor::CursorList& cursors);
    // A pending state value is cleared from every item, then each hears of the page.
    void OnPageEnterExit(int entering, int flags);
    void MakeCurrent(int clear, int madeCurrent);
    int SetHighlight(MenuItem* item, CUser* controller, int32_t kind);
    // The slot's item (slot 0) selected directly.
    void SelectItems(MenuItem* const* items);
    void MoveSelection(CUser* controller, int32_t direction);
    void RevalidateSelection();
    void RefreshItems(int reselect);
    void AnnounceLocks();
    void SetUser(CUser* user);
    MenuItem* FindItemById(uint32_t id) const;
    bool IsHighlighted(const MenuItem* item) const;
    void SetItemStateValue(MenuItem* item, int flag, uintptr_t value);
    bool LockedSelectable() const { return (flags_ & kLockedSelectable) != 0; }

    // The links, and the searches along them. A link leads to an item only when it names a
    // node of the same page with an item behaviour.
    MenuItem* Link(const MenuItem* item, uint32_t direction) const;
    void SetLink(MenuItem* item, uint32_t direction, MenuItem* target);
    void AutoLink(int wrap);
    bool Selectable(const MenuItem* item, bool allowLocked, bool allowCursorOnly) const;
    MenuItem* FindInDirection(MenuItem* start, uint32_t direction, bool allowLocked, bool allowCursorOnly) const;
    MenuItem* FindNextSelectable(MenuItem* item, MenuItem* comingFrom) const;

    // What the three messages do.
    void RemoveItem(MenuItem* item, int32_t gapKind);
    void InsertItem(MenuItem* item, MenuItem* anchor, int32_t directionKind, int32_t relayoutKind);
    void ReplaceItem(MenuItem* oldItem, MenuItem* newItem);

    uint32_t Count() const { return items_.Count(); }
    MenuItem* At(uint32_t index) const { return items_[index]; }
    bool Contains(const MenuItem* item) const;
    MenuItem* Current() const { return current_; }
    MenuItem* First() const { return first_; }
    MenuItem* Selected() const { return selected_; }
    MenuItem* Previous() const { return previous_; }
    CQBehaviour* Page() const { return page_; }
    uint8_t Flags() const { return flags_; }
    const Layout& LastLayout() const { return layout_; }
    CMessageDispatcher* Listener() const { return listener_; }

    // Positions the container works with: the item's node's, and a move made at once.
    static void ItemPosition(const MenuItem* item, float out[2]);
    static void MoveItem(MenuItem* item, float x, float y);

private:
    static void OnRemove(const Delegate* message, void* context);
    static void OnInsert(const Delegate* message, void* context);
    static void OnReplace(const Delegate* message, void* context);

    // SetHighlight's work on the slot, for the container's own moves, which need no controller.
    int HighlightSlot(MenuItem* item, int32_t kind);
    void ComputeFirst();
    void Post(const Delegate& message);
    // After a change of the slot's item: messages and the previous item.
    void StoreSelection(MenuItem* before, MenuItem* after);
    void PositionInserted(MenuItem* item, MenuItem* anchor, int32_t directionKind, int32_t relayoutKind);
    MenuItem* ChainEnd(MenuItem* from, uint32_t direction) const;

    const struct AllocParams* params_;
    MenuItem* current_ = nullptr;
    MenuItem* first_ = nullptr;
    CQArray<MenuItem*> items_;
    uint8_t flags_ = 0;
    MenuItem* selected_ = nullptr;
    Layout layout_;
    MenuItem* previous_ = nullptr;
    CQBehaviour* page_ = nullptr;
    CQWorldNode* pageNode_ = nullptr;
    CMessageDispatcher* listener_ = nullptr;
    CMessageBroadcaster* eventSource_ = nullptr;
    int32_t heapId_;
};

} // namespace korvex::framework::menu
