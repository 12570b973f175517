#include "program/program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "display/device/display.h"
#include "display/materials/material.h"
#include "engine/animation/actor_feature_calls.h"
#include "engine/animation/package_user_data.h"
#include "engine/animation/view_effect.h"
#include "engine/core/game_hooks.h"
#include "engine/core/media_hooks.h"
#include "engine/core/render_hooks.h"
#include "engine/core/settings.h"
#include "engine/core/simulation_control_hooks.h"
#include "engine/core/world_hooks.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/node_query/node_query_hooks.h"
#include "engine/objects/character_physics.h"
#include "engine/objects/node_query_physics.h"
#include "engine/objects/simulation_control_physics.h"
#include "engine/physics/joint_hooks.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/reference_store.h"
#include "engine/render/display_output_port.h"
#include "engine/world/screen_space_cull.h"
#include "engine/world/world_reference_data.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/registration/framework_registration.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "maths/scalar.h"
#include "media/sound/audio_service.h"
#include "media/sound/audio_streams.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/video/video.h"
#include "media/video/video_display_port.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "platform/save/save_game.h"
#include "program/sound_port.h"
#include "program/video_display_port.h"
#include "support/engine_services.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/registration_state.h"

namespace {

using test_support::OwnRegistrationState;

// Every service WireProgram installs, taken out for the test and put back when the scope ends
// (the platform subsystems, video layer, camera source and level buffer go back to none).
class WiringScope {
public:
    WiringScope()
        : hooks_(SetGameHooks(nullptr)), world_(SetWorldPort(nullptr)), render_(SetRenderPort(nullptr)),
          media_(SetMediaPort(nullptr)), physics_(SetNodeQueryPhysicsPort(nullptr)), joints_(SetJointPort(nullptr)),
          control_(SetSimulationControlPort(nullptr)), character_(SetCharacterPort(nullptr)), actorCalls_(SetActorFeaturePort(nullptr)),
          store_(SetGlobalReferenceStore(nullptr)), cursor_(SetCursorVisibilityUpdate(nullptr)),
          userData_(GetPackageUserDataHooks()),
          achievements_(SetAchievementHandlerHooks(AchievementHandlerHooks{})),
          videoDisplay_(bdVideoSetDisplayPort(nullptr)), videoLookup_(bdGetVideoTextureLookup()),
          onlineLayer_(SetOnlineLayerPort(nullptr)), onlineClasses_(SetOnlineClassRegistration(nullptr))
    {
        bdSetVideoTextureLookup(nullptr);
    }
    ~WiringScope()
    {
        SetGameHooks(hooks_);
        SetWorldPort(world_);
        SetRenderPort(render_);
        SetMediaPort(media_);
        SetNodeQueryPhysicsPort(physics_);
        SetJointPort(joints_);
        SetSimulationControlPort(control_);
        SetCharacterPort(character_);
        SetActorFeaturePort(actorCalls_);
        SetGlobalReferenceStore(store_);
        SetCursorVisibilityUpdate(cursor_);
        SetPackageUserDataHooks(userData_);
        SetAchievementHandlerHooks(achievements_);
        bdVideoSetDisplayPort(videoDisplay_);
        bdSetVideoTextureLookup(videoLookup_);
        SetOnlineLayerPort(onlineLayer_);
        SetOnlineClassRegistration(onlineClasses_);
        bsSetCameraSource(nullptr);
        bSetPlatformSubsystems(nullptr);
        bdSetVideoLayer(nullptr);
        bdVideoSetViewEffectSetter(nullptr);
        SetSelectedLevelWorldBuffer(nullptr);
    }
    WiringScope(const WiringScope&) = delete;
    WiringScope& operator=(const WiringScope&) = delete;

private:
    GameHooks* hooks_;
    WorldPort* world_;
    RenderPort* render_;
    MediaPort* media_;
    NodeQueryPhysicsPort* physics_;
    JointPort* joints_;
    SimulationControlPort* control_;
    CharacterPort* character_;
    ActorFeaturePort* actorCalls_;
    WorldReferenceStore* store_;
    CursorVisibilityUpdate cursor_;
    PackageUserDataHooks userData_;
    AchievementHandlerHooks achievements_;
    const bdVideoDisplayPort* videoDisplay_;
    bdVideoTextureLookup videoLookup_;
    OnlineLayerPort* onlineLayer_;
    OnlineClassRegistration onlineClasses_;
};

// The engine's start-up calls the game's hooks in turn: before the class tables the wired
// program applies the command line's framework switches; its registration step brings in the
// framework's schema, feature tables and classes, the engine's behaviour classes among them,
// and the game's; its last step binds the controller and cursor classes, which adds no record
// twice, and starts the boot; its shutdown steps leave no listener behind.
TEST(ProgramWiring, TheGameHooksDoTheFrameworksStartUp)
{
    test_support::EnsureMemorySystem();
    WiringScope wiring;
    {
        OwnRegistrationState state;
        test_support::ScopedSettingsStore settings({"ControlAllUsersFromOnePad", "SkipPlayerCount=2"});
        EXPECT_EQ(FindTypeDescriptor(HashName("Framework_MenuItem"), nullptr), nullptr);
        const uint32_t seed = bkRandomSeed;

        WireProgram();
        GetGameHooks().PreInit(g_settings);
        EXPECT_EQ(GetFrameworkDebugSettings()->switches, 0x80);
        EXPECT_EQ(GetFrameworkDebugSettings()->skipPlayerCount, 2);
        EXPECT_STREQ(g_settings->Get("gamePackage"), "w_GameCommonWendral");
        EXPECT_EQ(FindBehaviourType(HashName("CQBehaviourCamera")), nullptr);

        GetGameHooks().RegisterClasses();
        const TypeDescriptor* item = FindTypeDescriptor(HashName("Framework_MenuItem"), nullptr);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->fieldCount, 183);
        EXPECT_NE(FindTypeDescriptor(HashName("OnlineMenuBase"), nullptr), nullptr);
        const ClassFactoryEntry* camera = FindBehaviourType(HashName("CQBehaviourCamera"));
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->flag, 1u);
        EXPECT_NE(FindFeatureAction(0x33489519, 0xEA9E9EDF), nullptr) << "faFramework_Wait";
        EXPECT_NE(FindFeatureAction(HashName("faWendral_ForceActiveInGame"), 0x0BBDE358), nullptr)
            << "the game's feature tables";
        EXPECT_NE(FindBehaviourType(HashName("WendralCustomUserDataBehaviour")), nullptr) << "the game's classes too";
        // The online layer's modes and menu nodes come in through the framework's registration.
        EXPECT_NE(FindModeType(HashName("CQMode_Online")), nullptr);
        EXPECT_NE(FindModeType(HashName("CQMode_PCOnline")), nullptr);
        EXPECT_NE(FindBehaviourType(HashName("CQWorldNodeOnlineMenu")), nullptr);
        EXPECT_NE(FindBehaviourType(HashName("CQWorldNodeOnlineButton")), nullptr);
        const int32_t behaviours = g_behaviourFactories.count;
        const int32_t refCounted = g_refCountedFactories.count;

