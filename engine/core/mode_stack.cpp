#include "engine/core/mode_stack.h"

#include <new>

#include "engine/core/application.h"
#include "engine/core/display_context.h"
#include "engine/core/display_seam.h"
#include "engine/core/render_hooks.h"
#include "engine/core/settings.h"
#include "engine/registry/class_registry.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/sort.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CQModeStack* g_modeStack = nullptr;

namespace {

constexpr const char* kPackageEventName = "packagecallback";
constexpr int kPriorityStride = 100;
constexpr uint32_t kOrderIndexMask = 0xFF;
constexpr int kOrderKindShift = 8;
constexpr float kModulePollMs = 2.0f;
constexpr int kPriorityBeforeAll = INT_MIN;

uint32_t OrderItem(int index, int kind)
{
    return uint32_t(index) | (uint32_t(kind) << kOrderKindShift);
}

int OrderIndex(uint32_t value)
{
    return int(value & kOrderIndexMask);
}

int OrderKind(uint32_t value)
{
    return int(value >> kOrderKindShift);
}

bool NoRendering()
{
    return g_application != nullptr && g_application->NoRendering();
}

SortPair* Items(SortBuffer* buffer)
{
    return static_cast<SortPair*>(buffer->a);
}

} // namespace

CQModeStack::CQModeStack()
{
    depth_ = GetSettingInt("modestackdepth", nullptr, kDefaultDepth);
    if (depth_ < 1 || depth_ > kMaxDepth) {
        bkMessage("CQModeStack::CQModeStack: modestackdepth %d is outside 1-%d, using %d\n", depth_, kMaxDepth,
                  depth_ < 1 ? kDefaultDepth : kMaxDepth);
        depth_ = depth_ < 1 ? kDefaultDepth : kMaxDepth;
    }
    capacity_ = GetSettingInt("modestackactionqueuesize", nullptr, kDefaultQueueSize);
    if (capacity_ < 1 || capacity_ > kMaxQueueSize) {
        bkMessage("CQModeStack::CQModeStack: modestackactionqueuesize %d is outside 1-%d, using %d\n", capacity_,
                  kMaxQueueSize, capacity_ < 1 ? kDefaultQueueSize : kMaxQueueSize);
        capacity_ = capacity_ < 1 ? kDefaultQueueSize : kMaxQueueSize;
    }
    endSceneFlags_ = uint32_t(GetSettingInt("endsceneflags", nullptr, 0));
    stack_ = new (std::nothrow) CQMode*[size_t(depth_)]();
    queue_ = new (std::nothrow) ModeAction[size_t(capacity_)]();
    if (stack_ == nullptr || queue_ == nullptr) {
        // A stack of no room refuses every push and every queued action.
        bkMessage("CQModeStack::CQModeStack: no memory for %d modes and %d actions\n", depth_, capacity_);
        delete[] stack_;
        delete[] queue_;
        stack_ = nullptr;
        queue_ = nullptr;
        depth_ = 0;
        capacity_ = 0;
    }
    order_ = bkCreateSortBuffer(uint32_t(depth_ * kModeCallbackKindCount), 0, nullptr);
    if (order_ == nullptr)
        bkMessage("CQModeStack::CQModeStack: no memory for the callback order\n");
    bkRegisterEvent(kPackageEventName);
}

CQModeStack::~CQModeStack()
{
    // Queued pushes hold a reference each.
    for (int i = 0; i < queued_; ++i) {
        if (queue_[i].type == kModeActionPush && queue_[i].mode != nullptr)
            ReleaseRemoved(queue_[i].mode);
    }
    bkDeleteEvent(kPackageEventName);
    bkFree(order_, 1);
    delete[] queue_;
    delete[] stack_;
}

int CQModeStack::Enqueue(const ModeAction& action)
{
    if (queued_ >= capacity_) {
        bkMessage("CQModeStack::Enqueue: the action queue is full (%d actions)\n", capacity_);
        return 0;
    }
    queue_[queued_++] = action;
    return 1;
}

int CQModeStack::IndexOf(const CQMode* mode) const
{
    if (mode == nullptr)
        return -1;
    for (int i = 0; i < count_; ++i) {
        if (stack_[i] == mode)
            return i;
    }
    return -1;
}

CQMode* CQModeStack::FindOnStack(uint32_t nameHash) const
{
    for (int i = count_ - 1; i >= 0; --i) {
        if (stack_[i] != nullptr && stack_[i]->NameHash() == nameHash)
            return stack_[i];
    }
    return nullptr;
}

