// Forward lighting of a render prop on Wine's Direct3D 9. A wall's material, written by our
// package writer, has a pixel program whose object constants carry the light picker's five
// parameters: one directional light (2 registers), two point lights (2 each), one spot (4), the
// counts and the switch. The world renders forward; the prop makes its picker and its own
// instances of the material, and each frame the lights chosen for it are written into them and
// its draws carry them. The program shades each light as the constants' layout says (facing,
// 1 / (1 + attenuation x distance), a spot's ramp) over an ambient, times the switch. Read back
// from the screen: points of the wall against the shares computed here for the world point each
// pixel shows, for lights of each kind, two at once, three point lights of which the nearest
// two are kept, and a light on a disabled node (the switch off: the ambient alone).

#include "display/debug/screenshot.h"
#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/forward_lighting.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/render_prop.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "engine/render/light_picker.h"
#include "engine/render/mesh_record.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_options.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/light_set.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/material_packages.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/rigid_model_scope.h"
#include "support/shader_calls.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace K = RenderOptionKey;

constexpr int kFwdWidth = 64;
constexpr int kFwdHeight = 48;
constexpr uint8_t kFwdWallColour = 200;
constexpr float kFwdAmbient = 0.25f;
const std::array<float, 3> kFwdEye = {0.0f, 0.0f, -30.0f};
const std::array<float, 3> kFwdWallMin = {-20.0f, -15.0f, 8.0f}, kFwdWallMax = {20.0f, 15.0f, 9.0f};

// The picker's parameters by their hashes, and where the program keeps them.
constexpr uint32_t kFwdDirectionalHash = 0xba7ba769;
constexpr uint32_t kFwdPointHash = 0xa7edc54c;
constexpr uint32_t kFwdSpotHash = 0xff1cb28f;
constexpr uint32_t kFwdCountsHash = 0x8bd25e33;
constexpr uint32_t kFwdSwitchHash = 0xca3b2369;
constexpr int kFwdPointSlots = 2;

class FwdWorld : public CQMode_RenderWorld {
public:
    FwdWorld() : CQMode_RenderWorld(0, "Forward") {}
    ~FwdWorld() override
    {
        if (sector != nullptr) {
            RemoveSector(sector);
            delete sector;
        }
    }
    CQSector* sector = nullptr;
};

// Places the vertex and hands the pixel its world position (the wall's node is unturned at the
// origin).
constexpr char kFwdVertexText[] =
    "vs_2_0\n"
    "dcl_position v0\n"
    "m4x4 r0, v0, c0\n"
    "mov oPos, r0\n"
    "mov oT0, v0\n";

// The face looks along -z. c10-c11 directional, c12-c15 two points, c16-c19 spot, c20 counts,
// c21 the switch; c0 the wall's colour, c1 (0, 1, -1, ambient).
std::string FwdPixelText()
{
    char text[2400];
    std::snprintf(text, sizeof text,
                  "ps_2_0\n"
                  "def c0, %.9f, %.9f, %.9f, 1\n"
                  "def c1, 0, 1, -1, %.9f\n"
                  "dcl t0.xyz\n"
                  // Directional: the facing of the way towards it.
                  "mul r0.x, c10.z, c1.z\n"
                  "max r0.x, r0.x, c1.x\n"
                  "mul r1.xyz, c11, r0.x\n"
                  // Point 0.
                  "add r2.xyz, c12, -t0\n"
                  "dp3 r2.w, r2, r2\n"
                  "rsq r3.x, r2.w\n"
                  "mul r3.y, r2.z, r3.x\n"
                  "mul r3.y, r3.y, c1.z\n"
                  "max r3.y, r3.y, c1.x\n"
                  "rcp r3.z, r3.x\n"
                  "mad r3.z, r3.z, c12.w, c1.y\n"
                  "rcp r3.z, r3.z\n"
                  "mul r3.y, r3.y, r3.z\n"
                  "mad r1.xyz, c13, r3.y, r1\n"
                  // Point 1.
                  "add r2.xyz, c14, -t0\n"
                  "dp3 r2.w, r2, r2\n"
                  "rsq r3.x, r2.w\n"
                  "mul r3.y, r2.z, r3.x\n"
                  "mul r3.y, r3.y, c1.z\n"
                  "max r3.y, r3.y, c1.x\n"
                  "rcp r3.z, r3.x\n"
                  "mad r3.z, r3.z, c14.w, c1.y\n"
                  "rcp r3.z, r3.z\n"
                  "mul r3.y, r3.y, r3.z\n"
                  "mad r1.xyz, c15, r3.y, r1\n"
                  // Spot: facing, the ramp from the cone's edge, attenuation.
                  "add r2.xyz, c16, -t0\n"
                  "dp3 r2.w, r2, r2\n"
                  "rsq r3.x, r2.w\n"
                  "mul r4.xyz, r2, r3.x\n"
                  "mul r3.y, r4.z, c1.z\n"
                  "max r3.y, r3.y, c1.x\n"
                  "dp3 r3.w, r4, -c17\n"
                  "add r3.w, r3.w, -c17.w\n"
                  "mul_sat r3.w, r3.w, c18.w\n"
                  "mul r3.y, r3.y, r3.w\n"
                  "rcp r3.z, r3.x\n"
                  "mad r3.z, r3.z, c16.w, c1.y\n"
                  "rcp r3.z, r3.z\n"
                  "mul r3.y, r3.y, r3.z\n"
                  "mad r1.xyz, c18, r3.y, r1\n"
                  // The ambient, the lights while the switch is on, times the wall.
                  "mul r1.xyz, r1, c21.x\n"
                  "add_sat r1.xyz, r1, c1.w\n"
                  "mul r0.xyz, r1, c0\n"
                  "mov r0.w, c0.w\n"
                  "mov oC0, r0\n",
                  kFwdWallColour / 255.0, kFwdWallColour / 255.0, kFwdWallColour / 255.0, double(kFwdAmbient));
    return text;
}

