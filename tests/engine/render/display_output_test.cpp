// The display output without a device: the preset table, presets applied from boot settings
// and refused, mode flags and eye numbers, each eye's offsets and projection shifts, the 2D
// layer offset, and the engine's calls answered through the port.

#include "display/device/display_record.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/render/display_output.h"
#include "engine/render/display_output_port.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::ScopedSettingsStore;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A display of 640 x 480 as far as the display record tells its size; the 2D offset and the
// size are given back afterwards.
class DisplayOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        bdDisplayRecord& d = bdDisplay();
        width_ = d.width;
        height_ = d.height;
        d.width = kWidth;
        d.height = kHeight;
        bdGet2DOffset(&offsetX_, &offsetY_);
    }
    void TearDown() override
    {
        bdDisplayRecord& d = bdDisplay();
        d.width = width_;
        d.height = height_;
        bdSet2DOffset(offsetX_, offsetY_, 1);
    }

private:
    uint16_t width_ = 0, height_ = 0;
    float offsetX_ = 0.0f, offsetY_ = 0.0f;
};

// ---- The preset table ------------------------------------------------------------------------

TEST(StereoPresets, EachModeServesThePresetsItsDisplaysUse)
{
    struct ModeUse {
        int mode;
        std::vector<int> presets;
    };
    const ModeUse uses[] = {{0, {4, 5, 6, 7, 11, 12, 13, 14, 23, 24, 25}},
                            {1, {0, 1, 2, 3, 9, 10}},
                            {3, {8}},
                            {4, {15}},
                            {6, {17}},
                            {7, {16}},
                            {8, {18, 19, 20, 21}},
                            {9, {22}}};
    const StereoPresetRow* table = StereoPresetTable();
    int counted = 0;
    for (const ModeUse& use : uses) {
        for (int preset : use.presets) {
            EXPECT_EQ(table[preset].mode, use.mode) << "preset " << preset;
            ++counted;
        }
    }
    EXPECT_EQ(counted, kStereoPresetCount);
    EXPECT_EQ(sizeof(StereoPresetRow), 24u);
}

TEST(StereoPresets, DecimalParametersAreTheNearestFloatsNotThirds)
{
    const StereoPresetRow* table = StereoPresetTable();
    EXPECT_EQ(table[2].compositionParameter, static_cast<float>(1.333));
    EXPECT_NE(table[2].compositionParameter, 4.0f / 3.0f);
    EXPECT_EQ(table[9].depthLimit, static_cast<float>(0.666));
    EXPECT_NE(table[9].depthLimit, 2.0f / 3.0f);
    EXPECT_EQ(table[7].screenWidth, static_cast<float>(120.473));
    EXPECT_EQ(table[10].screenWidth, static_cast<float>(100.6475));
    EXPECT_EQ(table[17].screenWidth, static_cast<float>(91.895));
    EXPECT_EQ(table[22].screenWidth, static_cast<float>(88.55));
}

// ---- Construction and presets ----------------------------------------------------------------

TEST_F(DisplayOutputTest, StartsWithItsDefaultsAndNoEye)
{
    DisplayOutput output;
    const DisplayOutput::Settings& s = output.settings;
    EXPECT_EQ(s.preset, 0);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.screenWidth, 37.5f);
    EXPECT_EQ(s.swapEyes, 0);
    EXPECT_EQ(s.compositionParameter, 1.0f);
    EXPECT_EQ(s.depthLimit, 1.0f);
    EXPECT_EQ(s.convergenceBlend, 1.0f);
    EXPECT_EQ(s.depthScale, 1.0f);
    EXPECT_EQ(s.eyeSeparation, 6.4f);
    EXPECT_EQ(s.colourIndex, 0);
    EXPECT_EQ(s.colourWeight, 0.333f);
    EXPECT_EQ(s.baseConvergence, 300.0f);
    EXPECT_EQ(s.nearConvergence, 30.0f);
    EXPECT_EQ(s.farConvergence, 800.0f);
    EXPECT_EQ(s.depthAmount, 1.0f);
    EXPECT_EQ(s.layerOffset2D, 1);
    EXPECT_EQ(s.clearOnBegin, 1);
    EXPECT_EQ(output.previousMode, 1);
    EXPECT_EQ(output.leftEye, kEyeNone);
    EXPECT_EQ(output.rightEye, kEyeNone);
    EXPECT_EQ(output.firstEye, kEyeNone);
    EXPECT_EQ(output.lastEye, kEyeNone);
    EXPECT_EQ(output.currentEye, kEyeNone);
    EXPECT_EQ(output.currentEyeRecord, nullptr);
    EXPECT_EQ(output.materialsLoaded, 0);
    EXPECT_EQ(output.inFrame, 0);
    for (const StereoEye& eye : output.eyes)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(eye.viewOffset.m[r][c], r == c ? 1.0f : 0.0f);
                EXPECT_EQ(eye.projectionOffset.m[r][c], r == c ? 1.0f : 0.0f);
            }
    const float(*colours)[3] = DisplayOutput::ColourTable();
    EXPECT_EQ(colours[0][0], 1.0f);
    EXPECT_EQ(colours[0][1], 0.0f);
    EXPECT_EQ(colours[0][2], 0.0f);
    EXPECT_EQ(colours[4][1], 1.0f);
}

