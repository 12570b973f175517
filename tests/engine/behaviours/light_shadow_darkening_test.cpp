// A shadow darkening a deferred render world's picture on Wine's Direct3D 9. A wall and a box
// between the wall and a spot light stand in one room; their materials write the projected
// depth into the pre-pass and show their colour times the light accumulation in compose. The
// light's projector files its record in the shadow-mapping bucket; the shadow-map step draws the
// box (the caster bit, the caster list) through the caster pair into the light's slot, and the
// light's pass rebuilds each pixel's position from the pre-pass depth and lights what its slot
// does not hide. Read back from the screen: the wall behind the box, seen beside the box, keeps
// the ambient colour alone; the wall beside the shadow takes the light; the wall outside the
// light's cone keeps the ambient colour. Without the caster bit the shadowed place is lit too.
// The light's shading is read back at points of the wall chosen for their distances and angles
// from spot, directional and point lights (a point light, and a spot or directional light
// without a projector, files its own record in the plain lights' bucket), each against the
// share computed by hand for the point its pixel shows.

#include "display/debug/screenshot.h"
#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/light_shadow_record.h"
#include "engine/behaviours/plain_light_record.h"
#include "engine/behaviours/render_prop.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "engine/render/mesh_record.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_options.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/render_world_shadows.h"
#include "engine/render/room_tree_port.h"
#include "engine/render/shadow_buffers.h"
#include "engine/render/shadow_light_pass.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/material_packages.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/rigid_model_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace K = RenderOptionKey;

constexpr int kDarkenWidth = 64;
constexpr int kDarkenHeight = 48;
constexpr int kDarkenMapSide = 128;
constexpr uint8_t kDarkenAmbient = 0x40;
constexpr uint8_t kDarkenLightChannel = 60;  // 7-bit: the device's 120
constexpr uint8_t kDarkenWallColour = 200;
constexpr float kDarkenCone = 1.2f;
const std::array<float, 3> kDarkenEye = {0.0f, 0.0f, -30.0f};
const std::array<float, 3> kDarkenLamp = {8.0f, 0.0f, -15.0f};
const std::array<float, 3> kDarkenWallMin = {-20.0f, -15.0f, 8.0f}, kDarkenWallMax = {20.0f, 15.0f, 9.0f};
const std::array<float, 3> kDarkenBoxMin = {6.0f, -2.0f, -4.0f}, kDarkenBoxMax = {10.0f, 2.0f, -2.0f};

class DarkenWorld : public CQMode_RenderWorld {
public:
    DarkenWorld() : CQMode_RenderWorld(0, "Darken") {}
    ~DarkenWorld() override
    {
        if (sector != nullptr) {
            RemoveSector(sector);
            delete sector;
        }
    }
    CQSector* sector = nullptr;
};

// Designer data of a prop: the flags byte, then the caster list index.
struct DarkenPropSettings {
    DarkenPropSettings(uint8_t flags, uint32_t list)
    {
        instance = new (storage) CQEntityClass();
        uint8_t* a = instance->Attributes();
        a[0] = flags;
        std::memcpy(a + kPropCasterListOffset, &list, sizeof list);
    }
    ~DarkenPropSettings() { instance->~CQEntityClass(); }
    alignas(16) uint8_t storage[sizeof(CQEntityClass) + 16] = {};
    CQEntityClass* instance;
};

// Places the vertex, hands the pixel its screen position for a projected look-up and its clip
// depth and w.
constexpr char kDarkenVertexText[] =
    "vs_2_0\n"
    "def c8, 0.5, -0.5, 0, 0\n"
    "dcl_position v0\n"
    "m4x4 r0, v0, c0\n"
    "mov oPos, r0\n"
    "mul r1.xy, r0, c8\n"
    "mad r1.xy, r0.w, c8.x, r1\n"
    "mov r1.z, c8.z\n"
    "mov r1.w, r0.w\n"
    "mov oT0, r1\n"
    "mov oT1, r0\n";

