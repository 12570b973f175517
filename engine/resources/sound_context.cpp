#include "engine/resources/sound_context.h"

#include "engine/registry/class_factories.h"
#include "maths/transform.h"
#include "media/sound/samples.h"
#include "media/sound/sound_banks.h"

namespace {

constexpr uint32_t kPlayFlag200 = 0x200;
// Handles are filed under their package (mode 1 of the registration), shared alike.
constexpr int kRegisterByPackage = 1;

} // namespace

CQSoundContext::CQSoundContext(const char* name) : SoundContextBase(name) {}

CQSoundContext::~CQSoundContext()
{
    while (head_.nextHandle != &head_)
        ReleaseSound(head_.nextHandle);
}

void CQSoundContext::RegisterClass()
{
    RegisterRefCountedType("CQSoundContext", alignof(CQSoundContext) > 4 ? alignof(CQSoundContext) : 4, 1, 0,
                           sizeof(CQSoundContext), CreateClassInstance<CQSoundContext>,
                           ConstructClassInstance<CQSoundContext>);
}

int CQSoundContext::PlaySample(uint32_t nameHash, int32_t level, uint32_t options, uint32_t playFlags)
{
    if (options & kSoundOptionFlag200)
        playFlags |= kPlayFlag200;
    if (bsSoundPatch* patch = bsFindSoundPatch(nameHash))
        return bsPlayPatch(patch, level, 0, playFlags, nullptr, nullptr);
    bsSample* sample = bsFindSample(nameHash);
    if (sample == nullptr)
        sample = bsFindSample(SoundHashWithWav(nameHash));
    if (sample == nullptr)
        return -1;
    return bsStartSample(sample, level, 0, 0, playFlags);
}

int CQSoundContext::PlaySample3D(uint32_t nameHash, int32_t level, const Vector3* position, float minDistance,
                                 float maxDistance, uint32_t options, uint32_t playFlags)
{
    if (position == nullptr)
        return -1;
    if (options & kSoundOptionFlag200)
        playFlags |= kPlayFlag200;
    const bool follow = (options & kSoundOptionFollow) != 0;
    if (bsSoundPatch* patch = bsFindSoundPatch(nameHash)) {
        return follow ? bsPlayPatchFollowing(patch, position, level, 0, playFlags, nullptr, nullptr, minDistance,
                                             maxDistance)
                      : bsPlayPatchAt(patch, *position, level, 0, playFlags, minDistance, maxDistance);
    }
    bsSample* sample = bsFindSample(nameHash);
    if (sample == nullptr)
        sample = bsFindSample(SoundHashWithWav(nameHash));
    if (sample == nullptr)
        return -1;
    return follow ? bsStartSampleFollowing(sample, position, level, 0, playFlags, nullptr, nullptr, minDistance,
                                           maxDistance)
                  : bsStartSampleAt(sample, *position, level, 0, playFlags, minDistance, maxDistance);
}

void CQSoundContext::AddSoundHandle(SoundHandle* handle)
{
    if (handle == nullptr || handle == &head_)
        return;
    if (handle->owner != nullptr)
        handle->owner->RemoveSoundHandle(handle);
    handle->prevHandle = head_.prevHandle;
    handle->nextHandle = &head_;
    head_.prevHandle->nextHandle = handle;
    head_.prevHandle = handle;
    handle->owner = this;
}

void CQSoundContext::RemoveSoundHandle(SoundHandle* handle)
{
    if (handle == nullptr || handle == &head_)
        return;
    handle->nextHandle->prevHandle = handle->prevHandle;
    handle->prevHandle->nextHandle = handle->nextHandle;
    handle->nextHandle = handle;
    handle->prevHandle = handle;
    handle->owner = nullptr;
}

SoundHandle* CQSoundContext::AddAndPlaySound(SoundHandle* handle)
{
    if (handle == nullptr)
        return nullptr;
    AddSoundHandle(handle);
    handle->Play();
    handle->AddRef();
    return handle;
}