struct PresetCase {
    const char* name;
    int preset;
    int mode;
    uint32_t flags;
    float depthScale;
    int left, right;
    bool stereo;
};
void PrintTo(const PresetCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresetsApplied : public DisplayOutputTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetsApplied, SetModeFlagsDepthScaleAndEyes)
{
    const PresetCase& c = GetParam();
    ScopedSettingsStore settings({"s3d=1"});
    DisplayOutput output;
    ASSERT_EQ(output.SetPreset(c.preset, true), 1);
    EXPECT_EQ(output.settings.preset, c.preset);
    EXPECT_EQ(output.settings.mode, c.mode);
    EXPECT_EQ(output.modeFlags, c.flags);
    EXPECT_EQ(output.settings.depthScale, c.depthScale);
    EXPECT_EQ(output.leftEye, c.left);
    EXPECT_EQ(output.rightEye, c.right);
    EXPECT_EQ(output.materialsLoaded, 1);
    EXPECT_NE(output.stereoscopyMaterial, nullptr);
    EXPECT_NE(output.oscillatingMaterial, nullptr);
    EXPECT_NE(output.specialClearMaterial, nullptr);
    EXPECT_EQ(output.compositionMaterial, output.stereoscopyMaterial);
    EXPECT_EQ(output.IsStereoMode(), c.stereo);
    EXPECT_EQ(output.currentEye, c.left) << "enabling selects the left eye";
    EXPECT_EQ(output.previousMode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresetsApplied,
    ::testing::Values(PresetCase{"preset 1 top and bottom", 1, 1, 0x12, 1.0f, 2, 3, false},
                      PresetCase{"preset 2 depth limit half", 2, 1, 0x12, 0.5f, 2, 3, false},
                      PresetCase{"preset 9 depth limit 0_666", 9, 1, 0x12, static_cast<float>(0.666), 2, 3, false},
                      PresetCase{"preset 4 side by side", 4, 0, 0x11, 1.0f, 2, 3, false},
                      PresetCase{"preset 8 mode 3", 8, 3, 0x11, 0.5f, 2, 3, false},
                      PresetCase{"preset 15 mode 4", 15, 4, 0x11, 1.0f, 2, 3, true},
                      PresetCase{"preset 16 sequential", 16, 7, 0x00, 1.0f, 2, 3, true},
                      PresetCase{"preset 17 depth", 17, 6, 0x68, 1.0f, 0, 0, true},
                      PresetCase{"preset 18 colour", 18, 8, 0x31, 0.5f, 2, 3, false},
                      PresetCase{"preset 25 last", 25, 0, 0x11, 1.0f, 2, 3, false}),
    test_support::CaseNameFrom(&PresetCase::name));

TEST_F(DisplayOutputTest, PresetZeroAppliesItsRowButTurnsTheOutputOffAndLetsTheMaterialsGo)
{
    ScopedSettingsStore settings({"s3d=1"});
    DisplayOutput output;
    ASSERT_EQ(output.SetPreset(17, true), 1);
    ASSERT_EQ(output.materialsLoaded, 1);
    EXPECT_EQ(output.SetPreset(0, true), 1);
    EXPECT_EQ(output.settings.preset, 0);
    EXPECT_EQ(output.settings.mode, 1) << "row 0's mode";
    EXPECT_EQ(output.settings.screenWidth, 100.0f);
    EXPECT_EQ(output.materialsLoaded, 0);
    EXPECT_EQ(output.stereoscopyMaterial, nullptr);
    EXPECT_EQ(output.oscillatingMaterial, nullptr);
    EXPECT_EQ(output.specialClearMaterial, nullptr);
    EXPECT_EQ(output.compositionMaterial, nullptr);
    EXPECT_EQ(output.leftEye, kEyeNone);
    EXPECT_EQ(output.rightEye, kEyeNone);
    EXPECT_EQ(output.currentEye, kEyeNone);
}

TEST_F(DisplayOutputTest, RefusedPresetsLeaveEveryStateAsItWas)
{
    struct Refusal {
        const char* what;
        int preset;
        bool message;
    };
    const Refusal refusals[] = {{"mode 9", 22, true},
                                {"one past the table", 26, true},
                                {"negative", -1, true},
                                {"far past", 1000, true}};
    ScopedSettingsStore settings({"s3d=1"});
    DisplayOutput output;
    ASSERT_EQ(output.SetPreset(2, true), 1);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        test_support::MessageCapture messages;
        EXPECT_EQ(output.SetPreset(r.preset, true), 0);
        EXPECT_EQ(messages.CountStartingWith("DisplayOutput::SetPreset:"), 1);
        EXPECT_EQ(output.settings.preset, 2);
        EXPECT_EQ(output.settings.mode, 1);
        EXPECT_EQ(output.settings.swapEyes, 1);
        EXPECT_EQ(output.settings.depthScale, 0.5f);
        EXPECT_EQ(output.modeFlags, 0x12u);
        EXPECT_EQ(output.materialsLoaded, 1);
        EXPECT_EQ(output.leftEye, kEyeLeft);
    }
}

