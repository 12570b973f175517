#include "engine/core/current_world.h"

#include "engine/core/mode.h"
#include "platform/kernel/log/messages.h"

CQMode* g_currentWorld = nullptr;

namespace {

CQMode* g_saved[kCurrentWorldDepth];
int g_depth = 0;
int g_refused = 0;  // pushes refused past the top, each waiting for its pop

} // namespace

CQMode* PushCurrentWorld(CQMode* mode)
{
    CQMode* previous = g_currentWorld;
    if (g_depth >= kCurrentWorldDepth) {
        ++g_refused;
        bkMessage("PushCurrentWorld: more than %d worlds saved; the current world stays\n", kCurrentWorldDepth);
        return previous;
    }
    g_saved[g_depth++] = previous;
    g_currentWorld = mode != nullptr && (mode->modeFlags & kModeFlagWorld) != 0 ? mode : nullptr;
    return previous;
}

CQMode* PopCurrentWorld()
{
    if (g_refused > 0) {
        --g_refused;
        return g_currentWorld;
    }
    if (g_depth == 0)
        return g_currentWorld;
    g_currentWorld = g_saved[--g_depth];
    return g_currentWorld;
}

int CurrentWorldDepth()
{
    return g_depth;
}

void ResetCurrentWorldStack()
{
    g_depth = 0;
    g_refused = 0;
}
