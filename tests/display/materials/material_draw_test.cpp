// Materials on Wine's Direct3D 9, from packages of project-made shaders, textures and render
// targets: what each slot kind binds, sampler settings sent once, pass render targets with
// their clears and the target of before restored, the screen copy, automatic constants filled
// when a pass begins, and a two-pass quad read back from the back buffer.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/materials/material_appearance.h"
#include "display/materials/material_batch.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/appearance_writer.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_writer.h"
#include "support/package_writer.h"
#include "support/shader_calls.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::DisplayPackages;
using test_support::PackedNameHash;
using test_support::RunWithDisplay;
using test_support::StoredMaterial;
using test_support::StoredMaterialPass;
using test_support::StoredMaterialSlot;

constexpr int kMaterialSize = 32;
constexpr uint32_t kRgb = 0x00FFFFFF;

const uint32_t kVertexShader = PackedNameHash("quad vertex shader");
const uint32_t kPlainVertexShader = PackedNameHash("plain vertex shader");
const uint32_t kPixelShader = PackedNameHash("tinted texture shader");
const uint32_t kBrick = PackedNameHash("brick");
const uint32_t kStone = PackedNameHash("stone");
const uint32_t kGlow = PackedNameHash("glow");
const uint32_t kColourConstant = HashName("cColour");
const uint32_t kVideoName = HashName("intro video");

void OpenMaterialDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kMaterialSize, kMaterialSize, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
}

// Positions already in clip space; the pass index lands in c8 for the tests to read.
test_support::StoredShaderRecord VertexRecord()
{
    test_support::StoredShaderRecord r;
    r.name = "quad vertex shader";
    r.descriptors = {test_support::StoredDescriptor("cPass", kConstPassIndex, kVertexRegisterBase, 1, 1,
                                                    kConstantVertexStage)};
    r.registers = {{0, 0, 0, 0}};
    r.bytecode = test_support::AssembleShader(
        "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\nmov oD0, c8\n");
    return r;
}

// The stage-0 texture times the pass's colour.
test_support::StoredShaderRecord PixelRecord()
{
    test_support::StoredShaderRecord r;
    r.name = "tinted texture shader";
    r.descriptors = {test_support::StoredDescriptor("cColour", kConstColour, 0, 1, 1, kConstantPixelStage)};
    r.registers = {{1, 1, 1, 1}};
    r.bytecode = test_support::AssembleShader(
        "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n");
    return r;
}

Bytes SolidTexture(uint32_t argb)
{
    test_support::StoredTexture t;
    t.width = 4;
    t.height = 4;
    t.pixels.resize(4 * 4 * 4);
    for (size_t i = 0; i < 16; ++i)
        std::memcpy(&t.pixels[i * 4], &argb, 4);
    return test_support::TextureRecord(t);
}

// Shaders (one without constants), two textures and a 16 x 16 render target, in the first
// package.
Bytes PartsPackage()
{
    test_support::PackageWriter writer;
    writer.Add("quad vertex shader", "VSHR", test_support::WriteShaderRecord(VertexRecord()).bytes);
    writer.Add("tinted texture shader", "PSHR", test_support::WriteShaderRecord(PixelRecord()).bytes);
    test_support::StoredShaderRecord plain = VertexRecord();
    plain.name = "plain vertex shader";
    plain.descriptors.clear();
    plain.registers.clear();
    writer.Add("plain vertex shader", "VSHR", test_support::WriteShaderRecord(plain).bytes);
    writer.Add("brick", "TEXR", SolidTexture(0xFF804020));
    writer.Add("stone", "TEXR", SolidTexture(0xFF203040));
    test_support::StoredRenderTarget glow;
    glow.width = 16;
    glow.height = 16;
    writer.Add("glow", "RNDT", test_support::RenderTargetRecord(glow));
    return writer.Build();
}

StoredMaterialPass QuadPass(float red, float green, float blue, float alpha)
{
    StoredMaterialPass pass;
    pass.vertexShader = kVertexShader;
    pass.pixelShader = kPixelShader;
    pass.pixelConstants = {{kColourConstant, 0}};
    pass.pixelValues = {{red, green, blue, alpha}};
    return pass;
}

// The material, in a package of its own that arrives after its parts.
bdMaterial* LoadMaterial(DisplayPackages& packages, const StoredMaterial& stored, const char* name)
{
    test_support::PackageWriter writer;
    writer.Add(name, "MTRL", test_support::WriteMaterialRecord(stored).bytes);
    if (packages.Load(writer.Build(), std::string(name) + ".pc") == nullptr)
        return nullptr;
    return reinterpret_cast<bdMaterial*>(bkFindResource(PackedNameHash(name), kResourceMTRL, 0));
}

