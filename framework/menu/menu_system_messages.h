#pragma once
// The messages of the menu core: what designers' actions, handles and pages ask of a menu
// system and its input router, and what the menu system, the router and the cue notifier
// announce, on the menu system's event source or on the framework sources. Payloads are typed
// members, pointers at full width.

#include "maths/typed_message.h"

#include <cstdint>

class CQBehaviour;
class CQWorldNode;
class CUser;

namespace korvex::framework::menu {

class MenuItem;
class MenuPage;

// Asked of the top page: move its highlight along a direction for the controller.
class MenuMoveSelectionMessage : public TypedDelegate<MenuMoveSelectionMessage> {
public:
    MenuMoveSelectionMessage(int32_t d = 0, CUser* c = nullptr) : direction(d), controller(c) {}
    int32_t direction;
    CUser* controller;
};

// Asked of the top page: highlight the item for the controller.
class MenuSelectItemMessage : public TypedDelegate<MenuSelectItemMessage> {
public:
    MenuSelectItemMessage(MenuItem* i = nullptr, CUser* c = nullptr) : item(i), controller(c) {}
    MenuItem* item;
    CUser* controller;
};

class MenuResetMessage : public TypedDelegate<MenuResetMessage> {
public:
    explicit MenuResetMessage(int32_t id = 0) : pageId(id) {}
    int32_t pageId;
};

class CloseMenusRequest : public TypedDelegate<CloseMenusRequest> {
public:
    explicit CloseMenusRequest(int32_t all = 0) : closeAll(all) {}
    int32_t closeAll;
};

class MenuLeaveOnlinePagesMessage : public TypedDelegate<MenuLeaveOnlinePagesMessage> {};

// A handle took the input: 0 pad, 1 pointer, 2 no change.
class InputTakenMessage : public TypedDelegate<InputTakenMessage> {
public:
    explicit InputTakenMessage(int32_t m = 2) : mode(m) {}
    int32_t mode;
};

// An input that the router handles next frame as if the controller had pressed it.
class MenuInputMessage : public TypedDelegate<MenuInputMessage> {
public:
    MenuInputMessage(CUser* c = nullptr, int32_t ch = 0, float v = 0.0f, int32_t m = 2)
        : controller(c), channel(ch), value(v), mode(m)
    {
    }
    CUser* controller;
    int32_t channel;
    float value;
    int32_t mode;
};

// Release 1 takes one lock away, anything else adds one.
class MenuInputLock : public TypedDelegate<MenuInputLock> {
public:
    explicit MenuInputLock(int32_t r = 0) : release(r) {}
    int32_t release;
};

class MenuInputFilterMessage : public TypedDelegate<MenuInputFilterMessage> {
public:
    MenuInputFilterMessage(int32_t ch = 0, int32_t i = 0) : channel(ch), ignore(i) {}
    int32_t channel;
    int32_t ignore;
};

class LinkedItemGrabMessage : public TypedDelegate<LinkedItemGrabMessage> {
public:
    LinkedItemGrabMessage(CUser* c = nullptr, MenuItem* i = nullptr, int32_t g = 0, int32_t n = 0)
        : controller(c), item(i), grabbed(g), notify(n)
    {
    }
    CUser* controller;
    MenuItem* item;
    int32_t grabbed;
    int32_t notify;
};

// On the dialogs' source: ask the controller to confirm with the key's dialog.
class ShowConfirmationRequest : public TypedDelegate<ShowConfirmationRequest> {
public:
    ShowConfirmationRequest(CUser* c = nullptr, int32_t k = 0, int32_t w = 0) : controller(c), key(k), word(w) {}
    CUser* controller;
    int32_t key;
    int32_t word;
};

// The answer to a confirmation: 0 confirms, 2 and 3 the third and fourth buttons, 1 anything
// else; with the confirmation's button set and its asker's owner key.
class ConfirmationAnsweredNotice : public TypedDelegate<ConfirmationAnsweredNotice> {
public:
    ConfirmationAnsweredNotice(CUser* c = nullptr, int32_t k = 0, int32_t a = 0, int32_t set = 0, void* o = nullptr)
        : controller(c), key(k), answer(a), buttonSet(set), owner(o)
    {
    }
    CUser* controller;
    int32_t key;
    int32_t answer;
    int32_t buttonSet;
    void* owner;
};

class MenuLockedItemPressedMessage : public TypedDelegate<MenuLockedItemPressedMessage> {
public:
    explicit MenuLockedItemPressedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};

class MenuItemPressedMessage : public TypedDelegate<MenuItemPressedMessage> {
public:
    explicit MenuItemPressedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};

class MenuItemDragMessage : public TypedDelegate<MenuItemDragMessage> {
public:
    MenuItemDragMessage(MenuItem* i = nullptr, int32_t d = 0, CUser* c = nullptr)
        : item(i), dragging(d), controller(c)
    {
    }
    MenuItem* item;
    int32_t dragging;
    CUser* controller;
};

// On the menu system's event source when it starts at a page and when it stops.
class MenuStartedNotice : public TypedDelegate<MenuStartedNotice> {};
class MenuStoppedNotice : public TypedDelegate<MenuStoppedNotice> {};

// On the users' source, with the menu system's priority.
class MenuSystemStartedMessage : public TypedDelegate<MenuSystemStartedMessage> {
public:
    explicit MenuSystemStartedMessage(int32_t p = 0) : priority(p) {}
    int32_t priority;
};
class MenuSystemStoppedMessage : public TypedDelegate<MenuSystemStoppedMessage> {
public:
    explicit MenuSystemStoppedMessage(int32_t p = 0) : priority(p) {}
    int32_t priority;
};
class MenuPageShownMessage : public TypedDelegate<MenuPageShownMessage> {
public:
    MenuPageShownMessage(CUser* c = nullptr, int32_t m = 0, int32_t p = 0) : controller(c), inputMode(m), priority(p) {}
    CUser* controller;
    int32_t inputMode;
    int32_t priority;
};

// On the spare (online traffic) source when a page that asks for it was shown to a controller.
class MenuPageUserMessage : public TypedDelegate<MenuPageUserMessage> {
public:
    MenuPageUserMessage(CUser* c = nullptr, int32_t v = 0) : controller(c), value(v) {}
    CUser* controller;
    int32_t value;
};

// On the online (services) source: whether a pointer drives the menus now.
class MenuPointerActiveMessage : public TypedDelegate<MenuPointerActiveMessage> {
public:
    explicit MenuPointerActiveMessage(int32_t a = 0) : active(a) {}
    int32_t active;
};

// On the cursors' source: whether the top page has items.
class MenuPageHasItemsMessage : public TypedDelegate<MenuPageHasItemsMessage> {
public:
    explicit MenuPageHasItemsMessage(int32_t h = 0) : hasItems(h) {}
    int32_t hasItems;
};

// Posted by the item classes on their menu system's event source when their state, value or
// index changed.
class MenuItemStateChangedMessage : public TypedDelegate<MenuItemStateChangedMessage> {
public:
    explicit MenuItemStateChangedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};
class MenuItemValueChangedMessage : public TypedDelegate<MenuItemValueChangedMessage> {
public:
    explicit MenuItemValueChangedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};
class MenuItemIndexChangedMessage : public TypedDelegate<MenuItemIndexChangedMessage> {
public:
    explicit MenuItemIndexChangedMessage(MenuItem* i = nullptr) : item(i) {}
    MenuItem* item;
};

// Posted by the pointer handles on their menu system's event source.
class HandleHoverMessage : public TypedDelegate<HandleHoverMessage> {
public:
    HandleHoverMessage(CQBehaviour* h = nullptr, int32_t on = 0) : handle(h), hovered(on) {}
    CQBehaviour* handle;
    int32_t hovered;
};
class HandleGrabMessage : public TypedDelegate<HandleGrabMessage> {
public:
    HandleGrabMessage(CQBehaviour* h = nullptr, int32_t on = 0) : handle(h), grabbed(on) {}
    CQBehaviour* handle;
    int32_t grabbed;
};
class HandleTriggeredMessage : public TypedDelegate<HandleTriggeredMessage> {
public:
    explicit HandleTriggeredMessage(CQBehaviour* h = nullptr) : handle(h) {}
    CQBehaviour* handle;
};

// On the colours and cues source: a numbered menu cue about a node, for the sound managers.
class MenuCueMessage : public TypedDelegate<MenuCueMessage> {
public:
    MenuCueMessage(int32_t c = 0, int32_t w = 0, CQWorldNode* n = nullptr) : cue(c), word(w), subject(n) {}
    int32_t cue;
    int32_t word;
    CQWorldNode* subject;
};

} // namespace korvex::framework::menu
