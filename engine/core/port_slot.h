#pragma once
// Where a narrow interface is installed: the port set by the one who fills it, or the slot's
// own fallback while none is. The slots are constant-initialised, so a port is usable from any
// static constructor. Three kinds read apart, each with headers named for it:
//   SeamSlot     (`*_seam.h`) a seam that tests replace: its fallback is the real code.
//   StandInSlot  (`*_stand_in.h`) a stand-in for a subsystem not built yet: its fallback does
//                nothing, and each of its calls says so once in the debug log (StandInNotice).
//   HookSlot     (`*_hooks.h`) what a lower layer asks of a higher one, filled by the higher
//                layer (the engine's start-up, the game); until then the fallback answers as
//                if the higher layer were not there.

#include <atomic>

template <class Port, class Fallback = Port>
class PortSlotBase {
public:
    constexpr PortSlotBase() = default;
    PortSlotBase(const PortSlotBase&) = delete;
    PortSlotBase& operator=(const PortSlotBase&) = delete;

    Port& Get() const { return *current_; }
    // Installs `port` (null puts the fallback back) and returns the one it replaces.
    Port* Set(Port* port)
    {
        Port* previous = current_;
        current_ = port != nullptr ? port : &fallback_;
        return previous;
    }
    // The fallback itself, installed or not.
    Port& FallbackPort() { return fallback_; }

private:
    Fallback fallback_;
    Port* current_ = &fallback_;
};

// The fallback may be a class of its own that answers with the real code.
template <class Port, class Fallback = Port>
class SeamSlot : public PortSlotBase<Port, Fallback> {};

template <class Port>
class StandInSlot : public PortSlotBase<Port> {};

template <class Port>
class HookSlot : public PortSlotBase<Port> {};

// Kept by a stand-in's fallback call: the first call writes one line to the debug log,
// "<call>: <subsystem> is not built; <what is not done>", and later calls write nothing.
class StandInNotice {
public:
    constexpr StandInNotice() = default;
    void Tell(const char* call, const char* subsystem, const char* notDone);
    bool Told() const { return told_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> told_{false};
};
