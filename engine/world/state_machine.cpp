#include "engine/world/state_machine.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/class_factories.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kIdLength = 256;
constexpr size_t kClassLength = 64;

// A name: a hash in the hashed-names format, else a string whose hash is taken.
uint32_t ReadName(CQDataReader* reader, size_t length)
{
    if ((reader->flags & CQDataReader::kFlagHashedNames) != 0)
        return reader->ReadHash();
    char text[kIdLength];
    reader->ReadString(text, length < sizeof text ? length : sizeof text);
    return HashName(text);
}

// A count of records that each take at least one byte, cut to what the data can hold.
int32_t BoundedCount(CQDataReader* reader, int32_t count)
{
    const auto room = int64_t(reader->end - reader->cursor);
    if (count < 0 || reader->RanOut())
        return 0;
    return count > room ? int32_t(room) : count;
}

CQStateMachineElement* MakeElement(uint32_t classHash)
{
    return static_cast<CQStateMachineElement*>(CreateRefCountedObject(classHash, nullptr, nullptr, nullptr, nullptr));
}

template <class T>
T* AllocArray(uint32_t count)
{
    if (count == 0)
        return nullptr;
    void* block = bkAlloc(sizeof(T) * count, nullptr, 0, alignof(T) > 4 ? alignof(T) : 4, __FILE__, __LINE__);
    if (block == nullptr)
        return nullptr;
    T* items = static_cast<T*>(block);
    for (uint32_t i = 0; i < count; ++i)
        new (&items[i]) T();
    return items;
}

} // namespace

void StateMachineTarget::Resolve(CQStateMachine* owner)
{
    element = nullptr;
    unresolved = 0;
    if (id == 0 || owner == nullptr)
        return;
    element = owner->FindElement(id);
    unresolved = element == nullptr ? 1u : 0u;
}

// ---- element base ----

CQStateMachineElement::~CQStateMachineElement()
{
    if (instance != nullptr)
        instance->Release();
}

bool CQStateMachineElement::ReadData(CQDataReader*, CQStateMachine*)
{
    return true;
}

void CQStateMachineElement::Notify(CQMode_World* world, CQWorldNode* node, CQStateMachine* owner, int stage)
{
    if (instance != nullptr)
        instance->ResolveReferences(world, node, uint32_t(stage));
    if (stage == 0)
        machine = owner;
}

void CQStateMachineElement::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    if (instance != nullptr)
        instance->Activate(world, firstPackage, sectorPackage);
}

void CQStateMachineElement::Deactivate()
{
    if (instance != nullptr)
        instance->Deactivate();
}

void CQStateMachineElement::CopyTo(CQStateMachineElement* target, CQSector* sector, CQWorldNode* node,
                                   const AllocParams* params)
{
    target->id = id;
    target->isCondition = isCondition;
    if (target->instance != nullptr) {
        target->instance->Release();
        target->instance = nullptr;
    }
    if (instance != nullptr)
        target->instance = CloneEntityClassInstance(instance, sector, node, params);
}

void CQStateMachineElement::CopyRunState(CQStateMachineElement*) {}
void CQStateMachineElement::Reset() {}

CQStateMachineElement* CQStateMachineElement::Update(void*, int* take)
{
    *take = 0;
    return nullptr;
}

// ---- state ----

CQStateMachineState::~CQStateMachineState()
{
    if (inExitRing != 0 && machine != nullptr)
        machine->RemoveFromExitRing(this);
    for (CQActionListEntry*& list : lists) {
        DestroyActionList(list);
        list = nullptr;
    }
}

bool CQStateMachineState::ReadData(CQDataReader* reader, CQStateMachine*)
{
    reader->ReadInt();
    target.id = reader->ReadHash();
    interruptible = uint32_t(reader->ReadInt());
    parallel = uint32_t(reader->ReadInt());
    const int32_t listCount = reader->ReadInt();
    if (listCount < 0 || listCount > kListCount) {
        bkMessage("CQStateMachineState::ReadData: %d lists (at most %d); the machine is rejected\n", listCount,
                  kListCount);
        return false;
    }
    for (int32_t i = 0; i < listCount && !reader->RanOut(); ++i) {
        const int32_t entries = reader->ReadInt();
        if (entries != 0)
            lists[i] = reader->ReadActionList("<state>", entries, nullptr);
    }
    return !reader->RanOut();
}

