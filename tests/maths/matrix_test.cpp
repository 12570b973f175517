#include "maths/matrix.h"

#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "support/maths_compare.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::Near3;
using test_support::Near4;
using test_support::NearMatrix;
using test_support::ReferenceProduct;
using test_support::ReferenceTransform;
using test_support::V;
using test_support::kPi;

// A general matrix with no zero elements and a rotating, scaling, translating affine one.
const Matrix44 kGeneral = {{{2, -1, 0.5f, 3}, {1, 4, -2, 0.25f}, {-3, 0.5f, 1, 2}, {0.5f, 2, -1, 1.5f}}};

Matrix44 Affine(float angle, float sx, float sy, float sz, const Vector3& position)
{
    Matrix44 rotation, scaled, result;
    bMatrixFromEulerAngles(&rotation, 0.3f, angle, -0.7f);
    bMatrixScaleRows(&scaled, rotation, sx, sy, sz);
    bMatrixSetTranslation(&result, position.x, position.y, position.z, scaled);
    return result;
}

TEST(Matrix, MultiplyAppliesBFirstThenA)
{
    Matrix44 a, b, out;
    bMatrixRotationY(&a, kPi / 2.0f);
    bMatrixTranslationXYZ(&b, 1, 0, 0);
    bMatrixMultiply(&out, a, b);
    Vector4 origin;
    bMatrixTransformVector4(&origin, out, V(0, 0, 0, 1));
    EXPECT_TRUE(Near4(origin, V(0, 0, -1, 1), 1e-6f));

    const Matrix44 other = Affine(0.4f, 1, 2, 3, V(5, 6, 7));
    bMatrixMultiply(&out, kGeneral, other);
    EXPECT_TRUE(NearMatrix(out, ReferenceProduct(other, kGeneral), 1e-5f));
}

TEST(Matrix, AffineProductIgnoresAndRewritesTheFourthColumn)
{
    const Matrix44 a = Affine(0.4f, 1, 2, 3, V(5, 6, 7));
    const Matrix44 b = Affine(-1.2f, 0.5f, 1, 1, V(-1, 0, 2));
    Matrix44 full, affine;
    bMatrixMultiply(&full, a, b);
    bMatrixMultiplyAffine(&affine, a, b);
    EXPECT_TRUE(NearMatrix(affine, full, 1e-5f));

    Matrix44 noisyA = a, noisyB = b;
    for (int r = 0; r < 4; ++r) {
        noisyA.m[r][3] = 9.0f + float(r);
        noisyB.m[r][3] = -4.0f;
    }
    bMatrixMultiplyAffine(&affine, noisyA, noisyB);
    EXPECT_TRUE(NearMatrix(affine, full, 1e-5f));
    EXPECT_EQ(affine.m[0][3], 0.0f);
    EXPECT_EQ(affine.m[3][3], 1.0f);

    float transposed[12];
    bMatrixMultiplyToTransposed3x4(transposed, a, b);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(transposed[4 * j + i], full.m[i][j], 1e-5f);

    Matrix44 inPlace = a;
    bMatrixMultiplyAffineInPlace(&inPlace, b);
    EXPECT_TRUE(NearMatrix(inPlace, full, 1e-5f));
}

