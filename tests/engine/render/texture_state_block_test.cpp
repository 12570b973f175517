// Texture state blocks and render-state lists: sampler settings brought into range, the stage
// census and the record it gives, patching a block, the lists of render states and applying a
// block to a context's cache.

#include "display/resources/state_cache.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "engine/render/record_layout_shorthand.h"
#include "engine/render/texture_state_block.h"
#include "render_fixture.h"
#include "support/case_names.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

using render_test::P;

SamplerDesc Desc(uint8_t addressing, uint8_t filter, uint8_t anisotropy, float lod, uint32_t border = 0)
{
    SamplerDesc d{};
    d.addressing = addressing, d.filter = filter, d.anisotropy = anisotropy, d.lodBias = lod, d.border = border;
    return d;
}

struct SanitiseCase {
    const char* name;
    SamplerDesc in, out;
};
void PrintTo(const SanitiseCase& c, std::ostream* out)
{
    *out << c.name;
}

class Sanitise : public ::testing::TestWithParam<SanitiseCase> {};

TEST_P(Sanitise, BringsEachSettingIntoRange)
{
    SamplerDesc d = GetParam().in;
    SanitiseSamplerDesc(&d);
    const SamplerDesc& e = GetParam().out;
    EXPECT_EQ(d.addressing, e.addressing);
    EXPECT_EQ(d.filter, e.filter);
    EXPECT_EQ(d.anisotropy, e.anisotropy);
    EXPECT_EQ(d.lodBias, e.lodBias);
    EXPECT_EQ(d.border, e.border);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Sanitise,
    ::testing::Values(SanitiseCase{"FilterZeroIsPoint", Desc(0, 0, 2, 0), Desc(0, 1, 2, 0)},
                      SanitiseCase{"LodAboveSixteen", Desc(0, 5, 1, 16.5f), Desc(0, 5, 1, 0)},
                      SanitiseCase{"LodBelowMinusSixteen", Desc(0, 5, 1, -17.0f), Desc(0, 5, 1, 0)},
                      SanitiseCase{"LodSixteenStays", Desc(0, 5, 1, 16.0f), Desc(0, 5, 1, 16.0f)},
                      SanitiseCase{"LodMinusSixteenStays", Desc(0, 5, 1, -16.0f), Desc(0, 5, 1, -16.0f)},
                      SanitiseCase{"AddressingAboveThirtyTwo", Desc(33, 5, 1, 0), Desc(0, 5, 1, 0)},
                      SanitiseCase{"AddressingThirtyTwoStays", Desc(32, 5, 1, 0), Desc(32, 5, 1, 0)},
                      SanitiseCase{"AnisotropyAboveSixteen", Desc(0, 6, 40, 0), Desc(0, 6, 16, 0)},
                      SanitiseCase{"AnisotropicWithoutAnisotropy", Desc(0, 6, 0, 0), Desc(0, 5, 1, 0)},
                      SanitiseCase{"AnisotropyZeroIsOne", Desc(0, 2, 0, 0, 7), Desc(0, 2, 1, 0, 7)}),
    test_support::CaseNameFrom(&SanitiseCase::name));

bdTexture MakeTexture(uintptr_t device, uint8_t addressing = 0, uint8_t filter = 5, float bias = 0.0f,
                      uint32_t border = 0)
{
    bdTexture t{};
    t.current = reinterpret_cast<IDirect3DBaseTexture9*>(device);
    t.addressing = addressing, t.filter = filter, t.bias = bias, t.border = border;
    return t;
}

