// A lit prop of a plain world on Wine's Direct3D 9, read back: a dynamic point light in the
// world's light set, the world's lighting context applied through the device-light port the
// engine's start-up installs, and the prop's model (a white grid) drawn by its draw stage, which
// switches on the lights that reach its node and draws through the actor library's lit
// programs. The grid is brighter near the light, by what the lit built-in shader gives, and
// shows the ambient colour where the light does not reach; with the light's node switched off it
// is ambient everywhere, and an unlit prop shows its own white everywhere.

#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/shaders/lighting.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_lights.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/camera.h"
#include "engine/core/current_world.h"
#include "engine/core/lighting_context.h"
#include "engine/registry/data_reader.h"
#include "engine/world/light_set.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "support/designer_data_writer.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/rigid_model_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kLpSize = 64;
constexpr int kLpAmbient = 30;  // of 127
constexpr float kLpHalfWidth = 4.0f;
constexpr int kLpCells = 16;
constexpr float kLpAttenuation = 1.5f;
constexpr float kLpDistance = 10.0f;
// A texture hash no package holds (the white texture is drawn), and the batch kind of a
// triangle list.
constexpr uint32_t kLpNoTexture = 0x5EED1139;
constexpr uint8_t kLpTriangleList = 4;

// A white grid at z = 0 facing -z, in the rigid model's vertex format (position, normal, colour,
// one texture set), both windings so that no culling hides it.
test_support::MeshPartDesc LpGridPart()
{
    test_support::MeshPartDesc part;
    part.formatHash = test_support::kRigidModelFormatHash;
    constexpr int side = kLpCells + 1;
    part.vertexCount = uint32_t(side * side);
    part.vertices.resize(size_t(part.vertexCount) * test_support::kRigidModelVertexSize);
    const float step = 2.0f * kLpHalfWidth / kLpCells;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            uint8_t* at = part.vertices.data() + size_t(j * side + i) * test_support::kRigidModelVertexSize;
            bkWriteF32(at, 0, -kLpHalfWidth + step * float(i));
            bkWriteF32(at, 4, -kLpHalfWidth + step * float(j));
            bkWriteF32(at, 8, 0.0f);
            bkWriteF32(at, 20, -1.0f);  // normal (0, 0, -1)
            bkWriteU32(at, 24, 0xFFFFFFFFu);
        }
    }
    for (int j = 0; j < kLpCells; ++j) {
        for (int i = 0; i < kLpCells; ++i) {
            const uint16_t a = uint16_t(j * side + i), b = uint16_t(a + 1), c = uint16_t(a + side),
                           d = uint16_t(c + 1);
            for (const uint16_t v : {a, b, d, a, d, c, a, d, b, a, c, d})
                part.indices.push_back(v);
        }
    }
    test_support::MeshGroupDesc group;
    group.textures = {kLpNoTexture};
    test_support::MeshBatchDesc batch;
    batch.type = kLpTriangleList;
    batch.vertexCount = uint16_t(part.vertexCount);
    batch.primitiveCount = uint16_t(part.indices.size() / 3);
    batch.start = 0;
    group.batches = {batch};
    part.groups = {group};
    part.setCounts = {1, 0, 0};
    return part;
}

// A white point light's stream: no flags, no area of effect, kind 2 with its attenuation, no
// projector.
std::vector<uint8_t> LpPointLightData()
{
    test_support::DesignerDataWriter data(true);
    data.Int(0).Int(0).Int(0).Int(0).Int(0).Hash(0).Int(127).Int(127).Int(127).Int(int32_t(kLightKindPoint));
    data.Float(kLpAttenuation).Int(0);
    return data.Bytes();
}

// The lit shader's value for the white grid at (x, y, 0) under a point light at p: the ambient
// plus the facing over one plus the attenuated distance; 0-255.
float LpExpected(float x, float y, const Vector3& p, bool lit)
{
    float value = float(kLpAmbient) / 127.0f;
    if (lit) {
        const float dx = p.x - x, dy = p.y - y, dz = p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        value += std::max(0.0f, -dz / d) / (1.0f + d * kLpAttenuation);
    }
    return std::min(1.0f, value) * 255.0f;
}

// The pixel of a grid point: the field of view spans 2 tan(0.5) x 10 units at z = 0.
int LpPixel(float v, bool row)
{
    const float span = 2.0f * std::tan(0.5f) * kLpDistance;
    const float unit = (v / span + 0.5f) * kLpSize;
    return row ? kLpSize - 1 - int(unit) : int(unit);
}

struct LpCase {
    const char* name;
    bool lightEnabled;
    bool propLit;
};

void PrintTo(const LpCase& c, std::ostream* os)
{
    *os << c.name;
}

class LitPropOnDevice : public testing::TestWithParam<LpCase> {};

