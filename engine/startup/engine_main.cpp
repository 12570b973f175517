#include "engine/startup/engine_main.h"

#include "engine/animation/actor_instance.h"
#include "engine/core/app_globals.h"
#include "engine/core/application.h"
#include "engine/core/audio_stream_manager.h"
#include "engine/core/boot_settings.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/debug_cameras.h"
#include "engine/core/display_context.h"
#include "engine/core/display_seam.h"
#include "engine/core/frame_loop.h"
#include "engine/core/fullscreen_toggle.h"
#include "engine/core/game_hooks.h"
#include "engine/core/interface_variables.h"
#include "engine/core/lighting_context.h"
#include "engine/core/media_hooks.h"
#include "engine/core/mode_stack.h"
#include "engine/core/render_hooks.h"
#include "engine/core/settings.h"
#include "engine/core/startup_settings.h"
#include "engine/core/task_pools.h"
#include "engine/core/world_hooks.h"
#include "engine/registry/class_factories.h"
#include "engine/registry/class_registry.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/render/mode_render_world.h"
#include "engine/resources/sound_context.h"
#include "engine/startup/resource_types.h"
#include "engine/startup/world_system.h"
#include "engine/world/world_mode.h"
#include "maths/animated_float.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/heap_pool.h"
#include "platform/kernel/tasks/task_pool.h"

#include <cfloat>
#include <cstring>
#include <new>

namespace {

constexpr float kTimeDeltaMinimum = 0.0f;
constexpr float kTimeDeltaMaximum = FLT_MAX;
constexpr float kTimeDeltaDefault = 1.0f;
constexpr uint32_t kTimeDeltaMark = 1;
constexpr uint32_t kVerboseAllChannelsMask = 0xFFFFFFFF;
constexpr uint32_t kVerboseSetFlags = 1;
constexpr int kPresentFlags = 1;
// Frames presented while videos close before shutdown goes on regardless.
constexpr int kVideoCloseFrames = 600;
constexpr int kKeepSoundLimit = -1;
constexpr int kPackageHandlerAlignment = 8;

char g_projectSettings[kProjectSettingsSize];
uint8_t g_projectCompanion[kProjectSettingsSize];

// What start-up reached, so that shutdown skips what never started.
struct EngineProgress {
    bool platform;
    bool audioService;
    bool mediaManagers;
    bool factoryTables;
    bool tasks;
    bool worldSystem;
    bool timeDelta;
};
EngineProgress g_progress = {};

// The mode stack's key in the application globals: the address of a static of its own.
const char g_modeStackKey = 0;

void* CreatePackageHandler(void*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    return CreateClassInstance<CQPackageHandler>(nullptr, nullptr, params, record);
}

// 0 with a message when the allocation failed.
template <class T>
bool Created(T* object, const char* what)
{
    if (object == nullptr)
        bkMessage("EngineStartup: could not create the %s\n", what);
    return object != nullptr;
}

// False with a message when the tasks or the three pools could not be had.
bool CreateTaskSystem()
{
    const int started =
        bkInitTasks(BootSettingInt("maxtasks"), BootSettingInt("maximmediatetasks"), BootSettingInt("maxtaskpools"));
    g_progress.tasks = true;
    if (started == 0 || bkCreateTaskPool(kMainTaskPool, kMainTaskPoolSlots) == 0 ||
        bkCreateTaskPool(kAnimationTaskPool, kOtherTaskPoolSlots) == 0 ||
        bkCreateTaskPool(kVisibilityTaskPool, kOtherTaskPoolSlots) == 0) {
        bkMessage("EngineStartup: could not create the task system\n");
        return false;
    }
    if (TaskWorkerManager* manager = bkGetWorkerManager())
        bkSetWantedWorkers(manager, BootSettingInt("maxthreads"));
    return true;
}

// "/levels/arena" loads the world arena from the folder levels.
void LoadWorld(const char* value)
{
    char path[kMaxWorldFolder + 1 + 260];
    bkStrCopyN(path, value, int(sizeof path));
    for (char* c = path; *c != 0; ++c) {
        if (*c == '/')
            *c = '\\';
    }
    const char* name = path[0] == '\\' ? path + 1 : path;
    char* last = strrchr(const_cast<char*>(name), '\\');
    if (last == nullptr) {
        GetWorldPort().FindOrCreateWorld(name, nullptr, kWorldCreateWithFolder);
        return;
    }
    *last = 0;
    char folder[kMaxWorldFolder + 1];
    bkStrCopyN(folder, name, int(sizeof folder));
    GetWorldPort().FindOrCreateWorld(last + 1, folder, kWorldCreateWithFolder);
}

// False with a message when the early pass refused a size setting.
bool EarlySizesAccepted()
{
    const int refused = bkBootEarlySettings().refusedSizes;
    if (refused != 0)
        bkMessage("EngineStartup: %d early size settings refused; start-up refused\n", refused);
    return refused == 0;
}

bool IsSkippedWorld(const char* value)
{
    return value[0] == 0 || (value[0] == '\\' && value[1] == 0);
}

} // namespace