bdConstantDescriptor FwdDescriptor(const char* name, uint32_t hash, uint16_t first, uint16_t lights,
                                   uint16_t perLight)
{
    bdConstantDescriptor d = StoredDescriptor(name, kConstVectors, first, lights, perLight, kConstantPixelStage);
    // The parameters are known by these hashes alone.
    d.nameHash = hash;
    return d;
}

struct FwdLight {
    uint32_t kind;
    std::array<float, 3> place;
    bool aimed = false;
    std::array<float, 3> aim = {};
    float attenuation = 0.02f;
    float cone = 0.0f;
    float inner = 0.0f;
    uint8_t channel = 60;  // 7-bit, white
    bool enabled = true;
};

struct FwdCase {
    const char* name;
    std::vector<FwdLight> lights;
    std::vector<std::array<float, 3>> points;
};

void PrintTo(const FwdCase& c, std::ostream* out)
{
    *out << c.name;
}

// The point on the wall's front face that pixel (x, y) is shaded at: the device samples a pixel
// at its integer screen position, half a pixel from the middle of its square.
std::array<float, 3> FwdPixelCentre(int x, int y, const Matrix44& projection)
{
    const float depth = kFwdWallMin[2] - kFwdEye[2];
    const float ndcX = float(x) / float(kFwdWidth) * 2.0f - 1.0f;
    const float ndcY = 1.0f - float(y) / float(kFwdHeight) * 2.0f;
    return {kFwdEye[0] + ndcX * depth / projection.m[0][0], kFwdEye[1] + ndcY * depth / projection.m[1][1],
            kFwdWallMin[2]};
}

std::array<int, 2> FwdPixel(const std::array<float, 3>& point, const Matrix44& projection)
{
    const float p[4] = {point[0] - kFwdEye[0], point[1] - kFwdEye[1], point[2] - kFwdEye[2], 1.0f};
    float clip[4] = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            clip[col] += p[row] * projection.m[row][col];
    return {int((clip[0] / clip[3] + 1.0f) * 0.5f * kFwdWidth), int((1.0f - clip[1] / clip[3]) * 0.5f * kFwdHeight)};
}

std::array<double, 3> FwdAxis(const FwdLight& l)
{
    std::array<double, 3> axis = {0.0, 0.0, 1.0};
    if (!l.aimed)
        return axis;
    double length = 0.0;
    for (int i = 0; i < 3; ++i) {
        axis[i] = double(l.aim[i]) - double(l.place[i]);
        length += axis[i] * axis[i];
    }
    for (double& a : axis)
        a /= std::sqrt(length);
    return axis;
}

