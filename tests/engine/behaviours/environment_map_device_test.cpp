// The dynamic environment map on Wine's Direct3D 9, its cube faces read back: each face takes
// its clear colour in turn, a few faces a frame, the face index running round the cube also
// when the count per frame does not divide six; a face left out of the world faces is only
// cleared while the others show what the world's nodes draw, seen through face cameras that
// stand at the node and look along the face's axis; a disabled node renders nothing and keeps
// its place; without a target the map makes none and binds nothing; damaged settings make a
// target or are refused with a message, and never take a face off the cube; the cube bound to a
// stage is what a pixel shader samples there, each direction reading its own face.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/states/render_states.h"
#include "display/resources/render_target.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/behaviours/environment_map.h"
#include "engine/behaviours/shadow_projector_port.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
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
#include "support/message_capture.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9shader.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace {

constexpr int kEmWindow = 64;
constexpr int kEmEdge = 16;
constexpr uint32_t kEmFlags = 0xa96aaa32;
constexpr uint32_t kEmCubeSize = 0xa278ec0b;
constexpr uint32_t kEmColourBits = 0xb386e416;
constexpr uint32_t kEmFacesPerFrame = 0xad5b72c2;
constexpr uint32_t kEmWorldFaces = 0xf82211b9;
constexpr uint32_t kEmWholeSectors = 0xac48dba4;
constexpr uint32_t kEmFaceColour[6] = {0xd0ee5bea, 0x4745f360, 0xd718b8ec, 0x40b31066, 0xdf039de6, 0x48a8356c};
// What a face holds before the map first renders it.
constexpr uint32_t kEmUnrendered = 0xFF808080u;
// What a world node paints into the face it is drawn into.
constexpr int kEmPaint[3] = {250, 200, 0};

void OnEmDevice(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kEmWindow, kEmWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        const bdViewState saved = bdView();
        CQCamera* const current = g_currentCamera;
        body();
        g_currentCamera = current;
        bdView() = saved;
        ClearTypeModules();
    });
}

// A face's colour of one generation, in 7-bit channels, and the same in the target's bytes.
std::array<uint8_t, 4> EmColour7(int generation, int face)
{
    return {uint8_t(10 + 15 * generation), uint8_t(10 + 18 * face), uint8_t(110 - 15 * generation), 127};
}
uint32_t EmBytes(const std::array<uint8_t, 4>& c)
{
    auto up = [](uint8_t v) { return uint32_t(std::lround(v * 255.0 / 127.0)); };
    return 0xFF000000u | up(c[0]) << 16 | up(c[1]) << 8 | up(c[2]);
}

// The middle texel of a face.
uint32_t EmFaceTexel(bdRenderTarget* cube, int face)
{
    int width = 0;
    int pitch = 0;
    const auto* texels = static_cast<const uint8_t*>(
        bdLockRenderTargetFace(cube, face, &width, &pitch, nullptr, nullptr, 0, 0));
    if (texels == nullptr)
        return 0;
    uint32_t texel = 0;
    std::memcpy(&texel, texels + size_t(width / 2) * size_t(pitch) + size_t(width / 2) * 4, sizeof texel);
    bdUnlockRenderTargetFace(cube, 0, face, 0);
    return texel | 0xFF000000u;
}

// A world node: its solid-list draw fills the current target with the paint, and notes which
// camera was current.
class EmPainter : public CQBehaviour {
public:
    explicit EmPainter(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindUser)
    {
        SetCallbackFlags(0x8, 0x8, 1, 0, 1);
    }
    void DrawStage1(void*) override
    {
        cameras.push_back(g_currentCamera);
        bdClear(kEmPaint[0], kEmPaint[1], kEmPaint[2], 127, 1.0f, 0, kClearColour);
    }
    std::vector<const CQCamera*> cameras;
};

