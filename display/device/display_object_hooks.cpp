#include "display/device/display_object_hooks.h"

namespace {

bdCreateObjectsHook g_create = nullptr;
bdReleaseObjectsHook g_release = nullptr;

} // namespace

void bdSetDisplayObjectHooks(bdCreateObjectsHook create, bdReleaseObjectsHook release)
{
    g_create = create;
    g_release = release;
}

void bdGetDisplayObjectHooks(bdCreateObjectsHook* create, bdReleaseObjectsHook* release)
{
    *create = g_create;
    *release = g_release;
}

void bdRunCreateObjectsHook()
{
    if (g_create != nullptr)
        g_create();
}

void bdRunReleaseObjectsHook()
{
    if (g_release != nullptr)
        g_release();
}
