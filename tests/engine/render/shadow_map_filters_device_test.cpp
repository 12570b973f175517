// The shadow-map pool and the techniques' filters on Wine's Direct3D 9. The pool makes its
// targets in each technique's format, point-sampled, with the filter's extra target only when
// the technique asks for one. A light's slot drawn and then filtered by a material whose three
// passes scale what they read by 1/2, 1/4 and 1 shows the blur's pass order in the values
// read back; the moments pass writes the pool target from the extra target the casters drew.

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "engine/render/compiled_material.h"
#include "engine/render/shadow_map_filters.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFilterSide = 32;

// One light over the whole of entry 0.
class WholeTargetProjector final : public ShadowProjector {
public:
    WholeTargetProjector()
    {
        record.liveBelow = 0.0f;
        record.liveLimit = 1.0f;
        record.view = kMatrixIdentity;
        record.projection = kMatrixIdentity;
        record.viewProjection = kMatrixIdentity;
        lights = &record;
        lightCount = 1;
    }
    void Allocate(ShadowMapTargetPool* pool, ShadowMapSystem*) override
    {
        poolEntry = 0;
        enabled = 1;
        ClaimShadowSlot(&pool->entries[0].occupancy, kShadowSlotWhole, &record.slot);
    }
    ShadowLightRecord record;
};

void NoFilterCasters(void*, RenderRecordCollection*, const ReferencePlane&, uint32_t) {}

// The first `channels` floats of every texel, row by row; empty when the surface does not lock.
std::vector<float> ReadFilterTexels(bdRenderTarget* target, int channels)
{
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    const auto* bytes =
        static_cast<const uint8_t*>(bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    std::vector<float> out;
    if (bytes == nullptr)
        return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                float v = 0.0f;
                std::memcpy(&v, bytes + y * pitch + x * (bits / 8) + c * 4, sizeof v);
                out.push_back(v);
            }
    bdUnlockRenderTargetSurface(target, 0, 0);
    return out;
}

