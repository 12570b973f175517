#pragma once
// What the engine asks of a world's post-processing behaviour (kind 27): to switch the
// display's pipeline and remember the choice. Its per-frame processing belongs to the lighting
// and rendering behaviours, which derive from this.

#include <cstdint>

#include "engine/world/behaviour.h"

struct bdPostProcPipe;

constexpr uint8_t kBehaviourKindPostProcessing = 27;

class CQBehaviourPostProcessing : public CQBehaviour {
public:
    explicit CQBehaviourPostProcessing(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindPostProcessing) {}

    // Without a pipeline the one remembered is taken. Remembers the pipeline and the switch,
    // then sets the display's pipeline; the display's answer.
    virtual int SetPipeline(bdPostProcPipe* pipeline, int enable);

    bdPostProcPipe* pipeline = nullptr;
    int enabled = 0;
};
