#include "platform/kernel/log/messages.h"

#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/string_lib.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

constexpr int kLabelSize = 160;
constexpr int kLogPathSize = 260;
constexpr char kCrossPlatformNote[] =
    "[Use bkPush/PopVerboseLevel without BDVERBOSEFLAG_CROSSPLATFORMCHECKS to remove this assert]\n";
constexpr char kPreviousTag[] = "_previous";
constexpr char kMasterSuffix[] = "_PC_Master";
constexpr uint32_t kDebugLogFlags = 0x106;
constexpr uint32_t kOtherLogFlags = 0x104;

struct KindInfo {
    const char* label;
    int threshold;
    int copyLog;  // kLogCount: none
    uint32_t mirrorBit;
};

constexpr KindInfo kKinds[] = {
    {"ERROR:", 1, kLogError, kMirrorErrorLog},
    {"[ASSERT FAILED]", 2, kLogError, kMirrorErrorLog},
    {"[ASSERT PRECONDITION FAILED]", 2, kLogError, kMirrorErrorLog},
    {"[ASSERT POSTCONDITION FAILED]", 2, kLogError, kMirrorErrorLog},
    {"IMPORTANT:", 3, kLogWarning, kMirrorWarningLog},
    {"WARNING:", 4, kLogWarning, kMirrorWarningLog},
    {"MESSAGE:", 5, kLogMessage, kMirrorMessageLog},
    {"", 0, kLogCount, 0},
    {"VERBOSE:", 6, kLogCount, 0},
};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

const KindInfo& Kind(int kind)
{
    return kKinds[(kind >= 0 && kind < kKindCount) ? kind : kMessagePlain];
}

// The message lock lives for the whole process: threads that print during shutdown must
// never meet a destroyed lock.
bkLock* Lock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

struct VerbosityState {
    int level;
    uint32_t channelMask;
    uint32_t flags;
};

std::atomic<int> g_level{kVerboseInitialLevel};
std::atomic<uint32_t> g_channelMask{kVerboseAllChannels};
std::atomic<uint32_t> g_verboseFlags{kVerboseFlagCrossPlatformChecks};
VerbosityState g_stack[kVerboseStackDepth];
int g_stackDepth = 0;
std::atomic<uint32_t> g_mirror{kMirrorInitial};

char g_staticBuffer[kMessageStaticBufferSize];
char* g_buffer = g_staticBuffer;
int g_bufferSize = kMessageStaticBufferSize;

LogFile g_logs[kLogCount];
LogFile* g_current = &g_logs[kLogDebug];
bool g_initialised = false;

std::atomic<MessageHook> g_hook{nullptr};
std::atomic<ConsoleEcho> g_console{nullptr};
// Changed and called under the message lock.
DebugServiceCall g_debugStart = nullptr;
DebugServiceCall g_debugStop = nullptr;

void ResetRecord(LogFile* record)
{
    std::memset(record, 0, sizeof *record);
}

// "dir\debugLog.txt" -> "dir\debugLog_previous.txt"
void PreviousName(char* out, int size, const char* name)
{
    bkStrCopyN(out, name, size);
    char* dot = bkStrRChr(out, '.');
    char* slash = bkStrRChrEither(out, '\\', '/');
    char extension[kLogNameSize] = {};
    if (dot != nullptr && (slash == nullptr || dot > slash)) {
        bkStrCopyN(extension, dot, sizeof extension);
        *dot = 0;
    }
    bkStrCatN(out, kPreviousTag, size);
    bkStrCatN(out, extension, size);
}

// A new run keeps the last run's log (and the exception report at its end) beside the new one.
void KeepPreviousLog(const char* name)
{
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES)
        return;
    char previous[kLogPathSize + sizeof kPreviousTag] = {};
    PreviousName(previous, sizeof previous, name);
    MoveFileExA(name, previous, MOVEFILE_REPLACE_EXISTING);
}

// Created empty, then held open for appending, so that the exception report, which appends
// through its own handle, is never overwritten by a later write of this handle.
FILE* OpenLog(const char* name, bool createEmpty)
{
    if (createEmpty) {
        KeepPreviousLog(name);
        FILE* created = fopen(name, "wb");
        if (created == nullptr)
            return nullptr;
        fclose(created);
    }
    return fopen(name, "ab");
}

