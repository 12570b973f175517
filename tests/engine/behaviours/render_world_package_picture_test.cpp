// The render world front end's content on Wine's Direct3D 9: the sector package it writes (a
// vertex format, shaders, materials and box models) loaded as the game loads a package, the
// boxes as render props in a room's spatial tree of a render world whose options ask for the
// pre-pass, light accumulation and compose steps, a clear colour and a white ambient colour.
// Read back with bScreenshotToBuffer after a few frames: the clear colour where no prop is, each
// prop at its material's colour (its shader's colour times the light accumulation, which a
// white ambient leaves whole), the near box in front of the far one. That another ambient
// darkens the props waits for the light accumulation to reach the compose step's materials.

#include "display/debug/screenshot.h"
#include "display/device/display.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/behaviours/render_prop.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/render_picture_world.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace K = RenderOptionKey;

constexpr int kPackagePictureWidth = 64;
constexpr int kPackagePictureHeight = 48;

class PackagePictureWorld : public CQMode_RenderWorld {
public:
    PackagePictureWorld() : CQMode_RenderWorld(0, "PackagePicture") {}
    ~PackagePictureWorld() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            RemoveSector(*it);
            delete *it;
        }
    }
    CQSector* MakeSector(const char* name)
    {
        auto* sector = new CQSector(name, nullptr, this);
        sector->SetPackage(1, 0, 1);
        AddSector(sector);
        sector->sectorFlags |= kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
        made_.push_back(sector);
        return sector;
    }

private:
    std::vector<CQSector*> made_;
};

// The actor type and the mesh step installed as the engine's start-up installs them, for the
// scope of a test; put back as they were.
class ActorPackageTypes {
public:
    ActorPackageTypes() : services_(bGetActorMeshServices())
    {
        bSetActorMeshServices(nullptr);
        bRegisterActorResourceType();
        bInstallActorMeshFixup();
        bClearEventNodeTable();
    }
    ~ActorPackageTypes()
    {
        bkSetResourceFixup(kActrResourceType, nullptr);
        bkSetResourceRelease(kActrResourceType, nullptr);
        bRemoveActorMeshFixup();
        bSetActorMeshServices(&services_);
        bClearEventNodeTable();
    }
    ActorPackageTypes(const ActorPackageTypes&) = delete;
    ActorPackageTypes& operator=(const ActorPackageTypes&) = delete;

private:
    ActorMeshServices services_;
};

// A bound instance drawing the data, as a prop's model is once its package is in.
struct PackageModel {
    explicit PackageModel(ActorData* data, uint32_t hash)
    {
        instance = new CQActorInstance(0, hash, 0, 0, kOptMeshesSupplied | kOptNoActor);
        instance->meshes[0] = data;
        instance->levelCount = 1;
        instance->currentLevel = 0;
        instance->flags |= kResBound;
    }
    ~PackageModel()
    {
        instance->flags &= ~kResBound;
        delete instance;
    }
    PackageModel(const PackageModel&) = delete;
    PackageModel& operator=(const PackageModel&) = delete;
    CQActorInstance* instance;
};

struct PackagePixel {
    int x;
    int y;
};

// Where a world point lands for a camera at `eye` looking along +z, upright.
PackagePixel PixelOfPoint(const std::array<float, 3>& point, const std::array<float, 3>& eye,
                          const Matrix44& projection)
{
    const float p[4] = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2], 1.0f};
    float clip[4] = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            clip[col] += p[row] * projection.m[row][col];
    return {int((clip[0] / clip[3] + 1.0f) * 0.5f * kPackagePictureWidth),
            int((1.0f - clip[1] / clip[3]) * 0.5f * kPackagePictureHeight)};
}

// The 8-bit result of the material's channel times the ambient's.
uint32_t LitColour(const std::array<uint8_t, 3>& material, const std::array<uint8_t, 3>& ambient)
{
    uint32_t out = 0xFF000000;
    for (int c = 0; c < 3; ++c)
        out |= uint32_t(std::lround(material[size_t(c)] * ambient[size_t(c)] / 255.0)) << (16 - 8 * c);
    return out;
}

uint32_t ClearColourOf(const RenderPictureScene& scene)
{
    return 0xFF000000u | uint32_t(scene.clearColour[0]) << 16 | uint32_t(scene.clearColour[1]) << 8 |
           scene.clearColour[2];
}

struct PackageSample {
    const char* what;
    std::array<float, 3> point;  // a world point of the scene, or
    PackagePixel corner;         // a pixel, when the point is not used
    int box;                     // index of the box seen there, -1: the clear colour
};

// Points of the default scene: the near box's front face (once where the far box lies behind it
// on the screen), the far box's front face beside the
// near box, the floor's top in front of both, and the top corners, where nothing is.
const PackageSample kPackageSamples[] = {
    {"near box", {-0.75f, 0.05f, -1.0f}, {-1, -1}, 1},
    {"near box in front of the far box", {0.0f, 1.0f, -1.0f}, {-1, -1}, 1},
    {"far box beside the near box", {2.5f, 2.0f, 3.0f}, {-1, -1}, 2},
    {"floor", {3.0f, -1.2f, 0.0f}, {-1, -1}, 0},
    {"top left corner", {}, {1, 1}, -1},
    {"top right corner", {}, {kPackagePictureWidth - 2, 1}, -1},
};

