// Input start-up and shutdown: devices, the save-game context and the system events.

#include "platform/input/input_devices.h"

#include "platform/input/input_map.h"
#include "platform/kernel/log/events.h"
#include "platform/save/save_game.h"

namespace {

constexpr int kAllPads = -1;

// Events other layers attach to; input itself posts none of them on this platform.
constexpr const char* kRegisterOrder[] = {"_Reset",         "_PadChange", "_MemCardChange", "_MicrophoneChange",
                                          "_HeadphoneChange", "_Shutdown", "_HomeButton",    "_MotionControl"};
constexpr const char* kDeleteOrder[] = {"_HeadphoneChange", "_MicrophoneChange", "_MemCardChange", "_PadChange",
                                        "_Reset",           "_Shutdown",         "_HomeButton",    "_MotionControl"};

} // namespace

int bStartInput(uint32_t flags)
{
    if (!bInitInput(flags))
        return 0;
    if (!bSaveGameCreateContext())
        return 0;
    biResetPad(kAllPads);
    for (const char* name : kRegisterOrder)
        bkRegisterEvent(name);
    return 1;
}

void bStopInput()
{
    for (const char* name : kDeleteOrder)
        bkDeleteEvent(name);
    biDestroyAllMaps();
    bSaveGameFreeContext();
    biReleaseDevices();
}
