// Device lights and the ambient colour: device indices, the enabled limit and pending
// colours on the records alone; what reaches Wine's Direct3D 9 device read back with its
// getters (GetLight, GetLightEnable, render state 139), at creation and after a reset.

#include "display/device/device_lights.h"
#include "display/device/device_seam.h"
#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using test_support::RunWithDisplay;
using test_support::ScriptedDeviceLoss;

// Each test starts from empty rings and the default ambient, with the device limit it found,
// and leaves them so.
class DeviceLights : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLimit = bdDisplay().maxActiveLights;
        bInitLights();
    }
    void TearDown() override
    {
        for (DeviceLight* light : made)
            bDestroyLight(light);
        bInitLights();
        bdDisplay().maxActiveLights = savedLimit;
    }
    DeviceLight* Make(DeviceLight* record, uint32_t flags = 0)
    {
        DeviceLight* light = bCreateLight(record, flags);
        if (light != nullptr)
            made.push_back(light);
        return light;
    }
    void Forget(DeviceLight* light)
    {
        for (auto it = made.begin(); it != made.end(); ++it)
            if (*it == light) {
                made.erase(it);
                return;
            }
    }

    uint32_t savedLimit = 0;
    std::vector<DeviceLight*> made;
    // Caller records outlive the test body: the tear-down destroys them.
    DeviceLight records[kDeviceLightIndices + 1]{};
};

TEST_F(DeviceLights, IndicesAreTheLowestFreeOnesAndAThousandAndFirstLightIsRefused)
{
    EXPECT_EQ(Make(&records[0])->deviceIndex, 0);
    EXPECT_EQ(Make(&records[1])->deviceIndex, 1);
    EXPECT_EQ(Make(&records[2])->deviceIndex, 2);
    bdDisplay().maxActiveLights = 8;
    bSetLightEnabled(&records[2], 1);  // an enabled light keeps its index too
    EXPECT_EQ(bDestroyLight(&records[1]), &records[1]) << "a caller's record is not freed";
    Forget(&records[1]);
    EXPECT_EQ(Make(&records[1])->deviceIndex, 1) << "the freed index comes back";
    EXPECT_EQ(Make(&records[3])->deviceIndex, 3) << "index 2 is held by the enabled light";

    for (int i = 4; i < kDeviceLightIndices; ++i)
        ASSERT_EQ(Make(&records[size_t(i)])->deviceIndex, i);
    EXPECT_EQ(bAssignLightIndex(), kDeviceLightIndices);
    EXPECT_EQ(Make(&records[kDeviceLightIndices]), nullptr);
}

TEST_F(DeviceLights, CreationGivesFullWhiteNoKindAndHalfSpecular)
{
    DeviceLight& record = records[0];
    record.red = 3;
    record.kind = kDeviceLightSpot;
    DeviceLight* light = Make(&record, kLightSpecular | kLightEnabled);
    ASSERT_EQ(light, &record);
    EXPECT_EQ(light->kind, kDeviceLightNone);
    EXPECT_EQ(light->red, 127);
    EXPECT_EQ(light->green, 127);
    EXPECT_EQ(light->blue, 127);
    EXPECT_EQ(light->specularFactor, 0.5f);
    EXPECT_EQ(light->flags, kLightSpecular) << "no own-record flag; a new light starts disabled";
}

TEST_F(DeviceLights, AColourSetBeforeTheKindWaitsForIt)
{
    DeviceLight* light = Make(&records[0]);
    bSetLightColour(light, 10, 20, 30);
    EXPECT_EQ(light->flags & kLightColourPending, kLightColourPending);
    bSetPointLight(light, {1, 2, 3, 1}, 4.0f);
    EXPECT_EQ(light->flags & kLightColourPending, 0u);
    EXPECT_EQ(light->vectorB.x, 4.0f);
    EXPECT_EQ(light->vectorB.y, 0.25f);
    bSetLightColour(light, 1, 1, 1);
    EXPECT_EQ(light->flags & kLightColourPending, 0u) << "with a kind the colour goes at once";
}

TEST_F(DeviceLights, TheEnabledCountStopsAtTheDeviceLimitUntilALightGoesOff)
{
    bdDisplay().maxActiveLights = 8;
    for (int i = 0; i < 9; ++i)
        Make(&records[i]);
    for (int i = 0; i < 8; ++i)
        bSetLightEnabled(&records[i], 1);
    EXPECT_EQ(bEnabledLightCount(), 8);

    bSetLightEnabled(&records[8], 1);
    EXPECT_EQ(records[8].flags & kLightEnabled, 0u) << "a ninth stays off";
    EXPECT_EQ(bEnabledLightCount(), 8);

    bSetLightEnabled(&records[3], 1);
    EXPECT_EQ(bEnabledLightCount(), 8) << "enabling an enabled light changes nothing";
    bSetLightEnabled(&records[3], 0);
    EXPECT_EQ(bEnabledLightCount(), 7);
    bSetLightEnabled(&records[3], 0);
    EXPECT_EQ(bEnabledLightCount(), 7);
    bSetLightEnabled(&records[8], 1);
    EXPECT_NE(records[8].flags & kLightEnabled, 0u);
    EXPECT_EQ(bEnabledLightCount(), 8);
}

