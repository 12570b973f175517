// Halos and the camera plane on Wine's Direct3D 9, read back: the shared record's vertex format
// made with the device at the first load and released with the last reset; a red halo drawn as
// a diamond about its node (inside lit, the texture square's corners dark), dimmed by its fade-in
// band and not drawn below it; the beam drawn when the halo itself faces away; the halo drawn
// by the world's frame once loaded; and a camera
// plane that renders a red quad seen by its camera into a target cleared green and draws the
// rectangle textured with it.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/effects/camera_plane.h"
#include "engine/effects/halo_effect.h"
#include "engine/resources/render_target_resource.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/pixel_channels.h"
#include "support/target_readback.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using test_support::Channel;

constexpr int kHdWindow = 64;
constexpr float kHdDistance = 10.0f;
constexpr float kHdFov = 1.0f;
constexpr uint32_t kHdColour = 0x30eddda8;
constexpr uint32_t kHdOptions = 0x1b012820;
constexpr uint32_t kHdAlignment = 0xd943cc79;
constexpr uint32_t kHdWidth = 0xcd2c5e7c;
constexpr uint32_t kHdFadeInSize = 0x5b11e2d7;
constexpr uint32_t kHdFadeInRate = 0xe627e0ac;
constexpr uint32_t kHdHaloTexture = 0xd4e916b4;
constexpr uint32_t kHdHaloMaterial = 0x5ef67ea8;
constexpr uint32_t kHdBeamTexture = 0xf5d24ede;
constexpr uint32_t kHdBeamMaterial = 0xf94cbfff;
constexpr uint32_t kHdBeamShape = 0x36cf256f;
constexpr uint32_t kHdBeamFadeDistance = 0xe9cfa569;
constexpr uint32_t kHdBeamStartOffset = 0x3996734b;

// Pixel column and row of a point at view depth z, x and y in view space.
int HdColumn(float x, float z)
{
    return int(std::lround(kHdWindow / 2.0 + x / (std::tan(kHdFov / 2.0) * z) * kHdWindow / 2.0));
}
int HdRow(float y, float z)
{
    return int(std::lround(kHdWindow / 2.0 - y / (std::tan(kHdFov / 2.0) * z) * kHdWindow / 2.0));
}

void OnHdDevice(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kHdWindow, kHdWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        const bdViewState saved = bdView();
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kHdDistance, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetFieldOfView(kHdFov, kHdFov);
        body();
        bdView() = saved;
        ClearTypeModules();
    });
}

// One world of one sector for the halos of a test.
struct HdScene {
    test_support::BehaviourFixture fixture{16};
    test_support::TestWorld world{"HaloDevice"};
    CQSector* sector = world.MakeSector("World", 4);
};

// A halo at the origin in the scene, with designer values it takes from `setUp`.
class HdHalo {
public:
    HdHalo(HdScene& scene, const std::function<void(CQEntityClass*)>& setUp) : world_(scene.world), sector_(scene.sector)
    {
        data_ = test_support::NewRegisteredInstance("DefaultHaloEffect");
        const uint8_t red[4] = {255, 0, 0, 255};
        Put(kHdColour, red);
        Put(kHdOptions, kHaloDrawHalo);
        Put(kHdAlignment, 0);
        Put(kHdWidth, 1.0f);
        Put(kHdFadeInSize, 1.0f);
        Put(kHdFadeInRate, uint8_t(100));
        // No textures or materials of a package here.
        for (uint32_t key : {kHdHaloTexture, kHdHaloMaterial, kHdBeamTexture, kHdBeamMaterial})
            Put(key, AssetValue{0, nullptr, 0});
        if (setUp)
            setUp(data_);
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        halo_ = new CQBehaviourHaloEffect(node_);
        node_->AddBehaviour(halo_);
        halo_->Notify(&world_, 0);
        halo_->Notify(&world_, 9);
    }
    ~HdHalo()
    {
        halo_->OnStageReset(0);
        node_->Release();
    }
    HdHalo(const HdHalo&) = delete;
    HdHalo& operator=(const HdHalo&) = delete;