TEST(FillSampler, TakesTheGivenSettingsThenTheTexturesThenTheDefaults)
{
    bdTexture texture = MakeTexture(0x100, 0x9, 2, 1.5f, 0xFF00FF00);
    SamplerDesc out;
    FillSamplerDesc(nullptr, &out, nullptr);
    EXPECT_EQ(out.addressing, 0);
    EXPECT_EQ(out.filter, 5);
    EXPECT_EQ(out.anisotropy, 0);
    EXPECT_EQ(out.lodBias, 0.0f);
    EXPECT_EQ(out.border, 0u);
    FillSamplerDesc(&texture, &out, nullptr);
    EXPECT_EQ(out.addressing, 0x9);
    EXPECT_EQ(out.filter, 2);
    EXPECT_EQ(out.lodBias, 1.5f);
    EXPECT_EQ(out.border, 0xFF00FF00u);
    SamplerDesc given = Desc(1, 3, 4, -2.0f, 5);
    given.unused = 0xEE;
    out.unused = 0x11;
    FillSamplerDesc(&texture, &out, &given);
    EXPECT_EQ(out.unused, 0u) << "the leading byte is not copied";
    EXPECT_EQ(out.addressing, 1);
    EXPECT_EQ(out.filter, 3);
    EXPECT_EQ(out.anisotropy, 4);
    EXPECT_EQ(out.lodBias, -2.0f);
}

// The census of a block: which stages it lists and which sampler entries each takes.
struct BlockCase {
    const char* name;
    std::vector<int> textured;  // stages (from 0) with a texture of default settings
    std::vector<std::pair<int, SamplerDesc>> samplers;
    uint32_t first, count, include, skip, force;
    uint32_t t, f, a, l, b, x;
    std::vector<uint8_t> stages;  // the texture list
};
void PrintTo(const BlockCase& c, std::ostream* out)
{
    *out << c.name;
}

// The texture state record's size as the record describes it, in the 32-bit layout.
uint32_t Size32(uint32_t t, uint32_t f, uint32_t a, uint32_t l, uint32_t b, uint32_t x)
{
    return (8 + t + f + a + l + b + x + a + 3 * f + x + 3) / 4 * 4 + 4 * t + 4 * l + 4 * b;
}

class StateBlockCensus : public ::testing::TestWithParam<BlockCase> {};

