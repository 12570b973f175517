#include "platform/kernel/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
constexpr int kMessageBufferSize = 4096;
std::atomic<MessageHook> g_hook{nullptr};
}

void bkPrintf(int kind, uint32_t, uint32_t, const char* format, ...)
{
    char text[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (MessageHook hook = g_hook.load())
        hook(kind, text);
    fputs(text, stderr);
}

MessageHook bkSetMessageHook(MessageHook hook)
{
    return g_hook.exchange(hook);
}
