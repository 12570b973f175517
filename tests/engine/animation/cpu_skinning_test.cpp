// CPU soft skinning: the blend of one vertex by hand-computed bone matrices, and whole meshes
// skinned from a skinned-format buffer into 36-byte vertices on Wine's Direct3D 9, read back by
// locking: shared vertices written once below the bitmap, every index position by position,
// batches of every group, and the filled mark per actor and frame.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/cpu_skinning.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using test_support::RunWithDisplay;

constexpr float kSkinTolerance = 1e-5f;

// Bone 0 moves by (10, 0, 0); bone 1 turns a quarter about z ((x, y) to (-y, x)) and moves by
// (0, 5, 0). Rows of (turn, translation).
constexpr float kPalette[2][kPaletteRowFloats] = {{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0},
                                                  {0, -1, 0, 0, 1, 0, 0, 5, 0, 0, 1, 0}};

Vector4 ThroughA(const Vector4& p)
{
    return {p.x + 10.0f, p.y, p.z, 1.0f};
}
Vector4 ThroughB(const Vector4& p)
{
    return {-p.y, p.x + 5.0f, p.z, 1.0f};
}

// The actor side of a skinned mesh: a palette of the two bones, and batches naming them.
struct SkinnedActor {
    SkinnedActor()
    {
        actor.data = &data;
        actor.palette = palette;
        data.paletteCount = 2;
        data.softSkin = &skin;
        skin.levelCount = 1;
        skin.levels = levels;
        levels[0] = &part;
        std::memcpy(palette, kPalette, sizeof kPalette);
    }
    Actor actor{};
    ActorData data{};
    ActorSoftSkin skin{};
    ActorMeshPart part{};
    ActorMeshPart* levels[1] = {};
    float palette[2 * kPaletteRowFloats] = {};
};