const char* EngineProjectSettings()
{
    return g_projectSettings;
}

void RegisterCoreClasses()
{
    CQMode_FullScreenToggle::RegisterClass();
    CQCamera::RegisterClass();
    CQFlyAroundCamera::RegisterClass();
    CQPivotCamera::RegisterClass();
    CQController::RegisterClass();
    CQMode_World::RegisterClass();
    CQMode_RenderWorld::RegisterModeClass();
    CQDisplayContext::RegisterClass();
    CQCameraContext::RegisterClass();
    CQLightingContext::RegisterClass();
    CQSoundContext::RegisterClass();
    RegisterRefCountedType("CQPackageHandler", kPackageHandlerAlignment, 1, 0, sizeof(CQPackageHandler),
                           CreatePackageHandler, ConstructClassInstance<CQPackageHandler>);
}

void EngineLoadBootContent()
{
    WorldPort& world = GetWorldPort();
    const char* worldClass = BootSettingString("worldclass");
    if (worldClass != nullptr && worldClass[0] != 0) {
        char name[kMaxWorldClassName + 1];
        bkStrCopyN(name, worldClass, int(sizeof name));
        world.SetWorldClassName(name);
    }
    if (g_settings != nullptr && g_modeStack != nullptr) {
        int cursor = 0;
        while (const char* mode = g_settings->Get("mode", &cursor))
            g_modeStack->PushMode(nullptr, mode, 0, 1);
    }
    bool worldTaken = false;
    if (g_settings != nullptr) {
        int cursor = 0;
        while (const char* name = g_settings->Get("world", &cursor)) {
            if (IsSkippedWorld(name))
                continue;
            LoadWorld(name);
            worldTaken = true;
        }
    }
    if (!worldTaken) {
        const char* name = BootSettingString("world");
        if (name != nullptr && name[0] != 0)
            world.FindOrCreateWorld(name, nullptr, kWorldCreateByName);
    }
    if (g_settings != nullptr && g_packageHandler != nullptr) {
        int cursor = 0;
        while (const char* package = g_settings->Get("package", &cursor)) {
            if (g_packageHandler->RequestPackage(package, kBootPackagePriority, nullptr, 0, 1, nullptr) == nullptr)
                bkMessage("EngineLoadBootContent: package \"%s\" could not be requested\n", package);
        }
    }
    const float globalCull = BootSettingFloat("screenspaceareaglobalcull");
    const float innerRadiusSqr = BootSettingFloat("screenspaceareainnerradiussqr");
    const float outerRadiusSqr = BootSettingFloat("screenspaceareaouterradiussqr");
    world.SetGlobalCulling(globalCull, innerRadiusSqr, outerRadiusSqr);
    // Model instances fade by the same values.
    SetGlobalCullSize(globalCull);
    SetGlobalFadeRange(innerRadiusSqr, outerRadiusSqr);
}

void EngineStartupBeforePlatform()
{
    g_progress = {};
    ReadBootSettings();
    const BootEarlySettings& early = bkBootEarlySettings();
    bSetUseExecutableHomeFolder(early.useExeHomeDir);
    bkSetDebugLogPath(early.debugLogPath);

    memset(g_projectSettings, 0, sizeof g_projectSettings);
    memset(g_projectCompanion, 0, sizeof g_projectCompanion);
    GetGameHooks().ProjectSettings(g_projectSettings, g_projectCompanion);
    // The texts are fixed-size fields: keep them terminated whatever the game wrote.
    for (size_t at = kProjectTextSize - 1; at < kProjectSettingsSize; at += kProjectTextSize)
        g_projectSettings[at] = 0;

    MediaPort& media = GetMediaPort();
    media.ConfigureAudio(early.legacyAudio, early.minMicDftFrequency, early.dftHighestFreq);
    if (early.maxVidInstances != 0)
        media.SetVideoInstances(early.maxVidInstances);
    const bool setParts = early.maxParts != 0 || early.legacyAudio == 0;
    const bool setSeqs = early.maxSeqs != 0 || early.legacyAudio == 0;
    if (setParts || setSeqs)
        media.SetSoundLimits(setParts ? early.maxParts : kKeepSoundLimit, setSeqs ? early.maxSeqs : kKeepSoundLimit);
    media.SetStreamRing(BootSettingInt("ringbuffersize"), BootSettingInt("ringbufferthreshold"));
}

