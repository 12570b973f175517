#include "engine/overlays/texture_overlay.h"

#include "engine/core/frame_loop.h"
#include "engine/registry/data_reader.h"
#include "engine/render/render_command.h"
#include "engine/render/render_context.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/texture_state_block.h"
#include "engine/resources/resource.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace korvex::overlay {
namespace {

constexpr size_t kTextureNameLength = 64;
// Colour bytes run 0..127 for normal and up to twice that for brightened.
constexpr int32_t kColourByteMax = 255;
constexpr int kRenderMode2D = 0;
constexpr int kRenderMode3D = 1;
// Stage 0 addressing: clamp u, clamp v; the overlays' filter.
constexpr int kClampU = 1;
constexpr int kClampV = 2;
constexpr int kOverlayFilter = 2;
constexpr float kMsPerSecond = 1000.0f;
constexpr int kNotifyLoaded = 9;
// The command path's quad: four vertices of the slot's 36-byte layout, two triangles.
constexpr uint32_t kQuadVertices = 4;
constexpr uint16_t kQuadTriangles = 2;
// Vertex depth on the command path: the screen's, the 3-D modes'.
constexpr float kCommandDepth2D = 0.0f;
constexpr float kCommandDepth3D = 1.0f;

// What the overlays last bound to stage 0 (never dereferenced), and whether that is still what
// the stage holds: after something else bound it, even null must be bound again.
const bdTexture* g_stageTexture = nullptr;
bool g_stageTextureKnown = false;

uint8_t ColourByte(int32_t value)
{
    return uint8_t(value < 0 ? 0 : value > kColourByteMax ? kColourByteMax : value);
}

} // namespace

uint32_t PackOverlayColour(const uint8_t colour[4])
{
    return bdPackColour7(colour[0], colour[1], colour[2], colour[3]);
}

void ForgetOverlayStageTexture()
{
    g_stageTexture = nullptr;
    g_stageTextureKnown = false;
}

void BindOverlayStageTexture(bdTexture* texture)
{
    if (!g_stageTextureKnown || texture != g_stageTexture) {
        bdSetTexture(0, texture);
        g_stageTexture = texture;
        g_stageTextureKnown = true;
    }
}

void SetOverlayDrawMatrix(const BehaviourOverlay* overlay)
{
    Matrix44 m;
    overlay->GetScreenMatrix(&m);
    bdSetRenderMode(overlay->spaceMode != kOverlaySpaceScreen ? kRenderMode3D : kRenderMode2D, 0);
    bdSetObjectMatrix(m);
}

void GetOverlayClipMatrix(const BehaviourOverlay* overlay, Matrix44* out)
{
    overlay->GetScreenMatrix(out);
    float vx, vy, vw, vh;
    bdGetViewport(&vx, &vy, &vw, &vh);
    // Pixels about the viewport's centre over half its size: clip space.
    const float hx = vw > 0.0f ? 2.0f / vw : 0.0f;
    const float hy = vh > 0.0f ? 2.0f / vh : 0.0f;
    bMatrixScaleAxes(out, *out, Vector3{hx, hy, 1.0f, 1.0f});
}

int ApplyOverlayRenderStateBlock(BehaviourOverlay* overlay)
{
    // The render-state blocks of the rendering behaviours are not built: a block in the data
    // applies nothing yet, so the defaults hold.
    const CQWorldNode* n = overlay->node;
    return n != nullptr && !n->IsNone() && (n->Flags() & kNodeOwnRenderStates) != 0 ? 1 : 0;
}

void SetFlatOverlayStates(int blendMode)
{
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsLighting, 0, 0);
    bdSetRenderState(kRsAlphaBlend, blendMode != kTextureOverlayDefaultBlend ? 1 : 0, 0);
    bdSetRenderState(kRsBlendMode, blendMode, 0);
    bdSetRenderState(kRsDepthWrite, 0, 0);
    bdSetRenderState(kRs2DObjectTransform, 1, 0);
}

