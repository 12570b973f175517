// A dynamic light lighting a surface on Wine's Direct3D 9, read back: the light's record is a
// device light, the world's lighting context switches it on through the device-light port, and
// the lit built-in shader reads it through the device light source. A white surface drawn lit
// is brighter near a point light and shows the ambient colour where the light does not reach;
// with the light switched off the surface is ambient everywhere. Spot and directional lights
// shine along their node's forward axis (where a spot's box, reach cone and shadow projector
// lie): the grid in front of the axis is lit, and the same light turned away leaves it ambient.

#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/lighting.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor_lights.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/core/lighting_context.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/designer_data_writer.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::RunWithDisplay;

constexpr int kLitSize = 64;
constexpr int kAmbient = 30;  // of 127
constexpr float kHalfWidth = 4.0f;
constexpr int kCells = 16;

// Vertex kind 0: position, normal, colour, one texture set.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(LitVertex) == 36);

// A white grid at z = 0 facing the camera, which looks along +z from z = -10.
std::vector<LitVertex> WhiteGrid()
{
    std::vector<LitVertex> out;
    const float step = 2.0f * kHalfWidth / kCells;
    auto at = [&](int i, int j) {
        return LitVertex{-kHalfWidth + step * float(i), -kHalfWidth + step * float(j), 0.0f, 0.0f, 0.0f, -1.0f,
                         0xFFFFFFFFu, 0.0f, 0.0f};
    };
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}})
                out.push_back(at(i + di, j + dj));
        }
    }
    return out;
}

// The stream of a point light: no flags, no area of effect, white, kind 2 and its attenuation,
// no projector.
std::vector<uint8_t> PointLightData(float attenuation)
{
    test_support::DesignerDataWriter data(true);
    data.Int(0).Int(0).Int(0).Int(0).Int(0).Hash(0).Int(127).Int(127).Int(127).Int(int32_t(kLightKindPoint));
    data.Float(attenuation).Int(0);
    return data.Bytes();
}

// The brightness the lit shader gives a white vertex at (x, y, 0) facing -z under a point light
// at p: the ambient plus the facing over one plus the attenuated distance; 0-255.
float ExpectedChannel(float x, float y, const Vector3& p, float attenuation, bool lit)
{
    float value = float(kAmbient) / 127.0f;
    if (lit) {
        const float dx = p.x - x, dy = p.y - y, dz = p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float facing = std::max(0.0f, -dz / d);
        value += facing / (1.0f + d * attenuation);
    }
    return std::min(1.0f, value) * 255.0f;
}

struct LitScene {
    LitScene() : previousPort(SetLightPort(&port))
    {
        bInitLights();
        bdSetLightSource(&DeviceLightSource());
    }
    ~LitScene()
    {
        bdSetLightSource(nullptr);
        SetLightPort(previousPort);
        bInitLights();
    }
    DeviceLightPort port;
    LightPort* previousPort;
};

test_support::BackBufferPixels DrawLitGrid()
{
    const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10.0f, 1}}};
    bdSetCameraMatrix(camera);
    bdSetNearFarPlanes(1.0f, 100.0f);
    EXPECT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
    bdSetRenderMode(kRenderMode3D, 1);
    bdSetObjectMatrix(kMatrixIdentity);
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdSetRenderState(kRsLighting, 1, 0);
    if (bdGetWhiteTexture() == nullptr)
        bdCreateWhiteTexture();
    bdSetTexture(0, bdGetWhiteTexture());
    const std::vector<LitVertex> grid = WhiteGrid();
    // A list from user memory answers the device's result: 0 when it drew.
    EXPECT_EQ(bdDrawPrimitive(kPrimitiveTriangles, grid.data(), int(grid.size()), 0), 0);
    bdSetRenderState(kRsLighting, 0, 0);
    bdSetTexture(0, nullptr);
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

// The pixel of a grid point: the camera's field of view spans 2 tan(0.5) x 10 units at z = 0.
int PixelOf(float v, bool row)
{
    const float span = 2.0f * std::tan(0.5f) * 10.0f;
    const float unit = (v / span + 0.5f) * kLitSize;
    return row ? kLitSize - 1 - int(unit) : int(unit);
}

