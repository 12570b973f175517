#pragma once
// What the framework asks of the screen dialog, which comes with the menu pages: whether it is
// up with a menu system, that menu system's page-stack state (1 settled) and whether it can
// navigate. Until the menu pages install their port, the stand-in answers that there is no
// screen dialog, and each of its calls says so once in the debug log.

#include "engine/core/port_slot.h"

#include <cstdint>

class ScreenDialogPort {
public:
    virtual ~ScreenDialogPort() = default;
    virtual bool HasMenuSystem();
    virtual int32_t PageStackState();
    virtual bool CanNavigate();

private:
    StandInNotice hasMenuSystem_;
    StandInNotice pageStackState_;
    StandInNotice canNavigate_;
};

ScreenDialogPort& GetScreenDialogPort();
// Installs a port (null restores the stand-in); answers the previous one.
ScreenDialogPort* SetScreenDialogPort(ScreenDialogPort* port);

// True when the screen dialog is up with a menu system that is not both settled and able to
// navigate.
bool IsScreenDialogBusy();
