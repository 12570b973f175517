// Mesh batches without a device: the block's layout at the 32-bit width and at ours, the split
// of slot lists into runs (a non-draw after draws opens a run that again begins with the
// shared commands; a one-record call is taken as the record it calls), the built-in shader
// choice by vertex kind, the labels of messages, and the texture states written where a
// stream entry's addressing changes.

#include "display/resources/state_cache.h"
#include "display/resources/texture.h"
#include "engine/render/compiled_material.h"
#include "engine/render/mesh_batch.h"
#include "engine/render/mesh_group.h"
#include "engine/render/record_layout_shorthand.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using render_test::P;
namespace ML = MeshBatchLayout;

TEST(MeshBatchLayout, RegionsAtTheThirtyTwoBitWidthAndAtOurs)
{
    EXPECT_EQ(ML::HeaderSize(4), 12u);
    EXPECT_EQ(ML::GroupSize(4), 16u);
    EXPECT_EQ(ML::RunSize(4), 12u);
    // Ours: the header's mesh pointer, three run pointers a group and a run's pointer grow.
    EXPECT_EQ(ML::HeaderSize(P), P == 8 ? 16u : 12u);
    EXPECT_EQ(ML::GroupSize(P), P == 8 ? 32u : 16u);
    EXPECT_EQ(ML::RunSize(P), P == 8 ? 16u : 12u);
    struct Case {
        uint32_t pointers, commands, runs, groups;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{5, 100, 2, 1}, Case{10, 400, 4, 5}}) {
        uint32_t at = 0;
        const uint32_t size = MeshBatchSize(c.pointers, c.commands, c.runs, c.groups, &at);
        const uint32_t header = P == 8 ? 16 : 12, group = P == 8 ? 32 : 16, run = P == 8 ? 16 : 12;
        EXPECT_EQ(at, header + group * c.groups + run * c.runs + P * c.pointers);
        EXPECT_EQ(size, at + c.commands);
    }
}

TEST(MeshBatchLayout, AllocationWritesTheHeaderAndHandsOutEachRegion)
{
    test_support::EnsureMemorySystem();
    bdMesh mesh{};
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;
    MeshBatchGroup* groups = nullptr;
    MeshBatchRun* runs = nullptr;
    RenderCommand** pointers = nullptr;
    RenderCommand* batch =
        AllocateMeshBatch(&mesh, 7, 96, 3, 2, 3, &cursor, &end, &groups, &runs, &pointers, nullptr);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(batch) % P, 0u);
    EXPECT_EQ(RecordOpcode(batch), RenderCmd_MeshBatch);
    EXPECT_EQ(MeshBatch::TotalGroups(batch), 6u) << "groups per part x parts";
    EXPECT_EQ(MeshBatch::GroupsPerPart(batch), 2u);
    EXPECT_EQ(RecordU8(batch, 3), 0u);
    EXPECT_EQ(MeshBatch::References(batch), 1u);
    EXPECT_EQ(MeshBatch::Mesh(batch), &mesh);
    uint8_t* base = RecordBytes(batch);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(groups), base + ML::HeaderSize(P));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(runs), base + ML::HeaderSize(P) + 6 * ML::GroupSize(P));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(pointers), reinterpret_cast<uint8_t*>(runs) + 3 * ML::RunSize(P));
    EXPECT_EQ(cursor, reinterpret_cast<uint8_t*>(pointers + 7));
    EXPECT_EQ(end, cursor + 96);
    bkFree(batch, 0);
    test_support::MessageCapture messages;
    EXPECT_EQ(AllocateMeshBatch(&mesh, 0, 0, 0, 64, 4, &cursor, &end, &groups, &runs, &pointers, nullptr), nullptr);
    EXPECT_EQ(messages.CountStartingWith("AllocateMeshBatch:"), 1) << "256 groups do not fit the header's byte";
}

// ---- Runs -----------------------------------------------------------------------------------

enum class Rec { Shared, Material, Call2, Streams, Draw1, Draw2, Draw3 };