TEST(Matrix, TransposedAndPartialProducts)
{
    const Matrix44 b = Affine(0.9f, 2, 1, 1, V(1, 2, 3));
    const Matrix44 expected = ReferenceProduct(b, kGeneral);
    Matrix44 out;
    bMatrixMultiplyTranspose(&out, kGeneral, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(out.m[j][i], expected.m[i][j], 1e-5f);

    Matrix44 partial = kMatrixIdentity;
    partial.m[3][3] = 42.0f;
    bMatrix3x3Multiply(&partial, kGeneral, b);
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
        sum += double(b.m[1][k]) * kGeneral.m[k][2];
    EXPECT_NEAR(partial.m[1][2], sum, 1e-5);
    EXPECT_EQ(partial.m[3][3], 42.0f);  // outside the 3x3 part nothing is written

    Matrix44 m = kGeneral;
    bMatrixMultiplyInPlace(&m, b);
    EXPECT_TRUE(NearMatrix(m, expected, 1e-5f));

    m = kGeneral;
    bMatrixPreRotateY(&m, 0.6f);
    Matrix44 rotation;
    bMatrixRotationY(&rotation, 0.6f);
    EXPECT_TRUE(NearMatrix(m, ReferenceProduct(rotation, kGeneral), 1e-5f));
}

TEST(Matrix, VectorTransformsUseRowsAsAxes)
{
    const Vector4 v = V(1.5f, -2, 0.5f, 3);
    Vector4 out = V(0, 0, 0, 0);
    bMatrixTransformVector4(&out, kGeneral, v);
    EXPECT_TRUE(Near4(out, ReferenceTransform(kGeneral, V(1.5f, -2, 0.5f, 1)), 1e-5f));
    Vector4 point = v;
    EXPECT_EQ(bmTransformPoint4(kGeneral, &point), &kGeneral);
    EXPECT_TRUE(Near4(point, out, 0.0f));

    bMatrixTransformVector4Full(&out, kGeneral, v);
    EXPECT_TRUE(Near4(out, ReferenceTransform(kGeneral, v), 1e-5f));
    point = v;
    bMatrixTransformVector4InPlace(kGeneral, &point);
    EXPECT_TRUE(Near4(point, out, 0.0f));

    Vector3 direction = V(0, 0, 0, 8);
    EXPECT_EQ(bMatrixRotateVector(&direction, kGeneral, v), &kGeneral);
    const Vector3 expected = ReferenceTransform(kGeneral, V(1.5f, -2, 0.5f, 0));
    EXPECT_TRUE(Near4(direction, V(expected.x, expected.y, expected.z, 8), 1e-5f));

    // The transposed rotation undoes an orthonormal 3x3 part.
    Matrix44 rotation;
    bMatrixFromEulerAngles(&rotation, 0.2f, 1.1f, -0.4f);
    Vector3 turned, back;
    bMatrixRotateVector(&turned, rotation, V(1, 2, 3));
    bMatrixRotateVectorTransposed(&back, rotation, turned);
    EXPECT_TRUE(Near3(back, V(1, 2, 3), 1e-5f));
}

TEST(Matrix, TransposesAndRowEdits)
{
    Matrix44 t = kGeneral;
    bMatrixTranspose(&t, t);  // out may be m
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(t.m[i][j], kGeneral.m[j][i]);
    bMatrixTransposeInPlace(&t);
    EXPECT_TRUE(NearMatrix(t, kGeneral, 0.0f));

    Matrix44 t3 = kGeneral;
    bMatrix3x3Transpose(&t3, t3);
    EXPECT_EQ(t3.m[0][1], kGeneral.m[1][0]);
    EXPECT_EQ(t3.m[3][0], kGeneral.m[3][0]);
    EXPECT_EQ(t3.m[0][3], kGeneral.m[0][3]);

    // Into itself only row 3's x, y, z change; into another matrix the column is cleaned.
    Matrix44 same = kGeneral;
    bMatrixSetTranslation(&same, 7, 8, 9, same);
    EXPECT_EQ(same.m[0][3], kGeneral.m[0][3]);
    EXPECT_EQ(same.m[3][3], kGeneral.m[3][3]);
    EXPECT_TRUE(Near3(V(same.m[3][0], same.m[3][1], same.m[3][2]), V(7, 8, 9), 0.0f));
    Matrix44 other;
    bMatrixSetTranslation(&other, 7, 8, 9, kGeneral);
    EXPECT_EQ(other.m[1][2], kGeneral.m[1][2]);
    EXPECT_EQ(other.m[0][3], 0.0f);
    EXPECT_EQ(other.m[3][3], 1.0f);

    Matrix44 scaled;
    bMatrixScaleRowsSetTranslation(&scaled, 1, 2, 3, kGeneral, 2, 3, 4);
    EXPECT_EQ(scaled.m[2][1], kGeneral.m[2][1] * 4.0f);
    EXPECT_EQ(scaled.m[2][3], 0.0f);
    EXPECT_TRUE(Near4(V(scaled.m[3][0], scaled.m[3][1], scaled.m[3][2], scaled.m[3][3]), V(1, 2, 3, 1), 0.0f));
}

TEST(Matrix, ScalingRowsAppliesFirstAndScalingAxesAppliesLast)
{
    const Matrix44 m = Affine(0.5f, 1, 1, 1, V(4, 5, 6));
    const Vector3 p = V(1, -2, 3, 1);
    Matrix44 out;
    bMatrixScaleRows(&out, m, 2, 3, 4);
    EXPECT_TRUE(Near4(ReferenceTransform(out, p), ReferenceTransform(m, V(2, -6, 12, 1)), 1e-5f));

    bMatrixScaleAxes(&out, m, V(2, 3, 4));
    const Vector3 moved = ReferenceTransform(m, p);
    EXPECT_TRUE(Near3(ReferenceTransform(out, p), V(moved.x * 2, moved.y * 3, moved.z * 4), 1e-4f));

    Matrix44 translated = m;
    bMatrixPostTranslate(&translated, translated, V(10, 20, 30));
    EXPECT_TRUE(Near3(ReferenceTransform(translated, p), V(moved.x + 10, moved.y + 20, moved.z + 30), 1e-4f));

    Matrix44 s;
    bMatrixScale(&s, kGeneral, -2.0f);
    EXPECT_EQ(s.m[3][3], -3.0f);
    bMatrixScaling(&s, 2, 3, 4);
    bMatrixScaleTranslation(&out, V(1, 2, 3), V(2, 3, 4));
    EXPECT_TRUE(Near4(ReferenceTransform(out, V(1, 1, 1, 1)), V(3, 5, 7, 1), 0.0f));
    EXPECT_TRUE(Near4(ReferenceTransform(s, V(1, 1, 1, 1)), V(2, 3, 4, 1), 0.0f));

    Matrix44 rows = {{{3, 0, 4, 9}, {0, 0, 0, 9}, {0, 2, 0, 9}, {1, 2, 3, 9}}};
    bMatrixNormaliseRows(&rows);
    EXPECT_TRUE(Near4(V(rows.m[0][0], rows.m[0][1], rows.m[0][2], rows.m[0][3]), V(0.6f, 0, 0.8f, 9), 1e-7f));
    EXPECT_TRUE(Near3(V(rows.m[1][0], rows.m[1][1], rows.m[1][2]), V(0, 0, 0), 0.0f));
    EXPECT_TRUE(Near3(V(rows.m[3][0], rows.m[3][1], rows.m[3][2]), V(1, 2, 3), 0.0f));
}

TEST(Matrix, DeterminantsByHand)
{
    // Upper triangular: the product of the diagonal.
    const Matrix44 triangular = {{{2, 5, 7, 1}, {0, 3, 8, 2}, {0, 0, -1, 6}, {0, 0, 0, 4}}};
    EXPECT_FLOAT_EQ(bMatrixDeterminant(triangular), -24.0f);
    Matrix44 swapped = triangular;
    for (int c = 0; c < 4; ++c)
        std::swap(swapped.m[0][c], swapped.m[2][c]);
    EXPECT_FLOAT_EQ(bMatrixDeterminant(swapped), 24.0f);

    const float block[12] = {1, 2, 3, 99, 0, 1, 4, 99, 5, 6, 0, 99};
    EXPECT_FLOAT_EQ(bMatrix3x3Determinant(block), 1.0f);
}

TEST(Matrix, GeneralInverseUndoesTheMatrix)
{
    const Matrix44 matrices[] = {kGeneral, Affine(1.3f, 2, 0.5f, 3, V(-4, 1, 9)),
                                 {{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 2}}}};
    for (const Matrix44& m : matrices) {
        Matrix44 inverse;
        bMatrixInverse(&inverse, m);
        EXPECT_TRUE(NearMatrix(ReferenceProduct(m, inverse), kMatrixIdentity, 1e-5f));
        EXPECT_TRUE(NearMatrix(ReferenceProduct(inverse, m), kMatrixIdentity, 1e-5f));
    }
    const Matrix44 singular = {{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 0, 1}}};
    Matrix44 inverse;
    bMatrixInverse(&inverse, singular);
    bool anyNonFinite = false;
    for (const auto& row : inverse.m)
        for (float e : row)
            anyNonFinite = anyNonFinite || !std::isfinite(e);
    EXPECT_TRUE(anyNonFinite);
}

