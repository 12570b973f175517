#include "engine/startup/world_system.h"

#include "engine/animation/actor_asset_creators.h"
#include "engine/behaviours/joint_behaviours.h"
#include "engine/collision/collision_node.h"
#include "engine/core/boot_settings.h"
#include "engine/core/render_hooks.h"
#include "engine/core/world_hooks.h"
#include "engine/designer/action_list.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_tables_seam.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/resource_creator.h"
#include "engine/startup/resource_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/room_classes.h"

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
    GetFeatureTablesPort().CreateFeatureRegistries();
    CreateAssetCreatorRegistry();
    InstallEntityClassResourceHandlers();
}

int InitWorldSystem()
{
    GetFeatureTablesPort().RegisterEngineFeatureTables();
    // The behaviour classes are registered by the game's class-registration step (the
    // framework binds every engine behaviour name there), not here. The joint's own name is
    // the one the "joint" behaviour kind creates, which that step does not bind.
    RegisterBehaviourClass<CQBehaviourJoint>(CQBehaviourJoint::kClassName, 0);
    // Nor does it bind the rooms and portals, which every world with rooms needs.
    RegisterRoomAndPortalClasses();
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
    GetFeatureTablesPort().DeleteFeatureRegistries();
    ClearTypeModules();
    DeleteAssetCreatorRegistry();
}

void RunActionListRenderCallback(CQMode_World*, CQActionListEntry* list)
{
    ExecuteActionList(list, nullptr, 0);
}