// The share of one light at a point of the wall's face (normal -z), worked out from the light's
// own place, aim and parameters.
double FwdShade(const FwdLight& l, const std::array<float, 3>& point)
{
    const std::array<double, 3> axis = FwdAxis(l);
    if (l.kind == kLightKindDirectional)
        return std::max(0.0, axis[2]);
    double toLamp[3];
    for (int i = 0; i < 3; ++i)
        toLamp[i] = double(l.place[i]) - double(point[i]);
    const double distance = std::sqrt(toLamp[0] * toLamp[0] + toLamp[1] * toLamp[1] + toLamp[2] * toLamp[2]);
    const double facing = std::max(0.0, -toLamp[2] / distance);
    const double attenuation = 1.0 / (1.0 + double(l.attenuation) * distance);
    double ramp = 1.0;
    if (l.kind == kLightKindSpot) {
        const double along = -(toLamp[0] * axis[0] + toLamp[1] * axis[1] + toLamp[2] * axis[2]) / distance;
        const double edge = std::cos(double(l.cone) * 0.5);
        const double inner = std::cos(double(l.inner) * 0.5);
        ramp = edge >= inner ? (along >= edge ? 1.0 : 0.0) : std::clamp((along - edge) / (inner - edge), 0.0, 1.0);
    }
    return facing * attenuation * ramp;
}

// The lights that should light the wall: the enabled ones, and of the point lights (all of one
// range here) the nearest to the wall's box while their slots last.
std::vector<FwdLight> FwdChosen(const std::vector<FwdLight>& lights)
{
    std::vector<FwdLight> points;
    std::vector<FwdLight> chosen;
    for (const FwdLight& l : lights) {
        if (!l.enabled)
            continue;
        (l.kind == kLightKindPoint ? points : chosen).push_back(l);
    }
    auto boxDistance = [](const FwdLight& l) {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double d = std::max({double(kFwdWallMin[i]) - l.place[i], 0.0, double(l.place[i]) - kFwdWallMax[i]});
            sum += d * d;
        }
        return sum;
    };
    std::stable_sort(points.begin(), points.end(),
                     [&](const FwdLight& a, const FwdLight& b) { return boxDistance(a) < boxDistance(b); });
    for (size_t i = 0; i < points.size() && i < size_t(kFwdPointSlots); ++i)
        chosen.push_back(points[i]);
    return chosen;
}

int FwdExpected(const std::vector<FwdLight>& chosen, const std::array<float, 3>& point)
{
    double light = 0.0;
    for (const FwdLight& l : chosen)
        light += std::min(255.0, 2.0 * l.channel) / 255.0 * FwdShade(l, point);
    return int(std::lround(kFwdWallColour * std::min(1.0, double(kFwdAmbient) + light)));
}

struct FwdSeen {
    std::vector<int> reds;
    std::vector<std::array<float, 3>> centres;
    uint32_t pickedLights[3] = {};  // the picker's arrays after the last frame
    std::vector<int32_t> weights;   // the prop's light set after the last frame
    bool picker = false;
};

// Draws the scene's frames, given the world and the lights' nodes in the case's order; without
// one, three frames are collected and rendered.
using FwdFrames = std::function<void(FwdWorld& world, const std::vector<CQWorldNode*>& lamps)>;

