// Drawing the reflecting surfaces: the simple quads of one draw pass in batches that share the
// scratch buffer, the material quads, the record's screen-space quad and the items queued in
// front of its planes.

#include "engine/world/reflection_planes.h"

#include "display/device/display_record.h"
#include "display/draw/draw_2d.h"
#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/render_pass.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/background_loader.h"

#include <cstring>

namespace {

constexpr int kSimpleVertexKind = 0;
constexpr int kUnlitVertexKind = 30;
constexpr int kLitVertexKind = 34;
constexpr float kSurfaceDepthOffset = -0.1f;
constexpr int kAddressWrap = 0;
constexpr int kAddressClamp = 3;
constexpr int kAlphaTestOff = 1;
constexpr int kFullChannel = 127;
// The states pass 3 draws its batch with, then the tint over the screen.
constexpr int kColourWriteBatch = 16;
constexpr int kBlendBatch = 4;
constexpr int kBlendTint = 5;
constexpr int kBlendScreenQuadFaded = 6;
constexpr int kBlendScreenQuad = 4;
constexpr int kStageCount = 4;

static_assert(kSimpleBatchVertices * kSimpleVertexBytes <= int(kScratchBufferSize));
static_assert(kUnlitBatchVertices * kUnlitMaterialVertexBytes <= int(kScratchBufferSize));
static_assert(kLitBatchVertices * kLitMaterialVertexBytes <= int(kScratchBufferSize));

const ReflectionPlaneSettings& SettingsOf(const ReflectionPlane* plane)
{
    static const ReflectionPlaneSettings kNone{};
    return plane->settings != nullptr ? *plane->settings : kNone;
}

void SetAlphaTest(int function, int reference)
{
    bdSetRenderState(kRsAlphaTest, function, reference);
}

// The slot's target as texture 0, or none.
void BindSlot(const ReflectionTargetSlot* slot)
{
    if (slot != nullptr && slot->target != nullptr)
        bdSetRenderTargetTexture(slot->target, 0, 0);
    else
        bdSetTexture(0, nullptr);
}

// 7-bit channels of a packed colour word.
int Channel7(uint32_t colour, int shift)
{
    const uint32_t byte = (colour >> shift) & 0xFF;
    return byte >= 0xFE ? kFullChannel : int(byte / 2);
}

uint32_t PlaneColour(ReflectionPlane* plane, int pass, const ReflectionPlaneRenderer& record)
{
    const ReflectionPlaneSettings& data = SettingsOf(plane);
    if (data.angleFade == 0 || data.colourMode == kColourModeNoAngleFade)
        return plane->passColour[pass];
    if (pass == 2) {
        if (plane->flags & kPlaneRefreshColour)
            plane->RefreshColour();
        return plane->passColour[2];
    }
    if (pass == kReflectionBlurredPass) {
        uint32_t colour = 0;
        ReflectionFadeColour(&colour, data.colour, data.angleFade, plane->viewCosine, record.strength);
        return colour;
    }
    return plane->passColour[pass];
}

} // namespace