void WriteLabelAndText(LogFile* log, const char* label, uint32_t flags, const char* text)
{
    if ((flags & kMessageFlagNoLabel) == 0)
        bkLogWrite(log, label);
    bkLogWrite(log, text);
}

} // namespace

LogFile* bkGetLog(int which)
{
    if (which < 0 || which >= kLogCount)
        return nullptr;
    return &g_logs[which];
}

void bkInitMessages()
{
    bkScopedLock guard(Lock());
    if (g_initialised)
        return;
    bkSetMessageBufferSize(kMessageBufferSize);
    bkOpenLogFiles();
    g_initialised = true;
    if (g_debugStart != nullptr)
        g_debugStart();
}

void bkShutdownMessages()
{
    bkScopedLock guard(Lock());
    if (!g_initialised)
        return;
    if (g_debugStop != nullptr)
        g_debugStop();
    for (int i = 0; i < kLogCount; ++i)
        bkCloseLogFile(&g_logs[i]);
    g_initialised = false;
}

int bkMessagesInitialised()
{
    bkScopedLock guard(Lock());
    return g_initialised ? 1 : 0;
}

void bkSetMessageBufferSize(int size)
{
    bkScopedLock guard(Lock());
    if (g_buffer != g_staticBuffer)
        free(g_buffer);
    g_buffer = g_staticBuffer;
    g_bufferSize = kMessageStaticBufferSize;
    g_staticBuffer[0] = 0;
    if (size <= 0)
        return;
    char* buffer = static_cast<char*>(malloc(size_t(size)));
    if (buffer == nullptr)
        return;
    buffer[0] = 0;
    g_buffer = buffer;
    g_bufferSize = size;
}

int bkGetMessageBufferSize()
{
    bkScopedLock guard(Lock());
    return g_bufferSize;
}

void bkSetVerboseLevel(int level, uint32_t channelMask, uint32_t flags)
{
    g_level = level;
    g_channelMask = channelMask;
    g_verboseFlags = flags;
}

int bkPushVerboseLevel(int level, uint32_t channelMask, uint32_t flags)
{
    if (g_stackDepth >= kVerboseStackDepth) {
        bkMessage("bkPushVerboseLevel: stack full (%d levels), level %d not pushed\n", kVerboseStackDepth,
                  level);
        return 0;
    }
    g_stack[g_stackDepth++] = {g_level, g_channelMask, g_verboseFlags};
    bkSetVerboseLevel(level, channelMask, flags);
    return 1;
}

int bkPopVerboseLevel()
{
    if (g_stackDepth == 0) {
        bkMessage("bkPopVerboseLevel: nothing pushed\n");
        return 0;
    }
    const VerbosityState& saved = g_stack[--g_stackDepth];
    bkSetVerboseLevel(saved.level, saved.channelMask, saved.flags);
    return 1;
}

void bkGetVerboseLevel(int* level, uint32_t* channelMask, uint32_t* flags)
{
    if (level != nullptr)
        *level = g_level;
    if (channelMask != nullptr)
        *channelMask = g_channelMask;
    if (flags != nullptr)
        *flags = g_verboseFlags;
}

uint32_t bkGetLogMirrorMask()
{
    return g_mirror;
}

void bkSetLogMirrorMask(uint32_t mask)
{
    g_mirror = mask;
}

int bkBeginNodeLog()
{
    const uint32_t armed = g_mirror & kMirrorNodeLogArmed;
    if (armed != 0)
        g_mirror |= kMirrorNodeLogOn;
    return armed != 0 ? 1 : 0;
}

void bkEndNodeLog()
{
    g_mirror &= ~kMirrorNodeLogOn;
}

void bkPrintf(int kind, uint32_t flags, uint32_t channel, const char* format, ...)
{
    // Filtered messages cost two comparisons: no lock, no formatting.
    if ((channel & g_channelMask) == 0 || g_level < Kind(kind).threshold)
        return;
    bkScopedLock guard(Lock());
    va_list args;
    va_start(args, format);
    vsnprintf(g_buffer, size_t(g_bufferSize), format, args);
    va_end(args);
    g_buffer[g_bufferSize - 1] = 0;
    bkOutputMessage(kind, flags, g_buffer);
    if (MessageHook hook = g_hook.load())
        hook(kind, g_buffer);
}

