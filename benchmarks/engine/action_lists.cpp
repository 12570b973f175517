// Times the per-frame work of designer logic: stepping many action lists none of whose steps
// is due, against a plain loop that reads the same lists' head entry fields (the target is 3
// or below), and evaluating condition trees whose combinator can stop at the first child
// against ones that must test every child. The best of several interleaved rounds counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/core/frame_loop.h"
#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/feature_base.h"

namespace {

constexpr int kRounds = 7;
constexpr int kLists = 4096;
constexpr int kFrames = 2000;
constexpr int kTreeEvaluations = 2000000;
constexpr int kLeaves = 8;
volatile uintptr_t g_sink = 0;

struct NoParams {};

// A step that is never due, and a test that always answers true.
class Idle : public FeatureClass<Idle, CQActionListEntry, NoParams> {
public:
    static constexpr char kName[] = "benchIdle";
    static constexpr uint32_t kLayoutId = 0;
    static const PropertyView& View()
    {
        static const FeaturePropertyTable table{kNoFeatureParams, kNoFeatureParams};
        return table.View(0);
    }
    static void SetDefaults(NoParams*) {}
};

class True : public FeatureClass<True, CQFunctionActionParms, NoParams> {
public:
    static constexpr char kName[] = "benchTrue";
    static constexpr uint32_t kLayoutId = 0;
    static const PropertyView& View() { return Idle::View(); }
    static void SetDefaults(NoParams*) {}
};

int DoNothing(CQFunctionActionParms*)
{
    return 0;
}

int AnswerTrue(CQFunctionActionParms*)
{
    return 1;
}

const FeatureTableEntry kIdleEntry = {DoNothing, 1, Idle::Create, "benchIdle"};
const FeatureTableEntry kTrueEntry = {AnswerTrue, 2, True::Create, "benchTrue"};

template <class Work>
double Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A tree of kLeaves true leaves under the combinator.
ConditionTreeValue MakeTree(int32_t combinator)
{
    ConditionTreeValue tree{combinator, 0, kLeaves, kResultValue, 0, nullptr};
    auto* children = new ConditionChild[kLeaves];
    for (int i = 0; i < kLeaves; ++i) {
        children[i] = ConditionChild{};
        children[i].kind = kConditionLeaf;
        children[i].resultMode = kResultValue;
        children[i].leaf.feature = &kTrueEntry;
        children[i].leaf.instance = True::Create(nullptr);
    }
    tree.children = children;
    return tree;
}

void FreeTree(ConditionTreeValue* tree)
{
    auto* children = ConditionChildren(tree);
    for (int i = 0; i < kLeaves; ++i)
        delete children[i].leaf.instance;
    delete[] children;
}

} // namespace

int main()
{
    timedelta = 1.0f / 60.0f;
    std::vector<CQActionListEntry*> lists;
    for (int i = 0; i < kLists; ++i) {
        auto* entry = static_cast<CQActionListEntry*>(Idle::Create(nullptr));
        entry->feature = &kIdleEntry;
        entry->startDelay.seconds = 1.0e9f;  // never due within the run
        ResetActionList(entry);
        lists.push_back(entry);
    }
    CQActionContext context;

    double bestStep = 1e30;
    double bestPlain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestStep = std::min(bestStep, Seconds([&] {
            uintptr_t finished = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                for (CQActionListEntry* list : lists)
                    finished += uintptr_t(RunActionListFrom(list, &context));
            }
            g_sink = g_sink + finished;
        }));
        bestPlain = std::min(bestPlain, Seconds([&] {
            uintptr_t sum = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                for (CQActionListEntry* list : lists) {
                    sum += list->flags + uintptr_t(list->waitFor) + list->countdown.frames;
                }
                g_sink = g_sink + sum;
            }
        }));
    }
    const double steps = double(kFrames) * kLists;
    std::printf("idle stepping:   %.2f ns per list\n", bestStep * 1e9 / steps);
    std::printf("plain head read: %.2f ns per list\n", bestPlain * 1e9 / steps);
    std::printf("ratio %.2f (target 3 or below)\n", bestStep / bestPlain);

    ConditionTreeValue any = MakeTree(kCombineAny);
    ConditionTreeValue all = MakeTree(kCombineAll);
    double bestAny = 1e30;
    double bestAll = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestAny = std::min(bestAny, Seconds([&] {
            uintptr_t sum = 0;
            for (int i = 0; i < kTreeEvaluations; ++i)
                sum += uintptr_t(EvaluateConditionTree(&any, &context));
            g_sink = g_sink + sum;
        }));
        bestAll = std::min(bestAll, Seconds([&] {
            uintptr_t sum = 0;
            for (int i = 0; i < kTreeEvaluations; ++i)
                sum += uintptr_t(EvaluateConditionTree(&all, &context));
            g_sink = g_sink + sum;
        }));
    }
    std::printf("tree stopping at the first of %d leaves: %.2f ns\n", kLeaves, bestAny * 1e9 / kTreeEvaluations);
    std::printf("tree testing all %d leaves:              %.2f ns\n", kLeaves, bestAll * 1e9 / kTreeEvaluations);
    FreeTree(&any);
    FreeTree(&all);
    for (CQActionListEntry* list : lists)
        delete list;
    return 0;
}
