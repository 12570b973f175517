#include "maths/matrix.h"

#include "maths/euler.h"
#include "maths/fast_maths.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include <xmmintrin.h>

#include <cmath>
#include <initializer_list>

const Matrix44 kMatrixIdentity = {{
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},
}};

namespace {

// Below this relative size of the determinant an affine 3x3 part counts as singular.
constexpr float kAffineSingularRatio = 1e-15f;
// Vertical directions above this |y| take the other fallback axis for a look-at.
constexpr float kLookAtVerticalY = 0.999f;

// The three indices other than the one given, ascending.
constexpr int kComplement[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

// The 3x3 block of m without `row` and `column`, rows four floats apart.
void GatherMinor(float block[12], const Matrix44& m, int row, int column)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            block[4 * r + c] = m.m[kComplement[row][r]][kComplement[column][c]];
}

void SetAffineColumn(Matrix44* out)
{
    out->m[0][3] = 0.0f;
    out->m[1][3] = 0.0f;
    out->m[2][3] = 0.0f;
    out->m[3][3] = 1.0f;
}

// The transposed cofactors of the 3x3 part times 1/det, and the translation that undoes
// m's. out may be m.
void AffineInverseWith(Matrix44* out, const Matrix44& m, float det)
{
    const float a00 = m.m[0][0], a01 = m.m[0][1], a02 = m.m[0][2];
    const float a10 = m.m[1][0], a11 = m.m[1][1], a12 = m.m[1][2];
    const float a20 = m.m[2][0], a21 = m.m[2][1], a22 = m.m[2][2];
    const Vector3 t = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};

    Matrix44 r;
    r.m[0][0] = (a11 * a22 - a12 * a21) / det;
    r.m[1][0] = -(a10 * a22 - a12 * a20) / det;
    r.m[2][0] = (a10 * a21 - a11 * a20) / det;
    r.m[0][1] = -(a01 * a22 - a02 * a21) / det;
    r.m[1][1] = (a00 * a22 - a02 * a20) / det;
    r.m[2][1] = -(a00 * a21 - a01 * a20) / det;
    r.m[0][2] = (a01 * a12 - a02 * a11) / det;
    r.m[1][2] = -(a00 * a12 - a02 * a10) / det;
    r.m[2][2] = (a00 * a11 - a01 * a10) / det;
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(t.x * r.m[0][j] + t.y * r.m[1][j] + t.z * r.m[2][j]);
    SetAffineColumn(&r);
    *out = r;
}

Vector3 Row3(const Matrix44& m, int row)
{
    return {m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}

void SetRow3(Matrix44* out, int row, const Vector3& v)
{
    out->m[row][0] = v.x;
    out->m[row][1] = v.y;
    out->m[row][2] = v.z;
}

// Gram-Schmidt step: the row without its part along the unit vector u.
Vector3 RemoveComponent(const Vector3& row, const Vector3& u)
{
    const float d = bVector3Dot(u, row);
    return {row.x - d * u.x, row.y - d * u.y, row.z - d * u.z, 0.0f};
}

// Normalises v, or replaces it by `axis` below the zero threshold; returns the length.
float UnitOrAxis(Vector3* v, const Vector3& axis)
{
    const float length = std::sqrt(bVector3Dot(*v, *v));
    if (length < kZeroLengthThreshold) {
        *v = axis;
    } else {
        const float inverse = 1.0f / length;
        v->x *= inverse;
        v->y *= inverse;
        v->z *= inverse;
    }
    return length;
}

} // namespace

void bMatrixCopy(Matrix44* out, const Matrix44& m)
{
    *out = m;
}

void bMatrixTranslation(Matrix44* out, const Vector3& v)
{
    bMatrixTranslationXYZ(out, v.x, v.y, v.z);
}

