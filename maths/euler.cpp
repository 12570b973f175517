#include "maths/euler.h"

#include "maths/fast_maths.h"
#include "maths/quaternion.h"

#include <cmath>
#include <initializer_list>

namespace {

// pi/2 less 0.0005: beyond it the outer rotations of an extraction act about one axis.
constexpr float kPoleThreshold = 1.5702964f;

struct Rotation3 {
    float m[3][3];
};

Rotation3 RotationX(float a)
{
    const float s = std::sin(a), c = std::cos(a);
    return {{{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}}};
}

Rotation3 RotationY(float b)
{
    const float s = std::sin(b), c = std::cos(b);
    return {{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}}};
}

Rotation3 RotationZ(float c)
{
    const float s = std::sin(c), k = std::cos(c);
    return {{{k, s, 0.0f}, {-s, k, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

Rotation3 Product(const Rotation3& p, const Rotation3& q)
{
    Rotation3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = p.m[i][0] * q.m[0][j] + p.m[i][1] * q.m[1][j] + p.m[i][2] * q.m[2][j];
    return r;
}

// first x second x third: first applies first.
void WriteProduct(Matrix44* out, const Rotation3& first, const Rotation3& second, const Rotation3& third)
{
    const Rotation3 r = Product(Product(first, second), third);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out->m[i][j] = r.m[i][j];
        out->m[i][3] = 0.0f;
    }
    out->m[3][0] = 0.0f;
    out->m[3][1] = 0.0f;
    out->m[3][2] = 0.0f;
    out->m[3][3] = 1.0f;
}

void Store(float* out, float value)
{
    if (out)
        *out = value;
}

// The shared shape of every extractor. `middle` is the sine of the middle angle; the
// regular outer angles come from atan2 of the given pairs; at a pole the first-applied
// angle is 0 and the last-applied one is +atan2(pole pair) at the upper pole and
// -atan2(pole pair) at the lower.
struct Extraction {
    float* middle;
    float* firstApplied;
    float* lastApplied;
};

int Extract(const Extraction& out, float sineOfMiddle, float firstY, float firstX, float lastY, float lastX,
            float poleY, float poleX)
{
    const float theta = bAsinClamped(sineOfMiddle);
    Store(out.middle, theta);
    if (theta > -kPoleThreshold && theta < kPoleThreshold) {
        Store(out.firstApplied, std::atan2(firstY, firstX));
        Store(out.lastApplied, std::atan2(lastY, lastX));
        return 1;
    }
    const float combined = std::atan2(poleY, poleX);
    Store(out.firstApplied, 0.0f);
    Store(out.lastApplied, theta > 0.0f ? combined : -combined);
    return 0;
}

using MatrixExtractor = int (*)(const Matrix44&, float*, float*, float*);

int FromQuaternion(MatrixExtractor extract, const Quaternion& q, float* a, float* b, float* c)
{
    Matrix44 m;
    bQuatToMatrix3x3(&m, q);
    const int result = extract(m, a, b, c);
    for (float* angle : {a, b, c})
        if (angle)
            *angle = -*angle;
    return result;
}

struct HalfAngles {
    float sa, ca, sb, cb, sc, cc;
};

HalfAngles HalfSinesCosines(float a, float b, float c)
{
    return {std::sin(a * 0.5f), std::cos(a * 0.5f), std::sin(b * 0.5f),
            std::cos(b * 0.5f), std::sin(c * 0.5f), std::cos(c * 0.5f)};
}

} // namespace

void bMatrixFromEulerXYZ(Matrix44* out, float a, float b, float c)
{
    WriteProduct(out, RotationX(a), RotationY(b), RotationZ(c));
}

void bMatrixFromEulerXZY(Matrix44* out, float a, float b, float c)
{
    WriteProduct(out, RotationX(a), RotationZ(c), RotationY(b));
}

void bMatrixRotationEuler(Matrix44* out, float a, float b, float c)
{
    WriteProduct(out, RotationY(b), RotationX(a), RotationZ(c));
}

void bMatrixFromEulerYZX(Matrix44* out, float a, float b, float c)
{
    WriteProduct(out, RotationY(b), RotationZ(c), RotationX(a));
}

void bMatrixFromEulerAngles(Matrix44* out, float a, float b, float c)
{
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    *out = {{{cb * cc + sb * sa * sc, ca * sc, -sb * cc + cb * sa * sc, 0.0f},
             {-cb * sc + sb * sa * cc, ca * cc, sb * sc + cb * sa * cc, 0.0f},
             {sb * ca, -sa, cb * ca, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void bMatrixFromEulerZYX(Matrix44* out, float a, float b, float c)
{
    WriteProduct(out, RotationZ(c), RotationY(b), RotationX(a));
}

int bMatrixToEulerAngles(const Matrix44& matrix, float* a, float* b, float* c)
{
    // At a pole m00 and m10 hold only b - c (upper) or b + c (lower); these signs return
    // that combination itself, so the builder rebuilds the matrix as for the other orders.
    const auto& m = matrix.m;
    return Extract({a, c, b}, -m[2][1], m[0][1], m[1][1], m[2][0], m[2][2], m[1][0], m[0][0]);
}

int bMatrixToEulerXZY(const Matrix44& matrix, float* a, float* b, float* c)
{
    const auto& m = matrix.m;
    return Extract({c, a, b}, m[0][1], -m[2][1], m[1][1], -m[0][2], m[0][0], m[1][2], m[2][2]);
}

int bMatrixToEulerZYX(const Matrix44& matrix, float* a, float* b, float* c)
{
    const auto& m = matrix.m;
    return Extract({b, c, a}, m[2][0], -m[1][0], m[0][0], -m[2][1], m[2][2], m[0][1], m[1][1]);
}

int bMatrixToEulerYXZ(const Matrix44& matrix, float* a, float* b, float* c)
{
    const auto& m = matrix.m;
    return Extract({a, b, c}, m[1][2], -m[0][2], m[2][2], -m[1][0], m[1][1], m[2][0], m[0][0]);
}

void bQuatFromEulerAngles(Quaternion* out, float a, float b, float c)
{
    const HalfAngles h = HalfSinesCosines(a, b, c);
    *out = {h.cc * h.sa * h.cb - h.sc * h.ca * h.sb, h.cc * h.ca * h.sb + h.sc * h.sa * h.cb,
            h.sc * h.ca * h.cb + h.cc * h.sa * h.sb, h.cc * h.ca * h.cb - h.sc * h.sa * h.sb};
}

void bQuatFromEulerZYX(Quaternion* out, float a, float b, float c)
{
    const HalfAngles h = HalfSinesCosines(a, b, c);
    *out = {h.cc * h.cb * h.sa - h.sc * h.sb * h.ca, h.ca * h.cc * h.sb + h.sa * h.cb * h.sc,
            h.ca * h.cb * h.sc - h.sa * h.cc * h.sb, h.cc * h.cb * h.ca + h.sa * h.sc * h.sb};
}

void bQuatFromEulerYXZ(Quaternion* out, float a, float b, float c)
{
    const HalfAngles h = HalfSinesCosines(a, b, c);
    *out = {h.cb * h.sa * h.cc + h.sb * h.ca * h.sc, h.cc * h.sb * h.ca - h.cb * h.sa * h.sc,
            h.sc * h.cb * h.ca - h.cc * h.sa * h.sb, h.cc * h.cb * h.ca + h.sc * h.sa * h.sb};
}

void bQuatFromEulerXYZ(Quaternion* out, float a, float b, float c)
{
    const HalfAngles h = HalfSinesCosines(a, b, c);
    *out = {h.sa * h.cb * h.cc + h.ca * h.sb * h.sc, h.cc * h.ca * h.sb - h.sa * h.cb * h.sc,
            h.sc * h.cb * h.ca + h.cc * h.sa * h.sb, h.cc * h.cb * h.ca - h.sc * h.sa * h.sb};
}

int bQuatToEulerAngles(const Quaternion& q, float* a, float* b, float* c)
{
    return FromQuaternion(bMatrixToEulerAngles, q, a, b, c);
}

int bQuatToEulerAngles2(const Quaternion& q, float* a, float* b, float* c)
{
    return FromQuaternion(bMatrixToEulerXZY, q, a, b, c);
}

int bQuatToEulerZYX(const Quaternion& q, float* a, float* b, float* c)
{
    return FromQuaternion(bMatrixToEulerZYX, q, a, b, c);
}

int bQuatToEulerYXZ(const Quaternion& q, float* a, float* b, float* c)
{
    return FromQuaternion(bMatrixToEulerYXZ, q, a, b, c);
}
