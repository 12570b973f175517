// Stencil shadow volumes on Wine's Direct3D 9, read back: a one-triangle volume counted into the
// stencil buffer and the darkening quad over a white target, with D24S8 and without a stencil
// buffer; the render states the pass pushes come back as they were.

#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/shaders/shader.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_draw.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/stencil_shadows.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/message_capture.h"

#include <d3d9.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {

using test_support::RunWithDisplay;

constexpr int kSize = 64;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
// White under a black quad of alpha 128 of 255: 255 x (1 - 128/255) = 127.
constexpr uint32_t kHalfDark = 0x7F7F7F;

// The volume: one triangle at z = 0 over the left of the view, x < y, from (-3, -3) to (3, 3).
constexpr float kTriangle[3][3] = {{-3.0f, -3.0f, 0.0f}, {-3.0f, 3.0f, 0.0f}, {3.0f, 3.0f, 0.0f}};
// Pixels for world points inside and outside it (the camera sits 10 in front; a unit is about
// 5.9 pixels): both stay on their side if the view's y runs either way.
constexpr int kInsideColumn = 17, kInsideRow = 29;   // (-2.5, 0.5)
constexpr int kOutsideColumn = 47, kOutsideRow = 35;  // (2.5, -0.5)

// Rigid volumes (format 32): position and normal. A zero normal never turns from the light, so
// such a vertex stays where it is; the skinned format has no normal at all.
struct RigidVertex {
    float x, y, z;
    float nx, ny, nz;
};
static_assert(sizeof(RigidVertex) == 24);

// Skinned volumes (format 33): position, three floats, weights, bone indices, four floats.
struct SkinnedVertex {
    float x, y, z;
    float spare[3];
    float weights[4];
    float bones[4];
    float extra[4];
};
static_assert(sizeof(SkinnedVertex) == 72);

struct Buffers {
    bdVertexBuffer* vertices = nullptr;
    bdIndexBuffer* indices = nullptr;
    ~Buffers()
    {
        if (vertices != nullptr)
            bkReleaseResource(&vertices->header);
        if (indices != nullptr)
            bkReleaseResource(&indices->header);
    }
};

void MakeBuffers(Buffers* b, bool skinned, float normalZ = 0.0f)
{
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_EQ(bdCreateIndexBuffer(nullptr, &b->indices, 3, 0, nullptr), 1);
    bdFillIndexBuffer(b->indices, indices, sizeof indices);
    if (skinned) {
        SkinnedVertex v[3] = {};
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&v[i].x, kTriangle[i], sizeof kTriangle[i]);
            v[i].weights[0] = 1.0f;
        }
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &b->vertices, 3, kShadowFormatSkinned, 0, nullptr, 0, 0), 1);
        bdFillVertexBuffer(b->vertices, v, sizeof v);
    } else {
        RigidVertex v[3] = {};
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&v[i].x, kTriangle[i], sizeof kTriangle[i]);
            v[i].nz = normalZ;
        }
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &b->vertices, 3, kShadowFormatRigid, 0, nullptr, 0, 0), 1);
        bdFillVertexBuffer(b->vertices, v, sizeof v);
    }
}

// An actor whose first level-of-detail part carries a one-batch shadow volume over bone 0, and
// a rigid part with the same triangle.
struct VolumeActor {
    VolumeActor()
    {
        for (int i = 0; i < 4; ++i)
            actor.world.m[i][i] = 1.0f;
        actor.data = &data;
        actor.palette = palette;
        data.paletteCount = 1;
        data.softSkin = &skin;
        skin.levelCount = 1;
        skin.levels = levels;
        levels[0] = &skinned;
        // Bone 0 is the identity: three rows of (turn, translation).
        palette[0] = palette[5] = palette[10] = 1.0f;
        batch[0] = 1;   // bone count
        batch[8] = 3;   // index count (start 0)
        batch[16] = 0;  // bone 0
    }