void bMatrixTranslationXYZ(Matrix44* out, float x, float y, float z)
{
    *out = kMatrixIdentity;
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

void bMatrixScaling(Matrix44* out, float sx, float sy, float sz)
{
    *out = {{{sx, 0.0f, 0.0f, 0.0f}, {0.0f, sy, 0.0f, 0.0f}, {0.0f, 0.0f, sz, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void bMatrixScaleTranslation(Matrix44* out, const Vector3& position, const Vector3& scale)
{
    bMatrixScaling(out, scale.x, scale.y, scale.z);
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
}

void bMatrixRotationY(Matrix44* out, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *out = {{{c, 0.0f, -s, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {s, 0.0f, c, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void bMatrixFromAxes(Matrix44* out, const Vector3& zAxis, const Vector3& yAxis, const Vector3* xAxis)
{
    Vector3 x;
    if (xAxis)
        x = *xAxis;
    else
        bVectorCross(&x, yAxis, zAxis);
    *out = {{{x.x, x.y, x.z, 0.0f},
             {yAxis.x, yAxis.y, yAxis.z, 0.0f},
             {zAxis.x, zAxis.y, zAxis.z, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void bMatrixScale(Matrix44* out, const Matrix44& m, float s)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = m.m[r][c] * s;
}

void bMatrixMultiply(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    // Row i of the result is b's row i weighting a's rows, summed in index order, so the
    // vector form rounds exactly as the element-by-element sums do.
    const __m128 a0 = _mm_loadu_ps(a.m[0]);
    const __m128 a1 = _mm_loadu_ps(a.m[1]);
    const __m128 a2 = _mm_loadu_ps(a.m[2]);
    const __m128 a3 = _mm_loadu_ps(a.m[3]);
    for (int i = 0; i < 4; ++i) {
        const float* bi = b.m[i];
        __m128 row = _mm_mul_ps(_mm_set1_ps(bi[0]), a0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(bi[1]), a1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(bi[2]), a2));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(bi[3]), a3));
        _mm_storeu_ps(out->m[i], row);
    }
}

void bMatrixMultiplyAffine(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    const __m128 keepXyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 unitW = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
    const __m128 a0 = _mm_loadu_ps(a.m[0]);
    const __m128 a1 = _mm_loadu_ps(a.m[1]);
    const __m128 a2 = _mm_loadu_ps(a.m[2]);
    const __m128 a3 = _mm_loadu_ps(a.m[3]);
    __m128 rows[4];
    for (int i = 0; i < 4; ++i) {
        const float* bi = b.m[i];
        __m128 row = _mm_mul_ps(_mm_set1_ps(bi[0]), a0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(bi[1]), a1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(bi[2]), a2));
        rows[i] = row;
    }
    rows[3] = _mm_add_ps(rows[3], a3);
    // Column 3 of the operands may hold anything; the result's is (0, 0, 0, 1).
    _mm_storeu_ps(out->m[0], _mm_and_ps(rows[0], keepXyz));
    _mm_storeu_ps(out->m[1], _mm_and_ps(rows[1], keepXyz));
    _mm_storeu_ps(out->m[2], _mm_and_ps(rows[2], keepXyz));
    _mm_storeu_ps(out->m[3], _mm_or_ps(_mm_and_ps(rows[3], keepXyz), unitW));
}

void bMatrixMultiplyTranspose(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[j][i] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j] +
                           b.m[i][3] * a.m[3][j];
}

void bMatrixMultiplyToTransposed3x4(float out[12], const Matrix44& a, const Matrix44& b)
{
    Matrix44 product;
    bMatrixMultiplyAffine(&product, a, b);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            out[4 * j + i] = product.m[i][j];
}

void bMatrixMultiplyInPlace(Matrix44* m, const Matrix44& other)
{
    const Matrix44 copy = *m;
    bMatrixMultiply(m, copy, other);
}

void bMatrixMultiplyAffineInPlace(Matrix44* m, const Matrix44& other)
{
    const Matrix44 copy = *m;
    bMatrixMultiplyAffine(m, copy, other);
}

void bMatrixPreRotateY(Matrix44* m, float angle)
{
    Matrix44 rotation;
    bMatrixRotationY(&rotation, angle);
    bMatrixMultiplyInPlace(m, rotation);
}

void bMatrix3x3Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out->m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
}

void bMatrixTransformVector4(Vector4* out, const Matrix44& m, const Vector4& v)
{
    __m128 r = _mm_mul_ps(_mm_set1_ps(v.x), _mm_loadu_ps(m.m[0]));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.y), _mm_loadu_ps(m.m[1])));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.z), _mm_loadu_ps(m.m[2])));
    r = _mm_add_ps(r, _mm_loadu_ps(m.m[3]));
    _mm_storeu_ps(&out->x, r);
}

const Matrix44* bmTransformPoint4(const Matrix44& m, Vector4* v)
{
    bMatrixTransformVector4(v, m, *v);
    return &m;
}

void bMatrixTransformVector4Full(Vector4* out, const Matrix44& m, const Vector4& v)
{
    __m128 r = _mm_mul_ps(_mm_set1_ps(v.x), _mm_loadu_ps(m.m[0]));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.y), _mm_loadu_ps(m.m[1])));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.z), _mm_loadu_ps(m.m[2])));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.w), _mm_loadu_ps(m.m[3])));
    _mm_storeu_ps(&out->x, r);
}

void bMatrixTransformVector4InPlace(const Matrix44& m, Vector4* v)
{
    bMatrixTransformVector4Full(v, m, *v);
}

void bMatrixRotateVectorInPlace(const Matrix44& m, Vector3* v)
{
    bMatrixRotateVector(v, m, *v);
}

void bMatrixRotateVectorTransposed(Vector3* out, const Matrix44& m, const Vector3& v)
{
    const float x = m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z;
    const float y = m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z;
    const float z = m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z;
    out->x = x;
    out->y = y;
    out->z = z;
}

