#include "engine/collision/shape_mass.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include "support/case_names.h"
#include "support/collision_shapes.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

namespace {

using test_support::FiniteXYZ;
using test_support::Near3;
using test_support::Near4;

constexpr float kMassTolerance = 1e-4f;
constexpr float kSphereFactor = 4.1887903f;

Quaternion AxisAngle(float x, float y, float z, float angle)
{
    Quaternion q;
    bQuatFromAxisAngle(&q, {x, y, z, 0.0f}, angle);
    return q;
}

// A record of any kind, big enough for the largest.
struct Record {
    alignas(16) unsigned char bytes[64];
    template <class T>
    T* As()
    {
        static_assert(sizeof(T) <= sizeof bytes);
        return reinterpret_cast<T*>(bytes);
    }
};

CollShape ShapeWithMass(int32_t kind, void* data, float mass)
{
    CollShape shape;
    collShapeSetup(&shape, kind, data, mass, nullptr, 0, nullptr);
    return shape;
}

// The derived values each kind is given, with the numbers worked out by hand.
struct KindCase {
    const char* name;
    int32_t kind;
    void (*make)(Record* record);
    Vector3 centreOfMass;
    float radius;
    float volume;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

const CollTriangle kListTriangles[2] = {
    {{{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}}, {0, 0, 1, 0}},
    {{{0, 0, 2, 1}, {2, 0, 2, 1}, {0, 2, 2, 1}}, {0, 0, 1, 0}},
};
CollTriangle g_listTriangles[2];
CollSphere g_setSpheres[2];

const KindCase kKindCases[] = {
    {"point", kCollKindPoint, [](Record* r) { *r->As<CollPoint>() = {{1, 2, 3, 1}}; }, {1, 2, 3, 1}, 1.0f, 0.0f},
    {"segment", kCollKindSegment, [](Record* r) { *r->As<CollSegment>() = {{0, 0, 0, 1}, {4, 0, 0, 1}}; },
     {2, 0, 0, 1}, 2.0f, 0.0f},
    // Centroid (1, 1, 0); the corner (2, -1) or (-1, 2) from it is the farthest, sqrt 5 away.
    {"triangle", kCollKindTriangle,
     [](Record* r) { *r->As<CollTriangle>() = {{{0, 0, 0, 1}, {3, 0, 0, 1}, {0, 3, 0, 1}}, {0, 0, 1, 0}}; },
     {1, 1, 0, 1}, std::sqrt(5.0f), 0.0f},
    {"plane", kCollKindPlane, [](Record* r) { *r->As<CollPlane>() = {{0, 1, 0}, 3}; }, {0, 0, 0, 1}, 1e18f, 0.0f},
    {"cylinder", kCollKindCylinder, [](Record* r) { *r->As<CollCylinder>() = {{1, 0, 0, 1}, 1, 4}; },
     {1, 2, 0, 1}, std::sqrt(5.0f), kPi * 4.0f},
    // Half a turn about x carries the half height (0, 2, 0) to (0, -2, 0).
    {"framed_cylinder", kCollKindCylinderFrame,
     [](Record* r) { *r->As<CollCylinderFrame>() = {{0, 0, 0, 1}, AxisAngle(1, 0, 0, kPi), 1, 4}; },
     {0, -2, 0, 1}, std::sqrt(5.0f), kPi * 4.0f},
    {"box", kCollKindAABox, [](Record* r) { *r->As<CollAABox>() = {{2, 2, 2, 1}, {4, 6, 8, 1}}; }, {3, 4, 5, 1},
     std::sqrt(14.0f), 48.0f},
    {"oriented_box", kCollKindOrientedBox,
     [](Record* r) { *r->As<CollOrientedBox>() = {{1, 1, 1, 1}, {0, 0, 0, 1}, {1, 2, 2, 0}}; }, {1, 1, 1, 1}, 3.0f,
     32.0f},
    {"sphere", kCollKindSphere, [](Record* r) { *r->As<CollSphere>() = {{0, 5, 0, 1}, 2}; }, {0, 5, 0, 1}, 2.0f,
     kSphereFactor * 8.0f},
    {"capsule", kCollKindCapsule, [](Record* r) { *r->As<CollCapsule>() = {{0, 0, 0, 1}, 1, 2}; }, {0, 1, 0, 1},
     std::sqrt(5.0f), kPi * 2.0f + kSphereFactor},
    {"framed_capsule", kCollKindCapsuleFrame,
     [](Record* r) { *r->As<CollCapsuleFrame>() = {{0, 0, 0, 1}, AxisAngle(1, 0, 0, kPi), 1, 2}; }, {0, -1, 0, 1},
     2.0f, kPi * 2.0f + kSphereFactor},
    {"cone", kCollKindCone, [](Record* r) { *r->As<CollCone>() = {{0, 0, 0, 1}, 3, 4}; }, {0, 2, 0, 1},
     std::sqrt(13.0f), kPi / 3.0f * 36.0f},
    {"framed_cone", kCollKindConeFrame,
     [](Record* r) { *r->As<CollConeFrame>() = {{0, 0, 0, 1}, AxisAngle(1, 0, 0, kPi), 3, 4}; }, {0, -2, 0, 1},
     std::sqrt(13.0f), kPi / 3.0f * 36.0f},
    {"none", kCollKindNone, nullptr, {0, 0, 0, 1}, 1.0f, 0.0f},
    {"unbounded", kCollKindUnbounded, nullptr, {0, 0, 0, 1}, 1e18f, 0.0f},
    // Weights 1/9 and 8/9 put the centre of mass at x = 8; the far sphere reaches 8 + 1.
    {"sphere_set", kCollKindSphereSet,
     [](Record* r) {
         g_setSpheres[0] = {{0, 0, 0, 1}, 1};
         g_setSpheres[1] = {{9, 0, 0, 1}, 2};
         *r->As<CollSphereSet>() = {2, g_setSpheres};
     },
     {8, 0, 0, 1}, 9.0f, kSphereFactor * 9.0f},
    // Corners' mean (2/3, 2/3, 1); the corners (2, 0, z) and (0, 2, z) are the farthest.
    {"triangle_list", kCollKindTriListAlt,
     [](Record* r) {
         std::memcpy(g_listTriangles, kListTriangles, sizeof kListTriangles);
         *r->As<CollTriList>() = {2, 0.0f, 0, {0, 0, 0, 1}, g_listTriangles, nullptr};
     },
     {2.0f / 3.0f, 2.0f / 3.0f, 1, 1}, std::sqrt(29.0f / 9.0f), kSphereFactor * std::pow(29.0f / 9.0f, 1.5f)},
};

class CollShapeDerivedValues : public ::testing::TestWithParam<KindCase> {};

TEST_P(CollShapeDerivedValues, CentreOfMassRadiusAndVolume)
{
    const KindCase& c = GetParam();
    Record record = {};
    if (c.make)
        c.make(&record);
    const CollShape shape = ShapeWithMass(c.kind, c.make ? record.bytes : nullptr, 1.0f);
    EXPECT_TRUE(Near4(shape.centreOfMass, c.centreOfMass, kMassTolerance));
    EXPECT_TRUE(Near4(shape.centre, c.centreOfMass, kMassTolerance));
    EXPECT_NEAR(shape.radius, c.radius, c.radius * 1e-6f);
    EXPECT_NEAR(shape.volume, c.volume, kMassTolerance);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CollShapeDerivedValues, ::testing::ValuesIn(kKindCases),
                         test_support::CaseNameFrom(&KindCase::name));

TEST(CollShapeMass, BoxEndsAboutItsCentreOfMass)
{
    CollAABox box = {{2, 2, 2, 1}, {4, 6, 8, 1}};
    const CollShape shape = ShapeWithMass(kCollKindAABox, &box, 1.0f);
    EXPECT_TRUE(Near3(box.min, {-1, -2, -3, 0}, 0.0f));
    EXPECT_TRUE(Near3(box.max, {1, 2, 3, 0}, 0.0f));
    EXPECT_TRUE(Near4(shape.centreOfMass, {3, 4, 5, 1}, 0.0f));
    EXPECT_EQ(shape.volume, 48.0f);
}

TEST(CollShapeMass, SphereSetCentresMoveByTheWeightedMean)
{
    CollSphere spheres[2] = {{{0, 0, 0, 1}, 1}, {{9, 0, 0, 1}, 2}};
    CollSphereSet set = {2, spheres};
    const CollShape shape = ShapeWithMass(kCollKindSphereSet, &set, 9.0f);
    EXPECT_NEAR(shape.centreOfMass.x, 8.0f, kMassTolerance);
    EXPECT_NEAR(spheres[0].centre.x, -8.0f, kMassTolerance);
    EXPECT_NEAR(spheres[1].centre.x, 1.0f, kMassTolerance);
    // Masses 1 and 8 by volume: moments 0.4 and 12.8 plus 1 * 8^2 and 8 * 1^2 off the x axis.
    EXPECT_NEAR(shape.inertia.m[0][0], 13.2f, kMassTolerance);
    EXPECT_NEAR(shape.inertia.m[1][1], 13.2f + 72.0f, 1e-3f);
}

TEST(CollShapeMass, TriangleListWithUnknownSphereIsBoundedWhereItLies)
{
    CollTriangle triangles[2];
    std::memcpy(triangles, kListTriangles, sizeof triangles);
    for (CollTriangle& t : triangles)
        for (Vector3& v : t.vertex)
            v.x += 100.0f;
    CollTriList list = {2, 0.0f, 0, {0, 0, 0, 0}, triangles, nullptr};
    const CollShape shape = ShapeWithMass(kCollKindTriList, &list, 1.0f);
    EXPECT_TRUE(Near3(shape.centre, list.centre, 0.0f));
    EXPECT_NEAR(shape.centre.x, 100.0f + 2.0f / 3.0f, kMassTolerance);
    for (const CollTriangle& t : triangles)
        for (const Vector3& v : t.vertex)
            EXPECT_LE(bVectorDistance(v, shape.centre), shape.radius * (1.0f + 1e-6f));
}

TEST(CollShapeMass, CompoundWithoutChildrenHasNoVolumeRadiusOrOffset)
{
    CollChildFrame frames[2] = {};
    const CollShape shape = ShapeWithMass(kCollKindCompound, frames, 0.0f);
    EXPECT_EQ(shape.volume, 0.0f);
    EXPECT_EQ(shape.radius, 0.0f);
    EXPECT_TRUE(Near4(shape.centre, {0, 0, 0, 1}, 0.0f));
}

TEST(CollShapeMass, ZeroMassGetsNoInverseAndTheTensorOfMassTen)
{
    CollSphere sphere = {{0, 0, 0, 1}, 2};
    const CollShape shape = ShapeWithMass(kCollKindSphere, &sphere, 0.0f);
    EXPECT_EQ(shape.inverseMass, 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(shape.inertia.m[i][i], 0.4f * 10.0f * 4.0f, kMassTolerance);
        EXPECT_NEAR(shape.inverseInertia.m[i][i], 1.0f / 16.0f, 1e-6f);
    }
    EXPECT_NE(shape.flags & kCollShapeEqualMoments, 0u);
    EXPECT_EQ(shape.minMoment, shape.inertia.m[0][0]);
}

TEST(CollShapeMass, ThinRodSmallestMomentIsRaisedToTheLargestOver500)
{
    CollCylinder rod = {{0, 0, 0, 1}, 0.01f, 10.0f};
    const CollShape shape = ShapeWithMass(kCollKindCylinder, &rod, 1.0f);
    // The axis is y: the axial moment m r^2 / 2 = 5e-5 lies far below the transverse ones.
    const float transverse = shape.inertia.m[0][0];
    EXPECT_NEAR(transverse, 0.25f * 1e-4f + 100.0f / 12.0f, kMassTolerance);
    EXPECT_EQ(shape.inertia.m[2][2], transverse);
    EXPECT_EQ(shape.inertia.m[1][1], transverse / 500.0f);
    EXPECT_EQ(shape.minMoment, transverse / 500.0f);
}

// The moment about direction u of a tensor: u T u^T.
float MomentAbout(const Matrix44& t, const Vector3& u)
{
    const float v[3] = {u.x, u.y, u.z};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += v[i] * t.m[i][j] * v[j];
    return sum;
}

// The box's moments about its own axes, full sizes 2, 4 and 6 with mass 12.
constexpr float kBoxMoments[3] = {52.0f, 40.0f, 20.0f};

CollShape TurnedBox(const Quaternion& rotation)
{
    static CollOrientedBox box;
    box = {{0, 0, 0, 1}, rotation, {1, 2, 3, 0}};
    return ShapeWithMass(kCollKindOrientedBox, &box, 12.0f);
}

TEST(CollShapeMass, FramedBoxTensorIsTurnedOnlyWhenItsFrameIsTurned)
{
    const CollShape straight = TurnedBox(kQuatIdentity);
    const CollShape slight = TurnedBox(AxisAngle(0, 0, 1, 5.0f * kPi / 180.0f));
    for (const CollShape* shape : {&straight, &slight})
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(shape->inertia.m[i][j], i == j ? kBoxMoments[i] : 0.0f) << i << j;

    // A quarter turn about y exchanges the x and z moments.
    const CollShape quarter = TurnedBox(AxisAngle(0, 1, 0, kPi / 2.0f));
    EXPECT_NEAR(quarter.inertia.m[0][0], kBoxMoments[2], kMassTolerance);
    EXPECT_NEAR(quarter.inertia.m[1][1], kBoxMoments[1], kMassTolerance);
    EXPECT_NEAR(quarter.inertia.m[2][2], kBoxMoments[0], kMassTolerance);
}

TEST(CollShapeMass, TurnedTensorKeepsTheMomentsAboutTheTurnedAxes)
{
    const Quaternion turn = AxisAngle(0.3f, 0.5f, 0.81240386f, 0.7f);
    const CollShape shape = TurnedBox(turn);
    Matrix44 rows;
    bQuatToMatrix(&rows, turn);
    for (int axis = 0; axis < 3; ++axis) {
        const Vector3 u = {rows.m[axis][0], rows.m[axis][1], rows.m[axis][2], 0.0f};
        EXPECT_NEAR(MomentAbout(shape.inertia, u), kBoxMoments[axis], 1e-3f) << axis;
    }
    EXPECT_GT(std::fabs(shape.inertia.m[0][1]), 1.0f);
}

TEST(CollShapeMass, CompoundKeepsTheProductsOfATurnedChild)
{
    static CollOrientedBox box;
    box = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 2, 3, 0}};
    CollShape child;
    collShapeSetup(&child, kCollKindOrientedBox, &box, 12.0f, nullptr, 0, nullptr);
    const Quaternion turn = AxisAngle(0, 0, 1, kPi / 6.0f);
    CollShape* compound = collShapeAddChild(nullptr, &child, nullptr, &turn, 1, nullptr);
    ASSERT_NE(compound, nullptr);
    Matrix44 rows;
    bQuatToMatrix(&rows, turn);
    for (int axis = 0; axis < 3; ++axis) {
        const Vector3 u = {rows.m[axis][0], rows.m[axis][1], rows.m[axis][2], 0.0f};
        EXPECT_NEAR(MomentAbout(compound->inertia, u), kBoxMoments[axis], 1e-3f) << axis;
    }
    collShapeRelease(compound);
}