int EngineStartup(CQAppGlobals** globals)
{
    EngineStartupBeforePlatform();
    const BootEarlySettings& early = bkBootEarlySettings();
    if (!EarlySizesAccepted())
        return 0;
    if (bInitHAL(g_projectSettings, g_projectCompanion, nullptr, BootHeapSizeBytes(),
                 uint64_t(early.heapSizeReservedForOs), early.initFlags) == 0)
        return 0;
    return EngineStartupOnPlatform(globals);
}

int EngineStartupOnPlatform(CQAppGlobals** globals)
{
    const BootEarlySettings& early = bkBootEarlySettings();
    MediaPort& media = GetMediaPort();
    GameHooks& game = GetGameHooks();
    g_progress.platform = true;

    *globals = new (std::nothrow) CQAppGlobals();
    if (!Created(*globals, "application globals"))
        return 0;
    (*globals)->Reserve(uint32_t(BootSettingInt("applicationglobals")));

    if (media.StartAudioService(early.fmodMultithreaded) == 0)
        return 0;
    g_progress.audioService = true;

    g_settings = new (std::nothrow) CQSettings();
    if (!Created(g_settings, "settings store"))
        return 0;
    g_settings->ParseCommandLine();
    // A size beyond its range would fail an allocation somewhere below, or worse.
    if (!EarlySizesAccepted())
        return 0;
    if (CheckBootSizes() == 0) {
        bkMessage("EngineStartup: a size setting was refused; start-up refused\n");
        return 0;
    }
    game.PreInit(g_settings);

    AllocRefCountedFactoryTable(uint32_t(BootSettingInt("refcountedfactories")));
    AllocEntityDataFactoryTable(uint32_t(BootSettingInt("entitydatafactories")));
    AllocModeFactoryTable(uint32_t(BootSettingInt("modefactories")));
    g_progress.factoryTables = true;

    g_audioStreamManager = new (std::nothrow) CQAudioStreamManager();
    if (!Created(g_audioStreamManager, "audio-stream manager"))
        return 0;
    if (media.CreateMediaManagers() == 0) {
        bkMessage("EngineStartup: could not create the audio-stream and video managers\n");
        return 0;
    }
    g_progress.mediaManagers = true;
    // The global operator new aligns every object to 16 bytes, as the core asks.
    g_application = new (std::nothrow) CQApplication();
    if (!Created(g_application, "application core"))
        return 0;
    g_resourceManager = new (std::nothrow) ResourceManager();
    if (!Created(g_resourceManager, "resource manager"))
        return 0;
    InstallResourceTypeHandlers();
    g_modeStack = new (std::nothrow) CQModeStack();
    if (!Created(g_modeStack, "mode stack") || g_modeStack->Ready() == 0)
        return 0;
    (*globals)->Set(reinterpret_cast<CQAppGlobals::Key>(&g_modeStackKey), g_modeStack);
    g_modeStack->globals = *globals;
    g_globalDisplayContext = new (std::nothrow) CQDisplayContext("CQDisplayContext");
    if (!Created(g_globalDisplayContext, "global display context"))
        return 0;
    g_interfaceVariables = new (std::nothrow) CQInterfaceVariables();
    if (!Created(g_interfaceVariables, "interface variables"))
        return 0;
    if (g_interfaceVariables->Register("timedelta", &timedelta, kTimeDeltaMinimum, kTimeDeltaMaximum,
                                       kTimeDeltaDefault, 1) == 0) {
        bkMessage("EngineStartup: could not register \"timedelta\"\n");
        return 0;
    }
    g_interfaceVariables->Mark(HashName("timedelta"), kTimeDeltaMark);
    g_progress.timeDelta = true;

    bkSetVerboseLevel(BootSettingInt("verboselevel"), kVerboseAllChannelsMask, kVerboseSetFlags);
    if (BootSettingInt("pooling") > 0)
        bkEnablePooling(1, nullptr);

    if (!CreateTaskSystem())
        return 0;
    RegisterCoreClasses();
    ConfigureWorldSystem();
    // Whatever InitWorldSystem reaches, shutdown undoes the configuration.
    g_progress.worldSystem = true;
    if (InitWorldSystem() == 0)
        return 0;
    game.RegisterClasses();

    static const uint32_t kPackageHandlerHash = HashName("CQPackageHandler");
    SetPackageHandler(
        static_cast<CQPackageHandler*>(CreateRefCountedObject(kPackageHandlerHash, nullptr, nullptr, nullptr, nullptr)));
    if (!Created(g_packageHandler, "package handler"))
        return 0;

    g_application->Init();
    if (InitAnimatedFloatPool(uint32_t(BootSettingInt("propertytasks"))) == 0)
        return 0;
    if (g_audioStreamManager->Init() == 0)
        return 0;
    media.InitMediaManagers();
    if (g_packageHandler->Init() == 0)
        return 0;

    SetEngineWindowTitle(g_projectSettings + kProjectProductOffset);
    ApplyFloatExceptionSetting();

    DisplayPort& display = GetDisplayPort();
    const float scale = ReadDisplayScale();
    display.SetWindowSettings(uintptr_t(BootSettingInt("parentwindow")), uintptr_t(BootSettingInt("notifywindow")),
                              BootSettingInt("dispx"), BootSettingInt("dispy"), scale, BootSettingInt("xres"),
                              BootSettingInt("yres"), BootSettingInt("nowinborder"), BootSettingInt("nowinresize"),
                              BootSettingInt("allowlowspec"));
    if (g_application->InitDisplay() == 0)
        return 0;
    AddSearchPaths();

    if (!g_application->NoRendering()) {
        g_application->halfWidth = float(g_application->width) * 0.5f;
        g_application->halfHeight = float(g_application->height) * 0.5f;
        RenderPort& render = GetRenderPort();
        render.InitVertexArrays(BootSettingInt("verts2d"), BootSettingInt("verts3d"));
        g_application->CreateQuadIndexBuffer(BootSettingInt("noofQuadIndices"));
        if (BootSettingInt("stereoscopySupport") != 0)
            render.InitDisplayOutput();
        display.SetNearFarPlanes(BootSettingFloat("nearclip"), BootSettingFloat("farclip"));
    }

    g_modeStack->ProcessActions();
    EngineLoadBootContent();
    g_modeStack->ProcessActions();
    game.Init();
    g_modeStack->ProcessActions();
    g_globalDisplayContext->Update(0.0f);
    return 1;
}