void CQStateMachineState::Notify(CQMode_World* world, CQWorldNode* node, CQStateMachine* owner, int stage)
{
    CQStateMachineElement::Notify(world, node, owner, stage);
    if (stage != 0)
        return;
    target.Resolve(owner);
    for (CQActionListEntry* list : lists)
        BindActionList(list, world, node);
}

void CQStateMachineState::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQStateMachineElement::Activate(world, firstPackage, sectorPackage);
    for (CQActionListEntry* list : lists)
        ActionListNotify(list, world, firstPackage, sectorPackage);
}

void CQStateMachineState::Deactivate()
{
    CQStateMachineElement::Deactivate();
    for (CQActionListEntry* list : lists)
        ActionListUnbind(list);
}

void CQStateMachineState::CopyTo(CQStateMachineElement* targetElement, CQSector* sector, CQWorldNode* node,
                                 const AllocParams* params)
{
    CQStateMachineElement::CopyTo(targetElement, sector, node, params);
    auto* copy = static_cast<CQStateMachineState*>(targetElement);
    for (int i = 0; i < kListCount; ++i) {
        DestroyActionList(copy->lists[i]);
        copy->lists[i] = CloneActionList(lists[i], sector, node, params);
    }
    copy->interruptible = interruptible;
    copy->parallel = parallel;
    copy->target.id = target.id;
    copy->target.Resolve(copy->machine);
}

void CQStateMachineState::CopyRunState(CQStateMachineElement* other)
{
    if (other == nullptr || other->isCondition != 0)
        return;
    auto* twin = static_cast<CQStateMachineState*>(other);
    twin->entryRunning = entryRunning;
    twin->duringStarted = duringStarted;
    twin->loops = loops;
}

void CQStateMachineState::Reset()
{
    for (CQActionListEntry* list : lists)
        if (machine != nullptr)
            machine->ResetList(list);
        else
            ResetActionList(list);
    entryRunning = 0;
    duringStarted = 0;
    loops = 0;
}

void CQStateMachineState::Enter()
{
    if (inExitRing != 0 && machine != nullptr)
        machine->RemoveFromExitRing(this);
    if (lists[kEntry] != nullptr) {
        machine->ResetList(lists[kEntry]);
        entryRunning = 1;
        if (parallel == 0) {
            loops = 0;
            return;
        }
    }
    if (lists[kDuring] != nullptr) {
        machine->ResetList(lists[kDuring]);
        duringStarted = 1;
    }
    loops = 0;
}

CQStateMachineElement* CQStateMachineState::Update(void* context, int* take)
{
    if (entryRunning != 0 && machine->RunList(lists[kEntry], context, false, nullptr) != 0) {
        entryRunning = 0;
        if (lists[kDuring] != nullptr && duringStarted == 0) {
            duringStarted = 1;
            machine->ResetList(lists[kDuring]);
        }
    }
    bool unfinished = false;
    if (duringStarted != 0 && lists[kDuring] != nullptr) {
        if (machine->RunList(lists[kDuring], context, false, nullptr) != 0)
            machine->ResetList(lists[kDuring]);  // the during list loops
        else
            unfinished = true;
    }
    *take = 0;
    if (entryRunning == 0) {
        if (!unfinished) {
            ++loops;
            *take = target.Takes() ? 1 : 0;
        } else {
            *take = interruptible != 0 && target.Takes() ? 1 : 0;
        }
    }
    return target.element;
}

void CQStateMachineState::Leave(void* context)
{
    entryRunning = 0;
    duringStarted = 0;
    if (lists[kExit] == nullptr)
        return;
    machine->ResetList(lists[kExit]);
    if (machine->RunList(lists[kExit], context, false, nullptr) == 0)
        machine->AddToExitRing(this);
}

void CQStateMachineState::ContinueExit(void* context)
{
    if (machine->RunList(lists[kExit], context, false, nullptr) != 0)
        machine->RemoveFromExitRing(this);
}

// ---- condition ----

CQStateMachineCondition::~CQStateMachineCondition()
{
    DropEvent();
    DestroyConditionTree(&tree);
    FreeTargets();
}