TEST_F(DisplayOutputTest, WithoutStereoscopySupportEveryPresetIsIgnored)
{
    for (const char* support : {"", "s3d=0", "stereoscopySupport=0"}) {
        SCOPED_TRACE(support);
        ScopedSettingsStore settings(support[0] != 0 ? std::vector<std::string>{support} : std::vector<std::string>{});
        DisplayOutput output;
        EXPECT_EQ(output.SetPreset(2, true), 0);
        EXPECT_EQ(output.settings.preset, 0);
        EXPECT_EQ(output.settings.mode, 1);
        EXPECT_EQ(output.materialsLoaded, 0);
        EXPECT_EQ(output.modeFlags, 0u);
    }
}

TEST_F(DisplayOutputTest, DepthScaleComesFromTheDepthAmountAndTheRowsLimitOnlyWhenAsked)
{
    struct Case {
        float amount;
        int preset;
        bool apply;
        float scale;
    };
    // Preset 2 limits the depth to 0.5, preset 1 to 1.
    const Case cases[] = {{1.0f, 2, true, 0.5f},  {0.25f, 2, true, 0.25f}, {0.0f, 2, true, 1.0f},
                          {2.0f, 1, true, 0.5f},  {1.0f, 2, false, 1.0f}};
    ScopedSettingsStore settings({"s3d=1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " preset " << c.preset);
        DisplayOutput output;
        output.settings.depthAmount = c.amount;
        ASSERT_EQ(output.SetPreset(c.preset, c.apply), 1);
        EXPECT_EQ(output.settings.depthScale, c.scale);
    }
}

struct BootCase {
    const char* name;
    std::vector<std::string> arguments;
    int preset;
    bool on;
};
void PrintTo(const BootCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresetFromBootSettings : public DisplayOutputTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(PresetFromBootSettings, InitAppliesTheSettingsPreset)
{
    const BootCase& c = GetParam();
    ScopedSettingsStore settings(c.arguments);
    DisplayOutput output;
    output.Init();
    EXPECT_EQ(output.settings.preset, c.preset);
    EXPECT_EQ(output.materialsLoaded, c.on ? 1 : 0);
    EXPECT_EQ(output.compositionMaterial, output.stereoscopyMaterial);
    output.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresetFromBootSettings,
    ::testing::Values(BootCase{"short key", {"s3d=1", "s3dp=2"}, 2, true},
                      BootCase{"long key", {"stereoscopySupport=1", "stereoscopyPreset=17"}, 17, true},
                      BootCase{"long key before short", {"s3d=1", "s3dp=2", "stereoscopyPreset=4"}, 4, true},
                      BootCase{"no preset given", {"s3d=1"}, 0, false},
                      BootCase{"not a number", {"s3d=1", "s3dp=two"}, 0, false},
                      BootCase{"number with a tail", {"s3d=1", "s3dp=2x"}, 0, false},
                      BootCase{"refused preset", {"s3d=1", "s3dp=22"}, 0, false},
                      BootCase{"outside the table", {"s3d=1", "s3dp=40"}, 0, false},
                      BootCase{"support not a number", {"s3d=yes", "s3dp=2"}, 0, false}),
    test_support::CaseNameFrom(&BootCase::name));

// ---- Eyes ------------------------------------------------------------------------------------

TEST(ConvergenceBlends, MoveFromTheBaseTowardsNearOrFar)
{
    EXPECT_EQ(ConvergenceBlend(30.0f, 300.0f, 800.0f, 0.0f), 300.0f);
    EXPECT_EQ(ConvergenceBlend(30.0f, 300.0f, 800.0f, 1.0f), 30.0f);
    EXPECT_EQ(ConvergenceBlend(30.0f, 300.0f, 800.0f, -1.0f), 800.0f);
    EXPECT_FLOAT_EQ(ConvergenceBlend(30.0f, 300.0f, 800.0f, 0.5f), 165.0f);
    EXPECT_FLOAT_EQ(ConvergenceBlend(30.0f, 300.0f, 800.0f, -0.5f), 550.0f);
}

struct EyeCase {
    const char* name;
    int preset;
    int eye;
    float fov;  // degrees; 0: no camera
    float ratio;
    float offset;
    float shiftX;
    float shiftY;
    int sign;
};
void PrintTo(const EyeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EyeOffsets : public DisplayOutputTest, public ::testing::WithParamInterface<EyeCase> {};

TEST_P(EyeOffsets, FollowScreenWidthSeparationConvergenceAndLayout)
{
    const EyeCase& c = GetParam();
    ScopedSettingsStore settings({"s3d=1"});
    DisplayOutput output;
    ASSERT_EQ(output.SetPreset(c.preset, true), 1);
    auto* camera = new CQCamera();
    camera->fovH = c.fov;
    output.SetEye(c.eye, nullptr, c.fov != 0.0f ? camera : nullptr);
    camera->Release();
    ASSERT_EQ(output.currentEye, c.eye);
    ASSERT_EQ(output.currentEyeRecord, &output.eyes[c.eye]);
    EXPECT_EQ(output.rightEyeFlag, c.eye == kEyeRight ? 1 : 0);
    EXPECT_EQ(output.eyeSign, c.sign);
    if (c.fov != 0.0f) {
        EXPECT_NEAR(output.viewDistanceRatio, c.ratio, 1e-5f);
    }
    const StereoEye& e = *output.currentEyeRecord;
    EXPECT_NEAR(e.viewOffset.m[3][0], c.offset, 1e-3f);
    EXPECT_NEAR(e.projectionOffset.m[3][0], c.shiftX, 1e-5f);
    EXPECT_NEAR(e.projectionOffset.m[3][1], c.shiftY, 1e-6f);
    EXPECT_EQ(e.viewOffset.m[3][1], 0.0f);
    EXPECT_EQ(e.viewOffset.m[0][0], 1.0f);
    EXPECT_EQ(e.projectionOffset.m[3][3], 1.0f);
}

// Preset 4: 82.05 cm, eyes swapped, convergence halfway to near: 0.5 x 30 + 0.5 x 300 = 165;
// ratio = 41.025 / 165. Preset 21: 110.8 cm at 60 degrees, convergence the near 30:
// ratio = (55.4 / tan 30) / 30.
const float kRatio4 = 41.025f / 165.0f;
const float kRatio21 = float((55.4 / std::tan(30.0 * 3.14159265358979 / 180.0)) / 30.0);

INSTANTIATE_TEST_SUITE_P(
    Table, EyeOffsets,
    ::testing::Values(
        EyeCase{"preset 1 left at 90", 1, 2, 90.0f, 0.0625f, -51.2f, -0.1706667f, 0.0f, 0},
        EyeCase{"preset 1 right at 90", 1, 3, 90.0f, 0.0625f, 51.2f, 0.1706667f, 2.0f / kHeight, 1},
        EyeCase{"preset 2 left swapped half depth", 2, 2, 90.0f, 0.0625f, 25.6f, 0.0853333f, 0.0f, 1},
        EyeCase{"preset 2 right swapped half depth", 2, 3, 90.0f, 0.0625f, -25.6f, -0.0853333f, 2.0f / kHeight, 0},
        EyeCase{"preset 4 right side by side", 4, 3, 90.0f, kRatio4, -3.2f / kRatio4, -6.4f / 82.05f - 2.0f / kWidth,
                0.0f, 0},
        EyeCase{"preset 4 left side by side", 4, 2, 90.0f, kRatio4, 3.2f / kRatio4, 6.4f / 82.05f, 0.0f, 1},
        EyeCase{"preset 21 left at 60", 21, 2, 60.0f, kRatio21, -3.2f / kRatio21, -6.4f / 110.8f, 0.0f, 0},
        EyeCase{"preset 1 right without camera", 1, 3, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / kHeight, 1},
        EyeCase{"preset 4 right without camera", 4, 3, 0.0f, 0.0f, 0.0f, -2.0f / kWidth, 0.0f, 0}),
    test_support::CaseNameFrom(&EyeCase::name));

TEST_F(DisplayOutputTest, TheSingleViewAndNoEyeKeepTheirRecords)
{
    ScopedSettingsStore settings({"s3d=1"});
    DisplayOutput output;
    ASSERT_EQ(output.SetPreset(17, true), 1);
    auto* camera = new CQCamera();
    camera->fovH = 90.0f;
    output.SetEye(kEyeSingle, nullptr, camera);
    EXPECT_EQ(output.currentEyeRecord, &output.eyes[0]);
    EXPECT_EQ(output.eyeSign, 2);
    EXPECT_EQ(output.eyes[0].viewOffset.m[3][0], 0.0f);
    EXPECT_EQ(output.eyes[0].projectionOffset.m[3][0], 0.0f);
    output.SetEye(kEyeNone, nullptr, camera);
    camera->Release();
    EXPECT_EQ(output.currentEyeRecord, nullptr);
    EXPECT_EQ(output.eyeSign, 2);
    EXPECT_EQ(output.rightEyeFlag, 0);
}

struct LayerCase {
    const char* name;
    int preset;
    int eye;
    float dx, dy;
};
void PrintTo(const LayerCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayerOffsets : public DisplayOutputTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(LayerOffsets, MoveTheLeftEyes2DLayerOnePixelOutsideMode0)
{
    const LayerCase& c = GetParam();
    ScopedSettingsStore settings({"s3d=1"});
    DisplayOutput output;
    ASSERT_EQ(output.SetPreset(c.preset, true), 1);
    ASSERT_EQ(output.outputTarget, nullptr) << "no device: the display's size stands for the target's";
    bdSet2DOffset(0.5f, 0.5f, 0);
    output.SetEye(c.eye, nullptr, nullptr);
    float dx = 0.0f, dy = 0.0f;
    bdGet2DOffset(&dx, &dy);
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
}

INSTANTIATE_TEST_SUITE_P(Table, LayerOffsets,
                         ::testing::Values(LayerCase{"mode 1 left vertically", 1, 2, 0.0f, -2.0f / kHeight},
                                           LayerCase{"mode 1 right none", 1, 3, 0.0f, 0.0f},
                                           LayerCase{"mode 0 left none", 4, 2, 0.0f, 0.0f},
                                           LayerCase{"mode 3 left horizontally", 8, 2, 2.0f / kWidth, 0.0f},
                                           LayerCase{"mode 7 left horizontally", 16, 2, 2.0f / kWidth, 0.0f},
                                           LayerCase{"mode 8 left horizontally", 18, 2, 2.0f / kWidth, 0.0f},
                                           LayerCase{"mode 6 single view none", 17, 0, 0.0f, 0.0f}),
                         test_support::CaseNameFrom(&LayerCase::name));

// ---- The engine's calls through the port -----------------------------------------------------

TEST_F(DisplayOutputTest, ThePortAnswersTheEnginesCallsFromTheOutput)
{
    ScopedSettingsStore settings({"s3d=1", "s3dp=1"});
    DisplayOutputPort port;
    EXPECT_EQ(port.OutputActive(), 0) << "before start-up";
    EXPECT_EQ(port.OutputStereo(), 0);
    EXPECT_EQ(port.OutputEyeRecord(), nullptr);
    EXPECT_EQ(port.OutputEyeSetting(), 0);
    port.EndOutputFrame();
    port.InitDisplayOutput();
    ASSERT_NE(port.Output(), nullptr);
    DisplayOutput& output = *port.Output();
    EXPECT_EQ(output.settings.preset, 1);
    EXPECT_EQ(port.OutputActive(), 1);
    EXPECT_EQ(port.OutputStereo(), 0) << "mode 1 waits for a mode to open the frame";
    EXPECT_EQ(port.OutputLayout(), 0x12u);
    EXPECT_EQ(port.OutputEyeSetting(), 1);
    EXPECT_EQ(port.OutputFourWay(), 0) << "no counterpart";
    EXPECT_EQ(port.OutputRow(), 0) << "no counterpart";

    port.BeginOutputFrame(1);
    EXPECT_EQ(output.inFrame, 1);
    EXPECT_EQ(port.OutputStereo(), 1) << "an open frame draws eyes";
    auto* camera = new CQCamera();
    camera->fovH = 90.0f;
    port.SetEye(0, nullptr, camera);
    EXPECT_EQ(port.OutputEye(), kEyeLeft) << "the engine's first eye";
    const float* record = port.OutputEyeRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(record[12], -51.2f, 1e-3f) << "the view offset's translation x";
    EXPECT_EQ(record[0], 1.0f);
    EXPECT_NEAR(record[16], -0.1706667f, 1e-5f);
    EXPECT_EQ(record[17], 0.0f);
    port.EndOutputFrame();
    EXPECT_EQ(output.inFrame, 1) << "ending an eye keeps the frame open";
    port.SetEye(1, nullptr, camera);
    camera->Release();
    EXPECT_EQ(port.OutputEye(), kEyeRight);
    EXPECT_NEAR(port.OutputEyeRecord()[17], 2.0f / kHeight, 1e-6f);
    port.EndOutputFrame();
    EXPECT_EQ(output.inFrame, 1);
    port.EndOutputFrame();
    EXPECT_EQ(output.inFrame, 0) << "without an eye the frame ends";
    EXPECT_EQ(output.firstEye, kEyeNone);
    port.ShutdownDisplayOutput();
    EXPECT_EQ(port.Output(), nullptr) << "gone with the world system";
    EXPECT_EQ(port.OutputActive(), 0);
}

TEST_F(DisplayOutputTest, TheSingleViewModeIsStereoAndDrawsEyeZeroTwice)
{
    ScopedSettingsStore settings({"s3d=1", "s3dp=17"});
    DisplayOutputPort port;
    port.InitDisplayOutput();
    ASSERT_NE(port.Output(), nullptr);
    DisplayOutput& output = *port.Output();
    EXPECT_EQ(port.OutputStereo(), 1);
    EXPECT_EQ(port.OutputLayout(), 0x68u);
    port.BeginOutputFrame(1);
    port.SetEye(0, nullptr, nullptr);
    EXPECT_EQ(port.OutputEye(), kEyeSingle);
    port.EndOutputFrame();
    port.SetEye(1, nullptr, nullptr);
    EXPECT_EQ(port.OutputEye(), kEyeSingle) << "first and last eye are both 0";
    port.EndOutputFrame();
    port.EndOutputFrame();
    EXPECT_EQ(output.inFrame, 0);
    port.ShutdownDisplayOutput();
}

} // namespace
