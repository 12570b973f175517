// Matrix products, point transforms and quaternion slerp from the maths library against the
// same operations written plainly, compiled with the same flags, in the same run.
// Prints ns per operation and the plain/library ratio (above 1: the library is faster).

#include "maths/matrix.h"
#include "maths/quaternion.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kItems = 1024;
constexpr int kRounds = 2000;

// Keeps results alive so the loops are not optimised away.
volatile float gSink;

// Plain forms: the element formulas as loops.
void PlainMultiply(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += b.m[i][k] * a.m[k][j];
            out->m[i][j] = sum;
        }
}

void PlainTransform(Vector4* out, const Matrix44& m, const Vector4& v)
{
    const float in[3] = {v.x, v.y, v.z};
    float r[4];
    for (int j = 0; j < 4; ++j) {
        float sum = m.m[3][j];
        for (int k = 0; k < 3; ++k)
            sum += in[k] * m.m[k][j];
        r[j] = sum;
    }
    *out = {r[0], r[1], r[2], r[3]};
}

void PlainSlerp(Quaternion* out, const Quaternion& a, const Quaternion& b, float t)
{
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float sign = 1.0f;
    if (d < 0.0f) {
        sign = -1.0f;
        d = -d;
    }
    float w0 = 1.0f - t, w1 = t;
    if (d < 0.99999f) {
        const float theta = std::acos(d);
        const float k = 1.0f / std::sin(theta);
        w0 = std::sin((1.0f - t) * theta) * k;
        w1 = std::sin(t * theta) * k;
    }
    w1 *= sign;
    *out = {a.x * w0 + b.x * w1, a.y * w0 + b.y * w1, a.z * w0 + b.z * w1, a.w * w0 + b.w * w1};
}

template <typename Body>
double NsPerOperation(Body body)
{
    body();  // warm the caches
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round)
        body();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / (double(kRounds) * kItems);
}

void Report(const char* name, double library, double plain)
{
    std::printf("%-18s library %7.2f ns   plain %7.2f ns   ratio %5.2f\n", name, library, plain, plain / library);
}

} // namespace

int main()
{
    std::vector<Matrix44> left(kItems), right(kItems), products(kItems);
    std::vector<Vector4> points(kItems), moved(kItems);
    std::vector<Quaternion> from(kItems), to(kItems), blended(kItems);
    for (int i = 0; i < kItems; ++i) {
        const float f = float(i) * 0.01f;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                left[i].m[r][c] = std::sin(f + float(4 * r + c));
                right[i].m[r][c] = std::cos(f * 0.5f + float(4 * r + c));
            }
        points[i] = {f, 1.0f - f, 2.0f * f, 1.0f};
        bQuatFromAxisAngle(&from[i], {0.6f, 0.0f, 0.8f, 0.0f}, f);
        bQuatFromAxisAngle(&to[i], {0.0f, 1.0f, 0.0f, 0.0f}, 2.0f - f);
    }

    const double multiplyLibrary = NsPerOperation([&] {
        for (int i = 0; i < kItems; ++i)
            bMatrixMultiply(&products[i], left[i], right[i]);
        gSink = products[kItems / 2].m[1][2];
    });
    const double multiplyPlain = NsPerOperation([&] {
        for (int i = 0; i < kItems; ++i)
            PlainMultiply(&products[i], left[i], right[i]);
        gSink = products[kItems / 2].m[1][2];
    });
    const double transformLibrary = NsPerOperation([&] {
        for (int i = 0; i < kItems; ++i)
            bMatrixTransformVector4(&moved[i], left[i & 63], points[i]);
        gSink = moved[kItems / 2].y;
    });
    const double transformPlain = NsPerOperation([&] {
        for (int i = 0; i < kItems; ++i)
            PlainTransform(&moved[i], left[i & 63], points[i]);
        gSink = moved[kItems / 2].y;
    });
    const double slerpLibrary = NsPerOperation([&] {
        for (int i = 0; i < kItems; ++i)
            bQuatSlerp(&blended[i], from[i], to[i], 0.3f);
        gSink = blended[kItems / 2].w;
    });
    const double slerpPlain = NsPerOperation([&] {
        for (int i = 0; i < kItems; ++i)
            PlainSlerp(&blended[i], from[i], to[i], 0.3f);
        gSink = blended[kItems / 2].w;
    });

    Report("bMatrixMultiply", multiplyLibrary, multiplyPlain);
    Report("point transform", transformLibrary, transformPlain);
    Report("bQuatSlerp", slerpLibrary, slerpPlain);
    return 0;
}