TEST_P(StateBlockCensus, ListsTheStagesAndEntriesItShould)
{
    const BlockCase& c = GetParam();
    std::vector<bdTexture> textures(16);
    bdTexture* table[16] = {};
    SamplerDesc samplers[16];
    for (SamplerDesc& s : samplers)
        SamplerDesc::Init(&s);
    for (int s : c.textured) {
        textures[s] = MakeTexture(0x1000 + 0x10 * uintptr_t(s));
        table[s] = &textures[s];
    }
    for (const auto& s : c.samplers)
        samplers[s.first] = s.second;
    const SamplerDesc* given = c.samplers.empty() ? nullptr : samplers + c.first;
    const uint32_t size = BuildStateBlock(table + c.first, given, c.first, c.count, nullptr, 0, c.include, c.skip,
                                          c.force);
    if (c.t == 0) {
        EXPECT_EQ(size, 0u);
        return;
    }
    EXPECT_EQ(size, RecordLayout::TexLength(P, c.t, c.f, c.a, c.l, c.b, c.x));
    EXPECT_EQ(RecordLayout::TexLength(4, c.t, c.f, c.a, c.l, c.b, c.x), Size32(c.t, c.f, c.a, c.l, c.b, c.x));
    std::vector<uint64_t> bytes(size / 8 + 2, 0xCDCDCDCDCDCDCDCDull);
    auto* r = reinterpret_cast<RenderCommand*>(bytes.data());
    EXPECT_EQ(BuildStateBlock(table + c.first, given, c.first, c.count, r, size - 1, c.include, c.skip, c.force), size);
    EXPECT_EQ(RecordOpcode(r), 0xCD) << "too little room stores nothing";
    ASSERT_EQ(BuildStateBlock(table + c.first, given, c.first, c.count, r, size, c.include, c.skip, c.force), size);
    const TextureStatesView v(r);
    EXPECT_EQ(RecordOpcode(r), RenderCmd_TextureStates);
    EXPECT_EQ(4u * RecordU8(r, 7), size);
    EXPECT_EQ(v.t, c.t);
    EXPECT_EQ(v.f, c.f);
    EXPECT_EQ(v.a, c.a);
    EXPECT_EQ(v.l, c.l);
    EXPECT_EQ(v.b, c.b);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.samplers, c.f + c.a + c.l + c.b + c.x != 0);
    EXPECT_EQ(std::vector<uint8_t>(v.stagesT, v.stagesT + v.t), c.stages);
    for (uint32_t i = 0; i < v.t; ++i) {
        const uint8_t s = v.stagesT[i];
        const void* expected = table[s] != nullptr ? static_cast<const void*>(table[s]->current)
                                                   : static_cast<const void*>(bdGetWhiteTextureDevice());
        EXPECT_EQ(RecordPtr(r, v.words + i * P), expected) << "stage " << int(s);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StateBlockCensus,
    ::testing::Values(
        BlockCase{"OnlyStageTwoOfFour", {2}, {}, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, {2}},
        BlockCase{"EmptyStagesIncluded", {2}, {}, 0, 4, kIncludeEmptyStages, 0, 0, 4, 0, 0, 0, 0, 0, {0, 1, 2, 3}},
        BlockCase{"NoTextureNoBlock", {}, {}, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        BlockCase{"SkippedStage", {1, 2}, {}, 0, 3, 0, 0x4, 0, 1, 0, 0, 0, 0, 0, {1}},
        BlockCase{"EveryStageSkipped", {1}, {}, 0, 3, 0, 0x2, 0, 0, 0, 0, 0, 0, 0, {}},
        BlockCase{"DefaultsGiveOnlyTheTexture", {0}, {}, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, {0}},
        BlockCase{"ForceEveryKind", {0, 1}, {}, 0, 2, 0, 0, 0x1F, 2, 2, 2, 2, 2, 2, {0, 1}},
        BlockCase{"ForceFilterOnly", {0}, {}, 0, 1, 0, 0, kForceFilter, 1, 1, 0, 0, 0, 0, {0}},
        BlockCase{"AnisotropicWithoutAnisotropy", {0}, {{0, Desc(0, 6, 0, 0)}}, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, {0}},
        BlockCase{"AnisotropicFour", {0}, {{0, Desc(0, 6, 4, 0)}}, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, {0}},
        BlockCase{"LodSixteenStays", {0}, {{0, Desc(0, 5, 0, 16.0f)}}, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, {0}},
        BlockCase{"LodBeyondSixteenDropped", {0}, {{0, Desc(0, 5, 0, 16.5f)}}, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, {0}},
        BlockCase{"BorderAddressing", {0}, {{0, Desc(0x08, 5, 0, 0)}}, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, {0}},
        BlockCase{"ClampAddressing", {0}, {{0, Desc(0x07, 5, 0, 0)}}, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, {0}},
        BlockCase{"EmptyStageSamplerUnsanitised", {}, {{1, Desc(0, 5, 0, 20.0f)}}, 1, 1, kIncludeEmptyStages, 0, 0,
                  1, 0, 0, 1, 0, 0, {1}},
        BlockCase{"FromStageFive", {5, 7}, {}, 5, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, {5, 7}}),
    test_support::CaseNameFrom(&BlockCase::name));

TEST(StateBlockValues, StoresThePackedSamplerSettingsOfEachStage)
{
    bdTexture texture = MakeTexture(0x2000);
    bdTexture* table[2] = {nullptr, &texture};
    // U clamped, V bordered, W wrapped; anisotropic 8; LOD 2.5.
    SamplerDesc samplers[2] = {Desc(0, 5, 0, 0), Desc(0x01 | 0x10, 6, 8, 2.5f, 0x80FF0000)};
    alignas(8) uint8_t bytes[128] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    ASSERT_GT(BuildStateBlock(table, samplers, 0, 2, r, sizeof bytes, 0, 0, 0), 0u);
    const TextureStatesView v(r);
    ASSERT_EQ(v.t, 1u);
    EXPECT_EQ(v.stagesT[0], 1);
    ASSERT_EQ(v.a, 1u);
    EXPECT_EQ(v.valuesA[0], (D3DTADDRESS_CLAMP - 1) << 4 | (D3DTADDRESS_BORDER - 1) << 2 | (D3DTADDRESS_WRAP - 1));
    ASSERT_EQ(v.f, 1u);
    EXPECT_EQ(v.valuesF[0], D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(v.valuesF[1], D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(v.valuesF[2], D3DTEXF_LINEAR);
    ASSERT_EQ(v.x, 1u);
    EXPECT_EQ(v.valuesX[0], 8);
    ASSERT_EQ(v.l, 1u);
    EXPECT_EQ(RecordF32(r, v.wordsL), 2.5f);
    ASSERT_EQ(v.b, 1u);
    EXPECT_EQ(RecordU32(r, v.wordsB), 0x80FF0000u);
    EXPECT_EQ(RecordPtr(r, v.words), texture.current);
}

TEST(StateBlockFromSlots, CoversTheLowestToTheHighestSetSlot)
{
    bdTexture a = MakeTexture(0x3000), b = MakeTexture(0x4000);
    bdTexture* slots[16] = {};
    EXPECT_EQ(BuildStateBlockFromSlots(slots, nullptr, nullptr, 0, kIncludeEmptyStages, 0, 0), 0u);
    slots[3] = &a;
    slots[7] = &b;
    alignas(8) uint8_t bytes[128] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    ASSERT_GT(BuildStateBlockFromSlots(slots, nullptr, r, sizeof bytes, kIncludeEmptyStages, 0, 0), 0u);
    const TextureStatesView all(r);
    EXPECT_EQ(std::vector<uint8_t>(all.stagesT, all.stagesT + all.t), (std::vector<uint8_t>{3, 4, 5, 6, 7}));
    ASSERT_GT(BuildStateBlockFromSlots(slots, nullptr, r, sizeof bytes, 0, 0, 0), 0u);
    const TextureStatesView some(r);
    EXPECT_EQ(std::vector<uint8_t>(some.stagesT, some.stagesT + some.t), (std::vector<uint8_t>{3, 7}));
    // Samplers are one a slot: slot 7's settings reach stage 7.
    SamplerDesc samplers[16];
    for (SamplerDesc& s : samplers)
        SamplerDesc::Init(&s);
    samplers[7] = Desc(0, 2, 0, 0);
    ASSERT_GT(BuildStateBlockFromSlots(slots, samplers, r, sizeof bytes, 0, 0, 0), 0u);
    const TextureStatesView withFilter(r);
    ASSERT_EQ(withFilter.f, 1u);
    EXPECT_EQ(withFilter.stagesF[0], 7);
}

TEST(StateBlockPatch, RewritesOnlyTheEntriesTheBlockHasAndNeverGrows)
{
    bdTexture first = MakeTexture(0x5000, 0, 2), second = MakeTexture(0x6000), replacement = MakeTexture(0x7000);
    bdTexture* table[4] = {nullptr, &first, nullptr, &second};
    alignas(8) uint8_t bytes[128] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    const uint32_t size = BuildStateBlock(table, nullptr, 0, 4, r, sizeof bytes, 0, 0, 0);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(StateBlock::FindTextureStage(r, 3), 1u);
    EXPECT_EQ(StateBlock::FindTextureStage(r, 2), 2u) << "absent: the texture count";
    std::vector<uint8_t> before(bytes, bytes + sizeof bytes);
    const SamplerDesc patch = Desc(0x01, 6, 4, 3.0f);
    EXPECT_EQ(StateBlock::SetTexture(r, &replacement, 2, &patch), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), before) << "an absent stage changes nothing";

    EXPECT_EQ(StateBlock::SetTexture(r, &replacement, 1, &patch), 1);
    const TextureStatesView v(r);
    EXPECT_EQ(4u * RecordU8(r, 7), size) << "the block never grows";
    EXPECT_EQ(RecordPtr(r, v.words), replacement.current);
    ASSERT_EQ(v.f, 1u);
    EXPECT_EQ(v.valuesF[0], D3DTEXF_ANISOTROPIC) << "the listed filter is rewritten";
    EXPECT_EQ(v.a, 0u) << "no addressing entry is added";
    EXPECT_EQ(v.l, 0u) << "no LOD entry is added";
    EXPECT_EQ(RecordPtr(r, v.words + P), second.current) << "the other stage keeps its texture";

    EXPECT_EQ(StateBlock::SetTexture(r, nullptr, 3, nullptr), 1);
    EXPECT_EQ(RecordPtr(r, v.words + P), static_cast<void*>(bdGetWhiteTextureDevice()));
}

TEST(StateBlockPatch, PatchesAddressingBorderAndAnisotropyButNotTheLodBias)
{
    bdTexture texture = MakeTexture(0x5000);
    bdTexture* table[1] = {&texture};
    alignas(8) uint8_t bytes[128] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    ASSERT_GT(BuildStateBlock(table, nullptr, 0, 1, r, sizeof bytes, 0, 0, 0x1F), 0u);
    const TextureStatesView v(r);
    // Anisotropic without anisotropy is sanitised to the default filter: nothing of it is patched.
    const SamplerDesc plain = Desc(0, 6, 0, 3.0f);
    ASSERT_EQ(StateBlock::SetTexture(r, &texture, 0, &plain), 1);
    EXPECT_EQ(v.valuesX[0], 1);
    EXPECT_EQ(v.valuesA[0], kAddressWrapAll);
    const SamplerDesc anisotropic = Desc(0x08, 6, 9, 3.0f, 0x12345678);
    ASSERT_EQ(StateBlock::SetTexture(r, &texture, 0, &anisotropic), 1);
    EXPECT_EQ(v.valuesA[0], (D3DTADDRESS_BORDER - 1) << 4);
    EXPECT_EQ(RecordU32(r, v.wordsB), 0x12345678u);
    EXPECT_EQ(v.valuesX[0], 9);
    EXPECT_EQ(RecordF32(r, v.wordsL), 0.0f) << "the LOD bias is never patched";
}

bdRenderStateDescription State(int kind, int value, int extra = 0)
{
    return bdRenderStateDescription{value, extra, kind};
}

TEST(RenderStateList, LeavesOutWhatEqualsTheReferenceAndExpandsTheRest)
{
    RenderStateReference reference[kRenderStateKinds] = {};
    reference[kRsDepthWrite] = {1, 0};
    reference[kRsAlphaTest] = {kCompareAlways, 0};
    const bdRenderStateDescription same[2] = {State(kRsDepthWrite, 1), State(kRsAlphaTest, kCompareAlways)};
    EXPECT_EQ(BuildRenderStatesCommand(same, reference, 2, nullptr, 0), 0u);
    EXPECT_EQ(BuildRenderStatesCommand(same, nullptr, 2, nullptr, 0), RecordLayout::StatesLength(P, 2));

    const bdRenderStateDescription list[4] = {State(kRsDepthWrite, 0), State(kRsAlphaTest, kCompareLess, 128),
                                              State(kRsBlendMode, 1), State(30, 1)};
    const uint32_t size = BuildRenderStatesCommand(list, reference, 4, nullptr, 0);
    EXPECT_EQ(size, RecordLayout::StatesLength(P, 1 + 3 + 2)) << "kinds of 25 and above cost nothing";
    EXPECT_EQ(RecordLayout::StatesLength(4, 6), 8u * 6 + 4);
    std::vector<uint64_t> bytes(size / 8 + 1);
    auto* r = reinterpret_cast<RenderCommand*>(bytes.data());
    ASSERT_EQ(BuildRenderStatesCommand(list, reference, 4, r, size), size);
    EXPECT_EQ(RecordOpcode(r), RenderCmd_SetRenderStates);
    EXPECT_EQ(RecordU8(r, 1), 6u);
    // Each pair as the display translates it, {value, index}.
    bdCacheSlotValue expected[6];
    int n = 0;
    for (int i = 0; i < 3; ++i)
        n += bdTranslateBlendMode(&list[i], expected + n, 6 - n);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(RecordU32(r, 2 + 8 * i), expected[i].value) << i;
        EXPECT_EQ(RecordU32(r, 6 + 8 * i), uint32_t(expected[i].slot)) << i;
    }
    EXPECT_EQ(RecordU32(r, 6 + 8), uint32_t(kSlotAlphaTest));
}

TEST(RenderStateList, StopsBeforeItsCountWouldPassItsWidth)
{
    // 70 two-pair descriptions would need 140 pairs.
    std::vector<bdRenderStateDescription> list(70, State(kRsBlendMode, 1));
    test_support::MessageCapture messages;
    const uint32_t size = BuildRenderStatesCommand(list.data(), nullptr, uint32_t(list.size()), nullptr, 0);
    EXPECT_EQ(size, RecordLayout::StatesLength(P, 126));
    EXPECT_EQ(messages.CountStartingWith("BuildRenderStatesCommand:"), 1);
    std::vector<uint64_t> bytes(size / 8 + 1);
    auto* r = reinterpret_cast<RenderCommand*>(bytes.data());
    ASSERT_EQ(BuildRenderStatesCommand(list.data(), nullptr, uint32_t(list.size()), r, size), size);
    EXPECT_EQ(RecordU8(r, 1), 126u);
}

TEST(RenderStateList, StoredEntriesAreReadAsKindValueSecondAndAtMostThirtyOne)
{
    const bdRenderStateListEntry stored[2] = {{kRsAlphaTest, kCompareLess, 100}, {kRsDepthWrite, 0, 0}};
    const bdRenderStateDescription same[2] = {State(kRsAlphaTest, kCompareLess, 100), State(kRsDepthWrite, 0)};
    alignas(8) uint8_t a[64] = {}, b[64] = {};
    ASSERT_EQ(BuildRenderStatesFromList(stored, 2, nullptr, reinterpret_cast<RenderCommand*>(a), sizeof a),
              BuildRenderStatesCommand(same, nullptr, 2, reinterpret_cast<RenderCommand*>(b), sizeof b));
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);

    std::vector<bdRenderStateListEntry> many(40, bdRenderStateListEntry{kRsDepthWrite, 0, 0});
    test_support::MessageCapture messages;
    EXPECT_EQ(BuildRenderStatesFromList(many.data(), 40, nullptr, nullptr, 0), RecordLayout::StatesLength(P, 31));
    EXPECT_EQ(messages.CountStartingWith("BuildRenderStatesFromList:"), 1);
}