FwdSeen FwdScene(const FwdCase& c, const FwdFrames& frames = {})
{
    FwdSeen seen;
    DisplayPackages packages;
    NamedShaderRecord pixel =
        AssembledShader(false, FwdPixelText().c_str(), "forward wall ps",
                        {FwdDescriptor("light kind 0", kFwdDirectionalHash, 10, 1, 2),
                         FwdDescriptor("light kind 1", kFwdPointHash, 12, kFwdPointSlots, 2),
                         FwdDescriptor("light kind 2", kFwdSpotHash, 16, 1, 4),
                         FwdDescriptor("light kind 3", kFwdCountsHash, 20, 1, 1),
                         FwdDescriptor("light switch", kFwdSwitchHash, 21, 1, 1)});
    pixel.record.listFirst[kLevelObject] = 0;
    pixel.record.listCount[kLevelObject] = 5;
    // The record's own registers reach past its last parameter (c21).
    pixel.record.registers.assign(22, {0.0f, 0.0f, 0.0f, 0.0f});
    const std::vector<bdShader*> shaders =
        LoadShaders(packages, {AssembledShader(true, kFwdVertexText, "forward wall vs"), pixel}, "forward shaders.pc");
    for (bdShader* s : shaders)
        if (s == nullptr)
            return seen;
    StoredMaterial material;
    material.techniques.resize(1);
    StoredMaterialPass pass;
    pass.vertexShader = PackedNameHash("forward wall vs");
    pass.pixelShader = PackedNameHash("forward wall ps");
    pass.flags = 0x200;
    // Each parameter's values start at zero: nothing lights the wall before the prop writes.
    const uint32_t hashes[5] = {kFwdDirectionalHash, kFwdPointHash, kFwdSpotHash, kFwdCountsHash, kFwdSwitchHash};
    const uint32_t registers[5] = {2, 2 * kFwdPointSlots, 4, 1, 1};
    for (int i = 0; i < 5; ++i) {
        pass.pixelConstants.push_back({hashes[i], uint16_t(pass.pixelValues.size())});
        for (uint32_t r = 0; r < registers[i]; ++r)
            pass.pixelValues.push_back({0.0f, 0.0f, 0.0f, 0.0f});
    }
    material.techniques[0].passes = {pass};
    if (LoadMaterial(packages, material, "forward wall material") == nullptr)
        return seen;
    MeshPartDesc part = BoxMeshPart(kFwdWallMin, kFwdWallMax, 0xFFFFFFFF);
    part.groups[0].material = PackedNameHash("forward wall material");
    part.groups[0].textures.clear();
    NodeMeshDesc mesh;
    mesh.parts = {part};
    ActorMeshDesc meshes;
    meshes.meshes = {mesh};
    ActorDataDesc actor = SingleMeshActor(
        {kFwdWallMin[0], kFwdWallMax[0], kFwdWallMin[1], kFwdWallMax[1], kFwdWallMin[2], kFwdWallMax[2]});
    actor.flags |= kMeshResourceMaterialShaders;
    RigidModelScope model(actor, meshes);
    EXPECT_NE(model.Instance(), nullptr);
    if (model.Instance() == nullptr)
        return seen;

    CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
    EXPECT_NE(options, nullptr);
    if (options == nullptr)
        return seen;
    PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
    PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
    PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(0));
    PutCatalogueValue(options, K::PrePassEnabled, uint8_t(0));
    PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
    PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
    PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
    PutCatalogueValue(options, K::EnableShadowMapping, uint8_t(0));
    auto world = std::make_unique<FwdWorld>();
    world->worldInstance = options;
    world->SetupPipelineFlags();
    world->worldInstance = nullptr;
    options->Release();
    EXPECT_NE(world->pipelineFlags & RenderPipelineFlag::Forward, 0);
    world->sector = new CQSector("Room", nullptr, world.get());
    CQSector* sector = world->sector;
    sector->SetPackage(1, 0, 1);
    world->AddSector(sector);
    sector->sectorFlags |= kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
    CQWorldNode* roomNode = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
    roomNode->AddBehaviour(new CQBehaviourRoom(nullptr));

    std::vector<CQWorldNode*> nodes;
    CQWorldNode* wall = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
    nodes.push_back(wall);
    auto* transform = new Transform(0);
    transform->SetPosition({0, 0, 0, 1});
    wall->SetTransform(transform, 0);
    transform->Release(0);
    wall->Bounds() = NodeBounds{{kFwdWallMin[0], kFwdWallMin[1], kFwdWallMin[2], 1},
                                {kFwdWallMax[0], kFwdWallMax[1], kFwdWallMax[2], 1}};
    EXPECT_NE(wall->GetOrCreateRenderInfo(), nullptr);
    auto* prop = new RenderProp(wall);
    prop->model = model.Instance();
    wall->AddBehaviour(prop);
    prop->BindDrawInterface();
    EXPECT_EQ(prop->builtCount, 1u);
    seen.picker = prop->lightPicker != nullptr && prop->forwardLighting != nullptr &&
                  prop->forwardLighting->PassTable(0) != nullptr;
    EXPECT_TRUE(seen.picker) << "the wall's material takes lights";
    if (prop->lightPicker != nullptr) {
        // The slots come from the register field of each parameter's use in the compiled
        // material (its low 14 bits: the registers the pixel shader gives it) over the
        // registers a light of its kind takes; the counts parameter only marks its kind.
        const uint8_t slots[kLightPickerKinds] = {1, kFwdPointSlots, 1, 1};
        for (int k = 0; k < kLightPickerKinds; ++k) {
            EXPECT_EQ(prop->lightPicker->firstSlot[k], slots[k]) << "kind " << k;
            EXPECT_EQ(prop->lightPicker->lastSlot[k], slots[k]) << "kind " << k;
        }
    }

    std::vector<CQWorldNode*> lamps;
    for (const FwdLight& l : c.lights) {
        CQWorldNode* lamp = AddTopLevelNode(sector, (l.enabled ? kNodeEnabled : 0u) | kNodeShown, 0);
        nodes.push_back(lamp);
        lamps.push_back(lamp);
        auto* place = new Transform(0);
        place->SetPosition({l.place[0], l.place[1], l.place[2], 1.0f});
        if (l.aimed)
            place->AimFrom({l.aim[0], l.aim[1], l.aim[2], 1.0f}, 0.0f);
        lamp->SetTransform(place, 0);
        place->Release(0);
        auto* light = new DynamicLight(lamp);
        lamp->AddBehaviour(light);
        StreamLight stream;
        stream.kind = int32_t(l.kind);
        stream.rgb[0] = stream.rgb[1] = stream.rgb[2] = l.channel;
        stream.parameters = l.kind == kLightKindSpot    ? std::vector<float>{l.attenuation, l.cone, l.inner}
                            : l.kind == kLightKindPoint ? std::vector<float>{l.attenuation}
                                                        : std::vector<float>{0.0f, 0.0f};
        const std::vector<uint8_t> bytes = LightStream(stream);
        world->reader = CQDataReader();
        world->reader.StartStream(bytes.data(), bytes.size());
        light->ReadData(world.get());
        light->Notify(world.get(), 2);
    }

    world->OnLoadStage(0);
    CQCamera camera;
    camera.OwnTransform().position = {kFwdEye[0], kFwdEye[1], kFwdEye[2], 1.0f};
    camera.nearClip = 0.5f;
    camera.farClip = 200.0f;
    camera.flags |= kCameraViewDirty;
    CQCamera* savedCamera = g_currentCamera;
    g_currentCamera = &camera;
    IDirect3DDevice9* device = bdGetDevice();
    if (seen.picker && world->pipeline != nullptr) {
        if (frames) {
            frames(*world, lamps);
        } else {
            for (int frame = 0; frame < 3; ++frame) {
                EXPECT_EQ(world->CollectFrame(), 1);
                EXPECT_EQ(device->BeginScene(), D3D_OK);
                EXPECT_EQ(world->RenderFrame(), 1);
                device->EndScene();
            }
        }
        for (int kind = 0; kind < 3; ++kind)
            seen.pickedLights[kind] = prop->lightPicker->lights[kind].Count();
        if (const LightSet* set = prop->forwardLighting->set)
            for (uint8_t i = 0; i < set->count; ++i)
                seen.weights.push_back(set->Entries()[i].weight);
        const Matrix44 projection = bdGetCurrentProjection();
        int width = 0, height = 0;
        uint8_t* pixels = bScreenshotToBuffer(&width, &height, kScreenshotColour);
        EXPECT_NE(pixels, nullptr);
        if (pixels != nullptr && width == kFwdWidth && height == kFwdHeight) {
            for (const std::array<float, 3>& point : c.points) {
                const std::array<int, 2> p = FwdPixel(point, projection);
                EXPECT_TRUE(p[0] > 0 && p[0] < width - 1 && p[1] > 0 && p[1] < height - 1)
                    << "(" << point[0] << ", " << point[1] << ") is off the picture";
                const int x = std::clamp(p[0], 0, width - 1), y = std::clamp(p[1], 0, height - 1);
                seen.reds.push_back(int(pixels[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3 + 2]));
                seen.centres.push_back(FwdPixelCentre(x, y, projection));
            }
        }
        bkFree(pixels, 0);
    }
    g_currentCamera = savedCamera;
    prop->DropModelLink();
    prop->model = nullptr;
    world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
    for (CQWorldNode* node : nodes)
        node->Release();
    roomNode->Release();
    world.reset();
    return seen;
}

