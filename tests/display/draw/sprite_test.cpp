// Camera-facing sprites projected from world points, without a device: a 640 x 480 target
// on a 640 x 480 display, the camera at the origin looking down +z with 90 degrees each way,
// near 10 and far 110. Corners, texture coordinates, depth, turned sprites and every culled
// case, with the expected pixels typed from the projection's formulas.

#include "display/draw/draw_2d.h"

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/resources/render_target.h"
#include "display/views/views.h"
#include "support/case_names.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <numbers>
#include <ostream>

namespace {

using test_support::kHalfPi;

class Sprites : public ::testing::Test {
protected:
    void SetUp() override
    {
        bdDisplayRecord& d = bdDisplay();
        saved_ = {d.width, d.height, d.halfWidth, d.halfHeight, d.currentTarget};
        d.width = 640;
        d.height = 480;
        d.halfWidth = 320;
        d.halfHeight = 240;
        target_ = bdRenderTarget{};
        target_.width = 640;
        target_.height = 480;
        target_.colourBits = 32;
        d.currentTarget = &target_;
        bdInitViewState();
        bdSetViewport(0, 0, 640, 480);
        bdResetView();
        bdSetNearFarPlanes(10.0f, 110.0f);
        ASSERT_EQ(bdSetFieldOfView(kHalfPi, kHalfPi), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        bdResetObjectMatrix();
    }
    void TearDown() override
    {
        bdDisplayRecord& d = bdDisplay();
        d.width = saved_.width;
        d.height = saved_.height;
        d.halfWidth = saved_.halfWidth;
        d.halfHeight = saved_.halfHeight;
        d.currentTarget = saved_.target;
        bdInitViewState();
    }

    struct Saved {
        uint16_t width, height, halfWidth, halfHeight;
        bdRenderTarget* target;
    } saved_{};
    bdRenderTarget target_{};
};

bdProjectedSprite Sprite(float x, float y, float z, float width, float height, bdSpriteVertex* out)
{
    bdProjectedSprite s{};
    s.position = {x, y, z, 1.0f};
    s.width = width;
    s.height = height;
    s.r = s.g = s.b = s.a = 127;
    s.output = out;
    return s;
}

TEST_F(Sprites, AVisibleSpritesCornersAreItsHalfExtentsAtItsDepth)
{
    bdSpriteVertex v[4];
    bdProjectedSprite s = Sprite(0, 0, 50, 5, 5, v);
    s.depthBias = 0.01f;
    ASSERT_EQ(bdDrawProjectedSprite(&s), 1);
    // Centre (320, 240); 5 units at depth 50 are 5 / 50 x 320 = 32 and 5 / 50 x 240 = 24 pixels.
    const float expected[4][4] = {{352, 216, 1, 0}, {352, 264, 1, 1}, {288, 216, 0, 0}, {288, 264, 0, 1}};
    // Depth 50 between near 10 and far 110: (50 - 10) x 110 / (50 x 100).
    const float depth = 40.0f * 110.0f / 5000.0f + 0.01f;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-3f) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-3f) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_NEAR(v[i].z, depth, 1e-5f) << i;
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu) << i;
    }
    s.flipU = 1;
    s.flipV = 1;
    ASSERT_EQ(bdDrawProjectedSprite(&s), 1);
    EXPECT_FLOAT_EQ(v[0].u, 0);
    EXPECT_FLOAT_EQ(v[0].v, 1);
}

TEST_F(Sprites, ATurnedSpriteTurnsItsCornerOffsets)
{
    bdSpriteVertex v[4];
    bdProjectedSprite s = Sprite(0, 0, 50, 10, 2, v);
    s.angle = kHalfPi;
    ASSERT_EQ(bdDrawProjectedSprite(&s), 1);
    // A quarter turn swaps the extents: 2 units across (12.8 pixels), 10 up (48 pixels).
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const bdSpriteVertex& c : v) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    // The fast sine and cosine are approximations: half a pixel.
    EXPECT_NEAR(maxX - minX, 2 * 12.8f, 0.5f);
    EXPECT_NEAR(maxY - minY, 2 * 48.0f, 0.5f);
}

struct CullCase {
    const char* name;
    float x, y, z, width, height;
    int visible;
};
void PrintTo(const CullCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpriteCulling : public Sprites, public ::testing::WithParamInterface<CullCase> {};

TEST_P(SpriteCulling, SpritesOutsideTheViewOrItsDepthsAreCulled)
{
    const CullCase& c = GetParam();
    bdSpriteVertex v[4] = {};
    const bdProjectedSprite s = Sprite(c.x, c.y, c.z, c.width, c.height, v);
    EXPECT_EQ(bdDrawProjectedSprite(&s), c.visible);
}

// At depth 50 a unit is 6.4 pixels across and 4.8 up.
const CullCase kCullCases[] = {
    {"in_view", 0, 0, 50, 5, 5, 1},
    {"behind_the_camera", 0, 0, -50, 5, 5, 0},
    {"past_the_far_plane", 0, 0, 200, 5, 5, 0},
    {"all_corners_left", -200, 0, 50, 5, 5, 0},
    {"all_left_though_spanning_the_height", -200, 0, 50, 5, 1000, 0},
    {"partly_left", -52, 0, 50, 5, 5, 1},
    {"all_corners_right", 60, 0, 50, 5, 5, 0},
    {"all_corners_below", 0, -100, 50, 5, 5, 0},
    {"all_corners_above", 0, 100, 50, 5, 5, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, SpriteCulling, ::testing::ValuesIn(kCullCases),
                         test_support::CaseNameFrom(&CullCase::name));

} // namespace
