// The sky box on Wine's Direct3D 9, read back: each face shows where the camera looks along
// its axis, a quarter turn after a quarter of the turn period brings the next side face round,
// narrow views drop the faces behind them; the sun's disc shows where it is projected and not
// behind the camera; the glow weakens as the sun leaves the centre; a ghost shows on the far
// side of the centre; and a sun hidden behind a box gives a visibility of 0 once the queries
// answer, which puts the glow out.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/behaviours/sky_box.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/world/render_items.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace {

constexpr int kSkyWindow = 128;
constexpr float kSkyFov = 1.0f;
constexpr float kSkyFar = 100.0f;
constexpr uint32_t kSkyBlack = 0xFF000000u;
constexpr uint32_t kSkyWhite = 0xFFFFFFFFu;
constexpr uint32_t kSkyFaceHashBase = 0x5C7B0010;
constexpr uint32_t kSkySunHash = 0x5C7B0020;
// The face colours, one a face: 0 top, 1 bottom, 2 -x, 3 +x, 4 +z, 5 -z.
constexpr uint32_t kSkyFaceColours[kSkyFaceCount] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                                     0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};

// A registered one-colour texture of 4 x 4 under the hash.
bdTexture* SkySolidTexture(uint32_t hash, uint32_t argb)
{
    test_support::StoredTexture stored;
    stored.width = 4;
    stored.height = 4;
    stored.durations.assign(1, 10);
    for (int i = 0; i < 16; ++i)
        for (int byte = 0; byte < 4; ++byte)
            stored.pixels.push_back(uint8_t(argb >> (8 * byte)));
    test_support::Bytes bytes = test_support::TextureRecord(stored);
    bkResource* made = bdFixupTextureResource(nullptr, "", hash, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (made == nullptr)
        return nullptr;
    made->nameHash = hash;
    bkRegisterResource(made, nullptr, kResourceTEXR);
    return reinterpret_cast<bdTexture*>(made);
}

// The camera at the origin looking along `forward`, with `up` above it.
void SkyLook(const Vector3& forward, const Vector3& up)
{
    const Vector3 right{up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                        up.x * forward.y - up.y * forward.x, 0.0f};
    const Matrix44 view = {{{right.x, right.y, right.z, 0},
                            {up.x, up.y, up.z, 0},
                            {forward.x, forward.y, forward.z, 0},
                            {0, 0, 0, 1}}};
    bdSetCameraMatrix(view);
}

// The pixel column of a point straight ahead at `angle` radians to the right of the view.
int SkyColumn(float angle)
{
    return int(std::lround(kSkyWindow / 2.0 + std::tan(angle) / std::tan(kSkyFov / 2.0) * kSkyWindow / 2.0));
}

class SkyScene {
public:
    SkyScene()
    {
        camera_.farClip = kSkyFar;
        savedCamera_ = g_currentCamera;
        g_currentCamera = &camera_;
        world_.vertexArrays[1].Init(0, 256);
        node_ = test_support::AddPlacedNode(sector_);
        sky_ = new CQBehaviourSkyBox(node_);
        node_->AddBehaviour(sky_);
    }
    ~SkyScene()
    {
        node_->Release();
        world_.vertexArrays[1].Release();
        g_currentCamera = savedCamera_;
        for (bdTexture* t : textures_)
            bkReleaseResource(&t->header);
    }
    SkyScene(const SkyScene&) = delete;
    SkyScene& operator=(const SkyScene&) = delete;

    void Settle(const SkyBoxSettings& s)
    {
        SkyBoxCreationRecord record;
        record.settings = s;
        sky_->ReadEntityData(&record, 0);
        sky_->Activate(&world_, 0, 0);
    }
    void AddTexture(uint32_t hash, uint32_t argb)
    {
        if (bdTexture* t = SkySolidTexture(hash, argb))
            textures_.push_back(t);
    }
    // One frame: cleared to black, the box, then `between` (an occluder), then the sun.
    test_support::BackBufferPixels Frame(const std::function<void()>& between = {})
    {
        world_.vertexArrays[1].Reset();
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        EXPECT_EQ(bdBeginFrame(), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        sky_->SubmitRender();
        sky_->DrawStage1(nullptr);
        if (between)
            between();
        sky_->DrawStage2(nullptr);
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    CQBehaviourSkyBox* Sky() { return sky_; }
    test_support::TestWorld& World() { return world_; }

private:
    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"SkyBoxDevice"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    CQWorldNode* node_ = nullptr;
    CQBehaviourSkyBox* sky_ = nullptr;
    CQCamera camera_;
    CQCamera* savedCamera_ = nullptr;
    std::vector<bdTexture*> textures_;
};

void OnSkyDevice(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSkyWindow, kSkyWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        if (bdGetWhiteTexture() == nullptr)
            bdCreateWhiteTexture();
        const bdViewState saved = bdView();
        SkyLook({0, 0, 1, 0}, {0, 1, 0, 0});
        bdSetNearFarPlanes(1.0f, kSkyFar);
        bdSetFieldOfView(kSkyFov, kSkyFov);
        body();
        bdView() = saved;
    });
}

struct SkyViewCase {
    const char* name;
    Vector3 forward;
    Vector3 up;
    float seconds;  // of world time, with a turn period of one minute
    int face;       // shown straight ahead
};

void PrintTo(const SkyViewCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkyBoxFaces : public ::testing::TestWithParam<SkyViewCase> {};

TEST_P(SkyBoxFaces, TheFaceAheadShowsItsTexture)
{
    const SkyViewCase& c = GetParam();
    OnSkyDevice([&] {
        SkyScene scene;
        SkyBoxSettings s;
        s.turnPeriod = 1.0f;
        for (int f = 0; f < kSkyFaceCount; ++f) {
            s.faceTextures[f] = kSkyFaceHashBase + uint32_t(f);
            scene.AddTexture(s.faceTextures[f], kSkyFaceColours[f]);
        }
        scene.Settle(s);
        for (int f = 0; f < kSkyFaceCount; ++f)
            ASSERT_NE(scene.Sky()->faceTextures[f], bdGetWhiteTexture()) << "face " << f << " found its texture";
        scene.World().modeTime = c.seconds;
        SkyLook(c.forward, c.up);
        const test_support::BackBufferPixels frame = scene.Frame();
        const int middle = kSkyWindow / 2;
        for (int x : {middle - 20, middle, middle + 20})
            for (int y : {middle - 20, middle, middle + 20})
                EXPECT_TRUE(test_support::PixelNear(frame.At(x, y), kSkyFaceColours[c.face]))
                    << "(" << x << ", " << y << ")";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Views, SkyBoxFaces,
    ::testing::Values(SkyViewCase{"Up", {0, 1, 0, 0}, {0, 0, -1, 0}, 0.0f, 0},
                      SkyViewCase{"Down", {0, -1, 0, 0}, {0, 0, 1, 0}, 0.0f, 1},
                      SkyViewCase{"MinusX", {-1, 0, 0, 0}, {0, 1, 0, 0}, 0.0f, 2},
                      SkyViewCase{"PlusX", {1, 0, 0, 0}, {0, 1, 0, 0}, 0.0f, 3},
                      SkyViewCase{"PlusZ", {0, 0, 1, 0}, {0, 1, 0, 0}, 0.0f, 4},
                      SkyViewCase{"MinusZ", {0, 0, -1, 0}, {0, 1, 0, 0}, 0.0f, 5},
                      // A quarter of the minute turns the box a quarter: the -x side is ahead.
                      SkyViewCase{"PlusZAQuarterTurnOn", {0, 0, 1, 0}, {0, 1, 0, 0}, 15.0f, 2},
                      SkyViewCase{"PlusZAWholeTurnOn", {0, 0, 1, 0}, {0, 1, 0, 0}, 60.0f, 4}),
    test_support::CaseNameFrom(&SkyViewCase::name));

struct SkyCullCase {
    const char* name;
    float fov;
    Vector3 forward;
    Vector3 up;
    uint32_t faces;
};

void PrintTo(const SkyCullCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkyBoxCulling : public ::testing::TestWithParam<SkyCullCase> {};

// Both fields of view below 1.23 radians drop the faces turned from the view; wider keep all.
TEST_P(SkyBoxCulling, NarrowViewsDropTheFacesBehind)
{
    const SkyCullCase& c = GetParam();
    OnSkyDevice([&] {
        SkyScene scene;
        SkyBoxSettings s;
        for (int f = 0; f < kSkyFaceCount; ++f)
            s.faceTextures[f] = kSkyFaceHashBase + uint32_t(f);
        scene.Settle(s);
        bdSetFieldOfView(c.fov, c.fov);
        SkyLook(c.forward, c.up);
        EXPECT_EQ(scene.Sky()->FacesToDraw(scene.Sky()->BoxMatrix(0.0f)), c.faces);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Views, SkyBoxCulling,
    ::testing::Values(SkyCullCase{"NarrowAlongZ", 1.0f, {0, 0, 1, 0}, {0, 1, 0, 0}, 0x1F},
                      SkyCullCase{"NarrowUp", 1.0f, {0, 1, 0, 0}, {0, 0, -1, 0}, 0x3D},
                      SkyCullCase{"JustBelowTheLimit", 1.2299f, {0, 0, 1, 0}, {0, 1, 0, 0}, 0x1F},
                      SkyCullCase{"AtTheLimit", 1.23f, {0, 0, 1, 0}, {0, 1, 0, 0}, 0x3F},
                      SkyCullCase{"Wide", 1.6f, {0, 0, -1, 0}, {0, 1, 0, 0}, 0x3F}),
    test_support::CaseNameFrom(&SkyCullCase::name));

TEST(SkyBoxOnDevice, WithoutFaceTexturesTheSunStillShowsAndNotBehindTheCamera)
{
    OnSkyDevice([] {
        SkyScene scene;
        scene.AddTexture(kSkySunHash, kSkyWhite);
        SkyBoxSettings s;
        s.flags = kSkySunDisc;
        s.elevation = 0.0f;
        s.azimuth = 10.0f;
        s.sunTexture = kSkySunHash;
        scene.Settle(s);
        const int row = kSkyWindow / 2;
        const int sunColumn = SkyColumn(10.0f * 3.14159265f / 180.0f);
        test_support::BackBufferPixels frame = scene.Frame();
        EXPECT_TRUE(test_support::PixelNear(frame.At(sunColumn, row), kSkyWhite));
        EXPECT_TRUE(test_support::PixelNear(frame.At(2, 2), kSkyBlack)) << "no box without face textures";
        EXPECT_TRUE(test_support::PixelNear(frame.At(kSkyWindow - 3, kSkyWindow - 3), kSkyBlack));
        // Turned round, the sun lies behind the camera: nothing at all.
        scene.Sky()->azimuth = 190.0f;
        frame = scene.Frame();
        for (int x : {2, kSkyWindow / 2, kSkyWindow - 3, kSkyWindow - 1 - sunColumn})
            EXPECT_TRUE(test_support::PixelNear(frame.At(x, row), kSkyBlack)) << x;
    });
}

struct SkyGlowCase {
    const char* name;
    float azimuth;  // degrees, at elevation 0
};

void PrintTo(const SkyGlowCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkyBoxGlow : public ::testing::TestWithParam<SkyGlowCase> {};

// The glow's strength is (1 - 3 d / (width + height)) of its alpha, d the sun's distance from the
// centre in pixels, added over the whole screen.
TEST_P(SkyBoxGlow, TheGlowWeakensAsTheSunLeavesTheCentre)
{
    const SkyGlowCase& c = GetParam();
    OnSkyDevice([&] {
        SkyScene scene;
        SkyBoxSettings s;
        s.flags = kSkyGlow;
        s.elevation = 0.0f;
        s.azimuth = c.azimuth;
        s.glowColour[0] = 127;
        s.glowColour[1] = 0;
        s.glowColour[2] = 0;
        s.glowColour[3] = 100;
        scene.Settle(s);
        const test_support::BackBufferPixels frame = scene.Frame();
        const double d = std::fabs(std::tan(c.azimuth * 3.14159265 / 180.0) / std::tan(kSkyFov / 2.0)) *
                         (kSkyWindow / 2.0);
        const double f = std::max(0.0, 1.0 - 3.0 * d / (2.0 * kSkyWindow));
        const int alpha = int(f * 100.0);
        const uint32_t corner = frame.At(3, 3);
        const int red = int((corner >> 16) & 0xFF);
        // The 7-bit alpha doubled, over 255, of a full red.
        EXPECT_NEAR(red, 2 * alpha, 4);
        EXPECT_EQ((corner >> 8) & 0xFF, 0u);
        EXPECT_EQ(frame.At(kSkyWindow - 4, kSkyWindow - 4), corner) << "the glow covers the screen evenly";
    });
}

INSTANTIATE_TEST_SUITE_P(Suns, SkyBoxGlow,
                         ::testing::Values(SkyGlowCase{"AtTheCentre", 0.0f}, SkyGlowCase{"TenDegreesRight", 10.0f},
                                           SkyGlowCase{"TwentyDegreesLeft", -20.0f}),
                         test_support::CaseNameFrom(&SkyGlowCase::name));

TEST(SkyBoxOnDevice, AGhostShowsOnTheFarSideOfTheCentre)
{
    OnSkyDevice([] {
        SkyScene scene;
        SkyBoxSettings s;
        s.flags = kSkyLensGhosts;
        s.elevation = 0.0f;
        s.azimuth = 10.0f;
        scene.Settle(s);
        // One green ghost of half size 6 mirrored through the centre.
        const SkyBoxGhost ghost = {6.0f, -1.0f, 0, 0, 127, 0};
        scene.Sky()->ghosts = &ghost;
        scene.Sky()->ghostCount = 1;
        const test_support::BackBufferPixels frame = scene.Frame();
        const int row = kSkyWindow / 2;
        const int sunColumn = SkyColumn(10.0f * 3.14159265f / 180.0f);
        const double x = sunColumn - kSkyWindow / 2.0;
        const double f = 1.0 - 5.0 * x * x / (2.0 * kSkyWindow * kSkyWindow);
        const int alpha = int(f * 127.99) / 2;
        const uint32_t at = frame.At(kSkyWindow - 1 - sunColumn, row);
        EXPECT_NEAR(int((at >> 8) & 0xFF), 2 * alpha, 5);
        EXPECT_EQ((at >> 16) & 0xFF, 0u);
        EXPECT_TRUE(test_support::PixelNear(frame.At(sunColumn, row), kSkyBlack)) << "no disc asked for";
        EXPECT_TRUE(test_support::PixelNear(frame.At(kSkyWindow - 1 - sunColumn, row - 12), kSkyBlack))
            << "outside the ghost";
    });
}

// A wall between the camera and the sun: once the queries answer, the sun's visibility is 0 and
// the glow goes out; the disc is hidden by the wall all along.
TEST(SkyBoxOnDevice, ASunHiddenBehindABoxHasNoGlowOnceTheQueriesAnswer)
{
    OnSkyDevice([] {
        SkyScene scene;
        SkyBoxSettings s;
        s.flags = kSkyGlow | kSkySunDisc;
        s.elevation = 0.0f;
        s.azimuth = 0.0f;
        s.glowColour[3] = 100;
        scene.Settle(s);
        const auto wall = [] {
            bdSetRenderMode(kRenderMode3D, 0);
            bdResetObjectMatrix();
            bdSetTexture(0, bdGetWhiteTexture());
            bdSetRenderState(kRsDepthWrite, 1, 0);
            bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
            bdSetRenderState(kRsAlphaBlend, 0, 0);
            bdSetRenderState(kRsColourWrite, 30, 0);
            const uint32_t grey = bdPackColour7(40, 40, 40, 127);
            // 4 units either side at 10 ahead: about 47 pixels round the centre, past the disc.
            const bdQuadVertex quad[4] = {{-4, 4, 10, 0, 0, 0, grey, 0, 0},
                                          {4, 4, 10, 0, 0, 0, grey, 1, 0},
                                          {-4, -4, 10, 0, 0, 0, grey, 0, 1},
                                          {4, -4, 10, 0, 0, 0, grey, 1, 1}};
            bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, quad, 4);
        };
        test_support::BackBufferPixels frame = scene.Frame(wall);
        EXPECT_FLOAT_EQ(scene.Sky()->sunVisibility, 1.0f) << "no answer yet: the sun counts as seen";
        int frames = 1;
        while (scene.Sky()->sunVisibility != 0.0f && frames < 20) {
            frame = scene.Frame(wall);
            ++frames;
        }
        EXPECT_EQ(scene.Sky()->sunVisibility, 0.0f) << "after " << frames << " frames";
        frame = scene.Frame(wall);
        EXPECT_EQ(frame.At(kSkyWindow / 2, kSkyWindow / 2), frame.At(kSkyWindow / 2 + 40, kSkyWindow / 2))
            << "the wall hides the disc";
        EXPECT_FALSE(test_support::PixelNear(frame.At(kSkyWindow / 2, kSkyWindow / 2), kSkyBlack)) << "the wall shows";
        EXPECT_TRUE(test_support::PixelNear(frame.At(1, 1), kSkyBlack)) << "no glow";
    });
}

// With the azimuth following the node, the sun stands where the camera's offset from the node
// points, its x over its y: from a node 10 degrees round from straight below the camera, the
// disc shows 10 degrees right of the centre, whatever azimuth the settings gave.
TEST(SkyBoxOnDevice, TheSunsAzimuthFollowsTheNodeWhenAsked)
{
    OnSkyDevice([] {
        SkyScene scene;
        scene.AddTexture(kSkySunHash, kSkyWhite);
        SkyBoxSettings s;
        s.flags = kSkySunDisc | kSkyAzimuthFollowsNode;
        s.elevation = 0.0f;
        s.azimuth = -30.0f;
        s.sunTexture = kSkySunHash;
        scene.Settle(s);
        const float tenDegrees = 10.0f * 3.14159265f / 180.0f;
        scene.Sky()->node->TransformField()->position = Vector3{-std::sin(tenDegrees), -std::cos(tenDegrees), 0.0f, 1.0f};
        const int row = kSkyWindow / 2;
        const test_support::BackBufferPixels frame = scene.Frame();
        EXPECT_NEAR(scene.Sky()->azimuth, 10.0f, 1e-3f);
        EXPECT_TRUE(test_support::PixelNear(frame.At(SkyColumn(tenDegrees), row), kSkyWhite));
        EXPECT_TRUE(test_support::PixelNear(frame.At(SkyColumn(-30.0f * 3.14159265f / 180.0f), row), kSkyBlack))
            << "not where the settings put it";
    });
}

// Inside a reflection pass, with the colour mask locked as layered planes hold it: the glow the
// same sun casts in a plain frame is left out, and the mask is locked as it was after the draw.
TEST(SkyBoxOnDevice, AReflectionPassHasNoGlowAndKeepsTheColourMaskLocked)
{
    OnSkyDevice([] {
        SkyScene scene;
        SkyBoxSettings s;
        s.flags = kSkyGlow;
        s.elevation = 0.0f;
        s.azimuth = 0.0f;
        s.glowColour[0] = 127;
        s.glowColour[1] = 0;
        s.glowColour[2] = 0;
        s.glowColour[3] = 100;
        scene.Settle(s);
        const uint32_t plain = scene.Frame().At(3, 3);
        EXPECT_GT(int((plain >> 16) & 0xFF), 150) << "a plain frame has the glow";

        constexpr int kLockedMask = 14;
        constexpr int kReflectionPass = 1;
        WorldRenderCallback pass;
        bdSetRenderState(kRsColourWrite, kLockedMask, 0);
        bdLockRenderState(kRsColourWrite);
        pass.BeginRenderCallbackPass(kReflectionPass, 1, nullptr);
        const test_support::BackBufferPixels reflected = scene.Frame();
        pass.EndRenderCallbackPass();
        EXPECT_NE(bdIsRenderStateLocked(kRsColourWrite), 0);
        EXPECT_EQ(bdGetRenderState(kRsColourWrite), kLockedMask);
        bdUnlockRenderState(kRsColourWrite);
        bdSetRenderState(kRsColourWrite, 30, 0);
        EXPECT_TRUE(test_support::PixelNear(reflected.At(3, 3), kSkyBlack)) << "no glow in a reflection";
        EXPECT_TRUE(test_support::PixelNear(reflected.At(kSkyWindow - 4, kSkyWindow - 4), kSkyBlack));
    });
}

} // namespace