// The colour times stage 0 under the pixel (compose binds the light accumulation there) and,
// into the pre-pass's second surface, the projected depth z / w.
std::string DarkenPixelText(uint8_t red, uint8_t green, uint8_t blue)
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "ps_2_0\n"
                  "def c0, %.9f, %.9f, %.9f, 1\n"
                  "dcl t0\n"
                  "dcl t1\n"
                  "dcl_2d s0\n"
                  "texldp r0, t0, s0\n"
                  "mul r0, r0, c0\n"
                  "mov r0.w, c0.w\n"
                  "mov oC0, r0\n"
                  "rcp r1.x, t1.w\n"
                  "mul r1, t1.z, r1.x\n"
                  "mov oC1, r1\n",
                  red / 255.0, green / 255.0, blue / 255.0);
    return text;
}

// Where a world point lands on the picture for the camera at kDarkenEye looking along +z.
std::array<int, 2> DarkenPixel(const std::array<float, 3>& point, const Matrix44& projection)
{
    const float p[4] = {point[0] - kDarkenEye[0], point[1] - kDarkenEye[1], point[2] - kDarkenEye[2], 1.0f};
    float clip[4] = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            clip[col] += p[row] * projection.m[row][col];
    return {int((clip[0] / clip[3] + 1.0f) * 0.5f * kDarkenWidth),
            int((1.0f - clip[1] / clip[3]) * 0.5f * kDarkenHeight)};
}

// The wall's front face: behind the box from the light, beside that, and outside the cone.
const std::array<float, 3> kDarkenShadowed = {4.5f, 0.0f, 8.0f};
const std::array<float, 3> kDarkenLit = {-3.0f, 0.0f, 8.0f};
const std::array<float, 3> kDarkenOutside = {-14.0f, 0.0f, 8.0f};

// The spot light's place and shape, and the points on the wall's front face to read.
struct DarkenSetup {
    bool point = false;        // a point light without a projector, else a light with one
    bool directional = false;  // not a point light: a directional light, else a spot
    bool projector = true;     // a spot or directional light with a shadow projector
    bool lampEnabled = true;
    // Where the lamp's forward axis points, when it is turned; unturned it points along +z.
    bool aimed = false;
    std::array<float, 3> aim = {};
    bool casterBit = true;
    bool screenSpace = false;
    std::array<float, 3> lamp = kDarkenLamp;
    float attenuation = 0.01f;
    float cone = kDarkenCone;
    float falloff = 0.1f;
    std::vector<std::array<float, 3>> points = {kDarkenShadowed, kDarkenLit, kDarkenOutside};
};

struct DarkenSeen {
    std::vector<int> reds;  // the red channel at each point's pixel
    // The world point each pixel's centre shows on the wall's face.
    std::vector<std::array<float, 3>> centres;
    uint32_t casters = 0;
};

// The point on the wall's front face (z = kDarkenWallMin z) that pixel (x, y) is shaded at, by
// the camera's projection (the camera at kDarkenEye looking along +z, unturned): the device
// samples a pixel at its integer screen position, half a pixel from the middle of its square.
std::array<float, 3> DarkenPixelCentre(int x, int y, const Matrix44& projection)
{
    const float depth = kDarkenWallMin[2] - kDarkenEye[2];
    const float ndcX = float(x) / float(kDarkenWidth) * 2.0f - 1.0f;
    const float ndcY = 1.0f - float(y) / float(kDarkenHeight) * 2.0f;
    return {kDarkenEye[0] + ndcX * depth / projection.m[0][0], kDarkenEye[1] + ndcY * depth / projection.m[1][1],
            kDarkenWallMin[2]};
}