void ReflectionPlaneRenderer::DrawPlanes(int pass)
{
    if (pass < 0 || pass >= kReflectionPassCount)
        return;
    ReflectionSimpleVertex* buffer = nullptr;
    ReflectionSimpleVertex* batchStart = nullptr;
    ReflectionSimpleVertex* cursor = nullptr;
    int remaining = 0;
    const ReflectionPlane* previous = nullptr;
    uint32_t lastColour = 0;
    const auto drawBatch = [&]() {
        if (batchStart != nullptr && cursor > batchStart)
            bdDrawPrimitive(kPrimitiveQuadFans, batchStart, int(cursor - batchStart), kSimpleVertexKind);
        batchStart = cursor;
    };
    for (int32_t i = planeCount - 1; i >= 0; --i) {
        ReflectionPlane* plane = planes[i];
        if ((plane->flags & kPlaneMaterial) || !(plane->passFlags & (1u << pass)))
            continue;
        if (plane->flags & kPlaneMarker)
            break;
        const ReflectionPlaneSettings& data = SettingsOf(plane);
        if (previous == nullptr || plane->passGroup[pass] != previous->passGroup[pass]) {
            drawBatch();
            switch (pass) {
            case 0:
                SetAlphaTest(data.alphaFunction, plane->alphaReference0);
                break;
            case 1:
                SetAlphaTest(data.alphaFunction, data.alphaReference);
                break;
            case 2:
                if (plane->flags & kPlaneOwnPass2Reference)
                    SetAlphaTest(data.alphaFunction, plane->alphaReference2);
                else
                    SetAlphaTest(kAlphaTestOff, 0);
                break;
            case 5:
                SetAlphaTest(data.alphaFunction5, data.alphaReference5);
                break;
            default:
                SetAlphaTest(kAlphaTestOff, 0);
                break;
            }
            bdSetRenderState(kRsBlendMode, plane->passBlend[pass], 0);
            bdSetProjectionOffset(kSurfaceDepthOffset);
            if (pass != kReflectionBlurredPass)
                bdSetTextureStageState(0, kSamplerAddress, kAddressWrap, 0);
            if (buffer == nullptr) {
                buffer = static_cast<ReflectionSimpleVertex*>(bkGetScratchBuffer());
                if (buffer == nullptr)
                    return;
                batchStart = cursor = buffer;
                remaining = kSimpleBatchVertices;
            }
            if (pass == kReflectionBlurredPass)
                BindSlot(data.dataBytes[2] ? blurredSlot : sourceSlot);
            else if (pass <= 2)
                bdSetTexture(0, data.textures[0]);
            else if (pass == 5)
                bdSetTexture(0, data.textures[1]);
            else
                bdSetTexture(0, nullptr);
        }
        previous = plane;
        lastColour = PlaneColour(plane, pass, *this);
        const float us[4] = {plane->uStart, plane->uEnd, plane->uEnd, plane->uStart};
        const float vs[4] = {plane->vStart, plane->vStart, plane->vEnd, plane->vEnd};
        // The planes keep their corners in strip order (as the material batches draw them); a
        // fan walks them round the rectangle.
        static constexpr int kFanCorner[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; ++k) {
            ReflectionSimpleVertex& v = *cursor++;
            const Vector3& corner = plane->corners[kFanCorner[k]];
            v.x = corner.x;
            v.y = corner.y;
            v.z = corner.z;
            v.nx = plane->normal.x;
            v.ny = plane->normal.y;
            v.nz = plane->normal.z;
            v.colour = lastColour;
            v.u = us[k];
            v.v = vs[k];
        }
        remaining -= 4;
        if (remaining < 4)
            break;
    }
    if (buffer == nullptr)
        return;
    if (pass != kReflectionBlurredPass) {
        drawBatch();
        return;
    }
    bdPushRenderState(kRsAlphaTest, kAlphaTestOff, 0);
    bdPushRenderState(kRsColourWrite, kColourWriteBatch, 0);
    bdPushRenderState(kRsBlendMode, kBlendBatch, 0);
    drawBatch();
    bdPopRenderState(kRsBlendMode);
    bdPopRenderState(kRsColourWrite);
    bdSetProjectionOffset(0.0f);
    bdPushRenderMode(kRenderMode2D, 0);
    bdPushRenderState(kRsBlendMode, kBlendTint, 0);
    bdPushRenderState(kRsDepthWrite, 0, 0);
    bdPushRenderState(kRsDepthCompare, 1, 0);
    const bdDisplayRecord& d = bdDisplay();
    bdDrawTexturedRect(nullptr, 0.0f, 0.0f, float(d.width), float(d.height), Channel7(lastColour, 16),
                       Channel7(lastColour, 8), Channel7(lastColour, 0), kFullChannel, 1.0f, 1.0f);
    bdPopRenderState(kRsDepthWrite);
    bdPopRenderState(kRsDepthCompare);
    bdPopRenderState(kRsBlendMode);
    bdPopRenderMode();
    bdPopRenderState(kRsAlphaTest);
}