void CQStateMachineCondition::FreeTargets()
{
    if (targets != nullptr)
        bkFree(targets, 1);
    if (keys != nullptr)
        bkFree(keys, 1);
    targets = nullptr;
    keys = nullptr;
    count = 0;
}

void CQStateMachineCondition::DropEvent()
{
    if (eventClient == nullptr)
        return;
    bkRemoveEventClient(&eventClient);
    eventClient = nullptr;
    bkDeleteEvent(eventName);
}

bool CQStateMachineCondition::ReadData(CQDataReader* reader, CQStateMachine*)
{
    FreeTargets();
    // A target takes a hash and a key an integer: at least two bytes for each.
    int32_t n = BoundedCount(reader, reader->ReadInt());
    const auto room = int64_t(reader->end - reader->cursor) / 2;
    if (n > room)
        n = int32_t(room);
    targets = AllocArray<StateMachineTarget>(uint32_t(n));
    keys = AllocArray<int32_t>(uint32_t(n));
    if (n > 0 && (targets == nullptr || keys == nullptr)) {
        bkMessage("CQStateMachineCondition::ReadData: no memory for %d targets; the machine is rejected\n", n);
        return false;
    }
    count = uint32_t(n);
    for (int32_t i = 0; i < n; ++i)
        targets[i].id = reader->ReadHash();
    for (int32_t i = 0; i < n; ++i)
        keys[i] = reader->ReadInt();
    ReadConditionTree(reader, &tree);
    trigger = uint32_t(reader->ReadInt());
    if (trigger == 1)
        threshold.count = reader->ReadInt();
    else if (trigger == 2)
        threshold.milliseconds = reader->ReadFloat();
    else if (trigger == 3)
        reader->ReadString(eventName, sizeof eventName);
    return !reader->RanOut();
}

void CQStateMachineCondition::Notify(CQMode_World* world, CQWorldNode* node, CQStateMachine* owner, int stage)
{
    CQStateMachineElement::Notify(world, node, owner, stage);
    if (stage != 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        targets[i].Resolve(owner);
    BindConditionTree(&tree, world, node);
    if (trigger == 3 && eventName[0] != '\0' && eventClient == nullptr && bkRegisterEvent(eventName) != 0)
        eventClient = bkAddEventCallback(eventName, &CQStateMachineCondition::OnEvent, uintptr_t(this), 1);
}

void CQStateMachineCondition::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQStateMachineElement::Activate(world, firstPackage, sectorPackage);
    ConditionTreeNotify(&tree, world, firstPackage, sectorPackage);
}

void CQStateMachineCondition::Deactivate()
{
    CQStateMachineElement::Deactivate();
    ConditionTreeUnbind(&tree);
}

void CQStateMachineCondition::CopyTo(CQStateMachineElement* targetElement, CQSector* sector, CQWorldNode* node,
                                     const AllocParams* params)
{
    CQStateMachineElement::CopyTo(targetElement, sector, node, params);
    auto* copy = static_cast<CQStateMachineCondition*>(targetElement);
    DestroyConditionTree(&copy->tree);
    copy->tree = ConditionTreeValue{};
    CloneConditionTree(&tree, &copy->tree, sector, node, params);
    copy->FreeTargets();
    copy->targets = AllocArray<StateMachineTarget>(count);
    copy->keys = AllocArray<int32_t>(count);
    if (count != 0 && (copy->targets == nullptr || copy->keys == nullptr)) {
        copy->FreeTargets();
    } else {
        copy->count = count;
        for (uint32_t i = 0; i < count; ++i) {
            copy->keys[i] = keys[i];
            copy->targets[i].id = targets[i].id;
            copy->targets[i].Resolve(copy->machine);
        }
    }
    copy->trigger = trigger;
    copy->threshold = threshold;
    std::memcpy(copy->eventName, eventName, sizeof eventName);
}

void CQStateMachineCondition::Reset()
{
    if (machine != nullptr)
        machine->ResetCondition(&tree);
    else
        ResetConditionTree(&tree);
}

void CQStateMachineCondition::OnEvent(const char*, const char*, const EventPayload*, uintptr_t user)
{
    if (auto* condition = reinterpret_cast<CQStateMachineCondition*>(user))
        condition->eventFired = 1;
}

