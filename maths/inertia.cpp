#include "maths/inertia.h"

namespace {

// The float nearest 1/12, multiplied with the mass first.
constexpr float kTwelfth = 0.083333336f;
constexpr float kSegmentDivisor = 12.0f;
constexpr float kQuarter = 0.25f;
constexpr float kHalf = 0.5f;
constexpr float kSolidSphereFactor = 0.4f;
// A capsule's end caps weigh as a sphere of 4/3 r against a cylinder of length b, and
// their centre of mass lies 3/8 r beyond the cylinder's end.
constexpr float kCapVolumeFactor = 1.3333334f;
constexpr float kCapCentreFactor = 0.375f;

void Diagonal(Matrix44* out, float ixx, float iyy, float izz)
{
    bInertiaTensorFromElements(out, ixx, iyy, izz, 0.0f, 0.0f, 0.0f);
}

// Moments of a solid of revolution: transverse on the two short axes, axial on the long one.
void AxialDiagonal(Matrix44* out, float transverse, float axial, uint32_t flags)
{
    if (flags & kInertiaLongAxisY)
        Diagonal(out, transverse, axial, transverse);
    else
        Diagonal(out, transverse, transverse, axial);
}

} // namespace

Matrix44* bInertiaTensorFromElements(Matrix44* out, float ixx, float iyy, float izz, float ixy, float ixz,
                                     float iyz)
{
    *out = {{{ixx, -ixy, -ixz, 0.0f}, {-ixy, iyy, -iyz, 0.0f}, {-ixz, -iyz, izz, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    return out;
}

void bShapeInertiaTensor(Matrix44* out, int kind, float m, float a, float b, float c, uint32_t flags)
{
    switch (kind) {
    case kInertiaPoint:
        Diagonal(out, kInertiaMinimumMoment, kInertiaMinimumMoment, kInertiaMinimumMoment);
        break;
    case kInertiaSegment: {
        const float transverse = m * a * a / kSegmentDivisor;
        if (flags & kInertiaLongAxisY)
            Diagonal(out, transverse, kInertiaMinimumMoment, transverse);
        else
            Diagonal(out, kInertiaMinimumMoment, transverse, transverse);
        break;
    }
    case kInertiaCylinder:
    case kInertiaCylinderFramed:
    case kInertiaCone:
    case kInertiaConeFramed:
        AxialDiagonal(out, kQuarter * m * a * a + kTwelfth * m * b * b, kHalf * m * a * a, flags);
        break;
    case kInertiaAABox:
    case kInertiaOrientedBox: {
        const float k = m * kTwelfth;
        const float x = k * (b * b + c * c);
        const float y = k * (a * a + c * c);
        const float z = k * (a * a + b * b);
        if (flags & kInertiaLongAxisY)
            Diagonal(out, x, z, y);
        else
            Diagonal(out, x, y, z);
        break;
    }
    case kInertiaSphere: {
        const float moment = kSolidSphereFactor * m * a * a;
        Diagonal(out, moment, moment, moment);
        break;
    }
    case kInertiaCapsule:
    case kInertiaCapsuleFramed: {
        const float massCylinder = m * b / (b + kCapVolumeFactor * a);
        const float massCaps = m * kCapVolumeFactor * a / (kCapVolumeFactor * a + b);
        const float capDistance = kHalf * b + kCapCentreFactor * a;
        const float transverse = massCylinder * (kQuarter * a * a + kTwelfth * b * b) +
                                 massCaps * capDistance * capDistance;
        const float axial = kHalf * massCylinder * a * a + kSolidSphereFactor * massCaps * a * a;
        AxialDiagonal(out, transverse, axial, flags);
        break;
    }
    default:
        break;
    }
}

void bInertiaOffsetTerms(float* ixx, float* iyy, float* izz, float* pxy, float* pxz, float* pyz,
                         const Vector3& offset, float m)
{
    const float x = offset.x;
    const float y = offset.y;
    const float z = offset.z;
    *ixx = m * (y * y + z * z);
    *iyy = m * (z * z + x * x);
    *izz = m * (x * x + y * y);
    *pxy = -m * x * y;
    *pxz = -m * x * z;
    *pyz = -m * y * z;
}

Matrix44* bInertiaTensorAddOffset(Matrix44* total, const Vector3& offset, const Matrix44& shapeTensor, float m)
{
    float ixx, iyy, izz, pxy, pxz, pyz;
    bInertiaOffsetTerms(&ixx, &iyy, &izz, &pxy, &pxz, &pyz, offset, m);
    total->m[0][0] += shapeTensor.m[0][0] + ixx;
    total->m[1][1] += shapeTensor.m[1][1] + iyy;
    total->m[2][2] += shapeTensor.m[2][2] + izz;
    total->m[0][1] += pxy;
    total->m[1][0] += pxy;
    total->m[0][2] += pxz;
    total->m[2][0] += pxz;
    total->m[1][2] += pyz;
    total->m[2][1] += pyz;
    return total;
}
