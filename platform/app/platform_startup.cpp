#include "platform/app/platform_startup.h"
#include "platform/app/platform_startup_record.h"

#include "platform/app/exception_report.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/files/stream_reader.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/system_services.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "platform/kernel/base/timers.h"
#include "platform/save/save_game.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kPathCapacity = 260;
constexpr int kHomeFolderMaxLength = 259;
constexpr int kMutexNameCapacity = 260;
constexpr const char* kDiskErrorEvent = "_DiskError";

// Initial collision node pools: pages, entries per page, preallocated pages, release when empty.
constexpr int kCollisionPoolPages = 100;
constexpr int kCollisionPoolEntries = 128;
constexpr int kCollisionPoolPreallocated = 0;
constexpr int kCollisionPoolDeleteEmpty = 1;

constexpr int kWaitingCloseRetryMs = 1;
// A read that never finishes must not hold the process at exit.
constexpr int kWaitingCloseRetries = 2000;
constexpr double kMsPerSecond = 1000.0;

struct PlatformState {
    uint8_t projectSettings[kProjectSettingsSize];
    bool haveProjectSettings;
    const void* companion;
    uint32_t startupFlags;
    HANDLE instanceMutex;
    bool running;
    bool servicesRunning;
    char homeFolder[kPathCapacity];
    char executablePath[kPathCapacity];
    char userFolder[kPathCapacity];
    double updateMs;
    uint64_t lastUpdateTicks;
    bool updatedOnce;
    int useExecutableHomeFolder;
    PlatformSubsystems subsystems;
    char startupMutexName[kMutexNameCapacity];  // empty: built from the project settings
};

PlatformState g_platform = {};

const PlatformSubsystems& Subsystems()
{
    return g_platform.subsystems;
}

void ReportMissingSubsystems()
{
    const PlatformSubsystems& s = Subsystems();
    const struct {
        bool there;
        const char* name;
    } subsystems[] = {{s.createCollisionPools != nullptr, "collision node pools"},
                      {s.initDisplay != nullptr, "display layer"},
                      {s.initActors != nullptr, "actor library"},
                      {s.initSound != nullptr, "sound layer"}};
    for (const auto& subsystem : subsystems) {
        if (!subsystem.there)
            bkMessage("bInitHAL: %s: not there, skipped\n", subsystem.name);
    }
}

int StartDisplay()
{
    return Subsystems().initDisplay != nullptr ? Subsystems().initDisplay() : 1;
}

int StartActors()
{
    return Subsystems().initActors != nullptr ? Subsystems().initActors() : 1;
}

int StartSound()
{
    return Subsystems().initSound != nullptr ? Subsystems().initSound() : 1;
}

void StopDisplay()
{
    if (Subsystems().initDisplay != nullptr && Subsystems().shutdownDisplay != nullptr)
        Subsystems().shutdownDisplay();
}

void StopActors()
{
    if (Subsystems().initActors != nullptr && Subsystems().shutdownActors != nullptr)
        Subsystems().shutdownActors();
}

void StopSound()
{
    if (Subsystems().initSound != nullptr && Subsystems().shutdownSound != nullptr)
        Subsystems().shutdownSound();
}

const char* ProjectText(size_t offset)
{
    return reinterpret_cast<const char*>(g_platform.projectSettings + offset);
}

// The texts are 32-character fields that need not be terminated.
void CopyProjectSettings(const void* settings)
{
    memset(g_platform.projectSettings, 0, sizeof g_platform.projectSettings);
    g_platform.haveProjectSettings = settings != nullptr;
    if (settings == nullptr)
        return;
    memcpy(g_platform.projectSettings, settings, kProjectSettingsSize);
    for (size_t at = 0; at < kProjectSettingsSize; at += kProjectTextSize)
        g_platform.projectSettings[at + kProjectTextSize - 1] = 0;
}

// 0 when another copy holds the mutex; 1 otherwise (a mutex that cannot be made at all
// does not stop the start).
int TakeInstanceMutex()
{
    char name[kMutexNameCapacity];
    if (g_platform.startupMutexName[0] != 0)
        snprintf(name, sizeof name, "%s", g_platform.startupMutexName);
    else
        snprintf(name, sizeof name, "%s %s", ProjectText(kProjectProductOffset), ProjectText(kProjectSubnameOffset));
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        bkMessage("Error: Application is already running\n");
        CloseHandle(mutex);
        return 0;
    }
    g_platform.instanceMutex = mutex;
    return 1;
}

void ReleaseInstanceMutex()
{
    if (g_platform.instanceMutex != nullptr) {
        CloseHandle(g_platform.instanceMutex);
        g_platform.instanceMutex = nullptr;
    }
}