    template <class T>
    void Put(uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data_, key, value);
    }
    // One frame: cleared black, the halo's draw, read back.
    test_support::BackBufferPixels Frame()
    {
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        EXPECT_EQ(bdBeginFrame(), 1);
        halo_->DrawStage2(nullptr);
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    CQBehaviourHaloEffect* Halo() { return halo_; }
    CQWorldNode* Node() { return node_; }

private:
    test_support::TestWorld& world_;
    CQSector* sector_;
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourHaloEffect* halo_ = nullptr;
};

TEST(HaloOnDevice, TheVertexFormatComesWithTheFirstUseAndGoesWithTheLast)
{
    OnHdDevice([] {
        HaloRenderRecord& record = SharedHaloRenderRecord();
        HdScene scene;
        {
            HdHalo a(scene, nullptr);
            ASSERT_NE(record.VertexFormat, nullptr);
            EXPECT_EQ(bdGetVertexFormatSize(record.VertexFormat), 60);
            EXPECT_EQ(bdGetVertexElementOffset(record.VertexFormat, 2), 12) << "colour";
            EXPECT_EQ(bdGetVertexElementOffset(record.VertexFormat, 4), 16) << "texture coordinates";
            EXPECT_EQ(bdGetVertexElementOffset(record.VertexFormat, 7), 48) << "the third extra value";
            const HaloVertexLayout layout = HaloLayoutOf(record);
            EXPECT_EQ(layout.extra[0], 24);
            EXPECT_EQ(layout.extra[1], 36);
            HdHalo b(scene, nullptr);
            EXPECT_EQ(record.UseCount, 2);
        }
        EXPECT_EQ(record.UseCount, 0);
        EXPECT_EQ(record.VertexFormat, nullptr);
        EXPECT_EQ(record.Vertices, nullptr);
    });
}

TEST(HaloOnDevice, ARedHaloIsADiamondAboutItsNode)
{
    OnHdDevice([] {
        HdScene scene;
        HdHalo halo(scene, nullptr);
        const test_support::BackBufferPixels frame = halo.Frame();
        ASSERT_EQ(frame.width, kHdWindow);
        EXPECT_EQ(halo.Halo()->Fade, kHaloFullFade);
        // The diamond's corners are sqrt 2 from the node: about 8 pixels at depth 10.
        const int c = kHdWindow / 2;
        const int reach = HdColumn(std::sqrt(2.0f), kHdDistance) - c;
        ASSERT_GE(reach, 6);
        for (const auto& at : {std::pair<int, int>{c, c}, {c + reach / 2, c}, {c, c - reach / 2}, {c - 2, c + 2}}) {
            const uint32_t pixel = frame.At(at.first, at.second);
            EXPECT_GE(Channel(pixel, 16), 250) << at.first << "," << at.second << " " << std::hex << pixel;
            EXPECT_LE(Channel(pixel, 8), 4);
        }
        // The corners of the texture's square lie outside the diamond, and far away is black.
        const int corner = reach * 3 / 4;
        for (const auto& at : {std::pair<int, int>{c + corner, c + corner}, {c - corner, c - corner}, {2, 2}})
            EXPECT_LE(Channel(frame.At(at.first, at.second), 16), 4) << at.first << "," << at.second;
    });
}

TEST(HaloOnDevice, TheFadeInBandDimsTheHaloAndBelowItNothingIsDrawn)
{
    OnHdDevice([] {
        // The halo's cube is 1 across: radius sqrt 0.75; its screen size at depth 10.
        const double size = std::sqrt(0.75) / (kHdDistance * std::tan(kHdFov / 2.0));
        const float t = float(size * 100.0) - 0.5f;  // fade-in size just below the halo's
        HdScene scene;
        {
            HdHalo halo(scene, [&](CQEntityClass* data) {
                test_support::PutCatalogueValue(data, kHdFadeInSize, t);
                test_support::PutCatalogueValue(data, kHdFadeInRate, uint8_t(50));
            });
            const test_support::BackBufferPixels frame = halo.Frame();
            const double w = 0.5 * t * 0.01;
            const double fade = (size - t * 0.01) / w * 2048.0;
            EXPECT_NEAR(double(halo.Halo()->Fade), fade, 2.0);
            // Alpha index (fade x 127) >> 11, doubled into the alpha byte; blended additively
            // by that alpha onto black.
            const double red = double((uint32_t(fade) * 127u) >> 11) * 2.0;
            EXPECT_NEAR(Channel(frame.At(kHdWindow / 2, kHdWindow / 2), 16), red, 4.0);
            EXPECT_LT(red, 200.0);
        }
        {
            HdHalo halo(scene, [&](CQEntityClass* data) {
                test_support::PutCatalogueValue(data, kHdFadeInSize, float(size * 100.0) + 0.5f);
            });
            const test_support::BackBufferPixels frame = halo.Frame();
            EXPECT_LE(Channel(frame.At(kHdWindow / 2, kHdWindow / 2), 16), 4) << "too small on screen";
        }
    });
}