CQStateMachineElement* CQStateMachineCondition::Update(void*, int* take)
{
    *take = 0;
    if (trigger == 1) {
        counter.count += 1;
        if (counter.count < threshold.count)
            return nullptr;
        counter.count = 0;
    } else if (trigger == 2) {
        counter.milliseconds += timedelta * 1000.0f;
        if (counter.milliseconds < threshold.milliseconds)
            return nullptr;
        counter.milliseconds = 0.0f;
    } else if (trigger == 3) {
        if (eventFired == 0)
            return nullptr;
        eventFired = 0;
    }
    const int value = machine->EvaluateCondition(&tree, machine->node);
    for (uint32_t i = 0; i < count; ++i) {
        if (keys[i] != value)
            continue;
        *take = targets[i].Takes() ? 1 : 0;
        return targets[i].element;
    }
    // A value no key names: no transition.
    return nullptr;
}

// ---- machine ----

CQStateMachine::~CQStateMachine()
{
    ReleaseElements();
    DestroyActionList(machineList);
}

uint32_t CQStateMachine::GetTypeId()
{
    static const uint32_t id = HashName("CQStateMachine");
    return id;
}

bool CQStateMachine::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQStateMachine::ReleaseElements()
{
    // States leave the ring before they go; nothing may point at a released element.
    exitRing = nullptr;
    currentState = nullptr;
    evaluation = nullptr;
    for (int32_t i = 0; i < elementCount; ++i) {
        if (elements[i] == nullptr)
            continue;
        if (elements[i]->isCondition == 0) {
            auto* state = static_cast<CQStateMachineState*>(elements[i]);
            state->inExitRing = 0;
            state->ringNext = state->ringPrev = state;
        }
        elements[i]->Release();
    }
    if (elements != nullptr)
        bkFree(elements, 1);
    elements = nullptr;
    elementCount = 0;
}

void CQStateMachine::ReadStates(CQDataReader* reader, int count)
{
    if (count <= 0)
        return;
    ReleaseElements();
    const bool hashed = (reader->flags & CQDataReader::kFlagHashedNames) != 0;
    nameHash = ReadName(reader, kIdLength);
    if (!hashed)
        reader->ReadHash();
    const int32_t n = BoundedCount(reader, count);
    elements = AllocArray<CQStateMachineElement*>(uint32_t(n));
    bool rejected = n > 0 && elements == nullptr;
    for (int32_t i = 0; i < n && !rejected && !reader->RanOut(); ++i) {
        const uint32_t elementId = ReadName(reader, kIdLength);
        const uint32_t classHash = ReadName(reader, kClassLength);
        const uint32_t fallbackHash = ReadName(reader, kClassLength);
        CQEntityClass* elementInstance = reader->ReadEntityInstance(reader->owner, 1, 0, nullptr);
        CQStateMachineElement* element = MakeElement(classHash);
        if (element == nullptr)
            element = MakeElement(fallbackHash);
        if (element == nullptr) {
            bkMessage("CQStateMachine::ReadStates: no element class 0x%08x or 0x%08x; the machine is rejected\n",
                      classHash, fallbackHash);
            if (elementInstance != nullptr)
                elementInstance->Release();
            rejected = true;
            break;
        }
        element->id = elementId;
        element->instance = elementInstance;
        element->machine = this;
        elements[elementCount++] = element;
        if (i == 0)
            initialId = elementId;
        if (!element->ReadData(reader, this))
            rejected = true;
    }
    if (!rejected && !hashed && !reader->RanOut()) {
        const int32_t m = BoundedCount(reader, reader->ReadInt());
        for (int32_t i = 0; i < m; ++i)
            reader->ReadHash();
        const int32_t c = reader->ReadInt();
        if (c != 0)
            machineList = reader->ReadActionList("<state machine>", c, nullptr);
    }
    if (rejected || reader->RanOut()) {
        // The rest of the stream cannot be found: the reader stops and the machine is empty.
        reader->status = CQDataReader::kStatusRanOut;
        ReleaseElements();
        return;
    }
    std::sort(elements, elements + elementCount,
              [](const CQStateMachineElement* a, const CQStateMachineElement* b) { return a->id < b->id; });
    evaluation = FindElement(initialId);
}

