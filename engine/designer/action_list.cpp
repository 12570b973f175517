#include "engine/designer/action_list.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/behaviour_hooks.h"
#include "engine/registry/data_reader.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr uint32_t kStoredListOnePass = 0x1;  // bit 0 of a stored list's flag word
constexpr int32_t kStoredUnitFrames = 0x1;    // bit 0 of a stored delay or interval unit
constexpr int32_t kStoredForever = 0x1;
constexpr float kSecondsPerStoredUnit = 0.001f;  // times are stored in milliseconds
constexpr int32_t kNoWait = -1;
// Condition hook answers.
constexpr int kHookFire = 0;
constexpr int kHookFinish = 1;

bool Done(const CQActionListEntry* entry)
{
    return (entry->flags & kActionDone) != 0;
}

bool Forever(const CQActionListEntry* entry)
{
    return (entry->flags & kActionRepeatForever) != 0;
}

template <class Visit>
void ForEachEntry(CQActionListEntry* head, Visit visit)
{
    if (head == nullptr)
        return;
    CQActionListEntry* entry = head;
    do {
        visit(entry);
        entry = entry->next;
    } while (entry != head);
}

// Asks the step's condition hook (without one: fire) and runs the feature when it answers
// fire; the answer.
int AskAndExecute(CQActionListEntry* entry, CQActionContext* context)
{
    const int answer =
        entry->conditionHook != nullptr ? entry->conditionHook(entry, entry->conditionArgument) : kHookFire;
    if (answer == kHookFire) {
        entry->context = context;
        entry->feature->execute(entry);
    }
    return answer;
}

// One firing; true when it used up a repeat or finished the step.
bool Fire(CQActionListEntry* entry, CQActionContext* context)
{
    bool spent = false;
    entry->flags |= kActionExecuting;
    if (entry->feature != nullptr) {
        const int answer = AskAndExecute(entry, context);
        if (answer == kHookFire) {
            // A step stored with no repeats fires once: its count never wraps round.
            if (!Forever(entry) && entry->repeatsLeft > 0)
                --entry->repeatsLeft;
            spent = true;
        } else if (answer == kHookFinish) {
            entry->repeatsLeft = 0;
            entry->flags |= kActionDone;
            spent = true;
        }
    }
    entry->flags &= ~kActionExecuting;
    return spent;
}

// The rest of a frame of a step whose countdown has run out: it fires, as often as catching
// up asks; true while it is pending. Kept apart from the countdown, which is all that most
// steps do in most frames.
[[gnu::noinline]] bool FireDueEntry(CQActionListEntry* entry, CQActionContext* context)
{
    for (;;) {
        const bool spent = Fire(entry, context);
        if (!Forever(entry) && entry->repeatsLeft == 0 && !Done(entry)) {
            entry->flags |= kActionDone;
            if (entry->completionHook != nullptr)
                entry->completionHook(entry, entry->completionArgument);
        }
        if (Done(entry))
            return false;
        entry->flags &= ~kActionCountdownInFrames;
        if ((entry->flags & kActionIntervalInFrames) != 0) {
            entry->flags |= kActionCountdownInFrames;
            // An interval of 0 frames fires on every call, like an interval of 1.
            entry->countdown.frames = entry->repeatInterval.frames > 0 ? entry->repeatInterval.frames - 1 : 0;
            return true;
        }
        const float before = entry->countdown.seconds;
        entry->countdown.seconds += entry->repeatInterval.seconds;
        if (entry->countdown.seconds > 0.0f)
            return true;
        // Catching up must come closer to the present each time, or use up a repeat; a step
        // that does neither (an interval of 0 or less on a step that repeats for ever, or
        // firings its hook skips) fires at most once per call.
        if (!(entry->countdown.seconds > before) && (Forever(entry) || !spent)) {
            entry->countdown.seconds = 0.0f;
            return true;
        }
        // A revisit: the frame's time is not taken again.
        if (entry->waitFor != nullptr && !Done(entry->waitFor))
            return true;
    }
}