class EmScene {
public:
    explicit EmScene(const std::function<void(CQEntityClass*)>& setUp)
    {
        data_ = test_support::NewRegisteredInstance("DynamicEnvironmentMap");
        Put(kEmCubeSize, int32_t(kEmEdge));
        SetColours(0);
        if (setUp)
            setUp(data_);
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        node_->TransformField()->SetPosition(Vector3{3.0f, -2.0f, 7.0f, 1.0f});
        node_->Flags() |= kNodeEnabled | kNodeShown;
        map_ = new CQBehaviourDynamicEnvironmentMap(node_);
        node_->AddBehaviour(map_);
        map_->OnAddToWorld(&world_);
        map_->Notify(&world_, 0);
        map_->Notify(&world_, 2);
        if (map_->Target() != nullptr)
            for (int f = 0; f < 6; ++f)
                bdSetRenderTargetFace(map_->Target(), 0x80, 0x80, 0x80, 127, 1.0f, 0, kBindClearColour, f);
        bdSetRenderTarget(nullptr, 0, 0, 0, 127, 1.0f, 0, 0);
    }
    ~EmScene()
    {
        if (painterNode_ != nullptr)
            painterNode_->Release();
        node_->Release();
    }
    EmScene(const EmScene&) = delete;
    EmScene& operator=(const EmScene&) = delete;

    template <class T>
    void Put(uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data_, key, value);
    }
    void SetColours(int generation)
    {
        for (int f = 0; f < 6; ++f)
            Put(kEmFaceColour[f], EmColour7(generation, f));
    }
    EmPainter* AddPainter()
    {
        painterNode_ = test_support::AddPlacedNode(sector_);
        painterNode_->Flags() |= kNodeEnabled | kNodeShown;
        painter_ = new EmPainter(painterNode_);
        painterNode_->AddBehaviour(painter_);
        painterNode_->StateFlags() |= kNodeStateVisible;
        return painter_;
    }
    void FrameDirect()
    {
        EXPECT_EQ(bdBeginFrame(), 1);
        map_->RenderEnvironmentMap(&world_);
        bdEndFrame();
    }
    std::array<uint32_t, 6> Faces()
    {
        std::array<uint32_t, 6> out{};
        for (int f = 0; f < 6; ++f)
            out[size_t(f)] = EmFaceTexel(map_->Target(), f);
        return out;
    }
    CQBehaviourDynamicEnvironmentMap* Map() { return map_; }
    CQWorldNode* Node() { return node_; }

private:
    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"EnvironmentMapDevice"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourDynamicEnvironmentMap* map_ = nullptr;
    CQWorldNode* painterNode_ = nullptr;
    EmPainter* painter_ = nullptr;
};

struct EmTurnCase {
    const char* name;
    uint32_t facesPerFrame;
    // The faces each frame renders, in order (-1 ends a frame's list).
    std::vector<std::vector<int>> frames;
    int nextFaceAfter;
};
void PrintTo(const EmTurnCase& c, std::ostream* out)
{
    *out << c.name;
}
class EnvironmentMapTurns : public testing::TestWithParam<EmTurnCase> {};

