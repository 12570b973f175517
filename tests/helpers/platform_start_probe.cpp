// Starts and stops the platform inside the real window shell with a recording table of the
// layers above it, and writes what happened to the file named by the first argument: the
// table's calls on the first line, then the start-up's own "bInitHAL:" messages. The second
// argument picks the table:
//   all                 every entry there, every start succeeds
//   display|actors|sound every entry there, that start fails
//   none                no table
// The exit code is the platform's: 0, or 1 for a failed start.

#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/log/messages.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kUsageError = 2;
constexpr uint64_t kHeapBytes = 16ull << 20;
// Another copy's running does not matter here, and the logs stay in memory.
constexpr uint32_t kStartupFlags = kStartupAllowMultipleApps | kStartupLogsWithoutFiles;
constexpr int kRecordCapacity = 4096;

// Fixed buffers: calls come while the memory system starts and stops.
char g_calls[kRecordCapacity];
char g_log[kRecordCapacity];
const char* g_failing = "";

void Append(char* buffer, const char* text)
{
    const size_t used = strlen(buffer);
    snprintf(buffer + used, kRecordCapacity - used, "%s", text);
}

void Call(const char* name)
{
    if (g_calls[0] != 0)
        Append(g_calls, " ");
    Append(g_calls, name);
}

// 0 for the subsystem the run fails.
int Start(const char* call, const char* subsystem)
{
    Call(call);
    return strcmp(g_failing, subsystem) == 0 ? 0 : 1;
}

void CreatePools(int pages, int entries, int preallocated, int deleteEmpty, const AllocParams*)
{
    char text[64];
    snprintf(text, sizeof text, "createCollisionPools(%d,%d,%d,%d)", pages, entries, preallocated, deleteEmpty);
    Call(text);
}

void SetConsole(int open)
{
    Call(open != 0 ? "setConsoleWindow(1)" : "setConsoleWindow(0)");
}

const PlatformSubsystems kRecording = {
    CreatePools,
    [] { Call("destroyCollisionPools"); },
    [] { return Start("initDisplay", "display"); },
    [] { Call("shutdownDisplay"); },
    SetConsole,
    [] { return Start("initActors", "actors"); },
    [] { Call("shutdownActors"); },
    [] { return Start("initSound", "sound"); },
    [] { Call("shutdownSound"); },
    [] { Call("updateStreams"); },
    [](int) { Call("updateSoundBanks"); },
};

void KeepStartupMessages(int, const char* text)
{
    if (strncmp(text, "bInitHAL:", strlen("bInitHAL:")) == 0)
        Append(g_log, text);
}

void Body(uintptr_t withTable)
{
    bSetPlatformSubsystems(withTable != 0 ? &kRecording : nullptr);
    char settings[kProjectSettingsSize] = {};
    snprintf(settings + kProjectCompanyOffset, kProjectTextSize, "Wendral Team");
    snprintf(settings + kProjectProductOffset, kProjectTextSize, "Wendral");
    snprintf(settings + kProjectSubnameOffset, kProjectTextSize, "PC");
    bkSetMessageHook(KeepStartupMessages);
    if (bInitHAL(settings, nullptr, nullptr, kHeapBytes, 0, kStartupFlags) == 1) {
        Call("running");
        bUpdateHAL(kUpdateStreamsFlag);
        bShutdownHAL();
    }
    bkSetMessageHook(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return kUsageError;
    const bool withTable = strcmp(argv[2], "none") != 0;
    if (withTable && strcmp(argv[2], "all") != 0)
        g_failing = argv[2];
    bRunApplication(Body, withTable ? 1 : 0);
    FILE* file = fopen(argv[1], "wb");
    if (file == nullptr)
        return kUsageError;
    fprintf(file, "%s\n%s", g_calls, g_log);
    fclose(file);
    return bGetExitCode();
}