    void Attach(const Buffers& skinBuffers, const Buffers& rigidBuffers)
    {
        skinned.shadow.bytes = batch;
        skinned.shadow.vertexBuffer = skinBuffers.vertices;
        skinned.shadow.indexBuffer = skinBuffers.indices;
        skinned.shadow.vertexCount = 3;
        skinned.shadow.indexCount = 3;
        skinned.shadow.batchCount = 1;
        skinned.shadow.batches = batch;
        rigid.shadow.bytes = batch;
        rigid.shadow.vertexBuffer = rigidBuffers.vertices;
        rigid.shadow.indexBuffer = rigidBuffers.indices;
        rigid.shadow.vertexCount = 3;
        rigid.shadow.indexCount = 3;
    }

    Actor actor{};
    ActorData data{};
    ActorSoftSkin skin{};
    ActorMeshPart skinned{};
    ActorMeshPart rigid{};
    ActorMeshPart* levels[1] = {};
    float palette[kPaletteRowFloats] = {};
    uint8_t batch[kShadowBatchSize] = {};
};

void LookAtTheVolume()
{
    const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10.0f, 1}}};
    bdSetCameraMatrix(camera);
    bdSetNearFarPlanes(1.0f, 100.0f);
    ASSERT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
    bdSetRenderMode(kRenderMode3D, 1);
}

// The steps in the actor drawing's call table for the test; the lights made are destroyed.
class StencilShadowScene {
public:
    StencilShadowScene() : services_(bSetActorDrawServices(nullptr)), hooks_(bActorMeshDrawHooks())
    {
        bSetActorDrawServices(&services_);
        installed_ = bInstallStencilShadowSteps() != 0;
        bInitLights();
    }
    ~StencilShadowScene()
    {
        if (installed_)
            bRemoveStencilShadowSteps();
        bSetActorDrawServices(&services_);
        bSetActorMeshDrawHooks(&hooks_);
        for (DeviceLight* light : lights_)
            bDestroyLight(light);
        bSetShadowLight(nullptr);
        bSetShadowColour(0, 0, 0);
        bSetShadowExtrusionX(kDefaultShadowExtrusionX);
        bSetShadowExtrusionY(kDefaultShadowExtrusionY);
    }
    StencilShadowScene(const StencilShadowScene&) = delete;
    StencilShadowScene& operator=(const StencilShadowScene&) = delete;

