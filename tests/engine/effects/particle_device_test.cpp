// CPU particles drawn by their system on Wine's Direct3D 9 through the world's dynamic vertices,
// read back: camera-facing quads where their particles are, each in its colour by life (the
// start colour at birth, the end colour near death), and the clear colour elsewhere; a system
// whose particles have all died draws nothing. A system with a material draws its own vertex
// buffer through the material's shaders, each quad showing its frame of a texture's frame grid
// by life, and keeps the buffer's quads until the buffer is marked changed. The water plane's
// shaded strips lie where its sheet is, in its resting shade, brighter over a raised point.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_state_names.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/effects/particle_system.h"
#include "engine/effects/water_plane.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/material_packages.h"
#include "support/package_writer.h"
#include "support/memory_system.h"
#include "support/pixel_channels.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using test_support::Channel;

constexpr int kParticleWindow = 64;
constexpr float kParticleCameraDistance = 10.0f;
constexpr float kParticleFov = 1.0f;  // radians across
constexpr uint32_t kDevNoofParticles = 0x34803b53;
constexpr uint32_t kDevStartColour = 0xa7c38f1e;
constexpr uint32_t kDevEndColour = 0x3f530924;
constexpr uint32_t kDevBlendMode = 0x40b32ea6;
constexpr uint32_t kDevSort = 0xd74397fa;
constexpr uint32_t kDevReleaseDelay = 0x003baa1e;
constexpr uint32_t kDevFadeIn = 0xa962e68a;
constexpr uint32_t kDevFadeOut = 0xae912bba;

// The pixel column and row of a point on the plane z = 0 seen by the test's camera.
int ScreenColumn(float x)
{
    const double half = std::tan(kParticleFov / 2.0) * kParticleCameraDistance;
    return int(std::lround(kParticleWindow / 2.0 + x / half * kParticleWindow / 2.0));
}
int ScreenRow(float y)
{
    const double half = std::tan(kParticleFov / 2.0) * kParticleCameraDistance;
    return int(std::lround(kParticleWindow / 2.0 - y / half * kParticleWindow / 2.0));
}

