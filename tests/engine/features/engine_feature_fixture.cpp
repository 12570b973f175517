#include "engine_feature_fixture.h"

#include "engine/behaviours/logic_behaviours.h"
#include "engine/features/core/action_context.h"
#include "engine/features/core/engine_features.h"
#include "engine/registry/class_registry.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace feature_test {

const FeatureTableEntry* EngineRecord(const char* name, bool function)
{
    const FeatureTableEntry* table = function ? EngineFeatureFunctions() : EngineFeatureActions();
    const uint32_t count = function ? EngineFeatureFunctionCount() : EngineFeatureActionCount();
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    return at != 0 ? &table[at] : nullptr;
}

NodeValue NodeRef(uint32_t nameHash)
{
    NodeValue value{};
    value.nameHash = nameHash;
    return value;
}

EngineFeatureTest::EngineFeatureTest() : fixture_(128), sector_(world_.MakeSector("World", 7))
{
    if (g_refCountedFactories.records == nullptr || g_refCountedFactories.capacity - g_refCountedFactories.count < 4)
        AllocRefCountedFactoryTable(uint32_t(g_refCountedFactories.count + 16));
    RegisterLogicBehaviours();
}

EngineFeatureTest::~EngineFeatureTest()
{
    for (CQWorldNode* node : nodes_)
        node->Release();
}

CQWorldNode* EngineFeatureTest::Node(uint32_t nameHash, uint32_t flags)
{
    CQWorldNode* node = test_support::AddTopLevelNode(sector_, flags);
    world_.Name(node, nameHash);
    nodes_.push_back(node);
    return node;
}

CQWorldNode* EngineFeatureTest::Actor()
{
    if (actor_ == nullptr)
        actor_ = Node(kActorHash);
    return actor_;
}

int EngineFeatureTest::Run(CQFunctionActionParms* block, bool function, CQWorldNode* node)
{
    const FeatureTableEntry* record = EngineRecord(block->GetName(), function);
    EXPECT_NE(record, nullptr) << block->GetName();
    if (record == nullptr || record->execute == nullptr) {
        ADD_FAILURE() << block->GetName() << " has no execute function";
        return -1;
    }
    CQActionContext context(node != nullptr ? node : Actor(), nullptr, nullptr);
    block->context = &context;
    const int answer = record->execute(block);
    block->context = nullptr;
    return answer;
}

} // namespace feature_test
