#include "engine/animation/node_mesh_draw.h"

#include <d3d9.h>

#include "display/device/display_record.h"
#include "display/materials/material_batch.h"
#include "display/patch/patch_mesh.h"
#include "display/resources/buffers.h"
#include "display/resources/indexed_draw.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"
#include "display/views/object_fade.h"
#include "display/views/views.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "maths/matrix.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr int kStage0 = 0;
constexpr int kStage1 = 1;
constexpr int kAddressBits = 0x3;
constexpr int kClampBoth = 0x3;

// Device primitive types by primitive kind; kind 6 has none.
constexpr int kDeviceTypeByKind[kDrawKindCount] = {
    kDevicePointList,     kDeviceLineList,     kDeviceLineStrip, kDeviceTriangleList, kDeviceTriangleStrip,
    kDeviceTriangleFan,   0,                   kDeviceTriangleStrip, kDeviceTriangleStrip,
};

bool IndexedFormat(int format)
{
    switch (format) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
    case 30:
    case 31:
    case 32:
    case 33:
    case 43:
    case 44:
    case 51:
        return true;
    default:
        return false;
    }
}

// Shader kinds of the rigid meshes.
constexpr int kMeshDrawLit = 3;
constexpr int kMeshDrawKind5 = 5;
constexpr int kMeshDrawKind7 = 7;
constexpr uint32_t kDataLitAlternative = 0x4000;
constexpr int kShaderMeshDefault = 0;
constexpr int kShaderMeshLit = 2;
constexpr int kShaderMeshLitAlternative = 36;
constexpr int kShaderMeshKind5 = 3;
constexpr int kShaderMeshKind7 = 4;
constexpr int kShaderMeshSwitchedDefault = 23;
constexpr int kShaderMeshSwitchedLit = 24;
constexpr int kShaderMeshSwitchedLitAlternative = 37;

const uint8_t* BatchAt(const ActorMeshGroup& group, uint32_t b)
{
    return group.batches + size_t(b) * kMeshBatchSize;
}

IndexedBatchRange NodeRange(const uint8_t* batch)
{
    return {batch[kNodeBatchType], bkReadU16(batch, kNodeBatchLowest), bkReadU16(batch, kNodeBatchVertexCount),
            bkReadU32(batch, kNodeBatchStart), bkReadU16(batch, kNodeBatchPrimitiveCount)};
}

// Adds a batch that needs nothing set before it to the pending draw, or draws what is pending
// and starts a new one with it.
int JoinOrDraw(JoinedIndexedDraw* pending, const IndexedBatchRange& range)
{
    if (pending->Joins(range)) {
        pending->Join(range);
        return 0;
    }
    const int drawn = pending->Flush(bDrawNodeBatchIndexed);
    pending->Begin(range);
    return drawn;
}

bdTexture* GroupTexture(const ActorMeshGroup& group, int which)
{
    return group.textures != nullptr && group.textureCount > which ? group.textures[which] : nullptr;
}

// The shared body of the four textured loops.
int TexturedLoop(ActorMeshPart* part, uint32_t first, uint32_t count, int blended, bool two, bool addressed)
{
    bdCommitCurrentShaderConstants(nullptr);
    bdSetTextureStageState(kStage0, kSamplerAddress, kClampBoth, 0);
    if (two)
        bdSetTextureStageState(kStage1, kSamplerAddress, kClampBoth, 0);
    else
        bdSetTexture(kStage1, nullptr);
    int drawn = 0;
    for (uint32_t g = first; g < first + count && g < part->groupCount; ++g) {
        const ActorMeshGroup& group = part->groups[g];
        if (group.batchCount == 0 || group.batches == nullptr)
            continue;
        bdTexture* first = GroupTexture(group, 0);
        bdSetTexture(kStage0, first);
        if (blended != 0)
            bApplyTextureBlendMode(first);
        if (two && group.textureCount >= 2)
            bdSetTexture(kStage1, GroupTexture(group, 1));
        const bool perBatch = addressed && (group.flags & kGroupKeepsAddressing) == 0;
        // Batches join within a group only: the next group binds its own textures. A batch
        // whose addressing differs from the one last set breaks the run.
        JoinedIndexedDraw pending;
        int address = -1;
        for (uint32_t b = 0; b < group.batchCount; ++b) {
            const uint8_t* batch = BatchAt(group, b);
            if (bkReadU16(batch, kNodeBatchVertexCount) == 0)
                continue;
            const bool sets = perBatch && (blended != 0 || batch[kNodeBatchType] != 0);
            const int wanted = kAddressBits - (batch[kBatchFlags] & kAddressBits);
            if (sets && (wanted != address || !pending.Joins(NodeRange(batch)))) {
                drawn |= pending.Flush(bDrawNodeBatchIndexed);
                bdSetTextureStageState(kStage0, kSamplerAddress, wanted, 0);
                address = wanted;
            }
            drawn |= JoinOrDraw(&pending, NodeRange(batch));
        }
        drawn |= pending.Flush(bDrawNodeBatchIndexed);
    }
    return drawn;
}

