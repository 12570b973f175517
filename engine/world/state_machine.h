#pragma once
// The state-machine behaviour (kind 44): a designer-built machine of states (entry, during and
// exit lists and one transition target) and conditions (a condition tree evaluated when
// reached, every N updates, every T milliseconds or after a named event, choosing a target
// by the value it yields). The machine runs in the sector update pass once its node has
// reached the last load stage; feature actions reset, enable and complete it.

#include "engine/core/ref_counted.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"

#include <cstdint>

class CQActionListEntry;
class CQStateMachine;
struct CQDataReader;
struct EventClient;
struct EventPayload;

// Machine flags.
constexpr uint32_t kStateMachineRunning = 0x1;
constexpr uint32_t kStateMachineStartPending = 0x2;
constexpr uint32_t kStateMachineTransient = 0x4;  // cleared when copied or adopted
constexpr uint32_t kStateMachineRestartNow = 0x8;
constexpr uint32_t kStateMachineEnded = 0x10;
constexpr uint32_t kStateMachineFinished = 0x20;
constexpr uint32_t kStateMachineEntered = 0x40;
constexpr uint32_t kStateMachineRestartArgument = 0x80;
constexpr uint32_t kStateMachineDetached = 0x100;

// The load stage at which a machine starts running.
constexpr int kStateMachineStartStage = 9;
// RunToCompletion gives up after this many updates: a machine that never reaches a state
// without a target would otherwise never return.
constexpr int kStateMachineCompletionBound = 100000;

constexpr char kStateMachineStateClass[] = "CQStateMachineState";
constexpr char kStateMachineConditionClass[] = "CQStateMachineCondition";

class CQStateMachineElement;

// A transition target: the element, its id, and whether the id named no element.
struct StateMachineTarget {
    CQStateMachineElement* element = nullptr;
    uint32_t id = 0;
    uint32_t unresolved = 0;
    bool Takes() const { return element != nullptr || unresolved != 0; }
    void Resolve(CQStateMachine* machine);
};

// The base of states and conditions; named by its class name, which copies are made by.
class CQStateMachineElement : public CQNamedRefCounted {
public:
    explicit CQStateMachineElement(const char* className) : CQNamedRefCounted(className) {}
    ~CQStateMachineElement() override;

    // Reads the element's own record; false rejects the stream.
    virtual bool ReadData(CQDataReader* reader, CQStateMachine* machine);
    virtual void Notify(CQMode_World* world, CQWorldNode* node, CQStateMachine* machine, int stage);
    virtual void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage);
    virtual void Deactivate();
    // The twin in another machine takes this element's settings.
    virtual void CopyTo(CQStateMachineElement* target, CQSector* sector, CQWorldNode* node, const AllocParams* params);
    virtual void CopyRunState(CQStateMachineElement* other);
    virtual void Reset();
    // The element's step: the element to go to, and in take whether to go.
    virtual CQStateMachineElement* Update(void* context, int* take);

    uint32_t id = 0;
    CQStateMachine* machine = nullptr;
    uint32_t isCondition = 0;
    CQEntityClass* instance = nullptr;  // one reference held
};

class CQStateMachineState : public CQStateMachineElement {
public:
    static constexpr int kListCount = 3;
    enum { kEntry = 0, kDuring = 1, kExit = 2 };

    CQStateMachineState() : CQStateMachineState(kStateMachineStateClass) {}
    explicit CQStateMachineState(const char* className) : CQStateMachineElement(className) {}
    ~CQStateMachineState() override;

    bool ReadData(CQDataReader* reader, CQStateMachine* machine) override;
    void Notify(CQMode_World* world, CQWorldNode* node, CQStateMachine* machine, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQStateMachineElement* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void CopyRunState(CQStateMachineElement* other) override;
    void Reset() override;
    CQStateMachineElement* Update(void* context, int* take) override;
    virtual void Enter();
    virtual void Leave(void* context);
    virtual void ContinueExit(void* context);

    CQActionListEntry* lists[kListCount] = {};
    uint32_t entryRunning = 0;
    uint32_t duringStarted = 0;
    uint32_t inExitRing = 0;
    uint32_t interruptible = 0;
    uint32_t parallel = 0;
    StateMachineTarget target;
    CQStateMachineState* ringNext = this;
    CQStateMachineState* ringPrev = this;
    uint32_t loops = 0;
};

union StateMachineCount {
    int32_t count;
    float milliseconds;
};

class CQStateMachineCondition : public CQStateMachineElement {
public:
    static constexpr int kEventNameSize = 32;