    DeviceLight* Light(int kind)
    {
        DeviceLight* light = bCreateLight(nullptr, 0);
        if (light == nullptr)
            return nullptr;
        lights_.push_back(light);
        if (kind == kDeviceLightDirectional)
            bSetDirectionalLight(light, {0.0f, 0.0f, -1.0f, 0.0f});
        else if (kind == kDeviceLightPoint)
            bSetPointLight(light, {0.0f, 0.0f, -20.0f, 1.0f}, 50.0f);
        else
            bSetSpotLight(light, {0.0f, 0.0f, -20.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 50.0f, 1.0f, 0.5f);
        bSetLightEnabled(light, 1);
        return light;
    }

private:
    ActorDrawServices services_;
    ActorMeshDrawHooks hooks_;
    bool installed_ = false;
    std::vector<DeviceLight*> lights_;
};

// One frame: white target with depth 0 (every volume face lies behind it), the pass through
// the actor library's switch, the volume drawn by `draw`, the darkening at `alpha`.
template <typename Draw>
test_support::BackBufferPixels ShadowFrame(int alpha, Draw draw)
{
    bdClear(255, 255, 255, 127, 0.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    bBeginStencilShadows();
    bBeginShadowVolumes();
    draw();
    bEndShadowVolumes(alpha);
    bEndStencilShadows();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

struct VolumeCase {
    const char* name;
    bool skinned;
    int lightKind;  // 0: no light
    int alpha;
    uint32_t inside;
    float normalZ = 0.0f;  // rigid volumes
    float extrudeX = kDefaultShadowExtrusionX;
};

void PrintTo(const VolumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StencilShadowVolumes : public ::testing::TestWithParam<VolumeCase> {};

// A lone triangle counts in only one of the two passes of an actor volume (one culls each
// winding) and in one face of a rigid one: its pixels leave 128 and are darkened. With culling
// held at one value through both actor passes it would count up and down again, and show none.
TEST_P(StencilShadowVolumes, DarkenWhereTheVolumeLeftTheStencilOff128)
{
    const VolumeCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        ASSERT_EQ(bdGetStencilBits(), 8);
        StencilShadowScene scene;
        if (c.lightKind != 0) {
            ASSERT_NE(scene.Light(c.lightKind), nullptr);
        }
        Buffers skin, rigid;
        MakeBuffers(&skin, true);
        MakeBuffers(&rigid, false, c.normalZ);
        VolumeActor v;
        v.Attach(skin, rigid);
        LookAtTheVolume();
        bSetShadowExtrusionX(c.extrudeX);
        int drawn = -1;
        bdShader* vertexAfter = nullptr;
        bdShader* pixelAfter = nullptr;
        const test_support::BackBufferPixels p = ShadowFrame(c.alpha, [&] {
            drawn = c.skinned ? bDrawActorShadowVolume(&v.actor, nullptr)
                              : bDrawNodeMeshShadowVolume(&v.rigid, &v.actor, nullptr, nullptr);
            vertexAfter = bdGetVertexShader();
            pixelAfter = bdGetPixelShader();
        });
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_EQ(drawn, c.lightKind != 0 ? 1 : 0);
        if (drawn == 1) {
            // The volume's pair is put down with the volume: nothing stays current.
            EXPECT_EQ(vertexAfter, nullptr);
            EXPECT_EQ(pixelAfter, nullptr);
        }
        EXPECT_TRUE(test_support::PixelNear(p.At(kInsideColumn, kInsideRow), c.inside)) << "inside the volume";
        EXPECT_TRUE(test_support::PixelNear(p.At(kOutsideColumn, kOutsideRow), kWhite)) << "outside the volume";
    });
}

constexpr float kX = kDefaultShadowExtrusionX;

INSTANTIATE_TEST_SUITE_P(
    Cases, StencilShadowVolumes,
    ::testing::Values(VolumeCase{"ActorDirectionalFull", true, kDeviceLightDirectional, 127, kBlack, 0.0f, kX},
                      VolumeCase{"ActorPointHalf", true, kDeviceLightPoint, 64, kHalfDark, 0.0f, kX},
                      VolumeCase{"ActorSpotFull", true, kDeviceLightSpot, 127, kBlack, 0.0f, kX},
                      VolumeCase{"RigidDirectionalFull", false, kDeviceLightDirectional, 127, kBlack, 0.0f, kX},
                      VolumeCase{"RigidPointHalf", false, kDeviceLightPoint, 64, kHalfDark, 0.0f, kX},
                      VolumeCase{"ActorWithoutLight", true, 0, 127, kWhite, 0.0f, kX},
                      VolumeCase{"RigidWithoutLight", false, 0, 127, kWhite, 0.0f, kX},
                      // Facing the directional light's vector, the triangle is pushed 8000
                      // along it, behind the camera; with an extrusion of 0 it stays.
                      VolumeCase{"RigidPushedBehindTheCamera", false, kDeviceLightDirectional, 127, kWhite, -1.0f, kX},
                      VolumeCase{"RigidNotPushedWithExtrusion0", false, kDeviceLightDirectional, 127, kBlack, -1.0f,
                                 0.0f}),
    test_support::CaseNameFrom(&VolumeCase::name));

// The actor drawing draws the volume instead of the mesh while the pass is on, through the
// hooks the steps installed; its rigid-mesh hook is the rigid volume.
TEST(StencilShadowPass, TheMeshDrawingDrawsTheVolumesWhileThePassIsOn)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        StencilShadowScene scene;
        ASSERT_NE(scene.Light(kDeviceLightDirectional), nullptr);
        Buffers skin, rigid;
        MakeBuffers(&skin, true);
        MakeBuffers(&rigid, false);
        VolumeActor v;
        v.Attach(skin, rigid);
        LookAtTheVolume();
        EXPECT_EQ(bActorMeshDrawHooks().drawNodeMeshShadowVolume, &bDrawNodeMeshShadowVolume);
        const test_support::BackBufferPixels p =
            ShadowFrame(127, [&] { EXPECT_EQ(bDrawActorSkinnedMesh(&v.actor, nullptr), 1); });
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(test_support::PixelNear(p.At(kInsideColumn, kInsideRow), kBlack));
        EXPECT_TRUE(test_support::PixelNear(p.At(kOutsideColumn, kOutsideRow), kWhite));
    });
}

