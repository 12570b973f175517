// Times the engine's node features on the per-frame path. Fired actions: a few hundred steps
// of four kinds (counter, timer, user flag, pause) on nodes of a world, executed through their
// table records' execute functions, against calling each kind's execute function directly
// (the target is 1.5 or below). Each function below measures one thing and prints its figure
// against its target; the best of several rounds counts (the machine may be loaded).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/features/core/action_context.h"
#include "engine/features/core/engine_features.h"
#include "engine/features/counters/counter_features.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

constexpr int kRounds = 9;
constexpr int kNodes = 64;
constexpr int kStepsPerKind = 100;
constexpr int kPasses = 2000;
constexpr uint32_t kFirstNodeHash = 0x5E000100;

const FeatureTableEntry* ActionRecord(uint32_t nameHash)
{
    const uint32_t at = SearchFeatureTable(EngineFeatureActions(), EngineFeatureActionCount(), nameHash);
    return at != 0 ? &EngineFeatureActions()[at] : nullptr;
}

// A reference to the node with its checked handle cached, as activation leaves it.
NodeValue CachedRef(CQWorldNode* node)
{
    NodeValue value{};
    value.nameHash = node->NameHash();
    const CQCheckedNodeHandle handle = node->CheckedHandle();
    std::memcpy(&value.handle, &handle, sizeof handle);
    return value;
}

template <class Feature>
std::vector<CQActionListEntry*> MakeSteps(uint32_t nameHash, const std::vector<CQWorldNode*>& nodes,
                                          CQActionContext* context)
{
    std::vector<CQActionListEntry*> steps;
    for (int i = 0; i < kStepsPerKind; ++i) {
        auto* step = static_cast<Feature*>(Feature::Create(nullptr));
        step->ResetParams();
        step->params.node = CachedRef(nodes[size_t(i) % nodes.size()]);
        step->feature = ActionRecord(nameHash);
        step->context = context;
        steps.push_back(step);
    }
    return steps;
}

void BenchFiredActions()
{
    test_support::BehaviourFixture fixture(250);
    RegisterLogicBehaviours();
    test_support::TestWorld world;
    CQSector* sector = world.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < kNodes; ++i) {
        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown);
        world.Name(node, kFirstNodeHash + uint32_t(i));
        nodes.push_back(node);
    }
    CQActionContext context(nodes[0], nullptr, nullptr);
    auto counters = MakeSteps<faIncrementNodeCounter>(kIncrementNodeCounterHash, nodes, &context);
    auto timers = MakeSteps<faIncrementNodeTimer>(kIncrementNodeTimerHash, nodes, &context);
    auto flags = MakeSteps<faSetUserFlag>(kSetUserFlagHash, nodes, &context);
    auto pauses = MakeSteps<faPauseNodeTimer>(kPauseNodeTimerHash, nodes, &context);
    for (CQActionListEntry* step : timers)
        static_cast<faIncrementNodeTimer*>(step)->params.amount = 0.5f;
    for (CQActionListEntry* step : flags) {
        static_cast<faSetUserFlag*>(step)->params.bit = 3;
        static_cast<faSetUserFlag*>(step)->params.set = 1;
    }
    for (CQActionListEntry* step : pauses)
        static_cast<faPauseNodeTimer*>(step)->params.pause = 1;

    // All kinds in one list, interleaved, as a frame's fired steps come.
    std::vector<CQActionListEntry*> fired;
    for (int i = 0; i < kStepsPerKind; ++i)
        for (auto* kind : {&counters, &timers, &flags, &pauses})
            fired.push_back((*kind)[size_t(i)]);

    const auto throughTable = [&] {
        for (CQActionListEntry* step : fired) {
            step->context = &context;
            step->feature->execute(step);
        }
    };
    const auto direct = [&] {
        for (int i = 0; i < kStepsPerKind; ++i) {
            counters[size_t(i)]->context = &context;
            ExecuteIncrementNodeCounter(counters[size_t(i)]);
            timers[size_t(i)]->context = &context;
            ExecuteIncrementNodeTimer(timers[size_t(i)]);
            flags[size_t(i)]->context = &context;
            ExecuteSetUserFlag(flags[size_t(i)]);
            pauses[size_t(i)]->context = &context;
            ExecutePauseNodeTimer(pauses[size_t(i)]);
        }
    };
    double bestTable = 1e30;
    double bestDirect = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestTable = std::min(bestTable, BestSecondsPerRun(1, kPasses, throughTable));
        bestDirect = std::min(bestDirect, BestSecondsPerRun(1, kPasses, direct));
    }
    const double perStep = 1e9 / double(fired.size());
    std::printf("fired actions through their table records: %.2f ns per step\n", bestTable * perStep);
    std::printf("the same execute functions called directly: %.2f ns per step\n", bestDirect * perStep);
    std::printf("ratio %.2f (target 1.5 or below)\n", bestTable / bestDirect);

    for (auto* kind : {&counters, &timers, &flags, &pauses})
        for (CQActionListEntry* step : *kind)
            delete step;
    for (CQWorldNode* node : nodes)
        node->Release();
}

} // namespace

int main()
{
    BenchFiredActions();
    return 0;
}
