#pragma once
// A node's designer timer (seconds) and counter. The behaviour is made only when one of them
// is first given a value other than 0 or the timer is started; while the node's timer-running
// flag is set the timer gains the frame time step once per sector update.

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindTimerCounter = 46;
// Node flag: the node's timer runs.
constexpr uint32_t kNodeTimerRunning = 0x200000;

// The creation record of a node made at run time with starting timer values.
struct TimerCounterCreationRecord : NodeCreationRecord {
    float timerValue = 0.0f;
    float lastStep = 0.0f;
    int32_t counterValue = 0;
};

namespace korvex::engine {

class BehaviourTimerCounter : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourTimerCounter";

    explicit BehaviourTimerCounter(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindTimerCounter) {}

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return true; }
    bool IsA(uint32_t typeId) const override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnSectorUpdate() override;

    float timer = 0.0f;
    float lastStep = 0.0f;
    int32_t counter = 0;
};

} // namespace korvex::engine
