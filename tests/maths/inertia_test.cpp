#include "maths/inertia.h"

#include <gtest/gtest.h>

namespace {

constexpr float kInertiaTolerance = 1e-5f;
constexpr float kUntouched = 42.0f;

Matrix44 Filled(float value)
{
    Matrix44 m;
    for (auto& row : m.m)
        for (float& element : row)
            element = value;
    return m;
}

struct ShapeCase {
    const char* name;
    int kind;
    float mass, a, b, c;
    uint32_t flags;
    float ixx, iyy, izz;
};

// Expected moments worked out by hand from the textbook formulas.
const ShapeCase kShapes[] = {
    {"point", 0, 5.0f, 1.0f, 1.0f, 1.0f, 0, 0.0001f, 0.0001f, 0.0001f},
    {"sphere", 10, 2.0f, 1.0f, 0.0f, 0.0f, 0, 0.8f, 0.8f, 0.8f},
    {"box along z", 8, 12.0f, 1.0f, 2.0f, 3.0f, 0, 13.0f, 10.0f, 5.0f},
    {"box along y", 9, 12.0f, 1.0f, 2.0f, 3.0f, 1, 13.0f, 5.0f, 10.0f},
    {"cylinder along y", 6, 1.0f, 1.0f, 2.0f, 0.0f, 1, 0.5833333f, 0.5f, 0.5833333f},
    {"cylinder along z", 7, 1.0f, 1.0f, 2.0f, 0.0f, 0, 0.5833333f, 0.5833333f, 0.5f},
    {"cone as cylinder", 15, 1.0f, 1.0f, 2.0f, 0.0f, 1, 0.5833333f, 0.5f, 0.5833333f},
    {"segment along x", 1, 1.0f, 6.0f, 0.0f, 0.0f, 0, 0.0001f, 3.0f, 3.0f},
    {"segment along y", 1, 1.0f, 6.0f, 0.0f, 0.0f, 1, 3.0f, 0.0001f, 3.0f},
    // No cylinder: caps only, T = m (3a/8)^2 and A = 0.4 m a^2.
    {"capsule of caps only", 11, 3.0f, 2.0f, 0.0f, 0.0f, 0, 1.6875f, 1.6875f, 4.8f},
    // mc = 0.6, ms = 0.4, d = 1.375: T = 0.6 (0.25 + 1/3) + 0.4 d^2, A = 0.3 + 0.16.
    {"capsule", 12, 1.0f, 1.0f, 2.0f, 0.0f, 0, 1.10625f, 1.10625f, 0.46f},
    {"capsule along y", 11, 1.0f, 1.0f, 2.0f, 0.0f, 1, 1.10625f, 0.46f, 1.10625f},
};

TEST(ShapeInertiaTensor, MomentsOfEveryShapeKindWithAFormula)
{
    for (const ShapeCase& s : kShapes) {
        Matrix44 out = Filled(kUntouched);
        bShapeInertiaTensor(&out, s.kind, s.mass, s.a, s.b, s.c, s.flags);
        EXPECT_NEAR(out.m[0][0], s.ixx, kInertiaTolerance) << s.name;
        EXPECT_NEAR(out.m[1][1], s.iyy, kInertiaTolerance) << s.name;
        EXPECT_NEAR(out.m[2][2], s.izz, kInertiaTolerance) << s.name;
        const Matrix44 expected = {{{s.ixx, 0, 0, 0}, {0, s.iyy, 0, 0}, {0, 0, s.izz, 0}, {0, 0, 0, 1}}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (i != j || i == 3) {
                    EXPECT_EQ(out.m[i][j], expected.m[i][j]) << s.name << " [" << i << "][" << j << "]";
                }
    }
}

TEST(ShapeInertiaTensor, KindsWithoutAFormulaLeaveTheOutputAlone)
{
    for (int kind : {2, 3, 4, 5, 13, 14, 17, 19, 20}) {
        Matrix44 out = Filled(kUntouched);
        bShapeInertiaTensor(&out, kind, 1.0f, 1.0f, 1.0f, 1.0f, 0);
        for (const auto& row : out.m)
            for (float element : row)
                EXPECT_EQ(element, kUntouched) << "kind " << kind;
    }
}

TEST(InertiaTensor, ElementsAreLaidOutWithNegatedProducts)
{
    Matrix44 out;
    EXPECT_EQ(bInertiaTensorFromElements(&out, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f), &out);
    const Matrix44 expected = {{{1, -4, -5, 0}, {-4, 2, -6, 0}, {-5, -6, 3, 0}, {0, 0, 0, 1}}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(out.m[i][j], expected.m[i][j]) << i << "," << j;
}

TEST(InertiaTensor, PointMassOnTheXAxisAddsOnlyToYAndZ)
{
    Matrix44 total = {};
    const Matrix44 shape = {};
    bInertiaTensorAddOffset(&total, {1, 0, 0, 0}, shape, 1.0f);
    const Matrix44 expected = {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(total.m[i][j], expected.m[i][j]) << i << "," << j;
}

TEST(InertiaTensor, OffsetShapeAddsItsDiagonalAndTheParallelAxisTerms)
{
    Matrix44 total;
    bInertiaTensorFromElements(&total, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    Matrix44 shape = Filled(100.0f);  // only the diagonal is read
    shape.m[0][0] = shape.m[1][1] = shape.m[2][2] = 1.0f;
    const Vector3 offset = {1, 2, 3, 0};
    constexpr float kMass = 2.0f;
    bInertiaTensorAddOffset(&total, offset, shape, kMass);
    // m(y^2+z^2) = 26, m(z^2+x^2) = 20, m(x^2+y^2) = 10; products -mxy = -4, -mxz = -6, -myz = -12.
    const Matrix44 expected = {{{28, -4, -6, 0}, {-4, 22, -12, 0}, {-6, -12, 12, 0}, {0, 0, 0, 1}}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(total.m[i][j], expected.m[i][j]) << i << "," << j;

    float ixx, iyy, izz, pxy, pxz, pyz;
    bInertiaOffsetTerms(&ixx, &iyy, &izz, &pxy, &pxz, &pyz, offset, kMass);
    EXPECT_FLOAT_EQ(ixx, 26.0f);
    EXPECT_FLOAT_EQ(iyy, 20.0f);
    EXPECT_FLOAT_EQ(izz, 10.0f);
    EXPECT_FLOAT_EQ(pxy, -4.0f);
    EXPECT_FLOAT_EQ(pxz, -6.0f);
    EXPECT_FLOAT_EQ(pyz, -12.0f);
}

} // namespace