        // Another test may have left the event with clients of its own.
        const int diskErrorClients = bkCountEventClients("_DiskError", 1);
        test_support::MessageCapture messages;
        GetGameHooks().Init();
        EXPECT_EQ(messages.CountStartingWith("StartBootLoadMode:"), 1) << "the boot is started last (no stack here)";
        EXPECT_NE(bkFindEvent(HashName("OnPlayerTrick")), nullptr) << "the game's events are registered";
        EXPECT_EQ(bkCountEventClients("_DiskError", 1), std::max(diskErrorClients, 0) + 1)
            << "the game listens to the system events";
        EXPECT_EQ(g_behaviourFactories.count, behaviours);
        EXPECT_EQ(g_refCountedFactories.count, refCounted);

        GetGameHooks().PreShutdown();
        GetGameHooks().Shutdown();
        EXPECT_EQ(bkCountEventClients("_DiskError", 1), diskErrorClients) << "its listener and reference are gone";
        UnregisterGameEvents();
        bSaveGameSetQuietMissingSave(0);
        bkRandomSeed = seed;
    }
}

// The core's start-up settings for screen-space culling reach the world's nodes.
TEST(ProgramWiring, TheWorldPortHandsTheCullingSettingsToTheNodes)
{
    WiringScope wiring;
    const ScreenSpaceCull saved = GetScreenSpaceCull();
    WireProgram();
    GetWorldPort().SetGlobalCulling(5.0f, 100.0f, 400.0f);
    EXPECT_EQ(GetScreenSpaceCull().globalCull, 5.0f);
    EXPECT_EQ(GetScreenSpaceCull().innerRadiusSquared, 100.0f);
    EXPECT_EQ(GetScreenSpaceCull().outerRadiusSquared, 400.0f);
    EXPECT_FLOAT_EQ(GetScreenSpaceCull().distanceFactor, 1.0f / (100.0f - 400.0f));
    GetScreenSpaceCull() = saved;
}

