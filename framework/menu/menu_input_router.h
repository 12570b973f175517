#pragma once
// A menu system's input router: once a frame it decides whether input may be taken at all
// (handled inputs a frame apart, a quarter second after the global monitor was busy, the page
// change done, the page current, no lock), then handles an injected or confirmed press, an item
// grab request or the pointer, else the first pressed controller channel: the page first, then
// the designer's confirmation and condition for the channel, then the channel's list on the
// highlighted item or on the page.

#include "maths/dispatcher.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CQBehaviour;
class CQWorldNode;
class CUser;
struct ConditionTreeValue;

namespace korvex::framework::controller {
class CController;
}
namespace korvex::framework::cursor {
struct CursorList;
}

namespace korvex::framework::menu {

class MenuItem;
class MenuPage;

// One controller of a frame's input: the user it stands for, the framework controller whose
// channels are read, and the user's cursors (or none).
struct MenuInputController {
    CUser* user = nullptr;
    korvex::framework::controller::CController* controller = nullptr;
    const korvex::framework::cursor::CursorList* cursors = nullptr;
};

// The controllers whose input a menu system takes this frame, in order.
struct MenuInputSet {
    static constexpr uint32_t kCapacity = 8;
    MenuInputController controllers[kCapacity];
    uint32_t count = 0;

    // False (nothing kept) when full.
    bool Add(const MenuInputController& controller);
};

constexpr int32_t kMenuChannelAccept = 0;
constexpr int32_t kMenuChannelVertical = 2;
constexpr int32_t kMenuChannelHorizontal = 3;
constexpr int32_t kMenuChannelPointerPress = 4;
constexpr int32_t kMenuChannelCount = 16;

// The action-list slot of a channel's list on an item or a page; -1 for none. A value above 0
// picks the positive list of an axis.
int32_t ItemSlotForChannel(int32_t channel, float value);
int32_t PageSlotForChannel(int32_t channel, float value);
// The index of the page's override flag for the channel (and sign), -1 for none.
int32_t OverrideIndexForChannel(int32_t channel, float value);
// The confirmation and condition group of a channel: 0 to 3, -1 outside A to D.
int32_t InputGroupForChannel(int32_t channel);

// One confirmation or condition group of a page's or item's input block.
struct MenuInputGroup {
    int32_t confirmationKey = 0;
    uint8_t conditionEnabled = 0;
    ConditionTreeValue* condition = nullptr;
    uint8_t allowedOnline = 1;
    uint8_t allowedWithoutPresence = 1;
    uint8_t allowedInGame = 1;
    uint8_t allowedInFrontEnd = 1;
};
// The group's fields read by key from the record of the page or item (defaults without them).
MenuInputGroup ReadConfirmationGroup(CQBehaviour* target, int32_t group);
MenuInputGroup ReadConditionGroup(CQBehaviour* target, int32_t group);
bool ReadPageOverride(MenuPage* page, int32_t overrideIndex);

class MenuInputRouter {
public:
    static constexpr uint32_t kHandlerCapacity = 10;
    static constexpr uint32_t kGrabCapacity = 20;
    static constexpr uint32_t kIgnoredCapacity = 5;
    static constexpr float kBusyHoldSeconds = 0.25f;
    static constexpr int32_t kNoMode = 2;

    static constexpr uint8_t kLocked = 0x01;
    static constexpr uint8_t kMayTake = 0x02;
    static constexpr uint8_t kHandledLastFrame = 0x04;
    static constexpr uint8_t kPointerAvailable = 0x08;
    static constexpr uint8_t kInjectedPending = 0x10;
    static constexpr uint8_t kAwaitingConfirmation = 0x20;
    static constexpr uint8_t kSkipConfirmation = 0x40;

    struct PendingInput {
        CUser* controller = nullptr;
        int32_t channel = 0;
        float value = 0.0f;
        int32_t mode = kNoMode;
    };
    struct GrabRequest {
        CUser* controller;
        MenuItem* item;
        int32_t grabbed;
        int32_t notify;
    };

    // The event source must outlive the router; the listener lives in the heap of the id.
    MenuInputRouter(CMessageBroadcaster* eventSource, int32_t heapId);
    ~MenuInputRouter();
    MenuInputRouter(const MenuInputRouter&) = delete;
    MenuInputRouter& operator=(const MenuInputRouter&) = delete;

    // The pointer mode to set.
    int32_t ProcessInput(const MenuInputSet* inputs, MenuPage* page, bool transitionDone, int32_t pointerMode);
    // 1 within a quarter second after the global monitor was busy, else 0.
    int32_t GetState() const;
    // The grab requests whose item lies below one of the nodes go.
    void DropGrabRequestsUnder(CQWorldNode* const* roots, uint32_t count);

    uint8_t Flags() const { return flags_; }
    int32_t LockCount() const { return lockCount_; }
    uint32_t GrabCount() const { return grabCount_; }
    const GrabRequest& GrabAt(uint32_t index) const { return grabs_[index]; }
    uint32_t IgnoredCount() const { return ignoredCount_; }
    int32_t IgnoredAt(uint32_t index) const { return ignored_[index]; }
    const PendingInput& Injected() const { return injected_; }
    const PendingInput& AwaitingConfirmation() const { return awaiting_; }
    int32_t PointerOverride() const { return pointerOverride_; }
    MenuItem* PointerSlot() const { return pointerSlot_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnMoveSelection(const Delegate* message, void* context);
    static void OnMenuInput(const Delegate* message, void* context);
    static void OnInputTaken(const Delegate* message, void* context);
    static void OnInputLock(const Delegate* message, void* context);
    static void OnInputFilter(const Delegate* message, void* context);
    static void OnLinkedItemGrab(const Delegate* message, void* context);
    static void OnCloseMenus(const Delegate* message, void* context);
    static void OnConfirmationAnswered(const Delegate* message, void* context);

    void UpdateGate(bool transitionDone);
    void HandleGrab();
    bool PointerStep(const korvex::framework::cursor::CursorList& cursors, int32_t* mode);
    bool IsIgnored(int32_t channel) const;
    void HandleChannel(CUser* controller, int32_t channel, float value);
    bool AskConfirmation(CUser* controller, int32_t channel, float value, bool useOverride);
    bool CheckCondition(CUser* controller, int32_t channel, bool useOverride);
    void RunInputList(CUser* controller, int32_t channel, float value, bool useOverride);
    void RemoveGrab(uint32_t index);
    void Post(const Delegate& message);

    CMessageDispatcher* listener_ = nullptr;
    CMessageBroadcaster* eventSource_;
    MenuPage* page_ = nullptr;
    uint8_t flags_ = 0;
    MenuItem* pointerSlot_ = nullptr;  // the one controller slot the menus keep
    CStopwatch busyWatch_;
    PendingInput injected_;
    PendingInput awaiting_;
    GrabRequest grabs_[kGrabCapacity] = {};
    uint32_t grabCount_ = 0;
    int32_t ignored_[kIgnoredCapacity] = {};
    uint32_t ignoredCount_ = 0;
    int32_t pointerOverride_ = kNoMode;
    int32_t lockCount_ = 0;
};

} // namespace korvex::framework::menu