DarkenSeen DarkenScene(const DarkenSetup& setup)
{
    const bool casterBit = setup.casterBit;
    const bool screenSpace = setup.screenSpace;
    DarkenSeen seen;
    DisplayPackages packages;
    const std::vector<bdShader*> shaders = LoadShaders(
        packages,
        {AssembledShader(true, kDarkenVertexText, "darken vs"),
         AssembledShader(false, DarkenPixelText(kDarkenWallColour, kDarkenWallColour, kDarkenWallColour).c_str(),
                         "darken wall ps"),
         AssembledShader(false, DarkenPixelText(220, 40, 40).c_str(), "darken box ps")},
        "darken shaders.pc");
    for (bdShader* s : shaders)
        if (s == nullptr)
            return seen;
    const char* pixelNames[2] = {"darken wall ps", "darken box ps"};
    const char* materialNames[2] = {"darken wall material", "darken box material"};
    for (int i = 0; i < 2; ++i) {
        StoredMaterial material;
        material.techniques.resize(1);
        StoredMaterialPass pass;
        pass.vertexShader = PackedNameHash("darken vs");
        pass.pixelShader = PackedNameHash(pixelNames[i]);
        pass.flags = 0x200;
        material.techniques[0].passes = {pass};
        if (LoadMaterial(packages, material, materialNames[i]) == nullptr)
            return seen;
    }
    const std::array<float, 3>* boxes[2][2] = {{&kDarkenWallMin, &kDarkenWallMax}, {&kDarkenBoxMin, &kDarkenBoxMax}};
    std::unique_ptr<RigidModelScope> models[2];
    for (int i = 0; i < 2; ++i) {
        const std::array<float, 3>& lo = *boxes[i][0];
        const std::array<float, 3>& hi = *boxes[i][1];
        MeshPartDesc part = BoxMeshPart(lo, hi, 0xFFFFFFFF);
        part.groups[0].material = PackedNameHash(materialNames[i]);
        part.groups[0].textures.clear();
        NodeMeshDesc mesh;
        mesh.parts = {part};
        ActorMeshDesc meshes;
        meshes.meshes = {mesh};
        ActorDataDesc actor = SingleMeshActor({lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]});
        actor.flags |= kMeshResourceMaterialShaders;
        models[i] = std::make_unique<RigidModelScope>(actor, meshes);
        EXPECT_NE(models[i]->Instance(), nullptr);
        if (models[i]->Instance() == nullptr)
            return seen;
    }

    CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
    EXPECT_NE(options, nullptr);
    if (options == nullptr)
        return seen;
    PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
    PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(0));
    PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(1));
    PutCatalogueValue(options, K::PrePassEnabled, uint8_t(1));
    PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
    PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
    PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
    PutCatalogueValue(options, K::AmbientColour,
                      std::array<uint8_t, 4>{kDarkenAmbient, kDarkenAmbient, kDarkenAmbient, 0});
    PutCatalogueValue(options, K::EnableShadowMapping, uint8_t(1));
    PutCatalogueValue(options, K::ScreenSpaceShadows, uint8_t(screenSpace ? 1 : 0));
    PutCatalogueValue(options, K::ShadowMapTechnique, int32_t(0));
    PutCatalogueValue(options, K::ShadowMapSize, uint32_t(kDarkenMapSide));
    PutCatalogueValue(options, K::ShadowMapViewportCount, uint8_t(1));
    PutCatalogueValue(options, K::ShadowMapStreamCount, uint8_t(2));
    PutCatalogueValue(options, K::ShadowMapStreamCommandKB, uint32_t(16));
    PutCatalogueValue(options, K::ShadowMapStreamItemKB, uint32_t(16));
    auto world = std::make_unique<DarkenWorld>();
    world->worldInstance = options;
    world->SetupPipelineFlags();
    world->worldInstance = nullptr;
    options->Release();
    EXPECT_NE(world->pipelineFlags & RenderPipelineFlag::ShadowMaps, 0);
    EXPECT_NE(world->pipelineFlags & RenderPipelineFlag::PrePass, 0);
    EXPECT_EQ((world->pipelineFlags & RenderPipelineFlag::ScreenSpaceShadows) != 0, screenSpace);
    world->sector = new CQSector("Room", nullptr, world.get());
    CQSector* sector = world->sector;
    sector->SetPackage(1, 0, 1);
    world->AddSector(sector);
    sector->sectorFlags |= kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
    CQWorldNode* roomNode = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
    auto* room = new CQBehaviourRoom(nullptr);
    roomNode->AddBehaviour(room);

    DarkenPropSettings wallSettings(0, kDrawListCaster);
    DarkenPropSettings boxSettings(casterBit ? kPropCasterBit : 0, kDrawListCaster);
    CQEntityClass* settings[2] = {wallSettings.instance, boxSettings.instance};
    RenderProp* props[2] = {};
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < 2; ++i) {
        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        nodes.push_back(node);
        auto* transform = new Transform(0);
        transform->SetPosition({0, 0, 0, 1});
        node->SetTransform(transform, 0);
        transform->Release(0);
        const std::array<float, 3>& lo = *boxes[i][0];
        const std::array<float, 3>& hi = *boxes[i][1];
        node->Bounds() = NodeBounds{{lo[0], lo[1], lo[2], 1}, {hi[0], hi[1], hi[2], 1}};
        EXPECT_NE(node->GetOrCreateRenderInfo(), nullptr);
        props[i] = new RenderProp(node);
        props[i]->model = models[i]->Instance();
        props[i]->nodeSettings = settings[i];
        node->AddBehaviour(props[i]);
        props[i]->BindDrawInterface();
        EXPECT_EQ(props[i]->builtCount, 1u) << "prop " << i;
    }

    CQWorldNode* lamp = AddTopLevelNode(sector, (setup.lampEnabled ? kNodeEnabled : 0u) | kNodeShown, 0);
    nodes.push_back(lamp);
    auto* lampPlace = new Transform(0);
    lampPlace->SetPosition({setup.lamp[0], setup.lamp[1], setup.lamp[2], 1.0f});
    if (setup.aimed)
        lampPlace->AimFrom({setup.aim[0], setup.aim[1], setup.aim[2], 1.0f}, 0.0f);
    lamp->SetTransform(lampPlace, 0);
    lampPlace->Release(0);
    auto* light = new DynamicLight(lamp);
    lamp->AddBehaviour(light);
    StreamLight stream;
    stream.kind = setup.point ? kLightKindPoint : setup.directional ? kLightKindDirectional : kLightKindSpot;
    stream.rgb[0] = stream.rgb[1] = stream.rgb[2] = kDarkenLightChannel;
    stream.parameters = {setup.attenuation, setup.cone, setup.falloff};
    if (setup.point)
        stream.parameters = {setup.attenuation};
    if (setup.directional)
        stream.parameters = {0.0f, 0.0f};  // no parameter, unlimited range
    const bool plain = setup.point || !setup.projector;
    stream.projector = !plain;
    stream.bias = 0.002f;
    stream.farDistance = 100.0f;
    const std::vector<uint8_t> bytes = LightStream(stream);
    world->reader = CQDataReader();
    world->reader.StartStream(bytes.data(), bytes.size());
    light->ReadData(world.get());
    ShadowMapProjector* projector = nullptr;
    EachBehaviour(lamp, [&](CQBehaviour* b) {
        if (b->kind == kBehaviourKindShadowProjector)
            projector = dynamic_cast<ShadowMapProjector*>(b);
    });
    EXPECT_EQ(projector != nullptr, !plain);
    light->Notify(world.get(), 2);
    if (projector != nullptr) {
        projector->Notify(world.get(), 2);
        EXPECT_NE(projector->frameRecord, nullptr);
    }
    // A light without a projector files its own record; one with a projector leaves that to the
    // projector.
    EXPECT_EQ(light->plainRecord != nullptr && light->plainRecord->item != nullptr, plain);
    const bool recorded = plain ? light->plainRecord != nullptr && light->plainRecord->item != nullptr
                                : projector != nullptr && projector->frameRecord != nullptr;

    world->OnLoadStage(0);
    CQCamera camera;
    camera.OwnTransform().position = {kDarkenEye[0], kDarkenEye[1], kDarkenEye[2], 1.0f};
    camera.nearClip = 0.5f;
    camera.farClip = 200.0f;
    camera.flags |= kCameraViewDirty;
    CQCamera* savedCamera = g_currentCamera;
    g_currentCamera = &camera;
    IDirect3DDevice9* device = bdGetDevice();
    if (recorded && world->pipeline != nullptr && world->pipeline->shadows != nullptr) {
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(world->CollectFrame(), 1);
            if (plain) {
                EXPECT_EQ(world->pipeline->nonShadowMappingLights.bucket.count, 1u) << "frame " << frame;
                EXPECT_EQ(world->pipeline->shadowMappingLights.bucket.count, 0u) << "frame " << frame;
            } else if (screenSpace) {
                ScreenSpaceShadowLightList* list = world->pipeline->shadows->screenSpaceLights;
                EXPECT_TRUE(list != nullptr && list->ChannelCount() == 1) << "the light's group has channel 0";
            } else {
                EXPECT_EQ(world->pipeline->shadowMappingLights.bucket.count, 1u) << "frame " << frame;
            }
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(world->RenderFrame(), 1);
            device->EndScene();
        }
        if (!plain)
            seen.casters = world->pipeline->shadows->system->streams->streams[0].use.casters;
        const Matrix44 projection = bdGetCurrentProjection();
        int width = 0, height = 0;
        uint8_t* pixels = bScreenshotToBuffer(&width, &height, kScreenshotColour);
        EXPECT_NE(pixels, nullptr);
        if (pixels != nullptr && width == kDarkenWidth && height == kDarkenHeight) {
            for (const std::array<float, 3>& point : setup.points) {
                const std::array<int, 2> p = DarkenPixel(point, projection);
                EXPECT_TRUE(p[0] > 0 && p[0] < width - 1 && p[1] > 0 && p[1] < height - 1)
                    << "(" << point[0] << ", " << point[1] << ", " << point[2] << ") is off the picture";
                const int x = std::clamp(p[0], 0, width - 1), y = std::clamp(p[1], 0, height - 1);
                // Blue, green, red, rows from the bottom.
                seen.reds.push_back(int(pixels[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3 + 2]));
                seen.centres.push_back(DarkenPixelCentre(x, y, projection));
            }
        }
        bkFree(pixels, 0);
    }
    g_currentCamera = savedCamera;
    for (RenderProp* prop : props) {
        prop->DropModelLink();
        prop->model = nullptr;
        prop->nodeSettings = nullptr;
    }
    world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
    for (CQWorldNode* node : nodes)
        node->Release();
    roomNode->Release();
    world.reset();
    EXPECT_EQ(ShadowLightShaders::References(), 0) << "the light's record gave its pass programs back";
    return seen;
}

class LightShadowDarkeningBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        bInitLights();
        previousRoomPort_ = SetRoomTreePort(&roomPort_);
        savedView_ = bdView();
        savedMode_ = bdGetRenderMode();
    }
    void TearDown() override
    {
        bdSetRenderMode(savedMode_, 1);
        bdView() = savedView_;
        SetRoomTreePort(previousRoomPort_);
        bInitLights();
        ClearTypeModules();
    }
    DarkenSeen Show(bool casterBit, bool screenSpace)
    {
        DarkenSetup setup;
        setup.casterBit = casterBit;
        setup.screenSpace = screenSpace;
        return Show(setup);
    }
    DarkenSeen Show(const DarkenSetup& setup)
    {
        DarkenSeen seen;
        BehaviourFixture fixture(16);
        RunWithDisplay([&](HWND) {
            DisplayResourceHandlers handlers;
            EXPECT_EQ(bdOpenDisplay(kDarkenWidth, kDarkenHeight, 32, 24, kDisplayFlagWindowed), 1);
            seen = DarkenScene(setup);
        });
        return seen;
    }

private:
    RoomSpatialTreePort roomPort_;
    RoomTreePort* previousRoomPort_ = nullptr;
    bdViewState savedView_{};
    int savedMode_ = 0;
};

