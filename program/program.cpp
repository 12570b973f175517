#include "program/program.h"

#include "display/device/display.h"
#include "engine/core/engine_main.h"
#include "engine/animation/actor.h"
#include "engine/core/game_hooks.h"
#include "engine/core/world_port.h"
#include "engine/resources/package_user_data.h"
#include "engine/world/screen_space_cull.h"
#include "framework/core/framework_schema.h"
#include "media/video/video.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"

#include <windows.h>

namespace {

constexpr char kInstanceMutexName[] = "KorvexAppInstanceMutex";

// Platform start-up starts the display (and with it the video layer) and the actor library;
// the sound layer and the collision code are not built yet: it finds none of them there and
// goes on without them.
constexpr PlatformSubsystems kSubsystems = {
    nullptr, nullptr, bdInitDisplayDefaults, bdShutdownDisplay, nullptr, bInitActors, bShutdownActors, nullptr,
    nullptr, nullptr, nullptr};

// The actor library's key hooks are the package layer's action-list reader, release and run;
// the reader takes no name text from the library's node record.
int ReadKeyActions(void* data, void*, AnimEventItem* key)
{
    return ReadAnimEventActions(data, nullptr, key);
}

void InstallActorKeyHooks()
{
    bSetActorLibraryHooks(ReadKeyActions, FreeAnimEventActions, RunAnimEventActions);
}

constexpr bdVideoLayer kVideoLayer = {bdVideoInit, bdVideoShutdown, bdVideoUpdate};

// The game's classes are not built yet; its registration step brings in the framework's
// designer-data schema, which the engine's start-up registers after its own.
class ProgramGameHooks final : public GameHooks {
public:
    void RegisterClasses() override { RegisterFrameworkTypeModule(); }
};

ProgramGameHooks g_gameHooks;

// The engine core hands the world its start-up settings through the world port; the world
// answers what it has built: the screen-space culling of its nodes.
class ProgramWorldPort final : public WorldPort {
public:
    void SetGlobalCulling(float screenArea, float innerRadiusSqr, float outerRadiusSqr) override
    {
        GetScreenSpaceCull().Set(screenArea, innerRadiusSqr, outerRadiusSqr);
    }
};

ProgramWorldPort g_worldPort;

} // namespace

void WireProgram()
{
    bSetPlatformSubsystems(&kSubsystems);
    bdSetVideoLayer(&kVideoLayer);
    PackageUserDataHooks userData = GetPackageUserDataHooks();
    userData.setAnimEventCallbacks = InstallActorKeyHooks;
    SetPackageUserDataHooks(userData);
    SetGameHooks(&g_gameHooks);
    SetWorldPort(&g_worldPort);
}

int RunProgram(const ProgramInstanceNames& names)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, names.entryMutex != nullptr ? names.entryMutex : kInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return bGetExitCode();
    }
    if (mutex != nullptr)
        CloseHandle(mutex);
    WireProgram();
    bSetStartupMutexName(names.platformMutex);
    bRunApplication(EngineMain, 0);
    return bGetExitCode();
}