bool CQModeStack::RemovalQueued(const CQMode* mode, uint32_t nameHash) const
{
    for (int i = 0; i < queued_; ++i) {
        const ModeAction& action = queue_[i];
        if (action.type != kModeActionRemove && action.type != kModeActionRemoveWaiting)
            continue;
        // A removal covers the mode it was queued for; another mode of the same name (two
        // worlds, say) is not covered by it, or its own removal would be lost.
        if (mode != nullptr && action.mode != nullptr ? action.mode == mode : action.nameHash == nameHash)
            return true;
    }
    return false;
}

int CQModeStack::QueuePushMode(CQMode* reference, CQMode* mode, int position, int argument)
{
    if (mode == nullptr) {
        bkMessage("CQModeStack::QueuePushMode: no mode given\n");
        return 0;
    }
    ModeAction action{};
    action.type = kModeActionPush;
    action.mode = mode;
    action.nameHash = mode->NameHash();
    action.reference = reference;
    action.argument = argument;
    action.position = position;
    if (Enqueue(action) == 0)
        return 0;
    mode->AddRef();
    return 1;
}

CQMode* CQModeStack::PushMode(CQMode* reference, const char* name, int position, int argument)
{
    if (name == nullptr) {
        bkMessage("CQModeStack::PushMode: no mode name given\n");
        return nullptr;
    }
    return PushModeByHash(reference, HashName(name), position, argument);
}

CQMode* CQModeStack::PushModeByHash(CQMode* reference, uint32_t nameHash, int position, int argument)
{
    CQMode* mode = static_cast<CQMode*>(CreateModeByHash(nameHash, nullptr, nullptr, nullptr, nullptr));
    if (mode == nullptr) {
        bkMessage("CQModeStack::PushModeByHash: no mode class 0x%08x\n", nameHash);
        return nullptr;
    }
    if ((mode->modeFlags & kModeFlagNoPushByName) != 0) {
        bkMessage("CQModeStack::PushModeByHash: mode %s cannot be pushed by name\n", mode->Name());
        mode->Release();
        return nullptr;
    }
    if (QueuePushMode(reference, mode, position, argument) == 0) {
        // Nobody else holds the mode made for the refused push.
        mode->Release();
        return nullptr;
    }
    return mode;
}

int CQModeStack::QueueRemove(CQMode* mode, int argument)
{
    if (mode == nullptr) {
        bkMessage("CQModeStack::QueueRemove: no mode given\n");
        return 0;
    }
    if (RemovalQueued(mode, mode->NameHash()))
        return 1;
    ModeAction action{};
    action.type = kModeActionRemove;
    action.mode = mode;
    action.nameHash = mode->NameHash();
    action.argument = argument;
    if (Enqueue(action) == 0)
        return 0;
    mode->callbackKinds = 0;
    orderDirty_ = 1;
    return 1;
}

int CQModeStack::QueueRemoveByName(const char* name, int argument)
{
    if (name == nullptr) {
        bkMessage("CQModeStack::QueueRemoveByName: no mode name given\n");
        return 0;
    }
    return QueueRemoveByHash(HashName(name), argument);
}

int CQModeStack::QueueRemoveByHash(uint32_t nameHash, int argument)
{
    if (RemovalQueued(nullptr, nameHash))
        return 1;
    CQMode* mode = FindModeByHash(nameHash, 1, 0);
    if (mode == nullptr) {
        bkMessage("CQModeStack::QueueRemoveByHash: no mode 0x%08x on the stack\n", nameHash);
        return 0;
    }
    ModeAction action{};
    action.type = kModeActionRemove;
    action.nameHash = nameHash;
    action.argument = argument;
    if (Enqueue(action) == 0)
        return 0;
    mode->callbackKinds = 0;
    orderDirty_ = 1;
    return 1;
}

namespace {

// An action aimed at one mode (pop-to, reorder), its word saying how.
ModeAction ModeWordAction(int32_t type, CQMode* mode, int word, int argument)
{
    ModeAction action{};
    action.type = type;
    action.word = word;
    action.mode = mode;
    action.nameHash = mode != nullptr ? mode->NameHash() : 0;
    action.argument = argument;
    return action;
}

} // namespace