TEST(ParticlesOnDevice, QuadsShowWhereTheirParticlesAreInTheirColoursByLife)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kParticleWindow, kParticleWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{32};
            test_support::TestWorld world("ParticleScene");
            CQSector* sector = world.MakeSector("World", 7);
            world.vertexArrays[1].Init(0, 1024);
            world.currentVertexArray = &world.vertexArrays[1];

            CQEntityClass* data = test_support::NewRegisteredInstance("DefaultParticleSystem");
            ASSERT_NE(data, nullptr);
            test_support::PutCatalogueValue(data, kDevNoofParticles, int32_t(4));
            const uint8_t red[4] = {127, 0, 0, 127};
            const uint8_t blue[4] = {0, 0, 127, 127};
            test_support::PutCatalogueValue(data, kDevStartColour, red);
            test_support::PutCatalogueValue(data, kDevEndColour, blue);
            test_support::PutCatalogueValue(data, kDevBlendMode, int32_t(4));  // no blending
            test_support::PutCatalogueValue(data, kDevSort, int32_t(0));
            test_support::PutCatalogueValue(data, kDevReleaseDelay, 100.0f);
            // No fades: a newborn particle would otherwise show nothing at all.
            test_support::PutCatalogueValue(data, kDevFadeIn, 0.0f);
            test_support::PutCatalogueValue(data, kDevFadeOut, 0.0f);
            CQWorldNode* node = test_support::AddPlacedNode(sector);
            node->EntityInstance() = data;
            auto* system = new CQBehaviourParticleSystem(node);
            node->AddBehaviour(system);
            system->ReadEntityData(nullptr, 0);
            system->Notify(&world, 0);
            system->ActiveTime = 100.0f;

            // Young at the left, nearly dead at the right; half sizes 4 put the edges 2.83 out.
            struct Placed {
                float x, y, life;
            } const placed[] = {{-3.0f, 0.0f, 4.0f}, {3.0f, 2.0f, 0.004f}};
            for (const Placed& at : placed) {
                ParticleRecord* p = system->EmitParticle(true);
                ASSERT_NE(p, nullptr);
                p->position = Vector3{at.x, at.y, 0.0f, 1.0f};
                p->velocity = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
                p->halfSize = 4.0f;
                p->rotation = 0.0f;
                p->initialLife = 4.0f;
                p->life = at.life;
            }
            system->OnSectorUpdate();  // a frame of no time: nothing moves, nothing dies
            ASSERT_EQ(system->LiveCount, 2);

            CQCamera camera;
            camera.position = Vector3{0.0f, 0.0f, -kParticleCameraDistance, 1.0f};
            camera.rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
            CQCamera* savedCamera = g_currentCamera;
            g_currentCamera = &camera;
            const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kParticleCameraDistance, 1}}};
            bdSetCameraMatrix(view);
            bdSetNearFarPlanes(1.0f, 100.0f);
            ASSERT_EQ(bdSetFieldOfView(kParticleFov, kParticleFov), 1);
            PushCurrentWorld(&world);

            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            system->DrawStage2(nullptr);
            bdEndFrame();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_FALSE(p.pixels.empty());
            EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 0);
            EXPECT_EQ(bdGetRenderState(kRsCullMode), 0);

            // Red doubled to 255 at birth; near death nearly all blue (126 of 127, doubled).
            for (float dx : {-2.0f, 0.0f, 2.0f}) {
                const uint32_t young = p.At(ScreenColumn(-3.0f + dx), ScreenRow(dx / 2.0f));
                EXPECT_GE(Channel(young, 16), 250) << dx;
                EXPECT_LE(Channel(young, 0), 4) << dx;
                const uint32_t old = p.At(ScreenColumn(3.0f + dx), ScreenRow(2.0f - dx / 2.0f));
                EXPECT_LE(Channel(old, 16), 4) << dx;
                EXPECT_GE(Channel(old, 0), 248) << dx;
            }
            const std::pair<float, float> empty[] = {{-3.0f, 3.5f}, {-3.0f, -3.5f}, {3.0f, -2.0f}, {0.0f, 5.0f}};
            for (const auto& at : empty)
                EXPECT_EQ(p.At(ScreenColumn(at.first), ScreenRow(at.second)) & 0xFFFFFF, 0u)
                    << at.first << "," << at.second;

            // Every particle dies: the next frame draws nothing.
            step.Set(5.0f);
            system->OnSectorUpdate();
            EXPECT_EQ(system->LiveCount, 0);
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            system->DrawStage2(nullptr);
            bdEndFrame();
            const test_support::BackBufferPixels after = test_support::ReadBackBuffer();
            ASSERT_FALSE(after.pixels.empty());
            EXPECT_EQ(after.At(ScreenColumn(-3.0f), ScreenRow(0.0f)) & 0xFFFFFF, 0u);

            PopCurrentWorld();
            g_currentCamera = savedCamera;
            system->OnStageReset(0);
            node->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        ClearTypeModules();
    });
}


constexpr uint32_t kDevTexture = 0xae276118;
constexpr uint32_t kDevMaterial = 0x5fbf1999;
constexpr uint32_t kDevFramesX = 0x393c618c;
constexpr uint32_t kDevFramesY = 0x3dfd7c3b;

// One pass: positions through the world-view-projection matrix, the pixel the stage-0 texel
// times the vertex colour, halved, so that a quad drawn without the material shows otherwise.
bdMaterial* HalvingTextureMaterial(test_support::DisplayPackages& packages)
{
    const std::vector<bdShader*> shaders = test_support::LoadShaders(
        packages,
        {test_support::AssembledShader(true,
                                       "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                                       "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n",
                                       "particle halving vs",
                                       {test_support::StoredDescriptor("cWVP", kConstWorldViewProjection, 0, 1, 4,
                                                                       kConstantVertexStage | kConstantImplicit)}),
         test_support::AssembledShader(false,
                                       "ps_2_0\ndef c0, 0.5, 0.5, 0.5, 1\ndcl v0\ndcl t0.xy\ndcl_2d s0\n"
                                       "texld r0, t0, s0\nmul r0, r0, v0\nmul r0, r0, c0\nmov oC0, r0\n",
                                       "particle halving ps")},
        "particle halving shaders.pc");
    if (shaders.size() != 2 || shaders[0] == nullptr || shaders[1] == nullptr)
        return nullptr;
    test_support::StoredMaterial stored;
    stored.techniques.emplace_back();
    test_support::StoredMaterialPass pass;
    pass.vertexShader = shaders[0]->header.nameHash;
    pass.pixelShader = shaders[1]->header.nameHash;
    pass.states = {{kRsDepthCompare, kCompareAlways, 0}};
    stored.techniques.back().passes.push_back(pass);
    return test_support::LoadMaterial(packages, stored, "particle halving material");
}

