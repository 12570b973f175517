// Compiled materials on Wine's Direct3D 9 shaders: pass entries per stage slot, the record's
// kind, repeat registers, techniques without entries, override pairs with their default
// blocks, constant tables, sharing through acquire and release, and the constants cleared.

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "material_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using namespace material_fixture;

// Which stage slots a pass serves.
struct SlotCase {
    const char* name;
    uint16_t flags;
    std::vector<int> slots;  // the slots with an entry, in entry order
};
void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.name;
}
class CompiledMaterialSlots : public testing::TestWithParam<SlotCase> {};

TEST_P(CompiledMaterialSlots, APassGivesOneEntryForEachSlotItServes)
{
    const SlotCase& c = GetParam();
    WithShaders([&](const Shaders& s) {
        MaterialFixture m(Techniques{{{s.plainVertex, s.repeatPixel, c.flags}}});
        uint32_t size = 0;
        std::vector<uint8_t> bytes = Compile(&m.material, &size);
        ASSERT_NE(size, 0u);
        RenderCommand* compiled = AsRecord(bytes);
        EXPECT_EQ(RecordOpcode(compiled), RenderCmd_CompiledMaterial);
        EXPECT_EQ(CompiledMaterial::EntryCount(compiled), c.slots.size());
        ASSERT_EQ(CompiledMaterial::TechniqueEntries(compiled, 0), c.slots.size());
        for (uint32_t i = 0; i < c.slots.size(); ++i) {
            RenderCommand* entry = CompiledMaterial::GetPassEntry(compiled, 0, i);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(RecordOpcode(entry), RenderCmd_PassEntry);
            EXPECT_EQ(PassEntry::Pass(entry), &m.passes[0][0]);
            const RenderCommand* shaders = FindCommand(entry, RenderCmd_SetShaders);
            ASSERT_NE(shaders, nullptr);
            EXPECT_EQ(RecordPtr<bdShader>(shaders, L::ShadersPixel(P)), s.repeatPixel);
        }
        // The header's body length ends where the override table starts, past the last entry.
        RenderCommand* last = CompiledMaterial::GetPassEntry(compiled, 0, uint32_t(c.slots.size() - 1));
        EXPECT_EQ(4u * RecordU16(compiled, 4),
                  uint32_t(RecordBytes(last) - RecordBytes(compiled)) + PassEntry::Length(last));
        EXPECT_EQ(m.material.compiled, compiled);
    });
}

