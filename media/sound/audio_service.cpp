#include "media/sound/audio_service.h"

#include "media/sound/sound_device.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <new>

namespace {

constexpr char kAudioAllocCategory[] = "zvAudio Alloc";

struct ServiceState {
    int legacy;
    bkLock lock;
    bool lockBuilt;
};

ServiceState g_service = {1, {}, false};

} // namespace

void zvAudioSetLegacy(int legacy)
{
    g_service.legacy = legacy;
    bsSetGate(legacy);
}

int zvAudioIsLegacy()
{
    return g_service.legacy;
}

int zvAudioInit(int)
{
    if (!g_service.lockBuilt) {
        g_service.lock = bkLock{};
        g_service.lock.Init(kLockSpinCount);
        g_service.lockBuilt = true;
    }
    return g_service.legacy;
}

int zvAudioUpdate(float)
{
    // Only a non-legacy service has members to update, and this system has none.
    return 0;
}

int zvAudioShutdown()
{
    if (g_service.lockBuilt) {
        g_service.lock.Destroy();
        g_service.lockBuilt = false;
    }
    return 0;
}

void* zvAudioGetService(int)
{
    return nullptr;
}

void* zvAudioFindMember(uint32_t)
{
    return nullptr;
}

bkLock* zvAudioGetLock()
{
    return g_service.lockBuilt ? &g_service.lock : nullptr;
}

void zvAudioJob::SetName(const char* name)
{
    bkScopedLock hold(zvAudioGetLock());
    nameHash = name != nullptr ? HashName(name) : 0;
}

const char* zvAudioJob::Name() const
{
    return "";
}

void zvAudioJob::Release()
{
    int remaining = 0;
    {
        bkScopedLock hold(zvAudioGetLock());
        remaining = --referenceCount;
    }
    if (remaining > 0)
        return;
    this->~zvAudioJob();
    bkFree(this, 1);
}

zvAudioJob* zvAudioAlloc(zvAudioJobOwner* owner, zvAudioJobCallback callback, int32_t value, int32_t secondValue)
{
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    const AllocParams* chosen = nullptr;
    if (owner != nullptr) {
        params.category = kAudioAllocCategory;
        chosen = owner->allocParams != nullptr ? owner->allocParams : &params;
    }
    void* block = bkAlloc(sizeof(zvAudioJob), chosen, kAllocKindRaw, alignof(zvAudioJob), __FILE__, __LINE__);
    if (block == nullptr)
        return nullptr;
    auto* job = new (block) zvAudioJob();
    job->owner = owner;
    job->callback = callback;
    job->value = value;
    job->secondValue = secondValue;
    return job;
}
