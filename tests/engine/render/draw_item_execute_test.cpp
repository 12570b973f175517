// Draw items through the executor against the recording device: for every kind, which pass
// entry plays, whether the pass table's state and the override play (and from which base),
// what length comes back, and for the multi-pass kinds the flushes, draws and repeat constants.

#include "render_fixture.h"

#include "engine/render/compiled_material.h"
#include "engine/render/record_layout_shorthand.h"

#include <ostream>
#include <string>

namespace {

using namespace render_test;
using test_support::CallKind;
using test_support::DeviceCall;
using render_test::L;
using render_test::P;

// Render-state indexes the records set, so the cache's requested values show what played.
constexpr uint32_t kEntryState = 1;     // a pass entry: 100 + its pass number
constexpr uint32_t kTableState = 2;     // a pass-state table block: 200 + its pass
constexpr uint32_t kOverrideState = 3;  // 300 from the default area, 400 from a draw item
constexpr uint32_t kUnset = 0xABCD;

// A compiled material of one technique whose chain has `passes` entries, each with an
// override block in the default area; and beside it a draw item with its own blocks, a
// pass-state table and a pass table pairing the draw item with the material.
struct Records {
    std::vector<uint64_t> storage = std::vector<uint64_t>(1024, 0);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(storage.data());
    RenderCommand* compiled = nullptr;
    RenderCommand* entries[3] = {};
    RenderCommand* drawItem = nullptr;
    RenderCommand* stateTable = nullptr;
    RenderCommand* passTable = nullptr;
    RenderCommand* emptyPassTable = nullptr;
    RenderCommand* slotItem = nullptr;
    RenderCommand* draw = nullptr;
    RenderCommand* matrix = nullptr;
    uint32_t used = 0;

    RenderCommand* Take(uint32_t size)
    {
        used = AlignUp(used, 16);
        auto* r = reinterpret_cast<RenderCommand*>(bytes + used);
        used += size;
        return r;
    }
    static uint32_t Block(uint32_t value, uint32_t index, RenderCommand* out, uint32_t room)
    {
        const RenderStatePair pair = {value, index};
        return WriteStateBlockCommand(nullptr, 0, nullptr, nullptr, &pair, 1, out, room);
    }

