// The device state cache: what a flush sends for each kind of mark, the defaults coming back,
// the full send after an invalidation, the once-a-frame refresh of automatic constants, and the
// state record pushed to the device again.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/resources/device_bindings.h"
#include "display/resources/state_cache.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_session.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::CallKind;
using test_support::DeviceCall;
using test_support::DeviceCallRecorder;
using test_support::SamplerCall;
using test_support::StateCall;

std::unique_ptr<RenderStateCache> MakeCache()
{
    auto cache = std::make_unique<RenderStateCache>();
    cache->Init();
    return cache;
}

const bdDeviceContext kNoDevice = {nullptr, nullptr};

std::vector<DeviceCall> FilterCalls(uint32_t sampler, const bdFilter& f)
{
    return {SamplerCall(sampler, D3DSAMP_MINFILTER, f.minification),
            SamplerCall(sampler, D3DSAMP_MAGFILTER, f.magnification), SamplerCall(sampler, D3DSAMP_MIPFILTER, f.mip)};
}

bdFilter Preset(int preset)
{
    bdFilter f{};
    RenderStateCache::SetFilterPreset(&f, preset);
    return f;
}

// One case: marks before each of three flushes, and what each flush must send.
struct FlushCase {
    std::string name;
    std::function<void(RenderStateCache&)> before[3];
    std::vector<DeviceCall> sent[3];
};

