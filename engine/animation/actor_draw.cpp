#include "engine/animation/actor_draw.h"

#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"

#include <algorithm>

namespace {

int DrawNothingTree(ActorNode*, Actor*, ActorDrawRequest*)
{
    return 1;
}
int DrawNothingSkin(Actor*, const ActorDrawRequest*)
{
    return 1;
}
int DrawNothingMesh(ActorData*, int, const ActorDrawRequest*)
{
    return 1;
}
int DrawNothingVertexData(Actor*, ActorData*, int, const ActorDrawRequest*)
{
    return 1;
}
int SetupNothing()
{
    return 1;
}
void NothingToDo() {}
void DarkenNothing(int) {}
int Zero()
{
    return 0;
}

constexpr ActorDrawServices kDefaultDrawServices = {
    DrawNothingTree, DrawNothingSkin, DrawNothingMesh, DrawNothingVertexData, SetupNothing, NothingToDo,
    DarkenNothing,   NothingToDo,     Zero,            Zero,                  NothingToDo,
};

ActorDrawServices g_draw = kDefaultDrawServices;
int g_drawAll = 1;
int g_stencilOn = 0;

constexpr uint32_t kGroupDataFlags[3] = {kActorDataSolidPrims, kActorDataColourKeyPrims, kActorDataAlphaPrims};
constexpr int kLastBatchType = 6;

// The group test: none of the request's groups has batches in the data.
bool NoRequestedGroup(const ActorData* data, const ActorDrawRequest* request)
{
    for (int g = 0; g < 3; ++g)
        if ((request->groupMask & (1u << g)) != 0 && (data->flags & kGroupDataFlags[g]) != 0)
            return false;
    return true;
}

int DrawGroup(const ActorMeshBatches* mesh, Actor* actor, ActorBatchDraw draw, const ActorDrawRequest* request,
              int group, int alpha)
{
    const ActorBatchGroup& g = mesh->groups[group];
    return draw(actor, g.count, g.firstBatch, mesh->indexData, g.base, alpha, mesh->extra[0], mesh->extra[1],
                request);
}

constexpr ActorPaletteCalls kDisplayPaletteCalls = {bdGetShaderConstantRecord, bdSetShaderConstantVectors};
ActorPaletteCalls g_palette = kDisplayPaletteCalls;

} // namespace

ActorPaletteCalls bSetActorPaletteCalls(const ActorPaletteCalls* calls)
{
    const ActorPaletteCalls previous = g_palette;
    g_palette = calls != nullptr ? *calls : kDisplayPaletteCalls;
    return previous;
}

int bUploadPaletteEntries(bdShader* shader, const float* palette, int count, const uint8_t* indices, int contiguous)
{
    if (shader == nullptr || (shader->flags & kShaderUsesBones) == 0 || palette == nullptr || indices == nullptr ||
        count <= 0)
        return 0;
    bdShaderConstantHandle record{};
    g_palette.constantRecord(&record, shader, kPaletteConstantIndex);
    // The constant's registers bound the entries: a batch naming more bones than it holds
    // would write past it.
    const int entries = std::min({count, int(record.count) / kPaletteEntryVectors, kMaxBones});
    if (record.storage == kStorageNone || entries <= 0)
        return 0;
    if (contiguous != 0) {
        g_palette.setConstantVectors(shader, &record, palette + size_t(indices[0]) * kPaletteEntryFloats,
                                     entries * kPaletteEntryVectors);
        return 1;
    }
    float packed[kMaxBones * kPaletteEntryFloats];
    for (int i = 0; i < entries; ++i)
        std::copy_n(palette + size_t(indices[i]) * kPaletteEntryFloats, kPaletteEntryFloats,
                    packed + size_t(i) * kPaletteEntryFloats);
    g_palette.setConstantVectors(shader, &record, packed, entries * kPaletteEntryVectors);
    return 1;
}

ActorDrawServices bSetActorDrawServices(const ActorDrawServices* services)
{
    const ActorDrawServices previous = g_draw;
    g_draw = services != nullptr ? *services : kDefaultDrawServices;
    return previous;
}

void bSetActorDrawAllGroups(int on)
{
    g_drawAll = on;
}

int bActorDrawAllGroups()
{
    return g_drawAll;
}

int bMapBatchType(int type)
{
    return type >= 1 && type <= kLastBatchType ? type - 1 : -1;
}

