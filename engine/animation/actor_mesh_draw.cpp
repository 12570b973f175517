#include "engine/animation/actor_mesh_draw.h"

#include <algorithm>
#include <cstring>

#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/resources/buffers.h"
#include "display/resources/indexed_draw.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/views/object_fade.h"
#include "display/views/views.h"
#include "engine/animation/actor_display_objects.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/node_mesh_draw.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr ActorDrawLayer kNoLayer = {0, 0, 0};
constexpr ActorDrawLayer kBothStages = {1, 1, 0};
constexpr ActorDrawLayer kStage0Only = {1, 0, 0};
constexpr ActorDrawLayer kSkipMarked = {0, 0, 1};
constexpr ActorDrawLayer kLayerTable[kActorDrawLayers] = {
    kNoLayer, kBothStages, kStage0Only, kNoLayer, kSkipMarked, kNoLayer,  kBothStages, kBothStages, kNoLayer,
    kBothStages, kNoLayer, kNoLayer, kBothStages, kBothStages, kNoLayer, kNoLayer,  kNoLayer,
};

constexpr ActorDrawSwitches kStartSwitches = {1, 1, 0, 0, 0, 0, 0, 0};
ActorDrawSwitches g_switches = kStartSwitches;

int NoShadowVolume(Actor*, ActorDrawRequest*)
{
    return 0;
}
int NoNodeShadowVolume(ActorMeshPart*, Actor*, ActorNode*, ActorDrawRequest*)
{
    return 0;
}
void NoCpuSkinning(Actor*) {}

constexpr ActorMeshDrawHooks kNoHooks = {NoShadowVolume, NoNodeShadowVolume, NoCpuSkinning};
ActorMeshDrawHooks g_hooks = kNoHooks;

bdVertexBuffer* g_cpuSkinBuffer = nullptr;

// Formats with a shader pair of their own; the rest take the general skinned pair.
constexpr int kFormatPlain = 0;
constexpr int kFormatPlainAlternative = 44;
constexpr int kFormatSkinnedA = 10;
constexpr int kFormatSkinnedB = 11;
constexpr int kFormatSkinnedC = 12;
constexpr int kShaderPlain = 0;
constexpr int kShaderSkinnedA = 12;
constexpr int kShaderSkinnedB = 13;
constexpr int kShaderSkinnedC = 14;
constexpr int kShaderSkinnedGeneral = 11;
constexpr int kShaderLitPlain = 23;
constexpr int kShaderLitSkinned = 25;
// The CPU-skinned vertices need no bones: a plain vertex shader.
constexpr int kShaderCpuSkinned = 26;

constexpr int kStage0 = 0;
constexpr int kStage1 = 1;
// Stage addressing values: bit 0x1 clamps U, 0x2 clamps V.
constexpr int kAddressBits = 0x3;

bool DataHas(const Actor* actor, uint32_t flag)
{
    return actor->data != nullptr && (actor->data->flags & flag) != 0;
}

// Which stages the current layer keeps bound; a stage it drops stays without a texture for
// the whole layer.
bool g_keepStage0 = true;
bool g_keepStage1 = true;

void BindGroupTextures(const Actor* actor, const ActorMeshGroup& group)
{
    if (g_keepStage0) {
        bdTexture* first = group.textureCount > 0 && group.textures != nullptr ? group.textures[0] : nullptr;
        bdSetTexture(kStage0, first);
        bApplyTextureBlendMode(first);
    }
    if (g_keepStage1 && !DataHas(actor, kDrawDataSingleStage))
        bdSetTexture(kStage1, group.textureCount > 1 && group.textures != nullptr ? group.textures[1] : nullptr);
}

// The set loop the batch-set walker calls: `first` is the set's first group, `part` rides in
// the index-data word.
ActorDrawLayer g_setLayer = kNoLayer;

int DrawSetGroups(Actor* actor, int count, int first, const void* indexData, int, int, uint32_t, uint32_t,
                  const ActorDrawRequest* request)
{
    auto* part = static_cast<ActorMeshPart*>(const_cast<void*>(indexData));
    return bDrawActorBatchGroups(actor, g_setLayer, part, uint32_t(first), uint32_t(count),
                                 const_cast<ActorDrawRequest*>(request));
}

int DrawSetMaterialGroups(Actor* actor, int count, int first, const void* indexData, int, int blended, uint32_t,
                          uint32_t, const ActorDrawRequest* request)
{
    auto* part = static_cast<ActorMeshPart*>(const_cast<void*>(indexData));
    return bDrawActorMaterialGroups(actor, part, uint32_t(first), uint32_t(count), blended,
                                    const_cast<ActorDrawRequest*>(request));
}

