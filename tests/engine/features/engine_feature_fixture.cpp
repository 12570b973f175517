#include "engine_feature_fixture.h"

#include <algorithm>

#include "engine/behaviours/logic_behaviours.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/features/engine_features.h"
#include "engine/registry/class_registry.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

namespace feature_test {

const FeatureTableEntry* EngineAction(uint32_t nameHash)
{
    const uint32_t at = SearchFeatureTable(EngineFeatureActions(), EngineFeatureActionCount(), nameHash);
    return at != 0 ? &EngineFeatureActions()[at] : nullptr;
}

const FeatureTableEntry* EngineFunction(uint32_t nameHash)
{
    const uint32_t at = SearchFeatureTable(EngineFeatureFunctions(), EngineFeatureFunctionCount(), nameHash);
    return at != 0 ? &EngineFeatureFunctions()[at] : nullptr;
}

const FeatureTableEntry* EngineRecord(const char* name, bool function)
{
    return function ? EngineFunction(HashName(name)) : EngineAction(HashName(name));
}

std::unique_ptr<CQFunctionActionParms> BlockFromEngineRecord(const char* name, bool function, bool needsExecute)
{
    const FeatureTableEntry* record = EngineRecord(name, function);
    if (record == nullptr) {
        ADD_FAILURE() << name << " has no engine record";
        return nullptr;
    }
    EXPECT_STREQ(record->name, name);
    if (needsExecute) {
        EXPECT_NE(record->execute, nullptr) << name;
    }
    std::unique_ptr<CQFunctionActionParms> block(record->create(nullptr));
    if (block == nullptr) {
        ADD_FAILURE() << name << ": its record made no block";
        return nullptr;
    }
    EXPECT_STREQ(block->GetName(), name);
    return block;
}

std::vector<uint32_t> ParameterTypes(CQFunctionActionParms* block)
{
    std::vector<uint32_t> types;
    for (uint32_t i = 0;; ++i) {
        uint32_t index = i;
        PropertyRef ref = PropertyRef::Init();
        if (block->GetPropertyAt(&index, &ref) == 0)
            break;
        types.push_back(ref.type.typeHash);
    }
    return types;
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

FeatureWorld::FeatureWorld()
{
    RegisterLogicBehaviours();
    test_support::BehaviourLog().clear();
}

FeatureWorld::~FeatureWorld()
{
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        (*it)->Release();
    test_support::BehaviourLog().clear();
}

CQWorldNode* FeatureWorld::Node(uint32_t nameHash, Vector3 position, uint32_t flags, CQWorldNode* parent)
{
    CQWorldNode* node = nullptr;
    if (parent == nullptr) {
        node = test_support::AddTopLevelNode(sector, 0, 1);
    } else {
        node = AllocWorldNode(1);
        sector->AddNodeUnder(node, parent);
    }
    node->Flags() = (node->Flags() & ~(kNodeEnabled | kNodeShown | kNodeRenderable)) | flags;
    node->NameHashField() = nameHash;
    auto* transform = new Transform(0);
    transform->AddRef(0);
    transform->SetPositionXYZ(position.x, position.y, position.z);
    node->TransformField() = transform;
    node->BaseTransform() = transform;
    nodes_.push_back(node);
    return node;
}

void FeatureWorld::Forget(CQWorldNode* node)
{
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
}

test_support::LoggingBehaviour* FeatureWorld::Behaviour(CQWorldNode* node, uint8_t kind, const char* name)
{
    auto* behaviour = new test_support::LoggingBehaviour(node, kind, name);
    node->AddBehaviour(behaviour);
    return behaviour;
}

void FeatureWorld::Fire(CQActionListEntry* action, CQWorldNode* actor)
{
    CQActionContext context(actor, nullptr, &world);
    ExecuteActionList(action, &context, 0);
}

int FeatureWorld::Ask(CQFunctionActionParms* test, CQWorldNode* actor)
{
    CQActionContext context(actor, nullptr, &world);
    test->context = &context;
    const FeatureTableEntry* record = EngineFunction(HashName(test->GetName()));
    const int answer = record != nullptr && record->execute != nullptr ? record->execute(test) : -1;
    test->context = nullptr;
    return answer;
}

} // namespace feature_test