// An 84-byte batch: its bones, and the range of the index list it draws.
std::vector<uint8_t> Batch(std::vector<uint8_t> bones, uint32_t start, uint16_t count)
{
    std::vector<uint8_t> b(kSkinBatchSize, 0);
    b[kSkinBatchBoneCount] = uint8_t(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
        b[kSkinBatchBones + i] = bones[i];
    std::memcpy(&b[68], &start, 4);
    std::memcpy(&b[74], &count, 2);
    return b;
}

struct VertexBlendCase {
    const char* name;
    float weights[3];
    float indices[3];  // three times the palette slot
    std::vector<uint8_t> bones;
    Vector4 position;
    Vector4 normal;
};

void PrintTo(const VertexBlendCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkinnedVertexBlend : public ::testing::TestWithParam<VertexBlendCase> {};

constexpr Vector4 kP = {1.0f, 2.0f, 3.0f, 1.0f};
constexpr Vector4 kN = {1.0f, 0.0f, 0.0f, 1.0f};
const float kHalf = std::sqrt(0.5f);

TEST_P(SkinnedVertexBlend, WeighsTheBonesOfTheBatchesSlots)
{
    const VertexBlendCase& c = GetParam();
    SkinnedActor s;
    const std::vector<uint8_t> batch = Batch(c.bones, 0, 0);
    Vector4 position = kP;
    Vector4 normal = kN;
    bBlendSkinnedVertex(&position, &normal, c.indices, c.weights, 3, batch.data(), &s.actor);
    EXPECT_NEAR(position.x, c.position.x, kSkinTolerance);
    EXPECT_NEAR(position.y, c.position.y, kSkinTolerance);
    EXPECT_NEAR(position.z, c.position.z, kSkinTolerance);
    EXPECT_NEAR(normal.x, c.normal.x, kSkinTolerance);
    EXPECT_NEAR(normal.y, c.normal.y, kSkinTolerance);
    EXPECT_NEAR(normal.z, c.normal.z, kSkinTolerance);
}

const Vector4 kA = ThroughA(kP);  // (11, 2, 3)
const Vector4 kB = ThroughB(kP);  // (-2, 6, 3)
const Vector4 kMean = {(kA.x + kB.x) / 2, (kA.y + kB.y) / 2, (kA.z + kB.z) / 2, 1.0f};

INSTANTIATE_TEST_SUITE_P(
    Cases, SkinnedVertexBlend,
    ::testing::Values(
        VertexBlendCase{"OneBone", {1, 0, 0}, {0, 0, 0}, {0, 1}, kA, {1, 0, 0, 0}},
        VertexBlendCase{"SecondSlot", {1, 0, 0}, {3, 0, 0}, {0, 1}, kB, {0, 1, 0, 0}},
        VertexBlendCase{"HalfAndHalf", {0.5f, 0.5f, 0}, {0, 3, 0}, {0, 1}, kMean, {kHalf, kHalf, 0, 0}},
        VertexBlendCase{"TwoAndTwoIsTheSame", {2, 2, 0}, {0, 3, 0}, {0, 1}, kMean, {kHalf, kHalf, 0, 0}},
        // Truncation: 4.9 is slot 1.
        VertexBlendCase{"FractionalIndexTruncates", {1, 0, 0}, {4.9f, 0, 0}, {0, 1}, kB, {0, 1, 0, 0}},
        VertexBlendCase{"AllWeightsZero", {0, 0, 0}, {0, 3, 0}, {0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}},
        // Slot 2 of a two-bone batch and bone 5 of a two-bone palette name nothing: left out.
        VertexBlendCase{"SlotPastTheBatchIsLeftOut", {1, 1, 0}, {0, 6, 0}, {0, 1}, kA, {1, 0, 0, 0}},
        VertexBlendCase{"BonePastThePaletteIsLeftOut", {1, 1, 0}, {0, 3, 0}, {0, 5}, kA, {1, 0, 0, 0}},
        VertexBlendCase{"NegativeIndexIsLeftOut", {1, 1, 0}, {-3, 3, 0}, {0, 1}, kB, {0, 1, 0, 0}}),
    test_support::CaseNameFrom(&VertexBlendCase::name));

TEST(VertexBitmap, CapacityIsTheCountUpTo20000RoundedToEight)
{
    struct Case {
        uint32_t count;
        uint32_t capacity;
    };
    for (const Case c : {Case{0, 0}, Case{1, 8}, Case{8, 8}, Case{13, 16}, Case{20000, 20000}, Case{65000, 20000}}) {
        VertexBitmap bitmap;
        std::memset(&bitmap, 0xFF, sizeof bitmap);
        bInitVertexBitmap(&bitmap, c.count);
        EXPECT_EQ(bitmap.capacity, c.capacity) << c.count;
        for (uint32_t v = 0; v < c.capacity; v += 7)
            EXPECT_FALSE(bVertexBitmapHas(&bitmap, v)) << c.count << " vertex " << v;
    }
    VertexBitmap bitmap;
    bInitVertexBitmap(&bitmap, 30000);
    EXPECT_FALSE(bMarkVertexBitmap(&bitmap, 19999));
    EXPECT_TRUE(bMarkVertexBitmap(&bitmap, 19999));
    // Past the bitmap a vertex is never marked: it is met afresh each time.
    EXPECT_FALSE(bMarkVertexBitmap(&bitmap, 20000));
    EXPECT_FALSE(bMarkVertexBitmap(&bitmap, 20000));
}

// Skinned format 9 (60 bytes): position, weights (x3), slots (x3), normal, colour, uv.
struct SourceVertex {
    float x, y, z;
    float weights[3];
    float slots[3];
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SourceVertex) == 60);

// Format 0 (36 bytes): position, normal, colour, uv.
struct OutVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(OutVertex) == 36);

constexpr int kSkinnedKind = 9;
constexpr int kOutKind = 0;