// One frame of one step; true while it is pending.
inline bool StepEntry(CQActionListEntry* entry, CQActionContext* context, float step)
{
    // Most steps in most frames: counting seconds, waiting for nothing, not yet due.
    if ((entry->flags & (kActionDone | kActionCountdownInFrames)) == 0 && entry->waitFor == nullptr) {
        const float left = entry->countdown.seconds - step;
        entry->countdown.seconds = left;
        return left > 0.0f || FireDueEntry(entry, context);
    }
    if (Done(entry))
        return false;
    if (entry->waitFor != nullptr && !Done(entry->waitFor))
        return true;
    if ((entry->flags & kActionCountdownInFrames) != 0) {
        if (entry->countdown.frames > 0) {
            --entry->countdown.frames;
            return true;
        }
    } else {
        entry->countdown.seconds -= step;
        if (entry->countdown.seconds > 0.0f)
            return true;
    }
    return FireDueEntry(entry, context);
}

void ResetEntry(CQActionListEntry* entry)
{
    entry->flags &= ~(kActionCountdownInFrames | kActionDone);
    if ((entry->flags & kActionDelayInFrames) != 0)
        entry->flags |= kActionCountdownInFrames;
    entry->countdown = entry->startDelay;
    entry->repeatsLeft = entry->repeatCount;
}

void SkipValues(CQDataReader* reader, int32_t count)
{
    for (int32_t i = 0; i < count && !reader->RanOut(); ++i)
        reader->Skip();
}

bool OldFormat(const CQDataReader* reader)
{
    return (reader->flags & CQDataReader::kFlagHashedNames) == 0;
}

void CountSkipped(CQDataReader* reader)
{
    if (reader->skippedFeatures < UINT16_MAX)
        ++reader->skippedFeatures;
}

ActionTime StoredTime(int32_t unit, int32_t value)
{
    ActionTime time{};
    if ((unit & kStoredUnitFrames) != 0)
        time.frames = uint32_t(value);
    else
        time.seconds = float(value) * kSecondsPerStoredUnit;
    return time;
}

// One stored entry: the new entry, or null when it was skipped.
CQActionListEntry* ReadEntry(CQDataReader* reader, const AllocParams* params)
{
    const uint32_t nameHash = reader->ReadHash();
    const uint32_t moduleKey = reader->ReadHash();
    if (OldFormat(reader))
        reader->ReadHash();
    const int32_t waitFor = reader->ReadInt();
    const int32_t delayUnit = reader->ReadInt();
    const int32_t delay = reader->ReadInt();
    const int32_t intervalUnit = reader->ReadInt();
    const int32_t interval = reader->ReadInt();
    const int32_t repeatCount = reader->ReadInt();
    const int32_t forever = reader->ReadInt();
    const int32_t values = reader->ReadInt();
    if (reader->RanOut())
        return nullptr;

    const FeatureTableEntry* feature = FindFeatureAction(nameHash, moduleKey);
    CQFunctionActionParms* instance =
        feature != nullptr && feature->create != nullptr ? feature->create(params) : nullptr;
    if (instance == nullptr) {
        CountSkipped(reader);
        SkipValues(reader, values);
        return nullptr;
    }
    auto* entry = static_cast<CQActionListEntry*>(instance);
    entry->feature = feature;
    entry->waitForIndex = waitFor;
    entry->flags = ((delayUnit & kStoredUnitFrames) != 0 ? kActionDelayInFrames : 0) |
                   ((intervalUnit & kStoredUnitFrames) != 0 ? kActionIntervalInFrames : 0) |
                   ((forever & kStoredForever) != 0 ? kActionRepeatForever : 0);
    entry->startDelay = StoredTime(delayUnit, delay);
    entry->repeatInterval = StoredTime(intervalUnit, interval);
    entry->repeatCount = uint16_t(repeatCount);

    const uint32_t storedLayout = values > 0 ? reader->ReadHash() : kAnyFeatureLayout;
    if (values > 0 && (entry->layoutId == kAnyFeatureLayout || entry->layoutId == storedLayout)) {
        entry->ReadDeclaredValues(reader, values - 1);
    } else {
        // Disabled until the next reset, which would run it: it starts from its defaults.
        entry->flags |= kActionDone;
        entry->ResetParams();
        CountSkipped(reader);
        SkipValues(reader, values - 1);
    }
    return entry;
}

} // namespace

