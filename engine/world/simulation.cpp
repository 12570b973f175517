// The simulation object following its node from one place to another.

#include "engine/world/simulation.h"

#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

int SimulationObjectBase::MoveToSector(CQWorldNode* node, CQSector* sector)
{
    CQBehaviour* target = node != nullptr ? node->FindSimulation(1) : nullptr;
    if (target == nullptr) {
        CQSector* place = node != nullptr && node->Sector() != nullptr ? node->Sector() : sector;
        if (place == nullptr && CQBehaviour::node != nullptr)
            place = CQBehaviour::node->Sector();
        CQSector* first = place != nullptr && place->world != nullptr ? place->world->firstSector : nullptr;
        if (first != nullptr && first->KindCount(kBehaviourKindSimulation) > 0)
            target = first->KindAt(kBehaviourKindSimulation, 0);
    }
    auto* simulation = static_cast<BehaviourSimulationBase*>(target);
    if (simulation == currentSimulation_)
        return currentSimulation_ != nullptr ? 1 : 0;
    if (currentSimulation_ != nullptr)
        LeaveSimulation(currentSimulation_);
    currentSimulation_ = simulation;
    if (simulation == nullptr)
        return 0;
    EnterSimulation(simulation);
    return 1;
}
