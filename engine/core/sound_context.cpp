#include "engine/core/sound_context.h"

#include "engine/core/media_port.h"
#include "engine/core/sound_handle.h"
#include "platform/kernel/memory/memory.h"
#include "engine/registry/class_factories.h"

CQSoundContext::~CQSoundContext()
{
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