int32_t GetOverlayClockMs(BehaviourOverlay* overlay)
{
    const AnimatedFloat* c = overlay->channels.channel;
    const BehaviourOverlay* parent = overlay->parent;
    const float speed = parent != nullptr ? ApplyFloatModifier(&c[kOverlayAnimationSpeed],
                                                               parent->channels.channel[kOverlayAnimationSpeed].value)
                                          : c[kOverlayAnimationSpeed].value;
    if (speed < 0.0f) {
        const float time = parent != nullptr
                               ? ApplyFloatModifier(&c[kOverlayTime], parent->channels.channel[kOverlayTime].value)
                               : c[kOverlayTime].value;
        return int32_t(time * kMsPerSecond);
    }
    overlay->clockMs += int32_t(speed * timedelta * kMsPerSecond);
    return overlay->clockMs;
}

// The sampler of the recorded blocks.
SamplerDesc OverlaySampler()
{
    SamplerDesc sampler{};
    SamplerDesc::Init(&sampler);
    sampler.addressing = kTextureOverlayAddressing;
    sampler.filter = kTextureOverlayFilter;
    return sampler;
}

BehaviourTextureOverlay::BehaviourTextureOverlay(CQWorldNode* owner) : BehaviourOverlay(owner) {}

BehaviourTextureOverlay::~BehaviourTextureOverlay()
{
    if (g_stageTexture != nullptr && g_stageTexture == StageTexture())
        ForgetOverlayStageTexture();
    bkFree(passValues, 1);
    passValues = nullptr;
    passValueCount = 0;
    FreeRecordedItems();
}

void BehaviourTextureOverlay::FreeRecordedItems()
{
    stateBlock3D = stateBlock2D = matrixRecord = nullptr;
    bkFree(commandBuffer, 1);
    commandBuffer = nullptr;
}

bool BehaviourTextureOverlay::RecordItems(RenderCommandWriter& writer)
{
    bdTexture* white = bdGetWhiteTexture();
    const SamplerDesc sampler = OverlaySampler();
    stateBlock3D = AppendStateBlock(writer, &white, &sampler, kTextureOverlayStage3D, 1, kIncludeEmptyStages, 0, 0);
    stateBlock2D = AppendStateBlock(writer, &white, &sampler, kTextureOverlayStage2D, 1, kIncludeEmptyStages, 0, 0);
    matrixRecord = writer.AppendObjectMatrix(nullptr, nullptr);
    return stateBlock3D != nullptr && stateBlock2D != nullptr && matrixRecord != nullptr;
}

int BehaviourTextureOverlay::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourOverlay::Notify(world, stage);
    if (stage != kNotifyLoaded)
        return result;
    FreeRecordedItems();
    if (world == nullptr || (world->worldFlags & kWorldRendersThroughCommands) == 0)
        return result;
    RenderCommandWriter writer;
    RecordItems(writer);
    commandBuffer = writer.Allocate();
    // Items short of one of the three would leave the command path half laid: it draws nothing.
    if (commandBuffer == nullptr || !RecordItems(writer))
        FreeRecordedItems();
    return result;
}

uint32_t BehaviourTextureOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourTextureOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

void BehaviourTextureOverlay::ReadData(CQMode_World* world)
{
    BehaviourOverlay::ReadData(world);
    CQDataReader& reader = world->reader;
    char name[kTextureNameLength];
    reader.ReadString(name, sizeof name);
    textureHash = name[0] != '\0' ? HashName(name) : 0;
    texturePackage = reader.ReadInt();
    materialHash = 0;
    layerCount = 0;
    if (textureHash != 0) {
        materialHash = reader.ReadHash();
        materialPackage = reader.ReadInt();
        if (materialHash != 0) {
            const int32_t count = reader.ReadInt();
            for (int32_t i = 0; i < count && !reader.RanOut(); ++i) {
                const char* before = reader.cursor;
                const uint32_t layer = reader.ReadHash();
                // A value of another kind is not consumed: a damaged count would spin here.
                if (reader.cursor == before)
                    break;
                if (layerCount < kTextureOverlayLayers)
                    layers[layerCount++] = layer;
            }
        }
    }
    for (uint8_t& byte : colour)
        byte = ColourByte(reader.ReadInt());
    ResetColourChannels();
    blendMode = reader.ReadInt();
    u0 = reader.ReadFloat();
    u1 = reader.ReadFloat();
    v0 = reader.ReadFloat();
    v1 = reader.ReadFloat();
    uvsDirty = 1;
    dirtyFlags |= kOverlayDirtyColourBytes | kOverlayDirtyCorners;
}

