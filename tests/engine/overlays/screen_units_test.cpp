// The screen-unit helpers: framework units against pixels of a screen of a given size (0 for
// the 1280 x 720 reference), and display pixels of the render resolution into reference pixels.

#include "engine/core/application.h"
#include "engine/core/boot_settings.h"
#include "engine/overlays/screen_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

struct UnitsCase {
    const char* name;
    float in[2];
    float width;
    float height;
    float framework[2];  // ScreenToFrameworkUnits of in
};

void PrintTo(const UnitsCase& c, std::ostream* os) { *os << c.name; }

// Expected values by hand: x / (w/2), y / (h/2).
const UnitsCase kUnitsCases[] = {
    {"ReferenceCorner", {640.0f, -360.0f}, 0.0f, 0.0f, {1.0f, -1.0f}},
    {"ReferenceCentre", {0.0f, 0.0f}, 0.0f, 0.0f, {0.0f, 0.0f}},
    {"FullHdQuarter", {480.0f, 270.0f}, 1920.0f, 1080.0f, {0.5f, 0.5f}},
    {"WidthOnlyGiven", {-200.0f, 180.0f}, 800.0f, 0.0f, {-0.5f, 0.5f}},
};

class ScreenUnitsTable : public ::testing::TestWithParam<UnitsCase> {};

TEST_P(ScreenUnitsTable, BothFormsAgreeAndTheInverseReturnsThePixels)
{
    const UnitsCase& c = GetParam();
    float inPlace[2] = {c.in[0], c.in[1]};
    ScreenToFrameworkUnits(inPlace, c.width, c.height);
    EXPECT_FLOAT_EQ(inPlace[0], c.framework[0]);
    EXPECT_FLOAT_EQ(inPlace[1], c.framework[1]);

    float out[2] = {99.0f, 99.0f};
    ScreenToFrameworkUnits(out, c.in, c.width, c.height);
    EXPECT_FLOAT_EQ(out[0], c.framework[0]);
    EXPECT_FLOAT_EQ(out[1], c.framework[1]);

    FrameworkToScreenUnits(out, c.width, c.height);
    EXPECT_FLOAT_EQ(out[0], c.in[0]);
    EXPECT_FLOAT_EQ(out[1], c.in[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenUnitsTable, ::testing::ValuesIn(kUnitsCases),
                         [](const ::testing::TestParamInfo<UnitsCase>& info) { return std::string(info.param.name); });

TEST(ScreenUnits, FrameworkCornerOnAFullHdScreen)
{
    float v[2] = {-1.0f, 1.0f};
    FrameworkToScreenUnits(v, 1920.0f, 1080.0f);
    EXPECT_FLOAT_EQ(v[0], -960.0f);
    EXPECT_FLOAT_EQ(v[1], 540.0f);
}

TEST(ScreenUnits, TheSecondFormLeavesItsInputAlone)
{
    const float in[2] = {320.0f, 180.0f};
    float out[2];
    ScreenToFrameworkUnits(out, in, 0.0f, 0.0f);
    EXPECT_EQ(in[0], 320.0f);
    EXPECT_EQ(in[1], 180.0f);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
}

class DisplayPixels : public ::testing::Test {
protected:
    ~DisplayPixels() override { g_application = saved_; }
    void Resolution(uint16_t w, uint16_t h)
    {
        app_.width = w;
        app_.height = h;
        g_application = &app_;
    }
    CQApplication* saved_ = g_application;
    CQApplication app_;
};

TEST_F(DisplayPixels, HalfOfAFullHdDisplayIsHalfTheReferenceScreen)
{
    Resolution(1920, 1080);
    float v[2] = {960.0f, 540.0f};
    DisplayPixelsToReference(v, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(v[0], 640.0f);
    EXPECT_FLOAT_EQ(v[1], 360.0f);
    float small[2] = {960.0f, 270.0f};
    DisplayPixelsToReference(small, 640.0f, 480.0f);
    EXPECT_FLOAT_EQ(small[0], 320.0f);
    EXPECT_FLOAT_EQ(small[1], 120.0f);
}

TEST_F(DisplayPixels, WithoutAnApplicationSizeTheBootSettingsGiveTheResolution)
{
    Resolution(0, 0);
    const float xres = float(BootSettingInt("xres"));
    const float yres = float(BootSettingInt("yres"));
    ASSERT_GT(xres, 0.0f);
    ASSERT_GT(yres, 0.0f);
    float v[2] = {xres / 4.0f, yres / 2.0f};
    DisplayPixelsToReference(v, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(v[0], 320.0f);
    EXPECT_FLOAT_EQ(v[1], 360.0f);
}

} // namespace
