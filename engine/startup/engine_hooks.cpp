#include "engine/startup/engine_hooks.h"

#include "display/materials/material.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_lights.h"
#include "engine/animation/package_user_data.h"
#include "engine/behaviours/render_prop.h"
#include "engine/behaviours/shadow_projector_port.h"
#include "engine/behaviours/tile_mesh.h"
#include "engine/behaviours/viewport_manager_behaviour.h"
#include "engine/core/render_hooks.h"
#include "engine/effects/effect_behaviour.h"
#include "engine/core/simulation_control_hooks.h"
#include "engine/core/world_hooks.h"
#include "engine/features/node_query/node_query_hooks.h"
#include "engine/objects/character_physics.h"
#include "engine/objects/joint_port_physics.h"
#include "engine/objects/node_query_physics.h"
#include "engine/objects/simulation_control_physics.h"
#include "engine/overlays/light_alteration_targets.h"
#include "engine/physics/character_hooks.h"
#include "engine/physics/joint_hooks.h"
#include "engine/registry/reference_store.h"
#include "engine/render/display_output_port.h"
#include "engine/render/pipeline_viewport_hooks.h"
#include "engine/render/render_prop_class_hooks.h"
#include "engine/render/render_state_block.h"
#include "engine/render/rendering_behaviour_port.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/behaviour_system_port.h"
#include "engine/world/node_pools.h"
#include "engine/world/room_tree_hooks.h"
#include "engine/world/world_reference_data.h"
#include "engine/world/world_system_port.h"

namespace {

// The world system answers the engine core and the designer-data code; designer values that
// name a tile mesh's tiles and groups reach them.
TileMeshWorldPort g_worldPort;

// Nodes' render-state blocks are applied before they draw; shadow-map projectors draw their
// casters into the buffers the world lends them.
ShadowProjectorRenderingPort g_renderingBehaviours;

// Timed alterations of a light drive the dynamic light's channels.
LightAlterationTargets g_lightAlterations;

// The lighting contexts' records are the device lights, which the lit shaders read.
DeviceLightPort g_lightPort;

// The behaviour system makes and drives the state machines and script behaviours of designer
// values.
BehaviourSystemPort g_behaviourPort;

// The stereoscopic display output answers the engine's output calls; the rest of the render
// back end keeps the hooks' own answers.
DisplayOutputPort g_renderPort;

// Rooms keep their render props in the renderer's spatial trees.
RoomSpatialTreePort g_roomTreePort;

// A render world with its pipeline on makes every prop a render prop.
RenderPropClassRegistration g_renderPropClass;

// The render world's pipeline manages its viewports through the behaviour, with the world's data.
korvex::engine::render::PipelineViewportManagers g_pipelineViewports;

// The node tests ask the simulation for contacts and segment tests.
NodeQueryPhysics g_nodeQueryPhysics;

// The joint behaviours build their joints in the simulation.
PhysicsJointPort g_jointPort;

// The feature actions steer the simulation objects' bodies and systems.
SimulationControlPhysics g_simulationControl;

// The stock players walk through their nodes' simulation objects.
CharacterPhysics g_characterPhysics;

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

} // namespace

void InstallEngineHooks()
{
    PackageUserDataHooks userData = GetPackageUserDataHooks();
    userData.setAnimEventCallbacks = InstallActorKeyHooks;
    userData.setPostProcessCallbacks = InstallPostProcessStepHooks;
    SetPackageUserDataHooks(userData);
    SetWorldPort(&g_worldPort);
    SetBehaviourPort(&g_behaviourPort);
    SetRenderPort(&g_renderPort);
    SetNodeQueryPhysicsPort(&g_nodeQueryPhysics);
    SetJointPort(&g_jointPort);
    SetSimulationControlPort(&g_simulationControl);
    SetCharacterPort(&g_characterPhysics);
    SetRoomTreePort(&g_roomTreePort);
    SetRenderPropClassPort(&g_renderPropClass);
    SetPipelineViewportPort(&g_pipelineViewports);
    SetLightPort(&g_lightPort);
    SetRenderBehaviourPort(&g_renderingBehaviours);
    SetAlterationTargetPort(&g_lightAlterations);
    bdSetLightSource(&DeviceLightSource());
    // Materials begun with a model's own instance end with the instance's end list applied.
    bdSetMaterialInstanceEnd(&DrawModelInstance);
    // A pooled node is chosen by its effect's switch.
    SetEffectFlagsReader(&ReadEffectBehaviourFlags);
    // Designer data read without a world registers and shares its instances here.
    SetGlobalReferenceStore(&GlobalReferenceData());
}

void RemoveEngineHooks()
{
    // Nothing asks the simulation, the world system or the back end any more.
    SetGlobalReferenceStore(nullptr);
    SetEffectFlagsReader(nullptr);
    bdSetMaterialInstanceEnd(nullptr);
    bdSetLightSource(nullptr);
    SetAlterationTargetPort(nullptr);
    SetRenderBehaviourPort(nullptr);
    SetLightPort(nullptr);
    SetPipelineViewportPort(nullptr);
    SetRenderPropClassPort(nullptr);
    SetRoomTreePort(nullptr);
    SetCharacterPort(nullptr);
    SetSimulationControlPort(nullptr);
    SetJointPort(nullptr);
    SetNodeQueryPhysicsPort(nullptr);
    SetRenderPort(nullptr);
    SetBehaviourPort(nullptr);
    SetWorldPort(nullptr);
    PackageUserDataHooks userData = GetPackageUserDataHooks();
    userData.setAnimEventCallbacks = nullptr;
    userData.setPostProcessCallbacks = nullptr;
    SetPackageUserDataHooks(userData);
}