void BehaviourTextureOverlay::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    BehaviourOverlay::Activate(world, firstPackage, sectorPackage);
    bool created = false;
    if (textureHash != 0 && texture == nullptr) {
        const bool existed = g_resourceManager != nullptr &&
                             g_resourceManager->GetResource(textureHash, kResourceTypeTexture, firstPackage,
                                                            uint32_t(sectorPackage), texturePackage, 0) != nullptr;
        texture = static_cast<CQTextureResource*>(
            HoldOverlayResource(textureHash, kResourceTypeTexture, firstPackage, sectorPackage, texturePackage));
        created = !existed;
    }
    if (materialHash != 0 && material == nullptr)
        material = static_cast<CQMaterialResource*>(
            HoldOverlayResource(materialHash, kResourceTypeMaterial, firstPackage, sectorPackage, materialPackage));
    // A texture set: the layers go to a texture handle that has none of its own yet.
    if (texture != nullptr && layerCount >= 2 && (created || texture->frameHashes == nullptr))
        texture->SetFrames(layerCount, layers);
    if (texture != nullptr)
        ResizePassValues();
    layerCount = 0;
}

void BehaviourTextureOverlay::ResizePassValues()
{
    bkFree(passValues, 1);
    passValues = nullptr;
    passValueCount = 0;
    // A handle of one texture has one layer; a texture set one a frame.
    const int32_t layers = texture == nullptr ? 0 : texture->frameCount > 1 ? texture->frameCount : 1;
    if (layers <= 0)
        return;
    AllocParams params{};
    params.category = bkGetHeapCategory(nullptr);
    passValues = static_cast<uintptr_t*>(bkAlloc(sizeof(uintptr_t) * size_t(layers), &params, kAllocKindRaw,
                                                 alignof(uintptr_t), __FILE__, __LINE__));
    passValueCount = passValues != nullptr ? layers : 0;
}

void BehaviourTextureOverlay::Deactivate()
{
    if (texture != nullptr) {
        texture->Release();
        texture = nullptr;
    }
    if (material != nullptr) {
        material->Release();
        material = nullptr;
    }
    displayTexture = nullptr;
    BehaviourOverlay::Deactivate();
}

void BehaviourTextureOverlay::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* toNode,
                                     const AllocParams* params)
{
    BehaviourOverlay::CopyTo(target, sector, toNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourTextureOverlay*>(target);
    copy->textureHash = textureHash;
    copy->texturePackage = texturePackage;
    copy->layerCount = layerCount;
    for (int i = 0; i < kTextureOverlayLayers; ++i)
        copy->layers[i] = layers[i];
    copy->materialHash = materialHash;
    copy->materialPackage = materialPackage;
    copy->blendMode = blendMode;
    copy->u0 = u0;
    copy->u1 = u1;
    copy->v0 = v0;
    copy->v1 = v1;
    copy->pieValue = pieValue;
    copy->frameIndex = frameIndex;
    for (int i = 0; i < 4; ++i)
        copy->colour[i] = colour[i];
    copy->uvsDirty = 1;
    copy->dirtyFlags |= kOverlayDirtyColourBytes;
}

void BehaviourTextureOverlay::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    BehaviourOverlay::ReadEntityData(base, flag);
    if (base == nullptr)
        return;
    const auto& record = *static_cast<const TextureOverlayCreationRecord*>(base);
    u0 = record.u0;
    u1 = record.u1;
    v0 = record.v0;
    v1 = record.v1;
    textureHash = record.textureHash;
    materialHash = record.materialHash;
    blendMode = record.blendMode;
    texturePackage = materialPackage = record.packageSelector;
    layerCount = 0;
    uvsDirty = 1;
    dirtyFlags |= kOverlayDirtyColourBytes;
}

void BehaviourTextureOverlay::SetTexture(CQResource* newTexture)
{
    if (texture != nullptr)
        texture->Release();
    displayTexture = nullptr;
    texture = static_cast<CQTextureResource*>(newTexture);
    if (texture != nullptr)
        texture->AddRef();
}

