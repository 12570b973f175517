// Times the AI. First the fuzzy engine's Evaluate of a three-input model (27 rule cells, three
// output sets) over many input buckets, against a hand-written walk of the same cells over
// precomputed membership rows with the same centroid sums; target: at most 1.5 times. Then
// one frame in which four computer players at 30 updates a second all decide, in the player
// tests' arena with 20 pickups, 4 killer walls, 10 attach points, a death plane and sphere and
// paths of 20 points: each player's three models nest a second model, over three-input tables,
// and between them read the seventeen evaluators. Printed as a share of a 2 ms frame budget
// (proposal: at most 20%), with the blocks allocated by the frames after the first (none is the
// aim). The best of several rounds counts; the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"

#include "game/ai/ai_arena.h"

#include "game/objects/level_interactives.h"
#include "support/memory_system.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace resource_tests::ai_arena;

constexpr int kRounds = 9;
constexpr int kEngineRuns = 20000;
constexpr int kFrameRuns = 200;
constexpr double kEngineTarget = 1.5;
constexpr double kBudget = 0.002;
constexpr double kShareTarget = 0.20;
constexpr int kBucketSets = 256;

volatile float g_sink = 0.0f;

const char* const kNames[3] = {"Low", "Medium", "High"};
const char* const kInputs[3] = {"AttachPointInterest", "PlayerAction", "FlyingTimeElapsed"};
const char* const kOutput = "Attach";
const char* const kOutputSets[3] = {"Wait", "Attach", "Drop"};

// Three triangles over 0-100: Low peaks at 0, Medium at 50, High at 100.
void AddThreeSets(FuzzyVariable* variable, const char* const* names)
{
    variable->AddTriangleSet(names[0], 0.0f, 0.0f, 0.0f, 1.0f, 50.0f, 0.0f);
    variable->AddTriangleSet(names[1], 0.0f, 0.0f, 50.0f, 1.0f, 100.0f, 0.0f);
    variable->AddTriangleSet(names[2], 50.0f, 0.0f, 100.0f, 1.0f, 100.0f, 0.0f);
}

// The hand-written walk: memberships by input, set and bucket, the 27 cells, min strength.
struct PlainModel {
    uint8_t membership[3][3][kFuzzyBucketCount];
    uint8_t cells[27];
    SetAreaEntry sums[3][kFuzzyMembershipLevels];
    float minimum;
};

float PlainEvaluate(const PlainModel& m, const uint8_t* buckets)
{
    uint8_t activation[3] = {};
    for (int a = 0; a < 3; ++a) {
        const int ma = m.membership[0][a][buckets[0]];
        if (ma == 0)
            continue;
        for (int b = 0; b < 3; ++b) {
            const int mb = m.membership[1][b][buckets[1]];
            if (mb == 0)
                continue;
            const int ab = ma < mb ? ma : mb;
            for (int c = 0; c < 3; ++c) {
                const int mc = m.membership[2][c][buckets[2]];
                if (mc == 0)
                    continue;
                const uint8_t cell = m.cells[a * 9 + b * 3 + c];
                const auto level = uint8_t((ab < mc ? ab : mc) - 1);
                if (activation[cell] == 0 || level > activation[cell])
                    activation[cell] = level;
            }
        }
    }
    float area = 0.0f, moment = 0.0f;
    bool any = false;
    for (int i = 0; i < 3; ++i)
        if (m.sums[i][activation[i]].area != 0.0f) {
            area += m.sums[i][activation[i]].area;
            moment += m.sums[i][activation[i]].moment;
            any = true;
        }
    return any ? moment / area + m.minimum : kFuzzyEmptyResult;
}