int CQModeStack::QueuePopTo(CQMode* mode, int alsoPopTarget, int argument)
{
    return Enqueue(ModeWordAction(kModeActionPopTo, mode, alsoPopTarget, argument));
}

int CQModeStack::QueuePopAll(int force, int argument)
{
    ModeAction action{};
    action.type = kModeActionPopAll;
    action.force = force;
    action.argument = argument;
    return Enqueue(action);
}

int CQModeStack::QueueReorder(CQMode* mode, int how, int argument)
{
    return Enqueue(ModeWordAction(kModeActionReorder, mode, how, argument));
}

void CQModeStack::SetCurrent(CQMode* mode)
{
    currentMode_ = mode;
    g_currentWorld = mode != nullptr && (mode->modeFlags & kModeFlagWorld) != 0 ? mode : nullptr;
}

int CQModeStack::Insert(CQMode* reference, CQMode* mode, int position, int argument, bool* inserted)
{
    if (inserted != nullptr)
        *inserted = false;
    if (mode == nullptr) {
        bkMessage("CQModeStack::Insert: no mode given\n");
        return 0;
    }
    if (IndexOf(mode) >= 0) {
        bkMessage("CQModeStack::Insert: mode %s is already on the stack\n", mode->Name());
        return 0;
    }
    if (count_ >= depth_) {
        bkMessage("CQModeStack::Insert: the stack is full (%d modes), %s refused\n", depth_, mode->Name());
        return 0;
    }
    const int at = IndexOf(reference);
    int index;
    if (at < 0)
        index = position == kModePushAbove ? count_ : 0;
    else
        index = position == kModePushAbove ? at + 1 : at;
    for (int i = count_; i > index; --i)
        stack_[i] = stack_[i - 1];
    stack_[index] = mode;
    ++count_;
    orderDirty_ = 1;
    if (inserted != nullptr)
        *inserted = true;
    mode->stack = this;
    SetCurrent(mode);
    return mode->OnPush(argument);
}

void CQModeStack::ReleaseRemoved(CQMode* mode)
{
    const bool owned = (mode->modeFlags & kModeFlagOwnedByStack) != 0;
    if (mode->Release() > 0 && owned)
        mode->Release();
}

void CQModeStack::RemoveAt(int index, int argument, int inPlace)
{
    CQMode* mode = stack_[index];
    SetCurrent(mode);
    if (mode->primaryKinds != 0) {
        const uint32_t kinds = mode->primaryKinds;
        mode->primaryKinds = 0;
        mode->OnLosePrimary(kinds);
    }
    if (mode->runningKinds != 0) {
        const uint32_t kinds = mode->runningKinds;
        mode->runningKinds = 0;
        mode->DisableControllers(kinds);
    }
    mode->OnPop(argument);
    // The callbacks may have changed the stack: find the mode again.
    index = IndexOf(mode);
    if (index >= 0) {
        if (inPlace != 0) {
            stack_[index] = nullptr;
        } else {
            for (int i = index; i + 1 < count_; ++i)
                stack_[i] = stack_[i + 1];
            stack_[--count_] = nullptr;
        }
    }
    mode->OnPopped(argument);
    orderDirty_ = 1;
    if (currentMode_ == mode)
        SetCurrent(nullptr);
    ReleaseRemoved(mode);
}

void CQModeStack::Pop(int argument)
{
    for (int i = count_ - 1; i >= 0; --i) {
        if (stack_[i] != nullptr) {
            RemoveAt(i, argument, 0);
            return;
        }
    }
}

void CQModeStack::PopTo(CQMode* mode, int argument)
{
    if (IndexOf(mode) < 0)
        return;
    while (count_ > 0 && stack_[count_ - 1] != mode) {
        if (stack_[count_ - 1] == nullptr)
            --count_;
        else
            Pop(argument);
    }
}

void CQModeStack::Remove(CQMode* mode, int argument, int inPlace)
{
    const int index = IndexOf(mode);
    if (index < 0)
        return;
    RemoveAt(index, argument, inPlace);
}