template <class T>
T* Find(uint32_t hash, int type)
{
    return reinterpret_cast<T*>(bkFindResource(hash, type, 0));
}

// One slot kind: the slot as stored, what the test sets up around it, and what stage 0 holds.
struct SlotCase {
    const char* name;
    uint16_t flags;
    uint32_t textureHash;
    uint32_t targetHash;
    enum Expect { Brick, Stone, White, Nothing, GlowSurface, CurrentSurface, ScreenCopySurface } expect;
    bool callerValue;  // the caller passes the brick
};

void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << c.name;
}

const SlotCase kSlotCases[] = {
    {"PlainTexture", 0, PackedNameHash("brick"), 0, SlotCase::Brick, false},
    {"MissingTextureShowsWhite", 0, PackedNameHash("no such texture"), 0, SlotCase::White, false},
    {"CallerValue", kSlotCallerTexture, 0, 0, SlotCase::Brick, true},
    {"CallerWithoutValuesShowsWhite", kSlotCallerTexture, 0, 0, SlotCase::White, false},
    {"LastTextureOfTheDrawList", kSlotLastListTexture, PackedNameHash("brick"), 0, SlotCase::Stone, false},
    {"CurrentRenderTarget", kSlotCurrentTarget, PackedNameHash("brick"), 0, SlotCase::CurrentSurface, false},
    {"NoTexture", kSlotNoTexture, PackedNameHash("brick"), 0, SlotCase::Nothing, false},
    {"NamedRenderTarget", kSlotNamedTarget, 0, PackedNameHash("glow"), SlotCase::GlowSurface, false},
    {"ProjectedTexture", kSlotNamedTarget, 0, kProjectedTextureName, SlotCase::Stone, false},
    {"VideoFrame", kSlotVideo, 0, HashName("intro video"), SlotCase::Stone, false},
    {"ScreenCopy", kSlotScreenCopy, 0, 0, SlotCase::ScreenCopySurface, false},
};

class MaterialSlotKinds : public testing::TestWithParam<SlotCase> {};

bdTexture* VideoFrame(uint32_t nameHash)
{
    return nameHash == kVideoName ? Find<bdTexture>(kStone, kResourceTEXR) : nullptr;
}

TEST_P(MaterialSlotKinds, BindWhatTheSlotNames)
{
    const SlotCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        StoredMaterialPass pass = QuadPass(1, 1, 1, 1);
        StoredMaterialSlot slot;
        slot.flags = c.flags;
        slot.textureHash = c.textureHash;
        slot.targetHash = c.targetHash;
        pass.slots = {slot};
        stored.techniques[0].passes = {pass};
        bdMaterial* m = LoadMaterial(packages, stored, "slot material");
        ASSERT_NE(m, nullptr);

        bdTexture* brick = Find<bdTexture>(kBrick, kResourceTEXR);
        bdTexture* stone = Find<bdTexture>(kStone, kResourceTEXR);
        auto* glow = Find<bdRenderTarget>(kGlow, kResourceRNDT);
        ASSERT_NE(brick, nullptr);
        ASSERT_NE(stone, nullptr);
        ASSERT_NE(glow, nullptr);
        bdRenderTarget* current = bdCreateRenderTarget(8, 8, 32, 0, 0, 1, nullptr);
        ASSERT_NE(current, nullptr);
        bdTexture* const list[2] = {brick, stone};
        const bdDrawContext context = {0, nullptr, 0, list, 2};
        const bdMaterialValue values[1] = {reinterpret_cast<bdMaterialValue>(brick)};
        bdSetProjectedTexture(stone);
        bdSetVideoTextureLookup(VideoFrame);
        bdTexture* expected = nullptr;
        switch (c.expect) {
        case SlotCase::Brick: expected = brick; break;
        case SlotCase::Stone: expected = stone; break;
        case SlotCase::White: expected = bdGetWhiteTexture(); break;
        case SlotCase::Nothing: expected = nullptr; break;
        case SlotCase::GlowSurface: expected = glow->textures[0]; break;
        case SlotCase::CurrentSurface: expected = current->textures[0]; break;
        case SlotCase::ScreenCopySurface: break;  // made by the pass
        }
        // The stage holds something else before, so the pass has to bind.
        bdSetTexture(0, expected == brick ? stone : brick);

        ASSERT_EQ(bdSetRenderTarget(current, 0, 0, 0, 127, 1.0f, 0, 0), 1);
        ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
        ASSERT_EQ(bdBeginMaterialPass(m, 0, c.callerValue ? values : nullptr, c.callerValue ? 1 : 0, &context), 1);
        if (c.expect == SlotCase::ScreenCopySurface) {
            ASSERT_NE(bdGetScreenCopyTarget(), nullptr);
            expected = bdGetScreenCopyTarget()->textures[0];
        }
        EXPECT_EQ(bdGetStageTexture(0), expected);
        EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 1);
        EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
        bdSetProjectedTexture(nullptr);
        bdSetVideoTextureLookup(nullptr);
        bdSetRenderTarget(nullptr, 0, 0, 0, 127, 1.0f, 0, 0);
        bdSetTexture(0, nullptr);
        bdDeleteRenderTarget(current);
    });
}

