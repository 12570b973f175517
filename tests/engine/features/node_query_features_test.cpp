// The parameter block of the node-distance test: its table record in the engine's functions,
// its layout id, the order, keys and defaults of its parameters, and its reading.

#include "engine/features/node_query/node_query_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/designer/condition_tree.h"
#include "engine/features/engine_features.h"
#include "engine/registry/data_reader.h"
#include "engine_feature_fixture.h"
#include "feature_fixture.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"

namespace {

using feature_test::EngineFunction;
using feature_test::ReaderOver;

TEST(NodeDistanceBlock, TheEngineFunctionTableNamesItByTheHashOfItsName)
{
    EXPECT_EQ(kAreNodesWithinDistanceHash, HashName("ffAreNodesWithinDistance"));
    const FeatureTableEntry* record = EngineFunction(HashName("ffAreNodesWithinDistance"));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "ffAreNodesWithinDistance");
    ASSERT_NE(record->create, nullptr);
    CQFunctionActionParms* block = record->create(nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->GetName(), "ffAreNodesWithinDistance");
    EXPECT_EQ(block->GetSize(), uint32_t(sizeof(ffAreNodesWithinDistance)));
    EXPECT_EQ(block->layoutId, 0x1e9c82f2u);
    EXPECT_EQ(block->dataOwner, nullptr);
    EXPECT_EQ(block->context, nullptr);
    EXPECT_EQ(block->NeedsActivate(), 1) << "node references are resolved when activated";
    EXPECT_EQ(block->NeedsBind(), 0);
    EXPECT_EQ(block->NeedsRelease(), 0);
    delete block;
}

// Built over a scribbled block: the constructor clears the node references; the reset gives
// the defaults.
TEST(NodeDistanceBlock, ConstructionClearsTheNodesAndTheResetSetsTheDistance)
{
    alignas(ffAreNodesWithinDistance) unsigned char storage[sizeof(ffAreNodesWithinDistance)];
    std::memset(storage, 0xab, sizeof storage);
    auto* block = ::new (static_cast<void*>(storage)) ffAreNodesWithinDistance();
    for (const NodeValue* node : {&block->params.first, &block->params.second}) {
        EXPECT_EQ(node->nameHash, 0u);
        EXPECT_EQ(node->handle, nullptr);
    }

    block->params.first = NodeValue{0x1234, 3, storage};
    block->params.second = NodeValue{0x5678, 7, storage};
    block->ResetParams();
    for (const NodeValue* node : {&block->params.first, &block->params.second}) {
        EXPECT_EQ(node->nameHash, 0u);
        EXPECT_EQ(node->scope, 0);
        EXPECT_EQ(node->handle, nullptr);
    }
    EXPECT_EQ(block->params.distance, 100.0f);
    block->~ffAreNodesWithinDistance();
}

TEST(NodeDistanceBlock, ItsViewGivesTwoNodesThenTheDistanceInBlockOrder)
{
    ffAreNodesWithinDistance block;
    struct Param {
        void* address;
        uint32_t typeHash;
    };
    const Param expected[] = {
        {&block.params.first, kTypeNode},
        {&block.params.second, kTypeNode},
        {&block.params.distance, kTypeFloat},
    };
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t index = i;
        PropertyRef ref = PropertyRef::Init();
        ASSERT_EQ(block.GetPropertyAt(&index, &ref), 1) << i;
        EXPECT_EQ(ref.address, expected[i].address) << i;
        EXPECT_EQ(ref.type.typeHash, expected[i].typeHash) << i;
        keys.push_back(ref.nameHash);
        // Found again by its key.
        PropertyRef byKey = PropertyRef::Init();
        ASSERT_EQ(block.FindProperty(ref.nameHash, &byKey), 1) << i;
        EXPECT_EQ(byKey.address, expected[i].address) << i;
    }
    EXPECT_NE(keys[0], keys[1]);
    uint32_t past = 3;
    PropertyRef none = PropertyRef::Init();
    EXPECT_EQ(block.GetPropertyAt(&past, &none), 0);
}

TEST(NodeDistanceBlock, DesignerDataFillsTheNodesAndTheDistanceByPosition)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        test_support::DesignerDataWriter data(binary);
        data.Hash(0x1111).Int(2).Hash(0x2222).Int(0).Float(250.5f);
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOver(bytes);
        ffAreNodesWithinDistance block;
        block.ResetParams();
        block.ReadDesignerData(&reader);
        EXPECT_EQ(block.params.first.nameHash, 0x1111u);
        EXPECT_EQ(block.params.first.scope, 2);
        EXPECT_EQ(block.params.second.nameHash, 0x2222u);
        EXPECT_EQ(block.params.distance, 250.5f);
    }
}

// Designer data names the test under the engine's module; a leaf of it is read with its
// parameters and, with no world to find its nodes in, answers false.
TEST(NodeDistanceBlock, AConditionLeafNamingItReadsItsBlockAndAnswersFalse)
{
    CreateFeatureRegistries();
    RegisterEngineFeatureTables();
    test_support::DesignerDataWriter data(true);
    data.Int(kCombineAny).Int(0).Int(1);  // any child, result mode 0, one child
    data.Int(kConditionLeaf).Hash(kAreNodesWithinDistanceHash).Hash(kFeatureModuleEngine);
    // The layout id and five values: two node references (hash, scope) and the distance.
    data.Int(6).Hash(0x1e9c82f2).Hash(0x1111).Int(0).Hash(0x1111).Int(0).Float(50.0f);
    data.Int(0);  // the leaf's result mode
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = ReaderOver(bytes);
    ConditionTreeValue tree{};
    ReadConditionTree(&reader, &tree);
    EXPECT_EQ(reader.skippedFeatures, 0);
    ASSERT_EQ(tree.childCount, 1);
    auto* block = static_cast<ffAreNodesWithinDistance*>(ConditionChildren(&tree)[0].leaf.instance);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->GetName(), "ffAreNodesWithinDistance");
    EXPECT_EQ(block->params.second.nameHash, 0x1111u);
    EXPECT_EQ(block->params.distance, 50.0f);
    EXPECT_EQ(EvaluateConditionTree(&tree, nullptr), 0);
    DestroyConditionTree(&tree);
    DeleteFeatureRegistries();
}

} // namespace