CQActionListEntry* ReadActionList(CQDataReader* reader, const char* name, int32_t count, const AllocParams* params)
{
    if (count <= 0)
        return nullptr;
    const uint32_t listFlags = uint32_t(reader->ReadInt());
    const AllocParams* entryParams = params != nullptr ? params : &MemoryCategoryTable[kMemCategoryActionList];
    CQActionListEntry* head = nullptr;
    for (int32_t i = 0; i < count && !reader->RanOut(); ++i) {
        const char* const before = reader->cursor;
        CQActionListEntry* entry = ReadEntry(reader, entryParams);
        if (entry == nullptr) {
            // A value of the wrong type leaves the reader in place: the count cannot be
            // trusted, and reading on would only spin.
            if (reader->cursor == before)
                break;
            continue;
        }
        if (head == nullptr)
            head = entry;
        else
            head->LinkBefore(entry);
    }
    if (reader->RanOut())
        bkMessage("ReadActionList: the data of %s ends inside its entries\n", name != nullptr ? name : "a list");
    if (head == nullptr)
        return nullptr;
    if ((listFlags & kStoredListOnePass) != 0)
        head->flags |= kActionListOnePass;
    // The reading's own reset restarts every step but those it disabled: they wait for the
    // next reset.
    ForEachEntry(head, [](CQActionListEntry* entry) {
        const uint32_t disabled = entry->flags & kActionDone;
        ResetEntry(entry);
        entry->flags |= disabled;
    });
    return head;
}

// The reader's own entry point for the lists it meets inside other records.
CQActionListEntry* CQDataReader::ReadActionList(const char* name, int32_t count, const AllocParams* params)
{
    return ::ReadActionList(this, name, count, params);
}

void ResetActionList(CQActionListEntry* head)
{
    ForEachEntry(head, ResetEntry);
}

int RunActionListFrom(CQActionListEntry* head, CQActionContext* context)
{
    if ((head->flags & (kActionListOnePass | kActionListStateOnePass)) != 0) {
        if (!Done(head))
            ExecuteActionList(head, context, 0);
        return 1;
    }
    const float step = timedelta;
    uint32_t pending = 0;
    CQActionListEntry* entry = head;
    do {
        pending += StepEntry(entry, context, step) ? 1u : 0u;
        entry = entry->next;
    } while (entry != head);
    return pending == 0 ? 1 : 0;
}

int RunActionListStep(CQActionListEntry* head, CQActionContext* context)
{
    if (head == nullptr)
        return 1;
    head->flags |= kActionListStepping;
    const int finished = RunActionListFrom(head, context);
    if (finished != 0)
        head->flags &= ~kActionListStepping;
    return finished;
}

void ExecuteActionList(CQActionListEntry* head, CQActionContext* context, uint32_t mode)
{
    ForEachEntry(head, [&](CQActionListEntry* entry) {
        if (Done(entry))
            return;
        entry->flags |= kActionExecuting;
        if ((mode & kExecuteMarkOnePass) != 0)
            entry->flags |= kActionExecutingOnePass;
        if (entry->feature != nullptr && AskAndExecute(entry, context) == kHookFire &&
            entry->completionHook != nullptr)
            entry->completionHook(entry, entry->completionArgument);
        entry->flags &= ~(kActionExecuting | kActionExecutingOnePass);
    });
}

