// The light accumulation reaching the compose step on Wine's Direct3D 9: the pipeline's pre-pass,
// light accumulation and compose steps built over real buffers, one light of the plain list
// adding white over the left half of the accumulation target (cleared to the ambient colour),
// and the compose step drawing a surface whose shader shows what stage 0 holds. Read back, the
// lit half is white and the unlit half the ambient grey: the compose step's lighting binding is
// what its draws sample, not the white default.

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "display/states/render_state_names.h"
#include "engine/render/render_buffer.h"
#include "engine/render/render_context.h"
#include "engine/render/render_steps.h"
#include "engine/render/render_view.h"
#include "engine/render/render_world_options.h"
#include "engine/render/shared_geometry.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "support/memory_system.h"
#include "support/target_readback.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kComposeSide = 32;
constexpr uint8_t kAmbientGrey = 64;

// Commands that live as long as the test.
class ComposeCommands {
public:
    template <typename Writer>
    RenderCommand* Make(Writer write)
    {
        const uint32_t size = write(nullptr, 0);
        kept_.push_back(std::vector<uint64_t>(size / 8 + 2, 0));
        auto* r = reinterpret_cast<RenderCommand*>(kept_.back().data());
        write(r, size);
        return r;
    }

private:
    std::vector<std::vector<uint64_t>> kept_;
};

// A full-screen draw through its own shaders, neither culled nor depth-tested.
struct ComposeDraw {
    RenderCommand* shaders = nullptr;
    RenderCommand* states = nullptr;
    FullScreenShapeProducer* shape = nullptr;

    void Add(RenderContext* context) const
    {
        context->AddItem(shaders);
        context->AddItem(states);
        context->AddItem(shape->position1UVStreams);
        context->AddPostItem(shape->draw);
    }
};

class HalfLight final : public LightListRecord {
public:
    explicit HalfLight(const ComposeDraw* draw) : draw_(draw) {}
    void DrawUnshadowed(RenderContext* context) override
    {
        ++draws;
        draw_->Add(context);
    }
    int draws = 0;

private:
    const ComposeDraw* draw_;
};

struct ComposeScene {
    const ComposeDraw* surface = nullptr;
    int drawn = 0;
};

// The props' bucket in the compose step's first context only (the second draws the same bucket
// for what the first leaves).
void ComposeBucket(void* user, int bucket, RenderContext* context, uint16_t drawList)
{
    auto* scene = static_cast<ComposeScene*>(user);
    if (bucket != kRenderBucketProps || drawList != kDrawListColour || scene->drawn != 0)
        return;
    scene->drawn = 1;
    scene->surface->Add(context);
}