void PrintTo(const FlushCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<FlushCase> FlushCases()
{
    const bdFilter point = Preset(1);
    const bdFilter trilinear = Preset(5);
    auto none = [](RenderStateCache&) {};
    auto overrideFilter3 = [point](RenderStateCache& c) { c.filter.Set(3, point); };
    auto keep3 = [](RenderStateCache& c) { c.filter.keptMask |= 1u << 3; };
    std::vector<FlushCase> cases;
    cases.push_back({"NothingMarked", {none, none, none}, {{}, {}, {}}});
    cases.push_back({"OverrideLastsOneFlush",
                     {overrideFilter3, none, none},
                     {FilterCalls(3, point), FilterCalls(3, trilinear), {}}});
    cases.push_back({"RenewedOverrideIsSentAgain",
                     {overrideFilter3, overrideFilter3, none},
                     {FilterCalls(3, point), FilterCalls(3, point), FilterCalls(3, trilinear)}});
    cases.push_back({"KeptOverrideSurvivesUnsent",
                     {overrideFilter3, keep3, none},
                     {FilterCalls(3, point), {}, FilterCalls(3, trilinear)}});
    cases.push_back({"DefaultValueSentOnce",
                     {[trilinear](RenderStateCache& c) { c.filter.Set(3, trilinear); }, none, none},
                     {FilterCalls(3, trilinear), {}, {}}});
    cases.push_back({"SamplersInAscendingOrder",
                     {[](RenderStateCache& c) {
                          c.border.Set(9, 0xFF00FF00u);
                          c.border.Set(2, 0xFF0000FFu);
                      },
                      none, none},
                     {{SamplerCall(2, D3DSAMP_BORDERCOLOR, 0xFF0000FFu), SamplerCall(9, D3DSAMP_BORDERCOLOR, 0xFF00FF00u)},
                      {SamplerCall(2, D3DSAMP_BORDERCOLOR, 0), SamplerCall(9, D3DSAMP_BORDERCOLOR, 0)},
                      {}}});
    cases.push_back({"AddressingBeforeFilterBeforeBias",
                     {[point](RenderStateCache& c) {
                          c.bias.Set(0, 0x3F800000u);
                          c.filter.Set(0, point);
                          uint8_t clamp = 0;
                          RenderStateCache::SetAddressMode(&clamp, 0x7);
                          c.addressing.Set(0, clamp);
                      },
                      none, none},
                     {{SamplerCall(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
                       SamplerCall(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP),
                       SamplerCall(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP), FilterCalls(0, point)[0],
                       FilterCalls(0, point)[1], FilterCalls(0, point)[2],
                       SamplerCall(0, D3DSAMP_MIPMAPLODBIAS, 0x3F800000u)},
                      {SamplerCall(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), SamplerCall(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
                       SamplerCall(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP), FilterCalls(0, trilinear)[0],
                       FilterCalls(0, trilinear)[1], FilterCalls(0, trilinear)[2],
                       SamplerCall(0, D3DSAMP_MIPMAPLODBIAS, 0)},
                      {}}});
    cases.push_back({"ColourWriteReachesEveryTarget",
                     {[](RenderStateCache& c) { c.SetRenderStateSlot(kSlotColourWrite, 0x7); }, none, none},
                     {{StateCall(D3DRS_COLORWRITEENABLE, 0x7), StateCall(D3DRS_COLORWRITEENABLE1, 0x7),
                       StateCall(D3DRS_COLORWRITEENABLE2, 0x7), StateCall(D3DRS_COLORWRITEENABLE3, 0x7)},
                      {StateCall(D3DRS_COLORWRITEENABLE, 0xF), StateCall(D3DRS_COLORWRITEENABLE1, 0xF),
                       StateCall(D3DRS_COLORWRITEENABLE2, 0xF), StateCall(D3DRS_COLORWRITEENABLE3, 0xF)},
                      {}}});
    cases.push_back({"ForcedStateIsSentWithItsDefault",
                     {[](RenderStateCache& c) { c.states.forcedMask |= 1u << kSlotDepthCompare; }, none, none},
                     {{StateCall(D3DRS_ZFUNC, D3DCMP_LESSEQUAL)}, {}, {}}});
    cases.push_back({"TextureStaysWithoutADefaultReturn",
                     {[](RenderStateCache& c) {
                          c.SetTexture(5, reinterpret_cast<IDirect3DBaseTexture9*>(uintptr_t(0x5000)));
                      },
                      none, none},
                     {{{CallKind::Texture, 5, 0, 0x5000}}, {}, {}}});
    return cases;
}

class StateCacheFlush : public testing::TestWithParam<FlushCase> {};

TEST_P(StateCacheFlush, SendsWhatTheMarksAsk)
{
    DeviceCallRecorder recorder;
    auto cache = MakeCache();
    // Shaders, streams and buffers stay unrequested: only marked states go out.
    for (int flush = 0; flush < 3; ++flush) {
        GetParam().before[flush](*cache);
        recorder.Clear();
        cache->Flush(kNoDevice);
        EXPECT_EQ(recorder.calls, GetParam().sent[flush]) << "flush " << flush;
    }
    EXPECT_EQ(cache->filter.differsMask | cache->border.differsMask | cache->states.differsMask, 0u)
        << "every override went back to its default";
}

INSTANTIATE_TEST_SUITE_P(Marks, StateCacheFlush, testing::ValuesIn(FlushCases()),
                         [](const testing::TestParamInfo<FlushCase>& info) { return info.param.name; });

TEST(StateCache, AnOverrideSetsItsDiffersBitUntilTheDefaultReturns)
{
    DeviceCallRecorder recorder;
    auto cache = MakeCache();
    cache->filter.Set(3, Preset(1));
    cache->Flush(kNoDevice);
    EXPECT_EQ(cache->filter.differsMask, 1u << 3);
    EXPECT_TRUE(cache->filter.applied[3] == Preset(1));
    cache->filter.keptMask = 1u << 3;
    cache->Flush(kNoDevice);
    EXPECT_EQ(cache->filter.differsMask, 1u << 3) << "kept";
    EXPECT_EQ(cache->filter.keptMask, 0u) << "the kept mark lasts one flush";
    cache->Flush(kNoDevice);
    EXPECT_EQ(cache->filter.differsMask, 0u);
    EXPECT_TRUE(cache->filter.requested[3] == Preset(5));
}

TEST(StateCache, AfterInvalidateAFlushSendsEverything)
{
    DeviceCallRecorder recorder;
    auto cache = MakeCache();
    bdShader pixel{};
    cache->requestedPixelShader = &pixel;
    cache->Flush(kNoDevice);
    cache->Flush(kNoDevice);
    recorder.Clear();
    cache->Flush(kNoDevice);
    EXPECT_TRUE(recorder.calls.empty()) << "the pixel shader was current already";

    cache->Invalidate();
    cache->Flush(kNoDevice);
    EXPECT_EQ(recorder.Count(CallKind::Texture), 16u);
    // Three address, three filter, bias, border and anisotropy states per sampler.
    EXPECT_EQ(recorder.Count(CallKind::Sampler), 16u * 9u);
    EXPECT_EQ(recorder.Count(CallKind::RenderState), 23u + 3u);
    EXPECT_EQ(recorder.Count(CallKind::Stream), 16u);
    EXPECT_EQ(recorder.Count(CallKind::PixelShader), 1u);
    for (uint32_t sampler = 0; sampler < 16; ++sampler)
        for (D3DSAMPLERSTATETYPE type : {D3DSAMP_ADDRESSU, D3DSAMP_MINFILTER, D3DSAMP_MIPMAPLODBIAS,
                                         D3DSAMP_BORDERCOLOR, D3DSAMP_MAXANISOTROPY})
            EXPECT_EQ(std::count_if(recorder.calls.begin(), recorder.calls.end(),
                                    [&](const DeviceCall& c) {
                                        return c.kind == CallKind::Sampler && c.index == sampler && c.type == uint32_t(type);
                                    }),
                      1)
                << "sampler " << sampler << " state " << type;

    recorder.Clear();
    cache->Flush(kNoDevice);
    EXPECT_TRUE(recorder.calls.empty()) << "the next flush has nothing left to send";
}

// A block with one automatic matrix and a plain vector after it.
struct TestBlock {
    bdConstantBlockHeader header;
    float registers[5][4];
};

TEST(StateCache, AutomaticConstantsAreRefreshedOncePerFrame)
{
    DeviceCallRecorder recorder;
    auto cache = MakeCache();
    bdConstantDescriptor descriptors[2] = {};
    descriptors[0].kind = kConstViewMatrix;
    descriptors[0].firstRegister = 20;
    descriptors[0].elementCount = 1;
    descriptors[0].registersPerElement = 4;
    descriptors[1].kind = 0;
    descriptors[1].firstRegister = 24;
    descriptors[1].elementCount = 1;
    descriptors[1].registersPerElement = 1;
    TestBlock block{};
    bdConstantBlockHeader::Init(&block.header, descriptors, 2, 20, 5);
    ASSERT_NE(block.header.packed & kBlockHasAutomatic, 0u);
    block.registers[4][0] = 7.0f;

    bdFrameViewRecord view{};
    for (int i = 0; i < 16; ++i)
        view.view[i] = float(i + 1);
    view.frame = 40;
    const bdDeviceContext context = {nullptr, &view};

    bdShader pixel{};
    cache->requestedPixelShader = &pixel;
    cache->SetRegisterBlock(true, 0, &block.header);
    cache->Flush(context);
    ASSERT_EQ(recorder.Count(CallKind::VertexConstants), 1u);
    EXPECT_EQ(block.registers[1][2], 7.0f) << "second row, third column of the view matrix";
    EXPECT_EQ(block.registers[4][0], 7.0f) << "the plain register is left alone";
    EXPECT_EQ(block.header.frameStamp, 40u);

    view.view[6] = 99.0f;
    cache->SetRegisterBlock(true, 0, &block.header);
    cache->Flush(context);
    EXPECT_EQ(recorder.Count(CallKind::VertexConstants), 2u) << "uploaded again when marked";
    EXPECT_EQ(block.registers[1][2], 7.0f) << "but not refreshed within the frame";

    view.frame = 41;
    cache->SetRegisterBlock(true, 0, &block.header);
    cache->Flush(context);
    EXPECT_EQ(block.registers[1][2], 99.0f) << "refreshed in the next frame";
    const DeviceCall& last = recorder.calls.back();
    EXPECT_EQ(last.kind, CallKind::VertexConstants);
    EXPECT_EQ(last.index, 20u);
    EXPECT_EQ(last.type, 5u);
}

struct AddressCase {
    uint32_t flags;
    D3DTEXTUREADDRESS u, v, w;
};

void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << "flags 0x" << std::hex << c.flags;
}

class StateCacheAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(StateCacheAddress, EachAxisFromItsClampAndBorderBits)
{
    uint8_t byte = 0xFF;
    RenderStateCache::SetAddressMode(&byte, GetParam().flags);
    EXPECT_EQ(((byte >> 4) & 3) + 1, int(GetParam().u));
    EXPECT_EQ(((byte >> 2) & 3) + 1, int(GetParam().v));
    EXPECT_EQ((byte & 3) + 1, int(GetParam().w));
    EXPECT_EQ(byte & 0xC0, 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, StateCacheAddress,
                         testing::Values(AddressCase{0x9, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                                         AddressCase{0x8, D3DTADDRESS_BORDER, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                                         AddressCase{0x1, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                                         AddressCase{0x0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                                         AddressCase{0x12, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                                         AddressCase{0x22, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER},
                                         AddressCase{0x3F, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}),
                         [](const testing::TestParamInfo<AddressCase>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Flags0x%02X", info.param.flags);
                             return std::string(name);
                         });

TEST(StateCache, FilterPresetsAndComparison)
{
    const bdFilter expected[6] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                  {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                  {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                  {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
                                  {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                  {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    for (int preset = 1; preset <= 6; ++preset) {
        bdFilter f{};
        RenderStateCache::SetFilterPreset(&f, preset);
        EXPECT_EQ(RenderStateCache::EqualFilter(&f, &expected[preset - 1]), 1) << "preset " << preset;
        bdFilter copy{};
        RenderStateCache::CopyFilter(&copy, &f);
        EXPECT_EQ(RenderStateCache::EqualFilter(&copy, &f), 1);
        copy.mip = uint8_t(copy.mip + 1);
        EXPECT_EQ(RenderStateCache::EqualFilter(&copy, &f), 0);
    }
}

struct PackedColourCase {
    const char* name;
    void (*set)(uint32_t*, float);
    float (*get)(uint32_t);
    int shift;
    float value;
    uint32_t stored;
};

void PrintTo(const PackedColourCase& c, std::ostream* out)
{
    *out << c.name;
}

class ColourChannels : public testing::TestWithParam<PackedColourCase> {};

TEST_P(ColourChannels, SetTruncatesAndClampsLeavingOtherBits)
{
    const PackedColourCase& c = GetParam();
    uint32_t colour = 0xA5A5A5A5u;
    c.set(&colour, c.value);
    EXPECT_EQ((colour >> c.shift) & 0xFFu, c.stored);
    EXPECT_EQ(colour & ~(0xFFu << c.shift), 0xA5A5A5A5u & ~(0xFFu << c.shift));
    EXPECT_FLOAT_EQ(c.get(colour), float(c.stored) / 255.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ColourChannels,
    testing::Values(PackedColourCase{"GreenHalf", bdColour::SetGreen, bdColour::GetGreen, 8, 0.5f, 127},
                    PackedColourCase{"RedAboveOne", bdColour::SetRed, bdColour::GetRed, 16, 1.5f, 255},
                    PackedColourCase{"BlueBelowZero", bdColour::SetBlue, bdColour::GetBlue, 0, -0.25f, 0},
                    PackedColourCase{"RedSmall", bdColour::SetRed, bdColour::GetRed, 16, 0.01f, 2},
                    PackedColourCase{"BlueOne", bdColour::SetBlue, bdColour::GetBlue, 0, 1.0f, 255}),
    [](const testing::TestParamInfo<PackedColourCase>& info) { return std::string(info.param.name); });

TEST(StateCache, ARepeatedDrawPatternTouchesTheDeviceOnlyForItsOverrides)
{
    DeviceCallRecorder recorder;
    auto cache = MakeCache();
    bdShader vertex{};
    bdShader pixel{};
    auto draw = [&](bool translucent) {
        cache->requestedVertexShader = &vertex;
        cache->requestedPixelShader = &pixel;
        if (translucent) {
            cache->SetRenderStateSlot(kSlotAlphaBlend, TRUE);
            cache->SetRenderStateSlot(kSlotSourceBlend, D3DBLEND_SRCALPHA);
            cache->filter.Set(0, Preset(1));
        }
        cache->Flush(kNoDevice);
    };
    draw(false);
    recorder.Clear();
    for (int i = 0; i < 10; ++i)
        draw(false);
    EXPECT_TRUE(recorder.calls.empty()) << "opaque after opaque sends nothing";
    draw(true);
    const size_t translucentCalls = recorder.calls.size();
    EXPECT_EQ(translucentCalls, 2u + 3u) << "two render states and one filter";
    recorder.Clear();
    for (int i = 0; i < 10; ++i)
        draw(true);
    EXPECT_EQ(recorder.calls.size(), 10u * translucentCalls) << "renewed overrides are sent each draw";
    recorder.Clear();
    draw(false);
    EXPECT_EQ(recorder.calls.size(), translucentCalls) << "one flush puts the defaults back";
}

void OpenStateCacheDisplay()
{
    ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
}

TEST(StateCacheDevice, FlushAndResetReachTheRealDevice)
{
    test_support::RunWithDisplay([](HWND) {
        OpenStateCacheDisplay();
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_NE(bdGetWhiteTextureDevice(), nullptr);
        auto cache = MakeCache();
        const bdDeviceContext context = {device, nullptr};
        cache->ApplyStateBlock(context);
        cache->Flush(context);
        DWORD value = 0;
        device->GetSamplerState(4, D3DSAMP_MIPFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR)) << "the reset's filter defaults were sent";
        IDirect3DBaseTexture9* bound = nullptr;
        device->GetTexture(7, &bound);
        EXPECT_EQ(bound, bdGetWhiteTextureDevice());
        if (bound != nullptr)
            bound->Release();

        cache->SetRenderStateSlot(kSlotCull, D3DCULL_NONE);
        cache->border.Set(2, 0xFF123456u);
        cache->Flush(context);
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, DWORD(D3DCULL_NONE));
        device->GetSamplerState(2, D3DSAMP_BORDERCOLOR, &value);
        EXPECT_EQ(value, 0xFF123456u);
        cache->Flush(context);
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, DWORD(D3DCULL_CCW)) << "back to the default";
        device->GetSamplerState(2, D3DSAMP_BORDERCOLOR, &value);
        EXPECT_EQ(value, 0u);

        bdCloseDisplay(1);
        EXPECT_EQ(bdGetWhiteTextureDevice(), nullptr) << "no device texture outlives its device";
        OpenStateCacheDisplay();
        EXPECT_NE(bdGetWhiteTextureDevice(), nullptr);
        bdCloseDisplay(1);
    });
}

TEST(DeviceBindings, RebindingRestoresTexturesAndDefaultsAndKeepsState25)
{
    test_support::RunWithDisplay([](HWND) {
        bdInstallResourceHandlers();
        OpenStateCacheDisplay();
        IDirect3DDevice9* device = bdGetDevice();
        bdTexture* texture = bdCreateTextureResource("rebind", 4, 4, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(bdSetTexture(2, texture), 1);
        bdSetRenderState(kRsClearAfterPresent, 7, 0);
        bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
        // Drawing past the display layer.
        device->SetTexture(2, nullptr);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);

        bdRestoreDeviceBindings(1, 1);
        IDirect3DBaseTexture9* bound = nullptr;
        device->GetTexture(2, &bound);
        EXPECT_EQ(bound, texture->current) << "the stage holds its texture again";
        if (bound != nullptr)
            bound->Release();
        EXPECT_EQ(bdGetStageTexture(2), texture);
        EXPECT_EQ(bdGetRenderState(kRsDepthCompare), kCompareLess);
        DWORD value = 0;
        device->GetRenderState(D3DRS_ZFUNC, &value);
        EXPECT_EQ(value, DWORD(D3DCMP_LESS));
        EXPECT_EQ(bdGetRenderState(kRsClearAfterPresent), 7) << "state 25 keeps its value";

        bdRestoreDeviceBindings(0, 0);
        device->GetTexture(2, &bound);
        EXPECT_NE(bound, texture->current) << "nothing of ours stays bound";
        if (bound != nullptr)
            bound->Release();
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
        EXPECT_EQ(bdSetRenderState(kRsDepthCompare, kCompareLess, 0), kRenderStateSent)
            << "an unchanged value reaches the device after the reset";
        device->GetRenderState(D3DRS_ZFUNC, &value);
        EXPECT_EQ(value, DWORD(D3DCMP_LESS));

        texture->header.useCount = 1;
        bkReleaseResource(&texture->header);
        bdCloseDisplay(1);
        bdRemoveResourceHandlers();
    });
}

TEST(DeviceBindings, CubeFaceNamesAndTheUntimedFrameHook)
{
    const char* const expected[] = {"XPos", "XNeg", "YPos", "YNeg", "ZPos", "ZNeg"};
    for (int face = 0; face < 6; ++face)
        EXPECT_STREQ(bdGetCubeFaceName(face), expected[face]);
    EXPECT_STREQ(bdGetCubeFaceName(6), "");
    EXPECT_STREQ(bdGetCubeFaceName(-1), "");
    EXPECT_EQ(ReturnZeroArgument(5), 0);
}

} // namespace