// The set loop the batch-set walker calls: the part rides in the index-data word.
NodeBatchLoop g_setLoop = nullptr;

int DrawSet(Actor* actor, int count, int first, const void* indexData, int, int blended, uint32_t, uint32_t,
            const ActorDrawRequest*)
{
    auto* part = static_cast<ActorMeshPart*>(const_cast<void*>(indexData));
    return g_setLoop(actor, part, uint32_t(first), uint32_t(count), blended);
}

ActorMeshBatches SetsOf(ActorMeshPart* part)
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

uint32_t DataFlags(const Actor* actor)
{
    return actor != nullptr && actor->data != nullptr ? actor->data->flags : 0;
}

} // namespace

void bApplyTextureBlendMode(const bdTexture* texture)
{
    const int mode = bdGetTextureBlendMode(texture);
    if (mode != kTextureBlendNone)
        bdSetRenderState(kRsBlendMode, mode, 0);
}

uint32_t bPrimitivesForKind(int kind, uint32_t count)
{
    switch (kind) {
    case 0:
        return count;
    case 1:
        return count / 2;
    case 2:
        return count >= 1 ? count - 1 : 0;
    case 3:
        return count / 3;
    case 4:
    case 5:
    case 7:
    case 8:
        return count >= 2 ? count - 2 : 0;
    default:
        return 0;
    }
}

int bDrawNodeBatchIndexed(int deviceType, uint32_t lowest, uint32_t vertexCount, uint32_t startIndex,
                          uint32_t primitiveCount)
{
    bdCommitCurrentShaderConstants(nullptr);
    return bdDrawIndexedDevicePrimitive(deviceType, 0, lowest, vertexCount, startIndex, primitiveCount);
}

int bDrawIndexedByKind(int kind, uint32_t start, uint32_t count, int vertexFormat, uint32_t vertexCount)
{
    if (!IndexedFormat(vertexFormat) || kind < 0 || kind >= kDrawKindCount || kind == kDrawKindNone)
        return 0;
    const uint32_t primitives = bPrimitivesForKind(kind, count);
    if (primitives == 0)
        return 0;
    bdCommitCurrentShaderConstants(nullptr);
    return bdDrawIndexedDevicePrimitive(kDeviceTypeByKind[kind], 0, 0, vertexCount, start, primitives);
}

int bDrawIndexedChecked(int kind, const bdIndexBuffer* indices, uint32_t start, uint32_t count,
                        const bdVertexBuffer* vertices)
{
    if (indices == nullptr || vertices == nullptr)
        return 0;
    // Compared in 64 bits: a start near the top of the range must not wrap into the buffer.
    if (uint64_t(start) + uint64_t(count) > uint64_t(indices->count))
        return 0;
    return bDrawIndexedByKind(kind, start, count, int(vertices->kind), vertices->count);
}

