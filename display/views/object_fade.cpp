#include "display/views/object_fade.h"

namespace {

bdObjectFadeState g_fade = {1.0f, 1.0f, 1.0f, 0};

void Settle()
{
    g_fade.effective = g_fade.current * g_fade.factor;
    g_fade.translucent = g_fade.effective < 1.0f ? 1 : 0;
}

} // namespace

void bdSetObjectFade(float fade)
{
    g_fade.current = fade;
    Settle();
}

void bdSetGlobalFadeFactor(float factor)
{
    g_fade.factor = factor;
    Settle();
}

bdObjectFadeState bdGetObjectFadeState()
{
    return g_fade;
}