void InitUserFolder()
{
    g_platform.userFolder[0] = 0;
    char appData[kPathCapacity] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
        bkMessage("bkInitServices: no application-data folder\n");
        return;
    }
    char company[kPathCapacity];
    snprintf(company, sizeof company, "%s\\%s\\", appData, ProjectText(kProjectCompanyOffset));
    CreateDirectoryA(company, nullptr);  // it may exist already
    char product[kPathCapacity];
    const int length = snprintf(product, sizeof product, "%s\\%s\\%s\\", appData, ProjectText(kProjectCompanyOffset),
                                ProjectText(kProjectProductOffset));
    if (length < 0 || length >= kPathCapacity) {
        bkMessage("bkInitServices: user folder longer than %d characters\n", kPathCapacity - 1);
        return;
    }
    CreateDirectoryA(product, nullptr);
    bkStrCopyN(g_platform.userFolder, product, kPathCapacity);
}

// Undo of a failed step from the display on: the steps before it stop again.
void FailAfterServices(bool display, bool input, bool actors)
{
    bWriteDirectXInfo();
    if (actors)
        StopActors();
    if (input)
        bStopInput();
    if (display)
        StopDisplay();
    bkShutdownThreads();
    bkShutdownServices();
    bkShutdownMemory();
    ReleaseInstanceMutex();
    bSetExitCode(kExitStartupFailed);
}

} // namespace

void bSetPlatformSubsystems(const PlatformSubsystems* subsystems)
{
    g_platform.subsystems = subsystems != nullptr ? *subsystems : PlatformSubsystems{};
}

void bSetStartupMutexName(const char* name)
{
    bkStrCopyN(g_platform.startupMutexName, name != nullptr ? name : "", kMutexNameCapacity);
}

void bSetUseExecutableHomeFolder(int use)
{
    g_platform.useExecutableHomeFolder = use;
}

int bGetModulePath(char* buffer, int size, int cut)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    const DWORD length = GetModuleFileNameA(nullptr, buffer, DWORD(size));
    if (length == 0) {
        buffer[0] = 0;
        return 0;
    }
    buffer[size - 1] = 0;  // a cut-off path is not terminated by the system
    if (cut) {
        char* slash = strrchr(buffer, '\\');
        if (slash != nullptr)
            *slash = 0;
    }
    return int(strlen(buffer));
}

void bInitHomeFolder(int useExecutableFolder)
{
    char folder[kPathCapacity] = {};
    DWORD length = 0;
    if (!useExecutableFolder)
        length = GetCurrentDirectoryA(kHomeFolderMaxLength, folder);
    if (length == 0 || length >= DWORD(kHomeFolderMaxLength))
        bGetModulePath(folder, kHomeFolderMaxLength, 1);
    const size_t used = strlen(folder);
    // Room for the backslash is kept by the 259-character limit above.
    if (used == 0 || folder[used - 1] != '\\') {
        folder[used] = '\\';
        folder[used + 1] = 0;
    }
    bkStrCopyN(g_platform.homeFolder, folder, kPathCapacity);
    bSetHomeFolder(g_platform.homeFolder);

    bGetModulePath(g_platform.executablePath, kPathCapacity, 0);
    for (char* c = g_platform.executablePath; *c != 0; ++c) {
        if (*c == '\\')
            *c = '/';
    }
}

const char* bGetExecutablePath()
{
    return g_platform.executablePath;
}

const char* bGetUserFolder()
{
    return g_platform.userFolder;
}

const void* bGetProjectSettings()
{
    return g_platform.haveProjectSettings ? g_platform.projectSettings : nullptr;
}

int bHALRunning()
{
    return g_platform.running ? 1 : 0;
}

double bGetUpdateMilliseconds()
{
    return g_platform.updateMs;
}

int bkInitServices()
{
    bInitHomeFolder(g_platform.useExecutableHomeFolder);
    bkSetDebugServices(bInitDebugServices, bShutdownDebug);
    bkInitMessages();
    bInitTimers();
    bkInitEvents();
    bkInitResources();
    bkInitFiles();
    if ((bDetectCpuFeatures() & kCpuFrequencyScaling) != 0)
        bSelectTimer(kTimerPerformanceCounter);
    InitUserFolder();
    bSaveGameSetUserFolder(g_platform.userFolder);
    if (bkStartBackgroundLoader() != 1)
        bkMessage("bkInitServices: the background loader did not start\n");
    g_platform.servicesRunning = true;
    return 1;
}

void bkShutdownServices()
{
    if (!g_platform.servicesRunning)
        return;
    g_platform.servicesRunning = false;
    bkReleaseFilenameTable(0);
    bkShutdownFiles();
    bkShutdownResources();
    bkShutdownEvents();
    bkShutdownMessages();
    if (HRGN region = bdGetWindowRegion()) {
        SetWindowRgn(bGetApplicationWindow(), nullptr, TRUE);
        DeleteObject(region);
        bdSetWindowRegion(nullptr);
    }
    bNotifyHostWindow(bGetApplicationWindow(), kNotifyPlatformStopped);
}