// Vertex i sits at (i, 2i, 3), normal (1, 0, 0), wholly on the batch's first slot.
SourceVertex MakeSource(uint32_t i)
{
    SourceVertex v{};
    v.x = float(i);
    v.y = float(2 * i);
    v.z = 3.0f;
    v.weights[0] = 1.0f;
    v.nx = 1.0f;
    v.colour = 0xFF000000u | i;
    v.u = 0.25f * float(i);
    v.v = 0.5f;
    return v;
}

struct MeshBuffers {
    bdVertexBuffer* source = nullptr;
    bdIndexBuffer* indices = nullptr;
    bdVertexBuffer* out = nullptr;
    ~MeshBuffers()
    {
        for (bdVertexBuffer* b : {source, out})
            if (b != nullptr)
                bkReleaseResource(&b->header);
        if (indices != nullptr)
            bkReleaseResource(&indices->header);
    }
};

void MakeMesh(MeshBuffers* m, uint32_t vertices, const std::vector<uint16_t>& indices, uint32_t outVertices)
{
    std::vector<SourceVertex> source(vertices);
    for (uint32_t i = 0; i < vertices; ++i)
        source[i] = MakeSource(i);
    ASSERT_EQ(bdCreateVertexBuffer(nullptr, &m->source, vertices, kSkinnedKind, 0, nullptr, 0, 0), 1);
    bdFillVertexBuffer(m->source, source.data(), uint32_t(source.size() * sizeof(SourceVertex)));
    ASSERT_EQ(bdCreateIndexBuffer(nullptr, &m->indices, uint32_t(indices.size()), 0, nullptr), 1);
    bdFillIndexBuffer(m->indices, indices.data(), uint32_t(indices.size() * 2));
    ASSERT_EQ(bdCreateVertexBuffer(nullptr, &m->out, outVertices, kOutKind, 0, nullptr, 0, 0), 1);
    std::vector<OutVertex> clear(outVertices);
    for (OutVertex& v : clear)
        v.x = -999.0f;
    bdFillVertexBuffer(m->out, clear.data(), uint32_t(clear.size() * sizeof(OutVertex)));
}

std::vector<OutVertex> ReadOut(bdVertexBuffer* out)
{
    std::vector<OutVertex> v(out->count);
    const void* p = bdVertexBufferLock(out, kBufferLockReadOnly);
    if (p != nullptr)
        std::memcpy(v.data(), p, v.size() * sizeof(OutVertex));
    bdVertexBufferUnlock(out);
    return v;
}

// Groups of the part over the given batches (each group a run of them).
struct Groups {
    std::vector<std::vector<uint8_t>> batchBytes;  // per group, its batches back to back
    std::vector<ActorMeshGroup> groups;
    void Attach(ActorMeshPart* part)
    {
        groups.resize(batchBytes.size());
        for (size_t g = 0; g < batchBytes.size(); ++g) {
            groups[g] = ActorMeshGroup{};
            groups[g].batchCount = uint16_t(batchBytes[g].size() / kSkinBatchSize);
            groups[g].batches = batchBytes[g].data();
        }
        part->groups = groups.data();
        part->groupCount = uint32_t(groups.size());
    }
};

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& batch)
{
    to->insert(to->end(), batch.begin(), batch.end());
}

void ExpectSkinned(const OutVertex& out, uint32_t source, bool boneB)
{
    const SourceVertex in = MakeSource(source);
    const Vector4 p = boneB ? ThroughB({in.x, in.y, in.z, 1}) : ThroughA({in.x, in.y, in.z, 1});
    EXPECT_NEAR(out.x, p.x, kSkinTolerance) << "vertex " << source;
    EXPECT_NEAR(out.y, p.y, kSkinTolerance) << "vertex " << source;
    EXPECT_NEAR(out.z, p.z, kSkinTolerance) << "vertex " << source;
    EXPECT_NEAR(out.nx, boneB ? 0.0f : 1.0f, kSkinTolerance) << "vertex " << source;
    EXPECT_NEAR(out.ny, boneB ? 1.0f : 0.0f, kSkinTolerance) << "vertex " << source;
    EXPECT_EQ(out.colour, in.colour) << "vertex " << source;
    EXPECT_EQ(out.u, in.u) << "vertex " << source;
    EXPECT_EQ(out.v, in.v) << "vertex " << source;
}

