#pragma once
// Shared set-up of the anim graph table, definition and run-time graph tests: a designer node
// type table of four types with hand-picked sizes and alignments, a kernel resource registry
// with anim graph payloads from our writer, and a heap whose block count shows leaks.

#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/designer_graph.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/base/name_hash.h"
#include "support/anim_graph_data_writer.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace anim_graph_test {

constexpr uint32_t kBlendHash = 0xB1E0D001;
constexpr uint32_t kLeafHash = 0x1EAF0002;
constexpr uint32_t kUnusedHash = 0x0DD00004;
constexpr uint32_t kMysteryHash = 0x12345678;  // no registered type

constexpr int32_t kBlend = 0;
constexpr int32_t kLeaf = 1;
constexpr int32_t kReference = 2;
constexpr int32_t kUnused = 3;

inline DesignerNodeType MakeType(uint32_t hash, uint16_t objectSize, uint16_t stateSize, uint8_t a0, uint8_t a1,
                                 uint8_t a2, uint8_t a3)
{
    DesignerNodeType type{objectSize, stateSize, {a0, a1, a2, a3}, hash, -1};
    type.objectStride = objectSize;
    type.stateStride = stateSize;
    return type;
}

// Blend: object 40 (align 8), state 12, child state 8, child extras of 20 at a stride of 24.
// Leaf: object 24, state 20 at a stride of 24 (align 8), no children.
// Reference: object 16, state 4, child state 4, child extras of 12.
// Unused: no node uses it; its fourth alignment byte makes the largest alignment 16.
inline const DesignerNodeType* GraphTypes()
{
    static const DesignerNodeType types[] = {
        [] {
            DesignerNodeType t = MakeType(kBlendHash, 40, 12, 8, 4, 4, 4);
            t.childStateSize = 8;
            t.childStateStride = 8;
            t.childExtraSize = 20;
            t.childExtraStride = 24;
            t.childExtraAlignment = 4;
            return t;
        }(),
        [] {
            DesignerNodeType t = MakeType(kLeafHash, 24, 20, 4, 8, 4, 1);
            t.stateStride = 24;
            return t;
        }(),
        [] {
            DesignerNodeType t = MakeType(kDesignerGraphNodeReferenceHash, 16, 4, 4, 4, 4, 4);
            t.childStateSize = 4;
            t.childStateStride = 4;
            t.childExtraSize = 12;
            t.childExtraStride = 12;
            t.childExtraAlignment = 4;
            return t;
        }(),
        MakeType(kUnusedHash, 8, 8, 4, 4, 4, 16),
    };
    return types;
}
constexpr int32_t kGraphTypeCount = 4;

class ScopedGraphTypes {
public:
    ScopedGraphTypes() : previous_(SetDesignerNodeTypeTable({GraphTypes(), kGraphTypeCount})) {}
    ~ScopedGraphTypes() { SetDesignerNodeTypeTable(previous_); }
    ScopedGraphTypes(const ScopedGraphTypes&) = delete;
    ScopedGraphTypes& operator=(const ScopedGraphTypes&) = delete;

private:
    DesignerNodeTypeTable previous_;
};

// The layer used throughout:
//   0 "mix"     Blend, children {2, 4}: slot 0 names the unregistered node 2 and takes its
//               first child (1); slot 1 is node 4
//   1 "walk"    Leaf
//   2 "mystery" no registered type, children {1}
//   3 "ref"     Reference without child entries: one empty slot
//   4 "run"     Leaf
inline test_support::AnimGraphDataWriter MixLayer(uint32_t resourceId)
{
    using test_support::GraphNodeDesc;
    test_support::AnimGraphDataWriter writer;
    writer.ResourceId(resourceId);
    GraphNodeDesc mix;
    mix.id = 0x100;
    mix.typeHash = kBlendHash;
    mix.name = "mix";
    mix.children = {2, 4};
    GraphNodeDesc walk;
    walk.id = 0x101;
    walk.typeHash = kLeafHash;
    walk.name = "walk";
    GraphNodeDesc mystery;
    mystery.id = 0x102;
    mystery.typeHash = kMysteryHash;
    mystery.name = "mystery";
    mystery.children = {1};
    GraphNodeDesc ref;
    ref.id = 0x103;
    ref.typeHash = kDesignerGraphNodeReferenceHash;
    ref.name = "ref";
    GraphNodeDesc run;
    run.id = 0x104;
    run.typeHash = kLeafHash;
    run.name = "run";
    writer.Node(mix).Node(walk).Node(mystery).Node(ref).Node(run);
    return writer;
}

class AnimGraphFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        heap_ = std::make_unique<test_support::ScopedHeap>(8u << 20);
        params_ = MemoryCategoryTable[kMemCategoryDefault];
        params_.heap = heap_->get();
        bkInitResources();
        resources_ = std::make_unique<test_support::AnimGraphResourceSet>();
    }
    void TearDown() override
    {
        resources_.reset();
        bkShutdownResources();
        heap_.reset();
    }
    uint32_t LiveBlocks() const { return heap_->get()->blocksUsed; }

    ScopedGraphTypes types_;
    std::unique_ptr<test_support::ScopedHeap> heap_;
    AllocParams params_{};
    std::unique_ptr<test_support::AnimGraphResourceSet> resources_;
};

} // namespace anim_graph_test
