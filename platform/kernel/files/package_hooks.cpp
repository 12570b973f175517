#include "platform/kernel/files/package_hooks.h"

namespace package_detail {
namespace {

PackageHooks g_hooks;

} // namespace

PackageHooks SetHooks(const PackageHooks& hooks)
{
    const PackageHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

int LipSyncStep(Package* package)
{
    return g_hooks.lipSyncStep != nullptr ? g_hooks.lipSyncStep(package) : 0;
}

void UnlockVertexBuffer(StreamedSection* section)
{
    if (g_hooks.unlockVertexBuffer != nullptr)
        g_hooks.unlockVertexBuffer(section);
}

void UnlockIndexBuffer(StreamedSection* section)
{
    if (g_hooks.unlockIndexBuffer != nullptr)
        g_hooks.unlockIndexBuffer(section);
}

void FinishCollisionMesh(StreamedSection* section)
{
    if (g_hooks.finishCollisionMesh != nullptr)
        g_hooks.finishCollisionMesh(section);
}

} // namespace package_detail
