// Render passes: the Gaussian kernel builders against the formula, and a shadow-buffer pass
// built from a blur material our writers made, recorded into a context and drawn on Wine's
// Direct3D 9 from an input buffer into the pass's own buffer, read back.

#include "blur_material_fixture.h"
#include "render_fixture.h"

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_state_names.h"
#include "engine/render/compiled_material.h"
#include "engine/render/render_pass.h"
#include "engine/render/shared_geometry.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "support/message_capture.h"
#include "support/shader_calls.h"
#include "support/target_readback.h"

#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

using test_support::AssembledShader;
using test_support::ReadRenderTarget;

namespace {

using test_support::RunWithDisplay;

// ---- Kernels --------------------------------------------------------------------------------

struct KernelCase {
    const char* name;
    bool alongX;
    uint32_t taps;
    float step;
    float factor;
    int firstOffset;  // i of the first tap
};
void PrintTo(const KernelCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.taps << " taps)";
}

class GaussianKernel : public ::testing::TestWithParam<KernelCase> {};

TEST_P(GaussianKernel, TapsRunFromMinusHalfTheCountWithNormalisedWeights)
{
    const KernelCase& c = GetParam();
    constexpr float kGuard = -77.0f;
    KernelTap taps[kMaxKernelTaps + 1];
    for (KernelTap& t : taps)
        t = KernelTap{kGuard, kGuard, kGuard, kGuard};
    const uint32_t made = c.alongX ? BuildGaussianKernelX(taps, c.step, c.taps, c.factor)
                                   : BuildGaussianKernelY(taps, c.step, c.taps, c.factor);
    ASSERT_EQ(made, c.taps);
    double sum = 0.0;
    for (uint32_t j = 0; j < c.taps; ++j) {
        const int i = c.firstOffset + int(j);
        sum += std::exp(-0.5 * i * i);
    }
    for (uint32_t j = 0; j < c.taps; ++j) {
        const int i = c.firstOffset + int(j);
        const double offset = double(i) * c.factor * c.step;
        EXPECT_NEAR(taps[j].x, c.alongX ? offset : 0.0, 1e-6) << "tap " << j;
        EXPECT_NEAR(taps[j].y, c.alongX ? 0.0 : offset, 1e-6) << "tap " << j;
        EXPECT_NEAR(taps[j].weight, std::exp(-0.5 * i * i) / sum, 1e-6) << "tap " << j;
        EXPECT_EQ(taps[j].unused, 0.0f);
    }
    // Nothing past the n taps asked for.
    EXPECT_EQ(taps[c.taps].x, kGuard);
    EXPECT_EQ(taps[c.taps].weight, kGuard);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, GaussianKernel,
    ::testing::Values(KernelCase{"five across 256", true, 5, 1.0f / 256.0f, 1.0f, -2},
                      KernelCase{"five down 128", false, 5, 1.0f / 128.0f, 1.0f, -2},
                      KernelCase{"one tap", true, 1, 0.25f, 1.0f, 0},
                      KernelCase{"seven with factor two", true, 7, 1.0f / 64.0f, 2.0f, -3},
                      KernelCase{"even four stops at plus one", true, 4, 1.0f / 32.0f, 1.0f, -2},
                      KernelCase{"even two", false, 2, 0.5f, 1.0f, -1},
                      KernelCase{"the whole buffer", true, kMaxKernelTaps, 1.0f / 512.0f, 1.0f,
                                 -int(kMaxKernelTaps / 2)}),
    test_support::CaseNameFrom(&KernelCase::name));

TEST(GaussianKernelLimit, MoreTapsThanTheBufferAreRefusedAndNothingIsWritten)
{
    test_support::MessageCapture messages;
    KernelTap taps[kMaxKernelTaps + 8] = {};
    for (KernelTap& t : taps)
        t.x = 5.0f;
    EXPECT_EQ(BuildGaussianKernelX(taps, 0.1f, kMaxKernelTaps + 1, 1.0f), 0u);
    EXPECT_EQ(BuildGaussianKernelY(taps, 0.1f, kMaxKernelTaps + 7, 1.0f), 0u);
    for (const KernelTap& t : taps)
        EXPECT_EQ(t.x, 5.0f);
    EXPECT_EQ(messages.CountStartingWith("BuildGaussianKernel:"), 2);
}

TEST(RenderPassDefaults, EightStatesInOrderWithNoSecondValue)
{
    struct Probe : RenderPass {
        void Record(RenderContext*, uint32_t, RenderBuffer*, int) override {}
    };
    test_support::EnsureMemorySystem();
    Probe pass;
    bdRenderStateDescription states[kPassDefaultRenderStates];
    pass.GetDefaultRenderStates(states);
    const int32_t expected[kPassDefaultRenderStates][2] = {{7, 0}, {1, 0}, {2, 1}, {4, 0},
                                                           {5, 4}, {6, 1}, {8, 0}, {3, 1}};
    for (uint32_t i = 0; i < kPassDefaultRenderStates; ++i) {
        EXPECT_EQ(states[i].kind, expected[i][0]) << i;
        EXPECT_EQ(states[i].value, expected[i][1]) << i;
        EXPECT_EQ(states[i].extra, 0) << i;
    }
    EXPECT_EQ(pass.GetResolveFlags(), 1u);
}

struct StatesCase {
    const char* name;
    bool withReference;
    std::vector<std::array<int32_t, 2>> reference;  // {kind, value} pairs of the reference table
    std::vector<std::array<int32_t, 2>> kept;       // {kind, value} the record must carry, in order
};
void PrintTo(const StatesCase& c, std::ostream* os)
{
    *os << c.name;
}

class PassRenderStates : public ::testing::TestWithParam<StatesCase> {};

TEST_P(PassRenderStates, AreTheDefaultsLessThoseEqualToTheReference)
{
    struct Probe : RenderPass {
        void Record(RenderContext*, uint32_t, RenderBuffer*, int) override {}
    };
    test_support::EnsureMemorySystem();
    const StatesCase& c = GetParam();
    RenderStateReference reference[kRenderStateKinds] = {};
    for (const auto& r : c.reference)
        reference[r[0]] = RenderStateReference{r[1], 0};
    Probe pass;
    ASSERT_EQ(pass.Build(nullptr, 0, c.withReference ? reference : nullptr, nullptr, 0), 1);
    EXPECT_TRUE(pass.entries.empty());
    ASSERT_NE(pass.resolve, nullptr);
    EXPECT_EQ(RecordOpcode(pass.resolve), RenderCmd_Resolve);
    EXPECT_EQ(RecordU8(pass.resolve, 1), 1u) << "the resolve flags";
    if (c.kept.empty()) {
        EXPECT_EQ(pass.renderStates, nullptr);
        return;
    }
    ASSERT_NE(pass.renderStates, nullptr);
    EXPECT_EQ(RecordOpcode(pass.renderStates), RenderCmd_SetRenderStates);
    // The pairs the display translates the kept descriptions into, in order.
    std::vector<bdCacheSlotValue> expected(64);
    int n = 0;
    for (const auto& k : c.kept) {
        bdRenderStateDescription d{};
        d.kind = k[0];
        d.value = k[1];
        n += bdTranslateBlendMode(&d, expected.data() + n, 64 - n);
    }
    ASSERT_EQ(RecordU8(pass.renderStates, 1), uint32_t(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(RecordU32(pass.renderStates, 2 + 8 * uint32_t(i)), expected[size_t(i)].value) << i;
        EXPECT_EQ(RecordU32(pass.renderStates, 6 + 8 * uint32_t(i)), uint32_t(expected[size_t(i)].slot)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    References, PassRenderStates,
    ::testing::Values(
        StatesCase{"no reference keeps all eight", false, {}, {{7, 0}, {1, 0}, {2, 1}, {4, 0}, {5, 4}, {6, 1}, {8, 0}, {3, 1}}},
        StatesCase{"a zero reference drops the zero states", true, {}, {{2, 1}, {5, 4}, {6, 1}, {3, 1}}},
        StatesCase{"a reference equal to every default drops all", true,
                   {{7, 0}, {1, 0}, {2, 1}, {4, 0}, {5, 4}, {6, 1}, {8, 0}, {3, 1}}, {}},
        StatesCase{"only the blend pair differs", true, {{7, 0}, {1, 0}, {2, 1}, {4, 0}, {5, 2}, {6, 1}, {8, 0}, {3, 1}},
                   {{5, 4}}}),
    test_support::CaseNameFrom(&StatesCase::name));

// ---- The shadow-buffer pass on the device ---------------------------------------------------

constexpr int kSide = 16;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// Left half white, right half black.
bool FillHalves(bdRenderTarget* target)
{
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    auto* bytes = static_cast<uint8_t*>(bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    if (bytes == nullptr || bits != 32)
        return false;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bytes + y * pitch);
        for (int x = 0; x < width; ++x)
            row[x] = x < width / 2 ? kWhite : kBlack;
    }
    bdUnlockRenderTargetSurface(target, kTargetUnlockWriteBack, 0);
    return true;
}

bool HoldsPointer(const RenderContext& c, const void* p)
{
    for (uint32_t at = 0; at + sizeof(void*) <= c.capacity; at += sizeof(void*)) {
        const void* word = nullptr;
        std::memcpy(&word, c.buffer + at, sizeof word);
        if (word == p)
            return true;
    }
    return false;
}

class ShadowBufferOnDevice : public render_test::RenderFixture {};

TEST_F(ShadowBufferOnDevice, BlursItsInputIntoItsBufferWithTheKernelAndPassConstant)
{
    RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        RenderCommand* compiled = render_test::MakeBlurMaterial(packages);
        ASSERT_NE(compiled, nullptr);
        ASSERT_EQ(CompiledMaterial::References(compiled), 1u);

        RenderBuffer* source = RenderBuffer::CreateColourBuffer(kSide, kSide, nullptr);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(source->target, nullptr);
        ASSERT_TRUE(FillHalves(source->target));

        auto* blurPass = new ShadowBufferPass(kSide, kSide);
        ASSERT_NE(blurPass->buffer, nullptr);
        ASSERT_NE(blurPass->buffer->target, nullptr);
        RenderCommand* materials[1] = {compiled};
        ASSERT_EQ(blurPass->Build(materials, 1, nullptr, nullptr, 0), 1);
        ASSERT_EQ(blurPass->entries.size(), 1u);
        ASSERT_NE(blurPass->entries[0].drawItem, nullptr);
        EXPECT_EQ(CompiledMaterial::References(compiled), 2u) << "the pass's draw item holds one";
        ASSERT_EQ(blurPass->entries[0].techniques.size(), 1u);
        RenderCommand* states = blurPass->entries[0].techniques[0].textureStates;
        ASSERT_NE(states, nullptr) << "the draw item's override lists the input stage";

        // Without an input the texture states stay as built, and without the flag no resolve.
        const std::vector<uint8_t> before(RecordBytes(states), RecordBytes(states) + 32);
        blurPass->kernelTarget = source->target;
        blurPass->weightScale = 0.5f;
        view->furtherValues[1] = 100.0f;
        blurPass->Record(&Context(), 0, blurPass->buffer, 0);
        EXPECT_EQ(std::memcmp(before.data(), RecordBytes(states), before.size()), 0);
        EXPECT_FALSE(HoldsPointer(Context(), blurPass->resolve));
        EXPECT_TRUE(HoldsPointer(Context(), blurPass->entries[0].drawItem));

        // With the input: the frame as the world renderer plays it.
        Begin(4096, 1024);
        blurPass->input = source;
        blurPass->Record(&Context(), 0, blurPass->buffer, 1);
        EXPECT_TRUE(HoldsPointer(Context(), blurPass->resolve));
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();

        const std::vector<uint32_t> texels = ReadRenderTarget(blurPass->buffer->target);
        ASSERT_EQ(texels.size(), size_t(kSide * kSide));
        // Weights summing to the weight scale: half of white far inside the white half, black
        // far inside the black half, and the edge smeared over the taps' reach. The sampler
        // wraps, so the outer columns mix with the opposite side: they are left out.
        const int row = kSide / 2;
        for (int x = 2; x < 5; ++x)
            EXPECT_TRUE(test_support::PixelNear(texels[size_t(row * kSide + x)], 0xFF808080, 8)) << "column " << x;
        for (int x = kSide - 5; x < kSide - 2; ++x)
            EXPECT_TRUE(test_support::PixelNear(texels[size_t(row * kSide + x)], kBlack, 8)) << "column " << x;
        int between = 0;
        for (int x = 5; x <= 10; ++x) {
            const int green = int((texels[size_t(row * kSide + x)] >> 8) & 0xFF);
            between += green > 16 && green < 112 ? 1 : 0;
        }
        EXPECT_GE(between, 1) << "the edge is blurred";

        // Down the columns instead: every column of the input is uniform, so the columns beside
        // the edge keep their own value, where the blur across mixed them with the other side.
        Begin(4096, 1024);
        blurPass->direction = 0;
        blurPass->Record(&Context(), 0, blurPass->buffer, 1);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();
        const std::vector<uint32_t> down = ReadRenderTarget(blurPass->buffer->target);
        ASSERT_EQ(down.size(), size_t(kSide * kSide));
        for (int y = 0; y < kSide; y += 5) {
            EXPECT_TRUE(test_support::PixelNear(down[size_t(y * kSide + kSide / 2 - 1)], 0xFF808080, 8)) << "row " << y;
            EXPECT_TRUE(test_support::PixelNear(down[size_t(y * kSide + kSide / 2 + 1)], kBlack, 8)) << "row " << y;
        }

        delete blurPass;
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u) << "the pass gave back its one reference";
        delete source;
        ReleaseCompiledMaterial(compiled);
        bkFlushDelayedFrees(1);
    });
}

