#include "engine/resources/package_user_data_hooks.h"

namespace {

PackageUserDataHooks g_hooks;

} // namespace

PackageUserDataHooks SetPackageUserDataHooks(const PackageUserDataHooks& hooks)
{
    const PackageUserDataHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const PackageUserDataHooks& GetPackageUserDataHooks()
{
    return g_hooks;
}

void RegisterPackageUserDataCallbacks()
{
    if (g_hooks.setAnimEventCallbacks != nullptr)
        g_hooks.setAnimEventCallbacks();
}

void SetRecordUserDataCallbacks()
{
    if (g_hooks.setAnimGraphCallbacks != nullptr)
        g_hooks.setAnimGraphCallbacks();
    if (g_hooks.setPostProcessCallbacks != nullptr)
        g_hooks.setPostProcessCallbacks();
}