void CQModeStack::Reorder(int how, CQMode* mode, int argument)
{
    (void)argument;
    const int index = IndexOf(mode);
    if (index < 0)
        return;
    int target = index;
    switch (how) {
    case kModeReorderToTop:
        target = count_ - 1;
        break;
    case kModeReorderUp:
        target = index + 1 < count_ ? index + 1 : index;
        break;
    case kModeReorderDown:
        target = index > 0 ? index - 1 : index;
        break;
    case kModeReorderToBottom:
        target = 0;
        break;
    default:
        bkMessage("CQModeStack::Reorder: unknown kind %d\n", how);
        return;
    }
    if (how == kModeReorderUp || how == kModeReorderDown) {
        stack_[index] = stack_[target];
        stack_[target] = mode;
    } else if (target > index) {
        for (int i = index; i < target; ++i)
            stack_[i] = stack_[i + 1];
        stack_[target] = mode;
    } else {
        for (int i = index; i > target; --i)
            stack_[i] = stack_[i - 1];
        stack_[target] = mode;
    }
    orderDirty_ = 1;
}

void CQModeStack::PopAll(int force, int argument)
{
    // Inside ProcessActions the outer walk carries out the rest of the queue.
    if (!processing_)
        ProcessActions();
    for (;;) {
        int found = -1;
        for (int i = count_ - 1; i >= 0 && found < 0; --i) {
            const CQMode* mode = stack_[i];
            if (mode == nullptr || (mode->modeFlags & kModeFlagNeverPopped) != 0)
                continue;
            if ((mode->modeFlags & kModeFlagPersistent) != 0 && force == 0)
                continue;
            found = i;
        }
        if (found < 0)
            break;
        RemoveAt(found, argument, 0);
        if (!processing_)
            ProcessActions();
    }
}

void CQModeStack::CloseUp()
{
    int to = 0;
    for (int i = 0; i < count_; ++i) {
        if (stack_[i] != nullptr)
            stack_[to++] = stack_[i];
    }
    for (int i = to; i < count_; ++i)
        stack_[i] = nullptr;
    count_ = to;
}

void CQModeStack::ProcessActions()
{
    if (processing_)
        return;
    processing_ = true;
    CloseUp();
    int kept = 0;
    // Actions queued while this runs are appended and carried out in the same walk.
    for (int i = 0; i < queued_; ++i) {
        ModeAction action = queue_[i];
        CQMode* mode = action.mode;
        if (action.type != kModeActionPush)
            mode = mode != nullptr ? (IndexOf(mode) >= 0 ? mode : nullptr) : FindOnStack(action.nameHash);
        bool keep = false;
        switch (action.type) {
        case kModeActionPopTo:
            if (mode != nullptr) {
                PopTo(mode, action.argument);
                if (action.word == 1)
                    Pop(action.argument);
            }
            break;
        case kModeActionPush: {
            bool inserted = false;
            Insert(action.reference, mode, action.position, action.argument, &inserted);
            if (!inserted && mode != nullptr)
                ReleaseRemoved(mode);
            break;
        }
        case kModeActionRemove:
            if (mode != nullptr) {
                mode->OnRemoveRequest(action.argument);
                if (mode->IsReadyToRemove(action.argument) != 0) {
                    Remove(mode, action.argument, 0);
                } else {
                    action.type = kModeActionRemoveWaiting;
                    action.mode = mode;
                    keep = true;
                }
            }
            break;
        case kModeActionRemoveWaiting:
            // A mode that left the stack meanwhile has nothing left to wait for.
            if (mode != nullptr) {
                if (mode->IsReadyToRemove(action.argument) != 0)
                    Remove(mode, action.argument, 0);
                else
                    keep = true;
            }
            break;
        case kModeActionPopAll:
            PopAll(action.force, action.argument);
            break;
        case kModeActionReorder:
            if (mode != nullptr)
                Reorder(action.word, mode, action.argument);
            break;
        default:
            bkMessage("CQModeStack::ProcessActions: unknown action %d dropped\n", action.type);
            break;
        }
        if (keep)
            queue_[kept++] = action;
    }
    queued_ = kept;
    CloseUp();
    processing_ = false;
    RebuildOrder();
}