TEST_F(ShadowBufferOnDevice, AMaterialWithoutOverridesIsRecordedItselfAndKeepsItsReferences)
{
    RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\nmov oPos, v0\n", "plain vs", {}),
             AssembledShader(false, "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n", "plain ps", {})},
            "plain shaders.pc");
        for (bdShader* shader : shaders)
            ASSERT_NE(shader, nullptr);
        test_support::StoredMaterial stored;
        stored.techniques.resize(1);
        test_support::StoredMaterialPass pass;
        pass.vertexShader = shaders[0]->header.nameHash;
        pass.pixelShader = shaders[1]->header.nameHash;
        pass.flags = 0x200;
        stored.techniques[0].passes = {pass};
        bdMaterial* material = test_support::LoadMaterial(packages, stored, "plain");
        ASSERT_NE(material, nullptr);
        RenderCommand* compiled = AcquireCompiledMaterial(material, nullptr, nullptr);
        ASSERT_NE(compiled, nullptr);
        ASSERT_EQ(CompiledMaterial::PairCount(compiled), 0u);

        auto* plainPass = new ShadowBufferPass(kSide, kSide);
        RenderCommand* materials[2] = {compiled, compiled};
        ASSERT_EQ(plainPass->Build(materials, 2, nullptr, nullptr, 0), 1);
        ASSERT_EQ(plainPass->entries.size(), 2u) << "an entry each, without draw item";
        EXPECT_EQ(plainPass->entries[1].drawItem, nullptr);
        EXPECT_EQ(plainPass->entries[1].compiled, compiled);
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u);
        plainPass->Record(&Context(), 1, plainPass->buffer, 0);
        EXPECT_TRUE(HoldsPointer(Context(), compiled));
        test_support::MessageCapture messages;
        plainPass->Record(&Context(), 2, plainPass->buffer, 0);
        EXPECT_EQ(messages.CountStartingWith("ShadowBufferPass::Record:"), 1) << "no entry 2";
        delete plainPass;
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u) << "nothing released for entries without draw item";
        ReleaseCompiledMaterial(compiled);
        bkFlushDelayedFrees(1);
    });
}

} // namespace
