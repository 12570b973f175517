#pragma once
// The transition system: a framework system of the Transition mode that collects the
// transitions of the mode's main sector, starts one for each request on EventSourceTransitions
// (queueing requests that arrive while one runs), routes stop, exit and work-done requests to
// the current one, runs it each frame, and runs the "Transition Menus" menu set on which the
// transitions show their pages (through its private event source).

#include "framework/base/framework_events.h"
#include "framework/base/framework_system.h"
#include "maths/array.h"

#include <cstdint>

class CMessageDispatcher;
class CQSector;
class CUser;
class Delegate;
class FrameworkMode;
class MenuSystem;

namespace korvex::framework::transition {
class CTransition;
}

class TransitionSystem : public FrameworkSystem {
public:
    using CTransition = korvex::framework::transition::CTransition;

    static constexpr uint32_t kQueueCapacity = 10;
    static constexpr uint32_t kListenerHandlers = 5;
    static constexpr uint32_t kMenuEventsCapacity = 10;
    static constexpr int32_t kMenuPriority = 75;
    static constexpr const char* kMenuSetName = "Transition Menus";

    struct QueuedRequest {
        CUser* user = nullptr;
        CTransition* transition = nullptr;
    };

    // Whether a game runs that an exit-game request may end the current transition for (it has
    // not asked to leave already). The modes know the game: the Transition mode, which makes
    // the system, installs the test; without one no game runs.
    using RunningGameTest = bool (*)();

    explicit TransitionSystem(FrameworkMode* owner);
    // Takes the listener off its five sources (each only when it exists), deletes the private
    // source, and frees the queue and the array.
    // The menu system goes with the shutdown notice, not here.
    ~TransitionSystem() override;

    // Ready; with sectors: collects and initialises the transitions, makes the listener, the
    // private source and the menu system.
    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    // The current transition's per-frame update, then the menu system's.
    void Update() override;

    // Starts the last collected transition of the type for the user, or queues it while one
    // runs. False when no collected transition has the type (nothing happens then).
    bool Start(int32_t transitionType, CUser* user, int32_t word);
    // Every collected transition's package hook, in collection order.
    void OnPackageEvent(int event, void* package);
    // True when a collected transition has the type.
    bool HasTransitionOfType(int32_t transitionType) const;

    CTransition* Current() const { return current_; }
    uint32_t TransitionCount() const { return transitions_.Count(); }
    CTransition* TransitionAt(uint32_t index) const
    {
        return index < transitions_.Count() ? transitions_[index] : nullptr;
    }
    uint32_t QueuedCount() const { return queueCount_; }
    const QueuedRequest& QueuedAt(uint32_t index) const { return queue_[index]; }
    MenuSystem* Menus() const { return menuSystem_; }
    FrameworkEventSource* MenuEvents() const { return menuEvents_; }
    CMessageDispatcher* Listener() const { return listener_; }
    // Bound to the sources once the boot has built the first stack (or at once when the
    // sources exist already, see the Transition mode).
    void BindTransitions();
    bool IsBound() const { return bound_; }
    void SetRunningGameTest(RunningGameTest test) { runningGame_ = test; }

private:
    static void OnUserKicked(const Delegate* message, void* context);
    static void OnExitGame(const Delegate* message, void* context);
    static void OnRequest(const Delegate* message, void* context);
    static void OnModeChangeDone(const Delegate* message, void* context);
    static void OnExitRequest(const Delegate* message, void* context);
    static void OnFinishing(const Delegate* message, void* context);
    static void OnEnded(const Delegate* message, void* context);
    static void OnModeStep(const Delegate* message, void* context);
    static void OnShutdown(const Delegate* message, void* context);

    void CollectTransitions(CQSector* mainSector);
    void DiscardQueue();
    QueuedRequest TakeFront();

    CQArray<CTransition*> transitions_;
    CTransition* current_ = nullptr;
    MenuSystem* menuSystem_ = nullptr;
    FrameworkEventSource* menuEvents_ = nullptr;
    QueuedRequest queue_[kQueueCapacity];
    uint32_t queueCount_ = 0;
    CMessageDispatcher* listener_ = nullptr;
    bool bound_ = false;
    RunningGameTest runningGame_ = nullptr;
};

// The live transition system (the Transition mode holds it), or null.
TransitionSystem* GetTransitionSystem();
void SetTransitionSystem(TransitionSystem* system);

// Marks the current transition as carrying a mode change (its work done alone no longer lets it
// leave; the change's done message does). Nothing without a system or a current transition.
void MarkModeChange();