CQStateMachineElement* CQStateMachine::FindElement(uint32_t elementId) const
{
    int32_t low = 0;
    int32_t high = elementCount - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const uint32_t at = elements[mid]->id;
        if (at == elementId)
            return elements[mid];
        if (at < elementId)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

int CQStateMachine::Notify(CQMode_World* world, int stage)
{
    const int answer = CQBehaviour::Notify(world, stage);
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Notify(world, node, this, stage);
    if (stage == kStateMachineStartStage) {
        machineFlags |= kStateMachineRunning;
        if (node != nullptr)
            SetCallbackFlags(1, 1, 1, 0, 1);
    }
    return answer;
}

void CQStateMachine::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Activate(world, firstPackage, sectorPackage);
}

void CQStateMachine::Deactivate()
{
    CQBehaviour::Deactivate();
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Deactivate();
}

void CQStateMachine::Update()
{
    if ((machineFlags & kStateMachineRunning) == 0 || elementCount == 0)
        return;
    if ((machineFlags & kStateMachineStartPending) != 0)
        Start();
    if ((machineFlags & kStateMachineEntered) == 0 && evaluation != nullptr && evaluation->isCondition == 0)
        EnterState(static_cast<CQStateMachineState*>(evaluation));
    RunExitRing();
    if ((machineFlags & (kStateMachineEnded | kStateMachineFinished)) == 0 && evaluation != nullptr) {
        CQStateMachineElement* remembered = evaluation;
        // A ring of conditions that keep choosing each other would never leave the update:
        // one update walks at most as many steps as the machine has elements.
        int32_t steps = 0;
        int take = 0;
        do {
            CQStateMachineElement* next = evaluation->Update(UpdateContext(), &take);
            if (take == 1) {
                evaluation = next;
                if (next == nullptr || next->isCondition == 0)
                    EnterState(static_cast<CQStateMachineState*>(next));
            } else if (currentState != nullptr) {
                evaluation = currentState;
            }
        } while (take == 1 && evaluation != nullptr && evaluation->isCondition != 0 && ++steps <= elementCount);
        if (currentState == nullptr)
            evaluation = remembered;
    }
    machineFlags |= kStateMachineEntered;
}

void CQStateMachine::Start()
{
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Reset();
    evaluation = FindElement(initialId);
    currentState = nullptr;
    // The exit lists still running are dropped with the ring.
    while (exitRing != nullptr)
        RemoveFromExitRing(exitRing);
    if (evaluation != nullptr && evaluation->isCondition == 0)
        EnterState(static_cast<CQStateMachineState*>(evaluation));
    machineFlags |= kStateMachineRunning;
    machineFlags &= ~(kStateMachineStartPending | kStateMachineEnded | kStateMachineFinished);
    machineFlags |= kStateMachineEntered;
}

void CQStateMachine::SetCurrentState(CQStateMachineState* state)
{
    if (currentState != nullptr)
        currentState->Leave(UpdateContext());
    currentState = state;
    if (state != nullptr) {
        state->Enter();
        return;
    }
    machineFlags |= kStateMachineEnded;
    if (exitRing == nullptr)
        machineFlags |= kStateMachineFinished;
}

void CQStateMachine::AddToExitRing(CQStateMachineState* state)
{
    if (state->inExitRing != 0)
        return;
    state->inExitRing = 1;
    if (exitRing == nullptr) {
        state->ringNext = state->ringPrev = state;
        exitRing = state;
        return;
    }
    state->ringNext = exitRing;
    state->ringPrev = exitRing->ringPrev;
    exitRing->ringPrev->ringNext = state;
    exitRing->ringPrev = state;
}

void CQStateMachine::RemoveFromExitRing(CQStateMachineState* state)
{
    if (state->inExitRing == 0)
        return;
    state->inExitRing = 0;
    if (state->ringNext == state) {
        exitRing = nullptr;
    } else {
        state->ringPrev->ringNext = state->ringNext;
        state->ringNext->ringPrev = state->ringPrev;
        if (exitRing == state)
            exitRing = state->ringNext;
    }
    state->ringNext = state->ringPrev = state;
}

