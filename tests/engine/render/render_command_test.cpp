// Render command records: the 32-bit layouts against their printed figures, the widened
// layouts' alignment, the draw writers and the lengths by which readers step over records.

#include "engine/render/render_command.h"
#include "engine/render/render_context.h"
#include "engine/render/record_layout_shorthand.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using render_test::L;

struct LayoutCase {
    const char* name;
    uint32_t (*at)(uint32_t pointerWidth);
    uint32_t expected32;
    bool pointerField;  // an offset of a pointer field, or a length: either must be pointer-aligned
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecordLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RecordLayouts, ThirtyTwoBitFiguresHoldAndWideLayoutsStayPointerAligned)
{
    const LayoutCase& c = GetParam();
    EXPECT_EQ(c.at(4), c.expected32);
    EXPECT_EQ(c.at(8) % 8, 0u) << "pointer fields and lengths are 8-aligned at width 8";
    EXPECT_GE(c.at(8), c.at(4)) << "widening never moves a field forward";
}

INSTANTIATE_TEST_SUITE_P(
    Widths, RecordLayouts,
    ::testing::Values(
        LayoutCase{"SetShadersLength", [](uint32_t p) { return L::ShadersLength(p); }, 12, true},
        LayoutCase{"SetShadersPixel", [](uint32_t p) { return L::ShadersPixel(p); }, 8, true},
        LayoutCase{"SetStreamsOneBuffer", [](uint32_t p) { return L::StreamsLength(p, 1); }, 12, true},
        LayoutCase{"SetStreamsThreeBuffers", [](uint32_t p) { return L::StreamsLength(p, 3); }, 20, true},
        LayoutCase{"SetStreamsAndIndicesTwo", [](uint32_t p) { return L::StreamsAndIndicesLength(p, 2); }, 20, true},
        LayoutCase{"SetVertexFormatLength", [](uint32_t p) { return L::VertexFormatLength(p); }, 12, true},
        LayoutCase{"DrawSkinnedLength", [](uint32_t p) { return L::SkinnedLength(p); }, 20, true},
        LayoutCase{"DrawSkinnedList", [](uint32_t p) { return L::SkinnedList(p); }, 4, true},
        LayoutCase{"MatrixHeader", [](uint32_t p) { return L::MatrixHeader(p); }, 12, true},
        LayoutCase{"StateBlockHeader", [](uint32_t p) { return L::BlockHeader(p); }, 12, true},
        LayoutCase{"ConstantBlockSixtyRegisters", [](uint32_t p) { return L::ConstLength(p, 60); }, 20 + 960, true},
        LayoutCase{"CallListLength", [](uint32_t p) { return L::CallListLength(p); }, 8, true},
        LayoutCase{"SetRenderTargetsLength", [](uint32_t p) { return L::TargetsLength(p); }, 8, true},
        LayoutCase{"SetRenderTargetsAndClearLength", [](uint32_t p) { return L::TargetsClearLength(p); }, 40, true},
        LayoutCase{"CallbackFiveBytePayload", [](uint32_t p) { return L::CallbackLength(p, 5); }, 16, true},
        LayoutCase{"PassEntryHeader", [](uint32_t p) { return L::PassEntryHeader(p); }, 16, true},
        LayoutCase{"DrawItemHeader", [](uint32_t p) { return L::DrawItemHeader(p); }, 16, true},
        LayoutCase{"CompiledMaterialHeader", [](uint32_t p) { return L::MaterialHeader(p); }, 32, true},
        LayoutCase{"SlotItemPassEntryOfPass2", [](uint32_t p) { return L::SlotPassEntry(p, 2); }, 32, true},
        LayoutCase{"SlotItemTexturesOfPass1", [](uint32_t p) { return L::SlotTextureStates(p, 1); }, 20, true},
        LayoutCase{"PassTableSlots", [](uint32_t p) { return L::PassTableSlots(p); }, 8, true},
        LayoutCase{"PassStateTableBlocks", [](uint32_t p) { return L::PassStateBlocks(p); }, 8, true},
        LayoutCase{"RenderTargetSet", [](uint32_t p) { return L::TargetSetSize(p); }, 8, true},
        LayoutCase{"GroupHeader", [](uint32_t p) { return L::GroupHeaderSize(p); }, 16, true},
        LayoutCase{"ClearLength", [](uint32_t p) { return L::ClearLength(p); }, 36, false},
        LayoutCase{"ViewportLength", [](uint32_t p) { return L::ViewportLength(p); }, 20, false},
        LayoutCase{"TextureStatesTwoTexturesOneFilter",
                   [](uint32_t p) { return L::TexLength(p, 2, 1, 0, 0, 0, 0); }, 24, true}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(RecordLayouts, RenderStateRecordsAreEightPerPairAndFour)
{
    for (uint32_t n : {0u, 1u, 5u, 23u})
        EXPECT_EQ(L::StatesLength(4, n), 8 * n + 4) << n;
}

TEST(RecordLayouts, AGroupHeaderHoldsFromSixteenBytesACapacityOfSixteenOpensNone)
{
    // The first group is opened only when the capacity exceeds one header.
    EXPECT_EQ(L::GroupHeaderSize(4), 16u);
    EXPECT_EQ(sizeof(RenderGroupHeader), L::GroupHeaderSize(kPointerWidth));
}

struct DrawCase {
    int kind;
    uint16_t primitives;
    uint32_t count;     // derived vertex or index count, by the kind's formula
    uint8_t type;
    bool indexed;       // whether the indexed writers make a record
};

void PrintTo(const DrawCase& c, std::ostream* out)
{
    *out << "kind " << c.kind << " x" << c.primitives;
}

class DrawWriters : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawWriters, WriteTheDeviceTypeAndDerivedCount)
{
    const DrawCase& c = GetParam();
    alignas(8) uint8_t bytes[64];
    auto* r = reinterpret_cast<RenderCommand*>(bytes);

    std::memset(bytes, 0xCD, sizeof bytes);
    ASSERT_EQ(WriteDrawCommand(c.kind, 40, c.primitives, r, sizeof bytes), L::DrawLength(kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_Draw);
    EXPECT_EQ(RecordU8(r, 1), c.type);
    EXPECT_EQ(RecordU16(r, 2), c.primitives);
    EXPECT_EQ(RecordU32(r, 4), 40u);
    EXPECT_EQ(RecordU16(r, 8), c.count);

    std::memset(bytes, 0xCD, sizeof bytes);
    const uint32_t indexed = WriteDrawIndexedCommand(c.kind, 90, c.primitives, r, sizeof bytes);
    if (!c.indexed) {
        EXPECT_EQ(indexed, 0u);
        EXPECT_EQ(bytes[0], 0xCD) << "no record, nothing written";
    } else {
        ASSERT_EQ(indexed, L::DrawIndexedLength(kPointerWidth));
        EXPECT_EQ(RecordOpcode(r), RenderCmd_DrawIndexed);
        EXPECT_EQ(RecordU8(r, 1), c.type);
        EXPECT_EQ(RecordU16(r, 2), 0u) << "base vertex";
        EXPECT_EQ(RecordU16(r, 4), c.primitives);
        EXPECT_EQ(RecordU32(r, 8), 90u);
        EXPECT_EQ(RecordU16(r, 12), c.count);
    }

    const uint8_t bones[2] = {4, 9};
    std::memset(bytes, 0xCD, sizeof bytes);
    const uint32_t skinned = WriteDrawSkinnedCommand(2, bones, 0, c.kind, 7, c.primitives, r, sizeof bytes);
    if (!c.indexed) {
        EXPECT_EQ(skinned, 0u);
    } else {
        ASSERT_EQ(skinned, L::SkinnedLength(kPointerWidth));
        EXPECT_EQ(RecordU8(r, 1), 1u) << "bone count - 1";
        EXPECT_EQ(RecordU8(r, 2), 4u);
        EXPECT_EQ(RecordU8(r, 3), 0u);
        EXPECT_EQ(RecordPtr<const uint8_t>(r, L::SkinnedList(kPointerWidth)), bones);
        EXPECT_EQ(RecordU8(r, L::SkinnedType(kPointerWidth)), c.type);
        EXPECT_EQ(RecordU16(r, L::SkinnedPrimitives(kPointerWidth)), c.primitives);
        EXPECT_EQ(RecordU16(r, L::SkinnedCount(kPointerWidth)), c.count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DrawWriters,
    ::testing::Values(DrawCase{0, 5, 5, D3DPT_POINTLIST, true}, DrawCase{1, 5, 10, D3DPT_LINELIST, true},
                      DrawCase{2, 5, 6, D3DPT_LINESTRIP, true}, DrawCase{3, 5, 15, D3DPT_TRIANGLELIST, true},
                      DrawCase{4, 5, 7, D3DPT_TRIANGLESTRIP, true}, DrawCase{5, 5, 7, D3DPT_TRIANGLEFAN, true},
                      DrawCase{6, 5, 20, D3DPT_TRIANGLESTRIP, false}, DrawCase{7, 5, 0, D3DPT_TRIANGLESTRIP, true},
                      DrawCase{8, 5, 20, D3DPT_TRIANGLESTRIP, false}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return "Kind" + std::to_string(info.param.kind); });

TEST(DrawWriters, NoRecordForNoPrimitivesOrAnUnknownKind)
{
    const uint8_t bones[1] = {0};
    for (int kind : {3, 9, 12}) {
        const uint16_t primitives = kind == 3 ? 0 : 4;
        EXPECT_EQ(WriteDrawCommand(kind, 0, primitives, nullptr, 0), 0u) << kind;
        EXPECT_EQ(WriteDrawIndexedCommand(kind, 0, primitives, nullptr, 0), 0u) << kind;
        EXPECT_EQ(WriteDrawSkinnedCommand(1, bones, 0, kind, 0, primitives, nullptr, 0), 0u) << kind;
    }
    EXPECT_EQ(WriteDrawSkinnedCommand(0, bones, 0, 3, 0, 4, nullptr, 0), 0u) << "no bones";
    EXPECT_EQ(WriteDrawSkinnedCommand(1, nullptr, 0, 3, 0, 4, nullptr, 0), 0u) << "no list";
}

TEST(DrawWriters, TooLittleRoomWritesNothingButAnswersTheSize)
{
    alignas(8) uint8_t bytes[32];
    std::memset(bytes, 0xAB, sizeof bytes);
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    const uint32_t size = L::DrawIndexedLength(kPointerWidth);
    EXPECT_EQ(WriteDrawIndexedCommand(3, 0, 1, r, size - 4), size);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0xAB);
}

TEST(DrawWriters, ConsecutiveBonesPointAtTheRecordsOwnFirstIndex)
{
    alignas(8) uint8_t bytes[64] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    const uint8_t first[1] = {17};
    ASSERT_GT(WriteDrawSkinnedCommand(6, first, 1, 3, 0, 2, r, sizeof bytes), 0u);
    EXPECT_EQ(RecordU8(r, 3), 1u);
    EXPECT_EQ(RecordU8(r, 1), 5u);
    EXPECT_EQ(RecordPtr<const uint8_t>(r, L::SkinnedList(kPointerWidth)), bytes + 2);
    EXPECT_EQ(bytes[2], 17u);
}

TEST(DefaultMatrixRecord, MeasuresAndWritesTheSameLengthFromAnAlignedStart)
{
    RenderCommandWriter measure{nullptr, 0, 2, 1};
    EXPECT_EQ(WriteDefaultMatrixRecord(&measure, nullptr, nullptr), nullptr);
    const uint32_t header = L::MatrixHeader(kPointerWidth);
    EXPECT_EQ(measure.position, AlignUp(2, kPointerWidth) + header + 128);
    EXPECT_GE(measure.alignment, 4u);

    alignas(16) uint8_t bytes[256] = {};
    RenderCommandWriter writer{bytes, sizeof bytes, 2, 1};
    int palette = 0;
    RenderCommand* r = WriteDefaultMatrixRecord(&writer, &palette, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RecordBytes(r), bytes + AlignUp(2, kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_WorldAndWorldViewProjection);
    EXPECT_EQ(RecordU8(r, 2), header + kPointerWidth) << "a palette takes one more word";
    EXPECT_EQ(4u * RecordU8(r, 1), header + kPointerWidth + 128);
    EXPECT_EQ(writer.position - AlignUp(2, kPointerWidth), 4u * RecordU8(r, 1));
    EXPECT_EQ(RecordPtr<int>(r, L::MatrixPalette(kPointerWidth)), &palette);
}

// The walk steps over each record by its own length; records it cannot step over answer 0.
TEST(RecordWalk, StepsOverEachWrittenRecord)
{
    alignas(16) uint8_t bytes[512] = {};
    std::vector<uint32_t> lengths;
    uint32_t at = 0;
    auto put = [&](uint32_t size) {
        lengths.push_back(size);
        at += size;
    };
    auto here = [&]() { return reinterpret_cast<RenderCommand*>(bytes + at); };
    auto room = [&]() { return uint32_t(sizeof bytes) - at; };
    const RenderStatePair pairs[3] = {{1, 0}, {2, 5}, {3, 22}};
    put(WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, 3, here(), room()));
    put(WriteSetShadersCommand(nullptr, nullptr, here(), room()));
    int format = 0, indices = 0, vertices = 0;
    void* buffers[2] = {&vertices, &vertices};
    put(WriteSetStreamsAndIndicesCommand(buffers, 0, 2, &format, &indices, here(), room()));
    put(WriteClearCommand(0, 0, 8, 8, 0, 1.0f, 0, 0x3F, here(), room()));
    put(WriteViewportCommand(0, 0, 8, 8, here(), room()));
    put(WriteCallbackCommand(nullptr, "abcde", 5, here(), room()));
    put(WriteDrawCommand(3, 0, 1, here(), room()));
    uint32_t walked = 0;
    for (uint32_t expected : lengths) {
        const auto* r = reinterpret_cast<const RenderCommand*>(bytes + walked);
        EXPECT_EQ(GetCommandLength(r), expected) << int(RecordOpcode(r));
        walked += GetCommandLength(r);
    }
    EXPECT_EQ(walked, at);
    EXPECT_EQ(lengths[0], L::StatesLength(kPointerWidth, 3));
    EXPECT_EQ(RecordU32(reinterpret_cast<RenderCommand*>(bytes), 2), 1u) << "pairs from byte 2";
    EXPECT_EQ(RecordU32(reinterpret_cast<RenderCommand*>(bytes), 2 + 16 + 4), 22u);
}

TEST(RecordWalk, StopsAtRecordsItCannotStepOver)
{
    for (uint8_t op : {uint8_t(RenderCmd_CompiledMaterial), uint8_t(RenderCmd_CompiledMaterialMultiPass),
                       uint8_t(RenderCmd_StateBlock), uint8_t(RenderCmd_MeshBatch),
                       uint8_t(RenderCmd_SetRenderTargetsAndClear), uint8_t(RenderCmd_UnderConstruction),
                       uint8_t(36), uint8_t(200)}) {
        alignas(8) uint8_t bytes[64] = {};
        bytes[0] = op;
        bytes[2] = 3;
        EXPECT_EQ(GetCommandLength(reinterpret_cast<RenderCommand*>(bytes)), 0u) << int(op);
    }
    // The inline list's walk covers only its header and padding.
    alignas(8) uint8_t list[16] = {RenderCmd_InlineList, 4, 3, 0};
    EXPECT_EQ(GetCommandLength(reinterpret_cast<RenderCommand*>(list)), 8u);
}

TEST(RecordWriters, AStateBlockOfNothingIsAHeaderThatSaysItsLength)
{
    alignas(16) uint8_t bytes[64];
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    const uint32_t size = WriteStateBlockCommand(nullptr, 0, nullptr, nullptr, nullptr, 0, r, sizeof bytes);
    EXPECT_EQ(size, L::BlockHeader(kPointerWidth));
    EXPECT_EQ(L::BlockHeader(4), 12u);
    EXPECT_EQ(RecordU16(r, 2), size / 4);
    EXPECT_EQ(RecordU8(r, 1), 0u);
    EXPECT_EQ(RecordPtr(r, L::BlockList(kPointerWidth)), nullptr);
}

TEST(RecordWriters, ResolveAndTargetsHaveNoRecordForNothing)
{
    EXPECT_EQ(WriteResolveCommand(0x100, nullptr, 0), 0u);
    EXPECT_EQ(WriteResolveCommand(0x1, nullptr, 0), L::ResolveLength(kPointerWidth));
    EXPECT_EQ(WriteSetRenderTargetsCommand(nullptr, nullptr, 0), 0u);
}

} // namespace