void ReflectionPlaneRenderer::Render()
{
    if (sourceSlot == nullptr)
        return;
    bdSetProjectionOffset(kSurfaceDepthOffset);
    bdSetTextureStageState(0, kSamplerAddress, kAddressClamp, 0);
    bdSetRenderMode(kRenderMode3D, 0);
    bdResetObjectMatrix();
    uint8_t* buffer = nullptr;
    uint8_t* cursor = nullptr;
    int remaining = 0;
    bool lit = false;
    const ReflectionPlane* previous = nullptr;
    bdMaterial* current = nullptr;
    const auto drawBatch = [&]() {
        if (buffer != nullptr && cursor > buffer) {
            const int stride = lit ? kLitMaterialVertexBytes : kUnlitMaterialVertexBytes;
            bdDrawPrimitive(kPrimitiveQuadStrips, buffer, int((cursor - buffer) / stride),
                            lit ? kLitVertexKind : kUnlitVertexKind);
        }
        cursor = buffer;
    };
    for (int32_t i = planeCount - 1; i >= 0; --i) {
        ReflectionPlane* plane = planes[i];
        const ReflectionPlaneSettings& data = SettingsOf(plane);
        if (!(plane->flags & kPlaneMaterial) || (plane->flags & kPlaneMarker) || data.material == nullptr)
            continue;
        const bool unitQuad = data.dataBytes[0] != 0;
        const bool planeLit = (plane->flags & kPlanePrimary) != 0;
        if (previous == nullptr || SettingsOf(previous).material != data.material) {
            drawBatch();
            lit = planeLit;
            if (unitQuad && plane->node != nullptr && !plane->node->IsNone() &&
                plane->node->TransformField() != nullptr) {
                Matrix44 m;
                plane->node->TransformField()->GetMatrix(&m);
                for (int c = 0; c < 3; ++c) {
                    m.m[0][c] *= plane->size[0] * 0.5f;
                    m.m[2][c] *= plane->size[1] * 0.5f;
                }
                bdSetObjectMatrix(m);
            } else {
                bdResetObjectMatrix();
            }
            buffer = cursor = static_cast<uint8_t*>(bkGetScratchBuffer());
            if (buffer == nullptr)
                return;
            remaining = lit ? kLitBatchVertices : kUnlitBatchVertices;
            if (plane->flags & kPlaneLitMaterial) {
                if (data.angleFade != 0 && data.colourMode != kColourModeNoAngleFade) {
                    if (plane->flags & kPlaneRefreshColour)
                        plane->RefreshColour();
                    ReflectionFadeColour(&plane->litColour[1], data.colour, data.angleFade, plane->viewCosine,
                                         strength);
                }
                SetAlphaTest(data.alphaFunction, data.alphaReference);
                bdSetTexture(1, data.textures[0]);
                bdSetTexture(2, data.textures[1]);
            }
            BindSlot(data.dataBytes[2] ? blurredSlot : sourceSlot);
            if (current != nullptr) {
                bdEndMaterialPass(nullptr, current, 0);
                bdEndMaterial(current, nullptr, 1, 0);
            }
            current = data.material;
            bdBeginMaterial(current, nullptr, 0);
            bdBeginMaterialPassDefault(current, 0, nullptr, 0);
        }
        previous = plane;
        static const Vector3 kUnitCorners[4] = {
            {-1.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, -1.0f, 1.0f}, {1.0f, 0.0f, -1.0f, 1.0f}};
        const float us[4] = {plane->uStart, plane->uEnd, plane->uStart, plane->uEnd};
        const float vs[4] = {plane->vStart, plane->vStart, plane->vEnd, plane->vEnd};
        for (int k = 0; k < 4; ++k) {
            const Vector3& p = unitQuad ? kUnitCorners[k] : plane->corners[k];
            if (lit) {
                ReflectionLitVertex v{};
                v.x = p.x, v.y = p.y, v.z = p.z;
                v.nx = plane->normal.x, v.ny = plane->normal.y, v.nz = plane->normal.z;
                std::memcpy(v.colours, plane->litColour, sizeof v.colours);
                v.u = us[k];
                v.v = vs[k];
                v.lit0 = float(plane->litValues[0]);
                v.firstTexture = data.textures[0] != nullptr ? 1.0f : 0.0f;
                v.secondTexture = data.textures[1] != nullptr ? 1.0f : 0.0f;
                v.lit1 = float(plane->litValues[1]);
                v.alphaReference = float(data.alphaReference5 + 1) / 127.0f;
                v.one = 1.0f;
                std::memcpy(cursor, &v, sizeof v);
                cursor += sizeof v;
            } else {
                ReflectionUnlitVertex v{};
                v.x = p.x, v.y = p.y, v.z = p.z;
                v.nx = plane->normal.x, v.ny = plane->normal.y, v.nz = plane->normal.z;
                v.u = us[k];
                v.v = vs[k];
                std::memcpy(cursor, &v, sizeof v);
                cursor += sizeof v;
            }
        }
        remaining -= 4;
        if (remaining < 4)
            break;
    }
    drawBatch();
    if (current != nullptr) {
        bdEndMaterialPass(nullptr, current, 0);
        bdEndMaterial(current, nullptr, 1, 0);
    }
    for (int stage = 0; stage < kStageCount; ++stage)
        bdSetTexture(stage, nullptr);
}

