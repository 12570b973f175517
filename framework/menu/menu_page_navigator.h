#pragma once
// A menu system's stack of pages and every change between them: the old page is left, page
// transitions play, the new page is pushed or uncovered and entered, and it is made current
// once the designer's lists have finished and no step came within 200 ms of the last. A page
// that closes when left (a transient page) covers the page under it, which waits suspended
// and returns with its return list when the transient page goes.

#include "framework/overlays/page_transition_controller.h"
#include "maths/array.h"
#include "maths/typed_message.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CActionListRunner;
class CMessageBroadcaster;
class CUser;

namespace korvex::framework::menu {

class MenuPage;

// Posted on the event source when a change starts: its target going forward, else none.
class MenuPageChangeStartedMessage : public TypedDelegate<MenuPageChangeStartedMessage> {
public:
    MenuPageChangeStartedMessage(MenuPage* p = nullptr, CUser* c = nullptr) : page(p), controller(c) {}
    MenuPage* page;
    CUser* controller;
};

// Posted on the event source just before the top page is entered.
class PageBecameCurrentMessage : public TypedDelegate<PageBecameCurrentMessage> {
public:
    PageBecameCurrentMessage(MenuPage* p = nullptr, CUser* c = nullptr) : page(p), controller(c) {}
    MenuPage* page;
    CUser* controller;
};

class MenuPageNavigator {
public:
    static constexpr uint32_t kDefaultCapacity = 25;
    static constexpr float kStepMs = 200.0f;
    static constexpr int32_t kBack = 0;
    static constexpr int32_t kForward = 1;
    static constexpr uint8_t kChangeInProgress = 0x1;
    static constexpr uint8_t kMakeCurrentPending = 0x2;

    // The runner and event source must outlive the navigator; the arrays live in the heap of
    // the id.
    MenuPageNavigator(uint32_t capacity, CActionListRunner* runner, CMessageBroadcaster* eventSource, int32_t heapId);
    ~MenuPageNavigator();
    MenuPageNavigator(const MenuPageNavigator&) = delete;
    MenuPageNavigator& operator=(const MenuPageNavigator&) = delete;

    void Update(int32_t pointerMode);
    void RequestPage(MenuPage* page, int32_t direction, CUser* controller, int force, int reenter, int keep);
    void CloseAll();
    void ExitTop();
    bool IsTransitionDone() const;

    bool Contains(const MenuPage* page) const;
    bool IsEmpty() const { return stack_.Count() == 0; }
    MenuPage* GetTopPage() const { return IsEmpty() ? nullptr : stack_[stack_.Count() - 1]; }
    void PushPageImmediate(MenuPage* page);
    // The page leaves the stack, the leaving pages and the transitions, and is no longer a
    // target: nothing reads it after it is gone.
    void RemovePage(MenuPage* page);
    MenuPage* FindPreviousPage() const;
    MenuPage* FindBelowOnlinePages() const;

    uint32_t StackCount() const { return stack_.Count(); }
    uint32_t StackCapacity() const { return stack_.Capacity(); }
    MenuPage* StackAt(uint32_t index) const { return stack_[index]; }
    uint32_t LeavingCount() const { return leaving_.Count(); }
    MenuPage* Target() const { return target_; }
    uint8_t Flags() const { return flags_; }
    PageTransitionController& Transitions() { return transitions_; }

private:
    static void OnTransitionFinished(int32_t kind, uintptr_t user);
    void BeginPageChange(int32_t direction, int force, int reenter, int keep);
    void EnterStep();
    void EnterTargetPage(MenuPage* page);
    void Leave(MenuPage* page);
    void Post(const Delegate& message);

    PageTransitionController transitions_;
    CQArray<MenuPage*> stack_;
    CQArray<MenuPage*> leaving_;
    CActionListRunner* runner_;
    CMessageBroadcaster* eventSource_;
    MenuPage* target_ = nullptr;
    int32_t direction_ = kForward;
    uint8_t reenter_ = 0;
    uint8_t resumed_ = 0;
    CUser* controller_ = nullptr;
    uint8_t flags_ = 0;
    CStopwatch stopwatch_;
};

} // namespace korvex::framework::menu