// Three triangles around vertex 0 in a group on bone A, and one triangle in a second group on
// bone B: by index each vertex is written once, at its own index; by position every index
// position gets its own vertex.
TEST(CpuSkinning, SharedVerticesAreWrittenOnceByIndexAndEveryPositionByPosition)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7};
        SkinnedActor s;
        Groups g;
        g.batchBytes.resize(2);
        Append(&g.batchBytes[0], Batch({0}, 0, 9));
        Append(&g.batchBytes[1], Batch({1}, 9, 3));
        g.Attach(&s.part);
        for (int byPosition : {0, 1}) {
            SCOPED_TRACE(byPosition != 0 ? "by position" : "by index");
            MeshBuffers m;
            MakeMesh(&m, 8, indices, byPosition != 0 ? 12 : 8);
            s.part.vertexBuffer = m.source;
            s.part.indexBuffer = m.indices;
            EXPECT_EQ(bSkinActorOnCpu(&s.actor, m.out, byPosition), byPosition != 0 ? 12 : 8);
            const std::vector<OutVertex> out = ReadOut(m.out);
            ASSERT_EQ(out.size(), byPosition != 0 ? 12u : 8u);
            for (size_t k = 0; k < out.size(); ++k) {
                const uint32_t source = byPosition != 0 ? indices[k] : uint32_t(k);
                ExpectSkinned(out[k], source, source >= 5);
            }
        }
    });
}

// A vertex index past the bitmap's 20000 bits is skinned each time it is met; one below it once.
TEST(CpuSkinning, VerticesPastTheBitmapAreSkinnedEachTimeTheyAreMet)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const std::vector<uint16_t> indices = {20001, 20001, 20001, 5, 5, 5};
        SkinnedActor s;
        Groups g;
        g.batchBytes.resize(1);
        Append(&g.batchBytes[0], Batch({0}, 0, 6));
        g.Attach(&s.part);
        MeshBuffers m;
        MakeMesh(&m, 20008, indices, 20008);
        s.part.vertexBuffer = m.source;
        s.part.indexBuffer = m.indices;
        EXPECT_EQ(bSkinActorOnCpu(&s.actor, m.out, 0), 4);
        const std::vector<OutVertex> out = ReadOut(m.out);
        ExpectSkinned(out[20001], 20001, false);
        ExpectSkinned(out[5], 5, false);
        EXPECT_EQ(out[6].x, -999.0f) << "vertices no index names are left alone";
    });
}

// Indices past the source, index ranges past the index buffer and targets past the destination
// are skipped; nothing is written outside the destination.
TEST(CpuSkinning, RangesOutsideTheBuffersAreSkipped)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const std::vector<uint16_t> indices = {0, 1, 9, 2, 3, 4};
        SkinnedActor s;
        Groups g;
        g.batchBytes.resize(1);
        Append(&g.batchBytes[0], Batch({0}, 0, 6));
        Append(&g.batchBytes[0], Batch({0}, 4, 500));  // runs past the 6 indices
        g.Attach(&s.part);
        MeshBuffers m;
        MakeMesh(&m, 5, indices, 4);  // vertex 4 has no place in the destination
        s.part.vertexBuffer = m.source;
        s.part.indexBuffer = m.indices;
        EXPECT_EQ(bSkinActorOnCpu(&s.actor, m.out, 0), 4);
        const std::vector<OutVertex> out = ReadOut(m.out);
        for (uint32_t v = 0; v < 4; ++v)
            ExpectSkinned(out[v], v, false);
    });
}