void bkOutputMessage(int kind, uint32_t flags, const char* text)
{
    bkScopedLock guard(Lock());
    const KindInfo& info = Kind(kind);
    char label[kLabelSize] = {};
    if ((flags & kMessageFlagNewLine) != 0 && info.label[0] != 0)
        bkStrCopyN(label, "\n", sizeof label);
    bkStrCatN(label, info.label, sizeof label);

    LogFile* current = g_current;
    WriteLabelAndText(current, label, flags, text);
    if ((flags & kMessageFlagCrossPlatformNote) != 0)
        bkLogWrite(current, kCrossPlatformNote);

    const bool assertion = kind >= kMessageAssertFailed && kind <= kMessageAssertPostcondition;
    if (assertion && (current->flags & kLogFlagFlushOnAssert) != 0)
        bkFlushLogFile(current);

    const uint32_t mirror = g_mirror;
    if (info.copyLog != kLogCount && &g_logs[info.copyLog] != current && (mirror & info.mirrorBit) != 0)
        WriteLabelAndText(&g_logs[info.copyLog], label, flags, text);

    const bool nodeKind = kind == kMessageError || (kind >= kMessageImportant && kind <= kMessagePlain) ||
                          kind < 0 || kind >= kKindCount;
    LogFile* node = &g_logs[kLogNode];
    if (node != current && (mirror & kMirrorNodeLogOn) != 0 && nodeKind)
        WriteLabelAndText(node, label, flags, text);
}

void bkOpenLogFiles()
{
    bkScopedLock guard(Lock());
    const uint32_t startup = bkGetStartupFlags();
    char directory[kLogPathSize] = {};
    if ((startup & kStartupLogsWithoutFiles) == 0) {
        if (const char* given = bkGetDebugLogPath()) {
            bkStrCopyN(directory, given, kLogPathSize);
        } else {
            bkStrCopyN(directory, bkGetModuleFolder(), kLogPathSize);
            bkStrCatN(directory, "\\", kLogPathSize);
        }
    }
    const char* suffix = (startup & kStartupMasterSuffix) != 0 ? kMasterSuffix : "";

    if ((startup & kStartupNoLogFiles) != 0) {
        for (int i = 0; i < kLogCount; ++i)
            bkCreateLogFile(&g_logs[i], nullptr, 0, 0);
    } else {
        static constexpr const char* kFormats[kLogCount] = {
            "%sdebugLog%s.txt", "%smessageLog%s.txt", "%swarningLog%s.txt", "%serrorLog%s.txt",
            "%snodeLog%s.txt"};
        for (int i = 0; i < kLogCount; ++i) {
            char name[kLogPathSize] = {};
            if ((startup & kStartupLogsWithoutFiles) == 0)
                bkSnprintf(name, sizeof name, kFormats[i], directory, suffix);
            uint32_t flags = kOtherLogFlags;
            if (i == kLogDebug)
                flags = kDebugLogFlags | ((startup & kStartupConsoleEcho) != 0 ? kLogFlagConsoleEcho : 0);
            bkCreateLogFile(&g_logs[i], name, flags, 0);
        }
    }
    bkSetCurrentLog(&g_logs[kLogDebug]);
}

LogFile* bkCreateLogFile(LogFile* record, const char* fileName, uint32_t flags, int bufferSize)
{
    bkScopedLock guard(Lock());
    bool allocated = false;
    if (record == nullptr) {
        record = static_cast<LogFile*>(malloc(sizeof(LogFile)));
        if (record == nullptr)
            return nullptr;
        flags |= kLogFlagAllocated;
        allocated = true;
    }
    ResetRecord(record);
    const int size = bufferSize > kLogMinBufferSize ? bufferSize : kLogMinBufferSize;
    record->buffer = static_cast<char*>(malloc(size_t(size)));
    record->bufferSize = record->buffer != nullptr ? size : 0;
    if (fileName != nullptr)
        bkStrCopyN(record->name, fileName, kLogNameSize);
    record->flags = flags;
    if (record->name[0] == 0)
        return record;

    record->file = OpenLog(record->name, (flags & kLogFlagCreateEmpty) != 0);
    if (record->file == nullptr) {
        bkMessage("Unable to create: %s\n", record->name);
        if (allocated) {
            free(record->buffer);
            free(record);
        }
        return nullptr;
    }
    return record;
}

