#pragma once
// Test worlds for the engine's feature families: named nodes in one sector, features made by
// their engine table records and executed through them (or fired through the real action-list
// runner), acting for a node of that world.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/designer/action_context.h"
#include "engine/designer/feature_base.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "feature_fixture.h"
#include "maths/maths_types.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace feature_test {

// The engine's table record of a feature action or function, or null.
const FeatureTableEntry* EngineAction(uint32_t nameHash);
const FeatureTableEntry* EngineFunction(uint32_t nameHash);
// The same by the feature's name: a function's record when `function`, else an action's.
const FeatureTableEntry* EngineRecord(const char* name, bool function);

// The block made by the engine's record of the named feature, once the record is found under
// the hash of that name, carries the name, has an execute function (when `needsExecute`) and
// makes a block of that name; null, with the failure recorded, when any of that fails.
std::unique_ptr<CQFunctionActionParms> BlockFromEngineRecord(const char* name, bool function,
                                                             bool needsExecute = true);
// The type hashes of the block's parameters in order, as its view gives them.
std::vector<uint32_t> ParameterTypes(CQFunctionActionParms* block);

// A feature block made by its table record's create function, reset to its defaults.
template <class T>
T* MakeEngineFeature(const FeatureTableEntry* record)
{
    auto* block = static_cast<T*>(record->create(nullptr));
    block->ResetParams();
    if constexpr (std::is_base_of_v<CQActionListEntry, T>)
        block->feature = record;
    return block;
}

// The action made by the engine's record under the hash, owned; null, with the failure
// recorded, when the engine has no such action.
template <class T>
std::unique_ptr<T> MakeEngineAction(uint32_t nameHash)
{
    const FeatureTableEntry* record = EngineAction(nameHash);
    EXPECT_NE(record, nullptr);
    return std::unique_ptr<T>(record != nullptr ? MakeEngineFeature<T>(record) : nullptr);
}

// A reference to the node of that name hash (scope 0, nothing cached).
NodeValue NodeRef(uint32_t nameHash);

class EngineFeatureTest : public testing::Test {
protected:
    static constexpr uint32_t kActorHash = 0x7A0AC;

    EngineFeatureTest();
    ~EngineFeatureTest() override;

    // A node at the top level of the sector, found by the hash.
    CQWorldNode* Node(uint32_t nameHash, uint32_t flags = kEngineNodeFlags);
    // The node the features act for unless told otherwise.
    CQWorldNode* Actor();

    // A feature from its class's create function, with its defaults.
    template <class Feature>
    Feature* Make()
    {
        auto* feature = static_cast<Feature*>(Feature::Create(nullptr));
        feature->ResetParams();
        return feature;
    }
    // Executes the block through its engine record, acting for the node (null: Actor()).
    int Run(CQFunctionActionParms* block, bool function, CQWorldNode* node);
    int RunAction(CQFunctionActionParms* step, CQWorldNode* node = nullptr) { return Run(step, false, node); }
    int RunTest(CQFunctionActionParms* block, CQWorldNode* node = nullptr) { return Run(block, true, node); }

    static constexpr uint32_t kEngineNodeFlags = 0x300;  // enabled and shown

    ScopedTestFeatures features_;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_;
    std::vector<CQWorldNode*> nodes_;
    CQWorldNode* actor_ = nullptr;
};

// Named nodes with transforms at given places, children and behaviours of a chosen kind; the
// features fire through the action-list runner.
class FeatureWorld {
public:
    FeatureWorld();
    ~FeatureWorld();
    FeatureWorld(const FeatureWorld&) = delete;
    FeatureWorld& operator=(const FeatureWorld&) = delete;

    // A node named by the hash (renderable unless the flags leave 0x80000 out), with its own
    // transform at the position; under the parent when one is given, else at the sector's top
    // level.
    CQWorldNode* Node(uint32_t nameHash, Vector3 position, uint32_t flags = kNodeEnabled | kNodeShown | kNodeRenderable,
                      CQWorldNode* parent = nullptr);
    // A logging behaviour of that kind added to the node.
    test_support::LoggingBehaviour* Behaviour(CQWorldNode* node, uint8_t kind, const char* name);
    // A node the test made otherwise (a clone) is released with the world's; a node the test
    // deleted is not.
    void Keep(CQWorldNode* node) { nodes_.push_back(node); }
    void Forget(CQWorldNode* node);
    // Fires the action once through the action-list runner, the context naming `actor`.
    void Fire(CQActionListEntry* action, CQWorldNode* actor);
    // Asks the test through its table record's execute function, the context naming `actor`.
    int Ask(CQFunctionActionParms* test, CQWorldNode* actor);

    test_support::BehaviourFixture fixture{128};
    test_support::TestWorld world{"FeatureWorld"};
    CQSector* sector = world.MakeSector("World", 7);

private:
    std::vector<CQWorldNode*> nodes_;
};

} // namespace feature_test