void CQModeStack::RebuildOrder()
{
    if (order_ == nullptr)
        return;
    SortPair* items = Items(order_);
    uint32_t n = 0;
    for (int q = 0; q < count_; ++q) {
        const CQMode* mode = stack_[q];
        if (mode == nullptr)
            continue;
        for (int k = 0; k < kModeCallbackKindCount; ++k) {
            const int32_t callbackMode = mode->callbackModes[k];
            if ((mode->callbackKinds & kModeKindBit(k)) == 0)
                continue;
            if (callbackMode != kCallbackNormal && callbackMode != kCallbackBelowExclusive)
                continue;
            items[n++] = bkMakePair(-float(mode->priorities[k] * kPriorityStride + q), OrderItem(q, k));
        }
    }
    order_->count = n;
    bkMergeSortPairs(order_);
    items = Items(order_);

    bool blocked[kModeCallbackKindCount] = {};
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int k = OrderKind(items[i].value);
        const CQMode* mode = stack_[OrderIndex(items[i].value)];
        if (blocked[k] && mode->callbackModes[k] != kCallbackBelowExclusive)
            continue;
        if ((mode->exclusiveKinds & kModeKindBit(k)) != 0)
            blocked[k] = true;
        items[kept++] = bkMakePair(-bkPairKey(items[i]), items[i].value);
    }
    order_->count = kept;
    bkMergeSortPairs(order_);
    items = Items(order_);

    for (int q = 0; q < count_; ++q) {
        CQMode* mode = stack_[q];
        mode->previousPrimaryKinds = mode->primaryKinds;
        mode->previousRunningKinds = mode->runningKinds;
        mode->primaryKinds = mode->runningKinds = 0;
    }
    bool primarySeen[kModeCallbackKindCount] = {};
    for (uint32_t i = kept; i-- > 0;) {
        const int k = OrderKind(items[i].value);
        CQMode* mode = stack_[OrderIndex(items[i].value)];
        if (!primarySeen[k] && mode->callbackModes[k] != kCallbackBelowExclusive) {
            primarySeen[k] = true;
            mode->primaryKinds |= kModeKindBit(k);
        }
        mode->runningKinds |= kModeKindBit(k);
    }
    // Each mode is told of the kinds in `had` but not in `has`; every mode hears of its losses
    // before any hears of its gains.
    const auto tell = [this](uint32_t CQMode::*had, uint32_t CQMode::*has, void (CQMode::*told)(uint32_t)) {
        for (int q = 0; q < count_; ++q) {
            CQMode* mode = stack_[q];
            if (const uint32_t kinds = mode->*had & ~(mode->*has))
                (mode->*told)(kinds);
        }
    };
    tell(&CQMode::previousPrimaryKinds, &CQMode::primaryKinds, &CQMode::OnLosePrimary);
    tell(&CQMode::previousRunningKinds, &CQMode::runningKinds, &CQMode::DisableControllers);
    tell(&CQMode::runningKinds, &CQMode::previousRunningKinds, &CQMode::EnableControllers);
    tell(&CQMode::primaryKinds, &CQMode::previousPrimaryKinds, &CQMode::OnBecomePrimary);
    orderDirty_ = 0;
}

int CQModeStack::OrderCount() const
{
    return order_ != nullptr ? int(order_->count) : 0;
}

uint32_t CQModeStack::OrderValue(int i) const
{
    return Items(order_)[i].value;
}

CQMode* CQModeStack::FindMode(const char* name, int includeQueuedPushes, int excludeQueuedRemovals) const
{
    if (name == nullptr)
        return nullptr;
    return FindModeByHash(HashName(name), includeQueuedPushes, excludeQueuedRemovals);
}

CQMode* CQModeStack::FindModeByHash(uint32_t nameHash, int includeQueuedPushes, int excludeQueuedRemovals) const
{
    CQMode* mode = FindOnStack(nameHash);
    if (mode != nullptr) {
        if (excludeQueuedRemovals != 0 && RemovalQueued(mode, nameHash))
            return nullptr;
        return mode;
    }
    if (includeQueuedPushes != 0) {
        for (int i = 0; i < queued_; ++i) {
            if (queue_[i].type == kModeActionPush && queue_[i].mode != nullptr && queue_[i].nameHash == nameHash)
                return queue_[i].mode;
        }
    }
    return nullptr;
}

CQMode* CQModeStack::FindTopMode(int kind, int32_t callbackMode, int fromTop) const
{
    if (kind < 0 || kind >= kModeCallbackKindCount)
        return nullptr;
    for (int n = 0; n < count_; ++n) {
        CQMode* mode = stack_[fromTop != 0 ? count_ - 1 - n : n];
        if (mode == nullptr || (mode->runningKinds & kModeKindBit(kind)) == 0)
            continue;
        if (callbackMode == kCallbackModeAny || mode->callbackModes[kind] == callbackMode)
            return mode;
    }
    return nullptr;
}

