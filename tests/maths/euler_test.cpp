#include "maths/euler.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::NearMatrix;
using test_support::ReferenceProduct;

// Elementary rotations written out in the row-vector convention.
Matrix44 Rx(float a)
{
    const float s = std::sin(a), c = std::cos(a);
    return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

Matrix44 Ry(float b)
{
    const float s = std::sin(b), c = std::cos(b);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

Matrix44 Rz(float c)
{
    const float s = std::sin(c), k = std::cos(c);
    return {{{k, s, 0, 0}, {-s, k, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

using Builder = void (*)(Matrix44*, float, float, float);
using Extractor = int (*)(const Matrix44&, float*, float*, float*);

// Rotations of one order, in the order they apply.
Matrix44 OrderProduct(EulerOrder order, float a, float b, float c)
{
    const Matrix44 x = Rx(a), y = Ry(b), z = Rz(c);
    const Matrix44* parts[3] = {};
    switch (order) {
    case kEulerXYZ: parts[0] = &x, parts[1] = &y, parts[2] = &z; break;
    case kEulerXZY: parts[0] = &x, parts[1] = &z, parts[2] = &y; break;
    case kEulerYXZ: parts[0] = &y, parts[1] = &x, parts[2] = &z; break;
    case kEulerYZX: parts[0] = &y, parts[1] = &z, parts[2] = &x; break;
    case kEulerZXY: parts[0] = &z, parts[1] = &x, parts[2] = &y; break;
    case kEulerZYX: parts[0] = &z, parts[1] = &y, parts[2] = &x; break;
    }
    return ReferenceProduct(ReferenceProduct(*parts[0], *parts[1]), *parts[2]);
}

struct OrderCase {
    EulerOrder order;
    Builder build;
    Extractor extract;  // null where the order has none
    int middle;         // 0 a, 1 b, 2 c
    int firstApplied;
};

const OrderCase kOrders[] = {
    {kEulerXYZ, bMatrixFromEulerXYZ, nullptr, 1, 0},
    {kEulerXZY, bMatrixFromEulerXZY, bMatrixToEulerXZY, 2, 0},
    {kEulerYXZ, bMatrixRotationEuler, bMatrixToEulerYXZ, 0, 1},
    {kEulerYZX, bMatrixFromEulerYZX, nullptr, 2, 1},
    {kEulerZXY, bMatrixFromEulerAngles, bMatrixToEulerAngles, 0, 2},
    {kEulerZYX, bMatrixFromEulerZYX, bMatrixToEulerZYX, 1, 2},
};

TEST(Euler, BuildersEqualTheProductOfTheirRotations)
{
    const float sets[][3] = {{0.3f, -1.1f, 2.0f}, {-2.5f, 0.7f, -0.2f}};
    for (const OrderCase& o : kOrders)
        for (const float* angles : sets) {
            Matrix44 built = kMatrixIdentity;
            built.m[0][3] = 5.0f;
            built.m[3][1] = 5.0f;
            o.build(&built, angles[0], angles[1], angles[2]);
            EXPECT_TRUE(NearMatrix(built, OrderProduct(o.order, angles[0], angles[1], angles[2]), 1e-6f))
                << o.order;
        }
    Matrix44 zxy, pitchYaw;
    bMatrixFromEulerAngles(&zxy, 0.4f, -0.9f, 0.0f);
    bMatrixFromPitchYaw(&pitchYaw, 0.4f, -0.9f);
    EXPECT_TRUE(NearMatrix(zxy, pitchYaw, 1e-7f));
}

TEST(Euler, ExtractorsReturnTheAnglesOfRegularMatrices)
{
    const float sets[][3] = {{0.3f, -1.1f, 2.0f}, {-1.2f, 0.4f, -3.0f}, {1.5f, 3.1f, 0.1f}, {0, 0, 0}};
    for (const OrderCase& o : kOrders) {
        if (!o.extract)
            continue;
        for (const float* set : sets) {
            float angles[3] = {set[0], set[1], set[2]};
            // Keep the middle angle inside the regular range.
            if (std::fabs(angles[o.middle]) > 1.5f)
                angles[o.middle] = std::copysign(1.5f, angles[o.middle]);
            Matrix44 m;
            o.build(&m, angles[0], angles[1], angles[2]);
            float a = 9, b = 9, c = 9;
            EXPECT_EQ(o.extract(m, &a, &b, &c), 1) << o.order;
            EXPECT_NEAR(a, angles[0], 2e-5f) << o.order;
            EXPECT_NEAR(b, angles[1], 2e-5f) << o.order;
            EXPECT_NEAR(c, angles[2], 2e-5f) << o.order;
        }
    }
}

TEST(Euler, PolesFoldTheFirstAngleIntoTheLast)
{
    Matrix44 m;
    float a = 9, b = 9, c = 9;
    bMatrixFromEulerZYX(&m, 0.4f, kHalfPi, 0.3f);
    EXPECT_EQ(bMatrixToEulerZYX(m, &a, &b, &c), 0);
    EXPECT_NEAR(a, 0.7f, 1e-3f);
    EXPECT_NEAR(b, kHalfPi, 1e-3f);
    EXPECT_EQ(c, 0.0f);
    bMatrixFromEulerZYX(&m, 0.4f, -kHalfPi, 0.3f);
    EXPECT_EQ(bMatrixToEulerZYX(m, &a, &b, &c), 0);
    EXPECT_NEAR(a, 0.1f, 1e-3f);
    EXPECT_NEAR(b, -kHalfPi, 1e-3f);
    EXPECT_EQ(c, 0.0f);

    // Every extractor: at either pole the returned angles rebuild the matrix.
    for (const OrderCase& o : kOrders) {
        if (!o.extract)
            continue;
        for (float pole : {kHalfPi, -kHalfPi, 1.5704f, -1.5704f}) {
            float angles[3] = {0.4f, -0.8f, 0.3f};
            angles[o.middle] = pole;
            o.build(&m, angles[0], angles[1], angles[2]);
            float out[3] = {9, 9, 9};
            EXPECT_EQ(o.extract(m, &out[0], &out[1], &out[2]), 0) << o.order << " " << pole;
            EXPECT_EQ(out[o.firstApplied], 0.0f);
            Matrix44 rebuilt;
            o.build(&rebuilt, out[0], out[1], out[2]);
            EXPECT_TRUE(NearMatrix(rebuilt, m, 1e-3f, 3)) << o.order << " " << pole;
        }
    }
}

TEST(Euler, PoleThresholdSeparatesRegularFromPole)
{
    for (const OrderCase& o : kOrders) {
        if (!o.extract)
            continue;
        float angles[3] = {0.2f, 0.2f, 0.2f};
        Matrix44 m;
        angles[o.middle] = 1.5702f;
        o.build(&m, angles[0], angles[1], angles[2]);
        EXPECT_EQ(o.extract(m, nullptr, nullptr, nullptr), 1) << o.order;
        angles[o.middle] = 1.5703f;
        o.build(&m, angles[0], angles[1], angles[2]);
        EXPECT_EQ(o.extract(m, nullptr, nullptr, nullptr), 0) << o.order;
    }
}

TEST(Euler, ExtractorsSkipNullOutputs)
{
    Matrix44 m;
    bMatrixFromEulerAngles(&m, 0.1f, 0.2f, 0.3f);
    float b = 9;
    EXPECT_EQ(bMatrixToEulerAngles(m, nullptr, &b, nullptr), 1);
    EXPECT_NEAR(b, 0.2f, 1e-6f);
    float a = 9, c = 9;
    EXPECT_EQ(bQuatToEulerYXZ({0, 0, 0, 1}, &a, nullptr, &c), 1);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(c, 0.0f);
}

struct QuatOrder {
    void (*build)(Quaternion*, float, float, float);
    Builder matrix;
    int (*extract)(const Quaternion&, float*, float*, float*);
};

const QuatOrder kQuatOrders[] = {
    {bQuatFromEulerAngles, bMatrixFromEulerAngles, bQuatToEulerAngles},
    {bQuatFromEulerZYX, bMatrixFromEulerZYX, bQuatToEulerZYX},
    {bQuatFromEulerYXZ, bMatrixRotationEuler, bQuatToEulerYXZ},
    {bQuatFromEulerXYZ, bMatrixFromEulerXYZ, nullptr},
};

TEST(Euler, QuaternionBuildersTurnTheOtherWayFromTheMatrices)
{
    for (const QuatOrder& o : kQuatOrders) {
        Quaternion q;
        o.build(&q, 0.2f, -0.5f, 1.0f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
        Matrix44 fromQuat, expected;
        bQuatToMatrix(&fromQuat, q);
        o.matrix(&expected, -0.2f, 0.5f, -1.0f);
        EXPECT_TRUE(NearMatrix(fromQuat, expected, 1e-6f));

        if (!o.extract)
            continue;
        float a = 9, b = 9, c = 9;
        EXPECT_EQ(o.extract(q, &a, &b, &c), 1);
        EXPECT_NEAR(a, 0.2f, 1e-5f);
        EXPECT_NEAR(b, -0.5f, 1e-5f);
        EXPECT_NEAR(c, 1.0f, 1e-5f);
    }
}

TEST(Euler, XzyQuaternionExtractionRebuildsThroughTheMatrix)
{
    Quaternion q;
    bQuatFromAxisAngle(&q, {0.48f, 0.6f, -0.64f, 0}, 1.3f);  // a unit axis
    float a = 9, b = 9, c = 9;
    EXPECT_EQ(bQuatToEulerAngles2(q, &a, &b, &c), 1);
    Matrix44 fromQuat, rebuilt;
    bQuatToMatrix(&fromQuat, q);
    bMatrixFromEulerXZY(&rebuilt, -a, -b, -c);
    EXPECT_TRUE(NearMatrix(rebuilt, fromQuat, 1e-5f));
}

} // namespace
