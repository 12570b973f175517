// Two-run recording: the writer record, its append operations, the simple writers, the
// record-walking length and class rules, and the frame-area records of a context.

#include "engine/animation/actor.h"
#include "engine/render/render_command.h"
#include "engine/render/render_context.h"
#include "render_fixture.h"
#include "support/case_names.h"
#include "engine/render/record_layout_shorthand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using render_test::L;
using render_test::P;

// Records the same block twice, as every caller does, and answers the written block.
struct TwoRuns {
    std::function<void(RenderCommandWriter&)> record;
    uint32_t measured = 0;
    RenderCommandWriter writer;

    void Run()
    {
        record(writer);
        measured = writer.position;
        writer.Allocate();
        record(writer);
    }
    ~TwoRuns() { bkFree(writer.data, 0); }
};

TEST(CommandWriter, RecordingNothingAllocatesNothingAndLeavesTheWriterAlone)
{
    RenderCommandWriter w;
    EXPECT_EQ(w.AppendResolve(0x100), nullptr) << "no resolve record for a low byte of 0";
    EXPECT_EQ(w.Allocate(), nullptr);
    EXPECT_EQ(w.data, nullptr);
    EXPECT_EQ(w.capacity, 0u);
    EXPECT_EQ(w.position, 0u);
    EXPECT_EQ(w.alignment, 4u);
}

TEST(CommandWriter, BothRunsGiveTheSameSizesAndTheSecondStoresTheRecords)
{
    int format = 0, indices = 0, vertices = 0;
    void* buffers[2] = {&vertices, &vertices};
    std::vector<RenderCommand*> seen;
    TwoRuns runs;
    runs.record = [&](RenderCommandWriter& w) {
        seen.clear();
        seen.push_back(w.AppendResolve(5));
        seen.push_back(w.AppendSetStreams(buffers, 1, 2, &format));
        EXPECT_EQ(w.AppendSetStreams(buffers, 1, 0, &format), nullptr);
        seen.push_back(w.AppendSetStreamsAndIndices(buffers, 0, 2, &format, &indices));
        seen.push_back(w.AppendInlineList(3));
        seen.push_back(w.AppendViewport());
        seen.push_back(w.AppendSetShaders(nullptr, nullptr));
        seen.push_back(w.AppendDraw(3, 9, 2));
        EXPECT_EQ(w.AppendDraw(3, 9, 0), nullptr) << "no draw of nothing";
    };
    runs.Run();
    ASSERT_NE(runs.writer.data, nullptr);
    EXPECT_EQ(runs.writer.capacity, runs.measured);
    EXPECT_EQ(runs.writer.position, runs.measured) << "the second run fills the block exactly";
    const uint8_t opcodes[] = {RenderCmd_Resolve, RenderCmd_SetStreams, RenderCmd_SetStreamsAndIndices,
                               RenderCmd_InlineList, RenderCmd_Viewport, RenderCmd_SetShaders, RenderCmd_Draw};
    uint32_t at = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(RecordBytes(seen[i]), runs.writer.data + at) << i;
        EXPECT_EQ(RecordOpcode(seen[i]), opcodes[i]);
        at += GetCommandLength(seen[i]);
    }
    EXPECT_EQ(at, runs.measured) << "the walk steps over every record the writer appended";
    EXPECT_EQ(RecordU8(seen[0], 1), 1u) << "only the two low flag bits are kept";
    EXPECT_EQ(RecordU8(seen[1], 1), 1u);
    EXPECT_EQ(RecordPtr(seen[1], L::StreamsFormat(P)), &format);
    EXPECT_EQ(RecordPtr(seen[2], L::StreamsIndices(P, 2)), &indices);
    EXPECT_EQ(RecordU16(seen[3], 2), 3u);
    for (uint32_t b = 4; b < 20; ++b)
        EXPECT_EQ(RecordU8(seen[4], b), 0u) << "the viewport rectangle is left zeroed for the caller";
    EXPECT_EQ(RecordU32(seen[5], 0), uint32_t(RenderCmd_SetShaders)) << "the word 15";
    EXPECT_EQ(RecordU32(seen[6], 4), 9u);
    EXPECT_EQ(RecordU16(seen[6], 2), 2u);
}

TEST(CommandWriter, AWritingRunPastItsCapacityStoresNothing)
{
    alignas(8) uint8_t bytes[64];
    std::memset(bytes, 0xCD, sizeof bytes);
    RenderCommandWriter w{bytes, 8, 0, 4};  // less than the second run needs
    EXPECT_EQ(w.AppendViewport(), nullptr);
    EXPECT_EQ(w.position, L::ViewportLength(P));
    EXPECT_EQ(w.AppendResolve(1), nullptr) << "the position has passed the capacity: room 0";
    EXPECT_EQ(w.position, L::ViewportLength(P) + L::ResolveLength(P));
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0xCD);
}