TEST_P(LitPropOnDevice, TheGridIsBrighterNearThePointLightOnlyWhenTheLightAndThePropAreOn)
{
    const LpCase& c = GetParam();
    const bool lit = c.lightEnabled && c.propLit;
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kLpSize, kLpSize, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        ASSERT_EQ(bInitActors(), 1);
        bInitLights();
        DeviceLightPort port;
        LightPort* previousPort = SetLightPort(&port);
        bdSetLightSource(&DeviceLightSource());
        const int savedCandidates = LightCandidateCapacity();
        AllocLightCandidates(8);
        {
            test_support::BehaviourFixture fixture(16);
            test_support::TestWorld world("LitProp");
            CQSector* sector = world.MakeSector("Lit", 1);
            sector->sectorFlags |= kSectorActive;
            world.firstSector = sector;
            world.currentSector = sector;
            world.lightManagement = kLightsPerNode;
            for (uint8_t& channel : world.ambientColour)
                channel = kLpAmbient;
            auto* context = new CQLightingContext;
            for (float& channel : context->ambient)
                channel = float(kLpAmbient);
            world.SetLightingContext(context);
            world.lightSet = world.CreateLightSet(4, kPropLightFadeStep);
            PushCurrentWorld(&world);
            CQCamera camera;
            camera.OwnTransform().position = {0.0f, 0.0f, -kLpDistance, 1.0f};
            CQCamera* savedCamera = g_currentCamera;
            g_currentCamera = &camera;

            // The light, in the sector's lights and the world's lighting context.
            CQWorldNode* lamp = test_support::AddTopLevelNode(sector, kNodeShown, 0);
            if (c.lightEnabled)
                lamp->Flags() |= kNodeEnabled;
            const Vector3 at = {-2.5f, 0.0f, -1.0f, 1.0f};
            auto* place = new Transform(0);
            place->SetPosition(at);
            lamp->SetTransform(place, 0);
            place->Release(0);
            auto* light = new DynamicLight(lamp);
            lamp->AddBehaviour(light);
            const std::vector<uint8_t> bytes = LpPointLightData();
            world.reader = CQDataReader();
            world.reader.StartStream(bytes.data(), bytes.size());
            light->ReadData(&world);
            ASSERT_NE(light->light, nullptr);
            ASSERT_NE(context->SetLight(light->light, 0, 0), nullptr);
            light->Notify(&world, 2);
            context->Apply();

            // The prop on a node at the origin with the grid as its model.
            test_support::ActorMeshDesc meshes;
            test_support::NodeMeshDesc mesh;
            mesh.parts = {LpGridPart()};
            meshes.meshes = {mesh};
            test_support::RigidModelScope model(
                test_support::SingleMeshActor({-kLpHalfWidth, kLpHalfWidth, -kLpHalfWidth, kLpHalfWidth, 0.0f, 0.0f}),
                meshes);
            ASSERT_NE(model.Instance(), nullptr);
            CQWorldNode* wall = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
            wall->TransformField() = new Transform(0);
            wall->Radius() = kLpHalfWidth * 1.5f;
            wall->GetOrCreateRenderInfo();
            auto* prop = new CQBehaviourProp(wall);
            wall->AddBehaviour(prop);
            prop->model = model.Instance();
            prop->model->SetTransform(wall->TransformField());
            prop->model->worldNode = wall;
            prop->model->stateFlags |= kInstFirstSet;
            if (c.propLit)
                prop->propFlags |= kPropLit;

            // The frame's gather for the camera, then the prop's draw stage.
            world.GatherLights(nullptr, world.lightSet, kAllLightGroups, nullptr);
            EXPECT_EQ(world.lightSet->count, c.lightEnabled ? 1 : 0);
            const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kLpDistance, 1}}};
            bdSetCameraMatrix(view);
            bdSetNearFarPlanes(1.0f, 100.0f);
            EXPECT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
            bdSetRenderMode(kRenderMode3D, 1);
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            EXPECT_EQ(bdBeginFrame(), 1);
            prop->DrawStage1(nullptr);
            bdSetRenderState(kRsLighting, 0, 0);
            bdEndFrame();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_EQ(p.width, kLpSize);
            EXPECT_EQ(bEnabledLightCount(), lit ? 1 : 0);

            // Near the light, beside it, and beyond its reach (1.1) on the far side.
            const float points[][2] = {{-2.5f, 0.0f}, {-1.5f, 0.5f}, {3.0f, -2.0f}, {3.5f, 3.0f}};
            for (const auto& pt : points) {
                // An unlit prop shows its own colour, whatever the lights.
                const uint32_t grey = c.propLit ? uint32_t(LpExpected(pt[0], pt[1], at, lit)) : 255u;
                const uint32_t colour = grey << 16 | grey << 8 | grey;
                const int column = LpPixel(pt[0], false), row = LpPixel(pt[1], true);
                EXPECT_TRUE(test_support::PixelNear(p.At(column, row), colour, 12))
                    << "(" << pt[0] << ", " << pt[1] << ") at pixel " << column << ", " << row;
            }
            const uint32_t nearLight = p.At(LpPixel(-2.5f, false), LpPixel(0.0f, true)) & 0xFF;
            const uint32_t farAway = p.At(LpPixel(3.0f, false), LpPixel(-2.0f, true)) & 0xFF;
            if (lit)
                EXPECT_GT(nearLight, farAway + 60) << "the light brightens the grid near it";
            else
                EXPECT_LE(nearLight, farAway + 4) << "nothing brightens the grid";

            prop->model = nullptr;
            wall->RemoveBehaviour(prop, 0, 1);
            lamp->RemoveBehaviour(light, 0, 1);
            g_currentCamera = savedCamera;
            PopCurrentWorld();
            DestroyLightSet(world.lightSet);
            world.lightSet = nullptr;
            world.SetLightingContext(nullptr);
            context->Withdraw();
            context->Release();
        }
        AllocLightCandidates(savedCandidates);
        bdSetLightSource(nullptr);
        SetLightPort(previousPort);
        bInitLights();
        bShutdownActors();
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LitPropOnDevice,
                         testing::Values(LpCase{"LightOnLitProp", true, true}, LpCase{"LightOff", false, true},
                                         LpCase{"UnlitProp", true, false}),
                         [](const testing::TestParamInfo<LpCase>& info) { return std::string(info.param.name); });

} // namespace