// Designer data read without a world shares its instances through the program's own store,
// which the world system's clean-up lets go.
TEST(ProgramWiring, ReadersWithoutAWorldShareThroughTheProgramsStoreUntilItIsReleased)
{
    test_support::EnsureMemorySystem();
    WiringScope wiring;
    WireProgram();
    ASSERT_EQ(GetGlobalReferenceStore(), &GlobalReferenceData());
    ASSERT_EQ(GlobalReferenceData().Reserve(4), 1);
    GetGlobalReferenceStore()->Register("WiringProbe", 0x1234);
    CQEntityClass* first = GetGlobalReferenceStore()->GetInstance(HashName("WiringProbe"));
    CQEntityClass* second = GetGlobalReferenceStore()->GetInstance(HashName("WiringProbe"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GlobalReferenceData().Count(), 1u);
    first->Release();
    second->Release();
    GetWorldPort().ReleaseReferenceData();
    EXPECT_EQ(GlobalReferenceData().Count(), 0u);
    EXPECT_EQ(GlobalReferenceData().FindEntry(HashName("WiringProbe")), nullptr);
}

// The engine's calls to the stereoscopic output reach the display output; without
// "stereoscopySupport" it never starts and answers 0.
TEST(ProgramWiring, TheRenderPortAnswersTheEnginesOutputCallsFromTheDisplayOutput)
{
    test_support::EnsureMemorySystem();
    WiringScope wiring;
    WireProgram();
    auto* port = dynamic_cast<DisplayOutputPort*>(&GetRenderPort());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->OutputActive(), 0);
    {
        test_support::ScopedSettingsStore settings({"s3d=1", "s3dp=16"});
        port->InitDisplayOutput();
        ASSERT_NE(port->Output(), nullptr);
        EXPECT_EQ(port->OutputActive(), 1);
        EXPECT_EQ(port->OutputStereo(), 1) << "preset 16 is one eye after the other";
        EXPECT_EQ(port->OutputLayout(), 0u);
        port->ShutdownDisplayOutput();
        EXPECT_EQ(port->Output(), nullptr);
    }
}

// The full-screen video plays clear the actor library's pending view effect through the
// setter the program installs.
TEST(ProgramWiring, TheVideoPlaysClearTheActorLibrarysPendingViewEffect)
{
    WiringScope wiring;
    int effect = 0;
    ASSERT_EQ(bSetPendingViewEffect(&effect), nullptr);
    bdVideoClearPendingViewEffect();
    EXPECT_EQ(bGetPendingViewEffect(), &effect) << "nothing reaches the library before the wiring";
    WireProgram();
    bdVideoClearPendingViewEffect();
    EXPECT_EQ(bGetPendingViewEffect(), nullptr);
    bSetPendingViewEffect(nullptr);
}

