#pragma once
// The mode stack: the engine's stack of modes, changed through queued actions carried out
// between frames, and called each frame in the order of the modes' callback priorities.

#include "engine/core/mode.h"

#include "engine/core/current_world.h"

#include <cstdint>

class CQAppGlobals;
struct SortBuffer;

// Action types.
constexpr int32_t kModeActionPopTo = 0;
constexpr int32_t kModeActionPush = 1;
constexpr int32_t kModeActionRemove = 2;
constexpr int32_t kModeActionRemoveWaiting = 3;
constexpr int32_t kModeActionPopAll = 4;
constexpr int32_t kModeActionReorder = 5;

// Push positions.
constexpr int32_t kModePushAbove = 1;
constexpr int32_t kModePushBelow = 0;

// Reorder kinds.
constexpr int32_t kModeReorderToTop = 0;
constexpr int32_t kModeReorderUp = 1;
constexpr int32_t kModeReorderDown = 2;
constexpr int32_t kModeReorderToBottom = 3;

// Any callback mode, for FindTopMode.
constexpr int32_t kCallbackModeAny = 4;

struct ModeAction {
    int32_t type;
    int32_t word;  // pop-to: 1 pops the target too; reorder: how
    CQMode* mode;
    uint32_t nameHash;  // when mode is null
    CQMode* reference;
    int32_t argument;
    int32_t force;
    int32_t position;
};

class CQModeStack {
public:
    static constexpr int kDefaultDepth = 20;
    static constexpr int kDefaultQueueSize = 16;
    // The order key keeps priority x 100 + stack index, so deeper stacks would mix priorities.
    static constexpr int kMaxDepth = 100;
    static constexpr int kMaxQueueSize = 4096;
    // 0 when the stack could not get its memory: it refuses everything.
    int Ready() const { return stack_ != nullptr && queue_ != nullptr ? 1 : 0; }
    static constexpr int8_t kBeginScenePriority = 0;
    static constexpr int8_t kEndScenePriority = 80;

    CQModeStack();
    ~CQModeStack();
    CQModeStack(const CQModeStack&) = delete;
    CQModeStack& operator=(const CQModeStack&) = delete;

    // Queueing: each answers 1 when queued, 0 when refused with a message.
    int QueuePushMode(CQMode* reference, CQMode* mode, int position, int argument);
    CQMode* PushMode(CQMode* reference, const char* name, int position, int argument);
    CQMode* PushModeByHash(CQMode* reference, uint32_t nameHash, int position, int argument);
    int QueueRemove(CQMode* mode, int argument);
    int QueueRemoveByName(const char* name, int argument);
    int QueueRemoveByHash(uint32_t nameHash, int argument);
    int QueuePopTo(CQMode* mode, int alsoPopTarget, int argument);
    int QueuePopAll(int force, int argument);
    int QueueReorder(CQMode* mode, int how, int argument);

    // Immediate operations.
    // Answers OnPush's result; a full stack or a mode already on it is refused with a message
    // and *inserted (when given) says whether the mode went in.
    int Insert(CQMode* reference, CQMode* mode, int position, int argument, bool* inserted = nullptr);
    void Pop(int argument);
    void PopTo(CQMode* mode, int argument);
    void Remove(CQMode* mode, int argument, int inPlace);
    void Reorder(int how, CQMode* mode, int argument);
    void PopAll(int force, int argument);
    void ProcessActions();

    CQMode* FindMode(const char* name, int includeQueuedPushes, int excludeQueuedRemovals) const;
    CQMode* FindModeByHash(uint32_t nameHash, int includeQueuedPushes, int excludeQueuedRemovals) const;
    CQMode* FindTopMode(int kind, int32_t callbackMode, int fromTop) const;
    void PackageCallback(int event, void* packageRecord, uintptr_t value);
    void Update(void* inputState);

    void MarkOrderDirty() { orderDirty_ = 1; }
    int Count() const { return count_; }
    int Depth() const { return depth_; }
    int QueuedCount() const { return queued_; }
    CQMode* At(int index) const { return index >= 0 && index < count_ ? stack_[index] : nullptr; }
    CQMode* CurrentMode() const { return currentMode_; }
    // The callback order: stack index in the low byte, kind in the next.
    int OrderCount() const;
    uint32_t OrderValue(int i) const;

    uint32_t pausedGroups = 0;
    CQAppGlobals* globals = nullptr;

private:
    int Enqueue(const ModeAction& action);
    int IndexOf(const CQMode* mode) const;
    CQMode* FindOnStack(uint32_t nameHash) const;
    bool RemovalQueued(const CQMode* mode, uint32_t nameHash) const;
    void CloseUp();
    void RebuildOrder();
    void SetCurrent(CQMode* mode);
    void ReleaseRemoved(CQMode* mode);
    void RemoveAt(int index, int argument, int inPlace);
    void EndScene();

    SortBuffer* order_ = nullptr;
    CQMode** stack_ = nullptr;
    int count_ = 0;
    int depth_ = kDefaultDepth;
    ModeAction* queue_ = nullptr;
    int capacity_ = kDefaultQueueSize;
    int queued_ = 0;
    int8_t beginScenePriority_ = kBeginScenePriority;
    int8_t endScenePriority_ = kEndScenePriority;
    uint8_t orderDirty_ = 1;
    CQMode* currentMode_ = nullptr;
    uint32_t endSceneFlags_ = 0;
    bool outputFrameOpen_ = false;
    bool sceneOpen_ = false;
    bool processing_ = false;
    bool modesChooseOutput_ = false;
};

// The engine's mode stack; null before start-up creates it.
extern CQModeStack* g_modeStack;