SoundHandle* CQSoundContext::CreateSound(int32_t packageId, uint32_t nameHash, uintptr_t tag, int32_t level,
                                         uint32_t flags, const AllocParams* params)
{
    SoundHandle* made = new (params) SoundHandle(packageId, nameHash);
    if (made == nullptr)
        return nullptr;
    auto* handle = static_cast<SoundHandle*>(CQResource::Register(made, packageId, 0, kRegisterByPackage, 0, 1));
    // Without a table for its package the handle still plays; only the rebinding is lost.
    if (handle == nullptr)
        handle = made;
    handle->tag = tag;
    AddSoundHandle(handle);
    handle->soundFlags = flags;
    handle->SetVolume(level);
    return handle;
}

SoundHandle* CQSoundContext::CreateAndPlaySound(int32_t packageId, uint32_t nameHash, uintptr_t tag, int32_t level,
                                                uint32_t flags, const AllocParams* params)
{
    SoundHandle* handle = CreateSound(packageId, nameHash, tag, level, flags, params);
    if (handle != nullptr)
        handle->Play();
    return handle;
}

SoundHandle* CQSoundContext::CreateSoundAttached(int32_t packageId, uint32_t nameHash, uintptr_t tag,
                                                 Transform* transform, int32_t level, uint32_t flags,
                                                 const AllocParams* params)
{
    SoundHandle* handle = CreateSound(packageId, nameHash, tag, level, flags, params);
    if (handle != nullptr)
        handle->AttachToTransform(transform);
    return handle;
}

SoundHandle* CQSoundContext::CreateAndPlaySoundAttached(int32_t packageId, uint32_t nameHash, uintptr_t tag,
                                                        Transform* transform, int32_t level, uint32_t flags,
                                                        const AllocParams* params)
{
    SoundHandle* handle = CreateSoundAttached(packageId, nameHash, tag, transform, level, flags, params);
    if (handle != nullptr)
        handle->Play();
    return handle;
}

int CQSoundContext::StopSoundByName(uint32_t nameHash)
{
    const uint32_t withWav = SoundHashWithWav(nameHash);
    for (SoundHandle* at = First(); at != nullptr; at = Next(at))
        if (at->nameHash == nameHash || at->nameHash == withWav)
            return ReleaseSound(at);
    return 0;
}

int CQSoundContext::ReleaseSound(SoundHandle* handle)
{
    if (handle == nullptr || handle == &head_)
        return 0;
    handle->Stop();
    RemoveSoundHandle(handle);
    handle->Release();
    return 1;
}

int CQSoundContext::ReleaseSoundsByTag(uintptr_t tag)
{
    int count = 0;
    SoundHandle* at = First();
    while (at != nullptr) {
        SoundHandle* next = Next(at);
        if (at->tag == tag)
            count += ReleaseSound(at);
        at = next;
    }
    return count;
}

void CQSoundContext::PauseAll()
{
    for (SoundHandle* at = First(); at != nullptr; at = Next(at))
        at->SetPaused(1);
}

void CQSoundContext::ResumeAll()
{
    for (SoundHandle* at = First(); at != nullptr; at = Next(at))
        at->SetPaused(0);
}

void CQSoundContext::Update(float frameTime)
{
    // A handle may stop and be let go by its owner during its update: step on first.
    SoundHandle* at = First();
    while (at != nullptr) {
        SoundHandle* next = Next(at);
        at->Update(frameTime);
        at = next;
    }
}

SoundHandle* CQSoundContext::First() const
{
    return head_.nextHandle != &head_ ? head_.nextHandle : nullptr;
}

SoundHandle* CQSoundContext::Next(const SoundHandle* handle) const
{
    return handle != nullptr && handle->nextHandle != &head_ ? handle->nextHandle : nullptr;
}

int CQSoundContext::HandleCount() const
{
    int count = 0;
    for (SoundHandle* at = First(); at != nullptr; at = Next(at))
        ++count;
    return count;
}