ActorMeshBatches SetsOf(const ActorMeshPart* part)
{
    ActorMeshBatches sets{};
    uint32_t first = 0;
    for (int s = 0; s < 3; ++s) {
        sets.groups[s].count = int32_t(part->setCounts[s]);
        sets.groups[s].firstBatch = int32_t(first);
        first += part->setCounts[s];
    }
    sets.indexData = part;
    return sets;
}

int DrawSkinned(Actor* actor, ActorDrawRequest* request)
{
    ActorMeshPart* part = bActorSkinPart(actor);
    if (part == nullptr)
        return 0;
    if (g_cpuSkinBuffer != nullptr)
        g_hooks.skinActorOnCpuOnce(actor);
    bdSetObjectMatrix(actor->world);
    if (bStencilShadowsOn() != 0) {
        g_hooks.drawActorShadowVolume(actor, request);
        return 1;
    }
    bdSetIndexBuffer(part->indexBuffer);
    const bool cpu = g_cpuSkinBuffer != nullptr;
    if (cpu) {
        bdSetStreamSource(0, g_cpuSkinBuffer, 0, kActorVertexSize);
        bSetActorVertexDeclaration();
    } else {
        bdSetVertexBuffer(part->vertexBuffer);
    }
    const bool byMaterial = DataHas(actor, kDrawDataByMaterial);
    bool vertexRef = false;
    bool pixelRef = false;
    if (cpu) {
        bdSetVertexShaderRef(bdGetBuiltInVertexShader(kShaderCpuSkinned), 0, 1);
        vertexRef = true;
    } else if (!byMaterial) {
        const int format = part->vertexBuffer != nullptr ? int(part->vertexBuffer->kind) : -1;
        const int kind = bActorShaderKind(format, g_switches.alternativeLighting);
        bdSetVertexShaderRef(bdGetBuiltInVertexShader(kind), 0, 1);
        bdSetPixelShaderRef(bdGetBuiltInPixelShader(kind), 0, 1);
        vertexRef = pixelRef = true;
    }
    ActorMeshBatches sets = SetsOf(part);
    int drawn = 0;
    if (byMaterial) {
        g_setLayer = bActorDrawLayer(actor->drawMethods[1]);
        drawn |= bDrawMeshBatches(&sets, actor, DrawSetMaterialGroups, request);
    } else {
        for (int layer = 0; layer < kActorLayerWords; ++layer) {
            const int word = actor->drawMethods[layer];
            if (word == 0)
                continue;
            const ActorDrawLayer& record = bActorDrawLayer(word);
            const bool keep0 = g_switches.forceStage0 != 0 || (g_switches.stage0 != 0 && record.stage0 != 0);
            const bool keep1 = g_switches.forceStage1 != 0 ||
                               (!DataHas(actor, kDrawDataSingleStage) && g_switches.stage1 != 0 && record.stage1 != 0);
            if (!keep0)
                bdSetTexture(kStage0, nullptr);
            if (!keep1)
                bdSetTexture(kStage1, nullptr);
            g_setLayer = record;
            g_keepStage0 = keep0;
            g_keepStage1 = keep1;
            drawn |= bDrawMeshBatches(&sets, actor, DrawSetGroups, request);
        }
    }
    if (vertexRef)
        bdSetVertexShaderRef(nullptr, 0, 1);
    if (pixelRef)
        bdSetPixelShaderRef(nullptr, 0, 1);
    if (drawn != 0 && request != nullptr)
        request->lastWord |= kDrawResultDrew;
    return 1;
}

int DrawSoftSkinService(Actor* actor, const ActorDrawRequest* request)
{
    ActorDrawRequest copy = request != nullptr ? *request : kDefaultDrawRequest;
    return bDrawActorSkinnedMesh(actor, &copy);
}

} // namespace

const ActorDrawLayer& bActorDrawLayer(int word)
{
    return word >= 0 && word < kActorDrawLayers ? kLayerTable[word] : kLayerTable[0];
}

ActorDrawSwitches bSetActorDrawSwitches(const ActorDrawSwitches* switches)
{
    const ActorDrawSwitches previous = g_switches;
    g_switches = switches != nullptr ? *switches : kStartSwitches;
    return previous;
}

const ActorDrawSwitches& bActorDrawSwitches()
{
    return g_switches;
}