int bStencilShadowsOn()
{
    return g_stencilOn;
}

int bBeginStencilShadows()
{
    if (g_stencilOn)
        return 0;
    g_stencilOn = 1;
    return g_draw.setupStencilPass();
}

void bBeginShadowVolumes()
{
    if (g_stencilOn)
        g_draw.setupShadowVolumes();
}

int bEndShadowVolumes(int index)
{
    if (!g_stencilOn)
        return 0;
    g_draw.darkenShadows(index);
    return 1;
}

void bEndStencilShadows()
{
    if (!g_stencilOn)
        return;
    g_draw.restoreStencilPass();
    g_stencilOn = 0;
}

namespace {

int Dispatch(Actor* actor, ActorData* data, const ActorDrawRequest* given, int level, bool vertexData)
{
    ActorDrawRequest request = given != nullptr ? *given : kDefaultDrawRequest;
    if (data == nullptr) {
        if (actor == nullptr)
            return 0;
        data = actor->data;
        if (request.overrideBlock == nullptr)
            request.overrideBlock = actor->drawOverride;
    }
    if (vertexData && (data->flags & kActorDataVertexData) == 0)
        return 0;
    if (!vertexData && actor != nullptr && (actor->flags & kActorMorphPending) != 0) {
        bGetActorMeshServices().applyMorphKeys(actor, 0);
        actor->flags &= uint16_t(~kActorMorphPending);
    }
    if (!g_stencilOn && !g_draw.translucent() && !g_draw.recordListMode() && NoRequestedGroup(data, &request))
        return 0;
    g_draw.markStageSampler();
    if ((data->flags & kActorDataSoftSkin) != 0) {
        if (actor != nullptr && actor->palette != nullptr)
            vertexData ? g_draw.drawVertexData(actor, data, level, &request) : g_draw.drawSoftSkin(actor, &request);
        return 1;
    }
    if (actor == nullptr)
        return vertexData ? g_draw.drawVertexData(nullptr, data, level, &request) : g_draw.drawMesh(data, level, &request);
    if (vertexData) {
        g_draw.drawVertexData(actor, data, level, &request);
        return 1;
    }
    const int32_t mode = request.mode;
    if (actor->nodes != nullptr)
        g_draw.drawNodeTree(actor->nodes, actor, &request);
    request.mode = mode;
    return 1;
}

} // namespace

int bDrawActor(Actor* actor, ActorData* data, const ActorDrawRequest* request, int level)
{
    return Dispatch(actor, data, request, level, false);
}

int bDrawActorVertexData(Actor* actor, ActorData* data, const ActorDrawRequest* request, int level)
{
    return Dispatch(actor, data, request, level, true);
}

int bDrawMeshBatches(const ActorMeshBatches* mesh, Actor* actor, ActorBatchDraw draw, const ActorDrawRequest* request)
{
    const bool translucent = request != nullptr && (request->mode & kDrawModeTranslucent) != 0;
    const uint32_t mask = translucent ? kGroupAlpha : request != nullptr ? request->groupMask : 7u;
    const bool solid = mesh->groups[0].count > 0;
    const bool keyed = mesh->groups[1].count > 0;
    const bool alpha = mesh->groups[2].count > 0;
    int drawn = 0;
    if ((mask & kGroupSolid) != 0 && solid)
        drawn |= DrawGroup(mesh, actor, draw, request, 0, 0) != 0 ? 1 : 0;
    if ((mask & kGroupColourKey) != 0 && keyed)
        drawn |= DrawGroup(mesh, actor, draw, request, 1, 0) != 0 ? 1 : 0;
    if ((mask & kGroupAlpha) != 0 && (alpha || translucent)) {
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        if (translucent && (solid || keyed)) {
            bdSetRenderState(kRsBlendMode, 0, 0);
            bdLockRenderState(kRsBlendMode);
            if (solid)
                drawn |= DrawGroup(mesh, actor, draw, request, 0, 1) != 0 ? 1 : 0;
            if (keyed)
                drawn |= DrawGroup(mesh, actor, draw, request, 1, 1) != 0 ? 1 : 0;
            bdUnlockRenderState(kRsBlendMode);
        }
        if (alpha && (!translucent || g_drawAll))
            drawn |= DrawGroup(mesh, actor, draw, request, 2, 1) != 0 ? 1 : 0;
        bdSetRenderState(kRsDepthWrite, 1, 0);
    }
    return drawn;
}