// An 8 x 2 texture of two frames side by side: white on the left, green on the right.
bdTexture* TwoFrameTexture(uint32_t hash)
{
    test_support::StoredTexture stored;
    std::string error;
    const bool read = test_support::PlainPixmapTexture(
        "P3 8 2 255\n"
        "255 255 255 255 255 255 255 255 255 255 255 255 0 255 0 0 255 0 0 255 0 0 255 0\n"
        "255 255 255 255 255 255 255 255 255 255 255 255 0 255 0 0 255 0 0 255 0 0 255 0\n",
        &stored, &error);
    EXPECT_TRUE(read) << error;
    if (!read)
        return nullptr;
    test_support::Bytes bytes = test_support::TextureRecord(stored);
    bkResource* made = bdFixupTextureResource(nullptr, "", hash, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (made == nullptr)
        return nullptr;
    made->nameHash = hash;
    bkRegisterResource(made, nullptr, kResourceTEXR);
    return reinterpret_cast<bdTexture*>(made);
}

TEST(ParticlesOnDevice, AMaterialDrawsTheSystemsBufferWithEachQuadsFrameByLife)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kParticleWindow, kParticleWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            test_support::DisplayPackages packages;
            bdMaterial* material = HalvingTextureMaterial(packages);
            ASSERT_NE(material, nullptr);
            constexpr uint32_t kFramesHash = 0x7E57F2A1;
            bdTexture* grid = TwoFrameTexture(kFramesHash);
            ASSERT_NE(grid, nullptr);
            CQTextureResource texture(-1, kFramesHash);
            ASSERT_EQ(texture.Fixup(nullptr), 1);
            texture.flags |= kResBound;
            CQMaterialResource materialHandle(-1, HashName("particle halving material"));
            materialHandle.data = material;
            materialHandle.flags |= kResBound;

            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{32};
            test_support::TestWorld world("ParticleMaterialScene");
            CQSector* sector = world.MakeSector("World", 7);

            CQEntityClass* data = test_support::NewRegisteredInstance("DefaultParticleSystem");
            ASSERT_NE(data, nullptr);
            test_support::PutCatalogueValue(data, kDevNoofParticles, int32_t(4));
            // Red at birth to yellow at death: the texels are multiplied by these.
            const uint8_t red[4] = {127, 0, 0, 127};
            const uint8_t yellow[4] = {127, 127, 0, 127};
            test_support::PutCatalogueValue(data, kDevStartColour, red);
            test_support::PutCatalogueValue(data, kDevEndColour, yellow);
            test_support::PutCatalogueValue(data, kDevBlendMode, int32_t(4));
            test_support::PutCatalogueValue(data, kDevSort, int32_t(0));
            test_support::PutCatalogueValue(data, kDevReleaseDelay, 100.0f);
            test_support::PutCatalogueValue(data, kDevFadeIn, 0.0f);
            test_support::PutCatalogueValue(data, kDevFadeOut, 0.0f);
            test_support::PutCatalogueValue(data, kDevFramesX, uint8_t(2));
            test_support::PutCatalogueValue(data, kDevFramesY, uint8_t(1));
            test_support::PutCatalogueValue(data, kDevTexture, AssetValue{kFramesHash, &texture, 0});
            test_support::PutCatalogueValue(data, kDevMaterial,
                                            AssetValue{HashName("particle halving material"), &materialHandle, 0});
            CQWorldNode* node = test_support::AddPlacedNode(sector);
            node->EntityInstance() = data;
            auto* system = new CQBehaviourParticleSystem(node);
            node->AddBehaviour(system);
            system->ReadEntityData(nullptr, 0);
            system->Notify(&world, 0);
            system->Activate(&world, 0, 0);
            system->ActiveTime = 100.0f;
            ASSERT_NE(system->VertexBuffer, nullptr) << "a system with a material keeps its own quads";
            EXPECT_EQ(bdGetVertexBufferCount(system->VertexBuffer), 16u);
            EXPECT_EQ(system->FrameAnimation.FrameCount, 2) << "the texture's binding set the frame grid up";

            // Young at the left (frame 0, white), old at the right (life 0.5 of 4: frame 1, green).
            struct Placed {
                float x, y, life;
            } const placed[] = {{-3.0f, 0.0f, 4.0f}, {3.0f, 2.0f, 0.5f}};
            for (const Placed& at : placed) {
                ParticleRecord* p = system->EmitParticle(true);
                ASSERT_NE(p, nullptr);
                p->position = Vector3{at.x, at.y, 0.0f, 1.0f};
                p->velocity = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
                p->halfSize = 4.0f;
                p->rotation = 0.0f;
                p->initialLife = 4.0f;
                p->life = at.life;
            }
            system->OnSectorUpdate();
            ASSERT_EQ(system->LiveCount, 2);
            // Without a camera there is nothing to lay the quads across: the buffer stays marked.
            CQCamera* outerCamera = g_currentCamera;
            g_currentCamera = nullptr;
            system->OnSectorRefresh();
            EXPECT_TRUE(bdIsVertexBufferDirty(system->VertexBuffer, 0));
            g_currentCamera = outerCamera;

            CQCamera camera;
            camera.position = Vector3{0.0f, 0.0f, -kParticleCameraDistance, 1.0f};
            camera.rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
            CQCamera* savedCamera = g_currentCamera;
            g_currentCamera = &camera;
            const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kParticleCameraDistance, 1}}};
            bdSetCameraMatrix(view);
            bdSetNearFarPlanes(1.0f, 100.0f);
            ASSERT_EQ(bdSetFieldOfView(kParticleFov, kParticleFov), 1);
            PushCurrentWorld(&world);
            const auto drawn = [&] {
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                system->DrawStage2(nullptr);
                bdEndFrame();
                return test_support::ReadBackBuffer();
            };

            const test_support::BackBufferPixels p = drawn();
            ASSERT_FALSE(p.pixels.empty());
            EXPECT_EQ(system->FilledCount, 8u);
            EXPECT_FALSE(bdIsVertexBufferDirty(system->VertexBuffer, 0)) << "filled, its changed mark cleared";
            // White texels times red, halved; green texels times the nearly yellow colour (red
            // 254 and green 222 after 7/8 of the life), halved.
            for (float dx : {-1.5f, 0.0f, 1.5f}) {
                const uint32_t young = p.At(ScreenColumn(-3.0f + dx), ScreenRow(dx / 2.0f));
                EXPECT_NEAR(Channel(young, 16), 127, 3) << dx;
                EXPECT_LE(Channel(young, 8), 3) << dx;
                EXPECT_LE(Channel(young, 0), 3) << dx;
                const uint32_t old = p.At(ScreenColumn(3.0f + dx), ScreenRow(2.0f - dx / 2.0f));
                EXPECT_LE(Channel(old, 16), 3) << dx;
                EXPECT_NEAR(Channel(old, 8), 111, 3) << dx;
                EXPECT_LE(Channel(old, 0), 3) << dx;
            }
            EXPECT_EQ(p.At(ScreenColumn(0.0f), ScreenRow(5.0f)) & 0xFFFFFF, 0u);

            // The particle moves, but the buffer keeps its quads until it is marked changed.
            system->Particles[0].position.y = -3.0f;
            const test_support::BackBufferPixels kept = drawn();
            ASSERT_FALSE(kept.pixels.empty());
            EXPECT_NEAR(Channel(kept.At(ScreenColumn(-3.0f), ScreenRow(0.0f)), 16), 127, 3);
            system->OnSectorRefresh();
            const test_support::BackBufferPixels moved = drawn();
            ASSERT_FALSE(moved.pixels.empty());
            EXPECT_EQ(moved.At(ScreenColumn(-3.0f), ScreenRow(2.0f)) & 0xFFFFFF, 0u);
            EXPECT_NEAR(Channel(moved.At(ScreenColumn(-3.0f), ScreenRow(-4.0f)), 16), 127, 3);

            PopCurrentWorld();
            g_currentCamera = savedCamera;
            system->Deactivate();
            system->OnStageReset(0);
            node->Release();
            bkReleaseResource(&grid->header);
        }
        ClearTypeModules();
    });
}