struct BadBatchCase {
    const char* name;
    uint32_t start;
    uint32_t count;
    uint8_t bone;
};

void PrintTo(const BadBatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class StencilShadowBadBatch : public ::testing::TestWithParam<BadBatchCase> {};

// A batch whose index range runs past the volume's index buffer, or that names a bone the
// actor's palette lacks, is not drawn: the volume leaves the stencil at 128.
TEST_P(StencilShadowBadBatch, IsNotDrawn)
{
    const BadBatchCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        StencilShadowScene scene;
        ASSERT_NE(scene.Light(kDeviceLightDirectional), nullptr);
        Buffers skin, rigid;
        MakeBuffers(&skin, true);
        MakeBuffers(&rigid, false);
        VolumeActor v;
        v.Attach(skin, rigid);
        std::memcpy(&v.batch[4], &c.start, 4);
        std::memcpy(&v.batch[8], &c.count, 4);
        v.batch[16] = c.bone;
        LookAtTheVolume();
        const test_support::BackBufferPixels p =
            ShadowFrame(127, [&] { EXPECT_EQ(bDrawActorShadowVolume(&v.actor, nullptr), 1); });
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(test_support::PixelNear(p.At(kInsideColumn, kInsideRow), kWhite));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, StencilShadowBadBatch,
                         ::testing::Values(BadBatchCase{"RangePastTheIndices", 1, 3, 0},
                                           BadBatchCase{"HugeCount", 0, 0xFFFFFFFFu, 0},
                                           BadBatchCase{"BonePastThePalette", 0, 3, 7}),
                         test_support::CaseNameFrom(&BadBatchCase::name));

// Shadow batches of random bytes under fixed seeds (bone counts past 60, bones past the palette,
// ranges anywhere): the volume draws what it may and nothing crashes; the pass still ends with
// its states back.
TEST(StencilShadowFuzz, RandomShadowBatchesDrawSafely)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        StencilShadowScene scene;
        ASSERT_NE(scene.Light(kDeviceLightPoint), nullptr);
        Buffers skin, rigid;
        MakeBuffers(&skin, true);
        MakeBuffers(&rigid, false);
        VolumeActor v;
        v.Attach(skin, rigid);
        LookAtTheVolume();
        const int cullDepth = bdGetRenderStateDepth(kRsCullMode);
        for (uint32_t seed : {3u, 11u, 2024u}) {
            SCOPED_TRACE(seed);
            std::mt19937 random(seed);
            std::vector<uint8_t> batches(8 * kShadowBatchSize);
            for (uint8_t& b : batches)
                b = uint8_t(random());
            // Some batches keep small, plausible ranges so that draws really happen.
            for (size_t i = 0; i < 8; i += 2) {
                batches[i * kShadowBatchSize + 4] = uint8_t(random() % 3);
                std::memset(&batches[i * kShadowBatchSize + 5], 0, 3);
                batches[i * kShadowBatchSize + 8] = uint8_t(random() % 4);
                std::memset(&batches[i * kShadowBatchSize + 9], 0, 3);
            }
            v.skinned.shadow.batches = batches.data();
            v.skinned.shadow.batchCount = 8;
            ShadowFrame(127, [&] { EXPECT_EQ(bDrawActorShadowVolume(&v.actor, nullptr), 1); });
            EXPECT_EQ(bdGetRenderStateDepth(kRsCullMode), cullDepth);
            EXPECT_EQ(bStencilShadowPassBegun(), 0);
        }
    });
}

