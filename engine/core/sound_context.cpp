#include "engine/core/sound_context.h"

#include "engine/core/media_port.h"
#include "engine/core/sound_handle.h"
#include "platform/kernel/memory/memory.h"
#include "engine/registry/class_factories.h"

CQSoundContext::~CQSoundContext()
{
    for (uint32_t i = 0; i < playing_.Count(); ++i)
        playing_[i]->Release();
    playing_.Reserve(0);
    emitters_.Reserve(0);
}

void CQSoundContext::RegisterClass()
{
    RegisterRefCountedType("CQSoundContext", alignof(CQSoundContext) > 4 ? alignof(CQSoundContext) : 4, 1, 0,
                           sizeof(CQSoundContext), CreateClassInstance<CQSoundContext>,
                           ConstructClassInstance<CQSoundContext>);
}

void CQSoundContext::Update(float frameStepSixtieths)
{
    GetMediaPort().UpdateSoundContext(this, frameStepSixtieths);
}

int CQSoundContext::AddEmitter(void* emitter)
{
    if (emitter == nullptr)
        return 0;
    if (HasEmitter(emitter))
        return 1;
    const uint32_t before = emitters_.Count();
    emitters_.PushBack(emitter);
    return emitters_.Count() > before ? 1 : 0;
}

void CQSoundContext::RemoveEmitter(void* emitter)
{
    emitters_.RemoveValue(emitter);
}

bool CQSoundContext::HasEmitter(const void* emitter) const
{
    for (uint32_t i = 0; i < emitters_.Count(); ++i)
        if (emitters_[i] == emitter)
            return true;
    return false;
}

namespace {

constexpr int kMemCategoryEngineAudio = 84;  // "Engine Audio"

} // namespace

int CQSoundContext::AddEmitter(SoundHandle* handle)
{
    if (handle == nullptr || AddEmitter(static_cast<void*>(handle)) == 0)
        return 0;
    handle->context = this;
    return 1;
}

void CQSoundContext::RemoveEmitter(SoundHandle* handle)
{
    if (handle == nullptr)
        return;
    RemoveEmitter(static_cast<void*>(handle));
    if (handle->context == this)
        handle->context = nullptr;
}

SoundHandle* CQSoundContext::CreateSoundHandle(int32_t, uint32_t soundHash, int32_t, Transform* transform,
                                               int32_t volume, int32_t, const AllocParams* params)
{
    if (soundHash == 0)
        return nullptr;
    const AllocParams& use = params != nullptr ? *params : MemoryCategoryTable[kMemCategoryEngineAudio];
    return GetMediaPort().CreateSoundHandle(this, soundHash, transform, volume, use);
}

void CQSoundContext::PlaySample(uint32_t soundHash, int32_t volume, uint32_t options)
{
    GetMediaPort().PlaySample(this, soundHash, volume, options);
}

void CQSoundContext::PlaySample3D(uint32_t soundHash, int32_t volume, Transform* follow, float nearDistance,
                                  float farDistance, uint32_t options)
{
    GetMediaPort().PlaySample3D(this, soundHash, volume, follow, nearDistance, farDistance, options);
}

void CQSoundContext::ForgetFinishedHandles()
{
    for (uint32_t i = playing_.Count(); i > 0; --i) {
        SoundHandle* handle = playing_[i - 1];
        if ((handle->options & kSoundPlaying) == 0 && handle->RefCount() == 1) {
            playing_.RemoveValue(handle);
            handle->Release();
        }
    }
}

void CQSoundContext::PlayHandle(SoundHandle* handle)
{
    if (handle == nullptr)
        return;
    ForgetFinishedHandles();
    bool listed = false;
    for (uint32_t i = 0; i < playing_.Count() && !listed; ++i)
        listed = playing_[i] == handle;
    if (!listed) {
        const uint32_t before = playing_.Count();
        playing_.PushBack(handle);
        if (playing_.Count() > before)
            handle->AddRef();
    }
    handle->Play();
}

void CQSoundContext::StopSound(SoundHandle* handle)
{
    if (handle == nullptr)
        return;
    // A fade-out set on a playing handle is its stop: Stop would cut it short.
    if (handle->fadeOutMs <= 0.0f)
        handle->Stop();
    for (uint32_t i = 0; i < playing_.Count(); ++i) {
        if (playing_[i] == handle) {
            playing_.RemoveValue(handle);
            handle->Release();
            break;
        }
    }
}

int CQSoundContext::PlayingHandles(uint32_t soundHash, SoundHandle** out, int max) const
{
    int count = 0;
    for (uint32_t i = 0; i < playing_.Count() && count < max; ++i) {
        SoundHandle* handle = playing_[i];
        if (handle->soundHash == soundHash && (handle->options & kSoundPlaying) != 0)
            out[count++] = handle;
    }
    return count;
}