// A material of one pass per technique: technique t reads stage 0 and adds `add[t]` to what
// it read times `scale[t]`.
bdMaterial* MakeFilterMaterial(test_support::DisplayPackages& packages, const std::vector<float>& scale,
                               const std::vector<std::array<float, 2>>& add, const std::string& name)
{
    using test_support::AssembledShader;
    std::vector<test_support::NamedShaderRecord> records = {AssembledShader(
        true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n", (name + " vs").c_str(), {})};
    for (size_t t = 0; t < scale.size(); ++t) {
        const std::string text = "ps_2_0\ndef c0, " + std::to_string(scale[t]) + ", " + std::to_string(scale[t]) +
                                 ", " + std::to_string(scale[t]) + ", " + std::to_string(scale[t]) + "\ndef c1, " +
                                 std::to_string(add[t][0]) + ", " + std::to_string(add[t][1]) +
                                 ", 0, 0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmad r0, r0, c0, c1\nmov oC0, r0\n";
        records.push_back(AssembledShader(false, text.c_str(), (name + " ps " + std::to_string(t)).c_str(), {}));
    }
    const std::vector<bdShader*> shaders = test_support::LoadShaders(packages, records, name + " shaders.pc");
    for (bdShader* shader : shaders)
        if (shader == nullptr)
            return nullptr;
    test_support::StoredMaterial stored;
    stored.techniques.resize(scale.size());
    for (size_t t = 0; t < scale.size(); ++t) {
        test_support::StoredMaterialPass pass;
        pass.vertexShader = shaders[0]->header.nameHash;
        pass.pixelShader = shaders[1 + t]->header.nameHash;
        stored.techniques[t].passes = {pass};
    }
    return test_support::LoadMaterial(packages, stored, name);
}

// One frame of the system over the pool: the light's whole slot cleared, then filtered.
void DrawFilteredFrame(ShadowMapTargetPool* pool, const ShadowTechniqueShape& shape, ShadowMapFilterRenderer* filter)
{
    ShadowMapStreams streams(1, shape, 16384, 16384);
    ShadowMapSystem system(pool, &streams, filter);
    system.casterQuery = NoFilterCasters;
    system.SetViewCamera(ShadowViewCamera{});
    WholeTargetProjector projector;
    ShadowProjector* all[] = {&projector};
    system.RenderProjectors(all, 1, kRenderBucketShadowCasters);
    ASSERT_EQ(system.usedStreams, 1u);
    IDirect3DDevice9* device = bdGetDevice();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    system.Play();
    device->EndScene();
    system.ReleaseSlots(all, 1);
}

// Clears a target's colour to the device colour and stops drawing into it.
void FillTarget(bdRenderTarget* target, uint32_t colour)
{
    RenderView fill;
    ASSERT_EQ(fill.SetContextCount(1, nullptr), 1);
    fill.contexts[0].requestedCapacity = 1024;
    fill.contexts[0].requestedFrameSize = 1024;
    fill.contexts[0].Reset();
    bdRenderTarget* list[1] = {target};
    RenderTargetSet set{1, 0, {0, 0}, list};
    fill.contexts[0].SetTargetsAndClear(&set, 0xF, colour, 1.0f, 0, nullptr);
    IDirect3DDevice9* device = bdGetDevice();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    fill.Render();
    device->EndScene();
    fill.contexts[0].SetTargetsAndClear(nullptr, 0, 0, 1.0f, 0, nullptr);
}

struct PoolCase {
    const char* name;
    int technique;
    bool precise;
    bool momentsFilter;
    bool extra;
};

TEST(ShadowMapPoolOnDevice, EachTechniquesTargetsArePointSampledAndOnlyAFilterAddsItsTarget)
{
    test_support::EnsureMemorySystem();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const PoolCase cases[] = {{"plain", 0, false, false, false},
                                  {"blurred", 1, false, false, true},
                                  {"two moments", 2, false, false, false},
                                  {"two moments filtered", 2, true, true, true},
                                  {"four moments filtered", 4, false, true, true}};
        for (const PoolCase& c : cases) {
            SCOPED_TRACE(c.name);
            const ShadowTechniqueShape shape = DescribeShadowMapTechnique(c.technique, c.precise, c.momentsFilter);
            ShadowMapFilterRenderer* filter = CreateShadowMapFilter(shape, ShadowMapFilterSettings{}, nullptr);
            EXPECT_EQ(filter != nullptr, c.extra);
            ShadowMapTargetPool pool;
            ASSERT_TRUE(BuildShadowMapPool(shape, 64, 2, filter, nullptr, &pool));
            ASSERT_EQ(pool.entryCount, 2u);
            EXPECT_EQ(pool.width, 64);
            for (uint32_t e = 0; e < 2; ++e) {
                bdRenderTarget* t = pool.entries[e].targets[0];
                ASSERT_NE(t, nullptr) << "entry " << e;
                EXPECT_EQ(pool.entries[e].set.count, 1);
                EXPECT_EQ(pool.entries[e].set.targets[0], t);
                EXPECT_EQ(t->width, 64);
                EXPECT_EQ(t->colourBits, shape.colourBits);
                ASSERT_NE(t->textures[0], nullptr);
                EXPECT_EQ(t->textures[0]->filter, 1);
                EXPECT_EQ(t->textures[0]->addressing, 0);
                EXPECT_EQ(t->textures[0]->border, 0xFFFFFFFFu);
                EXPECT_NE(t->depth, nullptr) << "24-bit depth of its own";
            }
            EXPECT_NE(pool.entries[0].targets[0], pool.entries[1].targets[0]);
            bdRenderTarget* extra = pool.extraTargets[0];
            EXPECT_EQ(extra != nullptr, c.extra);
            if (extra != nullptr) {
                EXPECT_EQ(pool.extraSet.targets[0], extra);
                if (c.technique == 1) {
                    EXPECT_EQ(extra->colourBits, kShadowBlurTargetBits);
                    EXPECT_EQ(extra->depth, nullptr) << "the blur's target has no depth";
                } else {
                    EXPECT_EQ(extra->colourBits, shape.colourBits) << "the moments' target in the technique's format";
                }
            }
            ReleaseShadowMapPool(&pool);
            EXPECT_EQ(pool.entries, nullptr);
            EXPECT_EQ(pool.extraTargets[0], nullptr);
            delete filter;
        }
    });
}

struct BlurCase {
    const char* name;
    int iterations;
    float entry;  // what the pool target holds after the frame
};