int bActorShaderKind(int vertexFormat, int alternativeLighting)
{
    switch (vertexFormat) {
    case kFormatPlain:
    case kFormatPlainAlternative:
        return alternativeLighting != 0 ? kShaderLitPlain : kShaderPlain;
    case kFormatSkinnedA:
        return alternativeLighting != 0 ? kShaderLitSkinned : kShaderSkinnedA;
    case kFormatSkinnedB:
        return alternativeLighting != 0 ? kShaderLitSkinned : kShaderSkinnedB;
    case kFormatSkinnedC:
        return alternativeLighting != 0 ? kShaderLitSkinned : kShaderSkinnedC;
    default:
        return alternativeLighting != 0 ? kShaderLitSkinned : kShaderSkinnedGeneral;
    }
}

ActorMeshDrawHooks bSetActorMeshDrawHooks(const ActorMeshDrawHooks* hooks)
{
    const ActorMeshDrawHooks previous = g_hooks;
    g_hooks = hooks != nullptr ? *hooks : kNoHooks;
    if (g_hooks.drawActorShadowVolume == nullptr)
        g_hooks.drawActorShadowVolume = NoShadowVolume;
    if (g_hooks.drawNodeMeshShadowVolume == nullptr)
        g_hooks.drawNodeMeshShadowVolume = NoNodeShadowVolume;
    if (g_hooks.skinActorOnCpuOnce == nullptr)
        g_hooks.skinActorOnCpuOnce = NoCpuSkinning;
    return previous;
}

const ActorMeshDrawHooks& bActorMeshDrawHooks()
{
    return g_hooks;
}

void bSetCpuSkinningBuffer(bdVertexBuffer* buffer)
{
    g_cpuSkinBuffer = buffer;
}

bdVertexBuffer* bGetCpuSkinningBuffer()
{
    return g_cpuSkinBuffer;
}

ActorMeshPart* bActorSkinPart(const Actor* actor)
{
    if (actor == nullptr || actor->data == nullptr || actor->data->softSkin == nullptr)
        return nullptr;
    const ActorSoftSkin* skin = actor->data->softSkin;
    if (skin->levels == nullptr || skin->levelCount == 0)
        return nullptr;
    return skin->levels[0];
}

int bDrawActorSkinnedMesh(Actor* actor, ActorDrawRequest* request)
{
    if (actor == nullptr)
        return 0;
    return DrawSkinned(actor, request);
}

namespace {

// The bone palette the last batch of a group loop left on the device: one actor's palette under
// one vertex shader, so a batch naming the same bones finds them there already.
struct PaletteOnDevice {
    const bdShader* shader = nullptr;
    int count = -1;
    int contiguous = 0;
    uint8_t bones[kSkinBatchMaxBones] = {};
};

bool SamePalette(const PaletteOnDevice& memo, const bdShader* shader, const uint8_t* batch)
{
    const int count = batch[kSkinBatchBoneCount];
    const int contiguous = (batch[kBatchFlags] & kBatchConsecutiveBones) != 0 ? 1 : 0;
    if (memo.shader != shader || memo.count != count || memo.contiguous != contiguous)
        return false;
    // A consecutive run is named by its first bone alone.
    const int named = contiguous != 0 ? std::min(count, 1) : count;
    return std::memcmp(memo.bones, batch + kSkinBatchBones, size_t(named)) == 0;
}

void RememberPalette(PaletteOnDevice* memo, const bdShader* shader, const uint8_t* batch)
{
    memo->shader = shader;
    memo->count = batch[kSkinBatchBoneCount];
    memo->contiguous = (batch[kBatchFlags] & kBatchConsecutiveBones) != 0 ? 1 : 0;
    std::memcpy(memo->bones, batch + kSkinBatchBones, sizeof memo->bones);
}

// Sends the batch's bones unless the data uploads them once or the memo finds them on the
// device already.
void UploadBatchPalette(const uint8_t* batch, Actor* actor, PaletteOnDevice* memo)
{
    if (DataHas(actor, kDrawDataBonesOnce))
        return;
    bdShader* vertex = bdGetVertexShader();
    if (memo != nullptr && SamePalette(*memo, vertex, batch))
        return;
    const int contiguous = (batch[kBatchFlags] & kBatchConsecutiveBones) != 0 ? 1 : 0;
    bUploadPaletteEntries(vertex, actor->palette, batch[kSkinBatchBoneCount], batch + kSkinBatchBones, contiguous);
    // Only the palette changed since the group loop's full commit: the vertex shader's dirty
    // registers are all there is to send.
    if (vertex != nullptr)
        bdCommitShaderConstants(vertex);
    if (memo != nullptr)
        RememberPalette(memo, vertex, batch);
}

int DrawBatch(const uint8_t* batch, Actor* actor, PaletteOnDevice* memo)
{
    UploadBatchPalette(batch, actor, memo);
    return bdDrawIndexedDevicePrimitive(batch[kSkinBatchType], 0, bkReadU16(batch, kSkinBatchLowest),
                                        bkReadU16(batch, kSkinBatchVertexCount), bkReadU32(batch, kSkinBatchStart),
                                        bkReadU16(batch, kSkinBatchPrimitiveCount));
}

IndexedBatchRange SkinRange(const uint8_t* batch)
{
    return {batch[kSkinBatchType], bkReadU16(batch, kSkinBatchLowest), bkReadU16(batch, kSkinBatchVertexCount),
            bkReadU32(batch, kSkinBatchStart), bkReadU16(batch, kSkinBatchPrimitiveCount)};
}

int DrawRange(int type, uint32_t lowest, uint32_t vertexCount, uint32_t start, uint32_t primitives)
{
    return bdDrawIndexedDevicePrimitive(type, 0, lowest, vertexCount, start, primitives);
}

// Indices a primitive takes in the list types; strips and fans share indices between
// primitives and never join.
uint32_t IndicesPerListPrimitive(int deviceType)
{
    switch (deviceType) {
    case kDevicePointList:
        return 1;
    case kDeviceLineList:
        return 2;
    case kDeviceTriangleList:
        return 3;
    default:
        return 0;
    }
}

} // namespace