struct MatrixCase {
    const char* name;
    bool actor;
    bool palette;
};
void PrintTo(const MatrixCase& c, std::ostream* out)
{
    *out << c.name;
}

class ObjectMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ObjectMatrix, StartsAlignedAndNamesTheActorsSkinPaletteOrTheGivenOne)
{
    const MatrixCase& c = GetParam();
    Actor actor{};
    float skin[12] = {};
    float given[12] = {};
    actor.palette = skin;
    const Actor* owner = c.actor ? &actor : nullptr;
    const void* palette = c.palette ? given : nullptr;
    RenderCommand* record = nullptr;
    TwoRuns runs;
    runs.record = [&](RenderCommandWriter& w) {
        w.position += 6;  // what some earlier record left
        record = w.AppendObjectMatrix(owner, palette);
    };
    runs.Run();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(RecordBytes(record), runs.writer.data + 8) << "the position is rounded up first";
    const uint32_t header = ObjectMatrixHeader(c.palette);
    EXPECT_EQ(header, L::MatrixHeader(P) + (c.palette ? P : 0));
    EXPECT_EQ(RecordOpcode(record), RenderCmd_ObjectMatrix);
    EXPECT_EQ(RecordU8(record, 2), header);
    EXPECT_EQ(4u * RecordU8(record, 1), header + 64);
    EXPECT_EQ(runs.measured, 8 + header + 64);
    EXPECT_EQ(RecordPtr(record, L::MatrixOwner(P)), owner);
    EXPECT_EQ(RecordPtr(record, L::MatrixPalette(P)), c.actor ? static_cast<const void*>(skin) : palette);
    EXPECT_GE(runs.writer.alignment, 4u);
}

INSTANTIATE_TEST_SUITE_P(Owners, ObjectMatrix,
                         ::testing::Values(MatrixCase{"Actor", true, false}, MatrixCase{"Palette", false, true},
                                           MatrixCase{"ActorOverPalette", true, true},
                                           MatrixCase{"Neither", false, false}),
                         test_support::CaseNameFrom(&MatrixCase::name));

TEST(ObjectMatrixLayout, ThirtyTwoBitHeadersAreTwelveAndSixteen)
{
    EXPECT_EQ(L::MatrixHeader(4), 12u);
    EXPECT_EQ(L::MatrixHeader(4) + 4, 16u);
    EXPECT_EQ(ObjectMatrixHeader(false) % P, 0u);
}

// The simple writers: the size each returns (also without room), and the arguments that give
// no record.
struct SimpleWriterCase {
    const char* name;
    std::function<uint32_t(RenderCommand*, uint32_t)> write;
    uint32_t size;  // 0: no record
    uint8_t opcode;
};
void PrintTo(const SimpleWriterCase& c, std::ostream* out)
{
    *out << c.name;
}

int g_format, g_indices, g_vertices;
void* g_buffers[3] = {&g_vertices, &g_vertices, &g_vertices};
void* g_withNull[3] = {&g_vertices, nullptr, &g_vertices};
RenderTargetSet g_set{};

class SimpleWriters : public ::testing::TestWithParam<SimpleWriterCase> {};

TEST_P(SimpleWriters, ReturnTheirSizeAlwaysAndStoreOnlyWithRoom)
{
    const SimpleWriterCase& c = GetParam();
    alignas(8) uint8_t bytes[96];
    std::memset(bytes, 0xCD, sizeof bytes);
    auto* out = reinterpret_cast<RenderCommand*>(bytes);
    EXPECT_EQ(c.write(nullptr, 0), c.size);
    if (c.size == 0) {
        EXPECT_EQ(c.write(out, sizeof bytes), 0u);
        EXPECT_EQ(bytes[0], 0xCD) << "no record stores nothing";
        return;
    }
    EXPECT_EQ(c.write(out, c.size - 4), c.size);
    EXPECT_EQ(bytes[0], 0xCD) << "too little room stores nothing";
    EXPECT_EQ(c.write(out, c.size), c.size);
    EXPECT_EQ(bytes[0], c.opcode);
    EXPECT_EQ(GetCommandLength(out), c.size) << "a walk steps over the record";
    EXPECT_EQ(bytes[c.size], 0xCD) << "nothing past the record";
}