TEST(HaloOnDevice, TheBeamShowsWhileTheHaloFacesAway)
{
    OnHdDevice([] {
        // The node's z axis along +x: seen from the side, the halo faces edge-on and is left out
        // by the angle fade; the beam runs from the node to x = 3, half a unit wide.
        HdScene scene;
        HdHalo halo(scene, [](CQEntityClass* data) {
            test_support::PutCatalogueValue(data, kHdOptions, kHaloDrawHalo | kHaloAngleFade | kHaloBeam);
            const float shape[4] = {0.5f, 3.0f, 1.0f, 1.0f};
            test_support::PutCatalogueValue(data, kHdBeamShape, shape);
            test_support::PutCatalogueValue(data, kHdBeamFadeDistance, 0.0f);
            test_support::PutCatalogueValue(data, kHdBeamStartOffset, 0.0f);
        });
        const Quaternion turn{0.0f, 0.70710677f, 0.0f, 0.70710677f};
        halo.Node()->TransformField()->rotation = turn;
        halo.Node()->TransformField()->flags |= kTransformRotated;
        halo.Halo()->OnTransformChanged();
        ASSERT_NEAR(std::fabs(halo.Halo()->Plane.x), 1.0f, 1e-5f);
        const float along = halo.Halo()->Plane.x;  // the beam's direction on x
        const test_support::BackBufferPixels frame = halo.Frame();
        const int row = kHdWindow / 2;
        const uint32_t onBeam = frame.At(HdColumn(along * 2.0f, kHdDistance), row);
        EXPECT_GE(Channel(onBeam, 16), 250) << std::hex << onBeam;
        EXPECT_LE(Channel(frame.At(HdColumn(-along * 2.0f, kHdDistance), row), 16), 4) << "no halo, no beam behind";
        EXPECT_LE(Channel(frame.At(HdColumn(along * 2.0f, kHdDistance), HdRow(1.5f, kHdDistance)), 16), 4);
    });
}

TEST(HaloOnDevice, TheWorldsFrameDrawsTheLoadedHalo)
{
    OnHdDevice([] {
        HdScene scene;
        test_support::TestWorld& world = scene.world;
        world.renderItems.Allocate(16);
        world.renderCallbacks.Allocate(8);
        world.AllocateVisibility();
        scene.sector->sectorFlags |= kSectorActive;
        world.vertexArrays[1].Init(0, 1024);
        world.currentVertexArray = &world.vertexArrays[1];
        CQCamera camera("HaloFrameCamera");
        camera.OwnTransform().position = Vector3{0.0f, 0.0f, -kHdDistance, 1.0f};
        world.cameraPosition = camera.OwnTransform().position;
        CQCamera* saved = g_currentCamera;
        g_currentCamera = &camera;
        PushCurrentWorld(&world);
        {
            // Loaded as a world loads it: the halo asks for the draw stage at stage 9.
            HdHalo halo(scene, nullptr);
            halo.Node()->GetOrCreateRenderInfo()->viewportMask = 1;
            halo.Node()->StateFlags() |= kNodeStateVisible;
            ASSERT_NE(halo.Halo()->flags & kCallbackDrawStage2, 0);
            scene.sector->Refresh();
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            ++world.frameTag;
            world.ResetVertexArrays();
            world.DrawFrame();
            bdEndFrame();
            const test_support::BackBufferPixels frame = test_support::ReadBackBuffer();
            const uint32_t centre = frame.At(kHdWindow / 2, kHdWindow / 2);
            EXPECT_GE(Channel(centre, 16), 250) << std::hex << centre;
            EXPECT_LE(Channel(frame.At(2, 2), 16), 4);
        }
        PopCurrentWorld();
        g_currentCamera = saved;
        world.vertexArrays[1].Release();
        world.currentVertexArray = nullptr;
    });
}

// ---------------------------------------------------------------------------------------------