// The video players draw through the port the program fills from the display.
TEST(ProgramWiring, TheVideoPlayersDrawThroughTheDisplaysPort)
{
    WiringScope wiring;
    EXPECT_EQ(bdVideoGetDisplayPort(), nullptr) << "no port before the wiring";
    WireProgram();
    const bdVideoDisplayPort* port = bdVideoGetDisplayPort();
    ASSERT_EQ(port, DisplayVideoPort());
    // Its calls are the display's: without an open display there is no device to draw with.
    bdVideoTextureLimits limits{};
    EXPECT_EQ(port->textureLimits(&limits), 0);
    EXPECT_EQ(port->device(), nullptr);
}

// Players for the lookup test: a Bink video opens playing, counts its frames and hands out
// one texture address (never drawn: the lookup only passes it on).
alignas(8) unsigned char g_lookupFrame[8];
int g_lookupPlayer = 0;

int LookupBinkLoad() { return 1; }
int LookupBinkOpen(bdVideoInstance* instance)
{
    instance->playerKind = kVideoPlayerBink;
    instance->player = &g_lookupPlayer;
    instance->state = kVideoStatePlaying;
    return 1;
}
int LookupBinkUpdate(bdVideoInstance* instance)
{
    ++instance->frameCount;
    return 1;
}
bdTexture* LookupBinkTexture(bdVideoInstance*) { return reinterpret_cast<bdTexture*>(g_lookupFrame); }
void LookupBinkClose(bdVideoInstance* instance) { instance->player = nullptr; }

// Material slots of the video kind find a video's frame by the hash of its name, the owner key
// the named videos are opened with: none before the wiring, none until the first frame, none for
// another name, and none once the video is closed.
TEST(ProgramWiring, AVideoTextureIsFoundByTheHashOfItsName)
{
    test_support::EnsureMemorySystem();
    WiringScope wiring;
    EXPECT_EQ(bdGetVideoTextureLookup(), nullptr) << "no lookup before the wiring";
    WireProgram();
    const bdVideoTextureLookup lookup = bdGetVideoTextureLookup();
    ASSERT_NE(lookup, nullptr);
    bdVideoPlayers players{};
    players.binkLoad = LookupBinkLoad;
    players.binkOpen = LookupBinkOpen;
    players.binkUpdate = LookupBinkUpdate;
    players.binkGetTexture = LookupBinkTexture;
    players.binkClose = LookupBinkClose;
    const bdVideoPlayers* previous = bdVideoSetPlayers(&players);
    const int savedCount = bdVideoMaxInstances();
    bdVideoSetMaxInstances(2);
    ASSERT_EQ(bdVideoInit(), 1);
    const uint32_t name = HashName("intro_loop");
    bdVideoInstance* video = bdVideoOpen(reinterpret_cast<const void*>(uintptr_t(name)), "intro_loop.bik", 0, nullptr,
                                         0, 255, 0, 0, nullptr);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(lookup(name), nullptr) << "no frame decoded yet";
    bdVideoUpdate();
    EXPECT_EQ(lookup(name), reinterpret_cast<bdTexture*>(g_lookupFrame));
    EXPECT_EQ(lookup(HashName("other_video")), nullptr);
    bdVideoClose(video);
    EXPECT_EQ(lookup(name), nullptr) << "a closed video shows nothing";
    bdVideoShutdown();
    bdVideoSetMaxInstances(savedCount);
    bdVideoSetPlayers(previous == &bdVideoLinkedPlayers() ? nullptr : previous);
}