TEST_F(DeviceLights, WithoutADeviceTheLimitIs32)
{
    bdDisplay().maxActiveLights = 0;
    EXPECT_EQ(bdMaxActiveLights(), 32u);
    bdDisplay().maxActiveLights = 5;
    EXPECT_EQ(bdMaxActiveLights(), 5u);
}

TEST_F(DeviceLights, DestroyingTheShadowLightForgetsIt)
{
    DeviceLight& record = records[0];
    bSetShadowLight(Make(&record));
    EXPECT_EQ(bGetShadowLight(), &record);
    bDestroyLight(&record);
    Forget(&record);
    EXPECT_EQ(bGetShadowLight(), nullptr);
}

// What a light looks like on the device.
struct UploadCase {
    const char* name;
    int32_t kind;
    uint32_t flags;
    int32_t red, green, blue;
    D3DLIGHTTYPE type;
    D3DCOLORVALUE diffuse;
    D3DCOLORVALUE specular;
};
void PrintTo(const UploadCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr Vector3 kPosition{1.0f, 2.0f, 3.0f, 1.0f};
constexpr Vector3 kTarget{1.0f, 2.0f, 13.0f, 1.0f};
constexpr float kAttenuation = 0.5f;
constexpr float kOuter = 1.2f;

DeviceLight* SetKind(DeviceLight* light, int32_t kind)
{
    if (kind == kDeviceLightDirectional)
        bSetDirectionalLight(light, {0.0f, 3.0f, 4.0f, 1.0f});
    else if (kind == kDeviceLightPoint)
        bSetPointLight(light, kPosition, kAttenuation);
    else
        bSetSpotLight(light, kPosition, kTarget, kAttenuation, kOuter, 0.6f);
    return light;
}

void ExpectColour(const D3DCOLORVALUE& actual, const D3DCOLORVALUE& expected, const char* what)
{
    EXPECT_FLOAT_EQ(actual.r, expected.r) << what;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << what;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << what;
    EXPECT_FLOAT_EQ(actual.a, expected.a) << what;
}

class DeviceLightUpload : public DeviceLights, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(DeviceLightUpload, ReachesTheDeviceAtItsIndex)
{
    const UploadCase c = GetParam();
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        Make(&records[0]);
        DeviceLight* light = Make(&records[1], c.flags);
        ASSERT_EQ(light->deviceIndex, 1);
        if (c.red >= 0)
            bSetLightColour(light, c.red, c.green, c.blue);
        SetKind(light, c.kind);
        bSetLightEnabled(light, 1);

        D3DLIGHT9 out{};
        ASSERT_EQ(bdGetDevice()->GetLight(1, &out), D3D_OK);
        EXPECT_EQ(out.Type, c.type);
        ExpectColour(out.Diffuse, c.diffuse, "diffuse");
        ExpectColour(out.Specular, c.specular, "specular");
        ExpectColour(out.Ambient, {0, 0, 0, 0}, "ambient");
        if (c.kind == kDeviceLightDirectional) {
            EXPECT_EQ(out.Direction.x, 0.0f);
            EXPECT_EQ(out.Direction.y, -3.0f);
            EXPECT_EQ(out.Direction.z, -4.0f) << "the device's direction points away from the light";
        } else {
            EXPECT_EQ(out.Position.x, 1.0f);
            EXPECT_EQ(out.Position.y, 2.0f);
            EXPECT_EQ(out.Position.z, 3.0f);
            EXPECT_EQ(out.Range, 1000000.0f);
            EXPECT_EQ(out.Falloff, 1.0f);
            EXPECT_EQ(out.Attenuation0, 0.0f);
            EXPECT_EQ(out.Attenuation1, kAttenuation);
            EXPECT_EQ(out.Attenuation2, 0.0f);
        }
        if (c.kind == kDeviceLightSpot) {
            EXPECT_EQ(out.Direction.z, 10.0f) << "target minus position";
            EXPECT_EQ(out.Phi, kOuter);
            EXPECT_EQ(out.Theta, 0.0f);
        }
        BOOL enabled = FALSE;
        ASSERT_EQ(bdGetDevice()->GetLightEnable(1, &enabled), D3D_OK);
        EXPECT_NE(enabled, FALSE);
        bSetLightEnabled(light, 0);
        ASSERT_EQ(bdGetDevice()->GetLightEnable(1, &enabled), D3D_OK);
        EXPECT_EQ(enabled, FALSE);
    });
}