// How much of the light's colour reaches a point of the wall's face (normal -z): the cosine
// between the normal and the way to the lamp, 1 / (1 + attenuation x distance), and for a spot
// light the cone's ramp, 0 at half the cone angle from the lamp's axis rising to 1 at half the
// inner angle, a hard edge when the inner angle is no narrower than the cone. A directional light
// comes from behind its axis, with no attenuation and no cone.
double DarkenShade(const DarkenSetup& setup, const std::array<float, 3>& point)
{
    double axis[3] = {0.0, 0.0, 1.0};
    if (setup.aimed) {
        double length = 0.0;
        for (int i = 0; i < 3; ++i) {
            axis[i] = double(setup.aim[i]) - double(setup.lamp[i]);
            length += axis[i] * axis[i];
        }
        for (double& a : axis)
            a /= std::sqrt(length);
    }
    if (setup.directional)
        return std::max(0.0, axis[2]);
    double toLamp[3];
    for (int i = 0; i < 3; ++i)
        toLamp[i] = double(setup.lamp[i]) - double(point[i]);
    const double distance = std::sqrt(toLamp[0] * toLamp[0] + toLamp[1] * toLamp[1] + toLamp[2] * toLamp[2]);
    const double facing = std::max(0.0, -toLamp[2] / distance);
    const double attenuation = 1.0 / (1.0 + double(setup.attenuation) * distance);
    // The cosine from the lamp's axis.
    const double along = -(toLamp[0] * axis[0] + toLamp[1] * axis[1] + toLamp[2] * axis[2]) / distance;
    const double edge = std::cos(double(setup.cone) * 0.5);
    const double inner = std::cos(double(setup.falloff) * 0.5);
    const double ramp = setup.point ? 1.0
                      : edge >= inner ? (along >= edge ? 1.0 : 0.0)
                                      : std::clamp((along - edge) / (inner - edge), 0.0, 1.0);
    return facing * attenuation * ramp;
}

