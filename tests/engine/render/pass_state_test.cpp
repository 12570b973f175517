// Pass states, draw-item constants, slot items, draw items and pass tables over compiled
// materials of Wine's Direct3D 9 shaders: constant blocks filled from the shader and the pass,
// a named constant set in a draw item's overrides by stage, the texture rules of a state block
// by level, the kind a slot item takes, the draw item's own overrides, pass tables with their
// pairs in material order and the appearances' shared pass states, and what each release
// gives back.

#include "display/materials/material_appearance.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/render/pass_state.h"
#include "material_fixture.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace material_fixture;

test_support::StoredMaterialSlot Slot(uint8_t stage, uint16_t flags, uint32_t textureHash = 0)
{
    test_support::StoredMaterialSlot slot;
    slot.stage = stage;
    slot.flags = flags;
    slot.textureHash = textureHash;
    slot.filter = 5;
    return slot;
}

// Texture records whose device words are only told apart, never bound.
struct FakeTextures {
    bdTexture records[4] = {};
    FakeTextures()
    {
        for (int i = 0; i < 4; ++i)
            records[i].current = reinterpret_cast<IDirect3DBaseTexture9*>(uintptr_t(0x1000 * (i + 1)));
    }
    bdTexture* operator[](int i) { return &records[i]; }
};

// The device words of a texture state record by stage, 0 for an unlisted stage.
void* DeviceAtStage(const RenderCommand* textures, uint32_t stage)
{
    const TextureStatesView view(textures);
    const uint32_t i = TextureStatesView::Find(view.stagesT, view.t, stage);
    return i < view.t ? RecordPtr<void>(textures, view.words + i * P) : nullptr;
}

std::vector<uint8_t> Bytes(uint32_t size)
{
    return std::vector<uint8_t>(size + 64, 0xCD);
}

// ---- Constants ----------------------------------------------------------------------------

struct ListCase {
    const char* name;
    int descriptor;  // index into the vertex shader's descriptors, -1 for one of another shader
    int list;
    bool inList;
};
void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}
class DescriptorInList : public testing::TestWithParam<ListCase> {};

TEST_P(DescriptorInList, ByItsPlaceInTheShadersDescriptors)
{
    const ListCase& c = GetParam();
    WithShaders([&](const Shaders& s) {
        const bdConstantDescriptor* d = c.descriptor >= 0 ? &s.vertex->descriptors[c.descriptor] : &s.pixel->descriptors[0];
        EXPECT_EQ(ConstantDescriptorInList(s.vertex, d, c.list), c.inList);
    });
}