constexpr float k254 = 254.0f / 255.0f;
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceLightUpload,
    ::testing::Values(
        UploadCase{"UnsetColourIsFullWhite", kDeviceLightPoint, 0, -1, 0, 0, D3DLIGHT_POINT,
                   {k254, k254, k254, 1}, {0, 0, 0, 0}},
        UploadCase{"ChannelsDoubleOver255", kDeviceLightDirectional, 0, 64, 32, 0, D3DLIGHT_DIRECTIONAL,
                   {128.0f / 255, 64.0f / 255, 0, 1}, {0, 0, 0, 0}},
        UploadCase{"SpecularRepeatsTheColour", kDeviceLightSpot, kLightSpecular, 127, 0, 64, D3DLIGHT_SPOT,
                   {k254, 0, 128.0f / 255, 1}, {k254, 0, 128.0f / 255, 1}},
        UploadCase{"SignedColourRunsFromMinusOneAndHasNoSpecular", kDeviceLightPoint,
                   kLightSignedColour | kLightSpecular, 127, 0, 64, D3DLIGHT_POINT,
                   {1.0f, -1.0f, 128.0f / 127 - 1, 1}, {0, 0, 0, 0}}),
    test_support::CaseNameFrom(&UploadCase::name));

DWORD Ambient()
{
    DWORD value = 0;
    bdGetDevice()->GetRenderState(D3DRS_AMBIENT, &value);
    return value;
}

struct AmbientCase {
    const char* name;
    int32_t red, green, blue;
    DWORD value;
};
TEST_F(DeviceLights, AmbientDoublesChannelsAndSaturatesAbove127)
{
    const AmbientCase cases[] = {
        {"Mixed", 127, 64, 0, 0xFFFE8000},
        {"AboveFullIsFull", 128, 0, 0, 0xFFFF0000},
        {"Grey", 30, 30, 30, 0xFF3C3C3C},
    };
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        EXPECT_EQ(Ambient(), 0xFF3C3C3Cu) << "the default (30, 30, 30) reached the new device";
        for (const AmbientCase& c : cases) {
            bSetAmbientLight(c.red, c.green, c.blue);
            EXPECT_EQ(Ambient(), c.value) << c.name;
        }
    });
}

TEST_F(DeviceLights, LightsAndAmbientMadeBeforeTheDeviceAndLostInAResetComeBack)
{
    DeviceLight& on = records[0];
    DeviceLight& off = records[1];
    Make(&on);
    Make(&off);
    bSetPointLight(&on, kPosition, kAttenuation);
    bSetLightColour(&on, 64, 64, 64);
    bSetLightEnabled(&on, 1);
    bSetDirectionalLight(&off, {1.0f, 0.0f, 0.0f, 1.0f});
    bSetAmbientLight(127, 64, 0);

    auto expectOnDevice = [&](const char* when) {
        D3DLIGHT9 out{};
        ASSERT_EQ(bdGetDevice()->GetLight(DWORD(on.deviceIndex), &out), D3D_OK) << when;
        EXPECT_EQ(out.Type, D3DLIGHT_POINT) << when;
        EXPECT_FLOAT_EQ(out.Diffuse.r, 128.0f / 255) << when;
        BOOL enabled = FALSE;
        bdGetDevice()->GetLightEnable(DWORD(on.deviceIndex), &enabled);
        EXPECT_NE(enabled, FALSE) << when;
        ASSERT_EQ(bdGetDevice()->GetLight(DWORD(off.deviceIndex), &out), D3D_OK) << when;
        EXPECT_EQ(out.Type, D3DLIGHT_DIRECTIONAL) << when;
        EXPECT_EQ(out.Direction.x, -1.0f) << when;
        EXPECT_EQ(Ambient(), 0xFFFE8000u) << when;
    };
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        expectOnDevice("at creation");
        // Taken off the device behind the lights' back: only a restore brings them.
        bdGetDevice()->LightEnable(DWORD(on.deviceIndex), FALSE);
        bdGetDevice()->SetRenderState(D3DRS_AMBIENT, 0);
        {
            ScriptedDeviceLoss loss;
            loss.levels = {D3DERR_DEVICENOTRESET};
            bdPresentFrame(0, 0, 0, 0, 0);
            ASSERT_EQ(loss.resets, 1);
        }
        expectOnDevice("after the reset");
    });
}

TEST_F(DeviceLights, AnOwnRecordIsAllocatedAndFreed)
{
    RunWithDisplay([&](HWND) {
        DeviceLight* light = bCreateLight(nullptr, kLightSpecular);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->flags, kLightSpecular | kLightOwnRecord);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(light) % 16, 0u);
        EXPECT_EQ(bDestroyLight(light), nullptr);
    });
}

} // namespace