int bInitHAL(const void* projectSettings, const void* companion, void* heapMemory, uint64_t heapSize,
             uint64_t heapReserve, uint32_t startupFlags)
{
    if (g_platform.running) {
        bkMessage("bInitHAL: the platform is already running\n");
        return 0;
    }
    CopyProjectSettings(projectSettings);
    g_platform.companion = companion;
    bSetPlatformStartupRecord(ReadPlatformStartupRecord(companion));
    g_platform.startupFlags = startupFlags | kStartupAlwaysFlag;
    bkSetStartupFlags(g_platform.startupFlags);
    bkSetInitParams(bGetProjectSettings(), 0, g_platform.startupFlags);

    if ((startupFlags & kStartupAllowMultipleApps) == 0 && TakeInstanceMutex() == 0) {
        bSetExitCode(kExitAlreadyRunning);
        return 0;
    }
    if (bkInitMemory(heapMemory, heapSize, heapReserve) == 0) {
        ReleaseInstanceMutex();
        bSetExitCode(kExitStartupFailed);
        return 0;
    }
    if (Subsystems().createCollisionPools != nullptr)
        Subsystems().createCollisionPools(kCollisionPoolPages, kCollisionPoolEntries, kCollisionPoolPreallocated,
                                          kCollisionPoolDeleteEmpty, nullptr);
    bkInitThreads();
    if (bkInitServices() == 0) {
        bkShutdownThreads();
        bkShutdownMemory();
        ReleaseInstanceMutex();
        bSetExitCode(kExitStartupFailed);
        return 0;
    }
    ReportMissingSubsystems();
    bkRegisterEvent(kDiskErrorEvent);
    bkStartModules();

    if (StartDisplay() == 0) {
        FailAfterServices(false, false, false);
        return 0;
    }
    if (bStartInput(g_platform.startupFlags) == 0) {
        FailAfterServices(true, false, false);
        return 0;
    }
    if (StartActors() == 0) {
        FailAfterServices(true, true, false);
        return 0;
    }
    if (StartSound() == 0) {
        FailAfterServices(true, true, true);
        return 0;
    }
    // The 16 KB scratch buffer comes with the background loader (bkGetScratchBuffer).
    g_platform.updatedOnce = false;
    g_platform.updateMs = 0.0;
    g_platform.running = true;
    return 1;
}

void bShutdownHAL()
{
    if (!g_platform.running)
        return;
    const PlatformSubsystems& subsystems = Subsystems();
    if (subsystems.initDisplay != nullptr && subsystems.setConsoleWindow != nullptr)
        subsystems.setConsoleWindow(0);
    bkReleaseAllResources();
    bkFlushDelayedFrees(1);
    if (subsystems.createCollisionPools != nullptr && subsystems.destroyCollisionPools != nullptr)
        subsystems.destroyCollisionPools();
    bkStopBackgroundLoader();
    StopSound();
    // Stream readers queued for closing go once their reads are done.
    int retries = 0;
    while (bkReapStreams() > 0) {
        if (++retries > kWaitingCloseRetries) {
            bkMessage("bShutdownHAL: stream readers still waiting to close\n");
            break;
        }
        Sleep(kWaitingCloseRetryMs);
    }
    StopActors();
    bStopInput();
    StopDisplay();
    bkShutdownTasks();
    bkShutdownSharedCopies();
    bkShutdownServices();
    bkShutdownModules();
    bkShutdownThreads();
    bkShutdownMemory();
    ReleaseInstanceMutex();
    g_platform.running = false;
}

void bUpdateHAL(uint32_t flags)
{
    if ((flags & (kUpdateStreamsFlag | kUpdateTimeFlag)) != 0) {
        const uint64_t now = bGetTicks();
        if (!g_platform.updatedOnce) {
            g_platform.lastUpdateTicks = now;
            g_platform.updatedOnce = true;
        }
        const uint64_t frequency = bGetTickFrequency();
        if (frequency != 0)
            g_platform.updateMs +=
                double(bTickDelta(g_platform.lastUpdateTicks, now)) * kMsPerSecond / double(frequency);
        g_platform.lastUpdateTicks = now;
    }
    if ((flags & kUpdateWaiting) != 0) {
        bPumpMessages();
        bkWakeLoaderIfIdle();
        bkReapStreams();
        // Once a frame the debug log's text goes to the file, so that a program killed between
        // frames has left its lines on the disk.
        bkFlushDebugLogIfIdle();
    }
    const PlatformSubsystems& subsystems = Subsystems();
    if ((flags & kUpdateStreamsFlag) != 0 && subsystems.initSound != nullptr) {
        if (subsystems.updateStreams != nullptr)
            subsystems.updateStreams();
        if (subsystems.updateSoundBanks != nullptr)
            subsystems.updateSoundBanks(int(g_platform.updateMs));
    }
}

void bkUpdate(uint32_t mask)
{
    bkCallModules(mask, kModuleSlotBeforeUpdate);
    bUpdateHAL(mask);
    bkCallModules(mask, kModuleSlotAfterUpdate);
}
