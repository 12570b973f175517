#pragma once
// A stand-in for the simulation objects' controllable parts: the test files parts by node and
// name key; the stand-in, installed for its lifetime, finds them and records what the engine
// sets on them.

#include <cstdint>
#include <map>
#include <utility>

#include "engine/core/simulation_control_port.h"

namespace test_support {

struct RecordedPart {
    int32_t kind = 0;
    int reverse = -1;  // -1: never set
    float power = 0.0f;
    int powerCalls = 0;
};

class RecordingSimulationControl : public SimulationControlPort {
public:
    RecordingSimulationControl();
    ~RecordingSimulationControl() override;
    RecordingSimulationControl(const RecordingSimulationControl&) = delete;
    RecordingSimulationControl& operator=(const RecordingSimulationControl&) = delete;

    // A part of the node's system under the key.
    RecordedPart& AddPart(CQWorldNode* node, uint32_t nameKey, int32_t kind);

    void* FindSystemPart(CQWorldNode* node, uint32_t nameKey) override;
    int32_t PartKind(void* part) override;
    void SetPartReverse(void* part, int reverse) override;
    void SetControllerPower(void* part, float power) override;

private:
    std::map<std::pair<CQWorldNode*, uint32_t>, RecordedPart> parts_;
    SimulationControlPort* previous_;
};

} // namespace test_support
