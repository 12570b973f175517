// Geometric questions to the current view: is a sphere or a box in view, where points land on
// the screen, which world point lies under a screen point, how large a length appears, and the
// viewport that shows a part of a render target over the whole of it.

#include "display/device/display_record.h"
#include "display/device/target_record.h"
#include "display/views/view_state.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"

#include <cmath>

namespace {

// Outcodes of a clip-space corner.
constexpr uint32_t kOutLeft = 0x1;
constexpr uint32_t kOutRight = 0x2;
constexpr uint32_t kOutBottom = 0x4;
constexpr uint32_t kOutTop = 0x8;
constexpr uint32_t kOutNear = 0x10;
constexpr uint32_t kOutFar = 0x20;
constexpr int kBoxCorners = 8;

constexpr int kInFrustum = 1;
constexpr int kPartlyInFrustum = 2;

uint32_t Outcode(const Vector4& c)
{
    uint32_t code = 0;
    if (c.x <= -c.w)
        code |= kOutLeft;
    if (c.w <= c.x)
        code |= kOutRight;
    if (c.y <= -c.w)
        code |= kOutBottom;
    if (c.w <= c.y)
        code |= kOutTop;
    if (c.z <= 0.0f)
        code |= kOutNear;
    if (c.w <= c.z)
        code |= kOutFar;
    return code;
}

struct TargetRect {
    int left, top, right, bottom;
};

TargetRect ToTarget(float l, float m, float r, float b, float sx, float sy)
{
    return {int(l * sx), int(m * sy), int(r * sx + 1.0f), int(b * sy + 1.0f)};
}

bool Outside(const TargetRect& t, int width, int height)
{
    return t.left >= width || t.top >= height || t.right < 1 || t.bottom < 1;
}

} // namespace

int bdSphereInFrustum(const Vector4& sphere)
{
    const bdViewState& v = bdView();
    Vector4 c;
    bMatrixTransformVector4(&c, bdGetObjectView(), Vector4{sphere.x, sphere.y, sphere.z, 1.0f});
    const float r = sphere.w;
    if (c.z < v.nearPlane - r || c.z > v.farPlane + r)
        return 0;
    const float sinV = v.sinV, cosV = v.cosV, sinH = v.sinH, cosH = v.cosH;
    if (-r > c.y * cosV + c.z * sinV || -r > -c.y * cosV + c.z * sinV || -r > c.x * cosH + c.z * sinH ||
        -r > -c.x * cosH + c.z * sinH)
        return 0;
    return 1;
}

int bdBoxInFrustum(const Matrix44& matrix, float x0, float x1, float y0, float y1, float z0, float z1)
{
    Matrix44 toClip;
    bdThen(&toClip, matrix, bdGetModeViewProjection());
    const Vector4 corners[kBoxCorners] = {{x0, y0, z0, 1.0f}, {x0, y0, z1, 1.0f}, {x0, y1, z1, 1.0f},
                                          {x0, y1, z0, 1.0f}, {x1, y0, z0, 1.0f}, {x1, y0, z1, 1.0f},
                                          {x1, y1, z1, 1.0f}, {x1, y1, z0, 1.0f}};
    uint32_t all = ~0u;
    uint32_t any = 0;
    for (const Vector4& corner : corners) {
        Vector4 clip;
        bMatrixTransformVector4Full(&clip, toClip, corner);
        const uint32_t code = Outcode(clip);
        all &= code;
        any |= code;
    }
    if (all != 0)
        return 0;
    return any != 0 ? kPartlyInFrustum : kInFrustum;
}

int bdBoxInFrustumMinMax(const Matrix44& matrix, const Vector3& minimum, const Vector3& maximum)
{
    return bdBoxInFrustum(matrix, minimum.x, maximum.x, minimum.y, maximum.y, minimum.z, maximum.z);
}

void bdProjectPoints(Vector4* out, const Vector4* in, int count)
{
    const Matrix44& toPixel = bdGetObjectToPixel();
    const bdViewState& v = bdView();
    for (int i = 0; i < count; ++i) {
        Vector4 p;
        bMatrixTransformVector4Full(&p, toPixel, Vector4{in[i].x, in[i].y, in[i].z, 1.0f});
        if (p.w == 0.0f) {
            p.w = 1.0f;
        } else {
            const float inverse = 1.0f / p.w;
            p.x *= inverse;
            p.y *= inverse;
            p.z *= inverse;
            p.w = inverse;
        }
        out[i] = {p.x - v.viewportCentreX, v.viewportCentreY - p.y, p.z, p.w};
    }
}