bool JoinedIndexedDraw::Joins(const IndexedBatchRange& next) const
{
    const uint32_t per = IndicesPerListPrimitive(next.type);
    if (primitives == 0 || per == 0 || next.type != type)
        return false;
    const uint64_t lo = std::min<uint64_t>(lowest, next.lowest);
    const uint64_t hi = std::max<uint64_t>(end, uint64_t(next.lowest) + next.vertexCount);
    // Within what one draw of a 16-bit batch could name.
    return uint64_t(start) + uint64_t(primitives) * per == next.start &&
           uint64_t(primitives) + next.primitives <= 0xFFFF && hi - lo <= 0xFFFF;
}

void JoinedIndexedDraw::Join(const IndexedBatchRange& next)
{
    end = std::max(end, next.lowest + next.vertexCount);
    lowest = std::min(lowest, next.lowest);
    primitives += next.primitives;
}

void JoinedIndexedDraw::Begin(const IndexedBatchRange& next)
{
    type = next.type;
    lowest = next.lowest;
    end = next.lowest + next.vertexCount;
    start = next.start;
    primitives = next.primitives;
}

int JoinedIndexedDraw::Flush(IndexedRangeDraw draw)
{
    if (type < 0)
        return 0;
    const int drawn = draw(type, lowest, end - lowest, start, primitives);
    type = -1;
    primitives = 0;
    return drawn;
}

int bDrawActorBatch(const uint8_t* batch, Actor* actor)
{
    return DrawBatch(batch, actor, nullptr);
}

int bDrawActorBatchGroups(Actor* actor, const ActorDrawLayer& layer, ActorMeshPart* part, uint32_t first,
                          uint32_t count, ActorDrawRequest* request)
{
    if (part == nullptr || part->groups == nullptr)
        return 0;
    bdCommitCurrentShaderConstants(nullptr);
    const bool addressed = (layer.stage0 != 0 || layer.stage1 != 0) && g_switches.addressingOverride == 0;
    int previous = -1;
    int drawn = 0;
    PaletteOnDevice palette;
    SortedPointerTable* remap = request != nullptr ? request->groupRemap : nullptr;
    for (uint32_t g = first; g < first + count && g < part->groupCount; ++g) {
        const ActorMeshGroup* stored = &part->groups[g];
        if (remap != nullptr) {
            if (const SortedPointerEntry* e = bkFindSortedPointer(remap, stored->bytes); e != nullptr && e->value != 0)
                stored = reinterpret_cast<const ActorMeshGroup*>(e->value);
        }
        const ActorMeshGroup& group = *stored;
        if (group.batchCount == 0 || group.batches == nullptr)
            continue;
        BindGroupTextures(actor, group);
        JoinedIndexedDraw pending;
        for (uint32_t b = 0; b < group.batchCount; ++b) {
            const uint8_t* batch = group.batches + size_t(b) * kSkinBatchSize;
            const uint8_t flags = batch[kBatchFlags];
            if (layer.skipMarked != 0 && (flags & kSkinBatchLayerSkip) != 0)
                continue;
            const int wrap = flags & (kSkinBatchWrapU | kSkinBatchWrapV);
            const bool readdress = addressed && wrap != previous;
            const bool bones = !DataHas(actor, kDrawDataBonesOnce) && !SamePalette(palette, bdGetVertexShader(), batch);
            const IndexedBatchRange range = SkinRange(batch);
            if (!readdress && !bones && pending.Joins(range)) {
                pending.Join(range);
                continue;
            }
            drawn |= pending.Flush(DrawRange);
            if (readdress) {
                // Past the cache: what the device holds may have been set behind it.
                bdInvalidateTextureStageState(kStage0, kSamplerAddress);
                bdSetTextureStageState(kStage0, kSamplerAddress, kAddressBits - wrap, 0);
                previous = wrap;
            }
            UploadBatchPalette(batch, actor, &palette);
            pending.Begin(range);
        }
        drawn |= pending.Flush(DrawRange);
    }
    return drawn;
}