void BehaviourTextureOverlay::SetUVs(float newU0, float newV0, float newU1, float newV1)
{
    u0 = newU0;
    v0 = newV0;
    u1 = newU1;
    v1 = newV1;
    uvsDirty = 1;
}

bdTexture* BehaviourTextureOverlay::StageTexture() const
{
    if (displayTexture != nullptr)
        return displayTexture;
    return texture != nullptr ? static_cast<bdTexture*>(texture->GetTexture()) : nullptr;
}

void BehaviourTextureOverlay::SelectFrame()
{
    if (frameIndex < 0) {
        int frames = 0;
        if (displayTexture != nullptr) {
            bdGetTextureInfo(displayTexture, nullptr, nullptr, nullptr, &frames, nullptr, nullptr);
            if (frames > 1)
                bdSetTextureFrameByTime(displayTexture, GetOverlayClockMs(this));
        } else if (bdTexture* first = StageTexture()) {
            bdGetTextureInfo(first, nullptr, nullptr, nullptr, &frames, nullptr, nullptr);
            if (frames > 1)
                bdSetTextureFrameByTime(first, GetOverlayClockMs(this));
        }
    } else if (displayTexture != nullptr) {
        bdSetTextureFrame(displayTexture, frameIndex, 0);
    } else if (texture != nullptr) {
        texture->SetFrame(frameIndex, 1);
    }
}

void BehaviourTextureOverlay::RefreshQuad()
{
    if ((dirtyFlags & kOverlayDirtyColourBytes) != 0) {
        const uint32_t packed = PackOverlayColour(colour);
        for (OverlayVertex& v : quad)
            v.colour = packed;
        dirtyFlags &= ~kOverlayDirtyColourBytes;
    }
    if (uvsDirty != 0) {
        quad[kCornerTopLeft].u = u0;
        quad[kCornerTopLeft].v = v0;
        quad[kCornerBottomLeft].u = u0;
        quad[kCornerBottomLeft].v = v1;
        quad[kCornerTopRight].u = u1;
        quad[kCornerTopRight].v = v0;
        quad[kCornerBottomRight].u = u1;
        quad[kCornerBottomRight].v = v1;
        uvsDirty = 0;
    }
    if ((dirtyFlags & kOverlayDirtyCorners) != 0) {
        const float left = -width * pivotX;
        const float top = height * pivotY;
        const float xs[4] = {left, left, left + width, left + width};
        const float ys[4] = {top, top - height, top, top - height};
        for (int i = 0; i < 4; ++i) {
            quad[i].x = xs[i];
            quad[i].y = ys[i];
            quad[i].z = 0.0f;
        }
        dirtyFlags &= ~kOverlayDirtyCorners;
    }
}

void BehaviourTextureOverlay::Render2D()
{
    RefreshQuad();
    SetOverlayDrawMatrix(this);
    if (ApplyOverlayRenderStateBlock(this) == 0) {
        SetFlatOverlayStates(blendMode);
        const int address = (u0 <= 1.0f && u1 <= 1.0f ? kClampU : 0) + (v0 <= 1.0f && v1 <= 1.0f ? kClampV : 0);
        bdSetTextureStageState(0, kSamplerAddress, address, 0);
        bdSetTextureStageState(0, kSamplerFilter, kOverlayFilter, 0);
    }
    SelectFrame();
    if (material != nullptr && material->GetMaterial() != nullptr) {
        DrawWithMaterial();
        return;
    }
    BindOverlayStageTexture(StageTexture());
    bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, quad, 4);
}

void BehaviourTextureOverlay::DrawWithMaterial()
{
    bdMaterial* m = material != nullptr ? material->GetMaterial() : nullptr;
    if (m == nullptr)
        return;
    bdBeginMaterial(m, nullptr, 0);
    const bdMaterialTechnique* technique =
        m->technique < m->techniqueCount ? &m->techniques[m->technique] : nullptr;
    const int passes = technique != nullptr ? technique->passCount : 0;
    for (int pass = 0; pass < passes; ++pass) {
        int count = 0;
        void** layers = texture != nullptr ? texture->GetTextures(&count) : nullptr;
        int values = 0;
        if (layers != nullptr && passValues != nullptr) {
            // The textures are the caller's values of the pass's slots flagged for them.
            bdGetMaterialPassFlaggedValues(m, pass, reinterpret_cast<const bdMaterialValue*>(layers), count,
                                           passValues, passValueCount);
            values = passValueCount;
        }
        bdBeginMaterialPassDefault(m, pass, passValues, values);
        bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, quad, 4);
        bdEndMaterialPass(nullptr, m, pass);
    }
    bdEndMaterial(m, nullptr, 1, 0);
    // The material's passes bound their own textures.
    ForgetOverlayStageTexture();
}

