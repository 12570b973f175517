#include "engine/registry/behaviour_kind_table.h"

#include "platform/kernel/base/name_hash.h"

BehaviourKindRecord BehaviourKindTable[kBehaviourKindRecords] = {
    {"user", 0, "CQBehaviour", 0, 1},
    {"audiostream_emitter", 0, "CQBehaviourAudioStreamEmitter", 0, 4},
    {"camera", 0, "CQBehaviourCamera", 0, 5},
    {"cellarray", 0, "CQBehaviourCellArray", 0, 6},
    {"collision_node", 0, "CQBehaviourCollisionNode", 0, 7},
    {"condition", 0, "CQBehaviourCondition", 0, 8},
    {"controller", 0, "CQBehaviourController", 0, 9},
    {"datatable", 0, "CQBehaviourDataTable", 0, 10},
    {"decalsystem", 0, "CQBehaviourDecalSystem", 0, 11},
    {"effect", 0, "CQBehaviourEffect", 0, 13},
    {"group", 0, "CQBehaviourGroup", 0, 14},
    {"joint", 0, "korvex::engine::BehaviourJointBase", 0, 16},
    {"audioeffect_emitter", 0, "CQBehaviourAudioEffectEmitter", 0, 3},
    {"dynamic_light", 0, "CQBehaviourLight", 0, 17},
    {"light_matrix", 0, "CQBehaviourLightMatrix", 0, 18},
    {"navmesh", 0, "CQBehaviourNavMesh", 0, 19},
    {"portal", 0, "CQBehaviourPortal", 0, 26},
    {"prop", 0, "CQBehaviourProp", 0, 28},
    {"refpoint", 0, "CQBehaviourRefPoint", 0, 31},
    {"room", 0, "CQBehaviourRoom", 0, 32},
    {"skybox", 0, "CQBehaviourSkyBox", 0, 37},
    {"splash", 0, "CQBehaviourSplashScreen", 0, 38},
    {"spline", 0, "CQBehaviourSpline", 0, 39},
    {"sprite_batches", 0, "CQBehaviourSpriteBatches", 0, 40},
    {"simulation_object", 0, "korvex::engine::SimulationObjectBase", 0, 41},
    {"simulation", 0, "korvex::engine::BehaviourSimulationBase", 0, 42},
    {"sound_emitter", 0, "CQBehaviourSoundEmitter", 0, 43},
    {"statemachine", 0, "CQStateMachine", 0, 44},
    {"trigger_box", 0, "CQBehaviourTriggerBox", 0, 47},
    {"trigger_sphere", 0, "CQBehaviourTriggerSphere", 0, 47},
    {"trigger_plane", 0, "CQBehaviourTriggerPlane", 0, 47},
    {"trigger_beam", 0, "CQBehaviourTriggerBeam", 0, 47},
    {"tilemesh", 0, "CQBehaviourTileMesh", 0, 48},
    {"overlayset", 0, "korvex::overlay::BehaviourOverlaySet", 0, 24},
    {"containeroverlay", 0, "korvex::overlay::BehaviourOverlay", 0, 23},
    {"textureoverlay", 0, "korvex::overlay::BehaviourTextureOverlay", 0, 23},
    {"stringoverlay", 0, "korvex::overlay::BehaviourStringOverlay", 0, 23},
    {"meshoverlay", 0, "korvex::overlay::BehaviourMeshOverlay", 0, 23},
    {"textureboxoverlay", 0, "korvex::overlay::BehaviourTextureBoxOverlay", 0, 23},
    {"videotextureoverlay", 0, "korvex::overlay::BehaviourVideoTextureOverlay", 0, 23},
    {nullptr, 0, nullptr, 0, kEmptyBehaviourKind},
};

void HashBehaviourKindTable()
{
    for (BehaviourKindRecord* record = BehaviourKindTable; record->shortName != nullptr; ++record) {
        record->shortNameHash = HashName(record->shortName);
        record->classNameHash = HashName(record->className);
    }
}

const BehaviourKindRecord* FindBehaviourKindByNameHash(uint32_t shortNameHash)
{
    for (const BehaviourKindRecord* record = BehaviourKindTable; record->shortName != nullptr; ++record) {
        if (record->shortNameHash == shortNameHash)
            return record;
    }
    return nullptr;
}

const BehaviourKindRecord* FindBehaviourKindByName(const char* shortName)
{
    return shortName != nullptr ? FindBehaviourKindByNameHash(HashName(shortName)) : nullptr;
}

const BehaviourKindRecord* FindBehaviourKindByKind(int32_t kind)
{
    for (const BehaviourKindRecord* record = BehaviourKindTable; record->shortName != nullptr; ++record) {
        if (record->kind == kind)
            return record;
    }
    return nullptr;
}
