#include "engine/core/engine_main.h"

#include "display/window_settings.h"
#include "platform/app/window_shell.h"

#include <chrono>
#include <thread>

namespace {
constexpr int kStartWidth = 640;
constexpr int kStartHeight = 480;
constexpr auto kFramePeriod = std::chrono::milliseconds(16);
}

// Until the engine core exists: show the window and keep it responsive until the player
// closes it or the auto-quit message arrives.
void EngineMain(uintptr_t)
{
    bdResizeWindowClient(bGetApplicationWindow(), kStartWidth, kStartHeight);
    while (bGetQuitFlag() == 0) {
        bPumpMessages();
        std::this_thread::sleep_for(kFramePeriod);
    }
}
