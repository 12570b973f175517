#include "framework/modes/pending_modes.h"

#include "engine/core/mode_stack.h"
#include "engine/world/world_mode.h"
#include "framework/base/framework_mode.h"
#include "platform/kernel/log/messages.h"

#include <string>

bool PendingModesActivated(FrameworkModeList& modes, const char* caller)
{
    bool all = true;
    for (uint32_t i = 0; i < modes.Count();) {
        FrameworkMode* mode = modes[i];
        if (mode->LoadState() == kWorldLoadStopped) {
            bkMessage("%s: mode %s stopped loading its world; not waiting for it\n", caller, mode->Name());
            modes.EraseRange(&modes[i], &modes[i]);  // both ends inclusive
            continue;
        }
        if (!mode->IsActivated())
            all = false;
        ++i;
    }
    return all;
}

void DropModeFromList(FrameworkModeList& modes, const FrameworkMode* mode)
{
    for (uint32_t i = 0; i < modes.Count();) {
        if (modes[i] == mode)
            modes.EraseRange(&modes[i], &modes[i]);  // both ends inclusive
        else
            ++i;
    }
}

void LogModeStack(const char* caller)
{
    if (g_modeStack == nullptr)
        return;
    std::string names;
    for (int i = 0; i < g_modeStack->Count(); ++i) {
        // Only the framework's own: the engine's modes come and go around them.
        if (dynamic_cast<FrameworkMode*>(g_modeStack->At(i)) == nullptr)
            continue;
        if (!names.empty())
            names += ", ";
        names += g_modeStack->At(i)->Name();
    }
    bkMessage("%s: mode stack %s\n", caller, names.c_str());
}