struct RunsCase {
    const char* name;
    bool shared;                    // one shared leading command (streams)
    std::vector<Rec> slot;          // slot 0's list
    std::vector<std::vector<std::string>> runs;  // the records each run points at
    std::vector<int> nonDraws, draws;
    std::vector<std::string> keys;  // the record each run's key is made from
};
void PrintTo(const RunsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Records laid in one aligned buffer; each known by a name.
struct RecordList {
    std::vector<uint64_t> storage = std::vector<uint64_t>(256, 0);
    uint32_t used = 0;
    std::map<const void*, std::string> names;
    uint8_t fakeMaterial[64] = {};  // what the call lists call: never read by the split
    void* buffers[1] = {reinterpret_cast<void*>(0x5100)};

    RenderCommand* Add(Rec r, const std::string& name)
    {
        auto* out = reinterpret_cast<RenderCommand*>(reinterpret_cast<uint8_t*>(storage.data()) + used);
        const uint32_t room = uint32_t(storage.size() * 8) - used;
        uint32_t size = 0;
        switch (r) {
        case Rec::Shared:
        case Rec::Streams:
            size = WriteSetStreamsAndIndicesCommand(buffers, 0, 1, reinterpret_cast<void*>(0x5200),
                                                    reinterpret_cast<void*>(0x5300), out, room);
            break;
        case Rec::Material:
            size = WriteCallListCommand(reinterpret_cast<RenderCommand*>(fakeMaterial), 1, out, room);
            names[fakeMaterial] = "material";
            break;
        case Rec::Call2: size = WriteCallListCommand(reinterpret_cast<RenderCommand*>(fakeMaterial), 2, out, room); break;
        default: size = WriteDrawIndexedCommand(3, 0, 2, out, room); break;
        }
        EXPECT_NE(size, 0u);
        used += size;
        names[out] = name;
        return out;
    }
};

std::string NameOf(Rec r)
{
    switch (r) {
    case Rec::Shared: return "shared";
    case Rec::Material: return "call";
    case Rec::Call2: return "call2";
    case Rec::Streams: return "streams";
    case Rec::Draw1: return "draw1";
    case Rec::Draw2: return "draw2";
    default: return "draw3";
    }
}

class MeshBatchRuns : public testing::TestWithParam<RunsCase> {};

TEST_P(MeshBatchRuns, NonDrawsAfterDrawsOpenARunThatRepeatsTheSharedCommands)
{
    const RunsCase& c = GetParam();
    RecordList list;
    RenderCommand* lists[4] = {};
    uint32_t counts[4] = {};
    if (c.shared) {
        lists[3] = list.Add(Rec::Shared, "shared");
        counts[3] = 1;
    }
    for (size_t i = 0; i < c.slot.size(); ++i) {
        RenderCommand* r = list.Add(c.slot[i], NameOf(c.slot[i]));
        if (i == 0)
            lists[0] = r;
    }
    counts[0] = uint32_t(c.slot.size());
    std::vector<MeshBatchRun> runs(c.runs.size());
    std::vector<RenderCommand*> pointers(32, nullptr);
    MeshBatchGroup group{};
    group.runs[0] = runs.data();
    group.runCounts[0] = uint8_t(runs.size());
    RenderCommand** cursor = pointers.data();
    ASSERT_TRUE(MeshBatchGroup::BuildRuns(&group, lists, counts, &cursor, pointers.data() + pointers.size()));
    EXPECT_EQ(group.slotMask, 1u);
    EXPECT_EQ(group.runCounts[0], c.runs.size());
    size_t total = 0;
    for (size_t r = 0; r < c.runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        const MeshBatchRun& run = runs[r];
        EXPECT_EQ(run.items, pointers.data() + total) << "runs take consecutive pointers";
        EXPECT_EQ(run.counts[0], 0u);
        EXPECT_EQ(run.counts[1], c.nonDraws[r]);
        EXPECT_EQ(run.counts[2], 1u);
        EXPECT_EQ(run.counts[3], c.draws[r]);
        std::vector<std::string> seen;
        for (int i = 0; i < run.counts[1] + run.counts[3]; ++i)
            seen.push_back(list.names[run.items[i]]);
        EXPECT_EQ(seen, c.runs[r]);
        const void* keyRecord = nullptr;
        for (const auto& [address, name] : list.names)
            if (name == c.keys[r])
                keyRecord = address;
        EXPECT_EQ(run.key, uint32_t(reinterpret_cast<uintptr_t>(keyRecord) >> 3) & 0xFFFFFFu);
        EXPECT_EQ(run.key >> 24, 0u);
        total += c.runs[r].size();
    }
    EXPECT_EQ(size_t(cursor - pointers.data()), total);
}

const RunsCase kRunsCases[] = {
    {"MaterialDrawDrawStreamsDraw", false,
     {Rec::Material, Rec::Draw1, Rec::Draw2, Rec::Streams, Rec::Draw3},
     {{"material", "draw1", "draw2"}, {"streams", "draw3"}}, {1, 1}, {2, 1}, {"material", "streams"}},
    {"WithASharedCommand", true,
     {Rec::Material, Rec::Draw1, Rec::Draw2, Rec::Streams, Rec::Draw3},
     {{"shared", "material", "draw1", "draw2"}, {"shared", "streams", "draw3"}}, {2, 2}, {2, 1},
     {"material", "streams"}},
    {"CallOfTwoRecordsStaysItself", true, {Rec::Call2, Rec::Draw1},
     {{"shared", "call2", "draw1"}}, {2}, {1}, {"call2"}},
    {"DrawsOnly", true, {Rec::Draw1, Rec::Draw2}, {{"shared", "draw1", "draw2"}}, {1}, {2}, {"shared"}},
    {"NonDrawsInARowShareARun", false, {Rec::Material, Rec::Streams, Rec::Draw1},
     {{"material", "streams", "draw1"}}, {2}, {1}, {"streams"}},
};
INSTANTIATE_TEST_SUITE_P(Lists, MeshBatchRuns, testing::ValuesIn(kRunsCases),
                         test_support::CaseNameFrom(&RunsCase::name));

TEST(MeshBatchRunLimits, TooFewRunsOrPointersAreRefusedWithAMessage)
{
    for (bool shortOfRuns : {true, false}) {
        SCOPED_TRACE(shortOfRuns ? "runs" : "pointers");
        RecordList list;
        RenderCommand* lists[4] = {};
        uint32_t counts[4] = {};
        lists[0] = list.Add(Rec::Material, "call");
        list.Add(Rec::Draw1, "draw1");
        list.Add(Rec::Streams, "streams");
        list.Add(Rec::Draw2, "draw2");
        counts[0] = 4;
        MeshBatchRun runs[2] = {};
        std::vector<RenderCommand*> pointers(8, nullptr);
        MeshBatchGroup group{};
        group.runs[0] = runs;
        group.runCounts[0] = shortOfRuns ? 1 : 2;
        RenderCommand** cursor = pointers.data();
        test_support::MessageCapture messages;
        EXPECT_FALSE(MeshBatchGroup::BuildRuns(&group, lists, counts, &cursor, pointers.data() + (shortOfRuns ? 8 : 3)));
        EXPECT_EQ(messages.CountStartingWith("MeshBatchGroup::BuildRuns:"), 1);
        EXPECT_LE(cursor, pointers.data() + (shortOfRuns ? 8 : 3)) << "nothing past the pointers given";
    }
}

// ---- Shader choice and labels -----------------------------------------------------------------

struct ShaderCase {
    const char* name;
    int vertexKind;
    bool alternateKinds;  // the resource's flag 0x4000
    bool found;
    int stages, kind, alternate;
};
void PrintTo(const ShaderCase& c, std::ostream* os)
{
    *os << c.name;
}
class MeshShaderChoiceByKind : public testing::TestWithParam<ShaderCase> {};

TEST_P(MeshShaderChoiceByKind, VertexKindsPickTheirBuiltInPair)
{
    const ShaderCase& c = GetParam();
    MeshShaderChoice choice{};
    ASSERT_EQ(ChooseMeshShaders(c.vertexKind, c.alternateKinds, &choice), c.found);
    if (!c.found)
        return;
    EXPECT_EQ(choice.stages, c.stages);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.alternate, c.alternate);
}