TEST_P(EnvironmentMapTurns, EachFaceTakesItsColourInTurn)
{
    const EmTurnCase& c = GetParam();
    OnEmDevice([&] {
        EmScene scene([&](CQEntityClass* data) {
            test_support::PutCatalogueValue(data, kEmFacesPerFrame, c.facesPerFrame);
        });
        ASSERT_NE(scene.Map()->Target(), nullptr);
        // Which generation of colours each face should show; -1: never rendered.
        std::array<int, 6> shown{-1, -1, -1, -1, -1, -1};
        for (size_t frame = 0; frame < c.frames.size(); ++frame) {
            scene.SetColours(int(frame));
            scene.FrameDirect();
            for (int f : c.frames[frame])
                shown[size_t(f)] = int(frame);
            const std::array<uint32_t, 6> faces = scene.Faces();
            for (int f = 0; f < 6; ++f) {
                const uint32_t expected = shown[size_t(f)] < 0 ? kEmUnrendered : EmBytes(EmColour7(shown[size_t(f)], f));
                EXPECT_TRUE(test_support::PixelNear(faces[size_t(f)], expected, 3))
                    << "frame " << frame << " face " << f;
            }
        }
        EXPECT_EQ(scene.Map()->NextFace(), c.nextFaceAfter);
    });
}
INSTANTIATE_TEST_SUITE_P(
    EnvironmentMap, EnvironmentMapTurns,
    testing::Values(EmTurnCase{"OneFaceAFrameForSixFrames", 1, {{0}, {1}, {2}, {3}, {4}, {5}, {0}}, 1},
                    EmTurnCase{"TwoFacesAFrameForThreeFrames", 2, {{0, 1}, {2, 3}, {4, 5}}, 0},
                    EmTurnCase{"FourFacesWrapInsideTheFrame", 4, {{0, 1, 2, 3}, {4, 5, 0, 1}, {2, 3, 4, 5}}, 0},
                    EmTurnCase{"AllSixEachFrame", 6, {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}}, 0}),
    test_support::CaseNameFrom(&EmTurnCase::name));

TEST(EnvironmentMapOnDevice, TheWorldIsDrawnOnlyIntoTheWorldFacesThroughCamerasAlongTheirAxes)
{
    OnEmDevice([] {
        EmScene scene([](CQEntityClass* data) {
            test_support::PutCatalogueValue(data, kEmFacesPerFrame, uint32_t(6));
            test_support::PutCatalogueValue(data, kEmWorldFaces, uint32_t(0x15));  // faces 0, 2 and 4
            test_support::PutCatalogueValue(data, kEmWholeSectors, uint8_t(0));
        });
        ASSERT_NE(scene.Map()->Target(), nullptr);
        EmPainter* painter = scene.AddPainter();
        CQCamera* const before = g_currentCamera;
        // Through the engine's port, as the world's camera pass reaches the map.
        ShadowProjectorRenderingPort port;
        RenderBehaviourPort* const previous = SetRenderBehaviourPort(&port);
        EXPECT_EQ(bdBeginFrame(), 1);
        GetRenderBehaviourPort().RenderEnvironmentMap(nullptr, scene.Map());
        bdEndFrame();
        SetRenderBehaviourPort(previous);
        EXPECT_EQ(g_currentCamera, before) << "the current camera comes back";
        EXPECT_EQ(bdGetCurrentRenderTarget(), bdGetBackBufferTarget()) << "the default target comes back";
        const uint32_t paint = 0xFF000000u | uint32_t(kEmPaint[0]) << 16 | uint32_t(kEmPaint[1]) << 8 | kEmPaint[2];
        const std::array<uint32_t, 6> faces = scene.Faces();
        for (int f = 0; f < 6; ++f) {
            const uint32_t expected = (f % 2 == 0) ? paint : EmBytes(EmColour7(0, f));
            EXPECT_TRUE(test_support::PixelNear(faces[size_t(f)], expected, 3)) << "face " << f;
        }
        // Faces 0, 2 and 4 of the cube look along +x, +y and +z (the faces run +x, -x, +y, -y,
        // +z, -z), with up +y, -z and +y.
        const float axes[3][2][3] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, 1, 0}}};
        ASSERT_EQ(painter->cameras.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const CQCamera* camera = painter->cameras[size_t(i)];
            ASSERT_EQ(camera, &scene.Map()->FaceCamera(2 * i)) << i;
            EXPECT_FLOAT_EQ(camera->position.x, 3.0f);
            EXPECT_FLOAT_EQ(camera->position.y, -2.0f);
            EXPECT_FLOAT_EQ(camera->position.z, 7.0f);
            Matrix44 m;
            bQuatToMatrix(&m, camera->rotation);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(m.m[2][k], axes[i][0][k], 1e-5f) << "face " << 2 * i << " forward " << k;
                EXPECT_NEAR(m.m[1][k], axes[i][1][k], 1e-5f) << "face " << 2 * i << " up " << k;
            }
            EXPECT_FLOAT_EQ(camera->nearClip, 50.0f);
            EXPECT_FLOAT_EQ(camera->farClip, 100000.0f);
        }
    });
}

