#include "engine/animation/view_effect.h"

namespace {

void* g_pendingViewEffect = nullptr;

} // namespace

void* bSetPendingViewEffect(void* effect)
{
    void* previous = g_pendingViewEffect;
    g_pendingViewEffect = effect;
    return previous;
}

void* bGetPendingViewEffect()
{
    return g_pendingViewEffect;
}
