#include "engine/startup/resource_types.h"

#include "display/startup/resource_handlers.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/anim_graph_resources.h"
#include "engine/animation/cpu_skinning.h"
#include "engine/animation/stencil_shadows.h"
#include "engine/collision/mesh_resource.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/physics/world/sim_data_fixup.h"
#include "engine/resources/resource.h"
#include "engine/resources/string_table_data.h"
#include "engine/resources/user_properties_data.h"
#include "media/sound/audio_streams.h"
#include "media/sound/lip_sync.h"
#include "media/sound/sound_banks.h"
#include "platform/kernel/files/resource_registry.h"

const char* const kResourceTypeNameTable[kResourceTypeNames] = {
    "Texture",       "Actor",         "Sample",         "Font",          "Stringtable",     "Splash",
    "Collisionmesh", "Audiostream",   "Lipsync",        "StreamData",    "ReflectionData",  "SoundBank",
    "SoundPatchOld", "LightMatrix",   "SimulationData", "Subtitle",      "Material",        "Vertex Shader",
    "Pixel Shader",  "PostProcPipe",  "RenderTarget",   "AnimTree",      "AnimGraph",       "VertexFormat",
    "FacialAnimation", "SpeechGrammar", "UserProperties", "LuaScript",   "LuaVM",           "VertexBuffer",
    "IndexBuffer",   "TerrainTile",   "Sound",          "SoundPatch",    "Curve",           "Sequence",
    "MaterialAppearance", "Data",     "AnimData",       "EntityClass",   "SpriteBatches",   "Skybox",
    "DecalSystem",   "Sector",        "Custom",
};

const char* ResourceTypeName(int type)
{
    return type >= 0 && type < kResourceTypeNames ? kResourceTypeNameTable[type] : nullptr;
}

bool ResourceTypeFixedWithoutRendering(int type)
{
    return type >= 0 && type < kPackageResourceTypes && !bkIsDeviceResourceType(type);
}

void InstallResourceTypeHandlers()
{
    for (int type = 0; type < kPackageResourceTypes; ++type) {
        bkSetResourceFixup(type, nullptr);
        bkSetResourceRelease(type, nullptr);
    }
    bkSetResourceFixup(kResourceTypeStringTable, FixupStringTableResource);
    bkSetResourceRelease(kResourceTypeStringTable, ReleaseStringTableResource);
    bkSetResourceFixup(kResourceTypeUserProperties, FixupUserPropertiesResource);
    bkSetResourceRelease(kResourceTypeUserProperties, ReleaseUserPropertiesResource);
    bkSetResourceFixup(kResourceFACE, bFixupFacialAnimation);
    bkSetResourceRelease(kResourceFACE, bReleaseFacialAnimation);
    bRegisterActorResourceType();
    bInstallAnimResourceTypes();
    bInstallActorMeshFixup();
    // The actor drawing's stencil-shadow steps and CPU skinning sit in the same call tables as
    // the mesh step.
    bInstallStencilShadowSteps();
    bInstallCpuSkinningHook();
    collMeshInstallResourceType();
    simDataInstallResourceType();
    bdInstallResourceHandlers();
    bsInstallSampleType();
    bsInstallSoundBankTypes();
    bsInstallAudioStreamType();
    bsInstallLipSyncType();
}

void RemoveResourceTypeHandlers()
{
    for (int type = 0; type < kPackageResourceTypes; ++type) {
        bkSetResourceFixup(type, nullptr);
        bkSetResourceRelease(type, nullptr);
    }
    bRemoveActorMeshFixup();
    bRemoveStencilShadowSteps();
    bRemoveCpuSkinningHook();
    collMeshRemoveResourceType();
    simDataRemoveResourceType();
    bsRemoveLipSyncType();
}

void InstallEntityClassResourceHandlers()
{
    bkSetResourceFixup(kResourceREFD, LoadEntityClassResource);
    bkSetResourceRelease(kResourceREFD, ReleaseEntityClassResource);
}

void RemoveEntityClassResourceHandlers()
{
    bkSetResourceFixup(kResourceREFD, nullptr);
    bkSetResourceRelease(kResourceREFD, nullptr);
}