void BenchEngine()
{
    FuzzyEngineHost host;
    FuzzyEngine* engine = host.CreateEngine();
    for (const char* input : kInputs) {
        engine->AddInputVariable(input, 0.0f, 100.0f);
        AddThreeSets(engine->inputs[engine->inputCount - 1], kNames);
    }
    engine->AddOutputVariable(kOutput, 0.0f, 100.0f);
    AddThreeSets(engine->output, kOutputSets);
    engine->AddRuleTable("Easy");
    PlainModel plain{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c) {
                const int out = (a + b + c) / 3 + ((a + b + c) % 3 == 2 ? 1 : 0);
                engine->AddRule3(0, kInputs[0], kNames[a], kInputs[1], kNames[b], kInputs[2], kNames[c],
                                 kOutputSets[out > 2 ? 2 : out]);
                plain.cells[a * 9 + b * 3 + c] = uint8_t(out > 2 ? 2 : out);
            }
    for (int i = 0; i < 3; ++i)
        for (int s = 0; s < 3; ++s)
            std::copy(std::begin(engine->inputs[i]->sets[s]->shape.membership),
                      std::end(engine->inputs[i]->sets[s]->shape.membership), plain.membership[i][s]);
    for (int s = 0; s < 3; ++s)
        std::copy(std::begin(engine->output->sets[s]->centroid->levels),
                  std::end(engine->output->sets[s]->centroid->levels), plain.sums[s]);
    plain.minimum = engine->output->minimum;
    std::mt19937 random(7);
    std::vector<uint8_t> buckets(kBucketSets * kFuzzyMaxInputs);
    for (uint8_t& b : buckets)
        b = uint8_t(random() % kFuzzyBucketCount);
    uint8_t activations[kFuzzyMaxSets] = {};
    int at = 0;
    bool same = true;
    for (int i = 0; i < kBucketSets; ++i) {
        const uint8_t* set = &buckets[size_t(i) * kFuzzyMaxInputs];
        same = same && engine->Evaluate(set, activations, 0) == PlainEvaluate(plain, set);
    }
    const double engineTime = BestSecondsPerRun(kRounds, kEngineRuns, [&] {
        g_sink = g_sink + engine->Evaluate(&buckets[size_t(at) * kFuzzyMaxInputs], activations, 0);
        at = (at + 1) % kBucketSets;
    });
    const double plainTime = BestSecondsPerRun(kRounds, kEngineRuns, [&] {
        g_sink = g_sink + PlainEvaluate(plain, &buckets[size_t(at) * kFuzzyMaxInputs]);
        at = (at + 1) % kBucketSets;
    });
    const double ratio = engineTime / plainTime;
    std::printf("engine: Evaluate of 3 inputs x 3 sets (27 cells), 3 output sets: %.1f ns; hand-written walk: %.1f ns; "
                "ratio %.2f, target at most %.1f: %s; answers %s\n",
                engineTime * 1e9, plainTime * 1e9, ratio, kEngineTarget, ratio <= kEngineTarget ? "met" : "NOT met",
                same ? "the same" : "DIFFER");
}

// A model of three inputs (3 triangles each) and three output singletons, its 27 rules in every
// difficulty's table.
// A fourth input, when given, takes part through the cells of its first set.
ModelRecipe ThreeInputModel(const std::string& name, const int32_t variables[4], const std::string sources[4],
                          const float ranges[4], int inputs = 3)
{
    ModelRecipe recipe;
    recipe.name = name;
    for (int i = 0; i < inputs; ++i) {
        VariableRecipe v;
        v.name = variables[i];
        v.minimum = 0.0f;
        v.maximum = ranges[i];
        v.inputNode = sources[i];
        const float r = ranges[i];
        v.sets = {Triangle(names::kLow, 0.0f, 0.0f, 0.5f * r), Triangle(names::kMediumSet, 0.0f, 0.5f * r, r),
                  Triangle(names::kHigh, 0.5f * r, r, r)};
        recipe.variables.push_back(v);
    }
    VariableRecipe out;
    out.output = true;
    out.name = names::kAttachVar;
    out.sets = {Singleton(names::kWait, 0.0f), Singleton(names::kMediumSet, 50.0f), Singleton(names::kAttach, 100.0f)};
    recipe.variables.push_back(out);
    TableRecipe table;
    table.inputs = 3;
    const int32_t sets[3] = {names::kLow, names::kMediumSet, names::kHigh};
    const int32_t outs[3] = {names::kWait, names::kMediumSet, names::kAttach};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                table.rules.push_back(
                    {{variables[0], variables[1], variables[2]}, {sets[a], sets[b], sets[c]}, outs[(a + b + c) % 3]});
    recipe.tables = EveryDifficulty(table);
    return recipe;
}

