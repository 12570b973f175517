#include "engine/resources/resource_types.h"

#include "engine/resources/resource.h"
#include "engine/resources/string_table_data.h"
#include "engine/resources/user_properties_data.h"
#include "platform/kernel/files/resource_registry.h"

namespace {

constexpr uint32_t Code(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Types whose fix-up needs the display to render.
constexpr bool kNeedsRendering[kPackageResourceTypes] = {
    true,  true,  false, true,  false, true,  false, false, false, false, false, false, false,
    true,  false, true,  true,  true,  true,  true,  true,  false, false, true,  false, false,
    false, false, false, true,  false, false, false, false, false, false, false,
};

} // namespace

const uint32_t kResourceTypeCodes[kPackageResourceTypes] = {
    Code("TEXR"), Code("ACTR"), Code("SAMP"), Code("FONT"), Code("STAB"), Code("SPLA"), Code("CMES"),
    Code("ASTR"), Code("LIPS"), Code("STRD"), Code("REFD"), Code("SBNK"), Code("SPAT"), Code("LTMX"),
    Code("SIMD"), Code("SUBT"), Code("MTRL"), Code("VSHR"), Code("PSHR"), Code("POST"), Code("RNDT"),
    Code("ANMT"), Code("ANMG"), Code("VTXD"), Code("FACE"), Code("SPGR"), Code("USER"), Code("LUAS"),
    Code("LUVM"), Code("VTXB"), Code("IDXB"), Code("TERR"), Code("_SND"), Code("_SPT"), Code("CURV"),
    Code("SEQU"), Code("MAPP"),
};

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

const int kResourceTypeFixupOrder[kPackageResourceTypes] = {
    10, 23, 29, 30, 17, 18, 20, 0, 16, 36, 1, 2, 3, 4, 5, 6, 7, 8, 11,
    12, 13, 14, 15, 19, 21, 22, 24, 25, 26, 27, 28, 31, 32, 34, 9, 33, 35,
};

int ResourceTypeOfCode(uint32_t code)
{
    for (int type = 0; type < kPackageResourceTypes; ++type) {
        if (kResourceTypeCodes[type] == code)
            return type;
    }
    return -1;
}

const char* ResourceTypeName(int type)
{
    return type >= 0 && type < kResourceTypeNames ? kResourceTypeNameTable[type] : nullptr;
}

bool ResourceTypeFixedWithoutRendering(int type)
{
    return type >= 0 && type < kPackageResourceTypes && !kNeedsRendering[type];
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
}

void RemoveResourceTypeHandlers()
{
    for (int type = 0; type < kPackageResourceTypes; ++type) {
        bkSetResourceFixup(type, nullptr);
        bkSetResourceRelease(type, nullptr);
    }
}
