#include "platform/app/message_box.h"

#include <atomic>
#include <windows.h>

namespace {
std::atomic<MessageBoxHook> g_hook{nullptr};
}

void bShowErrorBox(const char* title, const char* text)
{
    if (MessageBoxHook hook = g_hook.load()) {
        hook(title, text);
        return;
    }
    MessageBoxA(nullptr, text, title, MB_OK | MB_ICONERROR);
}

MessageBoxHook bSetMessageBoxHook(MessageBoxHook hook)
{
    return g_hook.exchange(hook);
}