// The filled mark is kept per actor, buffer and frame: a second draw of the same actor in a
// frame skins nothing, another actor (whose vertices the buffer must then hold) or the next
// frame skins again; the switch off skins nothing.
TEST(CpuSkinning, OnceIsOncePerActorAndFrame)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        bResetCpuSkinning();
        SkinnedActor first, second;
        Groups g;
        g.batchBytes.resize(1);
        Append(&g.batchBytes[0], Batch({0}, 0, 3));
        g.Attach(&first.part);
        g.Attach(&second.part);
        second.palette[3] = 20.0f;  // its bone 0 moves by 20
        MeshBuffers m;
        MakeMesh(&m, 3, {0, 1, 2}, 3);
        for (SkinnedActor* s : {&first, &second}) {
            s->part.vertexBuffer = m.source;
            s->part.indexBuffer = m.indices;
        }
        EXPECT_EQ(bCpuSkinningFilled(&first.actor, m.out), 0);
        EXPECT_EQ(bSkinActorOnCpuOnceInto(&first.actor, m.out), 1);
        EXPECT_EQ(bCpuSkinningFilled(&first.actor, m.out), 1);
        EXPECT_EQ(bSkinActorOnCpuOnceInto(&first.actor, m.out), 0);
        EXPECT_EQ(bSkinActorOnCpuOnceInto(&second.actor, m.out), 1);
        EXPECT_NEAR(ReadOut(m.out)[1].x, 21.0f, kSkinTolerance) << "the second actor's vertices";
        EXPECT_EQ(bCpuSkinningFilled(&first.actor, m.out), 0);
        EXPECT_EQ(bSkinActorOnCpuOnceInto(&first.actor, m.out), 1);
        EXPECT_NEAR(ReadOut(m.out)[1].x, 11.0f, kSkinTolerance) << "the first actor's again";
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 127, 0), 1);
        EXPECT_EQ(bCpuSkinningFilled(&first.actor, m.out), 0) << "a new frame";
        bSetCpuSkinning(0);
        EXPECT_EQ(bSkinActorOnCpuOnceInto(&first.actor, m.out), 0);
        bSetCpuSkinning(1);
        EXPECT_EQ(bSkinActorOnCpuOnceInto(&first.actor, m.out), 1);
        bResetCpuSkinning();
    });
}