// The wall's channel times the light accumulation (the ambient, plus the light's share where
// lit), 8-bit, the accumulation clamped at 255.
int DarkenExpected(double shade)
{
    const double accumulation = std::min(255.0, kDarkenAmbient + 2.0 * kDarkenLightChannel * shade);
    return int(std::lround(kDarkenWallColour * accumulation / 255.0));
}

// Through the shadow-mapping list, and through a screen-space shadow buffer's channel (the
// light's shadow drawn into channel 0, the light then darkened by it).
class LightShadowDarkening : public LightShadowDarkeningBase, public ::testing::WithParamInterface<bool> {};

TEST_P(LightShadowDarkening, TheWallBehindTheCasterKeepsTheAmbientWhereTheWallBesideItIsLit)
{
    const DarkenSetup setup;
    const DarkenSeen seen = Show(true, GetParam());
    EXPECT_EQ(seen.casters, 1u) << "the box is the light's one caster";
    ASSERT_EQ(seen.reds.size(), 3u);
    const double litShade = DarkenShade(setup, seen.centres[1]);
    EXPECT_GT(litShade, 0.2) << "the place beside the shadow is well inside the cone";
    EXPECT_NEAR(seen.reds[1], DarkenExpected(litShade), 4) << "beside the shadow";
    EXPECT_NEAR(seen.reds[0], DarkenExpected(0.0), 4) << "in the shadow";
    EXPECT_NEAR(seen.reds[2], DarkenExpected(0.0), 4) << "outside the cone";
}

TEST_P(LightShadowDarkening, WithoutTheCasterBitThePlaceBehindTheBoxIsLitLikeTheRest)
{
    const DarkenSetup setup;
    const DarkenSeen seen = Show(false, GetParam());
    EXPECT_EQ(seen.casters, 0u);
    ASSERT_EQ(seen.reds.size(), 3u);
    EXPECT_NEAR(seen.reds[1], DarkenExpected(DarkenShade(setup, seen.centres[1])), 4);
    EXPECT_NEAR(seen.reds[0], DarkenExpected(DarkenShade(setup, seen.centres[0])), 4) << "nothing casts";
    EXPECT_NEAR(seen.reds[2], DarkenExpected(0.0), 4);
}