// What the pass pushed and locked is back as it was after the darken and end, and after an end
// without a darken; the device's stencil test is off again.
TEST(StencilShadowPass, RenderStatesComeBackWithOrWithoutTheDarken)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        StencilShadowScene scene;
        const int states[] = {kRsCullMode, kRsDepthWrite, kRsColourWrite, kRsDepthCompare};
        int depths[4], values[4];
        for (int i = 0; i < 4; ++i) {
            depths[i] = bdGetRenderStateDepth(states[i]);
            values[i] = bdGetRenderState(states[i]);
        }
        for (bool darken : {true, false}) {
            SCOPED_TRACE(darken ? "with the darken" : "without the darken");
            ASSERT_EQ(bdBeginFrame(), 1);
            EXPECT_EQ(bBeginStencilShadows(), 1);
            EXPECT_EQ(bdGetRenderState(kRsCullMode), 1);
            EXPECT_EQ(bdIsRenderStateLocked(kRsCullMode), 1);
            // A second enable prepares again: the states are pushed once only.
            bBeginShadowVolumes();
            bBeginShadowVolumes();
            EXPECT_EQ(bdGetRenderState(kRsColourWrite), 0);
            EXPECT_EQ(bdGetRenderState(kRsDepthCompare), 4);
            EXPECT_EQ(bdGetRenderStateDepth(kRsColourWrite), depths[2] + 1);
            if (darken) {
                EXPECT_EQ(bEndShadowVolumes(127), 1);
            }
            bEndStencilShadows();
            bdEndFrame();
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(bdGetRenderStateDepth(states[i]), depths[i]) << "state " << states[i];
                EXPECT_EQ(bdGetRenderState(states[i]), values[i]) << "state " << states[i];
                EXPECT_EQ(bdIsRenderStateLocked(states[i]), 0) << "state " << states[i];
            }
            DWORD enabled = 1;
            bdGetDevice()->GetRenderState(D3DRS_STENCILENABLE, &enabled);
            EXPECT_EQ(enabled, DWORD(FALSE));
        }
    });
}

// The begin clears the stencil to 128 and leaves the counting states on the device.
TEST(StencilShadowPass, BeginClearsTheStencilTo128AndCountsNothingYet)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        StencilShadowScene scene;
        bdClear(0, 0, 0, 127, 1.0f, 5, kClearColour | kClearDepth | kClearStencil);
        ASSERT_EQ(bdBeginFrame(), 1);
        ASSERT_EQ(bBeginStencilShadows(), 1);
        IDirect3DDevice9* device = bdGetDevice();
        struct Expected {
            D3DRENDERSTATETYPE state;
            DWORD value;
        };
        const Expected expected[] = {{D3DRS_STENCILENABLE, TRUE},           {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
                                     {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
                                     {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILMASK, 0xFFFFFFFF},
                                     {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},    {D3DRS_STENCILREF, 0},
                                     {D3DRS_ZWRITEENABLE, FALSE},             {D3DRS_CULLMODE, D3DCULL_CCW}};
        for (const Expected& e : expected) {
            DWORD value = 0xDEAD;
            device->GetRenderState(e.state, &value);
            EXPECT_EQ(value, e.value) << "render state " << int(e.state);
        }
        bEndStencilShadows();
        bdEndFrame();
        // Stencil 128 everywhere: a darken of a pass with no volume darkens nothing.
        const test_support::BackBufferPixels p = ShadowFrame(127, [] {});
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(test_support::PixelNear(p.At(kInsideColumn, kInsideRow), kWhite));
        EXPECT_TRUE(test_support::PixelNear(p.At(kSize / 2, kSize / 2), kWhite));
    });
}

