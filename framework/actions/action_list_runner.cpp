#include "framework/actions/action_list_runner.h"

#include "engine/designer/action_list.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "platform/kernel/log/messages.h"

namespace {

CActionListRunner* g_currentRunner = nullptr;

// Makes the runner current for a scope and puts the previous one back, so that a list run
// from inside another runner's step leaves that runner current when it returns.
class CurrentRunnerScope {
public:
    explicit CurrentRunnerScope(CActionListRunner* runner) : previous_(CActionListRunner::SetCurrent(runner)) {}
    ~CurrentRunnerScope() { CActionListRunner::SetCurrent(previous_); }
    CurrentRunnerScope(const CurrentRunnerScope&) = delete;
    CurrentRunnerScope& operator=(const CurrentRunnerScope&) = delete;

private:
    CActionListRunner* previous_;
};

// The one-entry list that holds the queue's waits: a faFramework_Wait step waiting 0 seconds.
CQActionListEntry* MakeDelayList(const AllocParams* params)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t index = SearchFeatureTable(table, count, kFrameworkWaitHash);
    auto* wait = static_cast<CQActionListEntry*>(faFramework_Wait::Create(params));
    if (wait == nullptr) {
        bkMessage("CActionListRunner: no memory for the delay list\n");
        return nullptr;
    }
    wait->feature = index != 0 ? &table[index] : nullptr;
    wait->startDelay.seconds = 0.0f;
    ResetActionList(wait);
    return wait;
}

} // namespace

CQFrameworkActionContext* AsFrameworkActionContext(CQActionContext* context)
{
    if (context == nullptr || !context->IsType(CQFrameworkActionContext::TypeId()))
        return nullptr;
    return static_cast<CQFrameworkActionContext*>(context);
}

void CActionListRunner::Store::Cancel(const CQActionListEntry* list)
{
    if (list == nullptr)
        return;
    if (walkDepth > 0) {
        for (uint32_t i = 0; i < entries.Count(); ++i) {
            if (entries[i].list == list) {
                entries[i].list = nullptr;
                marked = true;
            }
        }
        return;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        if (entries[i].list == list)
            continue;
        entries[kept++] = entries[i];
    }
    while (entries.Count() > kept)
        entries.PopBack();
}

void CActionListRunner::Store::DropMarked()
{
    if (!marked || walkDepth > 0)
        return;
    marked = false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        if (entries[i].list == nullptr)
            continue;
        entries[kept++] = entries[i];
    }
    while (entries.Count() > kept)
        entries.PopBack();
}

CActionListRunner::CActionListRunner(int32_t allocId)
    : queue_(*GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId))),
      running_(*GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId))),
      delays_(*GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId)))
{
    queue_.entries.Reserve(kQueueCapacity);
    running_.entries.Reserve(kRunningCapacity);
    delays_.Reserve(kDelayCapacity);
    delayList_ = MakeDelayList(GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId)));
}

CActionListRunner::~CActionListRunner()
{
    if (g_currentRunner == this)
        g_currentRunner = nullptr;
    queue_.entries.Clear();
    running_.entries.Clear();
    DestroyActionList(delayList_);
}

int CActionListRunner::Run(CQActionListEntry* list, const CQFrameworkActionContext& context, int immediate)
{
    if (list == nullptr)
        return 0;
    if (context.user != nullptr)
        actingUser_ = context.user;
    CurrentRunnerScope current(this);
    ResetActionList(list);
    // The step works on its own copy: the entries keep the context only while they execute.
    CQFrameworkActionContext stepContext = context;
    if (immediate != 0) {
        ExecuteActionList(list, &stepContext, 0);
        return 1;
    }
    const int completed = RunActionListStep(list, &stepContext);
    const uint32_t before = running_.Count();
    running_.entries.PushBack(
        ActionListRunEntry{list, GetActionNode(&stepContext), stepContext.user, completed == 1});
    return running_.Count() > before ? 1 : 0;
}