INSTANTIATE_TEST_SUITE_P(Lists, LightShadowDarkening, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ScreenSpaceBuffer") : std::string("ShadowMapping");
                         });

// The light's shading read back where nothing casts: points of the wall at other distances
// and angles from the lamp, each against the share computed by hand for the world point its
// pixel's centre shows.
struct ShadingCase {
    const char* name;
    bool point;
    bool enabled;
    bool directional;
    bool aimed;
    std::array<float, 3> aim;
    std::array<float, 3> lamp;
    float attenuation;
    float cone;
    float falloff;
    std::vector<std::array<float, 3>> points;
    bool projector = true;  // of a spot or directional light
};

void PrintTo(const ShadingCase& c, std::ostream* out)
{
    *out << c.name;
}

class LightShading : public LightShadowDarkeningBase, public ::testing::WithParamInterface<ShadingCase> {};

TEST_P(LightShading, EachPointTakesTheShareItsDistanceAngleAndConeGive)
{
    const ShadingCase& c = GetParam();
    DarkenSetup setup;
    setup.casterBit = false;
    setup.point = c.point;
    setup.lampEnabled = c.enabled;
    setup.directional = c.directional;
    setup.aimed = c.aimed;
    setup.aim = c.aim;
    setup.lamp = c.lamp;
    setup.attenuation = c.attenuation;
    setup.cone = c.cone;
    setup.falloff = c.falloff;
    setup.points = c.points;
    setup.projector = c.projector;
    const DarkenSeen seen = Show(setup);
    ASSERT_EQ(seen.reds.size(), c.points.size());
    double least = 1.0, most = 0.0;
    for (size_t i = 0; i < c.points.size(); ++i) {
        // A light on a disabled node adds nothing.
        const double shade = c.enabled ? DarkenShade(setup, seen.centres[i]) : 0.0;
        least = std::min(least, shade);
        most = std::max(most, shade);
        EXPECT_NEAR(seen.reds[i], DarkenExpected(shade), 3)
            << "(" << c.points[i][0] << ", " << c.points[i][1] << "): share " << shade;
    }
    if (c.enabled && !c.directional) {
        EXPECT_GE(DarkenExpected(most) - DarkenExpected(least), 10) << "the case's points differ in what they take";
    }
}