void EngineRun(CQAppGlobals* globals)
{
    if (g_application == nullptr)
        return;
    while (g_application->pendingQuit > 0 || g_application->quit == 0)
        EngineFrame(globals);
}

void EngineShutdown(CQAppGlobals** globals)
{
    MediaPort& media = GetMediaPort();
    GameHooks& game = GetGameHooks();
    if (g_progress.mediaManagers) {
        media.CloseAllVideos();
        for (int frame = 0; media.ActiveVideoCount() > 0; ++frame) {
            if (frame == kVideoCloseFrames) {
                bkMessage("EngineShutdown: videos still playing after %d frames\n", kVideoCloseFrames);
                break;
            }
            GetDisplayPort().PresentFrame(nullptr, kPresentFlags);
        }
    }
    if (g_progress.platform)
        game.PreShutdown();
    if (g_modeStack != nullptr)
        g_modeStack->PopAll(1, 0);
    if (g_progress.platform) {
        game.Shutdown();
        bkCallModules(kModuleMaskAll, kModuleSlotBeforeShutdown);
    }
    if (g_progress.audioService)
        media.StopAudioService();
    if (g_progress.worldSystem)
        ShutdownWorldSystem();
    if (g_packageHandler != nullptr)
        g_packageHandler->Shutdown();
    if (g_application != nullptr)
        g_application->Shutdown();
    if (g_settings != nullptr) {
        // The file layer keeps the search paths by address, and they live in the store.
        if (g_progress.platform)
            bkClearSearchPaths();
        g_settings->Clear();
    }
    if (g_interfaceVariables != nullptr && g_progress.timeDelta)
        g_interfaceVariables->Remove("timedelta");

    delete g_modeStack;
    g_modeStack = nullptr;
    if (g_resourceManager != nullptr) {
        delete g_resourceManager;
        g_resourceManager = nullptr;
        RemoveResourceTypeHandlers();
    }
    delete g_packageHandler;
    SetPackageHandler(nullptr);
    delete g_globalDisplayContext;
    g_globalDisplayContext = nullptr;
    delete g_audioStreamManager;
    g_audioStreamManager = nullptr;
    if (g_progress.mediaManagers)
        media.DeleteMediaManagers();
    delete g_application;
    g_application = nullptr;
    delete g_interfaceVariables;
    g_interfaceVariables = nullptr;

    if (g_progress.platform)
        ShutdownAnimatedFloatPool();
    delete g_settings;
    g_settings = nullptr;
    if (g_progress.factoryTables) {
        FreeRefCountedFactoryTable();
        FreeEntityDataFactoryTable();
        FreeModeFactoryTable();
    }
    if (g_progress.platform)
        bNotifyHostWindow(bGetApplicationWindow(), kNotifyGameStopped);
    if (g_progress.tasks)
        bkDestroyTaskPool(kMainTaskPool);
    if (globals != nullptr) {
        delete *globals;
        *globals = nullptr;
    }
    if (g_progress.platform)
        bShutdownHAL();
    g_progress = {};
}

void EngineMain(uintptr_t)
{
    CQAppGlobals* globals = nullptr;
    if (EngineStartup(&globals) == 1) {
        EngineRun(globals);
    } else if (bGetExitCode() == 0) {
        // A refused start is not a clean run; the platform set its own code where it failed.
        bSetExitCode(kExitStartupFailed);
    }
    EngineShutdown(&globals);
}
