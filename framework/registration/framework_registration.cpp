#include "framework/registration/framework_registration.h"

#include "engine/behaviours/anim_graph_behaviour.h"
#include "engine/behaviours/anim_graph_movement.h"
#include "engine/behaviours/audio_emitters.h"
#include "engine/behaviours/decal_system.h"
#include "engine/behaviours/post_processing_behaviour.h"
#include "engine/behaviours/shadow_map_behaviours.h"
#include "engine/behaviours/sky_box.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/behaviours/sprite_batches.h"
#include "engine/behaviours/tile_mesh.h"
#include "engine/behaviours/behaviour_condition.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/cell_array_behaviour.h"
#include "engine/behaviours/collision_behaviours.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/behaviours/environment_map.h"
#include "engine/behaviours/first_person_player.h"
#include "engine/behaviours/follow_camera.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/joint_behaviours.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/nav_mesh_behaviour.h"
#include "engine/behaviours/pivot_control.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/reflection_plane.h"
#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/behaviours/roller_ball.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/behaviours/stock_cameras.h"
#include "engine/behaviours/third_person_graph_player.h"
#include "engine/behaviours/third_person_player.h"
#include "engine/behaviours/trigger.h"
#include "engine/effects/actor_particles.h"
#include "engine/effects/camera_plane.h"
#include "engine/effects/effect_behaviour.h"
#include "engine/effects/electricity.h"
#include "engine/effects/gpu_particle_system.h"
#include "engine/effects/halo_effect.h"
#include "engine/effects/particle_system.h"
#include "engine/effects/single_trail.h"
#include "engine/effects/smoke_halo.h"
#include "engine/effects/spark_effect.h"
#include "engine/effects/trail_particles.h"
#include "engine/effects/water_plane.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/mesh_overlay.h"
#include "engine/overlays/moving_string_overlays.h"
#include "engine/overlays/pie_chart_overlay.h"
#include "engine/overlays/splash_screen.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_box_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/class_factories.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_referencing.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/state_machine.h"
#include "engine/world/timer_counter.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controllers.h"
#include "framework/menu/achievement_panels.h"
#include "framework/menu/dialog_page.h"
#include "framework/menu/title_page.h"
#include "framework/transitions/transition_page.h"
#include "framework/menu/menu_component.h"
#include "framework/lobbies/latency_display.h"
#include "framework/lobbies/local_lobby.h"
#include "framework/lobbies/online_lobby.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_list_box.h"
#include "framework/menu/menu_value_items.h"
#include "framework/menu/online_page.h"
#include "framework/menu/camera_state.h"
#include "framework/menu/party_menu_monitor.h"
#include "framework/menu/reenrolment_page.h"
#include "framework/menu/scrolling_credits.h"
#include "framework/input/cursor_nodes.h"
#include "framework/input/cursors.h"
#include "framework/input/framework_controller.h"
#include "framework/modes/boot_load_states.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/screen_fade.h"
#include "framework/modes/state_reporter.h"
#include "framework/users/leaderboard_display.h"
#include "framework/online/online_game_list_page.h"
#include "framework/online/online_message_page.h"
#include "framework/online/online_menu_node.h"
#include "framework/overlays/enrolment_display.h"
#include "framework/overlays/overlay_populators.h"
#include "framework/transitions/transition_kinds.h"
#include "framework/users/game_save_system.h"
#include "framework/users/player_overlay.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <iterator>