TEST(LightOnDevice, APointLightBrightensTheSurfaceNearItAndLeavesTheAmbientWhereItDoesNotReach)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kLitSize, kLitSize, 32, 24, kDisplayFlagWindowed), 1);
        LitScene scene;
        test_support::BehaviourFixture fixture(8);
        test_support::TestWorld world;
        CQSector* sector = world.MakeSector("Lit", 1);
        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        const Vector3 at = {-2.5f, 0.0f, -1.0f, 1.0f};
        auto* transform = new Transform(0);
        transform->SetPosition(at);
        node->SetTransform(transform, 0);
        transform->Release(0);
        auto* light = new DynamicLight(node);
        node->AddBehaviour(light);
        constexpr float kAttenuation = 1.5f;
        std::vector<uint8_t> bytes = PointLightData(kAttenuation);
        world.reader = CQDataReader();
        world.reader.StartStream(bytes.data(), bytes.size());
        light->ReadData(&world);
        ASSERT_NE(light->light, nullptr);
        EXPECT_FLOAT_EQ(node->Radius(), DynamicLight::kPointReach / kAttenuation);

        CQLightingContext context;
        context.ambient[0] = context.ambient[1] = context.ambient[2] = float(kAmbient);
        ASSERT_NE(context.SetLight(light->light, 0, 0), nullptr);
        light->Notify(&world, 2);  // filled at full brightness
        context.SwitchLight(light->light, 1);
        context.Apply();
        ASSERT_EQ(bEnabledLightCount(), 1);
        EXPECT_EQ(bFirstEnabledLight(), &light->light->record.light);

        for (const bool on : {true, false}) {
            SCOPED_TRACE(on ? "light on" : "light off");
            context.SwitchLight(light->light, on ? 1 : 0);
            const test_support::BackBufferPixels p = DrawLitGrid();
            ASSERT_EQ(p.width, kLitSize);
            // Near the light, beside it, and beyond its radius (1.1) on the far side.
            const float points[][2] = {{-2.5f, 0.0f}, {-1.5f, 0.5f}, {3.0f, -2.0f}, {3.5f, 3.0f}};
            for (const auto& pt : points) {
                const int column = PixelOf(pt[0], false);
                const int row = PixelOf(pt[1], true);
                const float expected = ExpectedChannel(pt[0], pt[1], at, kAttenuation, on);
                const uint32_t grey = uint32_t(expected);
                const uint32_t colour = grey << 16 | grey << 8 | grey;
                EXPECT_TRUE(test_support::PixelNear(p.At(column, row), colour, 12))
                    << "(" << pt[0] << ", " << pt[1] << ") at pixel " << column << ", " << row;
            }
            const uint32_t nearLight = p.At(PixelOf(-2.5f, false), PixelOf(0.0f, true)) & 0xFF;
            const uint32_t farSide = p.At(PixelOf(3.5f, false), PixelOf(3.0f, true)) & 0xFF;
            if (on)
                EXPECT_GT(nearLight, farSide + 60) << "brighter near the light";
            else
                EXPECT_NEAR(double(nearLight), double(farSide), 2.0) << "ambient everywhere";
        }
        context.Withdraw();
        context.RemoveLight(light->light);
        node->RemoveBehaviour(light, 0, 1);
        EXPECT_EQ(bEnabledLightCount(), 0);
    });
}

// The stream of a white spot (attenuation, cone and inner angle) or directional light (no
// parameter, unlimited range), no projector.
std::vector<uint8_t> AimedLightData(uint32_t kind, float attenuation, float cone, float inner)
{
    test_support::DesignerDataWriter data(true);
    data.Int(0).Int(0).Int(0).Int(0).Int(0).Hash(0).Int(127).Int(127).Int(127).Int(int32_t(kind));
    if (kind == kLightKindSpot)
        data.Float(attenuation).Float(cone).Float(inner);
    else
        data.Float(0.0f).Float(0.0f);
    data.Int(0);
    return data.Bytes();
}

struct AimedLightCase {
    const char* name;
    uint32_t kind;
    std::array<float, 3> place;
    std::array<float, 3> aim;  // the point the node's forward axis is turned to
};