TEST(Matrix, AffineInverseRejectsSingularPartsAndKeepsTheOutput)
{
    const Matrix44 m = Affine(0.8f, 2, 3, 0.5f, V(3, -2, 7));
    Matrix44 inverse;
    ASSERT_EQ(bMatrixInverseAffine(&inverse, m), 1);
    EXPECT_TRUE(NearMatrix(ReferenceProduct(m, inverse), kMatrixIdentity, 1e-5f));
    Matrix44 unchecked;
    EXPECT_EQ(bMatrixInverseAffineUnchecked(&unchecked, m), &unchecked);
    EXPECT_TRUE(NearMatrix(unchecked, inverse, 1e-5f));

    const Matrix44 singular[] = {
        {{{1, 2, 3, 0}, {0, 0, 0, 0}, {0, 1, 5, 0}, {1, 1, 1, 1}}},  // a zero row
        {{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}}},  // dependent rows
    };
    for (const Matrix44& s : singular) {
        Matrix44 out = kGeneral;
        EXPECT_EQ(bMatrixInverseAffine(&out, s), 0);
        EXPECT_TRUE(NearMatrix(out, kGeneral, 0.0f));
    }

    // Determinant 1e-18, but nothing cancelled: a valid inverse.
    Matrix44 small;
    bMatrixScaling(&small, 1e-6f, 1e-6f, 1e-6f);
    ASSERT_EQ(bMatrixInverseAffine(&inverse, small), 1);
    EXPECT_NEAR(inverse.m[1][1], 1e6f, 1.0f);
    EXPECT_EQ(inverse.m[1][0], 0.0f);
}

