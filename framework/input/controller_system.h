#pragma once
// The controller system: owns the controller set and the pad monitor, listens on
// EventSourcePads and EventSourceSuspend for the vibration and controller-map messages, and hands
// each local user its pad's pair. The user system creates it, initialises it from the node
// that carries the controller properties and updates it once a frame.

#include "framework/input/controller_set.h"
#include "framework/input/pad_monitor.h"

#include <cstdint>

class CMessageDispatcher;
class CQWorldNode;

class ControllerSystem {
public:
    static constexpr uint32_t kHandlerCapacity = 10;

    // The pad monitor it makes gets its watcher from the maker (none: nobody watches the pads
    // for the users).
    explicit ControllerSystem(PadWatcherMaker padWatcherMaker = nullptr);
    ~ControllerSystem();
    ControllerSystem(const ControllerSystem&) = delete;
    ControllerSystem& operator=(const ControllerSystem&) = delete;

    // 1 unless the static controller option byte's bit 0 is set (nothing sets it).
    static int IsEnabled();

    // Binds the maps from the node's Framework_Controller_Properties, makes the universal
    // controllers of its children and the pad monitor (once). A node without that data binds
    // nothing.
    void Initialise(CQWorldNode* propertiesNode);
    // The pad's pair; two nulls outside 0-3.
    void GetControllerPair(int32_t pad, ControllerSet::CController** a, ControllerSet::CController** b) const;
    void Update();

    ControllerSet* Set() const { return set_; }
    PadMonitor* Monitor() const { return monitor_; }
    CMessageDispatcher* Dispatcher() const { return dispatcher_; }

private:
    static void HandleRumblePause(const Delegate* message, void* context);
    static void HandleRumbleStop(const Delegate* message, void* context);
    static void HandleSetControllerMap(const Delegate* message, void* context);

    CMessageDispatcher* dispatcher_ = nullptr;
    ControllerSet* set_ = nullptr;
    PadMonitor* monitor_ = nullptr;
    PadWatcherMaker padWatcherMaker_ = nullptr;
};