// Without a stencil buffer the begin and the darken do nothing and answer 0; no volume is
// drawn and no render state is pushed.
TEST(StencilShadowPass, WithoutAStencilBufferNothingIsDoneOrDrawn)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 16, kDisplayFlagWindowed), 1);
        ASSERT_EQ(bdGetStencilBits(), 0);
        StencilShadowScene scene;
        ASSERT_NE(scene.Light(kDeviceLightDirectional), nullptr);
        Buffers skin, rigid;
        MakeBuffers(&skin, true);
        MakeBuffers(&rigid, false);
        VolumeActor v;
        v.Attach(skin, rigid);
        const int cullDepth = bdGetRenderStateDepth(kRsCullMode);
        const int colourDepth = bdGetRenderStateDepth(kRsColourWrite);
        EXPECT_EQ(bBeginStencilShadowPass(), 0);
        bPrepareShadowVolumes();
        EXPECT_EQ(bDrawActorShadowVolume(&v.actor, nullptr), 0);
        EXPECT_EQ(bDrawNodeMeshShadowVolume(&v.rigid, &v.actor, nullptr, nullptr), 0);
        EXPECT_EQ(bDarkenShadowedPixels(127), 0);
        bEndStencilShadowPass();
        EXPECT_EQ(bdGetRenderStateDepth(kRsCullMode), cullDepth);
        EXPECT_EQ(bdGetRenderStateDepth(kRsColourWrite), colourDepth);
    });
}

// A pass still on when the frame is presented is ended there, with a warning, and its states
// come back.
TEST(StencilShadowPass, APassLeftOnAtPresentIsEndedWithAWarning)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        StencilShadowScene scene;
        const int cullDepth = bdGetRenderStateDepth(kRsCullMode);
        test_support::MessageCapture messages;
        ASSERT_EQ(bdBeginFrame(), 1);
        ASSERT_EQ(bBeginStencilShadows(), 1);
        bBeginShadowVolumes();
        bdEndFrame();
        EXPECT_EQ(bdPresentFrame(0, 0, 0, 127, 0), 1);
        EXPECT_EQ(bStencilShadowsOn(), 0);
        EXPECT_EQ(bStencilShadowPassBegun(), 0);
        EXPECT_EQ(messages.CountStartingWith("bEndStencilShadowPass:"), 1);
        EXPECT_EQ(bdGetRenderStateDepth(kRsCullMode), cullDepth);
        EXPECT_EQ(bdIsRenderStateLocked(kRsColourWrite), 0);
        // A pass ended in time raises nothing at the next present.
        messages.Clear();
        ASSERT_EQ(bdBeginFrame(), 1);
        ASSERT_EQ(bBeginStencilShadows(), 1);
        bEndStencilShadows();
        bdEndFrame();
        EXPECT_EQ(bdPresentFrame(0, 0, 0, 127, 0), 1);
        EXPECT_EQ(messages.CountStartingWith("bEndStencilShadowPass:"), 0);
    });
}

