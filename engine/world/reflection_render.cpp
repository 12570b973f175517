// Rendering the reflections each frame: slots handed to the visible records, the mirrored (or
// reference) camera, the sectors drawn into the record's target, the blur, and where the
// surface lies on screen.

#include "engine/world/reflection_planes.h"

#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_context.h"
#include "engine/core/settings.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include <algorithm>
#include <cmath>

int g_reflectionStrengthOverride = 0;

namespace {

constexpr uint32_t kSectorLoadedAndActive = kSectorActive | kSectorVisible;
constexpr int kColourWriteOnly = 1;
constexpr int kColourWriteLockedValue = 14;
constexpr int kAlphaTestAfterReflections = 7;
constexpr int kAddressWrap = 0;
constexpr int kAddressClamp = 3;
constexpr int kBlendAdditive = 1;
constexpr float kCornerDepth = 0.5f;

Vector3 Sub3(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

// v - 2 (v . n) n.
Vector3 ReflectDirection(const Vector3& v, const Vector3& n)
{
    const float d = 2.0f * bVector3Dot(v, n);
    return Vector3{v.x - d * n.x, v.y - d * n.y, v.z - d * n.z, 0.0f};
}

Vector3 Row(const Matrix44& m, int r)
{
    return Vector3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// What the display's camera and viewport say now.
struct ViewValues {
    Vector3 position;
    Vector3 right, up, forward;
    float tx, ty;    // projection half-extents
    float hw, hh;    // viewport half sizes
    float width, height;
};

ViewValues CurrentView()
{
    ViewValues v{};
    Vector4 p;
    bdGetCameraPosition(&p);
    v.position = Vector3{p.x, p.y, p.z, 1.0f};
    const Matrix44& orientation = bdGetCameraOrientation();
    v.right = Row(orientation, 0);
    v.up = Row(orientation, 1);
    v.forward = Row(orientation, 2);
    float fovH = 0.0f, fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    v.tx = std::tan(fovH * 0.5f);
    v.ty = std::tan(fovV * 0.5f);
    float x = 0.0f, y = 0.0f;
    bdGetViewport(&x, &y, &v.width, &v.height);
    v.hw = v.width * 0.5f;
    v.hh = v.height * 0.5f;
    return v;
}

// The view volume mirrored in the plane through c with unit normal n: each plane's normal is
// reflected and its offset carried across the mirror.
void ReflectFrustum(Frustum* view, const Vector3& c, const Vector3& n)
{
    const float nc = bVector3Dot(n, c);
    for (Vector4& plane : view->planes) {
        const Vector3 normal{plane.x, plane.y, plane.z, 0.0f};
        const float along = bVector3Dot(normal, n);
        const Vector3 reflected = ReflectDirection(normal, n);
        plane = Vector4{reflected.x, reflected.y, reflected.z, plane.w - 2.0f * nc * along};
    }
    const float d = 2.0f * (bVector3Dot(n, view->eye) - nc);
    view->eye = Vector3{view->eye.x - d * n.x, view->eye.y - d * n.y, view->eye.z - d * n.z, 1.0f};
}

Frustum CameraView()
{
    const ViewValues v = CurrentView();
    float fovH = 0.0f, fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    float nearPlane = 0.0f, farPlane = 0.0f;
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    Frustum view;
    view.SetFromHalfAngles(bdGetCameraOrientation(), v.position, farPlane, std::sin(fovH * 0.5f),
                           std::cos(fovH * 0.5f), std::sin(fovV * 0.5f), std::cos(fovV * 0.5f));
    return view;
}

bool SectorDrawable(CQSector* sector)
{
    if ((sector->sectorFlags & kSectorLoadedAndActive) != kSectorLoadedAndActive)
        return false;
    return !(sector->sectorFlags & kSectorStreamed) || sector->IsLoaded();
}

// The record's frame view, kept between the camera change and the sector draw.
Frustum g_reflectionView;

} // namespace

// ---------------------------------------------------------------------------------------------

void MakePlane(Vector4* out, const Vector3& point, const Vector3& normal)
{
    *out = Vector4{normal.x, normal.y, normal.z, -bVector3Dot(normal, point)};
}

void PlanarProjectionMatrix(Matrix44* out, const Vector4& plane, const Vector4& point)
{
    const float pp = plane.x * point.x + plane.y * point.y + plane.z * point.z + plane.w * point.w;
    const float pl[4] = {plane.x, plane.y, plane.z, plane.w};
    const float pt[4] = {point.x, point.y, point.z, point.w};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = (i == j ? pp : 0.0f) - pl[i] * pt[j];
}

void ReflectionPlaneRenderer::UpdateViewCosines()
{
    ReflectionPlane* rep = Representative();
    if (rep == nullptr)
        return;
    Vector4 eye;
    bdGetCameraPosition(&eye);
    for (int32_t i = planeCount - 1; i >= 0; --i) {
        ReflectionPlane* plane = planes[i];
        if ((plane->flags & (kPlanePrimary | kPlaneFaded)) != (kPlanePrimary | kPlaneFaded))
            continue;
        Vector3 at = plane->node != nullptr && !plane->node->IsNone() && plane->node->TransformField() != nullptr
                         ? plane->node->TransformField()->position
                         : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 d = Sub3(at, eye);
        const float length = std::sqrt(bVector3Dot(d, d));
        if (length > 0.0f)
            d = Vector3{d.x / length, d.y / length, d.z / length, 0.0f};
        plane->viewCosine = std::fabs(bVector3Dot(d, rep->normal));
    }
}

void ReflectionPlaneRenderer::ComputeScreenRect()
{
    ReflectionPlane* rep = Representative();
    if (rep == nullptr)
        return;
    const ViewValues v = CurrentView();
    const Vector3& n = rep->normal;
    bool inside = viewRectMode < 1;

    // Which edges a corner behind the camera may open: the one on the plane's side.
    const float nc = bVector3Dot(n, Sub3(centre, v.position));
    const Vector3 o{n.x * nc, n.y * nc, n.z * nc, 0.0f};
    bool mayOpenLeft = true, mayOpenRight = true, mayOpenBottom = true, mayOpenTop = true;
    if (std::fabs(bVector3Dot(n, v.up)) <= std::fabs(bVector3Dot(n, v.right))) {
        const float s = bVector3Dot(v.right, o);
        mayOpenRight = s > 0.0f;
        mayOpenLeft = s < 0.0f;
    } else {
        const float s = bVector3Dot(v.up, o);
        mayOpenTop = s > 0.0f;
        mayOpenBottom = s < 0.0f;
    }
    const Vector3 side = Sub3(corners[1], corners[0]);
    const float margin = 0.2f * std::sqrt(bVector3Dot(side, side));

    bool openLeft = false, openRight = false, openBottom = false, openTop = false;
    float px[4] = {}, py[4] = {};
    bool projected[4] = {};
    for (int i = 0; i < 4; ++i) {
        const Vector3 d = Sub3(corners[i], v.position);
        const float z = bVector3Dot(v.forward, d);
        const float x = bVector3Dot(v.right, d);
        const float y = bVector3Dot(v.up, d);
        if (z <= 0.0f) {
            inside = false;
            openRight = openRight || (mayOpenRight && x > -margin);
            openLeft = openLeft || (mayOpenLeft && x < margin);
            openTop = openTop || (mayOpenTop && y > -margin);
            openBottom = openBottom || (mayOpenBottom && y < margin);
            continue;
        }
        px[i] = x / z;
        py[i] = y / z;
        projected[i] = true;
    }
    float left = openLeft ? -v.tx : v.tx;
    float right = openRight ? v.tx : -v.tx;
    float bottom = openBottom ? -v.ty : v.ty;
    float top = openTop ? v.ty : -v.ty;
    for (int i = 0; i < 4; ++i) {
        if (!projected[i])
            continue;
        left = std::min(left, std::clamp(px[i], -v.tx, v.tx));
        right = std::max(right, std::clamp(px[i], -v.tx, v.tx));
        bottom = std::min(bottom, std::clamp(py[i], -v.ty, v.ty));
        top = std::max(top, std::clamp(py[i], -v.ty, v.ty));
    }
    const float kx = v.tx != 0.0f ? v.hw / (2.0f * v.tx) : 0.0f;
    const float ky = v.ty != 0.0f ? v.hh / (2.0f * v.ty) : 0.0f;
    screenSize[0] = (right - left) * kx;
    screenSize[1] = (top - bottom) * ky;
    screenCentre[0] = (left + right) * kx;
    screenCentre[1] = (bottom + top) * ky;

    if (inside) {
        for (int i = 0; i < 4; ++i) {
            const float x = std::clamp(px[i] / v.tx * v.hw, -kScreenCornerLimit, kScreenCornerLimit);
            const float y = std::clamp(py[i] / v.ty * v.hh, -kScreenCornerLimit, kScreenCornerLimit);
            screenCorners[i] = Vector4{x, y, 0.0f, 1.0f};
        }
    }
    if (!(recordFlags & kRecordSubRect)) {
        float l = left / v.tx * v.hw, r = right / v.tx * v.hw;
        float b = bottom / v.ty * v.hh, t = top / v.ty * v.hh;
        if (viewRectMode >= 2) {
            l = -v.hw;
            r = v.hw;
            b = -v.hh;
            t = v.hh;
        }
        targetRect[0] = l;
        targetRect[1] = b;
        targetRect[2] = r - l;
        targetRect[3] = t - b;
        if (!inside) {
            const float xs[4] = {l, r, l, r};
            const float ys[4] = {t, t, b, b};
            for (int i = 0; i < 4; ++i)
                screenCorners[i] = Vector4{xs[i], ys[i], kCornerDepth, 1.0f};
        }
        for (int i = 0; i < 4; ++i) {
            screenUV[i][0] = v.width != 0.0f ? screenCorners[i].x / v.width + 0.5f : 0.5f;
            screenUV[i][1] = v.height != 0.0f ? 0.5f - screenCorners[i].y / v.height : 0.5f;
        }
    } else if (sourceSlot != nullptr && sourceSlot->target != nullptr) {
        bdFitRectResult fit{};
        const float halfSize[2] = {screenSize[0], screenSize[1]};
        if (bdFitRectToTarget(sourceSlot->target, screenCentre, halfSize, 0, &fit) != 0) {
            const float tw = float(sourceSlot->target->width);
            const float th = float(sourceSlot->target->height);
            const float fx = v.width / tw;
            const float fy = v.height / th;
            const float width = float(fit.viewport[2]) * fx;
            const float height = float(fit.viewport[3]) * fy;
            const float l = (float(fit.viewport[0]) - tw / 2.0f) * fx;
            const float b = -(float(fit.viewport[1]) - th / 2.0f) * fy - height;
            targetRect[0] = l;
            targetRect[1] = b;
            targetRect[2] = width;
            targetRect[3] = height;
            if (!inside) {
                const float xs[4] = {l, l + width, l, l + width};
                const float ys[4] = {b + height, b + height, b, b};
                const float us[4] = {fit.textureRect[0], fit.textureRect[2], fit.textureRect[0], fit.textureRect[2]};
                const float vs[4] = {fit.textureRect[1], fit.textureRect[1], fit.textureRect[3], fit.textureRect[3]};
                for (int i = 0; i < 4; ++i) {
                    screenCorners[i] = Vector4{xs[i], ys[i], kCornerDepth, 1.0f};
                    screenUV[i][0] = us[i];
                    screenUV[i][1] = vs[i];
                }
            } else {
                for (int i = 0; i < 4; ++i) {
                    screenUV[i][0] = width != 0.0f ? (screenCorners[i].x - l) / width : 0.0f;
                    screenUV[i][1] = height != 0.0f ? 1.0f - (screenCorners[i].y - b) / height : 0.0f;
                }
            }
        }
    }

    if (angleFade == 0)
        return;
    Vector4 plane;
    MakePlane(&plane, centre, n);
    const Vector4 eye{v.position.x, v.position.y, v.position.z, 1.0f};
    Matrix44 project;
    PlanarProjectionMatrix(&project, plane, eye);
    for (int i = 0; i < 4; ++i) {
        Vector4 world;
        bdUnprojectScreenPoint(screenCorners[i].x, screenCorners[i].y, &world);
        world.w = 1.0f;
        Vector4 onPlane;
        bMatrixTransformVector4Full(&onPlane, project, world);
        if (onPlane.w != 0.0f)
            onPlane = Vector4{onPlane.x / onPlane.w, onPlane.y / onPlane.w, onPlane.z / onPlane.w, 1.0f};
        Vector3 d = Sub3(onPlane, v.position);
        const float length = std::sqrt(bVector3Dot(d, d));
        cornerCosines[i] = length > 0.0f ? std::fabs(bVector3Dot(d, n) / length) : 0.0f;
    }
}

void ReflectionPlaneRenderer::SetMirroredCamera(CQMode_World* /*world*/)
{
    ReflectionPlane* rep = Representative();
    if (rep == nullptr)
        return;
    const Vector3& n = rep->normal;
    const ViewValues v = CurrentView();
    const Vector3 axes[3] = {ReflectDirection(v.right, n), ReflectDirection(v.up, n), ReflectDirection(v.forward, n)};
    const float d = 2.0f * bVector3Dot(n, Sub3(v.position, centre));
    Matrix44 camera{};
    for (int r = 0; r < 3; ++r)
        camera.m[r][0] = axes[r].x, camera.m[r][1] = axes[r].y, camera.m[r][2] = axes[r].z, camera.m[r][3] = 0.0f;
    camera.m[3][0] = v.position.x - d * n.x;
    camera.m[3][1] = v.position.y - d * n.y;
    camera.m[3][2] = v.position.z - d * n.z;
    camera.m[3][3] = 1.0f;
    g_reflectionView = CameraView();
    bdSetCameraMatrix(camera);
    bdRefreshCamera();
    ReflectFrustum(&g_reflectionView, centre, n);
}

void ReflectionPlaneRenderer::SetReferenceCamera(CQWorldNode* /*reference*/)
{
    Matrix44 camera;
    bMatrixInverseAffine(&camera, bdGetViewMatrix());
    // Into the representative's frame, then out through the reference node's.
    Matrix44 local;
    bMatrixMultiplyAffine(&local, camera, referenceA);
    Matrix44 moved;
    bMatrixMultiplyAffine(&moved, local, referenceB);
    bdSetCameraMatrix(moved);
    bdRefreshCamera();
    g_reflectionView = CameraView();
}

int ReflectionPlaneRenderer::RenderReflection(CQMode_World* world)
{
    ReflectionPlaneRenderer* record = this;
    ReflectionPlane* rep = record->Representative();
    if (rep == nullptr || record->sourceSlot == nullptr || record->sourceSlot->target == nullptr ||
        g_currentCamera == nullptr)
        return 0;
    const bool blurred = (record->recordFlags & kRecordBlurred) != 0;
    if (blurred && (record->blurredSlot == nullptr || record->blurredSlot->target == nullptr))
        return 0;
    const int colourLocked = bdIsRenderStateLocked(kRsColourWrite);
    const int colourBefore = bdGetRenderState(kRsColourWrite);
    if (colourLocked)
        bdUnlockRenderState(kRsColourWrite);
    bdSetRenderState(kRsColourWrite, kColourWriteOnly, 0);

    rep->BeginRenderCallbackPass(1, uint16_t(record->passMask), rep->node);
    CQWorldNode* reference = nullptr;
    if (rep->settings != nullptr && rep->settings->reference.nameHash != 0)
        reference = rep->settings->reference.Resolve(rep->node);
    if (reference != nullptr)
        record->SetReferenceCamera(reference);
    else
        record->SetMirroredCamera(world);

    bdSetRenderTarget(record->sourceSlot->target, 0, 0, 0, record->clearAlpha, 1.0f, 0,
                      kBindClearColour | kBindClearDepth);
    bdSetTextureStageState(0, kSamplerAddress, kAddressWrap, 0);
    const bool subRect = (record->recordFlags & kRecordSubRect) != 0;
    if (subRect)
        bdSetViewport(int(record->targetRect[0]), int(record->targetRect[1]), int(record->targetRect[2]),
                      int(record->targetRect[3]));
    const bool mirrored = (record->recordFlags & kRecordNoReference) != 0;
    const int cullBefore = bdGetRenderState(kRsCullMode);
    if (mirrored)
        bdSetRenderStateMirror(1);
    if (record->strength != 0) {
        bdSetRenderState(kRsColourWrite, kColourWriteLockedValue, 0);
        bdLockRenderState(kRsColourWrite);
        g_reflectionStrengthOverride = 1;
    }
    if (world != nullptr)
        for (uint32_t s = 0; s < world->SectorCount(); ++s) {
            CQSector* sector = world->SectorAt(s);
            if (SectorDrawable(sector) && sector->RenderTables() != nullptr)
                sector->DrawRenderTables(&g_reflectionView, 1, nullptr, nullptr);
        }
    if (record->strength != 0) {
        bdUnlockRenderState(kRsColourWrite);
        g_reflectionStrengthOverride = 0;
    }
    bdSetRenderState(kRsColourWrite, kColourWriteOnly, 0);
    if (mirrored) {
        bdSetRenderStateMirror(0);
        bdSetRenderState(kRsCullMode, cullBefore, 0);
    }
    if (subRect) {
        bdSetViewportZoom(1.0f, 0.5f, 0.5f);
        if (g_currentDisplayContext != nullptr) {
            const int32_t* vp = g_currentDisplayContext->viewport;
            bdSetViewport(vp[0], vp[1], vp[2], vp[3]);
        }
    }
    bdSetRenderTarget(nullptr, 0, 0, 0, CQDisplayContext::kColourFull, 1.0f, 0, 0);
    rep->EndRenderCallbackPass();

    if (blurred && record->blurBuffer != nullptr) {
        if (bdIsVertexBufferDirty(record->blurBuffer, 1)) {
            record->FillBlurVertices();
            bdClearVertexBufferDirty(record->blurBuffer, 1);
        }
        bdSetRenderMode(kRenderMode3D, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, 0, 0);
        bdSetRenderState(kRsDepthCompare, 1, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsAlphaTest, 1, 0);
        bdSetTextureStageState(0, kSamplerAddress, kAddressClamp, 0);
        bdSetRenderTarget(record->blurredSlot->target, 0, 0, 0, 0, 1.0f, 0, kBindClearColour);
        bdSetRenderTargetTexture(record->sourceSlot->target, 0, 0);
        const ViewValues v = CurrentView();
        float fovH = 0.0f, fovV = 0.0f;
        bdGetFieldOfView(&fovH, &fovV);
        const float depth = std::tan(fovH * 0.5f) * v.width;
        Matrix44 object{};
        const Vector3 rows[3] = {v.right, v.up, Vector3{v.forward.x * depth, v.forward.y * depth, v.forward.z * depth, 0}};
        for (int r = 0; r < 3; ++r)
            object.m[r][0] = rows[r].x, object.m[r][1] = rows[r].y, object.m[r][2] = rows[r].z;
        object.m[3][0] = v.position.x;
        object.m[3][1] = v.position.y;
        object.m[3][2] = v.position.z;
        object.m[3][3] = 1.0f;
        bdSetObjectMatrix(object);
        bdInvalidateAllRenderStates();
        bdSetRenderState(kRsBlendMode, kBlendAdditive, 0);
        bdDrawVertexBuffer(kPrimitiveQuadStrips, record->blurBuffer, 0, 4 * record->blurSamples);
        bdSetRenderTarget(nullptr, 0, 0, 0, CQDisplayContext::kColourFull, 1.0f, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdResetObjectMatrix();
    }
    if (colourLocked) {
        bdSetRenderState(kRsColourWrite, colourBefore, 0);
        bdLockRenderState(kRsColourWrite);
    }
    return 1;
}

ReflectionFrameResult RenderReflectionPlanes(CQMode_World* world)
{
    ReflectionFrameResult result;
    if (world == nullptr)
        return result;
    const ReflectionTargetPool& pool = ReflectionTargets();
    int32_t sourceIndex = 0, blurredIndex = 0;
    ReflectionPlaneRenderer* firstSharp = nullptr;
    for (uint32_t s = 0; s < world->SectorCount(); ++s) {
        CQSector* sector = world->SectorAt(s);
        if (sector->reflectionRecords == nullptr || sector->reflectionCount == 0 || !SectorDrawable(sector))
            continue;
        for (int32_t r = sector->reflectionCount - 1; r >= 0; --r) {
            ReflectionPlaneRenderer* record = sector->reflectionRecords[r];
            ReflectionPlane* rep = record != nullptr ? record->Representative() : nullptr;
            if (rep == nullptr || rep->node == nullptr || rep->node->IsNone() ||
                !(rep->node->StateFlags() & kNodeStateVisible) || !(record->recordFlags & kRecordVisible))
                continue;
            ++result.counted;
            const bool sharp = (record->recordFlags & kRecordSharp) != 0;
            const bool blurred = (record->recordFlags & kRecordBlurred) != 0;
            if (sharp && firstSharp == nullptr)
                firstSharp = record;
            // A blurred-only record reads a shared image: it reuses slot 0 once one is taken.
            if (blurred && !sharp && sourceIndex > 0)
                record->sourceSlot = &pool.source[0];
            else
                record->sourceSlot = sourceIndex < pool.sourceCount ? &pool.source[sourceIndex++] : nullptr;
            record->blurredSlot = nullptr;
            if (blurred)
                record->blurredSlot = blurredIndex < pool.blurredCount ? &pool.blurred[blurredIndex++] : nullptr;
            bdResetObjectMatrix();
            record->UpdateViewCosines();
            record->ComputeScreenRect();
            if (record != firstSharp)
                result.rendered += record->RenderReflection(world);
            if (record->partner != nullptr && record->partner->node != nullptr && !record->partner->node->IsNone()) {
                NodeRenderItem* from = record->partner->node->RenderItem();
                NodeRenderItem* to = rep->node->RenderItem();
                if (from != nullptr && to != nullptr) {
                    to->layers[1] = from->layers[1];
                    to->layers[2] = from->layers[2];
                }
            }
        }
    }
    if (firstSharp != nullptr)
        result.rendered += firstSharp->RenderReflection(world);
    if (result.counted != 0) {
        const int locked = bdIsRenderStateLocked(kRsColourWrite);
        if (locked)
            bdUnlockRenderState(kRsColourWrite);
        if (GetSettingInt("reflectionplaneclearmode", "rpcm", kDefaultReflectionClearMode) != 0)
            bdClear(127, 0, 255, 0, 1.0f, 0, kClearDepth);
        if (locked) {
            bdSetRenderState(kRsColourWrite, kColourWriteLockedValue, 0);
            bdLockRenderState(kRsColourWrite);
        }
        bdSetRenderState(kRsAlphaTest, kAlphaTestAfterReflections, 0);
    }
    return result;
}
