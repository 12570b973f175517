#pragma once
// Where a narrow interface is installed: the port set by the one who fills it, or the slot's
// own fallback while none is. The slots are constant-initialised, so a port is usable from any
// static constructor. Two kinds read apart:
//   SeamSlot     a seam that tests replace: its fallback is the real code.
//   StandInSlot  a stand-in for a subsystem not built yet: its fallback does nothing, and each
//                of its calls says so once in the debug log (StandInNotice).
// Their headers are named for their kind (`*_seam.h`, `*_stand_in.h`).

#include <atomic>

template <class Port>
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
    Port& Fallback() { return fallback_; }

private:
    Port fallback_;
    Port* current_ = &fallback_;
};

template <class Port>
class SeamSlot : public PortSlotBase<Port> {};

template <class Port>
class StandInSlot : public PortSlotBase<Port> {};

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

// Transitional name for ports not yet sorted into the two kinds.
template <class Port>
class PortSlot : public PortSlotBase<Port> {};