TEST(ShadowMapFiltersOnDevice, TheBlurRunsItsPassesInOrderThroughTheExtraTargetAndBack)
{
    test_support::EnsureMemorySystem();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        bdMaterial* material = MakeFilterMaterial(packages, {0.5f, 0.25f, 1.0f}, {{0, 0}, {0, 0}, {0, 0}}, "blur");
        ASSERT_NE(material, nullptr);
        // The cleared slot (1.0) into the extra target by pass 0 (x 1/2) and back by pass 2
        // (x 1); a second iteration by pass 1 (x 1/4) and pass 2 again.
        const BlurCase cases[] = {{"none", 0, 1.0f}, {"one", 1, 0.5f}, {"two", 2, 0.125f}};
        for (const BlurCase& c : cases) {
            SCOPED_TRACE(c.name);
            const ShadowTechniqueShape shape = DescribeShadowMapTechnique(1, false, false);
            ShadowMapFilterSettings settings;
            settings.blurMaterial = material;
            settings.blurPasses = c.iterations;
            ShadowMapFilterRenderer* filter = CreateShadowMapFilter(shape, settings, nullptr);
            ASSERT_NE(filter, nullptr);
            ShadowMapTargetPool pool;
            ASSERT_TRUE(BuildShadowMapPool(shape, kFilterSide, 1, filter, nullptr, &pool));
            ASSERT_NE(pool.extraTargets[0], nullptr);
            FillTarget(pool.extraTargets[0], 0);
            DrawFilteredFrame(&pool, shape, filter);
            const std::vector<float> entry = ReadFilterTexels(pool.entries[0].targets[0], 1);
            const std::vector<float> extra = ReadFilterTexels(pool.extraTargets[0], 1);
            ASSERT_EQ(entry.size(), size_t(kFilterSide * kFilterSide));
            ASSERT_EQ(extra.size(), entry.size());
            for (size_t i = 0; i < entry.size(); i += 37) {
                EXPECT_NEAR(entry[i], c.entry, 1e-3f) << "texel " << i;
                // The extra target holds the last draw into it, or stays cleared.
                EXPECT_NEAR(extra[i], c.iterations == 0 ? 0.0f : c.entry, 1e-3f) << "texel " << i;
            }
            ReleaseShadowMapPool(&pool);
            delete filter;
        }
    });
}

TEST(ShadowMapFiltersOnDevice, TheMomentsPassWritesThePoolTargetFromTheCastersTarget)
{
    test_support::EnsureMemorySystem();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        // What the casters' target holds (cleared to 0 by the stream) plus (0.25, 0.75).
        bdMaterial* material = MakeFilterMaterial(packages, {1.0f}, {{0.25f, 0.75f}}, "moments");
        ASSERT_NE(material, nullptr);
        const ShadowTechniqueShape shape = DescribeShadowMapTechnique(2, true, true);
        ShadowMapFilterSettings settings;
        settings.momentsMaterial = material;
        ShadowMapFilterRenderer* filter = CreateShadowMapFilter(shape, settings, nullptr);
        ASSERT_NE(filter, nullptr);
        ShadowMapTargetPool pool;
        ASSERT_TRUE(BuildShadowMapPool(shape, kFilterSide, 1, filter, nullptr, &pool));
        ASSERT_NE(pool.extraTargets[0], nullptr);
        FillTarget(pool.entries[0].targets[0], 0xFFFFFFFF);
        FillTarget(pool.extraTargets[0], 0xFFFFFFFF);
        DrawFilteredFrame(&pool, shape, filter);
        const std::vector<float> casters = ReadFilterTexels(pool.extraTargets[0], 2);
        const std::vector<float> moments = ReadFilterTexels(pool.entries[0].targets[0], 2);
        ASSERT_EQ(moments.size(), size_t(2 * kFilterSide * kFilterSide));
        ASSERT_EQ(casters.size(), moments.size());
        for (size_t i = 0; i < moments.size(); i += 2 * 37) {
            EXPECT_NEAR(casters[i], 0.0f, 1e-4f) << "the stream cleared the casters' target, texel " << i / 2;
            EXPECT_NEAR(moments[i], 0.25f, 1e-4f) << "texel " << i / 2;
            EXPECT_NEAR(moments[i + 1], 0.75f, 1e-4f) << "texel " << i / 2;
        }
        ReleaseShadowMapPool(&pool);
        delete filter;
    });
}

} // namespace