void CQStateMachine::RunExitRing()
{
    if (exitRing != nullptr) {
        CQStateMachineState* at = exitRing;
        CQStateMachineState* last = exitRing->ringPrev;
        for (;;) {
            CQStateMachineState* next = at->ringNext;
            const bool wasLast = at == last;
            at->ContinueExit(UpdateContext());
            if (wasLast || exitRing == nullptr)
                break;
            at = next;
        }
    }
    if (exitRing == nullptr && (machineFlags & kStateMachineEnded) != 0) {
        machineFlags &= ~(kStateMachineRunning | kStateMachineEnded);
        currentState = nullptr;
        evaluation = nullptr;
        machineFlags |= kStateMachineFinished;
    }
}

void CQStateMachine::Reset()
{
    Restart(false);
}

void CQStateMachine::Restart(bool flag)
{
    if (flag)
        machineFlags |= kStateMachineRestartArgument;
    else
        machineFlags &= ~kStateMachineRestartArgument;
    if ((machineFlags & kStateMachineRestartNow) != 0) {
        Start();
        return;
    }
    machineFlags |= kStateMachineStartPending;
    if ((machineFlags & kStateMachineFinished) != 0) {
        machineFlags |= kStateMachineRunning;
        machineFlags &= ~kStateMachineFinished;
    }
}

void CQStateMachine::ResetNow()
{
    machineFlags |= kStateMachineRestartNow;
    Reset();
    machineFlags &= ~kStateMachineRestartNow;
}

void CQStateMachine::SetEnabled(bool enable, bool resetWhenFinished)
{
    if ((machineFlags & kStateMachineFinished) != 0) {
        if (enable && resetWhenFinished)
            Reset();
        return;
    }
    if (enable)
        machineFlags |= kStateMachineRunning;
    else
        machineFlags &= ~kStateMachineRunning;
}

void CQStateMachine::SetListsNoWait(bool on)
{
    for (int32_t i = 0; i < elementCount; ++i) {
        if (elements[i]->isCondition != 0)
            continue;
        for (CQActionListEntry* list : static_cast<CQStateMachineState*>(elements[i])->lists) {
            if (list == nullptr)
                continue;
            if (on)
                list->flags |= kActionListStateOnePass;
            else
                list->flags &= ~kActionListStateOnePass;
        }
    }
}

int CQStateMachine::RunToCompletion(bool noWait)
{
    if ((machineFlags & kStateMachineDetached) == 0 && node != nullptr && !node->IsNone() &&
        (node->Flags() & kNodeEnabled) != 0)
        return 1;
    if (noWait)
        SetListsNoWait(true);
    ResetNow();
    int updates = 0;
    while ((machineFlags & kStateMachineFinished) == 0 && updates < kStateMachineCompletionBound) {
        OnSectorUpdate();
        ++updates;
    }
    if (noWait)
        SetListsNoWait(false);
    if ((machineFlags & kStateMachineFinished) == 0) {
        bkMessage("CQStateMachine::RunToCompletion: not finished after %d updates; given up\n",
                  kStateMachineCompletionBound);
        return 0;
    }
    return 1;
}

int CQStateMachine::RunList(CQActionListEntry* list, void*, bool executeAtOnce, void*)
{
    if (const StateMachineHook& before = hooks[kHookBeforeRunList]; before.function != nullptr) {
        const int answer = before.function(list, this, before.user);
        if (answer == 1)
            return 0;
        if (answer == 2)
            return 1;
    }
    CQActionContext runner(node, this, nullptr);
    int finished = 1;
    if (executeAtOnce)
        ExecuteActionList(list, &runner, 0);
    else
        finished = RunActionListStep(list, &runner);
    if (const StateMachineHook& after = hooks[kHookAfterRunList]; after.function != nullptr)
        after.function(list, this, after.user);
    return finished;
}

void CQStateMachine::ResetList(CQActionListEntry* list)
{
    if (const StateMachineHook& before = hooks[kHookBeforeResetList];
        before.function != nullptr && before.function(list, this, before.user) != 0)
        return;
    ResetActionList(list);
    if (const StateMachineHook& after = hooks[kHookAfterResetList]; after.function != nullptr)
        after.function(list, this, after.user);
}

