#pragma once
// The kernel message function through which every diagnostic text of the system passes, the
// verbosity filter in front of it, and the five log files it writes: the debug log (which
// receives every message) and the message, warning, error and node logs (which receive
// copies by kind).

#include <cstdint>
#include <cstdio>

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

// Message flags of bkPrintf and bkOutputMessage.
constexpr uint32_t kMessageFlagNoLabel = 0x1;
constexpr uint32_t kMessageFlagCrossPlatformNote = 0x4;
constexpr uint32_t kMessageFlagNewLine = 0x8;

// Verbosity flag bit 0: cross-platform checks (BDVERBOSEFLAG_CROSSPLATFORMCHECKS).
constexpr uint32_t kVerboseFlagCrossPlatformChecks = 0x1;
constexpr int kVerboseInitialLevel = 5;
constexpr uint32_t kVerboseAllChannels = 0xFFFFFFFF;
constexpr int kVerboseStackDepth = 4;

// Log mirror mask bits: which copies the logs receive.
constexpr uint32_t kMirrorMessageLog = 0x1;
constexpr uint32_t kMirrorWarningLog = 0x2;
constexpr uint32_t kMirrorErrorLog = 0x4;
constexpr uint32_t kMirrorNodeLogArmed = 0x8;
constexpr uint32_t kMirrorNodeLogOn = 0x10;
constexpr uint32_t kMirrorInitial = 0xF;

// Log file flags.
constexpr uint32_t kLogFlagAllocated = 0x1;
constexpr uint32_t kLogFlagDebuggerEcho = 0x2;
constexpr uint32_t kLogFlagCreateEmpty = 0x4;
constexpr uint32_t kLogFlagConsoleEcho = 0x10;
constexpr uint32_t kLogFlagFlushOnAssert = 0x100;

constexpr int kLogNameSize = 256;
constexpr int kLogMinBufferSize = 4000;
constexpr int kMessageStaticBufferSize = 256;
constexpr int kMessageBufferSize = 4096;

struct LogFile {
    char name[kLogNameSize];  // empty: the log has no file
    uint32_t flags;
    FILE* file;
    char* buffer;
    int bufferSize;
    int bufferUsed;
};

// The five static logs.
enum LogId : int {
    kLogDebug = 0,
    kLogMessage = 1,
    kLogWarning = 2,
    kLogError = 3,
    kLogNode = 4,
    kLogCount = 5,
};
LogFile* bkGetLog(int which);

// Start and stop of the message system. Start opens the logs, then starts the registered
// debug services; a second start does nothing.
void bkInitMessages();
void bkShutdownMessages();
int bkMessagesInitialised();

// The debug services that write the exception report: they start once the logs are open and
// stop before the logs close. The application registers them; null leaves either out.
using DebugServiceCall = void (*)();
void bkSetDebugServices(DebugServiceCall start, DebugServiceCall stop);

// Size 0 selects the static 256-byte buffer; a failed allocation keeps it.
void bkSetMessageBufferSize(int size);
int bkGetMessageBufferSize();

void bkSetVerboseLevel(int level, uint32_t channelMask, uint32_t flags);
// The stack holds four states: a fifth push and a pop of an empty stack are refused with a
// message and change nothing (result 0).
int bkPushVerboseLevel(int level, uint32_t channelMask, uint32_t flags);
int bkPopVerboseLevel();
void bkGetVerboseLevel(int* level, uint32_t* channelMask, uint32_t* flags);

uint32_t bkGetLogMirrorMask();
void bkSetLogMirrorMask(uint32_t mask);
// Node log: on between the two calls while the mirror mask has it armed.
int bkBeginNodeLog();
void bkEndNodeLog();

// Formats and writes a message when its channel and kind pass the verbosity filter.
void bkPrintf(int kind, uint32_t flags, uint32_t channel, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Shorthand for the plain message every caller of the system writes.
#define bkMessage(...) bkPrintf(kMessagePlain, 0, kMessageChannelDefault, __VA_ARGS__)

// Writes one formatted message to the current log and its copies.
void bkOutputMessage(int kind, uint32_t flags, const char* text);

void bkOpenLogFiles();
// Without a record one is allocated (flag bit 0 added). With flag bit 2 the file is created
// empty; an existing file of that name is kept as the previous run's log (its name with
// "_previous" before the extension). Returns the record, or null when it could not be
// allocated or the file could not be opened.
LogFile* bkCreateLogFile(LogFile* record, const char* fileName, uint32_t flags, int bufferSize);
void bkCloseLogFile(LogFile* record);
// Null selects the debug log.
void bkSetCurrentLog(LogFile* record);
LogFile* bkGetCurrentLog();

void bkLogWrite(LogFile* record, const char* text);
void bkWriteLogText(LogFile* record, const char* text);
int bkWriteLogFile(LogFile* record, const void* bytes, int count);
void bkFlushLogFile(LogFile* record);

// The echo to the system debugger.
void bkDebugOutput(const char* text);

// Writes the debug log's buffered text to its file when no other thread holds the message
// lock, so that text appended to the file by other means lands after it.
void bkFlushDebugLogIfIdle();
// For the exception report: the debug log's buffered text reaches its file even when another
// thread holds the message lock and does not let go within about a tenth of a second (the text
// is then written as it stands, beside the lock).
void bkFlushDebugLogAtFault();

// The on-screen console that logs with flag bit 4 echo to; the display layer installs it.
using ConsoleEcho = void (*)(const char* text);
ConsoleEcho bkSetConsoleEcho(ConsoleEcho echo);

// Unattended runs and tests see every written message (kind and formatted text, without
// its label) through this hook; null removes it. Returns the previous hook.
using MessageHook = void (*)(int kind, const char* text);
MessageHook bkSetMessageHook(MessageHook hook);