struct HdColourVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A red quad facing -z at z = 10, x -4 to 4, y -4 to 4, drawn in its node's draw stage 1.
class HdQuadBehaviour : public CQBehaviour {
public:
    explicit HdQuadBehaviour(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindTrigger) {}
    void DrawStage1(void*) override
    {
        const HdColourVertex quad[4] = {{-4, 4, 10, 0, 0, -1, 0xFFFF0000u, 0, 0},
                                        {4, 4, 10, 0, 0, -1, 0xFFFF0000u, 1, 0},
                                        {-4, -4, 10, 0, 0, -1, 0xFFFF0000u, 0, 1},
                                        {4, -4, 10, 0, 0, -1, 0xFFFF0000u, 1, 1}};
        bdResetObjectMatrix();
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdDrawPrimitive(kPrimitiveTriangleStrip, quad, 4, 0);
        ++draws;
    }
    int draws = 0;
};

struct HdPlaneCase {
    const char* name;
    bool worldFrame;  // drawn by the world's frame, else its calls made by hand
};
void PrintTo(const HdPlaneCase& c, std::ostream* out)
{
    *out << c.name;
}
class CameraPlaneOnDevice : public testing::TestWithParam<HdPlaneCase> {};

TEST_P(CameraPlaneOnDevice, TheCamerasViewIsRenderedIntoTheTargetAndShownOnThePlane)
{
    const bool worldFrame = GetParam().worldFrame;
    OnHdDevice([worldFrame] {
        test_support::BehaviourFixture fixture(16);
        test_support::TestWorld world("CameraPlaneDevice");
        CQSector* sector = world.MakeSector("World", 1);
        sector->sectorFlags |= kSectorActive;

        // What the plane's camera sees: the red quad in the sector's table of draw stage 1.
        CQWorldNode* quadNode = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        auto* quad = new HdQuadBehaviour(quadNode);
        quadNode->AddBehaviour(quad);
        quadNode->GetOrCreateRenderInfo()->passMask = 0xFF;
        quadNode->StateFlags() |= 0x8 | kNodeStateVisible;
        quad->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
        sector->BuildRenderTables();

        // The plane's camera 20 before the quad looking down +z: the quad fills its middle.
        CQWorldNode* cameraNode = test_support::AddPlacedNode(sector);
        cameraNode->TransformField()->position = Vector3{0.0f, 0.0f, -10.0f, 1.0f};
        world.Name(cameraNode, 0xCA3E7A11u);
        auto* cameraBehaviour = new CameraBehaviourBase(cameraNode);
        cameraNode->AddBehaviour(cameraBehaviour);
        CQCamera planeCamera("PlaneCamera");
        planeCamera.SetTransform(cameraNode->TransformField());
        cameraBehaviour->camera = &planeCamera;

        // The target, cleared green.
        bdRenderTarget* target = bdCreateRenderTarget(32, 32, 32, 24, 0, 1, nullptr);
        ASSERT_NE(target, nullptr);
        CQRenderTargetResource targetHandle(0, 0x7A76E7u);
        targetHandle.target = target;
        targetHandle.flags |= kResBound;

        // The plane: 8 x 8 across x and z at y = -5, its normal +y towards the main camera
        // above it; the main camera at (0, 10, 0) looking down -y.
        CQEntityClass* data = test_support::NewRegisteredInstance("CameraPlane");
        ASSERT_NE(data, nullptr);
        test_support::PutCatalogueValue(data, 0x646eb265u, NodeValue{0xCA3E7A11u, 0, nullptr});
        test_support::PutCatalogueValue(data, 0x85899dcdu, AssetValue{0x7A76E7u, &targetHandle, 0});
        test_support::PutCatalogueValue(data, 0x5fbf1999u, AssetValue{0, nullptr, 0});
        const uint8_t green[4] = {0, 127, 0, 127};
        test_support::PutCatalogueValue(data, 0xac82e4bau, green);
        test_support::PutCatalogueValue(data, 0xfc242717u, 0.0f);
        CQWorldNode* planeNode = test_support::AddPlacedNode(sector);
        planeNode->EntityInstance() = data;
        planeNode->TransformField()->position = Vector3{0.0f, -5.0f, 0.0f, 1.0f};
        auto* plane = new CQBehaviourCameraPlane(planeNode);
        planeNode->AddBehaviour(plane);
        plane->width = 8.0f;
        plane->height = 8.0f;
        plane->Notify(&world, kWorldLastStage);
        ASSERT_NE(plane->flags & kCallbackDrawStage1, 0) << "opaque: the solid list";

        // The main camera's own view is the frame's: the pass hands the view back to it. It
        // leaves the field of view and the clip distances to the display.
        CQCamera mainCamera("MainCamera", kCameraPlainFlags & ~(kCameraSetsFieldOfView | kCameraSetsClip));
        CQCamera* saved = g_currentCamera;
        g_currentCamera = &mainCamera;
        const Matrix44 down = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 10, 0, 1}}};
        mainCamera.OwnTransform().position = Vector3{0.0f, 10.0f, 0.0f, 1.0f};
        bMatrixToQuat(&mainCamera.OwnTransform().rotation, down);
        mainCamera.OwnTransform().flags |= kTransformRotated;
        bdSetCameraMatrix(down);
        bdSetRenderState(kRsCullMode, 0, 0);
        if (worldFrame) {
            world.renderItems.Allocate(16);
            world.renderCallbacks.Allocate(8);
            world.AllocateVisibility();
            world.cameraPosition = mainCamera.OwnTransform().position;
            planeNode->GetOrCreateRenderInfo()->viewportMask = 1;
            planeNode->StateFlags() |= kNodeStateVisible;
            sector->Refresh();
            PushCurrentWorld(&world);
        }
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        if (worldFrame) {
            ++world.frameTag;
            world.DrawFrame();
        } else {
            plane->SubmitRender();
            EXPECT_EQ(CurrentRenderCallbackPass().kind, 0) << "the pass ends with the render";
            bdSetCameraMatrix(down);
            plane->DrawStage1(nullptr);
        }
        bdEndFrame();
        const test_support::BackBufferPixels frame = test_support::ReadBackBuffer();
        if (worldFrame)
            PopCurrentWorld();
        g_currentCamera = saved;
        EXPECT_EQ(CurrentRenderCallbackPass().kind, 0);
        if (!worldFrame)
            EXPECT_EQ(quad->draws, 1) << "the sector's table was drawn once, for the plane's camera";
        else
            EXPECT_GE(quad->draws, 1) << "the sector's table was drawn for the plane's camera";

        // In the target: red in the middle, the green clear at the edge.
        const std::vector<uint32_t> texels = test_support::ReadRenderTarget(target);
        ASSERT_EQ(texels.size(), 32u * 32u);
        const uint32_t middle = texels[16 * 32 + 16];
        const uint32_t edge = texels[2 * 32 + 2];
        EXPECT_GE(Channel(middle, 16), 250) << std::hex << middle;
        EXPECT_LE(Channel(middle, 8), 4);
        EXPECT_GE(Channel(edge, 8), 250) << std::hex << edge;
        EXPECT_LE(Channel(edge, 16), 4);

        // On the screen: the plane's middle shows the red, its rim the green, beyond it black.
        const uint32_t centre = frame.At(kHdWindow / 2, kHdWindow / 2);
        EXPECT_GE(Channel(centre, 16), 240) << std::hex << centre;
        // The plane 15 below the camera spans x -4..4: a point 3.5 out is on its rim.
        const uint32_t rim = frame.At(HdColumn(3.5f, 15.0f), kHdWindow / 2);
        EXPECT_GE(Channel(rim, 8), 240) << std::hex << rim;
        EXPECT_LE(Channel(rim, 16), 8);
        EXPECT_LE(Channel(frame.At(1, 1), 8), 4) << "outside the plane";

        test_support::PutCatalogueValue(data, 0x85899dcdu, AssetValue{0, nullptr, 0});
        targetHandle.target = nullptr;
        targetHandle.flags &= ~kResBound;
        bdDeleteRenderTarget(target);
        cameraBehaviour->camera = nullptr;
        planeCamera.SetTransform(nullptr);
        planeNode->Release();
        cameraNode->Release();
        quadNode->Release();
    });
}
INSTANTIATE_TEST_SUITE_P(Plane, CameraPlaneOnDevice,
                         testing::Values(HdPlaneCase{"ByHand", false}, HdPlaneCase{"ThroughTheWorldsFrame", true}),
                         test_support::CaseNameFrom(&HdPlaneCase::name));

} // namespace
