#pragma once
// The condition behaviour (kind 8): a designer's if-then-else on a world node. After its
// trigger (frames, time, or a named kernel event) and provided the watched nodes are in their
// expected enabled states, it evaluates its condition tree and plays the true or the false
// list; after the true list it waits again, disables its node, or repeats after an interval.
// The sectors' condition pass steps it, in the order of its pass key and priority.

#include "engine/registry/value_layout.h"
#include "engine/world/behaviour_kinds.h"

#include <cstdint>

class CQActionListEntry;
struct EventClient;
struct EventPayload;


// Trigger modes.
constexpr int32_t kConditionTriggerNone = 0;
constexpr int32_t kConditionTriggerFrames = 1;
constexpr int32_t kConditionTriggerTime = 2;
constexpr int32_t kConditionTriggerEvent = 3;

// States.
constexpr int32_t kConditionWaiting = 0;
constexpr int32_t kConditionInterval = 1;
constexpr int32_t kConditionExecuting = 2;

// What follows a completed true list.
constexpr int32_t kConditionAfterWait = 0;
constexpr int32_t kConditionAfterDisable = 1;
constexpr int32_t kConditionAfterRepeat = 2;

// Answers of one step (the sector pass ignores them).
constexpr int32_t kConditionStillWaiting = 0;
constexpr int32_t kConditionFirstRunDone = 1;
constexpr int32_t kConditionIntervalOver = 2;
constexpr int32_t kConditionRunning = 3;
constexpr int32_t kConditionDisabledNode = 5;
constexpr int32_t kConditionBackToWaiting = 6;

// One watched node: its name hash as read, and the node found for it at load stage 0 (null
// while unbound, or when the world does not hold it: that entry never matches).
struct ConditionWatch {
    uint32_t nameHash = 0;
    int32_t expectedEnabled = 0;
    CQWorldNode* node = nullptr;
};

// Frames (integer) or seconds (float), as the mode says.
union ConditionCount {
    uint32_t frames;
    float seconds;
};

class CQBehaviourCondition : public ConditionBehaviourBase {
public:
    static constexpr char kClassName[] = "CQBehaviourCondition";
    static constexpr int kEventNameSize = 32;

    explicit CQBehaviourCondition(CQWorldNode* node);
    ~CQBehaviourCondition() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void OnStageReset(int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void Reset() override;
    void OnEnable(bool enable) override;

    int32_t UpdateCondition() override;

    // The kernel event's callback: marks the event fired while the condition is enabled.
    static void OnEvent(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t user);

    int32_t state = kConditionWaiting;
    int32_t triggerMode = kConditionTriggerNone;
    ConditionCount triggerLimit{};
    ConditionCount accumulator{};
    ConditionTreeValue tree{};
    int32_t trueCount = 0;
    CQActionListEntry* trueList = nullptr;
    int32_t falseCount = 0;
    CQActionListEntry* falseList = nullptr;
    int32_t watchCount = 0;
    ConditionWatch* watches = nullptr;
    int32_t afterMode = kConditionAfterDisable;
    int32_t intervalUnit = 0;
    int32_t repeatCount = 0;
    int32_t repeatsLeft = 0;
    ConditionCount interval{};
    int32_t restartAfterRepeats = 0;
    int32_t result = 0;
    int32_t initialEdge = 0;
    char eventName[kEventNameSize] = {};
    EventClient* eventClient = nullptr;
    int32_t eventFired = 0;

private:
    // Evaluates the tree once with this condition's context (the answer is remembered by
    // the tree as its previous result).
    int EvaluateOnce();
    // Steps the chosen list; true when it has completed (or there is none).
    bool StepList(CQActionListEntry* list, int32_t count);
    int32_t AfterTrueList();
    void DisableNode();
    void ClearAccumulator(bool frames);
    void DropEvent();
    void FreeWatches();
};