TEST(EnvironmentMapOnDevice, ADisabledNodeRendersNothingAndKeepsItsNextFace)
{
    OnEmDevice([] {
        EmScene scene(nullptr);
        ASSERT_NE(scene.Map()->Target(), nullptr);
        scene.FrameDirect();
        ASSERT_EQ(scene.Map()->NextFace(), 1);
        scene.Node()->Flags() &= ~kNodeEnabled;
        scene.SetColours(3);
        scene.FrameDirect();
        EXPECT_EQ(scene.Map()->NextFace(), 1);
        EXPECT_TRUE(test_support::PixelNear(scene.Faces()[1], kEmUnrendered, 3));
        scene.Node()->Flags() |= kNodeEnabled;
        scene.FrameDirect();
        EXPECT_TRUE(test_support::PixelNear(scene.Faces()[1], EmBytes(EmColour7(3, 1)), 3));
    });
}

TEST(EnvironmentMapOnDevice, WithoutATargetNothingIsMadeBoundOrRendered)
{
    OnEmDevice([] {
        EmScene scene([](CQEntityClass* data) { test_support::PutCatalogueValue(data, kEmFlags, uint32_t(0x19)); });
        EXPECT_EQ(scene.Map()->Target(), nullptr);
        scene.Map()->BindEnvironmentMap(0);
        scene.Map()->DumpEnvironmentMap();
        scene.FrameDirect();
        EXPECT_EQ(scene.Map()->NextFace(), 1) << "the faces still take their turn";
    });
}

struct EmRefusedCase {
    const char* name;
    int32_t cubeSize;
    uint32_t colourBits;
};
void PrintTo(const EmRefusedCase& c, std::ostream* out)
{
    *out << c.name;
}
class EnvironmentMapRefused : public testing::TestWithParam<EmRefusedCase> {};

TEST_P(EnvironmentMapRefused, ATargetTheDisplayCannotMakeIsRefusedWithAMessage)
{
    const EmRefusedCase& c = GetParam();
    OnEmDevice([&] {
        test_support::MessageCapture messages;
        EmScene scene([&](CQEntityClass* data) {
            test_support::PutCatalogueValue(data, kEmCubeSize, c.cubeSize);
            test_support::PutCatalogueValue(data, kEmColourBits, c.colourBits);
        });
        EXPECT_EQ(scene.Map()->Target(), nullptr);
        EXPECT_EQ(messages.CountStartingWith("CQBehaviourDynamicEnvironmentMap::Notify:"), 1);
        scene.FrameDirect();
        EXPECT_EQ(bdGetCurrentRenderTarget(), bdGetBackBufferTarget());
    });
}
INSTANTIATE_TEST_SUITE_P(EnvironmentMap, EnvironmentMapRefused,
                         testing::Values(EmRefusedCase{"NoTexels", 0, 32}, EmRefusedCase{"TwentyFourBits", 16, 24}),
                         test_support::CaseNameFrom(&EmRefusedCase::name));

