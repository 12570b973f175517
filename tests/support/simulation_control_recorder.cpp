#include "support/simulation_control_recorder.h"

namespace test_support {

RecordingSimulationControl::RecordingSimulationControl() : previous_(SetSimulationControlPort(this)) {}

RecordingSimulationControl::~RecordingSimulationControl()
{
    SetSimulationControlPort(previous_);
}

RecordedPart& RecordingSimulationControl::AddPart(CQWorldNode* node, uint32_t nameKey, int32_t kind)
{
    RecordedPart& part = parts_[{node, nameKey}];
    part.kind = kind;
    return part;
}

void* RecordingSimulationControl::FindSystemPart(CQWorldNode* node, uint32_t nameKey)
{
    auto found = parts_.find({node, nameKey});
    return found != parts_.end() ? &found->second : nullptr;
}

int32_t RecordingSimulationControl::PartKind(void* part)
{
    return static_cast<RecordedPart*>(part)->kind;
}

void RecordingSimulationControl::SetPartReverse(void* part, int reverse)
{
    static_cast<RecordedPart*>(part)->reverse = reverse;
}

void RecordingSimulationControl::SetControllerPower(void* part, float power)
{
    auto* recorded = static_cast<RecordedPart*>(part);
    recorded->power = power;
    ++recorded->powerCalls;
}

} // namespace test_support
