#pragma once
// A small world for the engine's node features: named nodes with transforms at given places,
// children, behaviours of a chosen kind, and feature blocks made through the engine's table
// records and fired through the real action-list runner.

#include <cstdint>
#include <type_traits>
#include <string>
#include <vector>

#include "engine/features/core/action_context.h"
#include "engine/features/core/feature_base.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "maths/maths_types.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace feature_test {

// The engine's table record of a feature action or function, or null.
const FeatureTableEntry* EngineAction(uint32_t nameHash);
const FeatureTableEntry* EngineFunction(uint32_t nameHash);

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

// Names the node in a Node parameter (scope 0, nothing cached).
NodeValue Named(uint32_t nameHash);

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
