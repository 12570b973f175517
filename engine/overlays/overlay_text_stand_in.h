#pragma once
// The text operations of string overlays as the counter and timer features reach them: an
// overlay behaviour (kind 23) shows an integer, or a number with a count of decimals, as its
// text. A stand-in until the string overlays are built: nothing shows, and each call says so
// once in the debug log.

#include "engine/core/port_slot.h"

#include <cstdint>

class CQBehaviour;

class OverlayTextPort {
public:
    virtual ~OverlayTextPort() = default;

    virtual void ShowInteger(CQBehaviour* overlay, int32_t value);
    virtual void ShowNumber(CQBehaviour* overlay, float value, int32_t decimals);

private:
    // Each call says once that it did nothing.
    StandInNotice showInteger_;
    StandInNotice showNumber_;
};

OverlayTextPort& GetOverlayTextPort();
// Installs a port (null restores the fallback); returns the previous one.
OverlayTextPort* SetOverlayTextPort(OverlayTextPort* port);