namespace {

using namespace korvex::engine;

// The flags word of a behaviour record.
constexpr uint32_t kNeedsRenderNode = 1;
constexpr uint32_t kPlainNode = 0;

constexpr char kControllerName[] = "korvex::framework::controller::CController";
constexpr char kCursorName[] = "korvex::framework::cursor::CCursor";
constexpr char kEngineControllerName[] = "CQBehaviourController";

template <class Row, size_t N>
constexpr ClassRows<Row> RowsOf(const Row (&rows)[N])
{
    return ClassRows<Row>{rows, N};
}

template <class T>
constexpr RefCountedClassRow BuiltRefCounted(const char* name)
{
    return RefCountedClassRow{name, name, uint32_t(alignof(T)), uint32_t(sizeof(T)), &CreateClassInstance<T>,
                              &ConstructClassInstance<T>};
}

// A built class registered under another name (the kind a registered name is bound to).
template <class T>
constexpr RefCountedClassRow BuiltRefCountedAs(const char* name, const char* builtClass)
{
    return RefCountedClassRow{name, builtClass, uint32_t(alignof(T)), uint32_t(sizeof(T)), &CreateClassInstance<T>,
                              &ConstructClassInstance<T>};
}

// Natural alignment of a class that is not built yet: the rows' value is filled with it.
constexpr uint32_t kNatural = 0;

template <class T>
constexpr ModeClassRow BuiltMode(const char* name, const char* builtClass, uint32_t alignment)
{
    return ModeClassRow{name, builtClass, alignment != kNatural ? alignment : uint32_t(alignof(T)), uint32_t(sizeof(T)),
                        &CreateFrameworkMode<T>, &ConstructFrameworkMode<T>};
}

namespace modes = korvex::framework::mode;
namespace transition = korvex::framework::transition;

const ModeClassRow kFrameworkModes[] = {
    BuiltMode<modes::BootLoad>("korvex::framework::mode::BootLoad", "BootLoad", kFrameworkVectorAlignment),
    BuiltMode<modes::Global>("korvex::framework::mode::Global", "Global", kFrameworkVectorAlignment),
    BuiltMode<modes::Menu>("korvex::framework::mode::Menu", "Menu", kFrameworkVectorAlignment),
    BuiltMode<modes::Game>("korvex::framework::mode::Game", "Game", kFrameworkVectorAlignment),
    BuiltMode<modes::GameLevel>("korvex::framework::mode::GameLevel", "GameLevel", kFrameworkVectorAlignment),
    BuiltMode<modes::FrontEnd>("korvex::framework::mode::FrontEnd", "FrontEnd", kFrameworkVectorAlignment),
    BuiltMode<modes::Transition>("korvex::framework::mode::Transition", "Transition", kFrameworkVectorAlignment),
    BuiltMode<modes::ShutdownMode>("korvex::framework::mode::ShutdownMode", "ShutdownMode", kNatural),
};

const RefCountedClassRow kEngineRefCounted[] = {
    BuiltRefCounted<CQStateMachineState>(kStateMachineStateClass),
    BuiltRefCounted<CQStateMachineCondition>(kStateMachineConditionClass),
};

#define ENGINE_BUILT(T, flags) BuiltBehaviour<T>(#T, #T, flags)

const BehaviourClassRow kEngineBehaviours[] = {
    // The behaviour system's classes whose lone behaviours need a render node.
    ENGINE_BUILT(CQBehaviourCamera, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourFollowCamera, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourGroup, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourNodeRef, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourPlayer1stPerson, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourPlayer3rdPerson, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourPlayer3rdPersonGraph, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourAnimGraphCharacter, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourAnimGraphCharacterSimple, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourAnimGraphMovementTest, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourProp, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourRefPoint, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourRollerBall, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourSecurityCamera, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourSpline, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourTrackingCamera, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourTriggerBeam, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourTriggerBox, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourTriggerPlane, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourTriggerSphere, kNeedsRenderNode),
    // The behaviour system's classes on plain nodes. The base under its own name is a
    // behaviour of kind 1.
    BuiltBehaviour<CQBehaviour, kBehaviourKindUser>("CQBehaviour", "CQBehaviour", kPlainNode),
    BuiltBehaviour<BehaviourActionList>(BehaviourActionList::kClassName, BehaviourActionList::kClassName, kPlainNode),
    BuiltBehaviour<BehaviourCollisionEvent>(BehaviourCollisionEvent::kClassName, BehaviourCollisionEvent::kClassName,
                                            kPlainNode),
    BuiltBehaviour<BehaviourTimerCounter>(BehaviourTimerCounter::kClassName, BehaviourTimerCounter::kClassName,
                                          kPlainNode),
    BuiltBehaviour<BehaviourFlyAroundControl, 0>(BehaviourFlyAroundControl::kClassName,
                                                 BehaviourFlyAroundControl::kClassName, kPlainNode),
    BuiltBehaviour<BehaviourPivotControl, 0.0f, 0.0f, 0.0f, 0>(BehaviourPivotControl::kClassName,
                                                              BehaviourPivotControl::kClassName, kPlainNode),
    BuiltBehaviour<BehaviourObserveNode>(BehaviourObserveNode::kClassName, BehaviourObserveNode::kClassName,
                                         kPlainNode),
    BuiltBehaviour<BehaviourPoolInfo>(BehaviourPoolInfo::kClassName, BehaviourPoolInfo::kClassName, kPlainNode),
    ENGINE_BUILT(CQBehaviourAudioEffectEmitter, kPlainNode),
    ENGINE_BUILT(CQBehaviourAudioStreamEmitter, kPlainNode),
    ENGINE_BUILT(CQBehaviourCellArray, kPlainNode),
    ENGINE_BUILT(CQBehaviourCollisionNode, kPlainNode),
    ENGINE_BUILT(CQBehaviourCondition, kPlainNode),
    ENGINE_BUILT(CQBehaviourController, kPlainNode),
    ENGINE_BUILT(CQBehaviourNavMesh, kPlainNode),
    ENGINE_BUILT(CQBehaviourAnimGraph, kPlainNode),
    ENGINE_BUILT(CQBehaviourSoundEmitter, kPlainNode),
    ENGINE_BUILT(CQStateMachine, kPlainNode),
    ENGINE_BUILT(CQBehaviourDataTable, kPlainNode),
    // The world's classes.
    BuiltBehaviour<CQNodeReferencing, 0u>("CQNodeReferencing", "CQNodeReferencing", kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourPortal, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourRoom, kNeedsRenderNode),
    // The rendering behaviours.
    ENGINE_BUILT(CQBehaviourDynamicEnvironmentMap, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourPostProcessing>(CQBehaviourPostProcessing::kClassName,
                                              CQBehaviourPostProcessing::kClassName, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourSkyBox>(CQBehaviourSkyBox::kClassName, CQBehaviourSkyBox::kClassName, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourSpriteBatches, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourReflectionPlane, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourCrossGenReflectionPlane, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourDecalSystem>(CQBehaviourDecalSystem::kClassName, CQBehaviourDecalSystem::kClassName,
                                           kNeedsRenderNode),
    BuiltBehaviour<ShadowMapCaster>(ShadowMapCaster::kClassName, ShadowMapCaster::kClassName, kNeedsRenderNode),
    BuiltBehaviour<ShadowMapReceiver>(ShadowMapReceiver::kClassName, ShadowMapReceiver::kClassName, kNeedsRenderNode),
    BuiltBehaviour<ShadowMapProjector>(ShadowMapProjector::kClassName, ShadowMapProjector::kClassName,
                                       kNeedsRenderNode),
    BuiltBehaviour<DynamicLight>(DynamicLight::kClassName, DynamicLight::kClassName, kPlainNode),
    BuiltBehaviour<BakedLightMatrix>(BakedLightMatrix::kClassName, BakedLightMatrix::kClassName, kPlainNode),
    ENGINE_BUILT(CQBehaviourTileMesh, kPlainNode),
    // The effects' base.
    ENGINE_BUILT(CQBehaviourEffect, kNeedsRenderNode),
    // The overlays.
    BuiltBehaviour<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                         korvex::overlay::BehaviourOverlaySet::kClassName,
                                                         kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourSplashScreen, kNeedsRenderNode),
    ENGINE_BUILT(CQBehaviourTextHolderRefPoint, kNeedsRenderNode),
    BuiltBehaviour<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName,
                                                      korvex::overlay::BehaviourOverlay::kClassName, kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourMeshOverlay>(korvex::overlay::BehaviourMeshOverlay::kClassName,
                                                          korvex::overlay::BehaviourMeshOverlay::kClassName, kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourPieChartOverlay>(korvex::overlay::BehaviourPieChartOverlay::kClassName,
                                                              korvex::overlay::BehaviourPieChartOverlay::kClassName,
                                                              kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourCircularStringOverlay>(
        korvex::overlay::BehaviourCircularStringOverlay::kClassName,
        korvex::overlay::BehaviourCircularStringOverlay::kClassName, kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourStringOverlay>(korvex::overlay::BehaviourStringOverlay::kClassName,
                                                            korvex::overlay::BehaviourStringOverlay::kClassName,
                                                            kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourTextureBoxOverlay>(
        korvex::overlay::BehaviourTextureBoxOverlay::kClassName, korvex::overlay::BehaviourTextureBoxOverlay::kClassName,
        kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourTextureOverlay>(korvex::overlay::BehaviourTextureOverlay::kClassName,
                                                             korvex::overlay::BehaviourTextureOverlay::kClassName,
                                                             kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourVideoTextureOverlay>(
        korvex::overlay::BehaviourVideoTextureOverlay::kClassName,
        korvex::overlay::BehaviourVideoTextureOverlay::kClassName, kPlainNode),
    BuiltBehaviour<korvex::overlay::BehaviourScrollingStringOverlay>(
        korvex::overlay::BehaviourScrollingStringOverlay::kClassName,
        korvex::overlay::BehaviourScrollingStringOverlay::kClassName, kPlainNode),
    // The interface names bound to the engine classes that implement them. The simulation
    // object keeps flag 1: its lone objects are given nodes with render information, which
    // the engine's creation by name relies on.
    BuiltBehaviour<CQBehaviourSimulation>(CQBehaviourSimulation::kRegisteredName, CQBehaviourSimulation::kClassName,
                                          kPlainNode),
    BuiltBehaviour<CQSimulationObject>(CQSimulationObject::kRegisteredName, CQSimulationObject::kClassName,
                                       kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourJoint>(BehaviourJointBase::kClassName, CQBehaviourJoint::kClassName, kPlainNode),
};

#undef ENGINE_BUILT

#define UNBUILT(name, flags) UnbuiltBehaviour(name, name, flags)

const BehaviourClassRow kEffectBehaviours[] = {
    BuiltBehaviour<CQBehaviourWaterPlane>(CQBehaviourWaterPlane::kClassName, CQBehaviourWaterPlane::kClassName,
                                          kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourSparkEffect>(CQBehaviourSparkEffect::kClassName, CQBehaviourSparkEffect::kClassName,
                                           kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourParticleSystem>(CQBehaviourParticleSystem::kClassName,
                                              CQBehaviourParticleSystem::kClassName, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourActorParticleSystem>(CQBehaviourActorParticleSystem::kClassName,
                                                   CQBehaviourActorParticleSystem::kClassName, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourGPUParticleSystem>(CQBehaviourGPUParticleSystem::kClassName,
                                                 CQBehaviourGPUParticleSystem::kClassName, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourTrailParticleSystem>(CQBehaviourTrailParticleSystem::kClassName,
                                                   CQBehaviourTrailParticleSystem::kClassName, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourSingleTrailEffect>(CQBehaviourSingleTrailEffect::kClassName,
                                                 CQBehaviourSingleTrailEffect::kClassName, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourElectricityEffect>(CQBehaviourElectricityEffect::kClassName,
                                                 CQBehaviourElectricityEffect::kClassName, kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourCameraPlane>(CQBehaviourCameraPlane::kClassName, CQBehaviourCameraPlane::kClassName,
                                           kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourHaloEffect>(CQBehaviourHaloEffect::kClassName, CQBehaviourHaloEffect::kClassName,
                                          kNeedsRenderNode),
    BuiltBehaviour<CQBehaviourSmokeHaloEffect>(CQBehaviourSmokeHaloEffect::kClassName,
                                               CQBehaviourSmokeHaloEffect::kClassName, kNeedsRenderNode),
};

#define MENU(name, flags) UNBUILT("korvex::framework::menu::" name, flags)

const BehaviourClassRow kFrameworkMenus[] = {
    BuiltBehaviour<korvex::framework::menu::MenuPage>(korvex::framework::menu::MenuPage::kClassName,
                                                      korvex::framework::menu::MenuPage::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_TitlePage>(korvex::framework::menu::MenuPage_TitlePage::kClassName,
                                                                korvex::framework::menu::MenuPage_TitlePage::kClassName,
                                                                kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_TransitionPage>(
        korvex::framework::menu::MenuPage_TransitionPage::kClassName,
        korvex::framework::menu::MenuPage_TransitionPage::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_DialogPage>(korvex::framework::menu::MenuPage_DialogPage::kClassName,
                                                                 korvex::framework::menu::MenuPage_DialogPage::kClassName,
                                                                 kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_LocalLobby>(korvex::framework::menu::MenuPage_LocalLobby::kClassName, korvex::framework::menu::MenuPage_LocalLobby::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_LocalLobby_SimpleUserList>(korvex::framework::menu::MenuPage_LocalLobby_SimpleUserList::kClassName, korvex::framework::menu::MenuPage_LocalLobby_SimpleUserList::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_OnlinePage>(korvex::framework::menu::MenuPage_OnlinePage::kClassName,
                                                                 korvex::framework::menu::MenuPage_OnlinePage::kClassName,
                                                                 kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_OnlineMessage>(
        korvex::framework::menu::MenuPage_OnlineMessage::kClassName,
        korvex::framework::menu::MenuPage_OnlineMessage::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_OnlineLobby>(korvex::framework::menu::MenuPage_OnlineLobby::kClassName, korvex::framework::menu::MenuPage_OnlineLobby::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_OnlineLobby_SimpleUserList>(korvex::framework::menu::MenuPage_OnlineLobby_SimpleUserList::kClassName, korvex::framework::menu::MenuPage_OnlineLobby_SimpleUserList::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_OnlinePostLobby>(korvex::framework::menu::MenuPage_OnlinePostLobby::kClassName, korvex::framework::menu::MenuPage_OnlinePostLobby::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_OnlinePostLobby_SimpleUserList>(korvex::framework::menu::MenuPage_OnlinePostLobby_SimpleUserList::kClassName, korvex::framework::menu::MenuPage_OnlinePostLobby_SimpleUserList::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_OnlineGameList>(
        korvex::framework::menu::MenuPage_OnlineGameList::kClassName,
        korvex::framework::menu::MenuPage_OnlineGameList::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuPage_Reenrolment>(
        korvex::framework::menu::MenuPage_Reenrolment::kClassName,
        korvex::framework::menu::MenuPage_Reenrolment::kClassName, kNeedsRenderNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem>(korvex::framework::menu::MenuItem::kClassName,
                                                      korvex::framework::menu::MenuItem::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem_StateItem>(korvex::framework::menu::MenuItem_StateItem::kClassName,
                                                           korvex::framework::menu::MenuItem_StateItem::kClassName,
                                                           kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem_CheckBox>(korvex::framework::menu::MenuItem_CheckBox::kClassName,
                                                           korvex::framework::menu::MenuItem_CheckBox::kClassName,
                                                           kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem_ValueItem>(korvex::framework::menu::MenuItem_ValueItem::kClassName,
                                                           korvex::framework::menu::MenuItem_ValueItem::kClassName,
                                                           kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem_SliderBar>(korvex::framework::menu::MenuItem_SliderBar::kClassName,
                                                           korvex::framework::menu::MenuItem_SliderBar::kClassName,
                                                           kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem_SingleIndexItem>(
        korvex::framework::menu::MenuItem_SingleIndexItem::kClassName,
        korvex::framework::menu::MenuItem_SingleIndexItem::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem_SingleDisplaySlider>(
        korvex::framework::menu::MenuItem_SingleDisplaySlider::kClassName,
        korvex::framework::menu::MenuItem_SingleDisplaySlider::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuItem_ListBox>(korvex::framework::menu::MenuItem_ListBox::kClassName,
                                                         korvex::framework::menu::MenuItem_ListBox::kClassName,
                                                         kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent>(korvex::framework::menu::MenuComponent::kClassName,
                                                           korvex::framework::menu::MenuComponent::kClassName,
                                                           kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_CameraState>(
        korvex::framework::menu::MenuComponent_CameraState::kClassName,
        korvex::framework::menu::MenuComponent_CameraState::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_ScrollingCredits>(
        korvex::framework::menu::MenuComponent_ScrollingCredits::kClassName,
        korvex::framework::menu::MenuComponent_ScrollingCredits::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_LatencyDisplay>(korvex::framework::menu::MenuComponent_LatencyDisplay::kClassName, korvex::framework::menu::MenuComponent_LatencyDisplay::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_PartyMenuMonitor>(
        korvex::framework::menu::MenuComponent_PartyMenuMonitor::kClassName,
        korvex::framework::menu::MenuComponent_PartyMenuMonitor::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_AchievementDisplay_Panel>(
        korvex::framework::menu::MenuComponent_AchievementDisplay_Panel::kClassName,
        korvex::framework::menu::MenuComponent_AchievementDisplay_Panel::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay>(
        korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay::kClassName,
        korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_TriggerHandle>(korvex::framework::menu::MenuComponent_TriggerHandle::kClassName, korvex::framework::menu::MenuComponent_TriggerHandle::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_FixedGripHandle>(korvex::framework::menu::MenuComponent_FixedGripHandle::kClassName, korvex::framework::menu::MenuComponent_FixedGripHandle::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_AnalogueHandle>(korvex::framework::menu::MenuComponent_AnalogueHandle::kClassName, korvex::framework::menu::MenuComponent_AnalogueHandle::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_FreeFormHandle>(korvex::framework::menu::MenuComponent_FreeFormHandle::kClassName, korvex::framework::menu::MenuComponent_FreeFormHandle::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_SlotListHandle>(korvex::framework::menu::MenuComponent_SlotListHandle::kClassName, korvex::framework::menu::MenuComponent_SlotListHandle::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::MenuComponent_SwitchHandle>(korvex::framework::menu::MenuComponent_SwitchHandle::kClassName, korvex::framework::menu::MenuComponent_SwitchHandle::kClassName, kPlainNode),
    BuiltBehaviour<korvex::framework::menu::HighLight>(korvex::framework::menu::HighLight::kClassName,
                                                       korvex::framework::menu::HighLight::kClassName, kPlainNode),
};

#undef MENU

const RefCountedClassRow kFrameworkControllers[] = {
    BuiltRefCountedAs<korvex::framework::controller::CController>(kControllerName, kControllerName),
    BuiltRefCountedAs<korvex::framework::cursor::CCursor>(kCursorName, kCursorName),
    BuiltRefCounted<korvex::framework::cursor::CursorNodeBasic>(
        korvex::framework::cursor::CursorNodeBasic::kClassName),
    BuiltRefCounted<korvex::framework::cursor::CursorNodeExtended>(
        korvex::framework::cursor::CursorNodeExtended::kClassName),
};

const BehaviourClassRow kFrameworkControllerBehaviour =
    BuiltBehaviour<FrameworkBehaviourController>(kEngineControllerName, "FrameworkBehaviourController", kPlainNode);

const RefCountedClassRow kFrameworkUsers[] = {
    BuiltRefCounted<korvex::framework::user::CUserLocal>(korvex::framework::user::CUserLocal::kClassName),
    BuiltRefCounted<korvex::framework::user::CUserOnline>(korvex::framework::user::CUserOnline::kClassName),
};

const BehaviourClassRow kFrameworkOnlineMenus[] = {
    BuiltBehaviour<korvex::framework::online::COnlineMenuNode>(korvex::framework::online::COnlineMenuNode::kClassName,
                                                               korvex::framework::online::COnlineMenuNode::kClassName,
                                                               kNeedsRenderNode),
};

namespace populator = korvex::framework::overlays::populator;

const BehaviourClassRow kFrameworkOverlays[] = {
    BuiltBehaviour<korvex::framework::overlays::CStateReporter>(korvex::framework::overlays::CStateReporter::kClassName,
                                                                korvex::framework::overlays::CStateReporter::kClassName,
                                                                kPlainNode),
    BuiltBehaviour<korvex::framework::overlays::CPlayerOverlay>(korvex::framework::overlays::CPlayerOverlay::kClassName,
                                                                korvex::framework::overlays::CPlayerOverlay::kClassName,
                                                                kPlainNode),
    BuiltBehaviour<korvex::framework::overlays::EnrolmentDisplay_GamerImage>(
        korvex::framework::overlays::EnrolmentDisplay_GamerImage::kClassName,
        korvex::framework::overlays::EnrolmentDisplay_GamerImage::kClassName, kNeedsRenderNode),
    BuiltBehaviour<populator::COverlayPopulatorTextureWorldNode>(populator::COverlayPopulatorTextureWorldNode::kClassName,
                                                                 populator::COverlayPopulatorTextureWorldNode::kClassName,
                                                                 kPlainNode),
    BuiltBehaviour<populator::COverlayPopulatorStringWorldNode>(populator::COverlayPopulatorStringWorldNode::kClassName,
                                                                populator::COverlayPopulatorStringWorldNode::kClassName,
                                                                kPlainNode),
};

#define TRANSITION_KIND(T) BuiltBehaviour<transition::T>(transition::T::kClassName, transition::T::kClassName, \
                                                            kNeedsRenderNode)

const BehaviourClassRow kFrameworkTransitions[] = {
    TRANSITION_KIND(CTransition_Static),
    TRANSITION_KIND(CTransition_Video),
    TRANSITION_KIND(CTransition_Quick),
    TRANSITION_KIND(CTransition_SingleHint),
};

#undef TRANSITION_KIND

const BehaviourClassRow kFrameworkScreenFades[] = {
    BuiltBehaviour<korvex::framework::utils::CScreenFade_FullFade>(
        korvex::framework::utils::CScreenFade_FullFade::kClassName,
        korvex::framework::utils::CScreenFade_FullFade::kClassName, kNeedsRenderNode),
};

namespace boot = korvex::framework::boot;
#define BOOT_BUILT(T) BuiltBehaviour<boot::T>("korvex::framework::boot::" #T, "korvex::framework::boot::" #T, kNeedsRenderNode)

const BehaviourClassRow kFrameworkBootLoadStates[] = {
    BOOT_BUILT(BootLoadState_StrapsWarning),
    BOOT_BUILT(BootLoadState_Idents),
    BOOT_BUILT(BootLoadState_Static),
};

#undef BOOT_BUILT

#undef UNBUILT

const RefCountedClassRow kScriptedControllerAndCursor[] = {
    BuiltRefCountedAs<korvex::framework::controller::CControllerScripted>(kControllerName, "CControllerScripted"),
    BuiltRefCountedAs<korvex::framework::cursor::CCursorNull>(kCursorName, "CCursorNull"),
};

const RefCountedClassRow kUserControllerAndCursor[] = {
    BuiltRefCountedAs<korvex::framework::controller::CControllerUser>(kControllerName, "CControllerUser"),
    BuiltRefCountedAs<korvex::framework::cursor::CCursorUser>(kCursorName, "CCursorUser"),
};

OnlineClassRegistration g_onlineRegistration = nullptr;

// Names the class when its table does not hold this row's binding afterwards (held false):
// the register operation refused it, and a full or missing table said why.
void CheckRegistered(bool held, const char* name, const char* caller)
{
    if (!held)
        bkMessage("%s: \"%s\" could not be registered\n", caller, name);
}

void RegisterEngineClassesFor(const char* caller)
{
    if (g_onlineRegistration != nullptr)
        g_onlineRegistration();
    RegisterRefCountedRows(EngineRefCountedRows(), caller);
    RegisterBehaviourRows(EngineBehaviourRows(), caller);
    RegisterBehaviourRows(EffectBehaviourRows(), caller);
}

} // namespace

ClassRows<ModeClassRow> FrameworkModeRows() { return RowsOf(kFrameworkModes); }
ClassRows<RefCountedClassRow> EngineRefCountedRows() { return RowsOf(kEngineRefCounted); }
ClassRows<BehaviourClassRow> EngineBehaviourRows() { return RowsOf(kEngineBehaviours); }
ClassRows<BehaviourClassRow> EffectBehaviourRows() { return RowsOf(kEffectBehaviours); }
ClassRows<BehaviourClassRow> FrameworkMenuRows() { return RowsOf(kFrameworkMenus); }
ClassRows<RefCountedClassRow> FrameworkControllerRows() { return RowsOf(kFrameworkControllers); }
ClassRows<RefCountedClassRow> FrameworkUserRows() { return RowsOf(kFrameworkUsers); }
ClassRows<BehaviourClassRow> FrameworkOnlineMenuRows() { return RowsOf(kFrameworkOnlineMenus); }
ClassRows<BehaviourClassRow> FrameworkOverlayRows() { return RowsOf(kFrameworkOverlays); }
ClassRows<BehaviourClassRow> FrameworkTransitionRows() { return RowsOf(kFrameworkTransitions); }
ClassRows<BehaviourClassRow> FrameworkScreenFadeRows() { return RowsOf(kFrameworkScreenFades); }
ClassRows<BehaviourClassRow> FrameworkBootLoadStateRows() { return RowsOf(kFrameworkBootLoadStates); }

const BehaviourClassRow* FrameworkControllerBehaviourRow(uint16_t debugSwitches)
{
    return (debugSwitches & kDebugSwitchControlAllUsersFromOnePad) != 0 ? &kFrameworkControllerBehaviour : nullptr;
}

ClassRows<RefCountedClassRow> ControllerAndCursorRows(uint16_t projectFlags)
{
    return (projectFlags & kProjectFlagScriptedControllers) != 0 ? RowsOf(kScriptedControllerAndCursor)
                                                                 : RowsOf(kUserControllerAndCursor);
}

void RegisterBehaviourRows(ClassRows<BehaviourClassRow> rows, const char* caller)
{
    for (size_t i = 0; i < rows.count; ++i) {
        const BehaviourClassRow& row = rows.rows[i];
        if (row.create == nullptr)
            continue;
        RegisterBehaviourType(row.name, row.alignment, 1, row.flags, row.size, row.create, row.construct);
        const ClassFactoryEntry* record = FindBehaviourType(HashName(row.name));
        CheckRegistered(record != nullptr && record->createBehaviour == row.create, row.name, caller);
    }
}

void RegisterModeRows(ClassRows<ModeClassRow> rows, const char* caller)
{
    for (size_t i = 0; i < rows.count; ++i) {
        const ModeClassRow& row = rows.rows[i];
        if (row.create == nullptr)
            continue;
        RegisterModeType(row.name, row.alignment, 1, 0, row.size, row.create, row.construct);
        const ClassFactoryEntry* record = FindModeType(HashName(row.name));
        CheckRegistered(record != nullptr && record->create == row.create, row.name, caller);
    }
}

void RegisterRefCountedRows(ClassRows<RefCountedClassRow> rows, const char* caller)
{
    for (size_t i = 0; i < rows.count; ++i) {
        const RefCountedClassRow& row = rows.rows[i];
        if (row.create == nullptr)
            continue;
        RegisterRefCountedType(row.name, row.alignment, 1, 0, row.size, row.create, row.construct);
        const ClassFactoryEntry* record = FindRefCountedType(HashName(row.name));
        CheckRegistered(record != nullptr && record->create == row.create, row.name, caller);
    }
}

OnlineClassRegistration SetOnlineClassRegistration(OnlineClassRegistration registration)
{
    const OnlineClassRegistration previous = g_onlineRegistration;
    g_onlineRegistration = registration;
    return previous;
}

void RegisterFrameworkClasses()
{
    constexpr char kCaller[] = "RegisterFrameworkClasses";
    RegisterFrameworkDataModule();
    RegisterFrameworkFeatureActions();
    RegisterFrameworkFeatureFunctions();
    RegisterModeRows(FrameworkModeRows(), kCaller);
    RegisterEngineClassesFor(kCaller);
    RegisterBehaviourRows(FrameworkMenuRows(), kCaller);
    RegisterRefCountedRows(FrameworkControllerRows(), kCaller);
    // The switch is read once, here: a later change does not re-register.
    if (const BehaviourClassRow* controller = FrameworkControllerBehaviourRow(GetFrameworkDebugSettings()->switches))
        RegisterBehaviourRows(ClassRows<BehaviourClassRow>{controller, 1}, kCaller);
    RegisterRefCountedRows(FrameworkUserRows(), kCaller);
    RegisterBehaviourRows(FrameworkOnlineMenuRows(), kCaller);
    RegisterBehaviourRows(FrameworkOverlayRows(), kCaller);
    RegisterBehaviourRows(FrameworkTransitionRows(), kCaller);
    RegisterBehaviourRows(FrameworkScreenFadeRows(), kCaller);
    RegisterBehaviourRows(FrameworkBootLoadStateRows(), kCaller);
    // The Global mode makes the user system through its kind's creator.
    SetFrameworkSystemCreator(kSystemUser, &CreateUserSystem);
    SetFrameworkSystemCreator(kSystemGameSave, &CreateGameSaveSystem);
}

void RegisterEngineClasses()
{
    RegisterEngineClassesFor("RegisterEngineClasses");
}

void RegisterControllerAndCursorClasses()
{
    SelectControllerAndCursorClasses();
}

void SelectControllerAndCursorClasses()
{
    RegisterRefCountedRows(ControllerAndCursorRows(GetFrameworkProjectFlags()), "SelectControllerAndCursorClasses");
}