void PrintTo(const AimedLightCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr float kAimedAttenuation = 0.2f;
constexpr float kAimedCone = 0.8f;  // a hard edge: the inner angle is the cone's

// What the lit shader gives a white vertex at (x, y, 0) facing -z, 0-255, worked out from the
// case's own place and aim: a directional light lights the face when its axis runs into it
// (by the cosine); a spot by the facing, 1 / (1 + attenuation x distance), and whether the
// point lies inside half the cone of its axis.
float AimedExpected(const AimedLightCase& c, float x, float y)
{
    std::array<float, 3> axis;
    float length = 0.0f;
    for (int i = 0; i < 3; ++i) {
        axis[i] = c.aim[i] - c.place[i];
        length += axis[i] * axis[i];
    }
    for (float& a : axis)
        a /= std::sqrt(length);
    float value = float(kAmbient) / 127.0f;
    if (c.kind == kLightKindDirectional) {
        value += std::max(0.0f, axis[2]);
    } else {
        const float dx = x - c.place[0], dy = y - c.place[1], dz = -c.place[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float facing = std::max(0.0f, dz / d);
        const float along = (dx * axis[0] + dy * axis[1] + dz * axis[2]) / d;
        if (along >= std::cos(kAimedCone * 0.5f))
            value += facing / (1.0f + d * kAimedAttenuation);
    }
    return std::min(1.0f, value) * 255.0f;
}

class AimedLightOnDevice : public testing::TestWithParam<AimedLightCase> {};

TEST_P(AimedLightOnDevice, TheGridInFrontOfTheForwardAxisIsLitAndAGridBehindItIsNot)
{
    const AimedLightCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kLitSize, kLitSize, 32, 24, kDisplayFlagWindowed), 1);
        LitScene scene;
        test_support::BehaviourFixture fixture(8);
        test_support::TestWorld world;
        CQSector* sector = world.MakeSector("Aimed", 1);
        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        auto* transform = new Transform(0);
        transform->SetPosition({c.place[0], c.place[1], c.place[2], 1.0f});
        transform->AimFrom({c.aim[0], c.aim[1], c.aim[2], 1.0f}, 0.0f);
        node->SetTransform(transform, 0);
        transform->Release(0);
        auto* light = new DynamicLight(node);
        node->AddBehaviour(light);
        std::vector<uint8_t> bytes = AimedLightData(c.kind, kAimedAttenuation, kAimedCone, kAimedCone);
        world.reader = CQDataReader();
        world.reader.StartStream(bytes.data(), bytes.size());
        light->ReadData(&world);
        ASSERT_NE(light->light, nullptr);
        ASSERT_EQ(light->lightKind, c.kind);

        CQLightingContext context;
        context.ambient[0] = context.ambient[1] = context.ambient[2] = float(kAmbient);
        ASSERT_NE(context.SetLight(light->light, 0, 0), nullptr);
        light->Notify(&world, 2);
        context.SwitchLight(light->light, 1);
        context.Apply();
        ASSERT_EQ(bEnabledLightCount(), 1);

        const test_support::BackBufferPixels p = DrawLitGrid();
        ASSERT_EQ(p.width, kLitSize);
        // Round the axis's foot on the grid and well outside a spot's cone.
        const float points[][2] = {{0.0f, 0.0f}, {0.8f, -0.6f}, {-3.5f, 3.0f}, {3.5f, -3.5f}};
        float brightest = 0.0f;
        for (const auto& pt : points) {
            const float expected = AimedExpected(c, pt[0], pt[1]);
            brightest = std::max(brightest, expected);
            const uint32_t grey = uint32_t(expected);
            EXPECT_TRUE(test_support::PixelNear(p.At(PixelOf(pt[0], false), PixelOf(pt[1], true)),
                                                grey << 16 | grey << 8 | grey, 12))
                << "(" << pt[0] << ", " << pt[1] << "): " << expected;
        }
        const bool facesTheGrid = c.aim[2] > c.place[2];
        if (facesTheGrid) {
            EXPECT_GT(brightest, float(kAmbient) / 127.0f * 255.0f + 60.0f) << "the axis runs into the grid";
        }
        context.Withdraw();
        context.RemoveLight(light->light);
        node->RemoveBehaviour(light, 0, 1);
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, AimedLightOnDevice,
                         testing::Values(AimedLightCase{"SpotFacingTheGrid", kLightKindSpot, {0.5f, 0.0f, -5.0f},
                                                        {0.5f, 0.0f, 0.0f}},
                                         AimedLightCase{"SpotTurnedAway", kLightKindSpot, {0.5f, 0.0f, -5.0f},
                                                        {0.5f, 0.0f, -10.0f}},
                                         AimedLightCase{"SpotSlanted", kLightKindSpot, {-2.0f, 1.0f, -4.0f},
                                                        {0.0f, 0.0f, 0.0f}},
                                         AimedLightCase{"DirectionalFacingTheGrid", kLightKindDirectional,
                                                        {0.0f, 0.0f, -5.0f}, {4.0f, 0.0f, -2.0f}},
                                         AimedLightCase{"DirectionalTurnedAway", kLightKindDirectional,
                                                        {0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, -10.0f}}),
                         [](const testing::TestParamInfo<AimedLightCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