    Records(uint8_t kind, uint32_t passes, uint16_t repeat, uint8_t repeatFlags, bool withOverrides)
    {
        const uint32_t statesLength = L::StatesLength(P, 1);
        const uint32_t entryLength = RecordLength(L::PassEntryHeader(P) + statesLength + (repeatFlags ? 4 : 0), P);
        const uint32_t blockLength = Block(0, kOverrideState, nullptr, 0);
        const uint32_t pairs = withOverrides ? passes : 0;
        const uint32_t bodyAt = L::MaterialTechnique(P, 1) + P;
        const uint32_t tableAt = bodyAt + passes * entryLength;
        const uint32_t defaultAt = tableAt + pairs * L::OverrideEntry(P);
        compiled = Take(defaultAt + pairs * blockLength);
        PutU8(compiled, 0, kind);
        PutU8(compiled, 1, 1);
        PutU8(compiled, 2, passes);
        PutU8(compiled, 3, pairs);
        PutU16(compiled, 4, tableAt / 4);
        PutU16(compiled, 8, pairs * blockLength / 4);
        PutU16(compiled, 10, 1);
        PutPtr(compiled, L::MaterialOverrideData(P), pairs != 0 ? RecordAt(compiled, defaultAt) : nullptr);
        PutU8(compiled, L::MaterialTechnique(P, 1), passes);
        for (uint32_t i = 0; i < passes; ++i) {
            RenderCommand* e = RecordAt(compiled, bodyAt + i * entryLength);
            entries[i] = e;
            PutU8(e, 0, RenderCmd_PassEntry);
            PutU8(e, 1, 1);
            PutU8(e, 2, repeatFlags);
            PutU8(e, 3, passes - 1 - i);
            PutU8(e, 4, i);
            PutU8(e, 5, passes);
            PutU16(e, 6, repeat);
            PutU16(e, L::PassEntryDwords(P), entryLength / 4);
            const RenderStatePair pair = {100 + i, kEntryState};
            WriteRenderStatesCommand(RenderCmd_SetRenderStates, &pair, 1, RecordAt(e, L::PassEntryHeader(P)),
                                     statesLength);
            if (repeatFlags != 0) {
                PutU16(e, entryLength - 4, 20);  // vertex register
                PutU16(e, entryLength - 2, 5);   // pixel register
            }
            if (withOverrides) {
                PutPtr(compiled, tableAt + i * L::OverrideEntry(P), e);
                PutU32(compiled, tableAt + i * L::OverrideEntry(P) + P, i * blockLength);
                Block(300, kOverrideState, RecordAt(compiled, defaultAt + i * blockLength), blockLength);
            }
        }
        PutPtr(compiled, L::MaterialTechnique(P, 0), entries[0]);

        // The draw item: its own override blocks after its header.
        const uint32_t itemLength = L::DrawItemHeader(P) + pairs * blockLength;
        drawItem = Take(itemLength);
        PutU8(drawItem, 0, RenderCmd_DrawItem);
        PutPtr(drawItem, L::DrawItemMaterial(P), compiled);
        PutU32(drawItem, L::DrawItemLengthField(P), itemLength);
        for (uint32_t i = 0; i < pairs; ++i)
            Block(400, kOverrideState, RecordAt(drawItem, L::DrawItemHeader(P) + i * blockLength), blockLength);

        // A pass-state table of one technique of three passes (stride 3).
        stateTable = Take(L::PassStateBlocks(P) + 3 * P + 3 * blockLength);
        PutU8(stateTable, 0, 3);
        PutU8(stateTable, 1, 1);
        for (uint32_t i = 0; i < 3; ++i) {
            RenderCommand* b = RecordAt(stateTable, L::PassStateBlocks(P) + 3 * P + i * blockLength);
            Block(200 + i, kTableState, b, blockLength);
            PutPtr(stateTable, L::PassStateBlocks(P) + i * P, b);
        }
        // Pass tables: two slots (the table in both) and the pair; and one without slots.
        const uint32_t pairsAt = L::PassTablePairs(P, 2);
        passTable = Take(pairsAt + 2 * P);
        PutU8(passTable, 0, RenderCmd_SetPassTable);
        PutU16(passTable, 2, 1);
        PutU16(passTable, 4, 2);
        PutU16(passTable, 6, (pairsAt + 2 * P) / 4);
        PutPtr(passTable, L::PassTableSlots(P), stateTable);
        PutPtr(passTable, L::PassTableSlots(P) + P, stateTable);
        PutPtr(passTable, pairsAt, drawItem);
        PutPtr(passTable, pairsAt + P, compiled);
        emptyPassTable = Take(L::PassTablePairs(P, 0) + 2 * P);
        PutU8(emptyPassTable, 0, RenderCmd_SetPassTable);
        PutU16(emptyPassTable, 2, 1);
        PutPtr(emptyPassTable, L::PassTablePairs(P, 0), drawItem);
        PutPtr(emptyPassTable, L::PassTablePairs(P, 0) + P, compiled);

        // A slot item of one technique, slot 1, no texture records.
        slotItem = Take(L::SlotTextureStates(P, 1));
        PutU8(slotItem, 1, 1);
        PutU8(slotItem, 2, L::SlotTextureStates(P, 1) / 4);
        PutU16(slotItem, 6, 1);
        PutPtr(slotItem, L::SlotMaterial(P), compiled);
        PutPtr(slotItem, L::SlotPassEntry(P, 0), entries[0]);

        draw = Take(L::DrawLength(P));
        WriteDrawCommand(4, 0, 1, draw, L::DrawLength(P));
        RenderCommandWriter measure{nullptr, 0, 0, 4};
        WriteDefaultMatrixRecord(&measure, nullptr, nullptr);
        RenderCommandWriter writer{bytes + AlignUp(used, 16), measure.position + 16, 0, 4};
        matrix = WriteDefaultMatrixRecord(&writer, nullptr, nullptr);
        used = AlignUp(used, 16) + writer.position;
    }
};

enum class Table { None, Pairs, NoSlots };

struct KindCase {
    const char* name;
    uint8_t kind;
    Table table;
    bool overrides;        // the material has override blocks
    uint32_t passes;       // entries in the chain
    uint8_t repeatFlags;
    uint16_t repeat;
    bool drawnBefore;      // the group was drawn already
    // Expected.
    uint32_t entryState;   // 100 + the last pass played, or kUnset
    uint32_t tableState;   // 200 + the last pass, or kUnset
    uint32_t overrideState;
    uint32_t draws;
};
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class DrawItemKinds : public RenderFixture, public testing::WithParamInterface<KindCase> {};

TEST_P(DrawItemKinds, PlayTheirPassStateAndOverrideAndDrawOnlyWhenMultiPass)
{
    const KindCase& c = GetParam();
    Records r(c.kind == RenderCmd_CompiledMaterialMultiPass || c.kind == RenderCmd_SlotItemMultiPass
                  ? c.kind
                  : uint8_t(RenderCmd_CompiledMaterial),
              c.passes, c.repeat, c.repeatFlags, c.overrides);
    RenderCommand* item = r.compiled;
    if (c.kind == RenderCmd_DrawItem) {
        item = r.drawItem;
    } else if (c.kind >= RenderCmd_SlotItemOverrides) {
        item = r.slotItem;
        PutU8(item, 0, c.kind);
    }
    RenderContext& ctx = Context();
    for (uint32_t s : {kEntryState, kTableState, kOverrideState})
        ctx.cache.states.requested[s] = kUnset;
    ctx.passIndex = 0;
    ctx.passTable = c.table == Table::Pairs ? r.passTable : c.table == Table::NoSlots ? r.emptyPassTable : nullptr;
    ctx.groupDrawn = c.drawnBefore ? 1 : 0;
    RenderCommand* matrices[1] = {r.matrix};
    RenderCommand* draws[1] = {r.draw};
    ctx.firstMatrix = matrices;
    ctx.endMatrix = matrices + 1;
    ctx.firstDraw = draws;
    ctx.endDraw = draws + 1;

    test_support::DeviceCallRecorder& calls = Calls();
    const uint32_t length = ctx.ExecuteCommand(item);
    const uint32_t expectedLength = c.kind == RenderCmd_DrawItem ? RecordU32(item, L::DrawItemLengthField(P))
                                    : c.kind >= RenderCmd_SlotItemOverrides ? 4u * RecordU8(item, 2)
                                                                            : 0u;
    EXPECT_EQ(length, expectedLength);
    // A state no record set holds none of the records' values (a flush may restore its default).
    auto played = [&](uint32_t state, uint32_t expected) {
        const uint32_t value = ctx.cache.states.requested[state];
        if (expected == kUnset)
            EXPECT_TRUE(value < 100 || value >= 500) << "state " << state << " holds " << value;
        else
            EXPECT_EQ(value, expected) << "state " << state;
    };
    played(kEntryState, c.entryState);
    played(kTableState, c.tableState);
    played(kOverrideState, c.overrideState);
    uint32_t drawn = 0;
    std::vector<DeviceCall> constants;
    for (const DeviceCall& call : calls.calls) {
        drawn += call.kind == CallKind::Draw ? 1 : 0;
        if (call.kind == CallKind::VertexConstants || call.kind == CallKind::PixelConstants)
            constants.push_back(call);
    }
    EXPECT_EQ(drawn, c.draws);
    if (c.draws != 0 || c.drawnBefore)
        EXPECT_EQ(ctx.groupDrawn, 1);
    else
        EXPECT_EQ(ctx.groupDrawn, 0);
    if (c.repeatFlags == 0) {
        // Only the matrix upload of each draw reaches the vertex registers.
        for (const DeviceCall& call : constants)
            EXPECT_NE(call.index, 20u);
    }
}

constexpr uint32_t U = kUnset;
const KindCase kKindCases[] = {
    // Kind 2: its own override base, the pass table ignored.
    {"DrawItemIgnoresThePassTable", RenderCmd_DrawItem, Table::Pairs, true, 1, 0, 1, false, 100, U, 400, 0},
    {"DrawItemWithoutOverrides", RenderCmd_DrawItem, Table::None, false, 1, 0, 1, false, 100, U, U, 0},
    // Kind 3: the default area alone, or the paired draw item's blocks, and slot 0's state.
    {"CompiledAloneUsesItsDefaults", RenderCmd_CompiledMaterial, Table::None, true, 1, 0, 1, false, 100, U, 300, 0},
    {"CompiledPairedUsesTheDrawItem", RenderCmd_CompiledMaterial, Table::Pairs, true, 1, 0, 1, false, 100, 200, 400,
     0},
    {"CompiledWithATableWithoutSlots", RenderCmd_CompiledMaterial, Table::NoSlots, true, 1, 0, 1, false, 100, U, 400,
     0},
    // Kind 4: every pass of the chain drawn once, the table state by pass number.
    {"MultiPassChainOfThree", RenderCmd_CompiledMaterialMultiPass, Table::Pairs, true, 3, 0, 1, false, 102, 202, 400,
     3},
    {"MultiPassAlreadyDrawn", RenderCmd_CompiledMaterialMultiPass, Table::Pairs, true, 3, 0, 1, true, U, U, U, 0},
    {"MultiPassRepeatedThrice", RenderCmd_CompiledMaterialMultiPass, Table::None, false, 1, 6, 3, false, 100, U, U,
     3},
    // Slot items: the item's slot, overrides by kind.
    {"SlotItemOverrides", RenderCmd_SlotItemOverrides, Table::Pairs, true, 1, 0, 1, false, 100, 200, 400, 0},
    {"SlotItemSomeOverridesAlone", RenderCmd_SlotItemSomeOverrides, Table::None, true, 1, 0, 1, false, 100, U, 300, 0},
    {"SlotItemPlaysNoOverride", RenderCmd_SlotItem, Table::Pairs, true, 1, 0, 1, false, 100, 200, U, 0},
    {"SlotItemTexturesWithoutOverrides", RenderCmd_SlotItemTextures, Table::Pairs, false, 1, 0, 1, false, 100, 200, U,
     0},
    {"SlotItemSomeTextures", RenderCmd_SlotItemSomeTextures, Table::Pairs, true, 1, 0, 1, false, 100, 200, 400, 0},
    {"SlotItemMultiPassChain", RenderCmd_SlotItemMultiPass, Table::Pairs, true, 2, 0, 1, false, 101, 201, 400, 2},
    {"SlotItemMultiPassAlreadyDrawn", RenderCmd_SlotItemMultiPass, Table::Pairs, true, 2, 0, 1, true, U, U, U, 0},
};
INSTANTIATE_TEST_SUITE_P(Kinds, DrawItemKinds, testing::ValuesIn(kKindCases),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Repeats send (p, i, (i + 1)/N, i/(N - 1)) straight to the device, vertex before pixel.
class DrawItemRepeats : public RenderFixture {};

TEST_F(DrawItemRepeats, SendTheirIndexVectorStraightToTheDeviceBeforeEachDraw)
{
    Records r(RenderCmd_CompiledMaterialMultiPass, 1, 3, kEntryVertexRepeat | kEntryPixelRepeat, false);
    RenderContext& ctx = Context();
    ctx.passIndex = 0;
    ctx.passTable = nullptr;
    ctx.groupDrawn = 0;
    RenderCommand* matrices[1] = {r.matrix};
    RenderCommand* draws[1] = {r.draw};
    ctx.firstMatrix = matrices;
    ctx.endMatrix = matrices + 1;
    ctx.firstDraw = draws;
    ctx.endDraw = draws + 1;
    test_support::DeviceCallRecorder& calls = Calls();
    std::vector<std::vector<float>> sent;
    calls.onConstants = [&](bool vertex, uint32_t first, const float* data, uint32_t count) {
        if ((vertex && first == 20) || (!vertex && first == 5))
            sent.push_back({vertex ? 1.0f : 0.0f, data[0], data[1], data[2], data[3], float(count)});
    };
    ctx.ExecuteCommand(r.compiled);
    const float third = 1.0f / 3.0f;
    const std::vector<std::vector<float>> expected = {
        {1, 0, 0, third, 0, 1}, {0, 0, 0, third, 0, 1},
        {1, 0, 1, third + third, 0.5f, 1}, {0, 0, 1, third + third, 0.5f, 1},
        {1, 0, 2, third + third + third, 1, 1}, {0, 0, 2, third + third + third, 1, 1},
    };
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i)
        for (size_t k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(sent[i][k], expected[i][k]) << i << " " << k;
}

} // namespace