void bInstallActorMeshDraw()
{
    ActorDrawServices services = bSetActorDrawServices(nullptr);
    services.drawSoftSkin = DrawSoftSkinService;
    services.drawNodeTree = bDrawActorNodeMeshes;
    services.drawMesh = bDrawActorDataMesh;
    bSetActorDrawServices(&services);
}

void bRemoveActorMeshDraw()
{
    ActorDrawServices installed = bSetActorDrawServices(nullptr);
    const ActorDrawServices defaults = bSetActorDrawServices(&installed);
    installed.drawSoftSkin = defaults.drawSoftSkin;
    installed.drawNodeTree = defaults.drawNodeTree;
    installed.drawMesh = defaults.drawMesh;
    bSetActorDrawServices(&installed);
}

namespace {

// A material begun with the actor's own instance ends as model instances end (its end list
// applied); one begun alone ends with its callback.
void EndGroupMaterial(bdMaterial* material, bdMaterialInstance* instance)
{
    if (instance != nullptr)
        bdEndMaterialInstance(instance, 0);
    else
        bdEndMaterial(material, nullptr, 1, 0);
}

} // namespace

int bDrawActorMaterialGroups(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count, int blended,
                             ActorDrawRequest* request)
{
    if (part == nullptr || part->groups == nullptr)
        return 0;
    auto* instances = request != nullptr ? static_cast<bdMaterialInstanceList*>(request->overrideBlock) : nullptr;
    bdMaterial* open = nullptr;
    bdMaterialInstance* instance = nullptr;
    int openPass = -1;
    int technique = 0;
    int drawn = 0;
    for (uint32_t g = first; g < first + count && g < part->groupCount; ++g) {
        const ActorMeshGroup& group = part->groups[g];
        bdMaterial* material = group.material;
        if (material == nullptr || group.batchCount == 0 || group.batches == nullptr)
            continue;
        bool changed = false;
        if (material != open) {
            if (open != nullptr) {
                if (openPass >= 0)
                    bdEndMaterialPass(instance, open, openPass);
                EndGroupMaterial(open, instance);
            }
            openPass = -1;
            instance = instances != nullptr ? bdFindMaterialInstance(material, instances) : nullptr;
            if (instance != nullptr) {
                if (g_switches.suppressMaterialBegin == 0)
                    bdBeginMaterial(material, instance, 0);
                technique = instance->technique;
            } else {
                bdBeginMaterial(material, nullptr, 0);
                technique = material->technique;
            }
            open = material;
            changed = true;
        }
        if (material->techniques == nullptr || technique >= material->techniqueCount)
            continue;
        const int passes = material->techniques[technique].passCount;
        // The group's textures are the pass's values.
        const auto* values = reinterpret_cast<const bdMaterialValue*>(group.textures);
        const int valueCount = group.textures != nullptr ? group.textureCount : 0;
        for (int pass = 0; pass < passes; ++pass) {
            // A single-pass material stays begun from one group to the next.
            if (passes > 1 || changed) {
                if (openPass >= 0)
                    bdEndMaterialPass(instance, material, openPass);
                if (instance != nullptr)
                    bdBeginMaterialPassInternal(instance, material, pass, technique, values, valueCount, nullptr);
                else
                    bdBeginMaterialPass(material, pass, values, valueCount, nullptr);
                openPass = pass;
                changed = false;
            }
            bdShader* vertex = bdGetVertexShader();
            bdShader* pixel = bdGetPixelShader();
            // A whole object fading out: the blended set's shaders take the display's opacities.
            if (blended != 0 && bdGetObjectFadeState().translucent != 0) {
                const bdShaderConstantHandle fade = bdFindUsedShaderConstant(vertex, kShaderUsesOpacity, kConstOpacity);
                float global = 1.0f, object = 1.0f;
                bdGetModelOpacity(&global, &object);
                bdSetShaderConstantValues(vertex, fade, global, object, 1.0f - global * object, global * object);
            }
            const bdMaterialPass& p = material->techniques[technique].passes[pass];
            const bdShaderConstantHandle vertexPass =
                bdFindUsedShaderConstant(vertex, kShaderUsesPassIndex, kConstPassIndex);
            const bdShaderConstantHandle pixelPass =
                bdFindUsedShaderConstant(pixel, kShaderUsesPassIndex, kConstPassIndex);
            const int repeats = p.repeatCount > 1 && (vertexPass.storage != kStorageNone ||
                                                      pixelPass.storage != kStorageNone)
                                    ? int(p.repeatCount)
                                    : 1;
            for (int r = 0; r < repeats; ++r) {
                if (repeats > 1) {
                    const float step = 1.0f / float(repeats - 1);
                    bdSetShaderConstantValues(vertex, vertexPass, float(pass), float(r), float(repeats), step);
                    bdSetShaderConstantValues(pixel, pixelPass, float(pass), float(r), float(repeats), step);
                }
                bdCommitCurrentShaderConstants(nullptr);
                for (uint32_t b = 0; b < group.batchCount; ++b)
                    drawn |= bDrawActorBatch(group.batches + size_t(b) * kSkinBatchSize, actor);
            }
        }
    }
    if (open != nullptr) {
        if (openPass >= 0)
            bdEndMaterialPass(instance, open, openPass);
        EndGroupMaterial(open, instance);
    }
    return drawn;
}

