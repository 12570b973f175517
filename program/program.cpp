#include "program/program.h"

#include "display/debug/console.h"
#include "display/device/display.h"
#include "display/startup/display_startup.h"
#include "engine/startup/engine_main.h"
#include "engine/collision/collision_node.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_feature_calls.h"
#include "engine/animation/view_effect.h"
#include "engine/core/game_hooks.h"
#include "engine/core/render_hooks.h"
#include "engine/core/simulation_control_hooks.h"
#include "engine/core/world_hooks.h"
#include "engine/features/node_query/node_query_hooks.h"
#include "engine/objects/joint_port_physics.h"
#include "engine/objects/node_query_physics.h"
#include "engine/objects/simulation_control_physics.h"
#include "engine/objects/character_physics.h"
#include "engine/render/display_output_port.h"
#include "engine/animation/package_user_data.h"
#include "engine/registry/reference_store.h"
#include "engine/world/world_reference_data.h"
#include "engine/world/world_system_port.h"
#include "framework/users/achievements.h"
#include "framework/modes/framework_modes.h"
#include "game/startup/game_hooks.h"
#include "game/world/game_globals.h"
#include "media/sound/audio_streams.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_startup.h"
#include "media/video/video.h"
#include "media/video/video_display_port.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "program/sound_port.h"
#include "program/video_display_port.h"

#include <windows.h>

namespace {

constexpr char kInstanceMutexName[] = "KorvexAppInstanceMutex";

// The platform tick hands the sound banks its accumulated whole milliseconds.
void UpdateSoundBanks(int milliseconds)
{
    bsUpdateSoundBanks(milliseconds);
}

// Platform start-up makes the collision node pools and starts the display (and with it the
// video layer), the actor library and the sound layer; the sound layer's streams are not
// built yet. Platform shutdown closes the on-screen console first.
constexpr PlatformSubsystems kSubsystems = {
    collCreateNodePools, collDestroyNodePools, bdInitDisplayDefaults, bdShutdownDisplay, bdSetConsoleWindow, bInitActors, bShutdownActors, bInitSound,
    bShutdownSound, bsUpdateStreams, UpdateSoundBanks};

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

// The engine starts and stops the game through the game's own hooks.
GameStartupHooks g_gameHooks;

// The world system answers the engine core and the designer-data code through its own port.
WorldSystemPort g_worldPort;

// The stereoscopic display output answers the engine's output calls; the rest of the render
// back end keeps the port's own answers.
DisplayOutputPort g_renderPort;

// The node tests ask the simulation for contacts and segment tests.
NodeQueryPhysics g_nodeQueryPhysics;

// The joint behaviours build their joints in the simulation.
PhysicsJointPort g_jointPort;

// The feature actions steer the simulation objects' bodies and systems.
SimulationControlPhysics g_simulationControl;

// The stock players walk through their nodes' simulation objects.
CharacterPhysics g_characterPhysics;

// The feature actions drive actor nodes through the actor library.
ActorLibraryFeatureCalls g_actorFeatureCalls;

// The engine reaches the sound layer through its media port.
SoundLayerPort g_soundPort;

} // namespace

void WireProgram()
{
    bSetPlatformSubsystems(&kSubsystems);
    bdSetVideoLayer(&kVideoLayer);
    // The video players draw through the display's port.
    bdVideoSetDisplayPort(DisplayVideoPort());
    bdVideoSetViewEffectSetter(bSetPendingViewEffect);
    PackageUserDataHooks userData = GetPackageUserDataHooks();
    userData.setAnimEventCallbacks = InstallActorKeyHooks;
    userData.setPostProcessCallbacks = InstallPostProcessStepHooks;
    SetPackageUserDataHooks(userData);
    SetGameHooks(&g_gameHooks);
    SetWorldPort(&g_worldPort);
    SetRenderPort(&g_renderPort);
    SetNodeQueryPhysicsPort(&g_nodeQueryPhysics);
    SetJointPort(&g_jointPort);
    SetSimulationControlPort(&g_simulationControl);
    SetCharacterPort(&g_characterPhysics);
    SetActorFeaturePort(&g_actorFeatureCalls);
    // The achievement handler.
    SetAchievementHandlerHooks(GetAchievementHandlerHooks());
    SetMediaPort(&g_soundPort);
    bsSetCameraSource(ReadDisplayCameraForSound);
    // Designer data read without a world registers and shares its instances here.
    SetGlobalReferenceStore(&GlobalReferenceData());
    // The GameLevel mode loads the world the game's level selection names; it reads the whole
    // buffer, so both sides must agree on its size.
    static_assert(kNextWorldNameLength == kSelectedLevelWorldNameLength);
    SetSelectedLevelWorldBuffer(NextWorldName);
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
    // The engine has shut down: nothing asks the simulation any more.
    SetNodeQueryPhysicsPort(nullptr);
    SetJointPort(nullptr);
    SetSimulationControlPort(nullptr);
    SetCharacterPort(nullptr);
    SetActorFeaturePort(nullptr);
    SetMediaPort(nullptr);
    bsSetCameraSource(nullptr);
    bdVideoSetDisplayPort(nullptr);
    return bGetExitCode();
}