TEST(LightAccumulationInCompose, TheLitHalfComposesWhiteAndTheUnlitHalfTheAmbientColour)
{
    test_support::EnsureMemorySystem();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        using test_support::AssembledShader;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n",
                             "compose uv vs", {}),
             // White where u < 0.5, nothing elsewhere.
             AssembledShader(false,
                             "ps_2_0\ndef c0, 0.5, 1, 0, 0\ndcl t0.xy\nsub r0, c0.x, t0.x\ntexkill r0\n"
                             "mov r1, c0.y\nmov oC0, r1\n",
                             "half light ps", {}),
             // What stage 0 holds under the pixel, opaque.
             AssembledShader(false,
                             "ps_2_0\ndef c0, 0, 0, 0, 1\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
                             "mov r0.w, c0.w\nmov oC0, r0\n",
                             "stage zero ps", {})},
            "compose shaders.pc");
        for (bdShader* s : shaders)
            ASSERT_NE(s, nullptr);

        ComposeCommands commands;
        // The light steps leave colour writes off for the lights to ask for.
        const RenderStatePair flat[4] = {{D3DCULL_NONE, kSlotCull}, {D3DCMP_ALWAYS, kSlotDepthCompare},
                                         {FALSE, kSlotDepthWrite}, {0xF, kSlotColourWrite}};
        RenderCommand* states = commands.Make([&](RenderCommand* out, uint32_t room) {
            return WriteStateBlockCommand(nullptr, 0, nullptr, nullptr, flat, 4, out, room);
        });
        FullScreenShapeProducer* shape = FullScreenShapeProducer::Acquire(nullptr);
        ASSERT_NE(shape, nullptr);
        ComposeDraw light{commands.Make([&](RenderCommand* out, uint32_t room) {
                              return WriteSetShadersCommand(shaders[0], shaders[1], out, room);
                          }),
                          states, shape};
        ComposeDraw surface{commands.Make([&](RenderCommand* out, uint32_t room) {
                                return WriteSetShadersCommand(shaders[0], shaders[2], out, room);
                            }),
                            states, shape};

        const int lightingFormat = 0;
        std::unique_ptr<RenderBuffer> prePass(RenderBuffer::PrePass(kComposeSide, kComposeSide, 3, nullptr, nullptr));
        ASSERT_NE(prePass, nullptr);
        std::unique_ptr<RenderBuffer> lighting(
            RenderBuffer::LightAccumulation(kComposeSide, kComposeSide, 0, &lightingFormat, prePass.get(), nullptr));
        ASSERT_NE(lighting, nullptr);
        ASSERT_NE(lighting->target, nullptr);
        std::unique_ptr<RenderBuffer> scene(RenderBuffer::CreateColourBuffer(kComposeSide, kComposeSide, nullptr));
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->set, nullptr);

        RenderStepInputs in;
        in.flags = RenderPipelineFlag::PrePass;
        in.clearColourBuffer = true;
        for (uint8_t& c : in.ambientColour)
            c = kAmbientGrey;
        in.prePassTargets = prePass->set;
        in.prePassWidth = in.lightAccumulationWidth = kComposeSide;
        in.prePassHeight = in.lightAccumulationHeight = kComposeSide;
        in.prePassSurfaces[0] = RenderBuffer::GetColourTexture(prePass.get(), 0);
        in.prePassSurfaces[1] = RenderBuffer::GetColourTexture(prePass.get(), 1);
        in.lightAccumulationTargets = lighting->set;
        in.lightAccumulationSurfaces[0] = RenderBuffer::GetColourTexture(lighting.get(), 0);
        in.sceneTargets = scene->set;
        RenderView view;
        RenderStepWriter measure;
        const uint32_t bytes = BuildRenderSteps(in, &view, &measure);
        ASSERT_GT(bytes, 0u);
        ASSERT_EQ(view.SetContextCount(measure.contextCount, nullptr), 1);
        std::vector<uint64_t> storage(bytes / 8 + 2);
        std::vector<RenderStep*> steps(measure.stepCount, nullptr);
        RenderStepWriter build;
        build.destination = reinterpret_cast<uint8_t*>(storage.data());
        build.end = build.destination + storage.size() * 8;
        build.steps = steps.data();
        build.stepCapacity = measure.stepCount;
        BuildRenderSteps(in, &view, &build);
        ASSERT_EQ(build.stepCount, 3) << "pre-pass, light accumulation, compose";

        TextureBindingSources textures;
        textures.prePass[0] = in.prePassSurfaces[0];
        textures.prePass[1] = in.prePassSurfaces[1];
        textures.lighting[0] = in.lightAccumulationSurfaces[0];
        RenderCommandWriter writer;
        TextureBindingBlocks blocks;
        WriteTextureBindings(writer, textures, in.flags, &blocks);
        uint8_t* bindings = writer.Allocate();
        ASSERT_NE(bindings, nullptr);
        WriteTextureBindings(writer, textures, in.flags, &blocks);

        HalfLight half(&light);
        RenderRecord record{static_cast<LightListRecord*>(&half), 0.0f, {0, 0}};
        LightRecordList plain;
        plain.bucket = LightBucket{&record, 1};
        ComposeScene sceneDraws{&surface, 0};
        RenderStepFrame frame;
        frame.cameraMatrix = &kMatrixIdentity;
        frame.viewMatrix = &kMatrixIdentity;
        frame.viewportWidth = frame.viewportHeight = kComposeSide;
        frame.gBufferBindings = blocks.gBuffer;
        frame.depthBindings = blocks.depth;
        frame.lightingBindings = blocks.lighting;
        frame.lights.nonShadowMapping = &plain;
        frame.renderBucket = ComposeBucket;
        frame.user = &sceneDraws;
        for (int i = 0; i < view.contextCount; ++i)
            view.contexts[i].Reset();
        for (RenderStep* step : steps)
            step->Record(frame);
        EXPECT_EQ(half.draws, 1);
        EXPECT_EQ(sceneDraws.drawn, 1);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view.Render();
        device->EndScene();

        const std::vector<uint32_t> texels = test_support::ReadRenderTarget(scene->target);
        ASSERT_EQ(texels.size(), size_t(kComposeSide * kComposeSide));
        for (int y = 2; y < kComposeSide - 2; y += 3) {
            for (int x = 2; x < kComposeSide / 2 - 2; ++x) {
                const uint32_t t = texels[size_t(y * kComposeSide + x)];
                EXPECT_GE(t & 0xFF, 250u) << "lit, " << x << ", " << y;
                EXPECT_GE((t >> 16) & 0xFF, 250u) << "lit, " << x << ", " << y;
            }
            for (int x = kComposeSide / 2 + 2; x < kComposeSide - 2; ++x) {
                const uint32_t t = texels[size_t(y * kComposeSide + x)];
                EXPECT_NEAR(int(t & 0xFF), kAmbientGrey, 2) << "unlit, " << x << ", " << y;
                EXPECT_NEAR(int((t >> 8) & 0xFF), kAmbientGrey, 2) << "unlit, " << x << ", " << y;
            }
        }

        DestroyRenderSteps(steps.data(), uint32_t(steps.size()));
        view.FreeContexts();
        bkFree(bindings, 0);
        FullScreenShapeProducer::Release(&shape);
    });
}

} // namespace