INSTANTIATE_TEST_SUITE_P(
    Records, SimpleWriters,
    ::testing::Values(
        SimpleWriterCase{"Targets", [](RenderCommand* o, uint32_t r) { return WriteSetRenderTargetsCommand(&g_set, o, r); },
                         L::TargetsLength(P), RenderCmd_SetRenderTargets},
        SimpleWriterCase{"TargetsNull", [](RenderCommand* o, uint32_t r) { return WriteSetRenderTargetsCommand(nullptr, o, r); },
                         0, 0},
        SimpleWriterCase{"ResolveFive", [](RenderCommand* o, uint32_t r) { return WriteResolveCommand(5, o, r); },
                         L::ResolveLength(P), RenderCmd_Resolve},
        SimpleWriterCase{"ResolveHighByteOnly", [](RenderCommand* o, uint32_t r) { return WriteResolveCommand(0x100, o, r); },
                         0, 0},
        SimpleWriterCase{"InlineList", [](RenderCommand* o, uint32_t r) { return WriteInlineListCommand(2, o, r); },
                         RecordLength(4, P), RenderCmd_InlineList},
        SimpleWriterCase{"Viewport", [](RenderCommand* o, uint32_t r) { return WriteViewportCommand(0, 0, 0, 0, o, r); },
                         L::ViewportLength(P), RenderCmd_Viewport},
        SimpleWriterCase{"Clear", [](RenderCommand* o, uint32_t r) { return WriteClearCommand(0, 0, 0, 0, 0xFF000000, 1.0f, 0, 63, o, r); },
                         L::ClearLength(P), RenderCmd_Clear},
        SimpleWriterCase{"StreamsThree", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsCommand(g_buffers, 0, 3, &g_format, o, r); },
                         L::StreamsLength(P, 3), RenderCmd_SetStreams},
        SimpleWriterCase{"StreamsWithANullBuffer", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsCommand(g_withNull, 0, 3, &g_format, o, r); },
                         L::StreamsLength(P, 3), RenderCmd_SetStreams},
        SimpleWriterCase{"StreamsNone", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsCommand(g_buffers, 0, 0, &g_format, o, r); },
                         0, 0},
        SimpleWriterCase{"StreamsNoFormat", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsCommand(g_buffers, 0, 2, nullptr, o, r); },
                         0, 0},
        SimpleWriterCase{"StreamsAndIndicesTwo", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsAndIndicesCommand(g_buffers, 0, 2, &g_format, &g_indices, o, r); },
                         L::StreamsAndIndicesLength(P, 2), RenderCmd_SetStreamsAndIndices},
        SimpleWriterCase{"StreamsAndIndicesNullBuffer", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsAndIndicesCommand(g_withNull, 0, 3, &g_format, &g_indices, o, r); },
                         0, 0},
        SimpleWriterCase{"StreamsAndIndicesNoIndices", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsAndIndicesCommand(g_buffers, 0, 2, &g_format, nullptr, o, r); },
                         0, 0},
        SimpleWriterCase{"StreamsAndIndicesNoFormat", [](RenderCommand* o, uint32_t r) { return WriteSetStreamsAndIndicesCommand(g_buffers, 0, 2, nullptr, &g_indices, o, r); },
                         0, 0},
        SimpleWriterCase{"SetShaders", [](RenderCommand* o, uint32_t r) { return WriteSetShadersCommand(&g_format, &g_indices, o, r); },
                         L::ShadersLength(P), RenderCmd_SetShaders},
        SimpleWriterCase{"CallList", [](RenderCommand* o, uint32_t r) { return WriteCallListCommand(nullptr, 4, o, r); },
                         L::CallListLength(P), RenderCmd_CallList}),
    test_support::CaseNameFrom(&SimpleWriterCase::name));

// The sizes the simple writers have in the 32-bit layout.
TEST(SimpleWriterLayout, ThirtyTwoBitSizes)
{
    EXPECT_EQ(L::TargetsLength(4), 8u);
    EXPECT_EQ(L::ResolveLength(4), 4u);
    EXPECT_EQ(L::ClearLength(4), 36u);
    EXPECT_EQ(L::ViewportLength(4), 20u);
    EXPECT_EQ(RecordLength(4, 4), 4u);
    EXPECT_EQ(L::CallListLength(4), 8u);
    for (uint32_t n : {1u, 2u, 5u}) {
        EXPECT_EQ(L::StreamsLength(4, n), 8 + 4 * n);
        EXPECT_EQ(L::StreamsAndIndicesLength(4, n), 12 + 4 * n);
    }
}

TEST(SimpleWriters, TheClearRecordCarriesTheDefaultsItWasGiven)
{
    alignas(8) uint8_t bytes[64] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    ASSERT_GT(WriteClearCommand(0, 0, 0, 0, 0xFF000000, 1.0f, 0, 63, r, sizeof bytes), 0u);
    EXPECT_EQ(RecordU32(r, L::ClearColour), 0xFF000000u);
    EXPECT_EQ(RecordF32(r, L::ClearDepth), 1.0f);
    EXPECT_EQ(RecordU32(r, L::ClearStencil), 0u);
    EXPECT_EQ(RecordU32(r, L::ClearFlags), 63u);
}

