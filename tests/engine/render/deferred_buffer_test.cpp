// The deferred pipeline's pre-pass and light-accumulation buffers on Wine's Direct3D 9: their
// surface formats as the device made them, the pre-pass sharing the view's depth only at the
// same size, and the light-accumulation buffer drawing against the pre-pass's depth.

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "engine/render/render_buffer.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using test_support::RunWithDisplay;

constexpr int kDeferredWidth = 64;
constexpr int kDeferredHeight = 48;

void OpenDeferredDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kDeferredWidth, kDeferredHeight, 32, 24, kDisplayFlagWindowed), 1);
}

// The format the device gave surface s: read from the surface itself, so a format the device
// refused (and a target made without it) fails instead of passing.
D3DFORMAT SurfaceFormat(const bdRenderTarget* target, int s)
{
    IDirect3DSurface9* surface = target->colour[s][0] != nullptr ? target->colour[s][0] : target->multisampled[s][0];
    if (surface == nullptr)
        return D3DFMT_UNKNOWN;
    D3DSURFACE_DESC desc = {};
    if (FAILED(surface->GetDesc(&desc)))
        return D3DFMT_UNKNOWN;
    return desc.Format;
}

std::vector<D3DFORMAT> Formats(const RenderBuffer* buffer)
{
    std::vector<D3DFORMAT> out;
    if (buffer == nullptr || buffer->target == nullptr)
        return out;
    for (int s = 0; s < buffer->target->surfaceCount; ++s)
        out.push_back(SurfaceFormat(buffer->target, s));
    return out;
}

TEST(DeferredBuffers, PrePassIsEightBitColourAndAFloatWithTheViewsDepthShared)
{
    RunWithDisplay([](HWND) {
        OpenDeferredDisplay();
        std::unique_ptr<RenderBuffer> view(RenderBuffer::CreateDepthBuffer(40, 30, nullptr));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->depth, nullptr);
        bdDepthBuffer* shared = view->depth;
        const uint32_t before = shared->references;

        std::unique_ptr<RenderBuffer> prePass(RenderBuffer::PrePass(40, 30, 3, shared, nullptr));
        ASSERT_NE(prePass, nullptr);
        ASSERT_NE(prePass->target, nullptr);
        EXPECT_STREQ(prePass->name, "Pre-pass");
        EXPECT_EQ(prePass->creationFlags, 3u);
        EXPECT_EQ(Formats(prePass.get()), (std::vector<D3DFORMAT>{D3DFMT_A8R8G8B8, D3DFMT_R32F}));
        EXPECT_EQ(prePass->depth, shared);
        EXPECT_EQ(prePass->ownsDepth, 0u);
        EXPECT_EQ(prePass->target->depth, shared);
        ASSERT_NE(prePass->set, nullptr);
        EXPECT_EQ(prePass->set->count, 1);
        EXPECT_EQ(prePass->set->targets[0], prePass->target);

        prePass.reset();
        EXPECT_EQ(shared->references, before) << "releasing the pre-pass leaves the shared depth alive";
        EXPECT_EQ(view->depth, shared);
    });
}

struct DepthSizeCase {
    const char* name;
    int width;
    int height;
};

void PrintTo(const DepthSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrePassDepthSizes : public ::testing::TestWithParam<DepthSizeCase> {};

TEST_P(PrePassDepthSizes, ADepthOfAnotherSizeIsReplacedByAnOwnedOne)
{
    const DepthSizeCase c = GetParam();
    RunWithDisplay([c](HWND) {
        OpenDeferredDisplay();
        std::unique_ptr<RenderBuffer> view;
        if (c.width != 0) {
            view.reset(RenderBuffer::CreateDepthBuffer(c.width, c.height, nullptr));
            ASSERT_NE(view, nullptr);
            ASSERT_NE(view->depth, nullptr);
        }
        std::unique_ptr<RenderBuffer> prePass(
            RenderBuffer::PrePass(40, 30, 3, view != nullptr ? view->depth : nullptr, nullptr));
        ASSERT_NE(prePass, nullptr);
        ASSERT_NE(prePass->depth, nullptr);
        if (view != nullptr) {
            EXPECT_NE(prePass->depth, view->depth);
        }
        EXPECT_EQ(prePass->ownsDepth, 1u);
        EXPECT_EQ(prePass->depth->width, 40);
        EXPECT_EQ(prePass->depth->height, 30);
        EXPECT_EQ(prePass->depth->depthBits, 24);
        EXPECT_EQ(prePass->depth->stencilBits, 8u);
        EXPECT_EQ(prePass->target->depth, prePass->depth);
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, PrePassDepthSizes,
                         ::testing::Values(DepthSizeCase{"one_narrower", 39, 30}, DepthSizeCase{"one_lower", 40, 29},
                                           DepthSizeCase{"none_given", 0, 0}),
                         test_support::CaseNameFrom(&DepthSizeCase::name));

struct AccumulationCase {
    const char* name;
    int formatSwitch;
    int lightingFormat;
    std::vector<D3DFORMAT> formats;
};

void PrintTo(const AccumulationCase& c, std::ostream* out)
{
    *out << c.name;
}

class LightAccumulationFormats : public ::testing::TestWithParam<AccumulationCase> {};

TEST_P(LightAccumulationFormats, SurfacesFollowTheSwitchAndTheLightingFormat)
{
    const AccumulationCase c = GetParam();
    RunWithDisplay([c](HWND) {
        OpenDeferredDisplay();
        // The pre-pass makes its own depth here: the accumulation uses it all the same.
        std::unique_ptr<RenderBuffer> prePass(RenderBuffer::PrePass(40, 30, 3, nullptr, nullptr));
        ASSERT_NE(prePass, nullptr);
        ASSERT_NE(prePass->depth, nullptr);
        int format = c.lightingFormat;
        std::unique_ptr<RenderBuffer> light(
            RenderBuffer::LightAccumulation(40, 30, c.formatSwitch, &format, prePass.get(), nullptr));
        ASSERT_NE(light, nullptr);
        EXPECT_STREQ(light->name, "Light Accumulation");
        EXPECT_EQ(light->lightingFormat, &format);
        EXPECT_EQ(light->ownsDepth, 0u);
        EXPECT_EQ(light->depth, nullptr) << "never a depth buffer of its own";
        if (c.formats.empty()) {
            // No colour surface at all: whatever target there is holds none.
            for (D3DFORMAT f : Formats(light.get()))
                EXPECT_EQ(f, D3DFMT_UNKNOWN);
            return;
        }
        ASSERT_NE(light->target, nullptr);
        EXPECT_EQ(Formats(light.get()), c.formats);
        EXPECT_EQ(light->target->depth, prePass->depth);
        const uint32_t references = prePass->depth->references;
        light.reset();
        EXPECT_EQ(prePass->depth->references, references - 1) << "the accumulation's target let go of it";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LightAccumulationFormats,
    ::testing::Values(AccumulationCase{"switch_off", 0, 0, {D3DFMT_A8R8G8B8}},
                      AccumulationCase{"half_float", 1, 0, {D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F}},
                      AccumulationCase{"eight_bit", 1, 1, {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}},
                      AccumulationCase{"eight_bit_too", 1, 2, {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}},
                      AccumulationCase{"other_has_no_colour", 1, 3, {}}),
    test_support::CaseNameFrom(&AccumulationCase::name));

} // namespace