int bNodeBatchLoopIndex(const ActorMeshPart* part)
{
    const ActorDrawSwitches& sw = bActorDrawSwitches();
    int s = 0;
    if ((part->flags & kMeshPartNoTextures) == 0) {
        s = (sw.stage0 != 0 || sw.forceStage0 != 0) ? 1 : 0;
        s += (sw.forceStage1 != 0 || ((part->flags & kMeshPartSingleTextures) == 0 && sw.stage1 != 0)) ? 1 : 0;
    }
    const int t = (part->flags & kMeshPartBatchAddressing) != 0 && sw.addressingOverride == 0 ? 1 : 0;
    return 2 * s + t;
}

NodeBatchLoop bNodeBatchLoop(int index)
{
    static constexpr NodeBatchLoop kLoops[] = {
        bDrawNodeBatchesPlain,       bDrawNodeBatchesPlain,       bDrawNodeBatchesOneTexture,
        bDrawNodeBatchesOneTextureAddressed, bDrawNodeBatchesTwoTextures, bDrawNodeBatchesTwoTexturesAddressed,
    };
    return index >= 0 && index < int(sizeof kLoops / sizeof kLoops[0]) ? kLoops[index] : bDrawNodeBatchesPlain;
}

int bDrawNodeBatchesPlain(Actor*, ActorMeshPart* part, uint32_t first, uint32_t count, int)
{
    bdCommitCurrentShaderConstants(nullptr);
    bdSetTexture(kStage0, nullptr);
    bdSetTexture(kStage1, nullptr);
    // Nothing is set between batches or groups here: every run that follows on draws as one.
    int drawn = 0;
    JoinedIndexedDraw pending;
    for (uint32_t g = first; g < first + count && g < part->groupCount; ++g) {
        const ActorMeshGroup& group = part->groups[g];
        if (group.batches == nullptr)
            continue;
        for (uint32_t b = 0; b < group.batchCount; ++b) {
            const uint8_t* batch = BatchAt(group, b);
            if (bkReadU16(batch, kNodeBatchVertexCount) != 0)
                drawn |= JoinOrDraw(&pending, NodeRange(batch));
        }
    }
    drawn |= pending.Flush(bDrawNodeBatchIndexed);
    return drawn;
}

int bDrawNodeBatchesOneTexture(Actor*, ActorMeshPart* part, uint32_t first, uint32_t count, int blended)
{
    return TexturedLoop(part, first, count, blended, false, false);
}

int bDrawNodeBatchesOneTextureAddressed(Actor*, ActorMeshPart* part, uint32_t first, uint32_t count, int blended)
{
    return TexturedLoop(part, first, count, blended, false, true);
}

int bDrawNodeBatchesTwoTextures(Actor*, ActorMeshPart* part, uint32_t first, uint32_t count, int blended)
{
    return TexturedLoop(part, first, count, blended, true, false);
}

int bDrawNodeBatchesTwoTexturesAddressed(Actor*, ActorMeshPart* part, uint32_t first, uint32_t count, int blended)
{
    return TexturedLoop(part, first, count, blended, true, true);
}

int bNodeMeshShaderKind(int drawKind, uint32_t dataFlags, int alternativeLighting)
{
    const bool litAlternative = (dataFlags & kDataLitAlternative) != 0;
    if (alternativeLighting != 0) {
        if (drawKind == kMeshDrawLit)
            return litAlternative ? kShaderMeshSwitchedLitAlternative : kShaderMeshSwitchedLit;
        return kShaderMeshSwitchedDefault;
    }
    switch (drawKind) {
    case kMeshDrawLit:
        return litAlternative ? kShaderMeshLitAlternative : kShaderMeshLit;
    case kMeshDrawKind5:
        return kShaderMeshKind5;
    case kMeshDrawKind7:
        return kShaderMeshKind7;
    default:
        return kShaderMeshDefault;
    }
}

namespace {

// Texture-stage operations have no cache in the display: they go to the device as they are.
void SetStage1(D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (IDirect3DDevice9* device = bdDevice())
        device->SetTextureStageState(1, type, value);
}

} // namespace