// The light the volumes run from and its vector, from the light records alone (no device
// needed): the shadow light first, else the first enabled light.
TEST(StencilShadowLight, VectorByKindAndTheShadowLightFirst)
{
    StencilShadowScene scene;
    Vector4 v{9, 9, 9, 9};
    EXPECT_EQ(bShadowLightVector(&v), nullptr) << "no light at all";
    EXPECT_EQ(v.x, 9.0f) << "left untouched";

    DeviceLight* directional = bCreateLight(nullptr, 0);
    ASSERT_NE(directional, nullptr);
    bSetDirectionalLight(directional, {0.0f, 3.0f, 4.0f, 7.0f});
    EXPECT_EQ(bShadowLightVector(&v), nullptr) << "a disabled light is no light";
    bSetLightEnabled(directional, 1);
    ASSERT_EQ(bShadowLightVector(&v), directional);
    // Towards the light (the direction given), normalised, w 0.
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.y, 0.6f, 1e-3f);
    EXPECT_NEAR(v.z, 0.8f, 1e-3f);
    EXPECT_EQ(v.w, 0.0f);

    DeviceLight* point = bCreateLight(nullptr, 0);
    ASSERT_NE(point, nullptr);
    bSetPointLight(point, {1.0f, 2.0f, 3.0f, 5.0f}, 10.0f);
    bSetLightEnabled(point, 1);
    ASSERT_EQ(bShadowLightVector(&v), directional) << "the first enabled light";
    bSetShadowLight(point);
    ASSERT_EQ(bShadowLightVector(&v), point) << "the shadow light comes first";
    // The position with its fourth word as written.
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 5.0f);

    DeviceLight* spot = bCreateLight(nullptr, 0);
    ASSERT_NE(spot, nullptr);
    bSetSpotLight(spot, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, -6.0f, 8.0f, 1.0f}, 10.0f, 1.0f, 0.5f);
    bSetShadowLight(spot);
    ASSERT_EQ(bShadowLightVector(&v), spot);
    EXPECT_NEAR(v.y, -0.6f, 1e-3f);
    EXPECT_NEAR(v.z, 0.8f, 1e-3f);

    // A kind without volumes gives none.
    DeviceLight* none = bCreateLight(nullptr, 0);
    ASSERT_NE(none, nullptr);
    bSetShadowLight(none);
    EXPECT_EQ(bShadowLightVector(&v), nullptr);
    bSetShadowLight(nullptr);
    for (DeviceLight* light : {directional, point, spot, none})
        bDestroyLight(light);
}

TEST(StencilShadowLight, StartUpStateIsExtrusion8000And0AndABlackShadow)
{
    bSetShadowExtrusionX(5.0f);
    bSetShadowExtrusionY(6.0f);
    bSetShadowColour(200, -4, 50);
    int r = -1, g = -1, b = -1;
    bGetShadowColour(&r, &g, &b);
    EXPECT_EQ(r, 127) << "channels are held to 0..127";
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 50);
    bResetStencilShadowState();
    float e[2] = {};
    bGetShadowExtrusion(e);
    EXPECT_EQ(e[0], 8000.0f);
    EXPECT_EQ(e[1], 0.0f);
    bGetShadowColour(&r, &g, &b);
    EXPECT_EQ(r + g + b, 0);
    EXPECT_EQ(bStencilShadowsOn(), 0);
}

struct QuadColourCase {
    const char* name;
    int red, green, blue, alpha;
    uint32_t colour;  // ARGB
};

void PrintTo(const QuadColourCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShadowQuadColour : public ::testing::TestWithParam<QuadColourCase> {};

// Each channel and the alpha: v below 127 gives 2v, from 127 on 255.
TEST_P(ShadowQuadColour, ChannelsAndAlphaAreExpanded)
{
    const QuadColourCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        StencilShadowScene scene;
        bSetShadowColour(c.red, c.green, c.blue);
        EXPECT_EQ(bShadowQuadColour(c.alpha), c.colour);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, ShadowQuadColour,
                         ::testing::Values(QuadColourCase{"BlackAlpha64", 0, 0, 0, 64, 0x80000000u},
                                           QuadColourCase{"BlackAlpha127", 0, 0, 0, 127, 0xFF000000u},
                                           QuadColourCase{"BlackAlpha0", 0, 0, 0, 0, 0x00000000u},
                                           QuadColourCase{"AlphaAbove127", 0, 0, 0, 200, 0xFF000000u},
                                           QuadColourCase{"Coloured", 10, 127, 64, 126, 0xFC14FF80u}),
                         test_support::CaseNameFrom(&QuadColourCase::name));

} // namespace