    CQStateMachineCondition() : CQStateMachineCondition(kStateMachineConditionClass) {}
    explicit CQStateMachineCondition(const char* className) : CQStateMachineElement(className) { isCondition = 1; }
    ~CQStateMachineCondition() override;

    bool ReadData(CQDataReader* reader, CQStateMachine* machine) override;
    void Notify(CQMode_World* world, CQWorldNode* node, CQStateMachine* machine, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQStateMachineElement* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void Reset() override;
    CQStateMachineElement* Update(void* context, int* take) override;

    static void OnEvent(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t user);

    ConditionTreeValue tree{};
    uint32_t trigger = 0;
    StateMachineTarget* targets = nullptr;
    int32_t* keys = nullptr;
    uint32_t count = 0;
    StateMachineCount threshold{};
    StateMachineCount counter{};
    char eventName[kEventNameSize] = {};
    uint32_t eventFired = 0;
    EventClient* eventClient = nullptr;

private:
    void FreeTargets();
    void DropEvent();
};

// A hook of the machine: asked with the list or tree, the machine and its user value.
using StateMachineHookFn = int (*)(void* listOrTree, CQStateMachine* machine, void* user);
struct StateMachineHook {
    StateMachineHookFn function = nullptr;
    void* user = nullptr;
};
enum StateMachineHookSlot {
    kHookBeforeRunList,
    kHookAfterRunList,
    kHookBeforeResetList,
    kHookAfterResetList,
    kHookBeforeEvaluate,
    kHookAfterEvaluate,
    kHookBeforeResetCondition,
    kHookAfterResetCondition,
    kHookCount
};

class CQStateMachine : public CQBehaviour {
public:
    explicit CQStateMachine(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindStateMachine) {}
    ~CQStateMachine() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // The machine is read by the designer-data reader (ReadStates), not here.
    void ReadData(CQMode_World*) override {}
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void Reset() override;
    void OnSectorUpdate() override { Update(); }

    // Reads `count` elements and the machine's tail; a count of 0 reads nothing. A stream it
    // cannot read whole (an element no class can be made for, a state with more than three
    // lists) is rejected: the reader stops and the machine keeps no elements.
    virtual void ReadStates(CQDataReader* reader, int count);
    // Takes over the other machine's elements, keeping its own run state.
    virtual void AdoptStates(CQStateMachine* other);

    CQStateMachineElement* FindElement(uint32_t elementId) const;
    void Update();
    void Start();
    void Restart(bool flag);
    void ResetNow();
    void SetEnabled(bool enable, bool resetWhenFinished);
    // 1 when the machine finished (or its node runs it), 0 when it gave up at the bound.
    int RunToCompletion(bool noWait);
    void EnterState(CQStateMachineState* state) { SetCurrentState(state); }
    void SetCurrentState(CQStateMachineState* state);
    void RunExitRing();
    void AddToExitRing(CQStateMachineState* state);
    void RemoveFromExitRing(CQStateMachineState* state);
    void SetListsNoWait(bool on);

    // Element hooks.
    int RunList(CQActionListEntry* list, void* context, bool executeAtOnce, void* argument);
    void ResetList(CQActionListEntry* list);
    int EvaluateCondition(ConditionTreeValue* tree, CQWorldNode* evaluatingNode);
    void ResetCondition(ConditionTreeValue* tree);

    uint32_t machineFlags = kStateMachineDetached;
    uint32_t nameHash = 0;
    CQStateMachineElement** elements = nullptr;
    uint32_t initialId = 0;
    int32_t elementCount = 0;
    CQStateMachineState* currentState = nullptr;
    CQStateMachineElement* evaluation = nullptr;
    CQStateMachineState* exitRing = nullptr;
    void* context = nullptr;
    CQActionListEntry* machineList = nullptr;
    StateMachineHook hooks[kHookCount];

private:
    void* UpdateContext() { return context != nullptr ? context : static_cast<void*>(node); }
    void ReleaseElements();
};

// Registers the element classes in the reference-counted class table.
void RegisterStateMachineElements();
