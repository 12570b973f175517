// Damaged AnimTree and AnimGraph payloads, each copied against a guard page: every one is
// either resolved wholly inside its bytes or refused with one message, and nothing leaks.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/animation/anim_graph_resources.h"
#include "engine/animation/package_user_data.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/anim_graph_writer.h"
#include "support/anim_tree_writer.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"

namespace {

using test_support::AnimGraphBlobDesc;
using test_support::AnimGraphDesc;
using test_support::AnimGraphLayout;
using test_support::GuardPageBytes;

class ScopedPackageCallbacks {
public:
    ScopedPackageCallbacks() : previous_(bGetAnimGraphCallbacks())
    {
        bSetAnimGraphCallbacks(ReadAnimGraphUserData, ReleaseAnimGraphUserData);
    }
    ~ScopedPackageCallbacks() { bSetAnimGraphCallbacks(previous_.fixup, previous_.release); }
    ScopedPackageCallbacks(const ScopedPackageCallbacks&) = delete;
    ScopedPackageCallbacks& operator=(const ScopedPackageCallbacks&) = delete;

private:
    AnimGraphCallbacks previous_;
};

int32_t Pick(std::mt19937& random, int32_t below)
{
    return int32_t(random() % uint32_t(below));
}

bool Inside(const void* pointer, const uint8_t* payload, uint32_t size, uint32_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return p == nullptr || (p >= payload && size_t(p - payload) + bytes <= size);
}

// Every address the record holds lies inside the payload with room for what it names.
void ExpectResolvedInside(const AnimGraphResource* graph, const uint8_t* payload, uint32_t size)
{
    EXPECT_TRUE(Inside(graph->fixedBlock, payload, size, kAnimGraphFixedBytes));
    for (const uint8_t* record : graph->fixedOffsets)
        EXPECT_TRUE(Inside(record, payload, size, kAnimGraphRecordMinBytes));
    auto blobInside = [&](const AnimGraphBlob& blob) {
        EXPECT_TRUE(Inside(blob.chunks, payload, size, kActionListChunkBytes));
        if (blob.chunks != nullptr) {
            EXPECT_EQ(blob.available, size - uint32_t(blob.chunks - payload));
        }
    };
    for (uint32_t i = 0; i < graph->actionListCount; ++i) {
        EXPECT_TRUE(Inside(graph->actionLists[i].bytes, payload, size, kAnimGraphActionListBytes));
        blobInside(graph->actionLists[i].blob);
        for (uint32_t k = 0; k < graph->actionLists[i].extraCount; ++k)
            blobInside(graph->actionLists[i].extras[k]);
    }
    for (uint32_t i = 0; i < graph->referenceCount; ++i)
        EXPECT_TRUE(Inside(graph->referenceRecords[i], payload, size, kAnimGraphRecordMinBytes));
    for (uint32_t i = 0; i < graph->primaryCount; ++i) {
        const AnimGraphPrimary& primary = graph->primaries[i];
        EXPECT_TRUE(Inside(primary.bytes, payload, size, kAnimGraphPrimaryBytes));
        blobInside(primary.blob);
        for (uint32_t k = 0; k < primary.subCount; ++k) {
            EXPECT_TRUE(Inside(primary.subs[k].bytes, payload, size, kAnimGraphSubBytes));
            EXPECT_TRUE(Inside(primary.subs[k].record, payload, size, kAnimGraphRecordMinBytes));
            EXPECT_TRUE(Inside(primary.subs[k].second, payload, size, kAnimGraphRecordMinBytes));
            blobInside(primary.subs[k].blob);
        }
    }
}

class AnimGraphPayloadFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AnimGraphPayloadFuzz, EveryDamagedGraphResolvesInsideItsBytesOrIsRefused)
{
    test_support::PackageTestHeap heap;
    test_support::ScopedDesignerNodeReader reader;
    ScopedPackageCallbacks callbacks;
    std::mt19937 random(GetParam());
    int refused = 0;
    int resolved = 0;
    for (int round = 0; round < 300; ++round) {
        AnimGraphLayout layout;
        std::vector<uint8_t> bytes = test_support::WriteAnimGraph(test_support::RandomAnimGraph(random), &layout);
        for (int32_t i = 0, n = 1 + Pick(random, 3); i < n; ++i)
            test_support::DamagePayload(&bytes, layout.wordFields, random);
        const uint32_t baseline = heap.LiveBlocks();
        GuardPageBytes guarded(bytes);
        ASSERT_NE(guarded.data(), nullptr);
        const int readsBefore = reader.Reads();
        test_support::MessageCapture messages;
        int registerFlag = 1;
        bkResource* resource =
            bFixupAnimGraph(nullptr, nullptr, uint32_t(round), &registerFlag, guarded.data(), guarded.size());
        if (resource == nullptr) {
            ++refused;
            EXPECT_EQ(messages.Messages().size(), 1u) << "round " << round;
            EXPECT_EQ(messages.CountStartingWith("bFixupAnimGraph:"), 1) << "round " << round;
            EXPECT_EQ(reader.Reads(), readsBefore);
        } else {
            ++resolved;
            ExpectResolvedInside(AnimGraphOf(resource), guarded.data(), guarded.size());
            EXPECT_EQ(messages.CountStartingWith("bFixupAnimGraph:"), 0);
            EXPECT_EQ(bDeleteAnimGraph(resource), 1);
            bkFreeResource(resource);
        }
        EXPECT_EQ(reader.Alive(), 0) << "round " << round;
        EXPECT_EQ(heap.LiveBlocks(), baseline) << "round " << round;
    }
    // Both roads were taken, so the damage reaches the checks without drowning them.
    EXPECT_GT(refused, 30);
    EXPECT_GT(resolved, 30);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnimGraphPayloadFuzz, ::testing::Values(48u, 4801u, 99991u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

class AnimTreePayloadFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AnimTreePayloadFuzz, EveryDamagedTreeResolvesInsideItsBytesOrIsRefused)
{
    test_support::PackageTestHeap heap;
    std::mt19937 random(GetParam());
    int refused = 0;
    int resolved = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = test_support::WriteAnimTree(test_support::RandomAnimTree(random));
        for (int32_t i = 0, n = 1 + Pick(random, 2); i < n; ++i)
            test_support::DamagePayload(&bytes, test_support::AnimTreeWordFields(), random);
        const uint32_t baseline = heap.LiveBlocks();
        GuardPageBytes guarded(bytes);
        ASSERT_NE(guarded.data(), nullptr);
        test_support::MessageCapture messages;
        int registerFlag = 1;
        bkResource* resource =
            bFixupAnimTree(nullptr, nullptr, uint32_t(round), &registerFlag, guarded.data(), guarded.size());
        if (resource == nullptr) {
            ++refused;
            EXPECT_EQ(messages.Messages().size(), 1u) << "round " << round;
            EXPECT_EQ(messages.CountStartingWith("bFixupAnimTree:"), 1) << "round " << round;
        } else {
            ++resolved;
            const AnimTreeResource* tree = AnimTreeOf(resource);
            for (int b = 0; b < kAnimTreeBlocks; ++b) {
                const uint64_t bytesOfBlock = uint64_t(tree->blocks[b].count) * kAnimTreeEntryBytes[b];
                EXPECT_TRUE(tree->blocks[b].entries != nullptr || tree->blocks[b].count == 0);
                if (tree->blocks[b].entries != nullptr) {
                    EXPECT_LE(uint64_t(tree->blocks[b].entries - guarded.data()) + bytesOfBlock, guarded.size());
                }
            }
            EXPECT_EQ(bDeleteAnimTree(resource), 1);
            bkFreeResource(resource);
        }
        EXPECT_EQ(heap.LiveBlocks(), baseline) << "round " << round;
    }
    EXPECT_GT(refused, 30);
    EXPECT_GT(resolved, 30);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnimTreePayloadFuzz, ::testing::Values(21u, 2102u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