INSTANTIATE_TEST_SUITE_P(Slots, MaterialSlotKinds, testing::ValuesIn(kSlotCases),
                         [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

size_t SamplerCallsOn(const test_support::DeviceCallRecorder& recorder, uint32_t sampler)
{
    size_t n = 0;
    for (const test_support::DeviceCall& call : recorder.calls)
        n += call.kind == test_support::CallKind::Sampler && call.index == sampler ? 1 : 0;
    return n;
}

TEST(MaterialSamplers, TheSameSettingsOnAStageReachTheDeviceOnce)
{
    RunWithDisplay([](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        StoredMaterialSlot slot;
        slot.textureHash = kBrick;
        slot.stage = 1;
        slot.addressing = 1;
        slot.filter = 1;
        StoredMaterialPass point = QuadPass(1, 1, 1, 1);
        point.slots = {slot};
        slot.filter = 5;
        StoredMaterialPass trilinear = QuadPass(1, 1, 1, 1);
        trilinear.slots = {slot};
        stored.techniques[0].passes = {point, trilinear};
        bdMaterial* m = LoadMaterial(packages, stored, "sampler material");
        ASSERT_NE(m, nullptr);

        test_support::DeviceCallRecorder recorder;
        struct Step {
            const char* what;
            int pass;
            bool disturb;  // another user changes stage 1's filter first
            bool sends;
        };
        const Step steps[] = {{"first use", 0, false, true},
                              {"same settings again", 0, false, false},
                              {"other settings on the stage", 1, false, true},
                              {"the first settings back", 0, false, true},
                              {"the first settings once more", 0, false, false},
                              {"after another change of the stage", 0, true, true}};
        ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.disturb)
                bdSetTextureStageState(1, kSamplerFilter, 4, 0);
            recorder.Clear();
            ASSERT_EQ(bdBindPassTextures(m, step.pass, 0, nullptr, 0, nullptr, 1, nullptr), 1);
            EXPECT_EQ(SamplerCallsOn(recorder, 1) != 0, step.sends);
            int extra = 0;
            EXPECT_EQ(bdGetTextureStageState(1, kSamplerFilter, &extra), step.pass == 0 ? 1 : 5);
        }
        EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
    });
}

// The texel at the centre of colour surface 0 of a target, through its CPU lock.
uint32_t CentreTexel(bdRenderTarget* target)
{
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    const auto* bytes = static_cast<const uint8_t*>(
        bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    if (bytes == nullptr)
        return 0xDEADBEEF;
    uint32_t texel = 0;
    std::memcpy(&texel, bytes + (height / 2) * pitch + (width / 2) * 4, 4);
    bdUnlockRenderTargetSurface(target, 0, 0);
    return texel;
}

TEST(MaterialTargets, APassDrawsIntoItsClearedTargetAndTheEndRestoresTheTargetOfBefore)
{
    RunWithDisplay([](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        StoredMaterialPass own = QuadPass(1, 1, 1, 1);
        own.flags = kPassToOwnTarget;
        own.target = kGlow;
        own.clearColour = 0xFE102040;  // red 0x40, green 0x20, blue 0x10, alpha 0xFE
        StoredMaterialPass frame = QuadPass(1, 1, 1, 1);
        frame.flags = kPassToFrameTarget;
        stored.techniques[0].passes = {own, frame};
        bdMaterial* m = LoadMaterial(packages, stored, "target material");
        ASSERT_NE(m, nullptr);
        auto* glow = Find<bdRenderTarget>(kGlow, kResourceRNDT);
        ASSERT_NE(glow, nullptr);
        bdRenderTarget* back = bdGetBackBufferTarget();
        ASSERT_EQ(bdGetCurrentRenderTarget(), back);

        struct Case {
            const char* what;
            int options;
            bdRenderTarget* after;
        };
        const Case cases[] = {{"the target of before comes back", 0, back},
                              {"option 2 keeps the pass's target", kEndKeepTarget, glow}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bdSetRenderTarget(back, 0, 0, 0, 127, 1.0f, 0, 0);
            ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
            ASSERT_EQ(bdBeginMaterialPass(m, 0, nullptr, 0, nullptr), 1);
            EXPECT_EQ(bdGetCurrentRenderTarget(), glow);
            EXPECT_EQ(CentreTexel(glow) & kRgb, 0x402010u) << "cleared to the pass's colour";
            EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 1);
            EXPECT_EQ(bdEndMaterial(m, nullptr, 0, c.options), 1);
            EXPECT_EQ(bdGetCurrentRenderTarget(), c.after);
        }

        // Without a post-processing pipeline a frame pass draws into the back buffer.
        bdSetRenderTarget(glow, 0, 0, 0, 127, 1.0f, 0, 0);
        ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
        ASSERT_EQ(bdBeginMaterialPass(m, 1, nullptr, 0, nullptr), 1);
        EXPECT_EQ(bdGetCurrentRenderTarget(), back);
        EXPECT_EQ(bdEndMaterialPass(nullptr, m, 1), 1);
        EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
        EXPECT_EQ(bdGetCurrentRenderTarget(), glow);
        bdSetRenderTarget(back, 0, 0, 0, 127, 1.0f, 0, 0);
    });
}

