#pragma once
// The timer of the menu pages' entry and exit transitions: it announces that a page starts
// moving in or out, waits for the page's transition time and reports the end through a
// message it receives itself (posted every frame until handled), then calls its owner back.
// An exit asked for while an entry runs waits for the entry to end. It draws nothing.

#include "maths/typed_message.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CMessageBroadcaster;
class CMessageDispatcher;
class Delegate;

namespace korvex::overlay {
class BehaviourOverlaySet;
}

// Fields of the page's Framework_MenuPage record.
constexpr uint32_t kPageTransitionInKey = 0xcc731117;    // TransitionIn
constexpr uint32_t kPageTransitionTimeKey = 0x735b41d3;  // TransitionTime
constexpr uint32_t kPageTransitionOutKey = 0x38b6946a;   // TransitionOut

constexpr int32_t kPageTransitionEntry = 1;
constexpr int32_t kPageTransitionExit = 0;

// A page starts its entry (direction 1) or exit (0) transition.
class PageTransitionStartedMessage : public TypedDelegate<PageTransitionStartedMessage> {
public:
    PageTransitionStartedMessage(korvex::overlay::BehaviourOverlaySet* p, int32_t d) : page(p), direction(d) {}
    korvex::overlay::BehaviourOverlaySet* page;
    int32_t direction;
};

class PageEntryFinishedMessage : public TypedDelegate<PageEntryFinishedMessage> {};
class PageExitFinishedMessage : public TypedDelegate<PageExitFinishedMessage> {};

class PageTransitionController {
public:
    using MenuPage = korvex::overlay::BehaviourOverlaySet;
    // Kind 0: an entry finished; 1: an exit finished.
    using Callback = void (*)(int32_t kind, uintptr_t user);

    static constexpr int32_t kStateEntering = 0;
    static constexpr int32_t kStateExiting = 1;
    static constexpr int32_t kStateIdle = 2;
    // BeginEntry's and BeginExit's answers.
    static constexpr int32_t kEntryStarted = 0;
    static constexpr int32_t kExitStarted = 1;
    static constexpr int32_t kNoTransition = 2;
    static constexpr uint32_t kPendingExit = 0x1;
    static constexpr uint32_t kDispatcherHandlers = 10;
    static constexpr int32_t kCallbackEntryFinished = 0;
    static constexpr int32_t kCallbackExitFinished = 1;

    // The dispatcher is made in the framework heap of the id (an id outside the table takes
    // slot 0) and listens on the broadcaster, which must outlive the controller.
    PageTransitionController(CMessageBroadcaster* broadcaster, int32_t heapId);
    ~PageTransitionController();
    PageTransitionController(const PageTransitionController&) = delete;
    PageTransitionController& operator=(const PageTransitionController&) = delete;

    void SetCallback(Callback function, uintptr_t user);
    // A page that goes is forgotten, so that no later step reads it.
    void ForgetPage(MenuPage* page);
    int32_t BeginEntry(MenuPage* page);
    int32_t BeginExit();
    // Starts the exit now, or after the running entry.
    int32_t RequestExit();
    // Every frame: once the time has run, the end message is posted (again each frame until
    // its handler has made the controller idle).
    void Update();

    MenuPage* CurrentPage() const { return currentPage_; }
    int32_t State() const { return state_; }
    float Duration() const { return duration_; }
    uint32_t Pending() const { return pending_; }
    CMessageDispatcher* Dispatcher() const { return dispatcher_; }

private:
    static void OnEntryFinished(const Delegate* message, void* context);
    static void OnExitFinished(const Delegate* message, void* context);
    void Start(int32_t state, int32_t direction);

    MenuPage* currentPage_ = nullptr;
    int32_t state_ = kStateIdle;
    float duration_ = 0.0f;
    CStopwatch stopwatch_;
    uint32_t pending_ = 0;
    CMessageBroadcaster* broadcaster_;
    CMessageDispatcher* dispatcher_ = nullptr;
    Callback callback_ = nullptr;
    uintptr_t callbackUser_ = 0;
};
