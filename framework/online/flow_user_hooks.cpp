#include "framework/online/flow_user_hooks.h"

namespace {

constinit HookSlot<FlowUserHooks> g_hooks;

} // namespace

FlowUserHooks& GetFlowUserHooks()
{
    return g_hooks.Get();
}

FlowUserHooks* SetFlowUserHooks(FlowUserHooks* hooks)
{
    return g_hooks.Set(hooks);
}