TEST(MaterialScreenCopy, IsCopiedFromTheCurrentTargetWithItsFilterLoweredAndGoesWithTheMaterial)
{
    RunWithDisplay([](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        StoredMaterialPass pass = QuadPass(1, 1, 1, 1);
        StoredMaterialSlot slot;
        slot.flags = kSlotScreenCopy;
        slot.filter = 3;
        pass.slots = {slot};
        stored.techniques[0].passes = {pass};
        bdMaterial* m = LoadMaterial(packages, stored, "copy material");
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m->techniques[0].passes[0].flags & kPassScreenCopy, 0) << "the slot marks the pass";

        bdClear(0x30, 0x60, 0x90, 127, 1.0f, 0, kClearColour);
        ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
        ASSERT_EQ(bdBeginMaterialPass(m, 0, nullptr, 0, nullptr), 1);
        bdRenderTarget* copy = bdGetScreenCopyTarget();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->header.nameHash, HashName("Copy Back Buffer Texture"));
        EXPECT_EQ(copy->width, kMaterialSize);
        EXPECT_EQ(copy->height, kMaterialSize);
        EXPECT_EQ(copy->flags & kTargetNeverBound, 0u) << "its contents are no longer lost";
        EXPECT_EQ(CentreTexel(copy) & kRgb, 0x306090u);
        EXPECT_EQ(m->techniques[0].passes[0].slots[0].filter, 2) << "filter kind 3 is stored as 2";
        EXPECT_EQ(bdGetTextureStageState(0, kSamplerFilter, nullptr), 2);
        EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 1);

        // The next pass from the same target copies again into the same copy.
        bdClear(0x90, 0x60, 0x30, 127, 1.0f, 0, kClearColour);
        ASSERT_EQ(bdBeginMaterialPass(m, 0, nullptr, 0, nullptr), 1);
        EXPECT_EQ(bdGetScreenCopyTarget(), copy);
        EXPECT_EQ(CentreTexel(copy) & kRgb, 0x906030u);
        EXPECT_EQ(bdEndMaterialPass(nullptr, m, 0), 1);
        EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);

        bdReleaseMaterialResource(&m->header);
        EXPECT_EQ(bdGetScreenCopyTarget(), nullptr) << "a material's release lets it go; the next use makes it again";
    });
}

TEST(MaterialConstants, APassFillsItsShadersAutomaticConstantsWithItsIndex)
{
    RunWithDisplay([](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes = {QuadPass(1, 0, 0, 1), QuadPass(0, 1, 0, 1), QuadPass(0, 0, 1, 1)};
        bdMaterial* m = LoadMaterial(packages, stored, "three passes");
        ASSERT_NE(m, nullptr);
        auto* vs = Find<bdShader>(kVertexShader, kResourceVSHR);
        auto* ps = Find<bdShader>(kPixelShader, kResourcePSHR);
        ASSERT_NE(vs, nullptr);
        ASSERT_NE(ps, nullptr);
        bdShaderConstantHandle passIndex{};
        ASSERT_NE(bdFindShaderConstantByKind(&passIndex, vs, kConstPassIndex), nullptr);

        ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            ASSERT_EQ(bdBeginMaterialPass(m, pass, nullptr, 0, nullptr), 1);
            const float* index = bdGetShaderConstantData(vs, &passIndex);
            EXPECT_EQ(index[0], float(pass));
            EXPECT_EQ(index[2], 1.0f);
            EXPECT_EQ(ps->own.storage[0][pass], 1.0f) << "the pass's colour reached the pixel shader";
            EXPECT_EQ(bdEndMaterialPass(nullptr, m, pass), 1);
        }
        EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
    });
}