class BenchAIArena : public AIArenaTest {
public:
    void TestBody() override {}
    bool Begin()
    {
        SetUp();
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        HashBehaviourKindTable();
        ArenaRecords records;
        records.extraPlayers = 3;
        records.extraPoints = 8;
        records.deathSphere = true;
        records.extraRecords.push_back({"pickup data", test_support::RefdWriter(HashName("PickUp"), 0)
                                                           .Field(HashName("m_Kind"), kPropInt32)
                                                           .Field(HashName("m_RespawnDelay"), kPropFloat)
                                                           .Build()});
        records.extraRecords.push_back(
            {"wall data", test_support::RefdWriter(HashName("Wall"), 0).Field(HashName("m_Kill"), kPropByteBool).Build()});
        for (int i = 0; i < 20; ++i) {
            NodeRecord pick = resource_tests::player_arena::PlayerProp("Pick" + std::to_string(i), "CPickUp",
                                                                       150.0f + 85.0f * float(i), 250.0f + 30.0f * float(i % 5));
            pick.instance = resource_tests::player_arena::PlayerRecord(
                "PickUp", "pickup data", 2, [](DesignerDataWriter& d) { d.Int(1).Float(5.0f); });
            records.extraNodes.push_back(pick);
        }
        for (int i = 0; i < 4; ++i) {
            NodeRecord wall = LogicNode("dummy", "KillWall" + std::to_string(i), "",
                                        resource_tests::player_arena::PlayerRecord(
                                            "Wall", "wall data", 1, [](DesignerDataWriter& d) { d.Int(1); }));
            wall.position[0] = 300.0f + 450.0f * float(i);
            wall.position[1] = 820.0f;
            for (int k = 0; k < 3; ++k) {
                wall.boxMin[k] = k == 0 ? -80.0f : -15.0f;
                wall.boxMax[k] = k == 0 ? 80.0f : 15.0f;
            }
            records.extraNodes.push_back(wall);
        }
        auto eval = [](const char* name, float minimum, float maximum, float a = 0.0f, float b = 0.0f) {
            EvaluatorRecipe e;
            e.name = std::string("B") + name;
            e.className = std::string("AIEval") + name;
            e.rangeMin = minimum;
            e.rangeMax = maximum;
            e.extra[0] = a;
            e.extra[1] = b;
            return e;
        };
        // Paths of 20 points: the present position and 19 steps.
        records.extraNodes.push_back(WorldViewNode(
            4.75f, 0.25f,
            {eval("TrajectoryPickupProximity", 0, 10), eval("TrajectoryObjTueurProximity", 0, 10),
             eval("TrajectoryAttachPointWithPickup", 0, 10, 0.0f, 150.0f), eval("TrajectoryAttachPointWithEnemy", 0, 4),
             eval("TrajectoryDeathZoneDistanceDelta", -1000, 1000, 0.5f), eval("AttachPointPickupProximity", 0, 10),
             eval("AttachPointObjTueurProximity", 0, 360), eval("AttachPointEnemyProximity", 0, 4),
             eval("AttachPointDeathZoneDistance", 0, 1000), eval("TimeElapsedAttach", 0, 5),
             eval("AttachPointPlayerRotationSpeed", 0, 900), eval("AttachPointPlayerDropSpeed", 0, 2000),
             eval("TimeElapsedRopeCut", 0, 5), eval("PlayerDeathZoneDistance", 0, 1000), eval("PickupCountActive", 0, 20),
             eval("TimeElapsedFlying", 0, 5), eval("TimeElapsedPlayerInFlyCollision", 0, 5)}));
        const int32_t innerVars[4] = {names::kAttachPointInterest, names::kPlayerAction, names::kFlyingTimeElapsed,
                                      names::kRespawn};
        const int32_t outerVars[4] = {names::kPlayerDeathZoneDistance, names::kTrajectoryInterest, names::kTurn, 0};
        // Each player model reads two measurements and a nested model of three or four more.
        auto nested = [&](const std::string& name, const std::vector<std::string>& inner,
                          const std::vector<float>& innerRanges, const std::string outer[2], const float outerRanges[2]) {
            std::string innerSources[4] = {};
            float innerRange[4] = {};
            for (size_t i = 0; i < inner.size(); ++i) {
                innerSources[i] = inner[i];
                innerRange[i] = innerRanges[i];
            }
            records.extraNodes.push_back(ModelNode(
                ThreeInputModel(name + "Interest", innerVars, innerSources, innerRange, int(inner.size()))));
            const std::string sources[4] = {outer[0], outer[1], name + "Interest", ""};
            const float ranges[4] = {outerRanges[0], outerRanges[1], 100.0f, 0.0f};
            records.extraNodes.push_back(ModelNode(ThreeInputModel(name, outerVars, sources, ranges)));
        };
        const std::string flyOuter[2] = {"BTrajectoryPickupProximity", "BTrajectoryObjTueurProximity"};
        const float flyOuterRanges[2] = {10, 10};
        nested("Fly",
               {"BTrajectoryAttachPointWithPickup", "BTrajectoryAttachPointWithEnemy", "BTrajectoryDeathZoneDistanceDelta",
                "BTimeElapsedPlayerInFlyCollision"},
               {10, 4, 1000, 5}, flyOuter, flyOuterRanges);
        const std::string attachOuter[2] = {"BAttachPointPickupProximity", "BAttachPointObjTueurProximity"};
        const float attachOuterRanges[2] = {10, 360};
        nested("Attached",
               {"BAttachPointEnemyProximity", "BAttachPointDeathZoneDistance", "BTimeElapsedAttach", "BTimeElapsedRopeCut"},
               {4, 1000, 5, 5}, attachOuter, attachOuterRanges);
        const std::string reverseOuter[2] = {"BAttachPointPlayerRotationSpeed", "BAttachPointPlayerDropSpeed"};
        const float reverseOuterRanges[2] = {900, 2000};
        nested("Reverse", {"BPlayerDeathZoneDistance", "BPickupCountActive", "BTimeElapsedFlying"}, {1000, 20, 5},
               reverseOuter, reverseOuterRanges);
        for (int32_t i = 0; i < 4; ++i) {
            ControllerRecipe c;
            c.playerIndex = i;
            c.fly = "Fly";
            c.attach = "Attached";
            c.reverse = "Reverse";
            records.extraNodes.push_back(ControllerNode(c));
        }
        OpenAI(records);
        return players_[3] != nullptr;
    }
    void End() { TearDown(); }
    CAIWorldView* View() const { return LogicOf<CAIWorldView>("AIView"); }
    CWendralPlayer* PlayerAt(int i) const { return players_[i]; }
    static AIInputComponent* InputOf(CWendralPlayer* player) { return AIOf(player); }
    void StartAll() { StartWith(4); }
    // The model's inputs and callers, or -1 without it.
    void PrintModel(const char* name) const
    {
        const CWendralFuzzyModel* model = LogicOf<CWendralFuzzyModel>(name);
        const FuzzyEngine* engine = model != nullptr ? model->Engine() : nullptr;
        std::printf("  model %s: %d inputs, %d rule sets\n", name, engine != nullptr ? engine->inputCount : -1,
                    model != nullptr ? model->ruleSetCount : -1);
    }
    void StepFrame() { Step(); }
};

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    BenchEngine();

    BenchAIArena arena;
    if (!arena.Begin()) {
        std::printf("the arena did not load\n");
        return 1;
    }
    arena.StartAll();
    for (int f = 0; f < 240; ++f)
        arena.StepFrame();
    CAIWorldView* view = arena.View();
    AIInputComponent* inputs[4] = {};
    for (int i = 0; i < 4; ++i) {
        inputs[i] = BenchAIArena::InputOf(arena.PlayerAt(i));
        if (inputs[i] == nullptr || inputs[i]->controller == nullptr || view == nullptr) {
            std::printf("player %d has no AI\n", i);
            return 1;
        }
    }
    // Everybody decides now: a fresh gathering and four decisions, each through its models.
    const float saved = timedelta;
    timedelta = 0.0f;
    auto frame = [&] {
        view->gathered = 0;
        for (AIInputComponent* ai : inputs) {
            ai->accumulator = ai->Period();
            ai->Update();
        }
    };
    frame();
    uint32_t blocks = 0;
    uint32_t after = 0;
    {
        test_support::ScopedHeap heap(1 << 20, true);
        blocks = heap->blocksUsed;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            for (int i = 0; i < 20; ++i)
                frame();
        }
        after = heap->blocksUsed;
    }
    const double decisionFrame = BestSecondsPerRun(kRounds, kFrameRuns, frame);
    timedelta = saved;
    const double share = decisionFrame / kBudget;
    uint32_t pathPoints = 0;
    for (int i = 0; i < 4; ++i)
        if (const CQArray<Vector4>* path = view->PathOf(i))
            pathPoints = std::max(pathPoints, path->Count());
    std::printf("decision frame: 4 players, %u pickups, %u killer walls, %u attach points, paths of %u points, "
                "%u death zones\n",
                view->pickups.Count(), view->killerWalls.Count(), view->attachPoints.Count(), pathPoints,
                view->deathZones.Count());
    std::printf("decision frame: %.1f us, %.1f%% of the 2 ms budget, target at most %.0f%%: %s; blocks allocated by "
                "20 frames after the first: %u\n",
                decisionFrame * 1e6, share * 100.0, kShareTarget * 100.0, share <= kShareTarget ? "met" : "NOT met",
                after - blocks);
    for (const char* name : {"Fly", "FlyInterest", "Attached", "AttachedInterest", "Reverse", "ReverseInterest"})
        arena.PrintModel(name);
    arena.End();
    return 0;
}