int bDrawActorPassGroups(Actor* actor, ActorMeshPart* part, uint32_t first, uint32_t count)
{
    if (part == nullptr || part->groups == nullptr)
        return 0;
    int drawn = 0;
    for (uint32_t g = first; g < first + count && g < part->groupCount; ++g) {
        const ActorMeshGroup& group = part->groups[g];
        const bdMaterial* material = group.material;
        if (material == nullptr || group.batchCount == 0 || group.batches == nullptr ||
            material->techniques == nullptr || material->technique >= material->techniqueCount)
            continue;
        const int passes = material->techniques[material->technique].passCount;
        for (int pass = 0; pass < passes; ++pass) {
            bdCommitCurrentShaderConstants(nullptr);
            for (uint32_t b = 0; b < group.batchCount; ++b)
                drawn |= bDrawActorBatch(group.batches + size_t(b) * kSkinBatchSize, actor);
        }
    }
    return drawn;
}

int bDrawActorLayered(Actor* actor, ActorDrawRequest* request)
{
    if (actor == nullptr)
        return 0;
    ActorMeshPart* part = bActorSkinPart(actor);
    if (bStencilShadowsOn() != 0 || g_cpuSkinBuffer != nullptr || !DataHas(actor, kDrawDataByMaterial) ||
        part == nullptr)
        return bDrawActorSkinnedMesh(actor, request);
    bdSetObjectMatrix(actor->world);
    bdSetIndexBuffer(part->indexBuffer);
    bdSetVertexBuffer(part->vertexBuffer);
    const uint32_t mask = request != nullptr ? request->groupMask : kGroupSolid | kGroupColourKey | kGroupAlpha;
    uint32_t first = 0;
    int drawn = 0;
    for (int set = 0; set < 3; ++set) {
        const uint32_t groups = part->setCounts[set];
        if ((mask & (1u << set)) != 0 && groups != 0) {
            const bool blended = set == 2;
            if (blended) {
                bdSetRenderState(kRsAlphaBlend, 1, 0);
                bdSetRenderState(kRsDepthWrite, 0, 0);
            }
            drawn |= bDrawActorPassGroups(actor, part, first, groups);
            if (blended)
                bdSetRenderState(kRsDepthWrite, 1, 0);
        }
        first += groups;
    }
    if (drawn != 0 && request != nullptr)
        request->lastWord |= kDrawResultDrew;
    return 1;
}