void bdTransformPoints(Vector4* out, const Vector4* in, int count)
{
    const Matrix44& view = bdView().viewMatrix;
    for (int i = 0; i < count; ++i)
        bMatrixTransformVector4Full(&out[i], view, Vector4{in[i].x, in[i].y, in[i].z, 1.0f});
}

void bdUnprojectScreenPoint(float x, float y, Vector4* out)
{
    const bdViewState& v = bdView();
    const bdDisplayRecord& d = bdDisplay();
    if (d.currentTarget != nullptr && d.currentTarget != &d.backBufferTarget && d.width != 0 && d.height != 0) {
        x *= float(d.currentTarget->width) / float(d.width);
        y *= float(d.currentTarget->height) / float(d.height);
    }
    const float n = v.nearPlane;
    Matrix44 inverse;
    bMatrixInverseAffineUnchecked(&inverse, v.screenMatrix);
    Vector4 p;
    bMatrixTransformVector4Full(&p, inverse, Vector4{(x + v.viewportCentreX) * n, (v.viewportCentreY - y) * n, 0.0f, n});
    bMatrixInverseAffineUnchecked(&inverse, *v.currentProjection);
    Vector4 q;
    bMatrixTransformVector4(&q, inverse, Vector4{p.x, p.y, p.z, 1.0f});
    bMatrixInverseAffineUnchecked(&inverse, v.viewMatrix);
    bMatrixTransformVector4(out, inverse, Vector4{q.x, q.y, q.z, 1.0f});
}

void bdScreenToWorld(float x, float y, float depth, Vector4* out, int kind)
{
    const bdViewState& v = bdView();
    Vector4 p;
    bdUnprojectScreenPoint(x, y, &p);
    const Vector4& c = v.cameraPosition;
    const Vector3 ray{p.x - c.x, p.y - c.y, p.z - c.z, 0.0f};
    switch (kind) {
    case 1: {
        const float scale = (depth + v.nearPlane) / v.nearPlane;
        *out = {c.x + ray.x * scale, c.y + ray.y * scale, c.z + ray.z * scale, 1.0f};
        break;
    }
    case 2: {
        const float length = std::sqrt(ray.x * ray.x + ray.y * ray.y + ray.z * ray.z);
        const float scale = length > 0.0f ? (depth + v.nearPlane) / length : 0.0f;
        *out = {c.x + ray.x * scale, c.y + ray.y * scale, c.z + ray.z * scale, 1.0f};
        break;
    }
    default: {
        Vector3 step{0.0f, 0.0f, depth, 0.0f};
        bMatrixRotateVectorInPlace(v.cameraOrientation, &step);
        *out = {p.x + step.x, p.y + step.y, p.z + step.z, 1.0f};
        break;
    }
    }
}

float bdProjectedSize(float length, float distance)
{
    return length / (distance * bdView().tanH);
}

float bdScaleByInverseSqrt(float length, float distanceSquared)
{
    return length * (1.0f / bdView().tanH) * InverseSqrt(distanceSquared);
}

namespace {

// The point's depth in view space; false when it lies outside the near..far range.
bool DepthInRange(const bdViewState& v, const Vector3& centre, float* depth)
{
    Vector4 p;
    bMatrixTransformVector4(&p, v.viewMatrix, Vector4{centre.x, centre.y, centre.z, 1.0f});
    *depth = p.z;
    return !(p.z < v.nearPlane || p.z > v.farPlane);
}

} // namespace

float bdSphereScreenRadius(const Vector3& centre, float radius, float* out)
{
    const bdViewState& v = bdView();
    float depth = 0.0f;
    if (!DepthInRange(v, centre, &depth))
        return 0.0f;
    *out = radius * v.perspective.m[0][0] / depth * v.viewportWidth * 0.5f;
    return depth;
}

float bdProjectedExtents(const Vector3& centre, float sizeX, float sizeY, float* outX, float* outY)
{
    const bdViewState& v = bdView();
    float depth = 0.0f;
    if (!DepthInRange(v, centre, &depth))
        return 0.0f;
    *outX = sizeX * v.perspective.m[0][0] / depth * v.viewportWidth * 0.5f;
    *outY = sizeY * v.perspective.m[1][1] / depth * v.viewportHeight * 0.5f;
    return depth;
}