void bkCloseLogFile(LogFile* record)
{
    if (record == nullptr)
        return;
    bkScopedLock guard(Lock());
    bkFlushLogFile(record);
    if (record == g_current)
        g_current = &g_logs[kLogDebug];
    free(record->buffer);
    record->buffer = nullptr;
    record->bufferSize = 0;
    record->bufferUsed = 0;
    if (record->file != nullptr)
        fclose(record->file);
    record->file = nullptr;
    if ((record->flags & kLogFlagAllocated) != 0)
        free(record);
}

void bkSetCurrentLog(LogFile* record)
{
    bkScopedLock guard(Lock());
    g_current = record != nullptr ? record : &g_logs[kLogDebug];
}

LogFile* bkGetCurrentLog()
{
    bkScopedLock guard(Lock());
    return g_current;
}

void bkLogWrite(LogFile* record, const char* text)
{
    if (record == nullptr || text == nullptr)
        return;
    if ((record->flags & kLogFlagConsoleEcho) != 0) {
        if (ConsoleEcho echo = g_console.load())
            echo(text);
    }
    if ((record->flags & kLogFlagDebuggerEcho) != 0)
        bkDebugOutput(text);
    if (record->name[0] != 0)
        bkWriteLogText(record, text);
}

void bkWriteLogText(LogFile* record, const char* text)
{
    if (record == nullptr || record->name[0] == 0 || (record->buffer == nullptr && record->file == nullptr))
        return;
    static constexpr char kLineEnd[] = "\r\n";
    const char* run = text;
    for (const char* p = text; *p != 0; ++p) {
        if (*p != '\n')
            continue;
        if (p > run)
            bkWriteLogFile(record, run, int(p - run));
        bkWriteLogFile(record, kLineEnd, 2);
        run = p + 1;
    }
    if (*run != 0)
        bkWriteLogFile(record, run, bkStrLen(run));
}

int bkWriteLogFile(LogFile* record, const void* bytes, int count)
{
    if (record->buffer == nullptr) {
        if (record->file != nullptr)
            fwrite(bytes, 1, size_t(count), record->file);
        return count;
    }
    if (record->bufferUsed + count > record->bufferSize)
        bkFlushLogFile(record);
    if (count < record->bufferSize) {
        std::memcpy(record->buffer + record->bufferUsed, bytes, size_t(count));
        record->bufferUsed += count;
    } else if (record->file != nullptr) {
        fwrite(bytes, 1, size_t(count), record->file);
    }
    return count;
}

void bkFlushLogFile(LogFile* record)
{
    if (record == nullptr)
        return;
    if (record->buffer != nullptr && record->bufferUsed > 0 && record->file != nullptr) {
        fwrite(record->buffer, 1, size_t(record->bufferUsed), record->file);
        fflush(record->file);
    }
    record->bufferUsed = 0;
}

void bkDebugOutput(const char* text)
{
    OutputDebugStringA(text);
}

void bkFlushDebugLogIfIdle()
{
    if (!Lock()->TryLock())
        return;
    bkFlushLogFile(&g_logs[kLogDebug]);
    Lock()->Unlock();
}

void bkFlushDebugLogAtFault()
{
    // A thread that holds the lock only to print lets go within moments.
    constexpr int kLockTries = 50;
    constexpr DWORD kLockWaitMs = 2;
    for (int i = 0; i < kLockTries; ++i) {
        if (Lock()->TryLock()) {
            bkFlushLogFile(&g_logs[kLogDebug]);
            Lock()->Unlock();
            return;
        }
        Sleep(kLockWaitMs);
    }
    // The holder is stuck: the buffered text goes to the file through a handle of its own,
    // past the C runtime's stream, whose lock that thread may hold too. The buffer is left as
    // it is.
    const LogFile& log = g_logs[kLogDebug];
    const int used = log.bufferUsed;
    if (log.name[0] == 0 || log.buffer == nullptr || used <= 0 || used > log.bufferSize)
        return;
    HANDLE file = CreateFileA(log.name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, log.buffer, DWORD(used), &written, nullptr);
    CloseHandle(file);
}

ConsoleEcho bkSetConsoleEcho(ConsoleEcho echo)
{
    return g_console.exchange(echo);
}

MessageHook bkSetMessageHook(MessageHook hook)
{
    return g_hook.exchange(hook);
}

void bkSetDebugServices(DebugServiceCall start, DebugServiceCall stop)
{
    bkScopedLock guard(Lock());
    g_debugStart = start;
    g_debugStop = stop;
}
