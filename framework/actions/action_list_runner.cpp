#include "framework/actions/action_list_runner.h"

#include "engine/designer/action_list.h"
#include "framework/base/alloc_table.h"

namespace {

CActionListRunner* g_currentRunner = nullptr;

} // namespace

CActionListRunner::CActionListRunner(int32_t allocId)
    : queue_(*GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId))),
      running_(*GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId)))
{
    queue_.Reserve(kQueueCapacity);
    running_.Reserve(kRunningCapacity);
}

CActionListRunner::~CActionListRunner()
{
    if (g_currentRunner == this)
        g_currentRunner = nullptr;
    queue_.Clear();
    running_.Clear();
}

bool CActionListRunner::Run(CQActionListEntry* list, const CQFrameworkActionContext& context, int immediate)
{
    if (list == nullptr || queue_.Count() >= kQueueCapacity)
        return false;
    ResetActionList(list);
    Entry entry{list, context};
    if (immediate == 1 && RunActionListStep(list, &entry.context) == 1)
        return true;
    queue_.PushBack(entry);
    return true;
}

void CActionListRunner::UpdateQueue()
{
    uint32_t moved = 0;
    while (moved < queue_.Count() && running_.Count() < kRunningCapacity)
        running_.PushBack(queue_[moved++]);
    // What did not fit waits, in order, for the next frame.
    for (uint32_t i = moved; i < queue_.Count(); ++i)
        queue_[i - moved] = queue_[i];
    for (uint32_t i = 0; i < moved; ++i)
        queue_.PopBack();
}

void CActionListRunner::UpdateRunning()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < running_.Count(); ++i) {
        Entry& entry = running_[i];
        if (RunActionListStep(entry.list, &entry.context) == 1)
            continue;
        if (kept != i)
            running_[kept] = entry;
        ++kept;
    }
    while (running_.Count() > kept)
        running_.PopBack();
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
