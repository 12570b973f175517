#include "framework/base/framework_events.h"

#include "framework/base/alloc_table.h"

#include <new>

namespace {

// The framework allocation id of each source, 1 to 18.
constexpr int32_t kSourceAllocIds[kFrameworkEventSourceCount] = {6, 1, 5, 6, 12, 3, 9, 10, 11,
                                                                 14, 14, 14, 14, 4, 8, 2, 7, 13};

FrameworkEventSource* gSources[kFrameworkEventSourceCount] = {};

bool IsSourceNumber(int32_t source)
{
    return source >= 1 && source <= kFrameworkEventSourceCount;
}

} // namespace

int32_t GetFrameworkEventSourceAllocId(int32_t source)
{
    return IsSourceNumber(source) ? kSourceAllocIds[source - 1] : 0;
}

FrameworkEventSource* GetFrameworkEventSource(int32_t source)
{
    return IsSourceNumber(source) ? gSources[source - 1] : nullptr;
}

FrameworkEventSource* CreateFrameworkEventSource(int32_t source)
{
    if (!IsSourceNumber(source))
        return nullptr;
    const AllocParams* params = GetFrameworkAllocParams(kSourceAllocIds[source - 1]);
    void* block = bkAlloc(sizeof(FrameworkEventSource), params, kAllocKindObject,
                          uint32_t(alignof(FrameworkEventSource)), __FILE__, __LINE__);
    FrameworkEventSource* fresh =
        block != nullptr ? new (block) FrameworkEventSource(kFrameworkEventSourceCapacity, *params) : nullptr;
    FrameworkEventSource* old = gSources[source - 1];
    gSources[source - 1] = fresh;
    if (old != nullptr) {
        old->~FrameworkEventSource();
        bkFree(old, 1);
    }
    return fresh;
}

void DestroyFrameworkEventSource(int32_t source)
{
    if (!IsSourceNumber(source))
        return;
    FrameworkEventSource* old = gSources[source - 1];
    gSources[source - 1] = nullptr;
    if (old != nullptr) {
        old->~FrameworkEventSource();
        bkFree(old, 1);
    }
}

void CreateFrameworkEventSources()
{
    for (int32_t source = EventSourceSystems; source <= EventSourceTransitions; ++source)
        CreateFrameworkEventSource(source);
}

void DestroyFrameworkEventSources()
{
    for (int32_t source = EventSourceSystems; source <= EventSourceTransitions; ++source)
        DestroyFrameworkEventSource(source);
}

bool SendFrameworkEvent(int32_t source, const Delegate& message)
{
    FrameworkEventSource* target = GetFrameworkEventSource(source);
    return target != nullptr && target->Broadcast(&message, 1);
}

bool AddFrameworkEventListener(int32_t source, CMessageDispatcher* listener, uint32_t value)
{
    FrameworkEventSource* target = GetFrameworkEventSource(source);
    if (target == nullptr)
        return false;
    target->AddListener(listener, value);
    return true;
}

bool RemoveFrameworkEventListener(int32_t source, CMessageDispatcher* listener)
{
    FrameworkEventSource* target = GetFrameworkEventSource(source);
    if (target == nullptr)
        return false;
    target->RemoveListener(listener);
    return true;
}
