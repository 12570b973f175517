#include "engine/core/world_system.h"

#include "engine/behaviours/audio_emitters.h"
#include "engine/behaviours/behaviour.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/collision_behaviours.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/data_behaviours.h"
#include "engine/behaviours/first_person_player.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/behaviours/pivot_control.h"
#include "engine/behaviours/roller_ball.h"
#include "engine/behaviours/simulation_behaviour.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/behaviours/stock_cameras.h"
#include "engine/behaviours/third_person_player.h"
#include "engine/collision/collision_node.h"
#include "engine/core/boot_settings.h"
#include "engine/core/feature_port.h"
#include "engine/core/render_port.h"
#include "engine/core/world_port.h"
#include "engine/physics/objects/simulation_object.h"
#include "engine/features/core/action_list.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/engine_type_module.h"
#include "engine/registry/entity_class.h"
#include "engine/registry/resource_creator.h"
#include "engine/world/node_data_pools.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/resource_types.h"

namespace {

uint32_t SettingCount(const char* key)
{
    const int value = BootSettingInt(key);
    return value > 0 ? uint32_t(value) : 0;
}

} // namespace

void ConfigureWorldSystem()
{
    AllocSectorFactoryTable(SettingCount("sectorfactories"));
    AllocBehaviourFactoryTable(SettingCount("behaviourfactories"));
    AllocDesignerNodeFactoryTable(SettingCount("designernodefactories"));
    collCreateNodePools(BootSettingInt("collNodeNumPages"), BootSettingInt("collNodeNumEntriesPerPage"),
                        BootSettingInt("collNodePreallocPageContents"), BootSettingInt("collNodePageDeleteWhenEmpty"),
                        nullptr);
    GetNodeDataPools().Configure(BootSettingInt("worldNodeNumPages"), BootSettingInt("worldNodeNumEntriesPerPage"),
                                 BootSettingInt("worldNodePreallocPageContents"),
                                 BootSettingInt("worldNodePageDeleteWhenEmpty"), nullptr);
    HashBehaviourKindTable();
    GetRenderPort().InitSharedRenderStateBlock();
    GetFeaturePort().CreateFeatureRegistries();
    CreateAssetCreatorRegistry();
    InstallEntityClassResourceHandlers();
}

int InitWorldSystem()
{
    GetFeaturePort().RegisterEngineFeatureTables();
    RegisterBaseBehaviour();
    RegisterLogicBehaviours();
    RegisterCameraBehaviours();
    RegisterControlBehaviours();
    RegisterPivotControl();
    RegisterDataBehaviours();
    RegisterSplineBehaviour();
    RegisterCollisionBehaviours();
    RegisterSimulationBehaviour();
    RegisterSimulationObject();
    RegisterFirstPersonPlayer();
    RegisterRollerBall();
    RegisterThirdPersonPlayer();
    RegisterStockCameras();
    RegisterAudioBehaviours();
    RegisterSoundEmitter();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    RegisterEngineAssetCreators();
    // Without the creators no designer asset could ever be made: the registry said why.
    return AssetCreatorRegistryExists() ? 1 : 0;
}

void ShutdownWorldSystem()
{
    RemoveEntityClassResourceHandlers();
    if (BootSettingInt("stereoscopySupport") != 0)
        GetRenderPort().ShutdownDisplayOutput();
    FreeSectorFactoryTable();
    FreeBehaviourFactoryTable();
    FreeDesignerNodeFactoryTable();
    GetNodeDataPools().Shutdown();
    GetFeaturePort().DeleteFeatureRegistries();
    ClearTypeModules();
    DeleteAssetCreatorRegistry();
}

void RunActionListRenderCallback(CQMode_World*, CQActionListEntry* list)
{
    ExecuteActionList(list, nullptr, 0);
}
