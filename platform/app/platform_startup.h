#pragma once
// Platform start-up, update and shutdown: the platform's services start in one fixed order
// and stop in the reverse one; the per-update service of messages, loader and streams; the
// kernel services' home and user folders.

#include <cstddef>
#include <cstdint>

struct AllocParams;

// Offsets of the 32-character texts of the project-settings record.
constexpr size_t kProjectTextSize = 32;
constexpr size_t kProjectCompanyOffset = 0x00;
constexpr size_t kProjectApplicationIdOffset = 0x20;
constexpr size_t kProjectProductOffset = 0x40;
constexpr size_t kProjectSubnameOffset = 0x60;
constexpr size_t kProjectSettingsSize = 0x80;

// Start-up flag: several copies of the program may run at once.
constexpr uint32_t kStartupAllowMultipleApps = 0x800;
// Added to the caller's flags before the memory manager sees them.
constexpr uint32_t kStartupAlwaysFlag = 0x10;

// Process exit codes of a failed start.
constexpr int kExitAlreadyRunning = -1;
constexpr int kExitStartupFailed = 1;

// bkUpdate masks: waiting (messages and loader only), opening a video, presenting a frame.
constexpr uint32_t kUpdateWaiting = 0x8;
constexpr uint32_t kUpdateVideoOpen = 0x18;
constexpr uint32_t kUpdateTimeFlag = 0x1;
constexpr uint32_t kUpdateStreamsFlag = 0x40;

// The layers above the platform that its start-up starts and stops with its own services.
// The composition root fills the table. A subsystem is there when its start entry is set;
// only then are its other entries called. One that is not there is skipped, with one line in
// the log.
struct PlatformSubsystems {
    // Collision node pools: made once the heaps exist, gone before the background loader stops.
    void (*createCollisionPools)(int pageCount, int entriesPerPage, int preallocatedPages, int deleteWhenEmpty,
                                 const AllocParams* params);
    void (*destroyCollisionPools)();
    // Display: start answers 1 when it started. The console call with 0 closes the on-screen
    // console, first thing at shutdown.
    int (*initDisplay)();
    void (*shutdownDisplay)();
    void (*setConsoleWindow)(int open);
    int (*initActors)();
    void (*shutdownActors)();
    // Sound, and its per-update service: the streams, then the sound banks' instances and
    // sequences with the platform update's accumulated whole milliseconds.
    int (*initSound)();
    void (*shutdownSound)();
    void (*updateStreams)();
    void (*updateSoundBanks)(int milliseconds);
};

// Copies the table; null leaves every subsystem out. Set it before bInitHAL.
void bSetPlatformSubsystems(const PlatformSubsystems* subsystems);

// The instance mutex of a start without kStartupAllowMultipleApps is named "<product>
// <subname>". A copy started by a test names its own here, so that copies of other tests do
// not see it; null restores the built name.
void bSetStartupMutexName(const char* name);

// 1 when the platform started, 0 otherwise (the process exit code then says why).
int bInitHAL(const void* projectSettings, const void* companion, void* heapMemory, uint64_t heapSize,
             uint64_t heapReserve, uint32_t startupFlags);
void bShutdownHAL();
// 1 while the platform runs (between a successful bInitHAL and bShutdownHAL).
int bHALRunning();

void bkUpdate(uint32_t mask);
void bUpdateHAL(uint32_t flags);
// The platform update's accumulated milliseconds.
double bGetUpdateMilliseconds();

// Always 1.
int bkInitServices();
void bkShutdownServices();

// Home folder from the current directory, or from the executable's folder when asked or when
// the current directory cannot be taken; it ends in a backslash.
void bInitHomeFolder(int useExecutableFolder);
// The "useexehomedir" boot setting, given before the kernel services start.
void bSetUseExecutableHomeFolder(int use);
// The executable's path (at most size - 1 characters, always terminated); with `cut` only its
// folder (up to the last backslash, which is dropped). Returns the length.
int bGetModulePath(char* buffer, int size, int cut);
// The executable's full path with '/' separators.
const char* bGetExecutablePath();
// "<application data>\<company>\<product>\", or empty before the kernel services start.
const char* bGetUserFolder();
// The project-settings record the platform started with (null before).
const void* bGetProjectSettings();