TEST(Matrix, DecomposeFindsTranslationScaleAndRotation)
{
    Quaternion q;
    bQuatFromAxisAngle(&q, V(0.6f, 0, 0.8f), 1.2f);
    Matrix44 rotation, scaled;
    bQuatToMatrix(&rotation, q);
    bMatrixScaleRowsSetTranslation(&scaled, 4, 5, 6, rotation, 2, 3, 0.5f);

    Vector3 translation, scale;
    Quaternion found;
    bMatrixDecompose(scaled, &translation, &scale, &found);
    EXPECT_TRUE(Near4(translation, V(4, 5, 6, 1), 0.0f));
    EXPECT_TRUE(Near4(scale, V(2, 3, 0.5f, 1), 1e-5f));
    EXPECT_TRUE(test_support::SameRotation(found, q, 1e-5f));

    // Null outputs are skipped.
    bMatrixDecompose(scaled, nullptr, nullptr, &found);
    EXPECT_TRUE(test_support::SameRotation(found, q, 1e-5f));
}

TEST(Matrix, DecomposeOfAMirrorNegatesTheScales)
{
    Matrix44 mirror;
    bMatrixScaling(&mirror, -1, 1, 1);
    Vector3 scale;
    Quaternion rotation;
    bMatrixDecompose(mirror, nullptr, &scale, &rotation);
    EXPECT_TRUE(Near4(scale, V(-1, -1, -1, 1), 0.0f));
    EXPECT_TRUE(test_support::NearQuat(rotation, {1, 0, 0, 0}, 1e-6f));
}

