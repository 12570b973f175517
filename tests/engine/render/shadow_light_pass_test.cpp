// The light pass's screen-to-slot matrix: a world point seen by the camera at screen (u, v) with
// pre-pass depth d goes, through the matrix and the division by w, to where the light's
// projection puts the same point in its slot, with the light's depth. The expectations project
// each point by hand through both views.

#include "engine/render/shadow_light_pass.h"
#include "engine/render/shadow_map_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

// p x m for a row vector.
std::array<float, 4> PassRow(const std::array<float, 4>& p, const Matrix44& m)
{
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[size_t(c)] += p[size_t(r)] * m.m[r][c];
    return out;
}

// A view that sees from `eye` along its rows' axes: world to view is (p - eye) x axesᵀ.
Matrix44 PassView(const std::array<float, 3>& eye, const float axes[3][3])
{
    Matrix44 v{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v.m[r][c] = axes[c][r];
    for (int c = 0; c < 3; ++c)
        v.m[3][c] = -(eye[0] * axes[c][0] + eye[1] * axes[c][1] + eye[2] * axes[c][2]);
    v.m[3][3] = 1.0f;
    return v;
}

Matrix44 PassProduct(const Matrix44& first, const Matrix44& second)
{
    Matrix44 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out.m[r][c] += first.m[r][k] * second.m[k][c];
    return out;
}

struct PassSlotCase {
    const char* name;
    float left, top, side;
};

const PassSlotCase kPassSlots[] = {
    {"Whole", 0.0f, 0.0f, 1.0f},
    {"UpperRightQuadrant", 0.5f, 0.0f, 0.5f},
    {"QuarterCell", 0.25f, 0.75f, 0.25f},
};

class ShadowScreenToSlotCases : public ::testing::TestWithParam<PassSlotCase> {};

TEST_P(ShadowScreenToSlotCases, APointOnTheScreenLandsWhereTheLightSeesIt)
{
    const PassSlotCase& slot = GetParam();
    // The camera looks along +z from (1, 2, -20); the light along -x from (30, 0, 5), its up +y.
    const float cameraAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float lightAxes[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    Matrix44 cameraProjection, lightProjection;
    ShadowPerspective(&cameraProjection, 1.2f, 0.9f, 0.5f, 200.0f);
    ShadowPerspective(&lightProjection, 1.0f, 1.0f, 10.0f, 100.0f);
    const Matrix44 camera = PassProduct(PassView({1.0f, 2.0f, -20.0f}, cameraAxes), cameraProjection);
    const Matrix44 light = PassProduct(PassView({30.0f, 0.0f, 5.0f}, lightAxes), lightProjection);
    Matrix44 m;
    ASSERT_TRUE(ShadowScreenToSlot(camera, light, slot.left, slot.top, slot.side, &m));

    const std::array<float, 4> points[] = {
        {0.0f, 0.0f, 5.0f, 1.0f}, {3.0f, -2.0f, 10.0f, 1.0f}, {-4.0f, 6.0f, 0.0f, 1.0f}, {10.0f, 1.0f, 20.0f, 1.0f}};
    for (const std::array<float, 4>& p : points) {
        const std::array<float, 4> seen = PassRow(p, camera);
        const std::array<float, 4> screen = {(seen[0] / seen[3] + 1.0f) * 0.5f, (1.0f - seen[1] / seen[3]) * 0.5f,
                                             seen[2] / seen[3], 1.0f};
        const std::array<float, 4> lit = PassRow(p, light);
        const float expectedU = slot.left + slot.side * (lit[0] / lit[3] + 1.0f) * 0.5f;
        const float expectedV = slot.top + slot.side * (1.0f - lit[1] / lit[3]) * 0.5f;
        const float expectedDepth = lit[2] / lit[3];
        const std::array<float, 4> q = PassRow(screen, m);
        ASSERT_NE(q[3], 0.0f);
        const std::string at = "point (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                               std::to_string(p[2]) + ")";
        EXPECT_NEAR(q[0] / q[3], expectedU, 2e-4f) << at;
        EXPECT_NEAR(q[1] / q[3], expectedV, 2e-4f) << at;
        EXPECT_NEAR(q[2] / q[3], expectedDepth, 2e-4f) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, ShadowScreenToSlotCases, ::testing::ValuesIn(kPassSlots),
                         [](const ::testing::TestParamInfo<PassSlotCase>& info) { return std::string(info.param.name); });

TEST(ShadowScreenToSlot, ACameraMatrixWithoutAnInverseGivesNoMatrix)
{
    Matrix44 flat{};  // every point to the origin
    Matrix44 light;
    ShadowPerspective(&light, 1.0f, 1.0f, 10.0f, 100.0f);
    Matrix44 m;
    EXPECT_FALSE(ShadowScreenToSlot(flat, light, 0.0f, 0.0f, 1.0f, &m));
    EXPECT_FALSE(ShadowScreenToWorld(flat, &m));
}

// The shading's world position: a point projected by hand to its screen place and depth comes
// back to itself, for a camera turned about y and one that is not.
TEST(ShadowScreenToWorld, APointOnTheScreenComesBackToWhereItIs)
{
    const float c = std::cos(0.4f), s = std::sin(0.4f);
    const float straight[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float turned[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    for (const auto* axes : {straight, turned}) {
        Matrix44 projection;
        ShadowPerspective(&projection, 1.2f, 0.9f, 0.5f, 200.0f);
        const Matrix44 camera = PassProduct(PassView({1.0f, 2.0f, -20.0f}, axes), projection);
        Matrix44 m;
        ASSERT_TRUE(ShadowScreenToWorld(camera, &m));
        const std::array<float, 4> points[] = {
            {0.0f, 0.0f, 5.0f, 1.0f}, {3.0f, -2.0f, 10.0f, 1.0f}, {-4.0f, 6.0f, 0.0f, 1.0f}, {10.0f, 1.0f, 40.0f, 1.0f}};
        for (const std::array<float, 4>& p : points) {
            const std::array<float, 4> seen = PassRow(p, camera);
            ASSERT_GT(seen[3], 0.0f);
            const std::array<float, 4> screen = {(seen[0] / seen[3] + 1.0f) * 0.5f,
                                                 (1.0f - seen[1] / seen[3]) * 0.5f, seen[2] / seen[3], 1.0f};
            const std::array<float, 4> q = PassRow(screen, m);
            ASSERT_NE(q[3], 0.0f);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(q[size_t(i)] / q[3], p[size_t(i)], 2e-3f * (1.0f + std::fabs(p[size_t(i)])))
                    << "axis " << i << " of (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
        }
    }
}

} // namespace