const SlotCase kSlotCases[] = {
    {"NoSlotFlagServesEverySlot", 0, {0, 1, 2}},
    {"SecondSlotOnly", 0x400, {1}},
    {"FirstAndThirdSlots", 0x200 | 0x800, {0, 2}},
};
INSTANTIATE_TEST_SUITE_P(Slots, CompiledMaterialSlots, testing::ValuesIn(kSlotCases),
                         [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

TEST(CompiledMaterials, KindRepeatRegistersAndTechniquesWithoutEntries)
{
    WithShaders([](const Shaders& s) {
        // Technique 0: no pixel shader (no entries); technique 1: one pass repeated 3 times
        // with the pass index in both shaders.
        MaterialFixture m(Techniques{{{s.vertex, nullptr, 0x200}}, {{s.vertex, s.repeatPixel, 0x200, 3}}});
        uint32_t size = 0;
        std::vector<uint8_t> bytes = Compile(&m.material, &size);
        ASSERT_NE(size, 0u);
        RenderCommand* compiled = AsRecord(bytes);
        EXPECT_EQ(RecordOpcode(compiled), RenderCmd_CompiledMaterialMultiPass);
        EXPECT_EQ(CompiledMaterial::TechniqueCount(compiled), 2u);
        EXPECT_EQ(CompiledMaterial::TechniqueEntries(compiled, 0), 0u);
        EXPECT_EQ(RecordPtr<RenderCommand>(compiled, L::MaterialTechnique(P, 0)), nullptr);
        EXPECT_EQ(CompiledMaterial::GetPassEntry(compiled, 0, 0), nullptr);
        RenderCommand* entry = CompiledMaterial::GetPassEntry(compiled, 1, 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(CompiledMaterial::FindPassEntry(compiled, &m.passes[1][0], 1), entry);
        EXPECT_EQ(CompiledMaterial::FindPassEntry(compiled, &m.passes[1][0], 0), nullptr);
        EXPECT_EQ(RecordU16(entry, 6), 3u);
        EXPECT_EQ(RecordU8(entry, 2) & (kEntryVertexRepeat | kEntryPixelRepeat),
                  kEntryVertexRepeat | kEntryPixelRepeat);
        uint16_t vertex = 0;
        uint16_t pixel = 0;
        PassEntry::RepeatRegisters(entry, &vertex, &pixel);
        EXPECT_EQ(vertex, s.vertex->descriptors[0].firstRegister);
        EXPECT_EQ(pixel, s.repeatPixel->descriptors[0].firstRegister);

        // Without a pass-index constant the repeat is recorded as once; one pass: kind 3.
        MaterialFixture once(Techniques{{{s.plainVertex, s.pixel, 0, 3, false}}});
        std::vector<uint8_t> onceBytes = Compile(&once.material, &size);
        RenderCommand* onceEntry = CompiledMaterial::GetPassEntry(AsRecord(onceBytes), 0, 0);
        ASSERT_NE(onceEntry, nullptr);
        EXPECT_EQ(RecordU16(onceEntry, 6), 1u);
        EXPECT_EQ(RecordU8(onceEntry, 2) & (kEntryVertexRepeat | kEntryPixelRepeat), 0u);
        EXPECT_EQ(RecordOpcode(AsRecord(onceBytes)), RenderCmd_CompiledMaterialMultiPass)
            << "the first pass repeats, whether or not its shaders count";

        // No material, no techniques, no pass with both shaders: nothing.
        EXPECT_EQ(CompileMaterial(nullptr, nullptr, nullptr, 0), 0u);
        MaterialFixture empty(Techniques{});
        EXPECT_EQ(CompileMaterial(&empty.material, nullptr, nullptr, 0), 0u);
        MaterialFixture noPixel(Techniques{{{s.vertex, nullptr}}});
        EXPECT_EQ(AcquireCompiledMaterial(&noPixel.material, nullptr, nullptr), nullptr);
        EXPECT_EQ(noPixel.material.compiled, nullptr);
    });
}

TEST(CompiledMaterials, TwoPassesOfWhichTheSecondHasObjectConstantsGiveOnePairAtOffsetZero)
{
    WithShaders([](const Shaders& s) {
        MaterialFixture m(Techniques{{{s.plainVertex, s.repeatPixel, 0x200}, {s.vertex, s.pixel, 0x200}}});
        uint32_t size = 0;
        std::vector<uint8_t> bytes = Compile(&m.material, &size);
        ASSERT_NE(size, 0u);
        RenderCommand* compiled = AsRecord(bytes);
        EXPECT_EQ(RecordOpcode(compiled), RenderCmd_CompiledMaterialMultiPass);
        ASSERT_EQ(CompiledMaterial::PairCount(compiled), 1u);
        RenderCommand* first = CompiledMaterial::GetPassEntry(compiled, 0, 0);
        RenderCommand* second = CompiledMaterial::GetPassEntry(compiled, 0, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(RecordU8(first, 3), 1u) << "one later pass serves the slot";
        EXPECT_EQ(RecordU8(second, 3), 0u);
        EXPECT_EQ(CompiledMaterial::PairEntry(compiled, 0), second);
        EXPECT_EQ(CompiledMaterial::PairOffset(compiled, 0), 0u);
        uint8_t* base = CompiledMaterial::DefaultOverrides(compiled);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(CompiledMaterial::FindOverride(compiled, base, second), reinterpret_cast<RenderCommand*>(base));
        EXPECT_EQ(CompiledMaterial::FindOverride(compiled, base, first), nullptr);
        // The object block: constant slot 0, cObject's value from the pass.
        const RenderCommand* object = reinterpret_cast<const RenderCommand*>(base);
        EXPECT_EQ(RecordOpcode(object), RenderCmd_StateBlock);
        EXPECT_EQ(RecordU32(object, L::BlockSlot), 0u);
        const bdConstantBlockHeader* vertex = VertexBlock(object);
        const bdMaterialConstant& objectEntry = m.passes[0][1].vertexConstants[3];
        EXPECT_EQ(vertex->startRegister, objectEntry.descriptor->firstRegister);
        EXPECT_EQ(vertex->data[0][0], m.passes[0][1].vertexValues[objectEntry.offset][0]);
        // The material block of the second pass: slot 2, cTint and cScale's values.
        const RenderCommand* material = FindCommand(second, RenderCmd_StateBlock);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(RecordU32(material, L::BlockSlot), 2u);
        const bdConstantBlockHeader* tint = VertexBlock(material);
        EXPECT_EQ(tint->registerCount, 3u);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(tint->data[r][0], m.passes[0][1].vertexValues[1 + r][0]) << r;
        // cColour's list starts at register 0 and still gets its block.
        const bdConstantBlockHeader* colour = PassState::GetPixelConstants(material);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->startRegister, 0u);
        EXPECT_EQ(colour->data[0][0], m.passes[0][1].pixelValues[0][0]);
        // The first pass has no level-2 constants nor states: no block.
        EXPECT_EQ(FindCommand(first, RenderCmd_StateBlock), nullptr);
        EXPECT_EQ(RecordU8(first, 1), 1u);

        // Releasing the constants clears every block's data words.
        ReleaseCompiledMaterialConstants(compiled);
        EXPECT_EQ(VertexBlock(material)->data, nullptr);
        EXPECT_EQ(VertexBlock(object)->data, nullptr);
    });
}

TEST(CompiledMaterials, ConstantTablesMapEachNameToEveryUse)
{
    WithShaders([](const Shaders& s) {
        MaterialFixture m(Techniques{{{s.vertex, s.pixel}, {s.vertex, s.repeatPixel}}, {{s.vertex, s.pixel}}});
        uint32_t size = 0;
        std::vector<uint8_t> bytes = Compile(&m.material, &size);
        RenderCommand* compiled = AsRecord(bytes);
        const uint8_t* table = CompiledMaterial::ConstantTableOf(compiled, kLevelMaterial);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(CompiledMaterial::ConstantTableOf(compiled, kLevelAppearance), nullptr);
        // cTint and cScale in three passes, cColour in two.
        EXPECT_EQ(ConstantTable::Distinct(table), 3u);
        EXPECT_EQ(ConstantTable::Uses(table), 8u);
        EXPECT_EQ(BuildConstantTable(&m.material, kLevelMaterial, nullptr, 0), ConstantTable::Size(P, 3, 8));
        EXPECT_EQ(BuildConstantTable(&m.material, 1, nullptr, 0), 0u);
        uint32_t previous = 0;
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t hash = 0;
            std::memcpy(&hash, table + 4 + 8 * i, 4);
            EXPECT_GT(hash, previous);
            previous = hash;
        }
        const uint32_t scale = ConstantTable::Find(table, HashName("cScale"));
        ASSERT_NE(scale, 0xFFFFu);
        uint32_t low = 0;
        uint32_t high = 0;
        EXPECT_EQ(ConstantTable::GetSizeRange(table, scale, &low, &high), 1);
        EXPECT_EQ(low, 2u);
        EXPECT_EQ(high, 2u);
        uint32_t untouched[2] = {7, 9};
        EXPECT_EQ(ConstantTable::GetSizeRange(table, 0xFFFF, &untouched[0], &untouched[1]), 0);
        EXPECT_EQ(untouched[0], 7u);
        EXPECT_EQ(untouched[1], 9u);
        // cScale's uses: offset 1 from cTint, vertex stage, in technique and pass order.
        uint16_t first = 0;
        uint16_t count = 0;
        std::memcpy(&first, table + 4 + 8 * scale + 4, 2);
        std::memcpy(&count, table + 4 + 8 * scale + 6, 2);
        ASSERT_EQ(count, 3u);
        const bdMaterialPass* expected[] = {&m.passes[0][0], &m.passes[0][1], &m.passes[1][0]};
        for (uint32_t u = 0; u < count; ++u) {
            const uint8_t* use = table + ConstantTable::UsesAt(P, 3) + (first + u) * ConstantTable::UseSize(P);
            uint16_t offset = 0;
            uint16_t stageCount = 0;
            const bdMaterialPass* pass = nullptr;
            std::memcpy(&offset, use, 2);
            std::memcpy(&stageCount, use + 2, 2);
            std::memcpy(&pass, use + PtrAt(4, P), P);
            EXPECT_EQ(offset, 1u);
            EXPECT_EQ(stageCount, 2u);
            EXPECT_EQ(pass, expected[u]);
        }
        const uint32_t colour = ConstantTable::Find(table, HashName("cColour"));
        ASSERT_NE(colour, 0xFFFFu);
        std::memcpy(&first, table + 4 + 8 * colour + 4, 2);
        uint16_t stageCount = 0;
        std::memcpy(&stageCount, table + ConstantTable::UsesAt(P, 3) + first * ConstantTable::UseSize(P) + 2, 2);
        EXPECT_EQ(stageCount, (1u << 14) | 1u) << "pixel stage";
        EXPECT_NE(CompiledMaterial::ConstantTableOf(compiled, kLevelObject), nullptr);
    });
}

TEST(CompiledMaterials, AreSharedByAcquiresAndFreedByTheLastRelease)
{
    WithShaders([](const Shaders& s) {
        MaterialFixture m(Techniques{{{s.vertex, s.pixel}}});
        const uint32_t size = CompileMaterial(&m.material, nullptr, nullptr, 0);
        ASSERT_NE(size, 0u);
        // Too little room: the size, nothing stored.
        std::vector<uint8_t> small(size - 4, 0xAB);
        EXPECT_EQ(CompileMaterial(&m.material, nullptr, reinterpret_cast<RenderCommand*>(small.data()), size - 4), size);
        EXPECT_EQ(small[0], 0xAB);
        EXPECT_EQ(m.material.compiled, nullptr);

        CompileOptions options;
        CompileOptions::Reset(&options);
        RenderCommand* first = AcquireCompiledMaterial(&m.material, &options, nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(options.name, "<unknown>");
        EXPECT_EQ(m.material.compiled, first);
        EXPECT_EQ(CompiledMaterial::References(first), 1u);
        EXPECT_EQ(CompiledMaterial::Source(first), &m.material);
        RenderCommand* second = AcquireCompiledMaterial(&m.material, nullptr, nullptr);
        EXPECT_EQ(second, first);
        EXPECT_EQ(CompiledMaterial::References(first), 2u);
        ReleaseCompiledMaterial(second);
        EXPECT_EQ(CompiledMaterial::References(first), 1u);
        EXPECT_EQ(m.material.compiled, first);
        ReleaseCompiledMaterial(first);
        EXPECT_EQ(m.material.compiled, nullptr);
        RenderCommand* again = AcquireCompiledMaterial(&m.material, nullptr, nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(CompiledMaterial::References(again), 1u);
        ReleaseCompiledMaterial(again);
        EXPECT_EQ(m.material.compiled, nullptr);
        ReleaseCompiledMaterial(nullptr);
    });
}

} // namespace