TEST(WaterOnDevice, TheSheetShowsWhereItLiesInItsShadeAndBrighterOverARaisedPoint)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kParticleWindow, kParticleWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        {
            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{32};
            test_support::TestWorld world("WaterScene");
            CQSector* sector = world.MakeSector("World", 7);
            world.vertexArrays[1].Init(0, 8192);
            world.currentVertexArray = &world.vertexArrays[1];
            CQWorldNode* node = test_support::AddPlacedNode(sector);
            auto* water = new CQBehaviourWaterPlane(node);
            node->AddBehaviour(water);
            water->Notify(&world, 0);
            ASSERT_NE(water->WaterPoints, nullptr);
            const WaterGrid& g = water->grid;
            // Points lie 100 apart from (5, 0, 5); point (3, 25) is raised by 60.
            constexpr int kRaisedColumn = 3, kRaisedRow = 25;
            water->WaterPoints[kRaisedRow * g.GridWidth + kRaisedColumn].position.y = 60.0f;

            // Looking straight down from 1000 above the sheet's left edge at row 25.
            constexpr float kHeight = 1000.0f, kEyeX = 5.0f, kEyeZ = 2505.0f;
            const Matrix44 eye = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {kEyeX, kHeight, kEyeZ, 1}}};
            bdSetCameraMatrix(eye);
            bdSetNearFarPlanes(10.0f, 5000.0f);
            ASSERT_EQ(bdSetFieldOfView(kParticleFov, kParticleFov), 1);
            const double half = std::tan(kParticleFov / 2.0) * kHeight;
            const auto at = [&](const test_support::BackBufferPixels& p, float x, float z) {
                return p.At(int(std::lround(kParticleWindow / 2.0 + (x - kEyeX) / half * kParticleWindow / 2.0)),
                            int(std::lround(kParticleWindow / 2.0 - (z - kEyeZ) / half * kParticleWindow / 2.0)));
            };
            PushCurrentWorld(&world);
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            bdSetTexture(0, nullptr);
            water->DrawStage2(nullptr);
            bdEndFrame();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_FALSE(p.pixels.empty());
            EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 1);

            // At rest the shade is 128: red and green 64 of 127 doubled to 128, blue full.
            for (const std::pair<float, float>& flat : {std::pair{155.0f, 2205.0f}, std::pair{255.0f, 2805.0f}}) {
                const uint32_t c = at(p, flat.first, flat.second);
                EXPECT_NEAR(Channel(c, 16), 128, 3) << flat.first << "," << flat.second;
                EXPECT_NEAR(Channel(c, 8), 128, 3) << flat.first << "," << flat.second;
                EXPECT_GE(Channel(c, 0), 252) << flat.first << "," << flat.second;
            }
            // The raised point shades 188 against its flat reference: 94 doubled.
            const uint32_t raised = at(p, 5.0f + 100.0f * kRaisedColumn, 5.0f + 100.0f * kRaisedRow);
            EXPECT_NEAR(Channel(raised, 8), 188, 12);
            EXPECT_GE(Channel(raised, 0), 252);
            // Left of the sheet's edge: the clear colour.
            EXPECT_EQ(at(p, -300.0f, 2505.0f) & 0xFFFFFF, 0u);
            EXPECT_EQ(at(p, -100.0f, 2305.0f) & 0xFFFFFF, 0u);

            PopCurrentWorld();
            water->OnStageReset(0);
            node->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
    });
}

} // namespace