// The engine's types, the lights, the room trees and the light candidates, put back afterwards.
class FwdDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        bInitLights();
        previousRoomPort_ = SetRoomTreePort(&roomPort_);
        savedView_ = bdView();
        savedMode_ = bdGetRenderMode();
        savedCandidates_ = LightCandidateCapacity();
        AllocLightCandidates(16);
    }
    void TearDown() override
    {
        AllocLightCandidates(savedCandidates_);
        bdSetRenderMode(savedMode_, 1);
        bdView() = savedView_;
        SetRoomTreePort(previousRoomPort_);
        bInitLights();
        ClearTypeModules();
    }

private:
    RoomSpatialTreePort roomPort_;
    RoomTreePort* previousRoomPort_ = nullptr;
    bdViewState savedView_{};
    int savedMode_ = 0;
    int savedCandidates_ = 0;
};

class ForwardLightingOnDevice : public FwdDeviceFixture, public ::testing::WithParamInterface<FwdCase> {};

TEST_P(ForwardLightingOnDevice, EachPointOfTheWallTakesTheSharesOfTheLightsChosenForIt)
{
    const FwdCase& c = GetParam();
    FwdSeen seen;
    BehaviourFixture fixture(16);
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        EXPECT_EQ(bdOpenDisplay(kFwdWidth, kFwdHeight, 32, 24, kDisplayFlagWindowed), 1);
        seen = FwdScene(c);
    });
    ASSERT_TRUE(seen.picker);
    ASSERT_EQ(seen.reds.size(), c.points.size());
    const std::vector<FwdLight> chosen = FwdChosen(c.lights);
    uint32_t kinds[3] = {};
    for (const FwdLight& l : chosen)
        ++kinds[l.kind == kLightKindDirectional ? 0 : l.kind == kLightKindPoint ? 1 : 2];
    for (int kind = 0; kind < 3; ++kind)
        EXPECT_EQ(seen.pickedLights[kind], kinds[kind]) << "the picker's array of kind " << kind;
    int least = 255, most = 0;
    for (size_t i = 0; i < c.points.size(); ++i) {
        const int expected = FwdExpected(chosen, seen.centres[i]);
        least = std::min(least, expected);
        most = std::max(most, expected);
        EXPECT_NEAR(seen.reds[i], expected, 3) << "(" << c.points[i][0] << ", " << c.points[i][1] << ")";
    }
    if (!chosen.empty()) {
        EXPECT_GE(most - FwdExpected({}, c.points[0]), 20) << "the lights add to the ambient somewhere";
    }
}