TEST(StateBlockAppend, BothRunsRecordTheBlockAndTheListBackToBack)
{
    bdTexture texture = MakeTexture(0xA000, 0, 2);
    bdTexture* table[2] = {nullptr, &texture};
    const bdRenderStateDescription states[2] = {State(kRsDepthWrite, 0), State(kRsBlendMode, 1)};
    RenderCommand* block = nullptr;
    RenderCommand* list = nullptr;
    RenderCommandWriter w;
    auto record = [&]() {
        block = AppendStateBlock(w, table, nullptr, 0, 2, 0, 0, 0);
        EXPECT_EQ(AppendStateBlock(w, table, nullptr, 0, 1, 0, 0, 0), nullptr) << "no block without a texture";
        list = AppendRenderStates(w, states, nullptr, 2);
    };
    record();
    const uint32_t measured = w.position;
    ASSERT_NE(w.Allocate(), nullptr);
    record();
    EXPECT_EQ(w.position, measured);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(RecordOpcode(block), RenderCmd_TextureStates);
    EXPECT_EQ(RecordBytes(list), RecordBytes(block) + GetCommandLength(block));
    EXPECT_EQ(RecordOpcode(list), RenderCmd_SetRenderStates);
    EXPECT_EQ(RecordU8(list, 1), 3u);
    bkFree(w.data, 0);
}

