#include "engine/animation/morph_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/animation/actor.h"
#include "platform/kernel/tasks/threads.h"
#include "support/case_names.h"
#include "support/morph_data_writer.h"
#include "support/wait_until.h"

using namespace test_support;

namespace {

constexpr uint32_t kStride = 28;  // position floats at 0, normal at 12, a colour word at 24
constexpr uint32_t kBufferVertices = 4;

// Three targets over two morphed vertices (buffer vertices 1 and 3).
MorphDataDesc ThreeTargets()
{
    MorphDataDesc d;
    d.blocks = {
        {{{1, 2, 3}, 1, {0, 0, 1}}, {{10, 20, 30}, 3, {0, 1, 0}}},
        {{{100, 0, 0}, 1, {0, 0, 0}}, {{100, 0, 0}, 3, {0, 0, 0}}},
        {{{0, 100, 0}, 1, {0, 0, 0}}, {{0, 100, 0}, 3, {0, 0, 0}}},
        {{{2, 4, 6}, 1, {0, 3, 3}}, {{-2, -4, -6}, 3, {4, 0, -1}}},
    };
    return d;
}

struct Buffer {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kStride * kBufferVertices, 0xCD);
    MorphDestination Float3()
    {
        MorphDestination d{};
        d.vertices = bytes.data();
        d.vertexCount = kBufferVertices;
        d.stride = kStride;
        d.positionOffset = 0;
        d.positionType = kMorphFloat3;
        d.normalOffset = 12;
        d.normalType = kMorphFloat3;
        return d;
    }
    float At(uint32_t vertex, int offset) const
    {
        float f;
        std::memcpy(&f, bytes.data() + vertex * kStride + uint32_t(offset), sizeof(f));
        return f;
    }
    uint16_t HalfAt(uint32_t vertex, int offset) const
    {
        uint16_t h;
        std::memcpy(&h, bytes.data() + vertex * kStride + uint32_t(offset), sizeof(h));
        return h;
    }
    bool Untouched(uint32_t vertex) const
    {
        for (uint32_t b = 0; b < kStride; ++b)
            if (bytes[vertex * kStride + b] != 0xCD)
                return false;
        return true;
    }
};

struct MorphBlendCase {
    const char* name;
    uint8_t indices[6];
    float weights[6];
    int count;
    float vertex1[3];  // expected position of buffer vertex 1
    float vertex3[3];
};
void PrintTo(const MorphBlendCase& c, std::ostream* os)
{
    *os << c.name;
}
class MorphBlend : public ::testing::TestWithParam<MorphBlendCase> {};

