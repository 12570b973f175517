// Times the per-frame cost of idle logic behaviours on a world of 2,000 nodes: each node holds
// an action list that is not running, a condition waiting for a trigger far away, a stopped
// timer and counter and a state machine whose one state has nothing left to do. The same
// nodes with four empty behaviours are the yardstick. Target: the logic behaviours' update
// (sector update and condition passes) at most 2x the empty behaviours' per node.

#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/behaviour_condition.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/feature_base.h"
#include "engine/registry/class_registry.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/state_machine.h"
#include "engine/world/timer_counter.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr int kRounds = 7;
constexpr int kNodes = 2000;
constexpr int kFrames = 200;

class Empty : public CQBehaviour {
public:
    explicit Empty(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindUser) {}
    void OnSectorUpdate() override {}
};

CQSector* MakeSector(CQMode_World& world, const char* name)
{
    auto* sector = new CQSector(name, nullptr, &world);
    world.AddSector(sector);
    sector->sectorFlags |= kSectorInActiveSet | kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
    return sector;
}

CQWorldNode* MakeNode(CQSector* sector)
{
    CQWorldNode* node = AllocWorldNode(0);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= kNodeEnabled | kNodeShown;
    sector->AddNode(node, nullptr);
    return node;
}

// A machine of one state without lists or target: it stays there with nothing to do.
CQStateMachine* IdleMachine()
{
    auto* machine = new CQStateMachine(nullptr);
    auto* state = new CQStateMachineState();
    state->id = 1;
    state->machine = machine;
    void* block = bkAlloc(sizeof(CQStateMachineElement*), nullptr, 0, 8, __FILE__, __LINE__);
    machine->elements = static_cast<CQStateMachineElement**>(block);
    machine->elements[0] = state;
    machine->elementCount = 1;
    machine->initialId = 1;
    machine->evaluation = state;
    machine->machineFlags = kStateMachineRunning;
    return machine;
}

} // namespace

int main()
{
    timedelta = 1.0f / 60.0f;
    g_frameStepSixtieths = 1.0f;
    GetNodeDataPools().Configure(64, 128, 0, 0, nullptr);
    AllocBehaviourFactoryTable(64);
    AllocRefCountedFactoryTable(16);
    RegisterLogicBehaviours();
    CQMode_World world("Bench");
    CQSector* plain = MakeSector(world, "Plain");
    CQSector* logic = MakeSector(world, "Logic");
    int made = 0;
    for (int i = 0; i < kNodes; ++i) {
        CQWorldNode* a = MakeNode(plain);
        CQWorldNode* b = MakeNode(logic);
        if (a == nullptr || b == nullptr)
            break;
        for (int k = 0; k < 4; ++k) {
            auto* empty = new Empty(nullptr);
            a->AddBehaviour(empty);
            empty->SetCallbackFlags(1, 1, 1, 0, 1);
        }
        b->SetActionList(CQActionListEntry::CreateBare(nullptr));
        auto* condition = new CQBehaviourCondition(nullptr);
        condition->triggerMode = kConditionTriggerFrames;
        condition->triggerLimit.frames = 0x7fffffff;
        b->AddBehaviour(condition);
        b->SetTimerRunning(true);
        b->SetTimerRunning(false);
        CQStateMachine* machine = IdleMachine();
        b->AddBehaviour(machine);
        machine->SetCallbackFlags(1, 1, 1, 0, 1);
        ++made;
    }
    plain->Refresh();
    logic->Refresh();
    // The stopped timers withdraw their callback in the first update.
    logic->UpdateNodes();
    logic->Refresh();
    const double empty = BestSecondsPerRun(kRounds, kFrames, [&] { plain->UpdateNodes(); });
    const double idle = BestSecondsPerRun(kRounds, kFrames, [&] {
        logic->UpdateNodes();
        logic->UpdateConditions(0);
    });
    std::printf("%d nodes\n", made);
    std::printf("empty behaviours (4 per node): %7.2f ns/node\n", empty * 1e9 / made);
    std::printf("idle logic behaviours:         %7.2f ns/node  %.2fx (target 2x)\n", idle * 1e9 / made,
                idle / empty);
    world.RemoveSector(plain);
    world.RemoveSector(logic);
    delete plain;
    delete logic;
    return 0;
}