int CQStateMachine::EvaluateCondition(ConditionTreeValue* tree, CQWorldNode* evaluatingNode)
{
    if (const StateMachineHook& before = hooks[kHookBeforeEvaluate]; before.function != nullptr) {
        const int answer = before.function(tree, this, before.user);
        if (answer == 1)
            return 0;
        if (answer == 2)
            return 1;
    }
    CQActionContext context(evaluatingNode, this, evaluatingNode != nullptr ? evaluatingNode->GetWorld() : nullptr);
    const int value = ::EvaluateCondition(tree, &context);
    if (const StateMachineHook& after = hooks[kHookAfterEvaluate]; after.function != nullptr)
        after.function(tree, this, after.user);
    return value;
}

void CQStateMachine::ResetCondition(ConditionTreeValue* tree)
{
    if (const StateMachineHook& before = hooks[kHookBeforeResetCondition];
        before.function != nullptr && before.function(tree, this, before.user) != 0)
        return;
    ResetConditionTree(tree);
    if (const StateMachineHook& after = hooks[kHookAfterResetCondition]; after.function != nullptr)
        after.function(tree, this, after.user);
}

void CQStateMachine::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                            const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQStateMachine*>(target);
    copy->ReleaseElements();
    copy->nameHash = nameHash;
    copy->elements = AllocArray<CQStateMachineElement*>(uint32_t(elementCount));
    if (elementCount > 0 && copy->elements == nullptr)
        return;
    // Twins first, so that targets can be resolved in the copy while the elements copy.
    for (int32_t i = 0; i < elementCount; ++i) {
        CQStateMachineElement* twin = MakeElement(elements[i]->NameHash());
        if (twin == nullptr) {
            bkMessage("CQStateMachine::CopyTo: element class 0x%08x cannot be made; the copy is empty\n",
                      elements[i]->NameHash());
            copy->ReleaseElements();
            return;
        }
        twin->id = elements[i]->id;
        twin->machine = copy;
        copy->elements[copy->elementCount++] = twin;
    }
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->CopyTo(copy->elements[i], sector, targetNode, params);
    copy->initialId = initialId;
    copy->evaluation = copy->FindElement(initialId);
    copy->machineFlags = machineFlags & ~(kStateMachineEntered | kStateMachineTransient);
    copy->SetCallbackFlags(1, 1, 1, 0, 1);
}

void CQStateMachine::AdoptStates(CQStateMachine* other)
{
    if (other == nullptr || other == this)
        return;
    for (int32_t i = 0; i < elementCount; ++i)
        if (CQStateMachineElement* twin = other->FindElement(elements[i]->id))
            elements[i]->CopyRunState(twin);
    CQStateMachineElement* newCurrent =
        currentState != nullptr ? other->FindElement(currentState->id) : other->currentState;
    CQStateMachineElement* newEvaluation =
        evaluation != nullptr ? other->FindElement(evaluation->id) : other->evaluation;
    if (newCurrent != nullptr && newCurrent->isCondition != 0)
        newCurrent = nullptr;
    if (newEvaluation == nullptr)
        newEvaluation = newCurrent;
    ReleaseElements();
    DestroyActionList(machineList);
    // The other machine's exit lists stop with the move.
    while (other->exitRing != nullptr)
        other->RemoveFromExitRing(other->exitRing);
    elements = other->elements;
    elementCount = other->elementCount;
    machineList = other->machineList;
    initialId = other->initialId;
    other->elements = nullptr;
    other->elementCount = 0;
    other->machineList = nullptr;
    other->currentState = nullptr;
    other->evaluation = nullptr;
    machineFlags &= ~kStateMachineTransient;
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->machine = this;
    currentState = static_cast<CQStateMachineState*>(newCurrent);
    evaluation = newEvaluation;
    if (currentState == nullptr || evaluation == nullptr)
        Reset();
    CQEntityClass* taken = other->instance;
    if (taken != nullptr)
        taken->AddRef();
    other->SetEntityInstance(nullptr);
    SetEntityInstance(taken);
    if (taken != nullptr)
        taken->Release();
}

void RegisterStateMachineElements()
{
    RegisterRefCountedType(kStateMachineStateClass, 4, 1, 0, sizeof(CQStateMachineState),
                           CreateClassInstance<CQStateMachineState>, ConstructClassInstance<CQStateMachineState>);
    RegisterRefCountedType(kStateMachineConditionClass, 4, 1, 0, sizeof(CQStateMachineCondition),
                           CreateClassInstance<CQStateMachineCondition>,
                           ConstructClassInstance<CQStateMachineCondition>);
}
