// Times the engine's node features on the per-frame path; each function below measures one
// thing and prints its figure against its target; the best of several rounds counts (the
// machine may be loaded).
// - Fired actions: a few hundred steps of four kinds (counter, timer, user flag, pause) on
//   nodes of a world, executed through their table records' execute functions, against
//   calling each kind's execute function directly (target: 1.5 or below).
// - The nearest-of-a-kind test over a few hundred candidates against a plain squared-distance
//   loop over the same nodes (target: at most 2x per candidate).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/designer/action_context.h"
#include "engine/features/counters/counter_features.h"
#include "engine/features/engine_features.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

constexpr int kRounds = 9;

// The nearest-of-a-kind test.
constexpr int kRuns = 2000;
constexpr int kCandidates = 300;
constexpr uint8_t kCandidateKind = 11;
constexpr float kRadius = 150.0f;
volatile uint32_t g_sink = 0;

// Fired actions.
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

CQWorldNode* MakeNode(CQSector* sector, uint32_t nameHash, float x, float z)
{
    CQWorldNode* node = AllocWorldNode(1);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= kNodeEnabled | kNodeShown;
    node->NameHashField() = nameHash;
    auto* transform = new Transform(0);
    transform->AddRef(0);
    transform->SetPositionXYZ(x, 0.0f, z);
    node->TransformField() = transform;
    node->BaseTransform() = transform;
    sector->AddNode(node, nullptr);
    return node;
}

// The same question asked by hand: count the candidates of the kind within the radius and
// keep the nearest.
uint32_t PlainNearest(const CQSector* sector, const CQWorldNode* centre, float radius)
{
    const Vector3 at = centre->TransformField()->position;
    const float r2 = radius * radius;
    float best = r2;
    uint32_t count = 0;
    const CQWorldNode* nearest = nullptr;
    const uint32_t n = sector->KindCount(kCandidateKind);
    for (uint32_t i = 0; i < n; ++i) {
        const CQWorldNode* node = sector->KindAt(kCandidateKind, i)->node;
        const Vector3 p = node->TransformField()->position;
        const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 <= r2) {
            ++count;
            if (best >= d2) {
                best = d2;
                nearest = node;
            }
        }
    }
    return count + (nearest != nullptr ? 1u : 0u);
}

// The nearest-of-a-kind test against the plain loop, per candidate.
void MeasureNearNodeOfType()
{
    GetNodeDataPools().Configure(64, 128, 0, 0, nullptr);
    CQMode_World world("Bench");
    auto* sector = new CQSector("World", nullptr, &world);
    world.AddSector(sector);
    CQWorldNode* centre = MakeNode(sector, 0x1000, 0.0f, 0.0f);
    for (int i = 0; i < kCandidates; ++i) {
        // A spiral out to about 300 units: about a quarter lie within the radius.
        const float r = 1.0f + float(i);
        CQWorldNode* node = MakeNode(sector, 0x2000u + uint32_t(i), r * ((i % 4) < 2 ? 1.0f : -1.0f),
                                     r * ((i % 2) == 0 ? 0.5f : -0.5f));
        if (node != nullptr)
            node->AddBehaviour(new CQBehaviour(node, kCandidateKind));
    }
    const uint32_t candidates = sector->KindCount(kCandidateKind);

    auto* test = static_cast<ffIsNearNodeOfType*>(ffIsNearNodeOfType::Create(nullptr));
    test->ResetParams();
    test->params.radius = kRadius;
    test->params.centre.nameHash = 0x1000;
    test->params.example.nameHash = 0x2000;
    test->params.match = kNearMatchKind;
    CQActionContext context(centre, nullptr, &world);
    test->context = &context;

    double feature = 1e30, plain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        feature = std::min(feature,
                           BestSecondsPerRun(1, kRuns, [&] { g_sink = uint32_t(ExecuteIsNearNodeOfType(test)); }));
        plain = std::min(plain, BestSecondsPerRun(1, kRuns, [&] { g_sink = PlainNearest(sector, centre, kRadius); }));
    }
    const double perFeature = feature / candidates * 1e9;
    const double perPlain = plain / candidates * 1e9;
    std::printf("ffIsNearNodeOfType over %u candidates (%d matches): %.2f ns per candidate\n", candidates,
                ExecuteIsNearNodeOfType(test), perFeature);
    std::printf("plain squared-distance loop: %.2f ns per candidate\n", perPlain);
    std::printf("ratio %.2fx (target at most 2x)\n", perFeature / perPlain);
    test->context = nullptr;
    delete test;
}

} // namespace

int main()
{
    BenchFiredActions();
    MeasureNearNodeOfType();
    return 0;
}