// Designer values as a damaged world might hold them (flag bits at random, cube sizes of 0 and
// odd sizes, colour and depth bits the display lacks, face counts of 0 and past six, any world
// faces, clip distances that are not finite): each map makes its target or says once that the
// display made none (none asked for, it says nothing), and over seven frames its next face stays
// on the cube, and the default target and the current camera come back after every frame.
TEST(EnvironmentMapOnDevice, DamagedSettingsMakeATargetOrSaySoAndKeepTheFacesOnTheCube)
{
    OnEmDevice([] {
        constexpr uint32_t kEmTargetFlags = 0x5c7bfbac;
        constexpr uint32_t kEmNearClip = 0xe0bb9e7e;
        constexpr uint32_t kEmFarClip = 0xfd5ed9fb;
        const int32_t sizes[] = {0, 1, 3, 16, 64};
        const uint32_t colourBits[] = {0, 8, 16, 24, 32, 64, 255};
        const uint32_t depthBits[] = {0, 16, 24, 32, 33, 0xFFFFFFFFu};
        const uint32_t faceCounts[] = {0, 1, 2, 3, 4, 5, 6, 7, 255};
        const float clips[] = {0.0f, -5.0f, 50.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()};
        std::mt19937 random(140);
        int made = 0, refused = 0;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            const uint32_t flags = uint32_t(random() % 32);
            test_support::MessageCapture messages;
            EmScene scene([&](CQEntityClass* data) {
                test_support::PutCatalogueValue(data, kEmFlags, flags);
                test_support::PutCatalogueValue(data, kEmCubeSize, sizes[random() % std::size(sizes)]);
                test_support::PutCatalogueValue(data, kEmColourBits, colourBits[random() % std::size(colourBits)]);
                test_support::PutCatalogueValue(data, kEmTargetFlags, depthBits[random() % std::size(depthBits)]);
                test_support::PutCatalogueValue(data, kEmFacesPerFrame, faceCounts[random() % std::size(faceCounts)]);
                test_support::PutCatalogueValue(data, kEmWorldFaces, uint32_t(random() % 256));
                test_support::PutCatalogueValue(data, kEmWholeSectors, uint8_t(random() % 2));
                test_support::PutCatalogueValue(data, kEmNearClip, clips[random() % std::size(clips)]);
                test_support::PutCatalogueValue(data, kEmFarClip, clips[random() % std::size(clips)]);
            });
            scene.AddPainter();
            const int refusals = messages.CountStartingWith("CQBehaviourDynamicEnvironmentMap::Notify:");
            if ((flags & 0x1) != 0) {
                EXPECT_EQ(scene.Map()->Target(), nullptr) << "none asked for";
                EXPECT_EQ(refusals, 0);
            } else {
                EXPECT_EQ(refusals, scene.Map()->Target() != nullptr ? 0 : 1);
                ++(scene.Map()->Target() != nullptr ? made : refused);
            }
            CQCamera* const before = g_currentCamera;
            for (int frame = 0; frame < 7; ++frame) {
                scene.FrameDirect();
                EXPECT_GE(scene.Map()->NextFace(), 0);
                EXPECT_LT(scene.Map()->NextFace(), 6);
                EXPECT_EQ(bdGetCurrentRenderTarget(), bdGetBackBufferTarget()) << "frame " << frame;
                EXPECT_EQ(g_currentCamera, before) << "frame " << frame;
            }
        }
        EXPECT_GT(made, 0) << "some settings make a target";
        EXPECT_GT(refused, 0) << "some are refused";
    });
}

// A pixel shader sampling the cube at stage 2 along each vertex's direction.
constexpr char kEmCubeSampler[] = "ps_2_0\ndcl t0.xyz\ndcl_cube s2\ntexld r0, t0, s2\nmov oC0, r0\n";

IDirect3DPixelShader9* EmAssembleCubeSampler()
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result =
        D3DXAssembleShader(kEmCubeSampler, UINT(std::strlen(kEmCubeSampler)), nullptr, nullptr, 0, &code, &errors);
    if (errors != nullptr) {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (result != D3D_OK || code == nullptr)
        return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    if (bdGetDevice()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader) != D3D_OK)
        shader = nullptr;
    code->Release();
    return shader;
}