TEST_P(MorphBlend, WritesBasePlusWeightedTargetsAtTheNamedVertices)
{
    const MorphBlendCase& c = GetParam();
    const std::vector<uint8_t> morph = WriteMorphData(ThreeTargets());
    Buffer buffer;
    EXPECT_EQ(bBlendMorphTargets(morph.data(), morph.size(), buffer.Float3(), c.count, c.indices, c.weights, 0), 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(buffer.At(1, 4 * k), c.vertex1[k]) << k;
        EXPECT_FLOAT_EQ(buffer.At(3, 4 * k), c.vertex3[k]) << k;
    }
    EXPECT_TRUE(buffer.Untouched(0));
    EXPECT_TRUE(buffer.Untouched(2));
    EXPECT_EQ(buffer.bytes[1 * kStride + 12], 0xCD);  // normals only on request
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MorphBlend,
    ::testing::Values(
        MorphBlendCase{"HalfOfTargetThree", {3, 0, 0, 0, 0, 0}, {0.5f, 0, 0, 0, 0, 0}, 1, {2, 4, 6}, {9, 18, 27}},
        MorphBlendCase{"NoTargetsRestoreTheBase", {1, 2, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, 0, {1, 2, 3}, {10, 20, 30}},
        MorphBlendCase{"TwoTargetsAddUp", {1, 2, 0, 0, 0, 0}, {0.25f, 0.5f, 0, 0, 0, 0}, 2, {26, 52, 3}, {35, 70, 30}},
        MorphBlendCase{"OutOfRangeTargetsAreSkipped", {9, 200, 1, 0, 0, 0}, {1, 1, 0.5f, 0, 0, 0}, 3, {51, 2, 3},
                  {60, 20, 30}},
        MorphBlendCase{"MoreThanSixSlotsCountAsSix", {1, 1, 1, 1, 1, 1}, {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f}, 40,
                  {7, 2, 3}, {16, 20, 30}}),
    CaseNameFrom(&MorphBlendCase::name));

TEST(MorphTargets, NormalsAreBlendedAndNormalised)
{
    const std::vector<uint8_t> morph = WriteMorphData(ThreeTargets());
    Buffer buffer;
    const uint8_t indices[6] = {3};
    const float weights[6] = {1.0f};
    EXPECT_EQ(bBlendMorphTargets(morph.data(), morph.size(), buffer.Float3(), 1, indices, weights,
                                 kMorphBlendNormals),
              2);
    // (0, 0, 1) + (0, 3, 3) = (0, 3, 4): length 5.
    EXPECT_NEAR(buffer.At(1, 12), 0.0f, 1e-3f);
    EXPECT_NEAR(buffer.At(1, 16), 0.6f, 1e-3f);
    EXPECT_NEAR(buffer.At(1, 20), 0.8f, 1e-3f);
    // (0, 1, 0) + (4, 0, -1) = (4, 1, -1): length sqrt(18).
    const float len = std::sqrt(18.0f);
    EXPECT_NEAR(buffer.At(3, 12), 4.0f / len, 1e-3f);
    EXPECT_NEAR(buffer.At(3, 16), 1.0f / len, 1e-3f);
    EXPECT_NEAR(buffer.At(3, 20), -1.0f / len, 1e-3f);
}

TEST(MorphTargets, HalfFloatPositionsAndOtherTypesLeftAlone)
{
    MorphDataDesc d;
    d.blocks = {{{{1.5f, 2.0f, 0.5f}, 0, {}}}, {{{0.5f, 2.0f, -0.5f}, 0, {}}}};
    const std::vector<uint8_t> morph = WriteMorphData(d);
    Buffer buffer;
    MorphDestination dest = buffer.Float3();
    dest.positionType = kMorphHalf3;
    const uint8_t indices[6] = {1};
    const float weights[6] = {1.0f};
    EXPECT_EQ(bBlendMorphTargets(morph.data(), morph.size(), dest, 1, indices, weights, 0), 1);
    // 2.0, 4.0 and 0.0 as halves: exponent 16 and 17, and zero.
    EXPECT_EQ(buffer.HalfAt(0, 0), 0x4000);
    EXPECT_EQ(buffer.HalfAt(0, 2), 0x4400);
    EXPECT_EQ(buffer.HalfAt(0, 4), 0x0000);
    EXPECT_EQ(buffer.bytes[6], 0xCD);
    Buffer other;
    dest = other.Float3();
    dest.positionType = 5;  // packed: not written
    EXPECT_EQ(bBlendMorphTargets(morph.data(), morph.size(), dest, 1, indices, weights, 0), 0);
    EXPECT_TRUE(other.Untouched(0));
}

TEST(MorphTargets, VerticesPastTheBufferAndShortRecordsWriteNothingOutside)
{
    MorphDataDesc d = ThreeTargets();
    d.blocks[0][1].vertex = int32_t(kBufferVertices);  // one past the end
    d.blocks[0][0].vertex = -1;
    std::vector<uint8_t> morph = WriteMorphData(d);
    Buffer buffer;
    const uint8_t indices[6] = {1};
    const float weights[6] = {1.0f};
    EXPECT_EQ(bBlendMorphTargets(morph.data(), morph.size(), buffer.Float3(), 1, indices, weights, 0), 0);
    for (uint32_t v = 0; v < kBufferVertices; ++v)
        EXPECT_TRUE(buffer.Untouched(v)) << v;
    // A record cut short of its own counts is refused whole.
    morph = WriteMorphData(ThreeTargets());
    EXPECT_EQ(bBlendMorphTargets(morph.data(), morph.size() - 1, buffer.Float3(), 1, indices, weights, 0), 0);
    // An element that does not fit the stride is not written.
    MorphDestination narrow = buffer.Float3();
    narrow.positionOffset = int(kStride) - 8;
    EXPECT_EQ(bBlendMorphTargets(morph.data(), morph.size(), narrow, 1, indices, weights, 0), 0);
    for (uint32_t v = 0; v < kBufferVertices; ++v)
        EXPECT_TRUE(buffer.Untouched(v)) << v;
}

struct SlotCase {
    const char* name;
    uint8_t indices[6];
    float weights[6];
    int count;
    int expected;
};
void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.name;
}
class MorphSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(MorphSlots, EmptySlotsWeighNothingAndTheCountEndsAtTheLastWeight)
{
    SlotCase c = GetParam();
    EXPECT_EQ(bMorphSlotCount(c.count, c.indices, c.weights), c.expected);
    for (int s = 0; s < 6; ++s) {
        if (c.indices[s] == 0) {
            EXPECT_EQ(c.weights[s], 0.0f) << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MorphSlots,
    ::testing::Values(SlotCase{"OneWeight", {3, 0, 0, 0, 0, 0}, {0.5f, 0, 0, 0, 0, 0}, 6, 1},
                      SlotCase{"WeightOnAnEmptySlotIgnored", {0, 2, 0, 0, 0, 0}, {0.7f, 0.3f, 0, 0, 0, 0}, 6, 2},
                      SlotCase{"OnlyAnEmptySlotWeighs", {0, 0, 0, 0, 0, 0}, {0.7f, 0, 0, 0, 0, 0}, 6, 0},
                      SlotCase{"AllZero", {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, 6, 0},
                      SlotCase{"LastSlot", {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0.1f}, 6, 6},
                      SlotCase{"GapKeepsLaterSlot", {1, 2, 3, 4, 5, 6}, {0.2f, 0, 0, 0.4f, 0, 0}, 6, 4}),
    CaseNameFrom(&SlotCase::name));

TEST(MorphTargets, ARestoreOfTheBaseValuesHappensOnceOrTwiceForADoubledBuffer)
{
    uint32_t flags = 0;
    EXPECT_FALSE(bMorphWriteNeeded(&flags, 0, false));  // never morphed: left alone
    EXPECT_TRUE(bMorphWriteNeeded(&flags, 2, false));
    EXPECT_EQ(flags, kNodeMorphed);
    EXPECT_TRUE(bMorphWriteNeeded(&flags, 0, false));
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(bMorphWriteNeeded(&flags, 0, false));

    flags = 0x40;  // other bits stay
    EXPECT_TRUE(bMorphWriteNeeded(&flags, 1, true));
    EXPECT_TRUE(bMorphWriteNeeded(&flags, 0, true));   // this frame's half
    EXPECT_EQ(flags, 0x40 | kNodeMorphed | kNodeMorphRestoreHalf);
    EXPECT_TRUE(bMorphWriteNeeded(&flags, 0, true));   // the other half, on a later frame
    EXPECT_EQ(flags & kNodeMorphed, 0u);
    EXPECT_FALSE(bMorphWriteNeeded(&flags, 0, true));
    EXPECT_TRUE(bMorphWriteNeeded(&flags, 1, true));   // morphing again starts over
    EXPECT_EQ(flags, 0x40 | kNodeMorphed);
}

TEST(MorphTargets, TheStampAllowsOneApplicationAFrame)
{
    uint32_t stamp = 0;
    bInvalidateMorphStamp(&stamp);
    EXPECT_EQ(bMorphStampDone(&stamp), 0);
    EXPECT_EQ(bMorphStampDone(&stamp), 1);
    bInvalidateMorphStamp(&stamp);
    EXPECT_EQ(bMorphStampDone(&stamp), 0);
    bInvalidateMorphStamp(nullptr);
}

TEST(MorphTargets, OffTheMainThreadOnlyADeferredRequestLeavesWorkForIt)
{
    ASSERT_EQ(bkInitThreads(), 1);
    ActorNode nodes[1]{};
    nodes[0].subtreeCount = 1;
    nodes[0].dataIndex = -1;
    Actor actor{};
    actor.nodes = nodes;
    uint8_t indices[6] = {1};
    float weights[6] = {1.0f};
    int results[3] = {-1, -1, -1};
    uint16_t flagsAfter[3] = {};
    RunBounded([&] {
        std::thread worker([&] {
            const uint32_t asks[3] = {kMorphApplyThreadAware | kMorphApplyDefer, kMorphApplyThreadAware, 0};
            for (int i = 0; i < 3; ++i) {
                actor.flags = 0;
                results[i] = bApplyNodeMorph(&actor, &nodes[0], 6, indices, weights, asks[i]);
                flagsAfter[i] = actor.flags;
            }
        });
        worker.join();
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(flagsAfter[0], kActorMorphPending);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(flagsAfter[1], 0);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(flagsAfter[2], 0);
    // On the main thread the request is done (nothing to write without a mesh).
    ASSERT_EQ(bkGetMainThreadId(), bGetCurrentThreadId());
    actor.flags = 0;
    EXPECT_EQ(bApplyNodeMorph(&actor, &nodes[0], 6, indices, weights, kMorphApplyThreadAware), 1);
    EXPECT_EQ(actor.flags, 0);
    RunBounded([] { bkShutdownThreads(); });
}

} // namespace
