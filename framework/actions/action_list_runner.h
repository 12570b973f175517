#pragma once
// The framework's action-list runner. Lists handed to Run take their first step at once and
// then one step a frame, side by side, in the running set until they complete; lists handed to
// Enqueue wait in the pending queue and run one after another, only the front one stepping.
// Each entry keeps the node it works for and the user it acts for, and the runner's acting
// user is the user of the entry being stepped. A global names the runner whose step runs now,
// so that a feature action can find the runner that runs it (to run further lists on it).

#include "engine/designer/action_context.h"
#include "maths/array.h"

#include <cstdint>

class CActionListRunner;
class CQActionListEntry;
class CUser;

// The context of a list the framework runs: the engine's node, behaviour and extra value, with
// the runner it runs on and the user it acts for. Feature actions tell it from other contexts
// by its type test.
class CQFrameworkActionContext : public CQActionContext {
public:
    CQFrameworkActionContext() = default;
    CQFrameworkActionContext(CQWorldNode* n, CQBehaviour* b, CQMode_World* extra) : CQActionContext(n, b, extra) {}
    CQFrameworkActionContext(CActionListRunner* r, CUser* u, CQWorldNode* n, CQBehaviour* b, CQMode_World* extra)
        : CQActionContext(n, b, extra), runner(r), user(u)
    {
    }

    static ActionArgumentTypeId TypeId() { return &sTypeWord; }
    bool IsType(ActionArgumentTypeId typeId) const override { return typeId == TypeId(); }

    CActionListRunner* runner = nullptr;
    CUser* user = nullptr;

private:
    inline static uint32_t sTypeWord = 0;
};

// The framework context a feature action was handed, or null for any other context.
CQFrameworkActionContext* AsFrameworkActionContext(CQActionContext* context);

// An entry of either store. `completed` marks a running list whose last step completed: it
// leaves at the next frame's step without being stepped again.
struct ActionListRunEntry {
    CQActionListEntry* list;
    CQWorldNode* node;
    CUser* user;
    bool completed;
};
// Three pointers and the flag: 16 bytes at width 4, 32 at width 8.
static_assert(sizeof(ActionListRunEntry) == 4 * sizeof(void*));

class CActionListRunner {
public:
    static constexpr uint32_t kQueueCapacity = 32;
    static constexpr uint32_t kRunningCapacity = 128;
    // Room kept for the pending delays, as for the queue they wait in.
    static constexpr uint32_t kDelayCapacity = kQueueCapacity;

    // Both stores, the delay list and its times come from the allocation id's parameters.
    explicit CActionListRunner(int32_t allocId);
    ~CActionListRunner();
    CActionListRunner(const CActionListRunner&) = delete;
    CActionListRunner& operator=(const CActionListRunner&) = delete;

    // Without a list, 0. The context's user (when it has one) becomes the acting user and the
    // list is reset. Immediate: every step executes once now, nothing is stored and the answer
    // is 1. Otherwise the list takes its first step now and joins the running set with the
    // context's action node and user: 1 when it joined, 0 when the set could not grow.
    int Run(CQActionListEntry* list, const CQFrameworkActionContext& context, int immediate);
    // Appends {list, node, user} to the pending queue (it is not reset or stepped here).
    void Enqueue(CQActionListEntry* list, CQWorldNode* node, CUser* user);
    // Queues a wait of the given seconds: the delay list joins the queue, and the lists queued
    // after it start once it has waited.
    void EnqueueDelay(float seconds, CUser* user);
    // Steps the front entry of the queue once; a completed list is reset and leaves.
    void UpdateQueue();
    // Steps every running list once; completed lists are reset and leave a frame later.
    void UpdateRunning();
    // Remove every entry of the list from one store.
    void CancelQueued(const CQActionListEntry* list);
    void CancelRunning(const CQActionListEntry* list);
    // What an owner does before its list goes: both cancels, then the list is reset.
    void Withdraw(CQActionListEntry* list);

    bool IsQueueEmpty() const { return queue_.Count() == 0; }
    bool IsRunningEmpty() const { return running_.Count() == 0; }
    uint32_t QueuedCount() const { return queue_.Count(); }
    uint32_t RunningCount() const { return running_.Count(); }
    uint32_t RunningCapacity() const { return running_.Capacity(); }
    uint32_t PendingDelayCount() const { return delays_.Count(); }
    const ActionListRunEntry& QueuedAt(uint32_t index) const { return queue_[index]; }
    const ActionListRunEntry& RunningAt(uint32_t index) const { return running_[index]; }
    // The user of the entry being stepped (or of the last one); null until one had a user.
    CUser* ActingUser() const { return actingUser_; }
    CQActionListEntry* DelayList() const { return delayList_; }

    // The runner whose step runs now (null outside any); SetCurrent answers the previous one.
    static CActionListRunner* Current();
    static CActionListRunner* SetCurrent(CActionListRunner* runner);

private:
    // A store that a cancel may reach while it is being walked: removals made during a walk
    // only clear the entry's list, and the walk drops those entries when it ends.
    struct Store {
        explicit Store(const AllocParams& params) : entries(params) {}
        CQArray<ActionListRunEntry> entries;
        uint32_t walkDepth = 0;
        bool marked = false;

        uint32_t Count() const { return entries.Count(); }
        uint32_t Capacity() const { return entries.Capacity(); }
        ActionListRunEntry& operator[](uint32_t index) const { return entries[index]; }
        void Cancel(const CQActionListEntry* list);
        void DropMarked();
    };

    void StepFront();

    CUser* actingUser_ = nullptr;
    Store queue_;
    Store running_;
    CQActionListEntry* delayList_ = nullptr;
    CQArray<float> delays_;
    bool delayStarted_ = false;
};