uint32_t BehaviourTextureOverlay::SubmitRender(RenderContext* context, const uint32_t* slotRecord,
                                               uint16_t materialIndex)
{
    const bool threeD = spaceMode != kOverlaySpaceScreen;
    RenderCommand* compiled = GetCompiledMaterial(materialIndex, threeD);
    RenderCommand* block = threeD ? stateBlock3D : stateBlock2D;
    if (context == nullptr || slotRecord == nullptr || compiled == nullptr || block == nullptr ||
        matrixRecord == nullptr || *slotRecord >= uint32_t(kContainerSlots))
        return 0;
    // Rebuilt before the reservation: a rebuild after it would lose the vertices just written.
    if (ContainerBuffers::Dirty())
        ContainerBuffers::Rebuild();
    const int slotIndex = int(*slotRecord);
    ContainerSlot& slot = ContainerBuffers::Slot(slotIndex);
    if (slot.locked[0] == nullptr || slot.streams[0] == nullptr || uint64_t(slot.used) + kQuadVertices > slot.created)
        return 0;
    const uint32_t first = slot.used;
    uint8_t* out = slot.locked[0] + size_t(first) * sizeof(OverlayVertex);

    const float left = -width * pivotX;
    const float top = height * pivotY;
    const float z = threeD ? kCommandDepth3D : kCommandDepth2D;
    const float normalZ = normalFlag != 0 ? -1.0f : 0.0f;
    const uint32_t packed = PackOverlayColour(colour);
    // Top-left, top-right, bottom-left, bottom-right.
    const float offsets[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    const float us[4] = {u0, u1, u0, u1};
    const float vs[4] = {v0, v0, v1, v1};
    for (uint32_t i = 0; i < kQuadVertices; ++i) {
        OverlayVertex v{};
        v.x = offsets[i][0] * width + left;
        v.y = top - offsets[i][1] * height;
        v.z = z;
        v.nz = normalZ;
        v.colour = packed;
        v.u = us[i];
        v.v = vs[i];
        std::memcpy(out + i * sizeof(OverlayVertex), &v, sizeof v);
    }

    void* streams[1] = {slot.streams[0]};
    const bdVertexFormat* format = ContainerBuffers::Format(slotIndex);
    RenderCommand* streamRecord = context->RecordFrameCommand([&](RenderCommand* at, uint32_t room) {
        return WriteSetStreamsCommand(streams, 0, 1, format, at, room);
    });
    RenderCommand* draw = context->RecordDraw(kPrimitiveTriangleStrip, first, kQuadTriangles);
    if (streamRecord == nullptr || draw == nullptr)
        return 0;
    slot.used = first + kQuadVertices;

    // The handle's texture on this path (the display texture is the immediate path's).
    bdTexture* shown = texture != nullptr ? static_cast<bdTexture*>(texture->GetTexture()) : nullptr;
    const SamplerDesc sampler = OverlaySampler();
    StateBlock::SetTexture(block, shown != nullptr ? shown : bdGetWhiteTexture(),
                           threeD ? kTextureOverlayStage3D : kTextureOverlayStage2D, &sampler);
    context->AddItem(streamRecord);
    context->AddItem(block);
    context->AddItem(compiled);
    context->AddPostItem(draw);

    Matrix44 m = matrix;
    if (!threeD)
        GetOverlayClipMatrix(this, &m);
    Matrix44 transposed;
    bMatrixTranspose(&transposed, m);
    std::memcpy(RecordBytes(matrixRecord) + RecordU8(matrixRecord, 2), &transposed, sizeof transposed);
    context->AddPreItem(matrixRecord);
    return 1;
}

uint32_t BehaviourVideoTextureOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourVideoTextureOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourTextureOverlay::IsA(typeId);
}

} // namespace korvex::overlay