// A clip-space vertex with one set of texture coordinates.
struct QuadVertex {
    float x, y, z, w;
    float u, v;
};

IDirect3DVertexDeclaration9* QuadDeclaration(IDirect3DDevice9* device)
{
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device->CreateVertexDeclaration(elements, &declaration);
    return declaration;
}

int Channel(uint32_t pixel, int shift)
{
    return int(pixel >> shift & 0xFF);
}

TEST(MaterialDrawing, TwoPassesBlendTheSecondOverTheFirstAndAMissingTextureDrawsWhite)
{
    RunWithDisplay([](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterialSlot missing;
        missing.textureHash = PackedNameHash("not in any package");
        missing.filter = 1;
        StoredMaterialPass blue = QuadPass(0, 0, 1, 1);
        blue.slots = {missing};
        blue.states = {{kRsAlphaBlend, 0, 0}};
        StoredMaterialPass red = QuadPass(1, 0, 0, 0.5f);
        red.slots = {missing};
        red.states = {{kRsAlphaBlend, 1, 0}, {kRsBlendMode, 0, 0}};
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes = {blue, red};
        bdMaterial* m = LoadMaterial(packages, stored, "two passes");
        ASSERT_NE(m, nullptr);

        IDirect3DDevice9* device = bdGetDevice();
        IDirect3DVertexDeclaration9* declaration = QuadDeclaration(device);
        ASSERT_NE(declaration, nullptr);
        // The left half of the screen.
        const QuadVertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {0, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1},
                                    {0, -1, 0.5f, 1, 1, 1}};
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        device->SetVertexDeclaration(declaration);
        ASSERT_EQ(bdBeginMaterial(m, nullptr, 0), 1);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(bdBeginMaterialPass(m, pass, nullptr, 0, nullptr), 1);
            EXPECT_EQ(bdGetStageTexture(0), bdGetWhiteTexture());
            bdCommitCurrentShaderConstants(nullptr);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
            EXPECT_EQ(bdEndMaterialPass(nullptr, m, pass), 1);
        }
        EXPECT_EQ(bdEndMaterial(m, nullptr, 0, 0), 1);
        bdEndFrame();
        device->SetVertexDeclaration(nullptr);
        declaration->Release();

        const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
        ASSERT_FALSE(pixels.pixels.empty());
        const uint32_t drawn = pixels.At(kMaterialSize / 4, kMaterialSize / 2);
        const uint32_t untouched = pixels.At(3 * kMaterialSize / 4, kMaterialSize / 2);
        // Red at half alpha over blue: half of each; a missing texture read as black would
        // have left the first pass black.
        EXPECT_NEAR(Channel(drawn, 16), 128, 3) << std::hex << drawn;
        EXPECT_NEAR(Channel(drawn, 8), 0, 3) << std::hex << drawn;
        EXPECT_NEAR(Channel(drawn, 0), 128, 3) << std::hex << drawn;
        EXPECT_EQ(untouched & kRgb, 0u) << std::hex << untouched;
        bdSetRenderState(kRsAlphaBlend, 0, 0);
    });
}


// The batch drawing's items: `count` items of one material, each with one draw call and the
// value given.
struct Batch {
    std::vector<bdBatchItem> items;
    std::vector<const bdBatchItem*> pointers;
    std::vector<bdBatchDrawCall> calls;
    std::vector<bdMaterialValue> values;

    Batch(bdMaterial* material, const std::vector<bdMaterialValue>& itemValues)
        : items(itemValues.size()), values(itemValues)
    {
        for (size_t i = 0; i < items.size(); ++i) {
            items[i] = {1, 1, material, &values[i]};
            calls.push_back({D3DPT_TRIANGLELIST, 0, 3, uint32_t(3 * i), 1});
        }
        for (const bdBatchItem& item : items)
            pointers.push_back(&item);
    }
    int Draw(int translucentPass)
    {
        bdResetBatchState();
        return bdDrawMaterialBatches(nullptr, int(pointers.size()), pointers.data(), calls.data(), 0, translucentPass,
                                     nullptr, 0, nullptr);
    }
};

StoredMaterialPass RepeatedPass(uint32_t vertexShader, uint16_t repeats)
{
    StoredMaterialPass pass = QuadPass(1, 1, 1, 1);
    pass.vertexShader = vertexShader;
    pass.repeatCount = repeats;
    return pass;
}