void BindActionList(CQActionListEntry* head, CQMode_World* world, CQWorldNode* node)
{
    ForEachEntry(head, [&](CQActionListEntry* entry) {
        if (entry->feature != nullptr)
            entry->Activate(world, node);
        entry->waitFor = ResolveActionTarget(entry, head, entry->waitForIndex);
    });
}

void ActionListNotify(CQActionListEntry* head, CQMode_World* world, int32_t packageIdA, int32_t packageIdB)
{
    ForEachEntry(head, [&](CQActionListEntry* entry) { entry->Bind(world, packageIdA, packageIdB); });
}

void ActionListUnbind(CQActionListEntry* head)
{
    ForEachEntry(head, [](CQActionListEntry* entry) { entry->Unbind(); });
}

CQActionListEntry* ResolveActionTarget(CQActionListEntry* entry, CQActionListEntry* head, int32_t index)
{
    if (head == nullptr || index < 0)
        return nullptr;
    CQActionListEntry* target = head;
    for (int32_t i = 0; i < index; ++i) {
        target = target->next;
        if (target == head)
            return nullptr;
    }
    return target != entry ? target : nullptr;
}

CQActionListEntry* CloneActionList(CQActionListEntry* head, CQSector* sector, CQWorldNode* node,
                                   const AllocParams* params)
{
    if (head == nullptr)
        return nullptr;
    const AllocParams* working = params != nullptr ? params : &MemoryCategoryTable[kMemCategoryWorldNode];
    CQActionListEntry* copyHead = nullptr;
    ForEachEntry(head, [&](CQActionListEntry* source) {
        CQActionListEntry* copy = nullptr;
        if (source->feature != nullptr && source->feature->create != nullptr)
            copy = static_cast<CQActionListEntry*>(source->feature->create(params));
        else if (source->feature == nullptr)
            copy = CQActionListEntry::CreateBare(working);
        if (copy == nullptr) {
            bkMessage("CloneActionList: no memory for a step of %s\n", source->GetName());
            return;
        }
        copy->ResetParams();
        if (copyHead == nullptr)
            copyHead = copy;
        else
            copyHead->LinkBefore(copy);
        copy->flags = source->flags;
        copy->startDelay = source->startDelay;
        copy->repeatInterval = source->repeatInterval;
        copy->countdown = source->countdown;
        copy->repeatCount = source->repeatCount;
        copy->repeatsLeft = source->repeatsLeft;
        copy->feature = source->feature;
        copy->waitForIndex = source->waitForIndex;
        if ((copy->flags & kActionExecuting) != 0 && !Forever(copy)) {
            if (copy->repeatsLeft > 0)
                --copy->repeatsLeft;
            if (copy->repeatsLeft == 0)
                copy->flags |= kActionDone;
        }
        // The copy is not in the middle of a firing: a second clone must not count it again.
        copy->flags &= ~(kActionExecuting | kActionExecutingOnePass);
        source->CloneInto(copy, sector, node, working);
    });
    if (copyHead == nullptr)
        return nullptr;
    // The head takes the source head's list flags, but keeps its own spent firing.
    copyHead->flags = (head->flags & ~(kActionExecuting | kActionExecutingOnePass)) | (copyHead->flags & kActionDone);
    ForEachEntry(copyHead, [copyHead](CQActionListEntry* entry) {
        entry->waitFor = ResolveActionTarget(entry, copyHead, entry->waitForIndex);
    });
    return copyHead;
}

CQActionListEntry* CloneActionListForNode(CQActionListEntry* head, CQSector* sector, CQBehaviour* behaviour,
                                          const AllocParams* params)
{
    if (behaviour == nullptr)
        return nullptr;
    return CloneActionList(head, sector, GetBehaviourPort().BehaviourNode(behaviour), params);
}

void DestroyActionList(CQActionListEntry* head)
{
    if (head == nullptr)
        return;
    while (head->next != head) {
        CQActionListEntry* entry = head->next;
        entry->ReleaseResources();
        delete entry;
    }
    head->ReleaseResources();
    delete head;
}