TEST(Matrix, DecomposeReplacesAZeroRowByItsAxis)
{
    const Matrix44 m = {{{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}};
    Vector3 scale;
    Quaternion rotation;
    bMatrixDecompose(m, nullptr, &scale, &rotation);
    EXPECT_TRUE(Near4(scale, V(2, 0, 3, 1), 0.0f));
    EXPECT_TRUE(test_support::SameRotation(rotation, {0, 0, 0, 1}, 1e-6f));
}

TEST(Matrix, LookAtAlongADirection)
{
    Matrix44 m;
    bdBuildLookAtMatrix(&m, V(0, 1, 0), nullptr);
    EXPECT_TRUE(Near3(V(m.m[0][0], m.m[0][1], m.m[0][2]), V(0, 0, 1), 0.0f));
    EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(0, -1, 0), 0.0f));

    const Vector3 up = V(0, 1, 0);
    for (const Vector3& d : {V(1, 0, 0), V(1, 2, -3), V(-0.2f, -0.3f, 5)})
        for (const Vector3* u : {(const Vector3*)nullptr, &up}) {
            bdBuildLookAtMatrix(&m, d, u);
            Vector3 unit;
            bVectorNormalise(&unit, d);
            const Vector3 r0 = V(m.m[0][0], m.m[0][1], m.m[0][2]);
            const Vector3 r1 = V(m.m[1][0], m.m[1][1], m.m[1][2]);
            const Vector3 r2 = V(m.m[2][0], m.m[2][1], m.m[2][2]);
            EXPECT_TRUE(Near3(r2, V(-unit.x, -unit.y, -unit.z), 1e-6f));
            EXPECT_NEAR(bVector3Dot(r0, r0), 1.0f, 1e-5f);
            EXPECT_NEAR(bVector3Dot(r1, r1), 1.0f, 1e-5f);
            EXPECT_NEAR(bVector3Dot(r0, r1), 0.0f, 1e-5f);
            EXPECT_NEAR(bVector3Dot(r0, r2), 0.0f, 1e-5f);
            EXPECT_NEAR(bMatrixDeterminant(m), 1.0f, 1e-5f);
            if (u) {
                EXPECT_NEAR(r0.y, 0.0f, 1e-6f);  // x stays horizontal under a vertical up
            }
        }

    // A zero direction builds from the zero vector without trapping.
    bdBuildLookAtMatrix(&m, V(0, 0, 0), nullptr);
    EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(0, 0, 0), 0.0f));
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(Matrix, LookAtAPointFacesTheTarget)
{
    Matrix44 m;
    bMatrixLookAtPoint(&m, V(0, 0, 0), V(1, 0, 0), 0.0f);
    EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(1, 0, 0), 1e-6f));
    EXPECT_TRUE(Near4(V(m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]), V(0, 0, 0, 1), 0.0f));

    const Vector3 position = V(1, 2, 3);
    for (const Vector3& target : {V(4, 6, 3), V(1, 2, -5), V(-3, 0, 7), V(1, 9, 3.5f), V(1, -9, 3)}) {
        bMatrixLookAtPoint(&m, position, target, 0.0f);
        Vector3 unit;
        bVectorNormalise(&unit, V(target.x - position.x, target.y - position.y, target.z - position.z));
        EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), unit, 2e-3f));
        EXPECT_TRUE(Near3(V(m.m[3][0], m.m[3][1], m.m[3][2]), position, 0.0f));
    }
    // Straight down: the pitch fallback, no division by a zero horizontal length.
    bMatrixLookAtPoint(&m, V(0, 5, 0), V(0, 0, 0), 0.0f);
    EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(0, -1, 0), 1e-6f));
}

TEST(Matrix, TwoAngleBuildersComposeTheirRotations)
{
    for (float a : {-1.0f, 0.0f, 0.4f})
        for (float b : {-2.5f, 0.3f, 1.4f}) {
            Matrix44 ry, rx, pitchYaw;
            bMatrixRotationY(&ry, b);
            bMatrixFromPitchYaw(&rx, a, 0.0f);  // Rx(a) alone
            bMatrixFromPitchYaw(&pitchYaw, a, b);
            EXPECT_TRUE(NearMatrix(pitchYaw, ReferenceProduct(rx, ry), 1e-6f));
            Matrix44 fast;
            bMatrixFromYawPitchFast(&fast, a, b);
            EXPECT_TRUE(NearMatrix(fast, ReferenceProduct(ry, rx), 3e-3f));
        }
}

TEST(Matrix, NodeTransformScalesThenAppliesNodeThenParent)
{
    const Matrix44 parent = Affine(0.3f, 1, 1, 1, V(10, 0, 0));
    const Matrix44 node = Affine(-0.9f, 1, 1, 1, V(0, 2, 0));
    Matrix44 out;
    bTransformPointQuatPos(&out, parent, node, V(2, 3, 4));
    const Vector3 p = V(1, 1, -1, 1);
    const Vector3 expected = ReferenceTransform(parent, ReferenceTransform(node, V(2, 3, -4, 1)));
    EXPECT_TRUE(Near3(ReferenceTransform(out, p), expected, 1e-5f));
}

} // namespace
