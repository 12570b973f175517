#pragma once
// The framework's action-list runner: lists handed to it wait in a pending queue and are then
// stepped once a frame, each with its own copy of the context it was given, until they finish.
// A global names the runner whose lists run now, so that a feature can hand further lists to it.

#include "engine/designer/action_context.h"
#include "maths/array.h"

#include <cstdint>

class CActionListRunner;
class CQActionListEntry;
class CUser;

// The context of a list the framework runs: the engine's node, behaviour and extra value, with
// the runner it runs on and the user it acts for.
class CQFrameworkActionContext : public CQActionContext {
public:
    CQFrameworkActionContext() = default;
    CQFrameworkActionContext(CActionListRunner* r, CUser* u, CQWorldNode* n, CQBehaviour* b, CQMode_World* extra)
        : CQActionContext(n, b, extra), runner(r), user(u)
    {
    }

    CActionListRunner* runner = nullptr;
    CUser* user = nullptr;
};

class CActionListRunner {
public:
    static constexpr uint32_t kQueueCapacity = 32;
    static constexpr uint32_t kRunningCapacity = 128;

    explicit CActionListRunner(int32_t allocId);
    ~CActionListRunner();
    CActionListRunner(const CActionListRunner&) = delete;
    CActionListRunner& operator=(const CActionListRunner&) = delete;

    // Queues the list (reset) with a copy of the context; immediate 1 takes its first step now
    // and queues it only when it has not finished. False for a null list or a full queue.
    bool Run(CQActionListEntry* list, const CQFrameworkActionContext& context, int immediate);
    // Moves the queued lists, in order, into the running set while it has room.
    void UpdateQueue();
    // Steps every running list once; finished lists leave the set.
    void UpdateRunning();

    uint32_t QueuedCount() const { return queue_.Count(); }
    uint32_t RunningCount() const { return running_.Count(); }

    // The runner whose lists run now (null outside any); SetCurrent answers the previous one.
    static CActionListRunner* Current();
    static CActionListRunner* SetCurrent(CActionListRunner* runner);

private:
    struct Entry {
        CQActionListEntry* list;
        CQFrameworkActionContext context;
    };

    CQArray<Entry> queue_;
    CQArray<Entry> running_;
};
