#include "framework/menu/menu_page_navigator.h"

#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_page.h"
#include "maths/dispatcher.h"

namespace korvex::framework::menu {

namespace {

constexpr int kNonExact = 0;

const AllocParams& ArrayParams(int32_t heapId)
{
    return *GetFrameworkAllocParams(GetFrameworkAllocIndex(heapId));
}

bool IsOnlinePage(const MenuPage* page)
{
    return page != nullptr && page->node != nullptr && page->node->IsOfClass(kMenuPageOnlineClass, kNonExact);
}

} // namespace

MenuPageNavigator::MenuPageNavigator(uint32_t capacity, CActionListRunner* runner, CMessageBroadcaster* eventSource,
                                     int32_t heapId)
    : transitions_(eventSource, heapId),
      stack_(ArrayParams(heapId)),
      leaving_(ArrayParams(heapId)),
      runner_(runner),
      eventSource_(eventSource)
{
    stack_.Reserve(capacity);
    leaving_.Reserve(capacity);
    stopwatch_.Start(true);
    transitions_.SetCallback(&MenuPageNavigator::OnTransitionFinished, reinterpret_cast<uintptr_t>(this));
}

MenuPageNavigator::~MenuPageNavigator()
{
    stopwatch_.Stop();
    flags_ &= uint8_t(~kMakeCurrentPending);
    transitions_.SetCallback(nullptr, 0);
}

void MenuPageNavigator::Post(const Delegate& message)
{
    if (eventSource_ != nullptr)
        eventSource_->Broadcast(&message, 1);
}

bool MenuPageNavigator::Contains(const MenuPage* page) const
{
    for (uint32_t i = 0; i < stack_.Count(); ++i)
        if (stack_[i] == page)
            return true;
    return false;
}

bool MenuPageNavigator::IsTransitionDone() const
{
    if (transitions_.State() != PageTransitionController::kStateIdle || stopwatch_.GetElapsedMs() < kStepMs)
        return false;
    return runner_ == nullptr || (runner_->IsQueueEmpty() && runner_->IsRunningEmpty());
}

void MenuPageNavigator::Leave(MenuPage* page)
{
    leaving_.PushBack(page);
    stack_.RemoveValue(page);
}

void MenuPageNavigator::RequestPage(MenuPage* page, int32_t direction, CUser* controller, int force, int reenter,
                                    int keep)
{
    if (direction == kForward && page == nullptr)
        return;
    if (direction != kForward && reenter == 0) {
        if (stack_.Count() < 2)
            return;
        if (page == nullptr)
            page = stack_[stack_.Count() - 2];
    }
    if (reenter != 0)
        direction = kForward;
    // A re-entry going back names no page to enter.
    if (page == nullptr)
        return;
    target_ = page;
    controller_ = controller;
    direction_ = direction == kForward ? kForward : kBack;
    reenter_ = reenter != 0 ? 1 : 0;
    resumed_ = 0;
    BeginPageChange(direction_, force, reenter, keep);
}

void MenuPageNavigator::BeginPageChange(int32_t direction, int force, int reenter, int keep)
{
    if (transitions_.State() != PageTransitionController::kStateIdle)
        return;
    if ((flags_ & kChangeInProgress) != 0 && force == 0)
        return;
    const bool forward = direction == kForward;
    if (IsEmpty()) {
        // The first page cannot be transient: nothing would stay under it.
        if (!forward || target_ == nullptr || target_->IsTransient())
            return;
    } else {
        MenuPage* top = GetTopPage();
        if (target_ != nullptr && top->PageId() == target_->PageId() && reenter == 0) {
            if ((flags_ & kChangeInProgress) != 0 &&
                transitions_.BeginEntry(target_) == PageTransitionController::kNoTransition)
                EnterTargetPage(target_);
            target_ = nullptr;
            return;
        }
        if (forward && reenter == 0 && Contains(target_))
            return;
        if (forward && keep == 0 && top->IsTransient() && target_ != nullptr && !target_->IsTransient()) {
            top->Exit(0);
            Leave(top);
        }
    }
    direction_ = forward ? kForward : kBack;
    if (keep == 0 && !IsEmpty()) {
        MenuPage* left = GetTopPage();
        const bool covered = forward && target_ != nullptr && target_->IsTransient();
        left->Exit(covered ? 1 : 0);
        stopwatch_.Start(true);
        if (!forward || reenter != 0) {
            Leave(left);
            if (left->IsTransient() && !IsEmpty()) {
                MenuPage* under = GetTopPage();
                if (under == target_) {
                    resumed_ = 1;
                } else {
                    under->Exit(0);
                    Leave(under);
                }
            }
        }
        if (forward)
            left->OnLeaveForward();
        else
            left->OnLeaveBack();
    }
    Post(MenuPageChangeStartedMessage(forward ? target_ : nullptr, controller_));
    flags_ |= kChangeInProgress;
}

void MenuPageNavigator::Update(int32_t pointerMode)
{
    if (leaving_.Count() != 0 && IsTransitionDone()) {
        for (uint32_t i = 0; i < leaving_.Count(); ++i)
            leaving_[i]->Suspend(0, 1);
        leaving_.Clear();
        transitions_.RequestExit();
    }
    transitions_.Update();
    if ((flags_ & kChangeInProgress) != 0 && IsTransitionDone() &&
        transitions_.RequestExit() == PageTransitionController::kNoTransition)
        EnterStep();
    if ((flags_ & kMakeCurrentPending) != 0 && IsTransitionDone() && !IsEmpty()) {
        GetTopPage()->MakeCurrent(pointerMode);
        flags_ &= uint8_t(~kMakeCurrentPending);
    }
}

void MenuPageNavigator::EnterStep()
{
    if (target_ != nullptr) {
        if (direction_ == kForward) {
            if (MenuPage* top = GetTopPage()) {
                if (target_->IsTransient())
                    top->Suspend(1, 0);
                else
                    top->Suspend(0, 0);
                if ((top->pageFlags & MenuPage::kDropWhenCovered) != 0)
                    stack_.PopBack();
            }
            stack_.PushBack(target_);
            target_->OnPushed(1);
        } else if (GetTopPage() == nullptr || GetTopPage()->PageId() != target_->PageId()) {
            if (Contains(target_)) {
                while (GetTopPage() != target_) {
                    GetTopPage()->Suspend(0, 1);
                    stack_.PopBack();
                }
            } else {
                // Back to a page no longer on the stack: it is put back rather than lost.
                stack_.PushBack(target_);
                target_->OnPushed(1);
            }
        }
        MenuPage* top = GetTopPage();
        if (transitions_.BeginEntry(top) == PageTransitionController::kNoTransition)
            EnterTargetPage(top);
    }
    flags_ &= uint8_t(~kChangeInProgress);
}

void MenuPageNavigator::EnterTargetPage(MenuPage* page)
{
    Post(PageBecameCurrentMessage(GetTopPage(), controller_));
    int flags = 0;
    if (direction_ == kForward)
        flags |= 2;
    else if (resumed_ != 0)
        flags |= 1;
    page->Enter(flags);
    stopwatch_.Start(true);
    target_ = nullptr;
    resumed_ = 0;
    flags_ |= kMakeCurrentPending;
}

void MenuPageNavigator::OnTransitionFinished(int32_t kind, uintptr_t user)
{
    if (kind != PageTransitionController::kCallbackEntryFinished)
        return;
    auto* self = reinterpret_cast<MenuPageNavigator*>(user);
    if (self->target_ != nullptr && self->target_ != self->GetTopPage()) {
        self->RequestPage(self->target_, self->direction_, self->controller_, 0, self->reenter_, 0);
        self->transitions_.RequestExit();
    } else if (!self->IsEmpty()) {
        self->EnterTargetPage(self->GetTopPage());
    }
}

void MenuPageNavigator::CloseAll()
{
    stopwatch_.Start(true);
    target_ = nullptr;
    if (IsEmpty())
        return;
    MenuPage* top = GetTopPage();
    top->Exit(0);
    Leave(top);
    if (top->IsTransient() && !IsEmpty()) {
        MenuPage* under = GetTopPage();
        under->Exit(0);
        Leave(under);
    }
    for (uint32_t i = 0; i < stack_.Count(); ++i)
        stack_[i]->Suspend(0, 1);
    stack_.Clear();
}

void MenuPageNavigator::ExitTop()
{
    if (MenuPage* top = GetTopPage()) {
        top->Exit(0);
        if (top->IsTransient() && stack_.Count() >= 2)
            stack_[stack_.Count() - 2]->Exit(0);
    }
    stopwatch_.Start(true);
}

void MenuPageNavigator::PushPageImmediate(MenuPage* page)
{
    if (page == nullptr)
        return;
    if (IsEmpty() || GetTopPage()->State() != MenuPage::kStateCurrent) {
        stack_.PushBack(page);
        page->OnPushed(0);
    }
}

void MenuPageNavigator::RemovePage(MenuPage* page)
{
    leaving_.RemoveValue(page);
    stack_.RemoveValue(page);
    transitions_.ForgetPage(page);
    if (target_ == page)
        target_ = nullptr;
}

MenuPage* MenuPageNavigator::FindPreviousPage() const
{
    for (uint32_t i = stack_.Count(); i-- > 0;)
        if (!IsOnlinePage(stack_[i]))
            return i > 0 ? stack_[i - 1] : nullptr;
    return nullptr;
}

MenuPage* MenuPageNavigator::FindBelowOnlinePages() const
{
    for (uint32_t i = 0; i < stack_.Count(); ++i)
        if (IsOnlinePage(stack_[i]))
            return i > 0 ? stack_[i - 1] : nullptr;
    return nullptr;
}

} // namespace korvex::framework::menu
