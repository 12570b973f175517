#pragma once
// The state-machine behaviour (kind 44) as the node and the designer-data reader meet it: its
// flags word, marked detached until a node takes it, and the reading of its states, which
// each machine class does its own way.

#include "engine/behaviours/behaviour.h"

#include <cstdint>

struct CQDataReader;

// Machine flags.
constexpr uint32_t kStateMachineDetached = 0x100;

class CQStateMachine : public CQBehaviour {
public:
    explicit CQStateMachine(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindStateMachine) {}

    // Reads `count` states and the conditions between them; a count of 0 reads nothing.
    virtual void ReadStates(CQDataReader* reader, int count) = 0;

    uint32_t machineFlags = kStateMachineDetached;
};