void CQModeStack::PackageCallback(int event, void* packageRecord, uintptr_t value)
{
    char text[kEventParameterSize];
    std::snprintf(text, sizeof(text), "%d", event);
    EventPayload payload{};
    const uint32_t recordLow = uint32_t(reinterpret_cast<uintptr_t>(packageRecord));
    const uint32_t valueLow = uint32_t(value);
    std::memcpy(payload.bytes, &recordLow, sizeof(recordLow));
    std::memcpy(payload.bytes + sizeof(recordLow), &valueLow, sizeof(valueLow));
    payload.wide[0] = reinterpret_cast<uintptr_t>(packageRecord);
    payload.wide[1] = value;
    bkGenerateEvent(kPackageEventName, text, &payload, 0);
    const ModePackageEventData data{packageRecord, value};
    for (int i = 0; i < count_; ++i) {
        if (stack_[i] != nullptr)
            stack_[i]->PackageCallback(event, &data);
    }
}

void CQModeStack::EndScene()
{
    if (outputFrameOpen_) {
        GetRenderPort().EndOutputFrame();
        outputFrameOpen_ = false;
    }
    GetDisplayPort().EndDisplayFrame(endSceneFlags_);
    sceneOpen_ = false;
}

void CQModeStack::Update(void* inputState)
{
    DisplayPort& display = GetDisplayPort();
    RenderPort& render = GetRenderPort();
    const bool rendering = !NoRendering();
    int previous = kPriorityBeforeAll;
    const int n = OrderCount();
    for (int i = 0; i < n; ++i) {
        const uint32_t value = OrderValue(i);
        const int k = OrderKind(value);
        CQMode* mode = stack_[OrderIndex(value)];
        if (mode == nullptr)
            continue;
        bkPollModules(kModulePollMs);
        SetCurrent(mode);
        const bool paused = (pausedGroups & mode->pauseGroups) != 0;
        const bool wanted = (mode->callbackKinds & kModeKindBit(k)) != 0;
        if (!rendering) {
            if (wanted && !paused && k == kModeCallbackInput)
                mode->Input(inputState);
            else if (wanted && !paused && k == kModeCallbackUpdate)
                mode->Update();
            continue;
        }
        const int priority = mode->priorities[k];
        if (priority != previous) {
            if (previous < beginScenePriority_ && priority >= beginScenePriority_) {
                display.BeginDisplayFrame();
                sceneOpen_ = true;
                display.RefreshCamera();
                if (g_globalDisplayContext != nullptr)
                    g_globalDisplayContext->Apply(0);
                modesChooseOutput_ = false;
                if (render.OutputActive() != 0) {
                    if (render.OutputStereo() != 0) {
                        render.BeginOutputFrame(render.OutputEyeSetting());
                        outputFrameOpen_ = true;
                    } else {
                        modesChooseOutput_ = true;
                    }
                }
            }
            // A jump past both thresholds still closes the scene before the late callbacks.
            if (sceneOpen_ && previous < endScenePriority_ && priority >= endScenePriority_)
                EndScene();
            previous = priority;
        }
        if (!wanted)
            continue;
        switch (k) {
        case kModeCallbackInput:
            if (!paused)
                mode->Input(inputState);
            break;
        case kModeCallbackUpdate:
            if (paused)
                mode->PausedUpdate();
            else
                mode->Update();
            break;
        case kModeCallbackPostUpdate:
            mode->PostUpdate();
            break;
        case kModeCallbackRender:
            display.SetTimeScale(mode->modeTime, g_application != nullptr ? g_application->rateSteps[0] : 0.0f);
            if (modesChooseOutput_) {
                if ((mode->modeFlags & kModeFlagStereoOutput) != 0) {
                    if (!outputFrameOpen_) {
                        render.BeginOutputFrame((mode->modeFlags & kModeFlagEye) != 0 ? 1 : 0);
                        outputFrameOpen_ = true;
                    }
                } else if (outputFrameOpen_) {
                    render.EndOutputFrame();
                    outputFrameOpen_ = false;
                }
            }
            mode->Render();
            break;
        case kModeCallbackPostRender:
            mode->PostRender();
            break;
        default:
            break;
        }
    }
    if (rendering) {
        if (sceneOpen_)
            EndScene();
        render.SwapOutputEyes();
    }
    if (queued_ > 0)
        ProcessActions();
    else if (orderDirty_ != 0)
        RebuildOrder();
    // Brackets left open by a callback end with the frame.
    ResetCurrentWorldStack();
}
