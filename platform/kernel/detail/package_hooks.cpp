#include "platform/kernel/detail/package_hooks.h"

#include "platform/kernel/background_loader.h"

namespace package_detail {
namespace {

constexpr int kStartLanguage = 1;

PackageHooks g_hooks;

} // namespace

PackageHooks SetHooks(const PackageHooks& hooks)
{
    const PackageHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

void PostLoadEvent(const char* event, const char* parameter, uint32_t code, uint32_t userValue, void* data,
                   bkFile* file)
{
    if (g_hooks.postLoadEvent != nullptr)
        g_hooks.postLoadEvent(event, parameter, code, userValue, data, file);
    else
        bkPostLoadCompletion(event, parameter, code, userValue, data, file);
}

int LipSyncStep(Package* package)
{
    return g_hooks.lipSyncStep != nullptr ? g_hooks.lipSyncStep(package) : 0;
}

int QueueSectionReads(Package* package, const char* loadEvent)
{
    return g_hooks.queueSectionReads != nullptr ? g_hooks.queueSectionReads(package, loadEvent)
                                                : bkQueueSectionReads(package, loadEvent);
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

int CurrentLanguage()
{
    return g_hooks.language != nullptr ? g_hooks.language() : kStartLanguage;
}

} // namespace package_detail
