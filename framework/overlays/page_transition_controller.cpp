#include "framework/overlays/page_transition_controller.h"

#include "engine/overlays/overlay_set.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "maths/dispatcher.h"

#include <cmath>

namespace {

using korvex::overlay::BehaviourOverlaySet;

CQEntityClass* PageRecord(BehaviourOverlaySet* page)
{
    return page != nullptr ? page->GetEntityInstance(true) : nullptr;
}

bool PageFlag(BehaviourOverlaySet* page, uint32_t key)
{
    return FrameworkFieldOr<uint8_t>(PageRecord(page), key, 0) != 0;
}

// A time that is not a number (or negative) would never be reached: it ends at once.
float PageTime(BehaviourOverlaySet* page)
{
    const float time = FrameworkFieldOr<float>(PageRecord(page), kPageTransitionTimeKey, 0.0f);
    return std::isnan(time) || time < 0.0f ? 0.0f : time;
}

} // namespace

PageTransitionController::PageTransitionController(CMessageBroadcaster* broadcaster, int32_t heapId)
    : broadcaster_(broadcaster)
{
    dispatcher_ = NewInFrameworkHeap<CMessageDispatcher>(GetFrameworkAllocIndex(heapId), kDispatcherHandlers,
                                                         GetFrameworkAllocParams(GetFrameworkAllocIndex(heapId)), 0);
    if (dispatcher_ == nullptr)
        return;
    if (broadcaster_ != nullptr)
        broadcaster_->AddListener(dispatcher_, 0);
    dispatcher_->AddHandler(PageEntryFinishedMessage::TypeId(), &PageTransitionController::OnEntryFinished, this);
    dispatcher_->AddHandler(PageExitFinishedMessage::TypeId(), &PageTransitionController::OnExitFinished, this);
}

PageTransitionController::~PageTransitionController()
{
    if (dispatcher_ != nullptr && broadcaster_ != nullptr)
        broadcaster_->RemoveListener(dispatcher_);
    DeleteFromFrameworkHeap(dispatcher_);
    stopwatch_ = CStopwatch();
}

void PageTransitionController::SetCallback(Callback function, uintptr_t user)
{
    callback_ = function;
    callbackUser_ = user;
}

void PageTransitionController::ForgetPage(MenuPage* page)
{
    if (page == currentPage_)
        currentPage_ = nullptr;
}

void PageTransitionController::Start(int32_t state, int32_t direction)
{
    if (broadcaster_ != nullptr) {
        const PageTransitionStartedMessage started(currentPage_, direction);
        broadcaster_->Broadcast(&started, 0);
    }
    state_ = state;
    stopwatch_.Start(true);
    duration_ = PageTime(currentPage_);
}

int32_t PageTransitionController::BeginEntry(MenuPage* page)
{
    if (!PageFlag(page, kPageTransitionInKey))
        return kNoTransition;
    currentPage_ = page;
    Start(kStateEntering, kPageTransitionEntry);
    return kEntryStarted;
}

int32_t PageTransitionController::BeginExit()
{
    if (currentPage_ == nullptr)
        return kNoTransition;
    if (!PageFlag(currentPage_, kPageTransitionOutKey)) {
        currentPage_ = nullptr;
        return kNoTransition;
    }
    Start(kStateExiting, kPageTransitionExit);
    return kExitStarted;
}

int32_t PageTransitionController::RequestExit()
{
    if (state_ != kStateEntering)
        return BeginExit();
    pending_ |= kPendingExit;
    return kExitStarted;
}

void PageTransitionController::Update()
{
    if (state_ == kStateIdle || stopwatch_.GetElapsedSeconds() < duration_ || broadcaster_ == nullptr)
        return;
    if (state_ == kStateEntering) {
        const PageEntryFinishedMessage finished;
        broadcaster_->Broadcast(&finished, 0);
    } else if (state_ == kStateExiting) {
        const PageExitFinishedMessage finished;
        broadcaster_->Broadcast(&finished, 0);
    }
}

void PageTransitionController::OnEntryFinished(const Delegate*, void* context)
{
    auto* self = static_cast<PageTransitionController*>(context);
    if (self->state_ != kStateEntering)
        return;
    self->state_ = kStateIdle;
    if ((self->pending_ & kPendingExit) != 0) {
        self->pending_ &= ~kPendingExit;
        self->BeginExit();
    } else if (self->callback_ != nullptr) {
        self->callback_(kCallbackEntryFinished, self->callbackUser_);
    }
}

void PageTransitionController::OnExitFinished(const Delegate*, void* context)
{
    auto* self = static_cast<PageTransitionController*>(context);
    if (self->state_ != kStateExiting)
        return;
    self->state_ = kStateIdle;
    self->currentPage_ = nullptr;
    if (self->callback_ != nullptr)
        self->callback_(kCallbackExitFinished, self->callbackUser_);
}