const ShaderCase kShaderCases[] = {
    {"Kind0", 0, false, true, 1, 0, 23},     {"Kind18", 18, false, true, 1, 0, 23},
    {"Kind24", 24, false, true, 1, 0, 23},   {"Kind44", 44, false, true, 1, 0, 23},
    {"Kind3", 3, false, true, 2, 2, 24},     {"Kind20", 20, false, true, 2, 2, 24},
    {"Kind3Alternate", 3, true, true, 2, 36, 37}, {"Kind20Alternate", 20, true, true, 2, 36, 37},
    {"Kind0IgnoresAlternate", 0, true, true, 1, 0, 23},
    {"Kind5", 5, false, true, 2, 3, 3},      {"Kind41", 41, false, true, 2, 3, 3},
    {"Kind7", 7, false, true, 2, 4, 4},      {"Kind42", 42, false, true, 2, 4, 4},
    {"Kind9", 9, false, true, 1, 11, 25},    {"Kind10", 10, false, true, 2, 12, 12},
    {"Kind11", 11, false, true, 2, 13, 13},  {"Kind12", 12, false, true, 2, 14, 14},
    {"Kind1None", 1, false, false, 0, 0, 0}, {"Kind43None", 43, false, false, 0, 0, 0},
    {"Kind45None", 45, false, false, 0, 0, 0}, {"NegativeNone", -1, false, false, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Kinds, MeshShaderChoiceByKind, testing::ValuesIn(kShaderCases),
                         test_support::CaseNameFrom(&ShaderCase::name));

TEST(MeshGroupLabel, NamesTheResourceOrSaysWhyNot)
{
    EXPECT_STREQ(MeshGroupLabel(nullptr), "<null resource>");
    bdMeshResource unnamed{};
    EXPECT_STREQ(MeshGroupLabel(&unnamed), "<unknown>");
    bdMeshResource named{};
    named.name = "crate";
    EXPECT_STREQ(MeshGroupLabel(&named), "crate");
}

// ---- Compile options ------------------------------------------------------------------------

TEST(CompileOptionsCopy, EntriesAppendUpToSixteenAndTheRestIsCopied)
{
    const RenderStateReference reference[kRenderStateKinds] = {};
    CompileOptions from;
    CompileOptions::Reset(&from);
    for (uint8_t t = 0; t < 10; ++t)
        from.AddEntry(CompileSkip{1u << t, t});
    from.defaultSkipMask = 0x30;
    from.flags = 0x5;
    from.force = 0x3;
    from.reference = reference;
    from.name = "stone";
    CompileOptions to;
    CompileOptions::Reset(&to);
    to.AddEntry(CompileSkip{0x80, 20});
    CompileOptions::Copy(&to, &from);
    ASSERT_EQ(to.skipCount, 11u) << "appended after the entry it had";
    EXPECT_EQ(to.skips[0].technique, 20u);
    EXPECT_EQ(to.skips[10].technique, 9u);
    EXPECT_EQ(to.SkipMask(3), 1u << 3);
    EXPECT_EQ(to.SkipMask(42), 0x30u);
    EXPECT_EQ(to.flags, 0x5u);
    EXPECT_EQ(to.force, 0x3u);
    EXPECT_EQ(to.reference, reference);
    EXPECT_STREQ(to.name, "stone");
    // A second copy fills the list to 16 and drops the rest.
    CompileOptions::Copy(&to, &from);
    EXPECT_EQ(to.skipCount, kMaxCompileSkips);
    EXPECT_EQ(to.skips[15].technique, 4u);
    // Onto itself: nothing changes.
    CompileOptions::Copy(&from, &from);
    EXPECT_EQ(from.skipCount, 10u);
}

// ---- Texture states -------------------------------------------------------------------------

struct TwoTextures {
    bdTexture records[2] = {};
    bdTexture* pointers[2];
    TwoTextures()
    {
        for (int i = 0; i < 2; ++i) {
            records[i].current = reinterpret_cast<IDirect3DBaseTexture9*>(0x6100 + 0x100 * i);
            pointers[i] = &records[i];
        }
    }
};

TEST(MeshTextureStates, AddressingFollowsTheEntryAndRepeatsWriteNothing)
{
    TwoTextures t;
    struct Step {
        uint8_t flags;
        bool record;
        uint8_t addressing;  // clamp bits: 1 U, 2 V
    };
    // The first entry always gives a record; equal addressing after it gives none.
    const Step steps[] = {{0, true, 3},
                          {0, false, 0},
                          {kStreamEntryWrapU, true, 2},
                          {kStreamEntryWrapU, false, 0},
                          {kStreamEntryWrapU | kStreamEntryWrapV, true, 0},
                          {kStreamEntryWrapV, true, 1}};
    uint8_t previousA = kNoPreviousAddressing, previousB = kNoPreviousAddressing;
    for (const Step& s : steps) {
        SCOPED_TRACE("flags " + std::to_string(s.flags));
        bdMeshStreamEntry entry{};
        entry.flags = s.flags;
        uint8_t a = previousA, b = previousB;
        const uint32_t size = WritePartTextureStates(&entry, t.pointers, &a, &b, 2, nullptr, 0);
        EXPECT_EQ(size != 0, s.record);
        // The measuring call keeps the new addressing as well: reset to write the same record.
        std::vector<uint64_t> bytes(64, 0);
        auto* out = reinterpret_cast<RenderCommand*>(bytes.data());
        EXPECT_EQ(WritePartTextureStates(&entry, t.pointers, &previousA, &previousB, 2, out, 512), size);
        if (!s.record)
            continue;
        const TextureStatesView v(out);
        ASSERT_EQ(v.t, 2u);
        EXPECT_EQ(RecordPtr<void>(out, v.words), t.records[0].current);
        EXPECT_EQ(RecordPtr<void>(out, v.words + P), t.records[1].current);
        // Filter kind 2 on both stages: the linear preset.
        ASSERT_EQ(v.f, 2u);
        bdFilter linear{};
        RenderStateCache::SetFilterPreset(&linear, kMeshTextureFilter);
        EXPECT_EQ(v.valuesF[0], linear.minification);
        EXPECT_EQ(v.valuesF[1], linear.magnification);
        EXPECT_EQ(v.valuesF[2], linear.mip);
        if (s.addressing == 0) {
            EXPECT_EQ(v.a, 0u) << "wrapping on both axes is the default and is not listed";
        } else {
            ASSERT_EQ(v.a, 2u);
            uint8_t packed = 0;
            RenderStateCache::SetAddressMode(&packed, s.addressing);
            EXPECT_EQ(v.valuesA[0], packed);
            EXPECT_EQ(v.valuesA[1], packed);
        }
    }
}

TEST(MeshTextureStates, NoTexturesGiveNoRecordAndKeepThePreviousAddressing)
{
    TwoTextures t;
    bdMeshStreamEntry entry{};
    uint8_t a = kNoPreviousAddressing, b = kNoPreviousAddressing;
    EXPECT_EQ(WritePartTextureStates(&entry, t.pointers, &a, &b, 0, nullptr, 0), 0u);
    EXPECT_EQ(a, kNoPreviousAddressing);
    EXPECT_EQ(b, kNoPreviousAddressing);
    // A single stage binds only the first texture.
    std::vector<uint64_t> bytes(64, 0);
    auto* out = reinterpret_cast<RenderCommand*>(bytes.data());
    ASSERT_NE(WritePartTextureStates(&entry, t.pointers, &a, &b, 1, out, 512), 0u);
    EXPECT_EQ(TextureStatesView(out).t, 1u);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
}

} // namespace
