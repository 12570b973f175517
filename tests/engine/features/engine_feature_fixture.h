#pragma once
// A test world for the engine's feature families: named nodes in one sector, features made by
// their engine table records and executed through them, acting for a node of that world.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/features/core/feature_base.h"
#include "engine/registry/value_layout.h"
#include "feature_fixture.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace feature_test {

// The engine's record of the feature, or null.
const FeatureTableEntry* EngineRecord(const char* name, bool function);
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

} // namespace feature_test