struct RepeatCase {
    const char* name;
    bool passIndexConstant;
    uint16_t repeatCount;
    int draws;  // per draw call
};

void PrintTo(const RepeatCase& c, std::ostream* out)
{
    *out << c.name;
}

const RepeatCase kRepeatCases[] = {
    {"FourWithThePassIndexConstant", true, 4, 4},
    {"FourWithoutThePassIndexConstant", false, 4, 1},
    {"OneWithThePassIndexConstant", true, 1, 1},
    {"NoneGivenDrawsOnce", true, 0, 1},
};

class MaterialBatchRepeats : public testing::TestWithParam<RepeatCase> {};

TEST_P(MaterialBatchRepeats, DrawEachCallAsOftenAsThePassSays)
{
    const RepeatCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes = {RepeatedPass(c.passIndexConstant ? kVertexShader : kPlainVertexShader,
                                                    c.repeatCount)};
        bdMaterial* m = LoadMaterial(packages, stored, "repeated");
        ASSERT_NE(m, nullptr);
        Batch batch(m, {0, 0});

        test_support::DeviceCallRecorder recorder;
        std::vector<std::array<float, 4>> passValues;
        recorder.onDraw = [&](IDirect3DDevice9* device) {
            std::array<float, 4> v{};
            device->GetVertexShaderConstantF(kVertexRegisterBase, v.data(), 1);
            passValues.push_back(v);
        };
        ASSERT_EQ(bdBeginFrame(), 1);
        batch.Draw(0);
        bdEndFrame();
        ASSERT_EQ(recorder.Count(test_support::CallKind::DrawIndexed), size_t(2 * c.draws));
        if (!c.passIndexConstant || c.draws == 1)
            return;
        // Each item's call is drawn with r = 0 .. count - 1, and 1 / (count - 1) last.
        for (size_t d = 0; d < passValues.size(); ++d) {
            SCOPED_TRACE(d);
            EXPECT_EQ(passValues[d][0], 0.0f) << "the pass index";
            EXPECT_EQ(passValues[d][1], float(d % size_t(c.draws)));
            EXPECT_EQ(passValues[d][2], float(c.repeatCount));
            EXPECT_FLOAT_EQ(passValues[d][3], 1.0f / float(c.repeatCount - 1));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Repeats, MaterialBatchRepeats, testing::ValuesIn(kRepeatCases),
                         [](const testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST(MaterialBatches, AnOpaquePassLeavesTranslucentObjectsToTheTranslucentPass)
{
    struct Case {
        const char* what;
        float objectOpacity;
        int translucentPass;
        bool drawn;
    };
    const Case cases[] = {{"opaque object, opaque pass", 1.0f, 0, true},
                          {"half-transparent object, opaque pass", 0.5f, 0, false},
                          {"half-transparent object, translucent pass", 0.5f, 1, true},
                          {"opaque object, translucent pass", 1.0f, 1, true}};
    RunWithDisplay([&](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes = {QuadPass(1, 1, 1, 1)};
        bdMaterial* m = LoadMaterial(packages, stored, "opacity");
        ASSERT_NE(m, nullptr);
        Batch batch(m, {0});
        ASSERT_EQ(bdBeginFrame(), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bdSetModelOpacity(1.0f, c.objectOpacity);
            test_support::DeviceCallRecorder recorder;
            EXPECT_EQ(batch.Draw(c.translucentPass), c.drawn ? 1 : 0);
            EXPECT_EQ(recorder.Count(test_support::CallKind::DrawIndexed), c.drawn ? 1u : 0u);
        }
        bdEndFrame();
        bdSetModelOpacity(1.0f, 1.0f);
    });
}

TEST(MaterialBatches, AnInstanceListGivesEachItemItsInstanceAndTheMaterialAloneOtherwise)
{
    RunWithDisplay([](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes = {QuadPass(1, 1, 1, 1)};
        bdMaterial* listed = LoadMaterial(packages, stored, "listed");
        bdMaterial* alone = LoadMaterial(packages, stored, "alone");
        ASSERT_NE(listed, nullptr);
        ASSERT_NE(alone, nullptr);
        bdMaterial* const materials[1] = {listed};
        bdMaterialInstanceList* list = bdCreateMaterialInstanceList(materials, 1, nullptr);
        ASSERT_NE(list, nullptr);
        // The instance's own colour reaches the pixel shader instead of the material's.
        const float green[4] = {0, 1, 0, 1};
        bdSetMaterialInstanceConstant(list->instances[0], 0, bdFindMaterialPixelConstant(listed, 0, 0, kColourConstant),
                                      green);
        auto* ps = Find<bdShader>(kPixelShader, kResourcePSHR);
        ASSERT_NE(ps, nullptr);

        Batch first(listed, {0});
        Batch second(alone, {0});
        std::vector<std::array<float, 4>> colours;
        test_support::DeviceCallRecorder recorder;
        recorder.onDraw = [&](IDirect3DDevice9* device) {
            std::array<float, 4> v{};
            device->GetPixelShaderConstantF(0, v.data(), 1);
            colours.push_back(v);
        };
        const bdBatchItem* items[2] = {&first.items[0], &second.items[0]};
        const bdBatchDrawCall calls[2] = {first.calls[0], second.calls[0]};
        const bdBatchInstanceContext context = {list, nullptr, nullptr};
        ASSERT_EQ(bdBeginFrame(), 1);
        bdResetBatchState();
        EXPECT_EQ(bdDrawMaterialBatches(nullptr, 2, items, calls, 0, 0, nullptr, 0, &context), 2);
        const bdBatchInstanceContext filtered = {list, nullptr, alone};
        EXPECT_EQ(bdDrawMaterialBatches(nullptr, 2, items, calls, 0, 0, nullptr, 0, &filtered), 1)
            << "the filter passes over other materials";
        bdEndFrame();
        ASSERT_EQ(colours.size(), 3u);
        EXPECT_EQ(colours[0][1], 1.0f) << "the instance's colour";
        EXPECT_EQ(colours[0][0], 0.0f);
        EXPECT_EQ(colours[1][0], 1.0f) << "the material alone";
        EXPECT_EQ(colours[2][0], 1.0f);
        bdDeleteMaterialInstanceList(list);
        EXPECT_EQ(listed->liveInstances, 0);
    });
}

size_t CallsOn(const test_support::DeviceCallRecorder& recorder, test_support::CallKind kind, uint32_t index)
{
    size_t n = 0;
    for (const test_support::DeviceCall& call : recorder.calls)
        n += call.kind == kind && call.index == index ? 1 : 0;
    return n;
}

TEST(MaterialBatches, RepeatedItemsSendOnlyWhatChanges)
{
    RunWithDisplay([](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        StoredMaterialPass pass = QuadPass(1, 1, 1, 1);
        StoredMaterialSlot caller;
        caller.flags = kSlotCallerTexture;
        caller.filter = 2;
        pass.slots = {caller};
        stored.techniques[0].passes = {pass};
        bdMaterial* m = LoadMaterial(packages, stored, "per item texture");
        ASSERT_NE(m, nullptr);
        const auto brick = reinterpret_cast<bdMaterialValue>(Find<bdTexture>(kBrick, kResourceTEXR));
        const auto stone = reinterpret_cast<bdMaterialValue>(Find<bdTexture>(kStone, kResourceTEXR));

        struct Case {
            const char* what;
            std::vector<bdMaterialValue> values;
        };
        const Case cases[] = {{"eight items with one texture", std::vector<bdMaterialValue>(8, brick)},
                              {"eight items, two textures in turn", {brick, stone, brick, stone, brick, stone, brick, stone}},
                              {"two runs of four", {brick, brick, brick, brick, stone, stone, stone, stone}}};
        ASSERT_EQ(bdBeginFrame(), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Batch batch(m, c.values);
            // Another user leaves stage 0, the shaders and the sampler in other states first.
            bdSetTexture(0, nullptr);
            bdSetVertexShader(nullptr, 1);
            bdSetPixelShader(nullptr, 1);
            bdCommitCurrentShaderConstants(nullptr);
            bdSetTextureStageState(0, kSamplerFilter, 5, 0);
            test_support::DeviceCallRecorder recorder;
            batch.Draw(0);
            size_t changes = 1;
            for (size_t i = 1; i < c.values.size(); ++i)
                changes += c.values[i] != c.values[i - 1] ? 1 : 0;
            EXPECT_EQ(recorder.Count(test_support::CallKind::DrawIndexed), c.values.size());
            EXPECT_EQ(CallsOn(recorder, test_support::CallKind::Texture, 0), changes) << "one bind per change";
            EXPECT_EQ(recorder.Count(test_support::CallKind::VertexShader), 1u);
            EXPECT_EQ(recorder.Count(test_support::CallKind::PixelShader), 1u);
            EXPECT_EQ(CallsOn(recorder, test_support::CallKind::Sampler, 0), 3u) << "the filter set once";
        }
        bdEndFrame();
    });
}

// An appearance of the repeated material with the brick, a missing texture and two groups.
test_support::StoredAppearance GoodAppearance()
{
    test_support::StoredAppearance a;
    a.materialHash = PackedNameHash("appearance material");
    a.textures = {kBrick, PackedNameHash("no such texture")};
    a.groups = {{{7, 0}, {8, 0}}, {}, {{9, 0}}};
    a.table = {1, 2, 3, 4};
    return a;
}

// One way an appearance file can lie.
struct AppearanceDamage {
    const char* name;
    std::function<void(test_support::AppearanceBytes&)> damage;
};

void PrintTo(const AppearanceDamage& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<AppearanceDamage> AppearanceDamages()
{
    using test_support::AppearanceBytes;
    using test_support::PutU32;
    return {
        {"Intact", [](AppearanceBytes&) {}},
        {"MissingMaterial", [](AppearanceBytes& a) { PutU32(a.bytes, kAppearanceMaterial, 0x5151); }},
        {"ShortFile", [](AppearanceBytes& a) { a.bytes.resize(kAppearanceSize - 4); }},
        {"TexturesOutside", [](AppearanceBytes& a) { PutU32(a.bytes, kAppearanceTextures, uint32_t(a.bytes.size()) - 4); }},
        {"GroupCountPastTheFile",
         [](AppearanceBytes& a) { a.bytes[kAppearanceGroupCount] = 0xFF; a.bytes[kAppearanceGroupCount + 1] = 0x7F; }},
        {"EntriesOutside", [](AppearanceBytes& a) { PutU32(a.bytes, a.groupsAt + 4, 0xFFFFFFF0u); }},
        {"EntryTargetOutside", [](AppearanceBytes& a) { PutU32(a.bytes, a.entriesAt[0] + 4, 0x10000); }},
        {"TableOutside", [](AppearanceBytes& a) { PutU32(a.bytes, kAppearanceTable, 0x10000); }},
    };
}

class MaterialAppearances : public testing::TestWithParam<AppearanceDamage> {};

TEST_P(MaterialAppearances, AreReadWithTheirMaterialTexturesAndGroupsOrRefused)
{
    const AppearanceDamage& c = GetParam();
    const bool intact = std::string(c.name) == "Intact";
    RunWithDisplay([&](HWND) {
        OpenMaterialDisplay();
        DisplayPackages packages;
        ASSERT_NE(packages.Load(PartsPackage(), "parts.pc"), nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes = {QuadPass(1, 1, 1, 1)};
        bdMaterial* m = LoadMaterial(packages, stored, "appearance material");
        ASSERT_NE(m, nullptr);
        test_support::AppearanceBytes file = test_support::WriteAppearance(GoodAppearance());
        c.damage(file);
        test_support::PackageWriter writer;
        writer.Add("look", "MAPP", file.bytes);
        Package* package = packages.Load(writer.Build(), "look.pc");
        ASSERT_NE(package, nullptr);

        const uint32_t hash = PackedNameHash("look");
        bdMaterialAppearance* a = bdFixupMaterialAppearanceResource(package, "look", hash);
        if (!intact) {
            EXPECT_EQ(a, nullptr);
            return;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(bdFixupMaterialAppearanceResource(package, "gone", PackedNameHash("gone")), nullptr)
            << "no such file";
        EXPECT_EQ(a->nameHash, hash);
        EXPECT_EQ(test_support::GetU32(Bytes(a->bytes, a->bytes + a->size), kAppearanceNameHash), hash)
            << "the name hash is stored in the file as read";
        EXPECT_EQ(a->material, m);
        ASSERT_EQ(a->textureCount, 2);
        EXPECT_EQ(a->textures[0], Find<bdTexture>(kBrick, kResourceTEXR));
        EXPECT_EQ(a->textures[1], bdGetWhiteTexture()) << "a missing texture is white";
        ASSERT_EQ(a->groupCount, 3);
        ASSERT_EQ(a->groups[0].entryCount, 2);
        EXPECT_EQ(a->groups[0].entries[1].first, 8u);
        EXPECT_EQ(a->groups[1].entryCount, 0);
        ASSERT_NE(a->table, nullptr);
        EXPECT_EQ(a->table[2], 3);
        EXPECT_EQ(a->groups[2].entries[0].second, a->table) << "entry words become addresses in the file";
        bdReleaseMaterialAppearance(a);
    });
}

INSTANTIATE_TEST_SUITE_P(Files, MaterialAppearances, testing::ValuesIn(AppearanceDamages()),
                         [](const testing::TestParamInfo<AppearanceDamage>& info) { return std::string(info.param.name); });

} // namespace
