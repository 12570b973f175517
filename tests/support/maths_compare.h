#pragma once
// Comparisons and plain reference arithmetic for the maths tests: a reference matrix
// product and point transform written the obvious way, and gtest predicates that print
// both records on failure.

#include "maths/maths_types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace test_support {

inline Vector3 V(float x, float y, float z, float w = 0.0f)
{
    return {x, y, z, w};
}

// Applying p, then q: the plain product p x q.
inline Matrix44 ReferenceProduct(const Matrix44& p, const Matrix44& q)
{
    Matrix44 r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double(p.m[i][k]) * double(q.m[k][j]);
            r.m[i][j] = float(sum);
        }
    return r;
}

// x*row0 + y*row1 + z*row2 + w*row3.
inline Vector3 ReferenceTransform(const Matrix44& m, const Vector3& v)
{
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4];
    for (int j = 0; j < 4; ++j) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += double(in[k]) * double(m.m[k][j]);
        out[j] = float(sum);
    }
    return {out[0], out[1], out[2], out[3]};
}

inline ::testing::AssertionResult Near3(const Vector3& actual, const Vector3& expected, float tolerance)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

inline ::testing::AssertionResult Near4(const Vector3& actual, const Vector3& expected, float tolerance)
{
    if (Near3(actual, expected, tolerance) && std::fabs(actual.w - expected.w) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                         << actual.w << ") vs (" << expected.x << ", " << expected.y << ", "
                                         << expected.z << ", " << expected.w << ")";
}

inline ::testing::AssertionResult NearQuat(const Quaternion& actual, const Quaternion& expected, float tolerance)
{
    return Near4({actual.x, actual.y, actual.z, actual.w}, {expected.x, expected.y, expected.z, expected.w},
                 tolerance);
}

// Equal as rotations: q or -q.
inline ::testing::AssertionResult SameRotation(const Quaternion& actual, const Quaternion& expected,
                                               float tolerance)
{
    if (NearQuat(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return NearQuat(actual, {-expected.x, -expected.y, -expected.z, -expected.w}, tolerance);
}

// Rows r0..r2 over columns 0..2, or all sixteen elements.
inline ::testing::AssertionResult NearMatrix(const Matrix44& actual, const Matrix44& expected, float tolerance,
                                             int size = 4)
{
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            if (!(std::fabs(actual.m[i][j] - expected.m[i][j]) <= tolerance))
                return ::testing::AssertionFailure()
                       << "element [" << i << "][" << j << "] " << actual.m[i][j] << " vs " << expected.m[i][j];
    return ::testing::AssertionSuccess();
}

} // namespace test_support