void bMatrixTranspose(Matrix44* out, const Matrix44& m)
{
    const Matrix44 source = m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = source.m[c][r];
}

void bMatrixTransposeInPlace(Matrix44* m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            const float above = m->m[r][c];
            m->m[r][c] = m->m[c][r];
            m->m[c][r] = above;
        }
}

void bMatrix3x3Transpose(Matrix44* out, const Matrix44& m)
{
    const Matrix44 source = m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out->m[r][c] = source.m[c][r];
}

void bMatrixSetTranslation(Matrix44* out, float x, float y, float z, const Matrix44& m)
{
    if (out != &m) {
        for (int r = 0; r < 3; ++r) {
            SetRow3(out, r, Row3(m, r));
            out->m[r][3] = 0.0f;
        }
        out->m[3][3] = 1.0f;
    }
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

void bMatrixScaleRowsSetTranslation(Matrix44* out, float x, float y, float z, const Matrix44& m, float sx,
                                    float sy, float sz)
{
    const float scales[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out->m[r][c] = m.m[r][c] * scales[r];
        out->m[r][3] = 0.0f;
    }
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    out->m[3][3] = 1.0f;
}

void bMatrixScaleRows(Matrix44* out, const Matrix44& m, float sx, float sy, float sz)
{
    const float scales[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = m.m[r][c] * scales[r];
    for (int c = 0; c < 4; ++c)
        out->m[3][c] = m.m[3][c];
}

void bMatrixScaleAxes(Matrix44* out, const Matrix44& m, const Vector3& s)
{
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = m.m[r][0] * s.x;
        out->m[r][1] = m.m[r][1] * s.y;
        out->m[r][2] = m.m[r][2] * s.z;
        out->m[r][3] = m.m[r][3];
    }
}

void bMatrixPostTranslate(Matrix44* out, const Matrix44& m, const Vector3& v)
{
    for (int r = 0; r < 4; ++r) {
        const float w = m.m[r][3];
        out->m[r][0] = m.m[r][0] + w * v.x;
        out->m[r][1] = m.m[r][1] + w * v.y;
        out->m[r][2] = m.m[r][2] + w * v.z;
    }
}

void bMatrixNormaliseRows(Matrix44* m)
{
    for (int r = 0; r < 3; ++r) {
        Vector3 row = Row3(*m, r);
        bVectorNormalise(&row, row);
        SetRow3(m, r, row);
    }
}

float bMatrixDeterminant(const Matrix44& m)
{
    float det = 0.0f;
    float sign = 1.0f;
    for (int c = 0; c < 4; ++c) {
        float block[12];
        GatherMinor(block, m, 0, c);
        det += sign * m.m[0][c] * bMatrix3x3Determinant(block);
        sign = -sign;
    }
    return det;
}

float bMatrix3x3Determinant(const float* block)
{
    const float* r0 = block;
    const float* r1 = block + 4;
    const float* r2 = block + 8;
    return r0[0] * (r1[1] * r2[2] - r1[2] * r2[1]) + r0[1] * (r1[2] * r2[0] - r1[0] * r2[2]) +
           r0[2] * (r1[0] * r2[1] - r1[1] * r2[0]);
}

void bMatrixInverse(Matrix44* out, const Matrix44& m)
{
    for (int i = 0; i < 4; ++i) {
        float sign = (i % 2 == 0) ? 1.0f : -1.0f;
        for (int r = 0; r < 4; ++r) {
            float block[12];
            GatherMinor(block, m, r, i);
            out->m[r][i] = sign * bMatrix3x3Determinant(block);
            sign = -sign;
        }
    }
    bMatrixTransposeInPlace(out);
    bMatrixScale(out, *out, 1.0f / bMatrixDeterminant(m));
}

int bMatrixInverseAffine(Matrix44* out, const Matrix44& m)
{
    const float a00 = m.m[0][0], a01 = m.m[0][1], a02 = m.m[0][2];
    const float a10 = m.m[1][0], a11 = m.m[1][1], a12 = m.m[1][2];
    const float a20 = m.m[2][0], a21 = m.m[2][1], a22 = m.m[2][2];

    // Positive and negative terms are summed apart so that the determinant can be judged
    // against the size of the terms that cancelled in it.
    const float terms[6] = {
        a00 * a11 * a22,   a20 * a12 * a01,   a21 * a02 * a10,
        a20 * (-a11 * a02), a22 * (-a01 * a10), a21 * (-a00 * a12),
    };
    float positive = 0.0f;
    float negative = 0.0f;
    for (float term : terms) {
        if (term > 0.0f)
            positive += term;
        else
            negative += term;
    }
    const float det = positive + negative;
    if (det == 0.0f || std::fabs(det / (positive - negative)) < kAffineSingularRatio)
        return 0;
    AffineInverseWith(out, m, det);
    return 1;
}

Matrix44* bMatrixInverseAffineUnchecked(Matrix44* out, const Matrix44& m)
{
    const float a00 = m.m[0][0], a01 = m.m[0][1], a02 = m.m[0][2];
    const float a10 = m.m[1][0], a11 = m.m[1][1], a12 = m.m[1][2];
    const float a20 = m.m[2][0], a21 = m.m[2][1], a22 = m.m[2][2];
    const float det = a00 * a11 * a22 + a01 * a12 * a20 + a02 * a10 * a21 - a02 * a11 * a20 - a00 * a12 * a21 -
                      a01 * a10 * a22;
    AffineInverseWith(out, m, det);
    return out;
}

void bMatrixDecompose(const Matrix44& m, Vector3* translation, Vector3* scale, Quaternion* rotation)
{
    if (translation)
        *translation = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    Vector3 localScale;
    Vector3* s = scale ? scale : &localScale;

    Vector3 r0 = Row3(m, 0);
    s->x = UnitOrAxis(&r0, {1.0f, 0.0f, 0.0f, 0.0f});
    Vector3 r1 = RemoveComponent(Row3(m, 1), r0);
    s->y = UnitOrAxis(&r1, {0.0f, 1.0f, 0.0f, 0.0f});
    Vector3 r2 = RemoveComponent(RemoveComponent(Row3(m, 2), r0), r1);
    s->z = UnitOrAxis(&r2, {0.0f, 0.0f, 1.0f, 0.0f});

    Vector3 cross;
    bVectorCross(&cross, r1, r2);
    if (bVector3Dot(r0, cross) < 0.0f) {
        // A mirroring matrix: the rotation keeps a proper basis and the scales turn negative.
        s->x = -s->x;
        s->y = -s->y;
        s->z = -s->z;
        for (Vector3* row : {&r0, &r1, &r2}) {
            row->x = -row->x;
            row->y = -row->y;
            row->z = -row->z;
        }
    }
    s->w = 1.0f;

    if (rotation) {
        Matrix44 basis = kMatrixIdentity;
        SetRow3(&basis, 0, r0);
        SetRow3(&basis, 1, r1);
        SetRow3(&basis, 2, r2);
        bMatrixToQuat(rotation, basis);
    }
}

void bdBuildLookAtMatrix(Matrix44* out, const Vector3& direction, const Vector3* up)
{
    Vector3 z;
    bVectorNormalise(&z, direction);
    z = {-z.x, -z.y, -z.z, 0.0f};
    Vector3 x;
    if (up)
        bVectorCross(&x, *up, z);
    else if (std::fabs(direction.y) > kLookAtVerticalY)
        x = {0.0f, z.z, -z.y, 0.0f};
    else
        x = {z.z, 0.0f, -z.x, 0.0f};
    bVectorNormalise(&x, x);
    Vector3 y;
    bVectorCross(&y, z, x);
    bMatrixFromAxes(out, z, y, &x);
}

void bMatrixLookAtPoint(Matrix44* out, const Vector3& position, const Vector3& target, float roll)
{
    const Vector3 d = {position.x - target.x, position.y - target.y, position.z - target.z, 0.0f};
    float heading;
    if (d.x == 0.0f)
        heading = d.z >= 0.0f ? kHalfPi : -kHalfPi;
    else
        heading = std::atan2(d.z, d.x);
    const float horizontal = bFastSqrt(d.x * d.x + d.z * d.z);
    float pitch;
    if (horizontal >= kZeroLengthThreshold)
        pitch = std::atan(d.y / horizontal);
    else
        pitch = d.y >= 0.0f ? kHalfPi : -kHalfPi;
    bMatrixFromEulerAngles(out, pitch, -(heading + kHalfPi), roll);
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
}

void bMatrixFromYawPitchFast(Matrix44* out, float a, float b)
{
    float sa, ca, sb, cb;
    SinCos(a, &sa, &ca);
    SinCos(b, &sb, &cb);
    *out = {{{cb, sa * sb, -ca * sb, 0.0f},
             {0.0f, ca, sa, 0.0f},
             {sb, -sa * cb, ca * cb, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void bMatrixFromPitchYaw(Matrix44* out, float a, float b)
{
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    *out = {{{cb, 0.0f, -sb, 0.0f},
             {sa * sb, ca, sa * cb, 0.0f},
             {ca * sb, -sa, ca * cb, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void bTransformPointQuatPos(Matrix44* out, const Matrix44& parent, const Matrix44& nodeMatrix,
                            const Vector3& nodeScale)
{
    bMatrixMultiplyAffine(out, parent, nodeMatrix);
    bMatrixScaleRows(out, *out, nodeScale.x, nodeScale.y, nodeScale.z);
}
