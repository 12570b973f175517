#include "program/program.h"

#include "display/debug/console.h"
#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/startup/display_startup.h"
#include "engine/animation/actor.h"
#include "engine/animation/view_effect.h"
#include "engine/collision/collision_node.h"
#include "engine/core/game_hooks.h"
#include "engine/online/modes/online_modes.h"
#include "engine/overlays/overlay_calls.h"
#include "engine/startup/engine_hooks.h"
#include "engine/startup/engine_main.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/screen_fade.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/flow_user_ports.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/achievements.h"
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
#include "engine/online/leaderboards/online_leaderboard_viewer.h"
#include "platform/online/online_startup.h"
#include "program/online_layer_port.h"
#include "program/online_startup.h"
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

constexpr bdVideoLayer kVideoLayer = {bdVideoInit, bdVideoShutdown, bdVideoUpdate};

// The engine starts and stops the game through the game's own hooks.
GameStartupHooks g_gameHooks;

// The engine reaches the sound layer through its media port.
SoundLayerPort g_soundPort;
// The framework's calls on overlays reach the overlays.
FrameworkOverlayCalls g_overlayCalls;
// The counter features' numbers reach the string overlays.
EngineOverlayText g_overlayText;
// The framework reads the sign-in state and the overlay flag from the online layer.
OnlineLayerAdapter g_onlineLayer;

} // namespace

void WireProgram()
{
    bSetPlatformSubsystems(&kSubsystems);
    bdSetVideoLayer(&kVideoLayer);
    // The video players draw through the display's port.
    bdVideoSetDisplayPort(DisplayVideoPort());
    bdVideoSetViewEffectSetter(bSetPendingViewEffect);
    // Material slots that show a video find its frame by the video's name.
    bdSetVideoTextureLookup(FindVideoTexture);
    // The engine fills the hooks its lower parts reach its higher ones through.
    InstallEngineHooks();
    SetGameHooks(&g_gameHooks);
    // The achievement handler.
    SetAchievementHandlerHooks(GetAchievementHandlerHooks());
    SetMediaPort(&g_soundPort);
    SetOverlayCallsPort(&g_overlayCalls);
    SetOverlayTextPort(&g_overlayText);
    // The framework's modes build their menu sets through the menu core.
    InstallMenuPorts();
    // The flow systems and the online session system reach the users through their hooks.
    InstallFlowUserHooks();
    bsSetCameraSource(ReadDisplayCameraForSound);
    // The GameLevel mode loads the world the game's level selection names; it reads the whole
    // buffer, so both sides must agree on its size.
    static_assert(kNextWorldNameLength == kSelectedLevelWorldNameLength);
    SetSelectedLevelWorldBuffer(NextWorldName);
    // The online service finds its directory through the boot settings.
    OnlineServiceSetStartupFiller(FillOnlineStartup);
    SetOnlineLayerPort(&g_onlineLayer);
    // The framework's class registration registers the online modes and menu nodes.
    SetOnlineClassRegistration(RegisterOnlineModes);
    // The front end's leaderboard queries ask the online layer's viewer.
    OnlineLeaderboardViewer_InstallPort(true);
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
    // The engine has shut down: nothing asks the simulation or the sound layer any more.
    RemoveEngineHooks();
    SetMediaPort(nullptr);
    SetOverlayCallsPort(nullptr);
    RemoveFlowUserHooks();
    RemoveMenuPorts();
    SetOnlineLayerPort(nullptr);
    SetOnlineClassRegistration(nullptr);
    OnlineLeaderboardViewer_InstallPort(false);
    bsSetCameraSource(nullptr);
    bdVideoSetDisplayPort(nullptr);
    bdSetVideoTextureLookup(nullptr);
    return bGetExitCode();
}