const FwdCase kFwdCases[] = {
    {"OnePointLight",
     {{kLightKindPoint, {-4.0f, 2.0f, 2.0f}, false, {}, 0.05f}},
     {{-4.0f, 2.0f, 8.0f}, {2.0f, 2.0f, 8.0f}, {-12.0f, 8.0f, 8.0f}, {-4.0f, -8.0f, 8.0f}}},
    {"TwoPointLightsAdd",
     {{kLightKindPoint, {-6.0f, 0.0f, 3.0f}, false, {}, 0.05f}, {kLightKindPoint, {6.0f, 2.0f, 4.0f}, false, {}, 0.05f}},
     {{-6.0f, 0.0f, 8.0f}, {6.0f, 2.0f, 8.0f}, {0.0f, 1.0f, 8.0f}, {-12.0f, -9.0f, 8.0f}}},
    // Three point lights of one range: the two nearest the wall take the two slots.
    {"ThreePointLightsKeepTheNearestTwo",
     {{kLightKindPoint, {-6.0f, 0.0f, 3.0f}, false, {}, 0.05f},
      {kLightKindPoint, {8.0f, 4.0f, -20.0f}, false, {}, 0.05f},
      {kLightKindPoint, {6.0f, -3.0f, 4.0f}, false, {}, 0.05f}},
     {{-6.0f, 0.0f, 8.0f}, {6.0f, -3.0f, 8.0f}, {8.0f, 4.0f, 8.0f}, {0.0f, 8.0f, 8.0f}}},
    // A turned ramped spot and a slanting directional light, each in its own array.
    {"SpotAndDirectional",
     {{kLightKindSpot, {6.0f, 0.0f, -12.0f}, true, {-6.0f, 2.0f, 8.0f}, 0.005f, 1.0f, 0.3f},
      {kLightKindDirectional, {0.0f, 0.0f, -20.0f}, true, {-16.0f, 6.0f, 8.0f}, 0.0f, 0.0f, 0.0f, 30}},
     {{-6.0f, 2.0f, 8.0f}, {2.0f, 0.0f, 8.0f}, {-6.0f, 9.0f, 8.0f}, {6.0f, -6.0f, 8.0f}}},
    // A light on a disabled node is not chosen: the switch stays off and the ambient alone shows.
    {"LightOnADisabledNode",
     {{kLightKindPoint, {-4.0f, 2.0f, 2.0f}, false, {}, 0.05f, 0.0f, 0.0f, 60, false}},
     {{-4.0f, 2.0f, 8.0f}, {2.0f, 2.0f, 8.0f}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ForwardLightingOnDevice, ::testing::ValuesIn(kFwdCases),
                         [](const ::testing::TestParamInfo<FwdCase>& info) { return std::string(info.param.name); });

// A light that comes on fades in by one step a frame however many viewports draw the prop: after
// a frame without it and four frames with it, its weight in the prop's set is one entering step
// and three climbing ones, and the wall shows the light at that weight, with one viewport or two.
struct FwdFadeCase {
    const char* name;
    int32_t viewportMask;
};

void PrintTo(const FwdFadeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ForwardLightFade : public FwdDeviceFixture, public ::testing::WithParamInterface<FwdFadeCase> {};

TEST_P(ForwardLightFade, ALightFadesInByOneStepAFrameWhateverTheViewports)
{
    constexpr uint8_t kChannel = 127;
    constexpr int kLitFrames = 4;
    const FwdCase scene = {"FadingIn",
                           {{kLightKindPoint, {-4.0f, 2.0f, 2.0f}, false, {}, 0.05f, 0.0f, 0.0f, kChannel, false}},
                           {{-4.0f, 2.0f, 8.0f}, {2.0f, 2.0f, 8.0f}, {-12.0f, 8.0f, 8.0f}}};
    const int32_t viewportMask = GetParam().viewportMask;
    FwdSeen seen;
    BehaviourFixture fixture(16);
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        EXPECT_EQ(bdOpenDisplay(kFwdWidth, kFwdHeight, 32, 24, kDisplayFlagWindowed), 1);
        seen = FwdScene(scene, [&](FwdWorld& world, const std::vector<CQWorldNode*>& lamps) {
            world.viewportMask = viewportMask;
            IDirect3DDevice9* device = bdGetDevice();
            // As the program's frame: the update's collection, then every viewport drawn.
            const auto frame = [&] {
                EXPECT_EQ(world.CollectFrame(), 1);
                EXPECT_EQ(device->BeginScene(), D3D_OK);
                world.DrawFrame();
                device->EndScene();
            };
            frame();  // the lamp is off: the set is gathered empty and is no longer fresh
            lamps[0]->Flags() |= kNodeEnabled;
            for (int i = 0; i < kLitFrames; ++i)
                frame();
            world.viewportMask = 0;
        });
    });
    ASSERT_TRUE(seen.picker);
    const int32_t weight = kWorldLightFadeStep + 1 + (kLitFrames - 1) * kWorldLightFadeStep;
    EXPECT_EQ(seen.weights, std::vector<int32_t>{weight});
    ASSERT_EQ(seen.reds.size(), scene.points.size());
    // The light as the wall should show it: its channel at that weight.
    FwdLight shown = scene.lights[0];
    shown.channel = uint8_t(float(kChannel) * float(weight) / float(kLightFullBrightness));
    for (size_t i = 0; i < scene.points.size(); ++i)
        EXPECT_NEAR(seen.reds[i], FwdExpected({shown}, seen.centres[i]), 3)
            << "(" << scene.points[i][0] << ", " << scene.points[i][1] << ")";
    EXPECT_GE(seen.reds[0] - FwdExpected({}, scene.points[0]), 10) << "the light shows at all";
}

INSTANTIATE_TEST_SUITE_P(Viewports, ForwardLightFade,
                         ::testing::Values(FwdFadeCase{"OneViewport", 0x1}, FwdFadeCase{"TwoViewports", 0x3}),
                         [](const ::testing::TestParamInfo<FwdFadeCase>& info) { return std::string(info.param.name); });

} // namespace
