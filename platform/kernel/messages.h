#pragma once
// The kernel message function through which every diagnostic text of the system passes.

#include <cstdint>

// Kinds of message, each with its label and verbosity threshold.
enum MessageKind : int {
    kMessageError = 0,
    kMessageAssertFailed = 1,
    kMessageAssertPrecondition = 2,
    kMessageAssertPostcondition = 3,
    kMessageImportant = 4,
    kMessageWarning = 5,
    kMessageMessage = 6,
    kMessagePlain = 7,
    kMessageVerbose = 8,
};

// The channel every caller of the system passes.
constexpr uint32_t kMessageChannelDefault = 0x80000;

// Formats and writes a message when its channel and kind pass the verbosity filter.
void bkPrintf(int kind, uint32_t flags, uint32_t channel, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Shorthand for the plain message every caller of the system writes.
#define bkMessage(...) bkPrintf(kMessagePlain, 0, kMessageChannelDefault, __VA_ARGS__)

// Unattended runs and tests see every written message (kind and formatted text, without
// its label) through this hook; null removes it. Returns the previous hook.
using MessageHook = void (*)(int kind, const char* text);
MessageHook bkSetMessageHook(MessageHook hook);