int bDrawNodeMesh(ActorMeshPart* part, Actor* actor, ActorNode* node, ActorDrawRequest* request)
{
    if (part == nullptr || part->groupCount == 0 || part->groups == nullptr)
        return 0;
    if (bStencilShadowsOn() != 0) {
        bActorMeshDrawHooks().drawNodeMeshShadowVolume(part, actor, node, request);
        return 1;
    }
    g_setLoop = bNodeBatchLoop(bNodeBatchLoopIndex(part));
    const int kind = bNodeMeshShaderKind(part->drawKind, DataFlags(actor), bActorDrawSwitches().alternativeLighting);
    bdSetVertexShaderRef(bdGetBuiltInVertexShader(kind), 0, 1);
    bdSetPixelShaderRef(bdGetBuiltInPixelShader(kind), 0, 1);
    bdSetVertexBuffer(part->vertexBuffer);
    bdSetIndexBuffer(part->indexBuffer);
    bdSetDrawShadersForKind(part->drawKind, 0);
    ActorMeshBatches sets = SetsOf(part);
    // A whole object fading out: every set is drawn blended, at the display's opacity, which
    // the built-in programs take as the alpha of the colour.
    const bool fading = bdGetObjectFadeState().translucent != 0;
    ActorDrawRequest faded = request != nullptr ? *request : kDefaultDrawRequest;
    faded.mode |= kDrawModeTranslucent;
    const ActorDrawRequest* drawRequest = fading ? &faded : request;
    bdShader* vertex = bdGetVertexShader();
    const bdShaderConstantHandle opacity = bdFindUsedShaderConstant(vertex, kShaderUsesOpacity, kConstOpacity);
    float global = 1.0f, object = 1.0f;
    if (fading)
        bdGetModelOpacity(&global, &object);
    bdSetShaderConstantValues(vertex, opacity, global, object, 1.0f - global * object, global * object);
    int drawn = 0;
    for (int layer = 0; layer < kActorLayerWords; ++layer) {
        if (actor != nullptr) {
            if (node != nullptr && (node->flags & (kNodeLayerHidden << layer)) != 0)
                continue;
            if (actor->drawMethods[layer] == 0)
                continue;
        } else if (layer > 0) {
            break;
        }
        // Stage 1 passes the colour through (and takes the alpha down by the texture factor)
        // so the second texture does not show through the fade.
        const bool fadeAlpha = fading && bActorDrawSwitches().stage1Alpha != 0;
        if (fading) {
            SetStage1(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            SetStage1(D3DTSS_COLORARG1, D3DTA_CURRENT);
            if (fadeAlpha) {
                SetStage1(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                SetStage1(D3DTSS_ALPHAARG1, D3DTA_CURRENT);
                SetStage1(D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
            }
        }
        drawn |= bDrawMeshBatches(&sets, actor, DrawSet, drawRequest);
        if (fading) {
            SetStage1(D3DTSS_COLOROP, D3DTOP_DISABLE);
            if (fadeAlpha)
                SetStage1(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    // The shader draws whole again for whatever uses it next.
    if (fading)
        bdSetShaderConstantValues(vertex, opacity, 1.0f, 1.0f, 0.0f, 1.0f);
    bdSetVertexShaderRef(nullptr, 0, 1);
    bdSetPixelShaderRef(nullptr, 0, 1);
    bdSetVertexBuffer(nullptr);
    bdSetIndexBuffer(nullptr);
    return drawn;
}

int bDrawActorDataMesh(ActorData* data, int level, const ActorDrawRequest* request)
{
    const ActorDataNode* root = data != nullptr ? data->root : nullptr;
    if (root == nullptr || root->mesh == nullptr)
        return 0;
    if (root->kind == kDrawKindPatches)
        return bDrawNodePatchMeshes(root->mesh->patches);
    if (root->kind != kDrawKindMesh && root->kind != kDrawKindBoth)
        return 0;
    ActorDrawRequest own = request != nullptr ? *request : kDefaultDrawRequest;
    const int drawn =
        bDrawNodeMesh(bGetMeshLodPart(root->mesh, 0, uint32_t(level > 0 ? level : 0)), nullptr, nullptr, &own);
    if (root->kind == kDrawKindBoth)
        bDrawNodePatchMeshes(root->mesh->patches);
    return drawn;
}

int bDrawNodePatchMeshes(ActorPatchList* list)
{
    if (list == nullptr || list->patches == nullptr)
        return 0;
    for (uint32_t i = 0; i < list->count; ++i)
        bdDrawPatchMesh(&list->patches[i].mesh);
    return 1;
}

int bDrawActorNodeMeshes(ActorNode* first, Actor* actor, ActorDrawRequest* request)
{
    if (first == nullptr || actor == nullptr)
        return 0;
    int count = 0;
    ActorNode* node = first;
    do {
        const ActorDataNode* data = node->dataNode;
        if ((node->flags & kNodeHidden) != kNodeHidden && data != nullptr && data->mesh != nullptr) {
            const uint8_t kind = data->kind;
            const bool mesh = kind == kDrawKindMesh || kind == kDrawKindBoth;
            const bool patches = kind == kDrawKindPatches || kind == kDrawKindBoth;
            if (mesh || patches) {
                Matrix44 world;
                bTransformPointQuatPos(&world, actor->world, node->model, node->scale);
                bdSetObjectMatrix(world);
            }
            if (mesh) {
                if (bDrawNodeMesh(bGetMeshLodPart(data->mesh, 0, 0), actor, node, request) != 0 &&
                    request != nullptr)
                    request->lastWord |= kDrawResultDrew;
                ++count;
            }
            if (patches) {
                bDrawNodePatchMeshes(data->mesh->patches);
                ++count;
            }
        }
        if (node->firstChild != nullptr)
            count += bDrawActorNodeMeshes(node->firstChild, actor, request);
        node = node->nextSibling;
    } while (node != nullptr && node != first);
    return count;
}

int bDrawStaticMesh(StaticMesh* mesh, void*, ActorDrawRequest* request)
{
    if (mesh == nullptr || mesh->contents == 0)
        return 0;
    bdSetVertexBuffer(mesh->vertexBuffer);
    // A buffer of a format of its own: the mesh's format brings the declaration.
    if (mesh->vertexBuffer != nullptr && mesh->vertexBuffer->kind == uint32_t(kVertexKindCurrent) &&
        mesh->vertexFormat != nullptr && mesh->vertexFormat->declaration != nullptr)
        bdSetVertexFormat(mesh->vertexFormat, 0);
    bdSetIndexBuffer(mesh->indexBuffer);
    bdSetDrawShadersForKind(mesh->drawKind, 0);
    constexpr uint32_t kSetBits[kStaticMeshSets] = {kGroupSolid, kGroupColourKey, kGroupAlpha};
    const uint32_t mask = request != nullptr ? request->groupMask : kGroupSolid | kGroupColourKey | kGroupAlpha;
    uint32_t firstGroup = 0;
    for (int s = 0; s < kStaticMeshSets; ++s) {
        const uint32_t groupCount = mesh->setGroupCounts[s];
        const uint32_t firstBatch = s == 0 ? 0 : mesh->setBatchOffsets[s - 1];
        if ((mask & kSetBits[s]) != 0 && groupCount != 0 && mesh->groups != nullptr && mesh->batches != nullptr) {
            if ((mesh->flags & kStaticMeshSetUnindexed[s]) != 0) {
                const bdBatchDrawCall& batch = mesh->batches[firstBatch];
                const StaticMeshRun& run = mesh->runs[s];
                bdDrawPrimitivePerView(batch.primitiveType, batch.minIndex, 0, run.primitiveCount, run.start,
                                       batch.vertexCount, nullptr, 0, nullptr);
            } else {
                bdDrawIndexedPerView(int(groupCount), mesh->groups + firstGroup, mesh->batches + firstBatch, nullptr,
                                     0, nullptr);
            }
        }
        firstGroup += groupCount;
    }
    bdSetVertexBuffer(nullptr);
    bdSetIndexBuffer(nullptr);
    return 1;
}