void CActionListRunner::Enqueue(CQActionListEntry* list, CQWorldNode* node, CUser* user)
{
    queue_.entries.PushBack(ActionListRunEntry{list, node, user, false});
}

void CActionListRunner::EnqueueDelay(float seconds, CUser* user)
{
    if (delayList_ == nullptr)
        return;
    delays_.PushBack(seconds);
    Enqueue(delayList_, nullptr, user);
}

void CActionListRunner::StepFront()
{
    ActionListRunEntry front = queue_[0];
    if (front.user != nullptr)
        actingUser_ = front.user;
    const bool isDelay = front.list == delayList_;
    if (isDelay) {
        // A delay queued without a time waits the 0 seconds it was made with.
        delayList_->startDelay.seconds = delays_.Count() > 0 ? delays_[0] : 0.0f;
        delayList_->flags &= ~kActionDelayInFrames;
        if (!delayStarted_) {
            ResetActionList(delayList_);
            delayStarted_ = true;
        }
    }
    CQFrameworkActionContext context(this, front.user, front.node, nullptr, nullptr);
    ++queue_.walkDepth;
    const int completed = RunActionListStep(front.list, &context);
    --queue_.walkDepth;
    // A step may have cancelled its own entry (then it is gone, whatever it answered).
    const bool stillFront = queue_.Count() > 0 && queue_[0].list == front.list;
    if (completed == 1 && stillFront) {
        if (isDelay) {
            if (delays_.Count() > 0)
                delays_.EraseRange(delays_.Begin(), delays_.Begin());
            delayStarted_ = false;
        }
        ResetActionList(front.list);
        queue_[0].list = nullptr;
        queue_.marked = true;
    } else if (isDelay && !stillFront) {
        delayStarted_ = false;
    }
    queue_.DropMarked();
}

void CActionListRunner::UpdateQueue()
{
    if (queue_.Count() == 0)
        return;
    CurrentRunnerScope current(this);
    if (queue_[0].list == nullptr) {
        queue_.entries.EraseRange(queue_.entries.Begin(), queue_.entries.Begin());
        return;
    }
    StepFront();
}

void CActionListRunner::UpdateRunning()
{
    if (running_.Count() == 0)
        return;
    CurrentRunnerScope current(this);
    // Lists that join during the walk took their first step when they joined.
    const uint32_t walked = running_.Count();
    ++running_.walkDepth;
    for (uint32_t i = 0; i < walked; ++i) {
        // Read afresh at every step: a step may run further lists, which can move the store.
        ActionListRunEntry entry = running_[i];
        if (entry.list == nullptr)
            continue;
        if (!entry.completed) {
            actingUser_ = entry.user;
            CQFrameworkActionContext context(this, entry.user, entry.node, nullptr, nullptr);
            entry.completed = RunActionListStep(entry.list, &context) == 1;
            if (running_[i].list == nullptr)
                continue;  // cancelled by its own step
        }
        if (entry.completed) {
            ResetActionList(entry.list);
            running_[i].list = nullptr;
            running_.marked = true;
        }
    }
    --running_.walkDepth;
    running_.DropMarked();
}

void CActionListRunner::CancelQueued(const CQActionListEntry* list)
{
    queue_.Cancel(list);
}

void CActionListRunner::CancelRunning(const CQActionListEntry* list)
{
    running_.Cancel(list);
}

void CActionListRunner::Withdraw(CQActionListEntry* list)
{
    if (list == nullptr)
        return;
    CancelRunning(list);
    CancelQueued(list);
    ResetActionList(list);
}

CActionListRunner* CActionListRunner::Current()
{
    return g_currentRunner;
}

CActionListRunner* CActionListRunner::SetCurrent(CActionListRunner* runner)
{
    CActionListRunner* previous = g_currentRunner;
    g_currentRunner = runner;
    return previous;
}