const ShadingCase kShadingCases[] = {
    // A hard-edged cone straight ahead: distance and angle alone.
    {"HardConeDistanceAndAngle",
     false,
     true,
     false,
     false,
     {},
     {0.0f, 0.0f, -12.0f},
     0.02f,
     1.4f,
     1.4f,
     {{0.0f, 0.0f, 8.0f}, {-6.0f, 3.0f, 8.0f}, {-13.0f, -7.0f, 8.0f}, {3.0f, 9.0f, 8.0f}}},
    // No inner angle: the cone ramps from its edge to the axis; little attenuation.
    {"RampFromTheConeEdge",
     false,
     true,
     false,
     false,
     {},
     {0.0f, 0.0f, -12.0f},
     0.001f,
     1.4f,
     0.0f,
     {{0.0f, 0.0f, 8.0f}, {-5.0f, 0.0f, 8.0f}, {-10.0f, 2.0f, 8.0f}, {0.0f, -8.0f, 8.0f}}},
    // Strong attenuation from a lamp off to one side.
    {"StrongAttenuationOffToOneSide",
     false,
     true,
     false,
     false,
     {},
     {-8.0f, 4.0f, -4.0f},
     0.15f,
     1.6f,
     1.6f,
     {{-8.0f, 4.0f, 8.0f}, {-2.0f, 4.0f, 8.0f}, {-13.0f, 10.0f, 8.0f}, {-8.0f, -6.0f, 8.0f}}},
    // A point light, with no projector, close to the wall: it lights all round, by distance and
    // angle.
    {"PointLightCloseToTheWall",
     true,
     true,
     false,
     false,
     {},
     {-4.0f, 2.0f, 2.0f},
     0.05f,
     0.0f,
     0.0f,
     {{-4.0f, 2.0f, 8.0f}, {2.0f, 2.0f, 8.0f}, {-12.0f, 8.0f, 8.0f}, {-4.0f, -8.0f, 8.0f}}},
    // The same point light on a disabled node: the ambient alone.
    {"PointLightOnADisabledNode",
     true,
     false,
     false,
     false,
     {},
     {-4.0f, 2.0f, 2.0f},
     0.05f,
     0.0f,
     0.0f,
     {{-4.0f, 2.0f, 8.0f}, {2.0f, 2.0f, 8.0f}}},
    // A spot turned towards a point of the wall: the cone follows its axis, and a point off
    // the axis beyond half the cone keeps the ambient.
    {"TurnedSpot",
     false,
     true,
     false,
     true,
     {-4.0f, 0.0f, 8.0f},
     {10.0f, 0.0f, -14.0f},
     0.01f,
     0.8f,
     0.8f,
     {{-4.0f, 0.0f, 8.0f}, {-1.0f, 2.0f, 8.0f}, {-7.0f, -2.0f, 8.0f}, {6.0f, 6.0f, 8.0f}}},
    // A directional light turned away from the wall's normal: the same share everywhere, the
    // cosine of the turn.
    {"TurnedDirectional",
     false,
     true,
     true,
     true,
     {20.0f, 0.0f, 8.0f},
     {0.0f, 0.0f, -20.0f},
     0.01f,
     0.0f,
     0.0f,
     {{-8.0f, 0.0f, 8.0f}, {0.0f, 5.0f, 8.0f}, {4.0f, -6.0f, 8.0f}}},
    // Without a projector a spot files its own record and lights by the same shading: a hard
    // cone, then a ramped cone turned towards a point of the wall.
    {"HardConeWithoutAProjector",
     false,
     true,
     false,
     false,
     {},
     {2.0f, -1.0f, -10.0f},
     0.02f,
     1.2f,
     1.2f,
     {{2.0f, -1.0f, 8.0f}, {-3.0f, 2.0f, 8.0f}, {-12.0f, 6.0f, 8.0f}, {6.0f, -6.0f, 8.0f}},
     false},
    {"TurnedRampedSpotWithoutAProjector",
     false,
     true,
     false,
     true,
     {-6.0f, 2.0f, 8.0f},
     {6.0f, 0.0f, -12.0f},
     0.005f,
     1.0f,
     0.3f,
     {{-6.0f, 2.0f, 8.0f}, {2.0f, 0.0f, 8.0f}, {-6.0f, 9.0f, 8.0f}, {6.0f, -6.0f, 8.0f}},
     false},
    // A directional light without a projector, turned the other way: the same share everywhere.
    {"TurnedDirectionalWithoutAProjector",
     false,
     true,
     true,
     true,
     {-16.0f, 6.0f, 8.0f},
     {0.0f, 0.0f, -20.0f},
     0.01f,
     0.0f,
     0.0f,
     {{-8.0f, 0.0f, 8.0f}, {0.0f, 5.0f, 8.0f}, {4.0f, -6.0f, 8.0f}},
     false},
    // The same spot on a disabled node: the ambient alone.
    {"SpotWithoutAProjectorOnADisabledNode",
     false,
     false,
     false,
     false,
     {},
     {2.0f, -1.0f, -10.0f},
     0.02f,
     1.2f,
     1.2f,
     {{2.0f, -1.0f, 8.0f}, {-3.0f, 2.0f, 8.0f}},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LightShading, ::testing::ValuesIn(kShadingCases),
                         [](const ::testing::TestParamInfo<ShadingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