void ReflectionPlaneRenderer::DrawScreenQuad(int pass)
{
    bdResetObjectMatrix();
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    bdSetRenderState(kRsDepthWrite, 0, 0);
    uint32_t colours[4] = {};
    if (pass == kReflectionBlurredPass) {
        bdSetRenderState(kRsBlendMode, kBlendScreenQuadFaded, 0);
        ReflectionPlane* rep = Representative();
        for (int i = 0; i < 4; ++i) {
            if (angleFade == 0 || rep == nullptr)
                colours[i] = surfaceColour;
            else
                ReflectionFadeColour(&colours[i], SettingsOf(rep).colour, angleFade, cornerCosines[i], strength);
        }
    } else {
        bdSetRenderState(kRsBlendMode, kBlendScreenQuad, 0);
    }
    ReflectionSimpleVertex quad[4] = {};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = screenCorners[i].x;
        quad[i].y = screenCorners[i].y;
        quad[i].z = screenCorners[i].z;
        quad[i].colour = colours[i];
        quad[i].u = screenUV[i][0];
        quad[i].v = screenUV[i][1];
    }
    bdDrawPrimitive(kPrimitiveTriangleStrip, quad, 4, kSimpleVertexKind);
}

void ReflectionPlaneRenderer::DrawQueued(QueuedCursor* cursor)
{
    if (cursor == nullptr)
        return;
    static const uint32_t kCrossGenClass = HashName("CrossGenReflectionPlane");
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdLockRenderState(kRsAlphaBlend);
    g_reflectionPassDrawing = 1;
    Vector4 eye;
    bdGetCameraPosition(&eye);
    CQWorldNode* repNode = Representative() != nullptr ? Representative()->node : nullptr;
    const NodeRenderItem* repInfo = repNode != nullptr && !repNode->IsNone() ? repNode->RenderItem() : nullptr;
    for (; cursor->plane >= 0 && cursor->plane < planeCount; --cursor->plane) {
        ReflectionPlane* plane = planes[cursor->plane];
        if (plane->linkedCount <= 0 || plane->linked == nullptr ||
            (plane->flags & kPlaneQueuedSide) != (cursor->flags & kPlaneQueuedSide))
            continue;
        const ReflectionPlaneSettings& data = SettingsOf(plane);
        bool facing = data.dataBytes[1] != 0;
        if (!facing && plane->node != nullptr && !plane->node->IsNone() && plane->node->TransformField() != nullptr) {
            const Vector3& at = plane->node->TransformField()->position;
            facing = plane->normal.x * (at.x - eye.x) + plane->normal.y * (at.y - eye.y) +
                         plane->normal.z * (at.z - eye.z) <
                     0.0f;
        }
        if (!facing)
            continue;
        if (data.classHash == kCrossGenClass)
            SetAlphaTest(data.alphaFunction, data.alphaReference);
        for (int32_t k = plane->linkedCount - 1; k >= 0; --k) {
            CQBehaviour* linked = plane->linked[k];
            if (linked == nullptr)
                continue;
            CQWorldNode* node = linked->node;
            if (repInfo != nullptr && node != nullptr && !node->IsNone() && node->RenderItem() != nullptr)
                node->RenderItem()->visibility = repInfo->visibility;
            linked->DrawStage1(nullptr);
        }
    }
    g_reflectionPassDrawing = 0;
    bdUnlockRenderState(kRsAlphaBlend);
}