// Random index lists, batch ranges, bone lists and blend values under fixed seeds: indices past
// the source, ranges past the index list, slots past the batch, bones past the palette and
// non-finite blend values. Nothing crashes, at most one vertex is written per index position, and
// a destination vertex that no index names keeps what it held.
TEST(CpuSkinningFuzz, DamagedMeshesWriteOnlyTheVerticesTheirIndicesName)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        constexpr uint32_t kSource = 48;
        constexpr uint32_t kDestination = 32;
        constexpr uint32_t kIndices = 60;
        const float odd[] = {0.0f, 1.0f, 2.0f, -3.0f, 0.5f, 7.9f, 1e30f, -1e30f,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
        int total = 0;
        for (uint32_t seed : {1u, 7u, 42u, 1234u, 99991u}) {
            SCOPED_TRACE(seed);
            std::mt19937 random(seed);
            auto below = [&](uint32_t n) { return uint32_t(random() % n); };
            std::vector<uint16_t> indices(kIndices);
            for (uint16_t& i : indices)
                i = uint16_t(below(kSource + 16));
            std::vector<SourceVertex> source(kSource);
            for (uint32_t v = 0; v < kSource; ++v) {
                source[v] = MakeSource(v);
                for (int k = 0; k < 3; ++k) {
                    source[v].weights[k] = odd[below(10)];
                    source[v].slots[k] = odd[below(10)];
                }
            }
            SkinnedActor s;
            Groups g;
            g.batchBytes.resize(1 + below(3));
            for (std::vector<uint8_t>& bytes : g.batchBytes) {
                const uint32_t batches = below(3);
                for (uint32_t b = 0; b < batches; ++b) {
                    std::vector<uint8_t> bones(below(5));
                    for (uint8_t& bone : bones)
                        bone = uint8_t(below(4));
                    Append(&bytes, Batch(bones, below(kIndices + 20), uint16_t(below(80))));
                }
            }
            g.Attach(&s.part);
            MeshBuffers m;
            ASSERT_EQ(bdCreateVertexBuffer(nullptr, &m.source, kSource, kSkinnedKind, 0, nullptr, 0, 0), 1);
            bdFillVertexBuffer(m.source, source.data(), uint32_t(source.size() * sizeof(SourceVertex)));
            ASSERT_EQ(bdCreateIndexBuffer(nullptr, &m.indices, kIndices, 0, nullptr), 1);
            bdFillIndexBuffer(m.indices, indices.data(), kIndices * 2);
            ASSERT_EQ(bdCreateVertexBuffer(nullptr, &m.out, kDestination, kOutKind, 0, nullptr, 0, 0), 1);
            std::vector<OutVertex> sentinel(kDestination);
            for (OutVertex& v : sentinel)
                v.x = -999.0f;
            bdFillVertexBuffer(m.out, sentinel.data(), uint32_t(sentinel.size() * sizeof(OutVertex)));
            s.part.vertexBuffer = m.source;
            s.part.indexBuffer = m.indices;
            const int written = bSkinActorOnCpu(&s.actor, m.out, 0);
            EXPECT_GE(written, 0);
            EXPECT_LE(written, int(kIndices));
            total += written;
            std::vector<bool> named(kDestination, false);
            for (const std::vector<uint8_t>& bytes : g.batchBytes) {
                for (size_t at = 0; at + kSkinBatchSize <= bytes.size(); at += kSkinBatchSize) {
                    uint32_t start = 0;
                    uint16_t count = 0;
                    std::memcpy(&start, &bytes[at + 68], 4);
                    std::memcpy(&count, &bytes[at + 74], 2);
                    for (uint32_t k = start; k < start + count && k < kIndices; ++k)
                        if (indices[k] < kDestination && indices[k] < kSource)
                            named[indices[k]] = true;
                }
            }
            const std::vector<OutVertex> out = ReadOut(m.out);
            for (uint32_t v = 0; v < kDestination; ++v) {
                if (!named[v]) {
                    EXPECT_EQ(out[v].x, -999.0f) << "vertex " << v;
                }
            }
        }
        EXPECT_GT(total, 0) << "the seeds skin something";
    });
}

// The mesh drawing's hook skins into the shared CPU-skinning buffer, once a frame per actor.
TEST(CpuSkinning, TheDrawingsHookSkinsIntoTheSharedBuffer)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const ActorMeshDrawHooks saved = bActorMeshDrawHooks();
        bdVertexBuffer* savedBuffer = bGetCpuSkinningBuffer();
        bResetCpuSkinning();
        bInstallCpuSkinningHook();
        SkinnedActor s;
        Groups g;
        g.batchBytes.resize(1);
        Append(&g.batchBytes[0], Batch({1}, 0, 3));
        g.Attach(&s.part);
        MeshBuffers m;
        MakeMesh(&m, 3, {0, 1, 2}, 3);
        s.part.vertexBuffer = m.source;
        s.part.indexBuffer = m.indices;
        bSetCpuSkinningBuffer(m.out);
        bActorMeshDrawHooks().skinActorOnCpuOnce(&s.actor);
        EXPECT_EQ(bCpuSkinningFilled(&s.actor, m.out), 1);
        const std::vector<OutVertex> out = ReadOut(m.out);
        for (uint32_t v = 0; v < 3; ++v)
            ExpectSkinned(out[v], v, true);
        bRemoveCpuSkinningHook();
        EXPECT_NE(bActorMeshDrawHooks().skinActorOnCpuOnce, &bSkinActorOnCpuOnce);
        bSetCpuSkinningBuffer(savedBuffer);
        bSetActorMeshDrawHooks(&saved);
        bResetCpuSkinning();
    });
}

} // namespace
