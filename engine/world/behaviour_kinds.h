#pragma once
// What the world's nodes, sectors and frame read of the behaviour kinds they treat apart: the
// model a prop (kind 28) carries, the camera a camera behaviour (kind 5) looks through, the
// shape of a trigger (kind 47), and the pass, priority and step of a condition (kind 8). The
// concrete behaviours derive from these; the rest of each is theirs.

#include "engine/world/behaviour.h"

#include <cstdint>

class CQActorInstance;
class CQCamera;

constexpr uint8_t kBehaviourKindCondition = 8;

class PropBehaviourBase : public CQBehaviour {
public:
    explicit PropBehaviourBase(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindProp) {}

    CQActorInstance* model = nullptr;
};

class CameraBehaviourBase : public CQBehaviour {
public:
    explicit CameraBehaviourBase(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindCamera) {}

    // Held with one reference; null before it is made.
    CQCamera* camera = nullptr;
};

enum TriggerShape : int32_t {
    kTriggerBeam = 0,
    kTriggerBox = 1,
    kTriggerPlane = 2,
    kTriggerSphere = 3,
};

class TriggerBehaviourBase : public CQBehaviour {
public:
    TriggerBehaviourBase(CQWorldNode* node, int32_t shapeCode) : CQBehaviour(node, kBehaviourKindTrigger), shape(shapeCode) {}

    int32_t shape;
};

class ConditionBehaviourBase : public CQBehaviour {
public:
    explicit ConditionBehaviourBase(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindCondition) {}

    // One step of the sector's condition pass, for an enabled condition of the pass's key.
    virtual int32_t UpdateCondition() { return 0; }

    int32_t enabled = 1;
    int32_t passKey = 0;
    int32_t priority = 0;
};