// Six cells of the window, three across and two down, each drawn with one direction into the
// cube: cell f looks along face f's axis (+x, -x, +y, -y, +z, -z), a little off its centre.
constexpr float kEmCellDirection[6][3] = {{1.0f, 0.2f, -0.1f},  {-1.0f, -0.1f, 0.2f}, {0.1f, 1.0f, 0.2f},
                                          {-0.2f, -1.0f, 0.1f}, {0.2f, -0.1f, 1.0f},  {-0.1f, 0.2f, -1.0f}};
constexpr int kEmCellWidth = kEmWindow / 3;
constexpr int kEmCellHeight = kEmWindow / 2;

void EmDrawCells()
{
    struct Vertex {
        float x, y, z, rhw;
        float u, v, w;
    };
    IDirect3DDevice9* device = bdGetDevice();
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(2, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    for (int f = 0; f < 6; ++f) {
        const float x0 = float((f % 3) * kEmCellWidth), y0 = float((f / 3) * kEmCellHeight);
        const float x1 = x0 + float(kEmCellWidth), y1 = y0 + float(kEmCellHeight);
        const float* d = kEmCellDirection[f];
        const Vertex quad[4] = {{x0, y0, 0.5f, 1.0f, d[0], d[1], d[2]},
                                {x1, y0, 0.5f, 1.0f, d[0], d[1], d[2]},
                                {x0, y1, 0.5f, 1.0f, d[0], d[1], d[2]},
                                {x1, y1, 0.5f, 1.0f, d[0], d[1], d[2]}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK) << "cell " << f;
    }
}

// The map renders its six faces in six colours, then binds its cube to stage 2: a shader
// sampling that stage along each face's axis shows that face's colour in its cell. Before the
// bind the stage holds nothing and no cell shows a face.
TEST(EnvironmentMapOnDevice, TheBoundCubeIsSampledFaceByFaceAtItsStage)
{
    OnEmDevice([] {
        EmScene scene([](CQEntityClass* data) { test_support::PutCatalogueValue(data, kEmFacesPerFrame, uint32_t(6)); });
        ASSERT_NE(scene.Map()->Target(), nullptr);
        scene.FrameDirect();
        ASSERT_EQ(bdIsTextureStageEnabled(2), 1);
        IDirect3DPixelShader9* sampler = EmAssembleCubeSampler();
        ASSERT_NE(sampler, nullptr);
        IDirect3DDevice9* device = bdGetDevice();
        auto drawAndRead = [&](bool bind) {
            bdClear(20, 20, 20, 127, 1.0f, 0, kClearColour);
            EXPECT_EQ(bdBeginFrame(), 1);
            device->SetTexture(2, nullptr);
            if (bind)
                scene.Map()->BindEnvironmentMap(2);
            device->SetPixelShader(sampler);
            EmDrawCells();
            device->SetPixelShader(nullptr);
            bdEndFrame();
            return test_support::ReadBackBuffer();
        };
        const test_support::BackBufferPixels unbound = drawAndRead(false);
        const test_support::BackBufferPixels bound = drawAndRead(true);
        ASSERT_EQ(bound.width, kEmWindow);
        ASSERT_EQ(unbound.width, kEmWindow);
        for (int f = 0; f < 6; ++f) {
            const int x = (f % 3) * kEmCellWidth + kEmCellWidth / 2, y = (f / 3) * kEmCellHeight + kEmCellHeight / 2;
            for (int g = 0; g < 6; ++g)
                EXPECT_FALSE(test_support::PixelNear(unbound.At(x, y), EmBytes(EmColour7(0, g)), 3))
                    << "unbound cell " << f << " shows face " << g;
            EXPECT_TRUE(test_support::PixelNear(bound.At(x, y), EmBytes(EmColour7(0, f)), 3))
                << "cell " << f << " reads " << std::hex << bound.At(x, y);
        }
        device->SetTexture(2, nullptr);
        sampler->Release();
    });
}

} // namespace