TEST(CommandLength, FollowsEachRecordsOwnCountField)
{
    alignas(8) uint8_t bytes[128] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    const RenderStatePair pairs[3] = {{1, 0}, {2, 1}, {3, 2}};
    WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, 3, r, sizeof bytes);
    EXPECT_EQ(GetCommandLength(r), L::StatesLength(P, 3));
    EXPECT_EQ(L::StatesLength(4, 3), 28u);
    WriteCallbackCommand(nullptr, "abcde", 5, r, sizeof bytes);
    EXPECT_EQ(GetCommandLength(r), L::CallbackLength(P, 5));
    EXPECT_EQ(L::CallbackLength(4, 5), 16u);
    bytes[0] = RenderCmd_StateBlock;
    bytes[2] = 9;
    EXPECT_EQ(GetCommandLength(r), 0u);
    bytes[0] = RenderCmd_SlotItem;
    EXPECT_EQ(GetCommandLength(r), 36u) << "4 x byte 2";
}

struct ClassCase {
    uint8_t first, last;
    uint8_t kind;
};

TEST(CommandClass, EveryOpcodeHasItsClass)
{
    const ClassCase table[] = {{0, 15, RenderClass_State},    {16, 18, RenderClass_Streams},
                               {19, 21, RenderClass_Draw},    {22, 25, RenderClass_Matrix},
                               {26, 26, RenderClass_List},    {27, 27, RenderClass_MeshBatch},
                               {28, 29, RenderClass_List},    {30, 34, RenderClass_Target},
                               {35, 35, RenderClass_Callback}, {36, 36, RenderClass_Other},
                               {37, 37, RenderClass_State}};
    for (const ClassCase& c : table)
        for (int op = c.first; op <= c.last; ++op) {
            const uint8_t record[4] = {uint8_t(op), 0, 0, 0};
            EXPECT_EQ(GetCommandClass(reinterpret_cast<const RenderCommand*>(record)), c.kind) << op;
        }
}

TEST(FindCommand, WalksAPassEntrysRecordsToTheFirstOfAnOpcode)
{
    alignas(8) uint8_t bytes[256] = {};
    auto* entry = reinterpret_cast<RenderCommand*>(bytes);
    uint32_t at = L::PassEntryHeader(P);
    EXPECT_EQ(L::PassEntryHeader(4), 16u);
    auto here = [&]() { return RecordAt(entry, at); };
    const RenderStatePair pairs[1] = {{1, 0}};
    at += WriteSetShadersCommand(nullptr, nullptr, here(), 64);
    RenderCommand* states = here();
    at += WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, 1, here(), 64);
    RenderCommand* draw = here();
    at += WriteDrawCommand(3, 0, 1, here(), 64);
    RenderCommand* second = here();
    WriteDrawCommand(3, 3, 1, here(), 64);
    PutU8(entry, 0, RenderCmd_PassEntry);
    PutU8(entry, 1, 4);
    EXPECT_EQ(FindCommand(entry, RenderCmd_SetRenderStates), states);
    EXPECT_EQ(FindCommand(entry, RenderCmd_Draw), draw) << "the first of two";
    EXPECT_EQ(FindCommand(entry, RenderCmd_DrawIndexed), nullptr);
    PutU8(entry, 1, 2);
    EXPECT_EQ(FindCommand(entry, RenderCmd_Draw), nullptr) << "only the entry's own records count";
    (void)second;
}

class FrameArea : public render_test::RenderFixture {};

TEST_F(FrameArea, RecordsThatDoNotFitAnswerTheScratchAtTheCursorsOffset)
{
    Begin(4096, 2 * L::DrawLength(P) + L::TargetsLength(P) / 2);
    RenderContext& c = Context();
    RenderCommand* first = c.RecordDraw(3, 0, 1);
    ASSERT_EQ(RecordBytes(first), c.frameStart);
    EXPECT_EQ(RecordOpcode(first), RenderCmd_Draw);
    RenderCommand* second = c.RecordDraw(3, 3, 2);
    EXPECT_EQ(RecordU16(second, 2), 2u);
    uint8_t* cursor = c.frameCursor;
    EXPECT_EQ(cursor, c.frameStart + 2 * L::DrawLength(P));
    ResetRecordScratch();
    RenderTargetSet set{};
    RenderCommand* refused = c.RecordSetRenderTargets(&set);
    EXPECT_EQ(c.frameCursor, cursor) << "the cursor does not move";
    EXPECT_EQ(RecordBytes(refused), RecordScratch() + (reinterpret_cast<uintptr_t>(cursor) % 16));
    EXPECT_EQ(RecordOpcode(refused), RenderCmd_UnderConstruction) << "reads as an unknown record";
    EXPECT_EQ(c.RecordSetRenderTargets(nullptr), nullptr) << "no record for no set";
}

} // namespace