class RenderWorldPackagePicture : public ::testing::Test {
protected:
    // What each sample shows after a few frames of the scene.
    std::vector<uint32_t> Show(const RenderPictureScene& scene)
    {
        std::vector<uint32_t> seen;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(RenderPictureSectorPackageBytes(scene, &bytes, &error)) << error;
        DisplayPackages packages;
        ActorPackageTypes actors;
        EXPECT_NE(packages.Load(bytes, RenderPictureSectorPackage(scene) + ".pc"), nullptr);
        std::vector<std::unique_ptr<PackageModel>> models;
        for (const RenderPictureBox& box : scene.boxes) {
            const uint32_t hash = PackedNameHash(RenderPictureModelName(box));
            bkResource* found = bkFindResource(hash, kActrResourceType, 0);
            EXPECT_NE(found, nullptr) << box.name << "'s model did not load";
            if (found == nullptr)
                return seen;
            models.push_back(std::make_unique<PackageModel>(bActorDataOf(found), hash));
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
        PutCatalogueValue(options, K::EnableShadowMapping, uint8_t(0));
        PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, K::ClearColour,
                          std::array<uint8_t, 4>{scene.clearColour[0], scene.clearColour[1], scene.clearColour[2], 0});
        PutCatalogueValue(options, K::AmbientColour, std::array<uint8_t, 4>{scene.ambientColour[0],
                                                                           scene.ambientColour[1],
                                                                           scene.ambientColour[2], 0});
        auto world = std::make_unique<PackagePictureWorld>();
        world->worldInstance = options;
        world->SetupPipelineFlags();
        world->worldInstance = nullptr;
        options->Release();
        EXPECT_EQ(world->pipelineFlags, RenderPipelineFlag::PrePass);
        CQSector* sector = world->MakeSector("Room");
        CQWorldNode* roomNode = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        auto* room = new CQBehaviourRoom(nullptr);
        roomNode->AddBehaviour(room);
        std::vector<RenderProp*> props;
        for (size_t i = 0; i < scene.boxes.size(); ++i) {
            const RenderPictureBox& box = scene.boxes[i];
            CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
            auto* transform = new Transform(0);
            transform->SetPosition({0, 0, 0, 1});
            node->SetTransform(transform, 0);
            transform->Release(0);
            node->Bounds() = NodeBounds{{box.min[0], box.min[1], box.min[2], 1}, {box.max[0], box.max[1], box.max[2], 1}};
            EXPECT_NE(node->GetOrCreateRenderInfo(), nullptr);
            auto* prop = new RenderProp(node);
            prop->model = models[i]->instance;
            node->AddBehaviour(prop);
            prop->BindDrawInterface();
            EXPECT_EQ(prop->builtCount, 1u) << box.name;
            props.push_back(prop);
        }
        world->OnLoadStage(0);
        EXPECT_EQ(world->pipeline->stepCount, 3u) << "pre-pass, light accumulation, compose";
        CQCamera camera;
        camera.OwnTransform().position = {scene.eye[0], scene.eye[1], scene.eye[2], 1.0f};
        camera.nearClip = scene.nearClip;
        camera.farClip = scene.farClip;
        camera.flags |= kCameraViewDirty;
        CQCamera* savedCamera = g_currentCamera;
        g_currentCamera = &camera;
        IDirect3DDevice9* device = bdGetDevice();
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(world->CollectFrame(), 1);
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(world->RenderFrame(), 1);
            device->EndScene();
        }
        const Matrix44 projection = bdGetCurrentProjection();
        int width = 0;
        int height = 0;
        uint8_t* pixels = bScreenshotToBuffer(&width, &height, kScreenshotColour);
        g_currentCamera = savedCamera;
        EXPECT_NE(pixels, nullptr);
        EXPECT_EQ(width, kPackagePictureWidth);
        EXPECT_EQ(height, kPackagePictureHeight);
        if (pixels != nullptr && width == kPackagePictureWidth && height == kPackagePictureHeight) {
            for (const PackageSample& s : kPackageSamples) {
                const PackagePixel p = s.corner.x >= 0 ? s.corner : PixelOfPoint(s.point, scene.eye, projection);
                EXPECT_TRUE(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height) << s.what << " is off the picture";
                const int x = std::clamp(p.x, 0, width - 1);
                const int y = std::clamp(p.y, 0, height - 1);
                // Blue, green, red, rows from the bottom.
                const uint8_t* at = pixels + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3;
                seen.push_back(0xFF000000u | uint32_t(at[2]) << 16 | uint32_t(at[1]) << 8 | at[0]);
            }
        }
        bkFree(pixels, 0);
        for (RenderProp* prop : props) {
            prop->DropModelLink();
            prop->model = nullptr;
        }
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        world.reset();
        models.clear();
        return seen;
    }
};

TEST_F(RenderWorldPackagePicture, EachPropShowsItsPackageMaterialsColourTheNearerInFrontAndTheClearColourElsewhere)
{
    EnsureMemorySystem();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    BehaviourFixture fixture(16);
    RoomSpatialTreePort roomPort;
    RoomTreePort* previousRoomPort = SetRoomTreePort(&roomPort);
    const bdViewState savedView = bdView();
    const int savedMode = bdGetRenderMode();
    RenderPictureScene scene = DefaultRenderPictureScene();
    scene.ambientColour = {0xFF, 0xFF, 0xFF};
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kPackagePictureWidth, kPackagePictureHeight, 32, 24, kDisplayFlagWindowed), 1);
        const std::vector<uint32_t> seen = Show(scene);
        ASSERT_EQ(seen.size(), std::size(kPackageSamples));
        for (size_t i = 0; i < std::size(kPackageSamples); ++i) {
            const PackageSample& s = kPackageSamples[i];
            const uint32_t expected = s.box < 0 ? ClearColourOf(scene)
                                                : LitColour(scene.boxes[size_t(s.box)].colour, scene.ambientColour);
            EXPECT_TRUE(PixelNear(seen[i], expected, 2)) << s.what;
        }
    });
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    ClearTypeModules();
}

} // namespace
