#include "platform/input/input_window.h"

#include <atomic>

namespace {
std::atomic<const InputWindowSource*> g_source{nullptr};
}

const InputWindowSource* biSetWindowSource(const InputWindowSource* source)
{
    return g_source.exchange(source);
}

HWND__* biGetWindow()
{
    const InputWindowSource* source = g_source.load();
    return source != nullptr && source->window != nullptr ? source->window() : nullptr;
}

int biWindowFocused()
{
    const InputWindowSource* source = g_source.load();
    return source != nullptr && source->focused != nullptr ? source->focused() : 0;
}

void biGetDisplaySize(int* width, int* height)
{
    int w = 0;
    int h = 0;
    const InputWindowSource* source = g_source.load();
    if (source != nullptr && source->displaySize != nullptr)
        source->displaySize(&w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}