void bdMagnifyViewport(const bdRenderTarget* target, int* x, int* y, int* width, int* height)
{
    const float tw = float(target->width);
    const float th = float(target->height);
    const float sx = tw / float(*width);
    const float sy = th / float(*height);
    const float left = -float(*x) * sx;
    const float top = -float(*y) * sy;
    const float right = left + tw * sx;
    const float bottom = top + th * sy;
    *x = int(left);
    *y = int(top);
    *width = int(right + 1.0f) - int(left);
    *height = int(bottom + 1.0f) - int(top);
}

int bdFitRectToTarget(bdRenderTarget* target, const float centre[2], const float halfSize[2], uint32_t flags,
                      bdFitRectResult* out)
{
    bdDisplayRecord& d = bdDisplay();
    const float displayWidth = float(d.width);
    const float displayHeight = float(d.height);
    const int tw = target->width;
    const int th = target->height;
    if (displayWidth == 0.0f || displayHeight == 0.0f || tw == 0 || th == 0)
        return 0;
    const float cx = centre[0], cy = centre[1], hx = halfSize[0], hy = halfSize[1];
    const float l = cx + displayWidth * 0.5f - hx;
    const float m = displayHeight * 0.5f - cy - hy;
    float r = l + 2.0f * hx;
    float b = m + 2.0f * hy;
    const float sx = float(tw) / displayWidth;
    const float sy = float(th) / displayHeight;
    TargetRect t = ToTarget(l, m, r, b, sx, sy);
    if (Outside(t, tw, th))
        return 0;
    int expanded = 0;
    if ((flags & (kFitExpand | kFitExpandExact)) != 0 && int(r + 1.0f) - int(l) < tw &&
        int(b + 1.0f) - int(m) < th) {
        expanded = 1;
        r = l + float(tw) - 1.0f;
        b = m + float(th) - 1.0f;
        t = ToTarget(l, m, r, b, sx, sy);
    }
    int vx = t.left, vy = t.top, vw = t.right - t.left, vh = t.bottom - t.top;
    bdMagnifyViewport(target, &vx, &vy, &vw, &vh);
    if ((flags & kFitKeepTarget) == 0) {
        // The target becomes the one drawn into, and the viewport is set on it.
        if (d.device != nullptr && target->surface != nullptr) {
            d.device->SetRenderTarget(0, target->surface);
            if (target->depth != nullptr && target->depth->surface != nullptr)
                d.device->SetDepthStencilSurface(target->depth->surface);
        }
        d.currentTarget = target;
        bdSetViewport(vx, vy, vw, vh);
    }
    if (out == nullptr)
        return 1;
    out->targetRect[0] = t.left;
    out->targetRect[1] = t.top;
    out->targetRect[2] = t.right;
    out->targetRect[3] = t.bottom;
    out->viewport[0] = vx;
    out->viewport[1] = vy;
    out->viewport[2] = vw;
    out->viewport[3] = vh;
    // The display pixels the whole target shows, from the display centre with y up.
    float x0 = float(t.left) / sx - displayWidth * 0.5f;
    float y0 = displayHeight * 0.5f - float(t.bottom) / sy;
    float width = float(t.right - t.left) / sx;
    float height = float(t.bottom - t.top) / sy;
    float texture[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (expanded != 0 && (flags & (kFitExpand | kFitExpandExact)) != 0) {
        texture[0] = (cx - hx - x0) / width;
        texture[2] = (cx + hx - x0) / width;
        texture[1] = 1.0f - (cy + hy - y0) / height;
        texture[3] = 1.0f - (cy - hy - y0) / height;
        if ((flags & kFitExpandExact) != 0) {
            x0 = cx - hx;
            y0 = cy - hy;
            width = 2.0f * hx;
            height = 2.0f * hy;
        }
    }
    out->displayRect[0] = x0;
    out->displayRect[1] = y0;
    out->displayRect[2] = width;
    out->displayRect[3] = height;
    out->halfSize[0] = hx;
    out->halfSize[1] = hy;
    out->expanded = expanded;
    for (int i = 0; i < 4; ++i) {
        out->textureRect[i] = texture[i];
        out->textureRectCopy[i] = texture[i];
    }
    return 1;
}

void bdScaleTransform(Matrix44* out, const Vector3& translation, const Vector3& scale)
{
    *out = kMatrixIdentity;
    out->m[0][0] = scale.x;
    out->m[1][1] = scale.y;
    out->m[2][2] = scale.z;
    out->m[3][0] = translation.x * scale.x;
    out->m[3][1] = translation.y * scale.y;
    out->m[3][2] = translation.z * scale.z;
}