// The node tests and the feature actions reach the simulation through the hooks the engine
// installs as the program is wired; the actor actions reach the actor library through their
// seam's own answers, wired or not.
TEST(ProgramWiring, TheNodeTestsAndActorActionsReachTheirSubsystemsThroughTheInstalledPorts)
{
    WiringScope wiring;
    EXPECT_EQ(dynamic_cast<NodeQueryPhysics*>(&GetNodeQueryPhysicsPort()), nullptr) << "the fallback before wiring";
    EXPECT_NE(dynamic_cast<ActorLibraryFeatureCalls*>(&GetActorFeaturePort()), nullptr)
        << "the actor library's calls are the seam's own";
    EXPECT_EQ(dynamic_cast<SimulationControlPhysics*>(&GetSimulationControlPort()), nullptr)
        << "the fallback before wiring";
    EXPECT_EQ(dynamic_cast<CharacterPhysics*>(&GetCharacterPort()), nullptr) << "the fallback before wiring";
    WireProgram();
    EXPECT_NE(dynamic_cast<NodeQueryPhysics*>(&GetNodeQueryPhysicsPort()), nullptr);
    EXPECT_NE(dynamic_cast<ActorLibraryFeatureCalls*>(&GetActorFeaturePort()), nullptr);
    EXPECT_NE(dynamic_cast<SimulationControlPhysics*>(&GetSimulationControlPort()), nullptr)
        << "the feature actions steer the simulation objects";
    EXPECT_NE(dynamic_cast<CharacterPhysics*>(&GetCharacterPort()), nullptr)
        << "the stock players walk through the simulation objects";
}

// The engine reaches the sound layer through the program's port: the legacy switch becomes
// the layer's gate, and the listener the port reports is the layer's.
TEST(ProgramWiring, TheEnginesMediaPortIsTheSoundLayer)
{
    WiringScope wiring;
    WireProgram();
    EXPECT_NE(dynamic_cast<SoundLayerPort*>(&GetMediaPort()), nullptr);
    GetMediaPort().ConfigureAudio(0, 0, 0);
    EXPECT_EQ(zvAudioIsLegacy(), 0);
    EXPECT_EQ(bsGetGate(), 0);
    EXPECT_EQ(GetMediaPort().StartAudioService(0), 0) << "start-up stops without the legacy sound layer";
    GetMediaPort().StopAudioService();
    GetMediaPort().ConfigureAudio(1, 0, 0);
    EXPECT_EQ(GetMediaPort().StartAudioService(0), 1);
    EXPECT_EQ(GetMediaPort().AudioLock(), zvAudioGetLock());
    GetMediaPort().StopAudioService();
    const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-2, -3, -4, 1}}};
    bsSetListener(&view);
    const Vector3 listener = GetMediaPort().ListenerPosition();
    EXPECT_EQ(listener.x, 2.0f);
    EXPECT_EQ(listener.y, 3.0f);
    EXPECT_EQ(listener.z, 4.0f);
    bsResetListener();
    zvAudioSetLegacy(1);
    // The streams' ring settings reach the layer; 0 puts the defaults back.
    GetMediaPort().SetStreamRing(6, 2);
    EXPECT_EQ(bsGetStreamRingBufferSize(), 6);
    EXPECT_EQ(bsGetStreamRingBufferThreshold(), 2);
    GetMediaPort().SetStreamRing(0, 0);
    EXPECT_EQ(bsGetStreamRingBufferSize(), 4);
    EXPECT_EQ(bsGetStreamRingBufferThreshold(), 3);
}

// The GameLevel mode loads the world the game's level selection writes into NextWorldName.
TEST(ProgramWiring, TheGameLevelReadsTheGamesNextWorldName)
{
    WiringScope wiring;
    SetSelectedLevelWorldBuffer(nullptr);
    SetNextWorldName("w_Arena3");
    EXPECT_STREQ(GetSelectedLevelWorldName(), "") << "nothing is read before the program is wired";
    WireProgram();
    EXPECT_STREQ(GetSelectedLevelWorldName(), "w_Arena3");
    SetNextWorldName("w_Forest2");
    EXPECT_STREQ(GetSelectedLevelWorldName(), "w_Forest2");
    SetNextWorldName(nullptr);
    SetSelectedLevelWorldBuffer(nullptr);
}

} // namespace

// The achievement handler comes with the program.
TEST(ProgramWiring, TheAchievementHandlerIsInstalled)
{
    test_support::EnsureMemorySystem();
    WiringScope wiring;
    WireProgram();
    const AchievementHandlerHooks hooks = SetAchievementHandlerHooks(AchievementHandlerHooks{});
    EXPECT_NE(hooks.create, nullptr);
    EXPECT_NE(hooks.destroy, nullptr);
}
