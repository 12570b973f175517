#pragma once
// Where a narrow interface the engine calls through is installed: the port set by the
// composition root, or the slot's own fallback (whose calls do nothing) while none is. The
// slot is constant-initialised, so a port is usable from any static constructor.

template <class Port>
class PortSlot {
public:
    constexpr PortSlot() = default;
    PortSlot(const PortSlot&) = delete;
    PortSlot& operator=(const PortSlot&) = delete;

    Port& Get() const { return *current_; }
    // Installs `port` (null puts the fallback back) and returns the one it replaces.
    Port* Set(Port* port)
    {
        Port* previous = current_;
        current_ = port != nullptr ? port : &fallback_;
        return previous;
    }

private:
    Port fallback_;
    Port* current_ = &fallback_;
};