struct TensorCase {
    const char* name;
    float t[3][3];
    float inverse[3][3];  // expected for diagonal tensors; ignored when checkProduct
    bool equalMoments;
    float minMoment;
    bool checkProduct;   // inverse x tensor is the identity
};

void PrintTo(const TensorCase& c, std::ostream* os)
{
    *os << c.name;
}

const TensorCase kTensorCases[] = {
    {"equal_diagonal", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}}, true, 2, false},
    {"unequal_diagonal", {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}}, {{1, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.25f}}, false, 1, false},
    {"zero_moment", {{0, 0, 0}, {0, 2, 0}, {0, 0, 4}}, {{0, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.25f}}, false, 0, false},
    {"all_zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true, 0, false},
    {"moment_too_small_to_invert", {{1e-40f, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false,
     1e-40f, false},
    {"singular_full", {{1, 1, 0}, {1, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, false, 1, false},
    {"full", {{4, -1, 0}, {-1, 3, 0.5f}, {0, 0.5f, 2}}, {}, false, 2, true},
};

class CollShapeStoredInertia : public ::testing::TestWithParam<TensorCase> {};

TEST_P(CollShapeStoredInertia, StoresTheInverseAndTheSmallestMoment)
{
    const TensorCase& c = GetParam();
    Matrix44 tensor = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            tensor.m[i][j] = c.t[i][j];
    tensor.m[3][3] = 1.0f;
    CollShape shape = {};
    shape.flags = kCollShapeEqualMoments | kCollShapeOwnsData;
    CollShapeSetInertia(&shape, tensor);

    EXPECT_EQ((shape.flags & kCollShapeEqualMoments) != 0, c.equalMoments);
    EXPECT_NE(shape.flags & kCollShapeOwnsData, 0u);
    EXPECT_EQ(shape.minMoment, c.minMoment);
    Matrix44 stored;
    CollShapeGetInertia(&shape, &stored);
    EXPECT_TRUE(test_support::NearMatrix(stored, tensor, 0.0f));
    Matrix44 inverse;
    CollShapeGetInverseInertia(&shape, &inverse);
    if (c.checkProduct) {
        const Matrix44 product = test_support::ReferenceProduct(inverse, tensor);
        EXPECT_TRUE(test_support::NearMatrix(product, kMatrixIdentity, 1e-5f, 3));
    } else {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(inverse.m[i][j], c.inverse[i][j], 1e-6f) << i << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Tensors, CollShapeStoredInertia, ::testing::ValuesIn(kTensorCases),
                         test_support::CaseNameFrom(&TensorCase::name));

TEST(CollShapeMass, FullTensorIsClampedToTheLimit)
{
    Matrix44 tensor = {{{1e12f, 1.0f, 0, 0}, {1.0f, 2.0f, 0, 0}, {0, 0, -1e13f, 0}, {0, 0, 0, 1}}};
    CollShape shape = {};
    CollShapeSetInertia(&shape, tensor);
    EXPECT_EQ(shape.inertia.m[0][0], 99999997952.0f);
    EXPECT_EQ(shape.inertia.m[2][2], -99999997952.0f);
    EXPECT_EQ(shape.inertia.m[0][1], 1.0f);
    EXPECT_EQ(shape.minMoment, -99999997952.0f);
}

TEST(CollTriListBounds, CentreIsTheCornersMeanAndRadiusTheFarthestCorner)
{
    CollTriangle triangles[2];
    std::memcpy(triangles, kListTriangles, sizeof triangles);
    CollTriList list = {2, 0.0f, 0, {}, triangles, nullptr};
    collTriListBounds(&list);
    EXPECT_TRUE(Near4(list.centre, {2.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f}, 1e-6f));
    EXPECT_NEAR(list.radius, std::sqrt(29.0f / 9.0f), 1e-6f);

    CollTriList empty = {0, 5.0f, 0, {3, 3, 3, 3}, triangles, nullptr};
    collTriListBounds(&empty);
    EXPECT_TRUE(Near4(empty.centre, {0, 0, 0, 1}, 0.0f));
    EXPECT_EQ(empty.radius, 0.0f);
}

bool FiniteShape(const CollShape& s)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(s.inertia.m[i][j]) || !std::isfinite(s.inverseInertia.m[i][j]))
                return false;
    return FiniteXYZ(s.centre) && FiniteXYZ(s.centreOfMass) && std::isfinite(s.radius) && std::isfinite(s.volume) &&
           std::isfinite(s.inverseMass) && std::isfinite(s.minMoment);
}

// Designer data with zero, negative and inverted sizes and zero masses: finite values in,
// finite values out; non-finite sizes must merely not crash.
TEST(CollShapeMass, BadSizesNeverDivideByZeroOrCrash)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float size : {0.0f, -2.0f, 1e-30f, 1e10f, inf, nan}) {
        for (float mass : {0.0f, 1.0f, -3.0f}) {
            const bool finite = std::isfinite(size);
            CollSphere sphere = {{0, 0, 0, 1}, size};
            CollCylinder cylinder = {{0, 0, 0, 1}, size, size};
            CollCapsuleFrame capsule = {{0, 0, 0, 1}, {0, 0, 0, 1}, size, -size};
            CollAABox inverted = {{size, 1, 1, 1}, {-size, -1, 0, 1}};
            CollOrientedBox box = {{0, 0, 0, 1}, AxisAngle(0, 1, 0, 1.0f), {size, 0, size, 0}};
            CollSphere spheres[2] = {{{0, 0, 0, 1}, size}, {{1, 0, 0, 1}, 0.0f}};
            CollSphereSet set = {2, spheres};
            CollSphereSet emptySet = {0, spheres};
            CollTriList emptyList = {0, 0.0f, 0, {}, nullptr, nullptr};
            CollSegment segment = {{size, 0, 0, 1}, {size, 0, 0, 1}};
            struct {
                int32_t kind;
                void* data;
            } shapes[] = {{kCollKindSphere, &sphere},    {kCollKindCylinder, &cylinder},
                          {kCollKindCone, &cylinder},    {kCollKindCapsuleFrame, &capsule},
                          {kCollKindAABox, &inverted},   {kCollKindOrientedBox, &box},
                          {kCollKindSphereSet, &set},    {kCollKindSphereSet, &emptySet},
                          {kCollKindTriList, &emptyList}, {kCollKindSegment, &segment}};
            for (const auto& s : shapes) {
                const CollShape shape = ShapeWithMass(s.kind, s.data, mass);
                if (finite) {
                    EXPECT_TRUE(FiniteShape(shape)) << "kind " << s.kind << " size " << size << " mass " << mass;
                }
            }
        }
    }
}

} // namespace