// The vertex shader's lists: 0 = {cPass}, 2 = {cTint, cScale}, 4 = {cObject}; list 1 is empty.
const ListCase kListCases[] = {
    {"FirstOfList", 1, 2, true},
    {"LastOfList", 2, 2, true},
    {"PastTheList", 3, 2, false},
    {"BeforeTheList", 0, 2, false},
    {"EmptyList", 1, 1, false},
    {"AnotherShadersDescriptor", -1, 2, false},
};
INSTANTIATE_TEST_SUITE_P(Lists, DescriptorInList, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(PassConstants, ComeFromTheShaderThenFromThePassEntriesOfTheList)
{
    WithShaders([](const Shaders& s) {
        MaterialFixture m(Techniques{{{s.vertex, s.pixel}}});
        bdMaterialPass& pass = m.passes[0][0];
        // The shader's own registers of cTint and cScale hold defaults.
        const bdConstantDescriptor& tint = s.vertex->descriptors[1];
        for (uint32_t r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                s.vertex->own.storage[tint.firstRegister - s.vertex->registerBase + r][k] = -1.0f - float(r);
        ASSERT_NE(s.vertex->own.storage, nullptr);
        alignas(8) uint8_t bytes[256] = {};
        auto* block = reinterpret_cast<bdConstantBlockHeader*>(bytes);
        bdConstantBlockHeader::Init(block, nullptr, 0, tint.firstRegister, 3);
        // Without entries: the shader's values.
        EXPECT_EQ(FillPassConstants(s.vertex, 2, pass.vertexValues, pass.vertexValueCount, nullptr, 0, block), 1);
        EXPECT_EQ(block->data[2][0], -3.0f);
        // With the pass's entries: only those of list 2 reach the block (cPass and cObject do not).
        EXPECT_EQ(FillPassConstants(s.vertex, 2, pass.vertexValues, pass.vertexValueCount, pass.vertexConstants,
                                    pass.vertexConstantCount, block),
                  1);
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_EQ(block->data[r][0], pass.vertexValues[pass.vertexConstants[1].offset + r][0]) << r;
        // An entry whose values lie past the pass's values is left out.
        bdMaterialConstant past = pass.vertexConstants[1];
        past.offset = pass.vertexValueCount;
        block->data[0][0] = 42.0f;
        FillPassConstants(s.vertex, 2, pass.vertexValues, pass.vertexValueCount, &past, 1, block);
        EXPECT_EQ(block->data[0][0], -1.0f) << "the shader's value, not one read past the values";
    });
}

// A two-pass technique whose passes both use cObject (vertex) and cGlow (pixel) at level 4,
// drawn through its own draw item.
struct ObjectItem {
    MaterialFixture m;
    std::vector<uint8_t> compiledBytes;
    RenderCommand* compiled = nullptr;
    std::vector<uint8_t> itemBytes;
    RenderCommand* item = nullptr;

    explicit ObjectItem(const Shaders& s) : m(Techniques{{{s.vertex, s.pixel, 0x200}, {s.vertex, s.pixel, 0x200}}})
    {
        uint32_t size = 0;
        compiledBytes = Compile(&m.material, &size);
        compiled = AsRecord(compiledBytes);
        const uint32_t itemSize = WriteDrawItemCommand(compiled, nullptr, 0, nullptr);
        itemBytes = Bytes(itemSize);
        item = reinterpret_cast<RenderCommand*>(itemBytes.data());
        EXPECT_EQ(WriteDrawItemCommand(compiled, item, itemSize, nullptr), itemSize);
    }
    RenderCommand* Override(uint32_t pass) const
    {
        return DrawItem::FindOverrideForPass(compiled, RecordBytes(item) + L::DrawItemHeader(P), &m.passes[0][pass]);
    }
    float Vertex(uint32_t pass) const { return PassState::GetVertexConstants(Override(pass))->data[0][0]; }
    float Pixel(uint32_t pass) const { return PassState::GetPixelConstants(Override(pass))->data[0][0]; }
};

struct ConstantSetCase {
    const char* name;
    const char* constant;
    uint32_t stage;
    bool result;
    bool vertexWritten;
    bool pixelWritten;
};
void PrintTo(const ConstantSetCase& c, std::ostream* os)
{
    *os << c.name;
}
class SetConstant : public testing::TestWithParam<ConstantSetCase> {};

TEST_P(SetConstant, WritesTheUsesOfTheSelectedStageInEveryPass)
{
    const ConstantSetCase& c = GetParam();
    WithShaders([&](const Shaders& s) {
        ObjectItem o(s);
        const uint8_t* table = CompiledMaterial::ConstantTableOf(o.compiled, kLevelObject);
        ASSERT_NE(table, nullptr);
        const float before[2][2] = {{o.Vertex(0), o.Pixel(0)}, {o.Vertex(1), o.Pixel(1)}};
        const uint16_t index = c.constant != nullptr ? uint16_t(ConstantTable::Find(table, HashName(c.constant))) : 0xFFFF;
        const float values[4] = {77.0f, 1.0f, 2.0f, 3.0f};
        EXPECT_EQ(DrawItem::SetConstant(table, o.item, &index, values, c.stage), c.result);
        for (uint32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(o.Vertex(p), c.vertexWritten ? 77.0f : before[p][0]) << "pass " << p;
            EXPECT_EQ(o.Pixel(p), c.pixelWritten ? 77.0f : before[p][1]) << "pass " << p;
        }
        // The compiled material's own defaults never change.
        uint8_t* base = CompiledMaterial::DefaultOverrides(o.compiled);
        const RenderCommand* defaults = DrawItem::FindOverrideForPass(o.compiled, base, &o.m.passes[0][0]);
        EXPECT_EQ(PassState::GetVertexConstants(defaults)->data[0][0], before[0][0]);
    });
}

const ConstantSetCase kSetCases[] = {
    {"AllStagesOfAVertexConstant", "cObject", DrawItem::kAllStages, true, true, false},
    {"VertexStageOfAVertexConstant", "cObject", 0, true, true, false},
    {"PixelStageOfAVertexOnlyConstant", "cObject", 1, false, false, false},
    {"PixelStageOfAPixelConstant", "cGlow", 1, true, false, true},
    {"VertexStageOfAPixelOnlyConstant", "cGlow", 0, false, false, false},
    {"NotFound", nullptr, DrawItem::kAllStages, false, false, false},
};
INSTANTIATE_TEST_SUITE_P(Stages, SetConstant, testing::ValuesIn(kSetCases),
                         [](const testing::TestParamInfo<ConstantSetCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DrawItems, CarryTheirOwnOverridesAndAReferenceOnTheMaterial)
{
    WithShaders([](const Shaders& s) {
        ObjectItem o(s);
        const uint32_t areaWords = RecordU16(o.compiled, 8);
        ASSERT_NE(areaWords, 0u);
        EXPECT_EQ(RecordU32(o.item, L::DrawItemLengthField(P)), L::DrawItemHeader(P) + 4 * areaWords);
        EXPECT_EQ(RecordOpcode(o.item), RenderCmd_DrawItem);
        EXPECT_EQ(RecordPtr<RenderCommand>(o.item, L::DrawItemMaterial(P)), o.compiled);
        EXPECT_EQ(CompiledMaterial::References(o.compiled), 2u) << "the compile's and the item's";
        // Each override lies at the compiled material's offset, holds the same values, and its
        // constant data is the item's own.
        uint8_t* base = CompiledMaterial::DefaultOverrides(o.compiled);
        uint8_t* data = RecordBytes(o.item) + L::DrawItemHeader(P);
        ASSERT_EQ(CompiledMaterial::PairCount(o.compiled), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t offset = CompiledMaterial::PairOffset(o.compiled, i);
            auto* mine = reinterpret_cast<RenderCommand*>(data + offset);
            auto* defaults = reinterpret_cast<RenderCommand*>(base + offset);
            EXPECT_EQ(RecordOpcode(mine), RenderCmd_StateBlock);
            EXPECT_EQ(RecordU32(mine, L::BlockSlot), 0u);
            const bdConstantBlockHeader* v = PassState::GetVertexConstants(mine);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(v->data), reinterpret_cast<const uint8_t*>(v) + L::ConstHeader(P));
            EXPECT_EQ(v->data[0][0], PassState::GetVertexConstants(defaults)->data[0][0]);
            EXPECT_EQ(PassState::GetStateBlock(mine), nullptr);
        }
        // Releasing the item's constants clears only its own blocks.
        DrawItem::ReleaseConstants(o.item);
        EXPECT_EQ(PassState::GetVertexConstants(o.Override(0))->data, nullptr);
        EXPECT_EQ(PassState::GetPixelConstants(o.Override(1))->data, nullptr);
        EXPECT_NE(PassState::GetVertexConstants(reinterpret_cast<RenderCommand*>(base))->data, nullptr);

        // No override area: no item.
        MaterialFixture plain(Techniques{{{s.plainVertex, s.repeatPixel}}});
        uint32_t size = 0;
        std::vector<uint8_t> bytes = Compile(&plain.material, &size);
        EXPECT_EQ(WriteDrawItemCommand(AsRecord(bytes), nullptr, 0, nullptr), 0u);
        EXPECT_EQ(WriteDrawItemCommand(nullptr, nullptr, 0, nullptr), 0u);
    });
}

// ---- Pass states ----------------------------------------------------------------------------

TEST(PassStates, HoldOnlyWhatTheLevelBindsAndKeepTheWriterContract)
{
    WithShaders([](const Shaders& s) {
        // No bindings, no constants, and no render states.
        MaterialFixture bare(Techniques{{{s.plainVertex, s.repeatPixel}}});
        bdMaterialPass& pass = bare.passes[0][0];
        EXPECT_EQ(WriteMaterialPassState(&pass, kLevelMaterial, 0, nullptr, 0, false, true, nullptr, 0, 0, nullptr), 0u);
        PassStateSource source;
        source.pass = &pass;
        source.level = kLevelAppearance;
        source.writeEmpty = true;
        source.renderStates = true;
        const uint32_t empty = WritePassState(source, nullptr, 0, 0, nullptr);
        EXPECT_EQ(empty, L::BlockHeader(P));
        std::vector<uint8_t> bytes = Bytes(64);
        auto* out = reinterpret_cast<RenderCommand*>(bytes.data());
        EXPECT_EQ(WritePassState(source, out, 64, 0, nullptr), empty);
        EXPECT_EQ(RecordOpcode(out), RenderCmd_StateBlock);
        EXPECT_EQ(RecordU8(out, 1), 0u);
        EXPECT_EQ(RecordU16(out, 2), empty / 4);
        EXPECT_EQ(RecordU32(out, L::BlockSlot), 1u) << "level 3 binds constant slot 1";

        // An offset that disagrees with the destination's alignment: the size, nothing stored.
        std::vector<uint8_t> other = Bytes(64);
        EXPECT_EQ(WritePassState(source, reinterpret_cast<RenderCommand*>(other.data()), 64, 2, nullptr), empty);
        EXPECT_EQ(other[0], 0xCD);
        // Too little room: the size, nothing stored.
        EXPECT_EQ(WritePassState(source, reinterpret_cast<RenderCommand*>(other.data()), empty - 4, 0, nullptr), empty);
        EXPECT_EQ(other[0], 0xCD);
    });
}

// The display marks a pass whose shaders take per-object (list-3) constants with pass flag
// 0x2000 as it lays out the instances; the level-2 block of such a pass still carries the
// pass's render states, as every pass's does.
TEST(PassStates, APassWithPerObjectConstantsKeepsItsRenderStatesAtTheMaterialLevel)
{
    WithShaders([](const Shaders& s) {
        for (const uint16_t mark : {uint16_t(0), kPassPerObjectConstants}) {
            SCOPED_TRACE(mark != 0 ? "marked for per-object constants" : "unmarked");
            PassShape shape{s.vertex, s.pixel};
            shape.states = {{kRsAlphaBlend, 1, 0}, {kRsBlendMode, 7, 0}};
            MaterialFixture m(Techniques{{shape}});
            bdMaterialPass& pass = m.passes[0][0];
            ASSERT_EQ(pass.stateCount, 2);
            pass.flags = uint16_t(pass.flags | mark);
            const uint32_t withStates =
                WriteMaterialPassState(&pass, kLevelMaterial, 0, nullptr, 0, false, true, nullptr, 0, 0, nullptr);
            const uint32_t withoutStates =
                WriteMaterialPassState(&pass, kLevelMaterial, 0, nullptr, 0, false, false, nullptr, 0, 0, nullptr);
            EXPECT_GT(withStates, withoutStates) << "the render states are in the block";
        }
    });
}

TEST(PassStates, TexturesByBindingFlagAndLevel)
{
    WithShaders([](const Shaders& s) {
        FakeTextures t;
        // Stage 0 caller texture, 1 vertex texture (left out), 2 special kind (white), 3 a caller
        // binding that names a texture of its own (taken from the caller all the same).
        PassShape shape{s.plainVertex, s.repeatPixel};
        shape.slots = {Slot(0, kSlotCallerTexture), Slot(1, kSlotVertexTexture | kSlotCallerTexture),
                       Slot(2, kSlotScreenCopy | kSlotCallerTexture), Slot(3, kSlotCallerTexture, test_support::PackedNameHash("stone"))};
        MaterialFixture m(Techniques{{shape}});
        PassStateSource source;
        source.pass = &m.passes[0][0];
        source.level = kLevelAppearance;
        source.bindingCount = 4;
        bdTexture* given[4] = {t[0], t[1], t[2], nullptr};
        source.textures = given;
        source.textureCount = 4;
        const uint32_t size = WritePassState(source, nullptr, 0, 0, nullptr);
        std::vector<uint8_t> bytes = Bytes(size);
        auto* out = reinterpret_cast<RenderCommand*>(bytes.data());
        ASSERT_EQ(WritePassState(source, out, size, 0, nullptr), size);
        const RenderCommand* textures = PassState::GetStateBlock(out);
        ASSERT_NE(textures, nullptr);
        EXPECT_EQ(DeviceAtStage(textures, 0), t[0]->current);
        EXPECT_EQ(DeviceAtStage(textures, 2), bdGetWhiteTexture()->current) << "a placeholder for the special kind";
        EXPECT_EQ(DeviceAtStage(textures, 3), nullptr) << "a caller binding without a given texture is left out";
        // Stage 1's binding is left out; the stage lies inside the range, so it is listed empty.
        EXPECT_NE(DeviceAtStage(textures, 1), t[1]->current);

        // The skip mask of the technique leaves stage 0 out.
        CompileOptions options;
        CompileOptions::Reset(&options);
        options.skips[0] = {0x1, 0};
        options.skipCount = 1;
        std::vector<uint8_t> skipped = Bytes(size);
        auto* skippedOut = reinterpret_cast<RenderCommand*>(skipped.data());
        const uint32_t skippedSize = WritePassState(source, nullptr, 0, 0, &options);
        ASSERT_LE(skippedSize, size);
        WritePassState(source, skippedOut, skippedSize, 0, &options);
        EXPECT_EQ(DeviceAtStage(PassState::GetStateBlock(skippedOut), 0), nullptr);

        // Level 2 takes none of these caller bindings.
        source.level = kLevelMaterial;
        source.writeEmpty = false;
        EXPECT_EQ(WritePassState(source, nullptr, 0, 0, nullptr), 0u);
    });
}

// ---- Slot items -------------------------------------------------------------------------------

struct FindCase {
    const char* name;
    std::vector<uint16_t> passFlags;
    int slot;
    bool fallback;
    int expected;  // pass index, -1 for none
};
void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.name;
}
class FindSlotPassCases : public testing::TestWithParam<FindCase> {};

TEST_P(FindSlotPassCases, ThePassServingTheSlot)
{
    const FindCase& c = GetParam();
    std::vector<bdMaterialPass> passes(c.passFlags.size());
    for (size_t i = 0; i < passes.size(); ++i)
        passes[i].flags = c.passFlags[i];
    bdMaterialTechnique technique{};
    technique.passes = passes.data();
    technique.passCount = uint16_t(passes.size());
    const bdMaterialPass* found = FindSlotPass(&technique, c.slot, c.fallback);
    EXPECT_EQ(found, c.expected >= 0 ? &passes[size_t(c.expected)] : nullptr);
}

const FindCase kFindCases[] = {
    {"UnflaggedPassServesEverySlot", {0}, 2, false, 0},
    {"FlaggedPassOfTheSlot", {0x200, 0x800}, 2, false, 1},
    {"NoPassOfTheSlot", {0x200}, 1, false, -1},
    {"FallbackToTheFirstPresentSlot", {0x800, 0x400}, 0, true, 1},
    {"NoPassesAtAll", {}, 0, true, -1},
};
INSTANTIATE_TEST_SUITE_P(Slots, FindSlotPassCases, testing::ValuesIn(kFindCases),
                         [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

enum class SlotShape {
    OnePass,
    TwoChained,
    Repeated,
    ObjectPasses,
    SomeObjectPasses,
    CallerTextures,
    SomeCallerTextures,
};

struct SlotKindCase {
    const char* name;
    SlotShape shape;
    uint16_t materialFlags;
    uint32_t bindingTextures;
    uint8_t kind;  // 0: no item
};
void PrintTo(const SlotKindCase& c, std::ostream* os)
{
    *os << c.name;
}
class SlotItemKinds : public testing::TestWithParam<SlotKindCase> {};

TEST_P(SlotItemKinds, TheKindFollowsTexturesChainsRepeatsAndOverrides)
{
    const SlotKindCase& c = GetParam();
    WithShaders([&](const Shaders& s) {
        FakeTextures t;
        PassShape plain{s.plainVertex, s.repeatPixel, 0x200};
        PassShape object{s.vertex, s.pixel, 0x200};
        PassShape textured{s.plainVertex, s.repeatPixel, 0x200};
        textured.slots = {Slot(0, kSlotCallerTexture), Slot(1, kSlotCallerTexture)};
        Techniques techniques;
        switch (c.shape) {
        case SlotShape::OnePass: techniques = {{plain}}; break;
        case SlotShape::TwoChained: techniques = {{plain, plain}}; break;
        case SlotShape::Repeated: plain.repeat = 3, techniques = {{plain}}; break;
        case SlotShape::ObjectPasses: techniques = {{object}, {object}}; break;
        case SlotShape::SomeObjectPasses: techniques = {{object}, {plain}}; break;
        case SlotShape::CallerTextures: techniques = {{textured}, {textured}}; break;
        case SlotShape::SomeCallerTextures: techniques = {{textured}, {plain}}; break;
        }
        MaterialFixture m(techniques);
        m.material.flags = c.materialFlags;
        bdTexture* textures[2] = {t[0], t[1]};
        MeshPartBinding binding;
        binding.material = &m.material;
        binding.textureCount = c.bindingTextures;
        binding.textures = textures;
        const uint32_t size = WritePassCommandList(0, binding, 5, true, nullptr, nullptr, 0, nullptr);
        if (c.kind == 0) {
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(m.material.compiled, nullptr) << "no reference is kept";
            return;
        }
        ASSERT_NE(size, 0u);
        auto* compiled = static_cast<RenderCommand*>(m.material.compiled);
        ASSERT_NE(compiled, nullptr);
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u) << "the measuring run's, kept for the record";
        std::vector<uint8_t> bytes = Bytes(size);
        auto* item = reinterpret_cast<RenderCommand*>(bytes.data());
        ASSERT_EQ(WritePassCommandList(0, binding, 5, true, nullptr, item, size, nullptr), size);
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u);
        EXPECT_EQ(RecordOpcode(item), c.kind);
        EXPECT_EQ(RecordU8(item, 1), m.material.techniqueCount);
        EXPECT_EQ(4u * RecordU8(item, 2), size);
        EXPECT_EQ(RecordU16(item, 6), 5u);
        EXPECT_EQ(RecordPtr<RenderCommand>(item, L::SlotMaterial(P)), compiled);
        for (uint32_t p = 0; p < m.material.techniqueCount; ++p) {
            EXPECT_EQ(RecordPtr<RenderCommand>(item, L::SlotPassEntry(P, p)),
                      CompiledMaterial::GetPassEntry(compiled, p, 0));
            const RenderCommand* states = RecordPtr<RenderCommand>(item, L::SlotTextureStates(P, p));
            if (states != nullptr) {
                EXPECT_EQ(RecordOpcode(states), RenderCmd_TextureStates);
                EXPECT_EQ(DeviceAtStage(states, 0), t[0]->current);
                EXPECT_EQ(DeviceAtStage(states, 1), c.bindingTextures > 1 ? t[1]->current : nullptr);
            }
        }
        ReleaseCompiledMaterial(compiled);
        EXPECT_EQ(m.material.compiled, nullptr);
    });
}

const SlotKindCase kSlotKindCases[] = {
    {"NothingPerObjectGivesNoItem", SlotShape::OnePass, 0, 0, 0},
    {"PlainPassItem", SlotShape::OnePass, kMaterialPerObjectConstants, 0, RenderCmd_SlotItem},
    {"EveryEntryWithAnOverride", SlotShape::ObjectPasses, kMaterialPerObjectConstants, 0, RenderCmd_SlotItemOverrides},
    {"SomeEntriesWithAnOverride", SlotShape::SomeObjectPasses, kMaterialPerObjectConstants, 0,
     RenderCmd_SlotItemSomeOverrides},
    {"TexturesOnEveryTechnique", SlotShape::CallerTextures, 0, 2, RenderCmd_SlotItemTextures},
    {"TexturesOnSomeTechniques", SlotShape::SomeCallerTextures, 0, 2, RenderCmd_SlotItemSomeTextures},
    {"TooFewTexturesTakeWhite", SlotShape::CallerTextures, 0, 1, RenderCmd_SlotItemTextures},
    {"ChainedPasses", SlotShape::TwoChained, kMaterialPerObjectConstants, 0, RenderCmd_SlotItemMultiPass},
    {"RepeatedPass", SlotShape::Repeated, kMaterialPerObjectConstants, 0, RenderCmd_SlotItemMultiPass},
};
INSTANTIATE_TEST_SUITE_P(Kinds, SlotItemKinds, testing::ValuesIn(kSlotKindCases),
                         [](const testing::TestParamInfo<SlotKindCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SlotItems, ATechniqueWithoutASlotPassAndAShortRoomLeaveTheReferencesAsTheyWere)
{
    WithShaders([](const Shaders& s) {
        // The third technique has no pass for any slot.
        MaterialFixture m(Techniques{{{s.plainVertex, s.repeatPixel, 0x200}}, {{s.plainVertex, s.repeatPixel, 0x400}}, {}});
        m.material.flags = kMaterialPerObjectConstants;
        RenderCommand* held = AcquireCompiledMaterial(&m.material, nullptr, nullptr);
        ASSERT_NE(held, nullptr);
        MeshPartBinding binding;
        binding.material = &m.material;
        EXPECT_EQ(WritePassCommandList(0, binding, 0, true, nullptr, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(CompiledMaterial::References(held), 1u);
        ReleaseCompiledMaterial(held);
        EXPECT_EQ(m.material.compiled, nullptr);

        // Every technique has a pass (the second falls back to slot 1's); the writing run has
        // too little room: the size, nothing stored, and both runs' references dropped.
        MaterialFixture two(Techniques{{{s.plainVertex, s.repeatPixel, 0x200}}, {{s.plainVertex, s.repeatPixel, 0x400}}});
        two.material.flags = kMaterialPerObjectConstants;
        held = AcquireCompiledMaterial(&two.material, nullptr, nullptr);
        ASSERT_NE(held, nullptr);
        binding.material = &two.material;
        const uint32_t size = WritePassCommandList(0, binding, 0, true, nullptr, nullptr, 0, nullptr);
        ASSERT_EQ(size, L::SlotEntries(P) + 2 * 2 * P);
        EXPECT_EQ(CompiledMaterial::References(held), 2u);
        std::vector<uint8_t> bytes = Bytes(size);
        EXPECT_EQ(WritePassCommandList(0, binding, 0, true, nullptr, reinterpret_cast<RenderCommand*>(bytes.data()),
                                       size - 4, nullptr),
                  size);
        EXPECT_EQ(bytes[0], 0xCD);
        EXPECT_EQ(CompiledMaterial::References(held), 1u);
        ReleaseCompiledMaterial(held);
        EXPECT_EQ(two.material.compiled, nullptr);
    });
}

// ---- Pass tables ------------------------------------------------------------------------------

// The actor library's view of a model: its materials.
class MaterialListLibrary : public ActorLibrary {
public:
    std::vector<void*> materials;
    int CollectModelMaterials(const void* model, void** out, uint32_t*, int max, int count) override
    {
        if (model != this)
            return count;
        for (size_t i = 0; i < materials.size() && count < max; ++i)
            out[count++] = materials[i];
        return count;
    }
};

TEST(PassTables, PairDrawItemsInMaterialOrderAndShareAppearancePassStates)
{
    WithShaders([](const Shaders& s) {
        const Techniques objectPasses{{{s.vertex, s.pixel, 0x200}, {s.vertex, s.pixel, 0x200}}};
        MaterialFixture a(objectPasses);
        MaterialFixture b(objectPasses);
        MaterialFixture plain(Techniques{{{s.plainVertex, s.repeatPixel}}});
        MaterialFixture notCompiled(objectPasses);
        RenderCommand* compiledA = AcquireCompiledMaterial(&a.material, nullptr, nullptr);
        RenderCommand* compiledB = AcquireCompiledMaterial(&b.material, nullptr, nullptr);
        RenderCommand* compiledPlain = AcquireCompiledMaterial(&plain.material, nullptr, nullptr);
        ASSERT_NE(compiledA, nullptr);
        ASSERT_NE(compiledB, nullptr);
        ASSERT_NE(compiledPlain, nullptr);
        const bool aHigh = compiledA > compiledB;
        RenderCommand* high = aHigh ? compiledA : compiledB;
        RenderCommand* low = aHigh ? compiledB : compiledA;

        // Without draw items: the header and the appearance slots only.
        test_support::StoredAppearance look;
        look.materialHash = a.material.header.nameHash;
        look.groups = {{{7, 0}}};
        test_support::LoadedAppearance loaded = test_support::LoadAppearance(*CurrentPackages(), look, "look");
        ASSERT_NE(loaded, nullptr);
        bdMaterialAppearance& appearance = *loaded;
        ASSERT_EQ(appearance.material, &a.material);
        bdMaterialAppearance* appearances[2] = {&appearance, nullptr};
        RenderCommand* onlyPlain[1] = {compiledPlain};
        EXPECT_EQ(WritePassTableCommand(onlyPlain, 1, appearances, 2, nullptr, 0), L::PassTablePairs(P, 2));
        EXPECT_EQ(WritePassTableCommand(onlyPlain, 1, nullptr, 0, nullptr, 0), 0u);

        // The model's materials through the actor library, the higher address first; the
        // material not compiled yet is left out, the plain one gives no draw item.
        MaterialListLibrary library;
        library.materials = {&notCompiled.material, aHigh ? &a.material : &b.material, &plain.material,
                             aHigh ? &b.material : &a.material};
        ActorLibrary* previous = SetActorLibrary(&library);
        RenderCommandWriter writer;
        writer.position = 2;
        BuildMeshPassTable(&writer, &library, appearances, 2);
        const uint32_t measured = writer.position;
        EXPECT_EQ(appearance.passStates, nullptr) << "measuring acquires nothing";
        std::vector<uint64_t> block(measured / 8 + 8, 0);
        writer.data = reinterpret_cast<uint8_t*>(block.data());
        writer.capacity = measured;
        writer.position = 2;
        RenderCommand* table = BuildMeshPassTable(&writer, &library, appearances, 2);
        SetActorLibrary(previous);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(RecordBytes(table) - writer.data, ptrdiff_t(AlignUp(2, P))) << "started on the pointer width";
        EXPECT_EQ(writer.position, measured);
        EXPECT_EQ(RecordOpcode(table), RenderCmd_SetPassTable);
        EXPECT_EQ(4u * RecordU16(table, 6), measured - AlignUp(2, P));
        ASSERT_EQ(PassTable::PairCount(table), 2u);
        EXPECT_EQ(PassTable::SlotCount(table), 2u);
        EXPECT_EQ(PassTable::PairMaterial(table, 0), low);
        EXPECT_EQ(PassTable::PairMaterial(table, 1), high);
        for (uint32_t i = 0; i < 2; ++i) {
            RenderCommand* item = PassTable::PairItem(table, i);
            EXPECT_GE(RecordBytes(item), RecordBytes(table) + L::PassTablePairs(P, 2) + 2 * 2 * P);
            EXPECT_LT(RecordBytes(item), RecordBytes(table) + 4u * RecordU16(table, 6));
            EXPECT_EQ(RecordPtr<RenderCommand>(item, L::DrawItemMaterial(P)), PassTable::PairMaterial(table, i));
            EXPECT_EQ(CompiledMaterial::References(PassTable::PairMaterial(table, i)), 2u);
        }
        EXPECT_EQ(CompiledMaterial::References(compiledPlain), 1u);
        // The appearance's pass states: one table shared by every user.
        RenderCommand* states = RecordPtr<RenderCommand>(table, L::PassTableSlots(P));
        ASSERT_NE(states, nullptr);
        EXPECT_EQ(RecordPtr<RenderCommand>(table, L::PassTableSlots(P) + P), nullptr);
        EXPECT_EQ(appearance.passStates, states);
        EXPECT_EQ(appearance.passStateUsers, 1u);
        EXPECT_EQ(RecordU8(states, 0), a.material.maxPasses);
        EXPECT_EQ(RecordU8(states, 1), a.material.techniqueCount);
        EXPECT_EQ(RecordPtr<bdMaterialAppearance>(states, L::PassStateOwner(P)), &appearance);
        for (uint32_t p = 0; p < 2; ++p) {
            const RenderCommand* level3 = RecordPtr<RenderCommand>(states, L::PassStateBlocks(P) + p * P);
            ASSERT_NE(level3, nullptr) << "written even when empty";
            EXPECT_EQ(RecordOpcode(level3), RenderCmd_StateBlock);
            EXPECT_EQ(RecordU32(level3, L::BlockSlot), 1u);
        }
        RenderCommand* second = AcquireAppearancePassStates(&appearance);
        EXPECT_EQ(second, states);
        EXPECT_EQ(appearance.passStateUsers, 2u);
        ReleaseAppearancePassStates(&second);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(appearance.passStates, states) << "the table's other user keeps it";

        // Releasing the table gives back its references and its appearance's pass states.
        ReleasePassTable(table);
        EXPECT_EQ(appearance.passStates, nullptr);
        EXPECT_EQ(CompiledMaterial::References(compiledA), 1u);
        EXPECT_EQ(CompiledMaterial::References(compiledB), 1u);
        ReleaseCompiledMaterial(compiledA);
        ReleaseCompiledMaterial(compiledB);
        ReleaseCompiledMaterial(compiledPlain);
        EXPECT_EQ(a.material.compiled, nullptr);
        EXPECT_EQ(b.material.compiled, nullptr);
    });
}

// ---- Allocation ------------------------------------------------------------------------------

TEST(Recording, ASecondAcquireAndTheItemWritersAllocateNothing)
{
    WithShaders([](const Shaders& s) {
        MaterialFixture m(Techniques{{{s.vertex, s.pixel, 0x200}}});
        m.material.flags = kMaterialPerObjectConstants;
        RenderCommand* compiled = AcquireCompiledMaterial(&m.material, nullptr, nullptr);
        ASSERT_NE(compiled, nullptr);
        std::vector<uint64_t> block(1024, 0);
        auto* out = reinterpret_cast<RenderCommand*>(block.data());
        MeshPartBinding binding;
        binding.material = &m.material;
        test_support::FullHeap full;
        RenderCommand* second = nullptr;
        void* probe = nullptr;
        uint32_t itemSize = 0, itemWritten = 0, slotSize = 0, slotWritten = 0, tableSize = 0, tableWritten = 0;
        {
            // Every block taken from here on would come from a heap with no room.
            test_support::RedirectDefaultHeap redirect(full.get());
            // The control: a block asked as the acquire asks for one is refused.
            AllocParams params{};
            params.flags = kAllocNoPool;
            probe = bkAlloc(64, &params, kAllocKindRaw, 4, __FILE__, __LINE__);
            second = AcquireCompiledMaterial(&m.material, nullptr, nullptr);
            itemSize = WriteDrawItemCommand(compiled, nullptr, 0, nullptr);
            itemWritten = WriteDrawItemCommand(compiled, out, sizeof(uint64_t) * block.size(), nullptr);
            slotSize = WritePassCommandList(0, binding, 0, true, nullptr, nullptr, 0, nullptr);
            slotWritten = WritePassCommandList(0, binding, 0, true, nullptr, out, sizeof(uint64_t) * block.size(), nullptr);
            RenderCommand* list[1] = {compiled};
            tableSize = WritePassTableCommand(list, 1, nullptr, 0, nullptr, 0);
            tableWritten = WritePassTableCommand(list, 1, nullptr, 0, out, sizeof(uint64_t) * block.size());
        }
        EXPECT_EQ(probe, nullptr) << "the heap in use has no room";
        if (probe != nullptr)
            bkFree(probe, 0);
        EXPECT_EQ(second, compiled);
        EXPECT_NE(itemSize, 0u);
        EXPECT_EQ(itemWritten, itemSize);
        EXPECT_NE(slotSize, 0u);
        EXPECT_EQ(slotWritten, slotSize);
        EXPECT_NE(tableSize, 0u);
        EXPECT_EQ(tableWritten, tableSize);
        // The acquire, the draw item, the slot item and the table's draw item hold references.
        EXPECT_EQ(CompiledMaterial::References(compiled), 5u);
        for (int i = 0; i < 5; ++i)
            ReleaseCompiledMaterial(compiled);
        EXPECT_EQ(m.material.compiled, nullptr);
    });
}

} // namespace