class ApplySamplerBlock : public render_test::RenderFixture {};

TEST_F(ApplySamplerBlock, StoresTheBlocksSettingsAsDefaultsAndForcesThem)
{
    bdTexture zero = MakeTexture(0x8000), two = MakeTexture(0x9000);
    bdTexture* table[3] = {&zero, nullptr, &two};
    SamplerDesc samplers[3] = {Desc(0x08, 2, 0, 1.0f, 0xFF), Desc(0, 5, 0, 0), Desc(0, 5, 0, 0)};
    alignas(8) uint8_t bytes[128] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    ASSERT_GT(BuildStateBlock(table, samplers, 0, 3, r, sizeof bytes, 0, 0, 0), 0u);
    RenderStateCache& cache = Context().cache;
    auto* held = reinterpret_cast<IDirect3DBaseTexture9*>(0xABC0);
    cache.requestedTextures[2] = held;
    cache.textureForcedMask = cache.addressing.forcedMask = cache.filter.forcedMask = 0;
    cache.border.forcedMask = cache.anisotropy.forcedMask = cache.bias.forcedMask = 0;
    cache.addressing.defaults[2] = 0x3F;
    cache.anisotropy.defaults[2] = 7;
    Context().ApplySamplerBlock(r, 0x4);

    EXPECT_EQ(cache.requestedTextures[0], zero.current);
    EXPECT_EQ(cache.defaultTextures[0], zero.current) << "the context's default for its playback";
    EXPECT_EQ(cache.requestedTextures[2], held) << "a skipped stage keeps its texture";
    EXPECT_NE(cache.defaultTextures[2], two.current);
    bdFilter linear{}, preset{};
    RenderStateCache::SetFilterPreset(&linear, 2);
    RenderStateCache::SetFilterPreset(&preset, 5);
    EXPECT_EQ(cache.filter.defaults[0], linear);
    EXPECT_EQ(cache.filter.requested[0], linear);
    EXPECT_EQ(cache.addressing.defaults[0], (D3DTADDRESS_BORDER - 1) << 4);
    EXPECT_EQ(cache.border.requested[0], 0xFFu);
    EXPECT_EQ(cache.bias.requested[0], cache.bias.DefaultOf(0)) << "the block's LOD bias is not applied";
    // Stage 2 lists nothing of its own: wrap, preset 5, border 0, anisotropy 1, even when skipped.
    EXPECT_EQ(cache.addressing.defaults[2], kAddressWrapAll);
    EXPECT_EQ(cache.addressing.requested[2], kAddressWrapAll);
    EXPECT_EQ(cache.filter.defaults[2], preset);
    EXPECT_EQ(cache.border.defaults[2], 0u);
    EXPECT_EQ(cache.anisotropy.defaults[2], 1);
    const uint32_t stages = 0x5;
    EXPECT_EQ(cache.textureForcedMask, stages);
    EXPECT_EQ(cache.addressing.forcedMask, stages);
    EXPECT_EQ(cache.filter.forcedMask, stages);
    EXPECT_EQ(cache.border.forcedMask, stages);
    EXPECT_EQ(cache.anisotropy.forcedMask, stages);
    EXPECT_EQ(cache.bias.forcedMask, stages);
}

} // namespace
