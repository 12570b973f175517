#include "engine/core/sound_context.h"

#include "engine/core/media_port.h"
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
