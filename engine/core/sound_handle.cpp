#include "engine/core/sound_handle.h"

#include "maths/transform.h"

SoundHandle::~SoundHandle()
{
    if (transform != nullptr)
        transform->Release(0);
}

void SoundHandle::Play()
{
    options |= kSoundPlaying;
}

void SoundHandle::Stop()
{
    fadeOutMs = 0.0f;
    options &= ~kSoundPlaying;
}

void SoundHandle::SetDistances(float minimum, float maximum)
{
    minDistance = minimum;
    maxDistance = maximum;
}

void SoundHandle::SetPitchRange(float minimum, float maximum)
{
    pitchMin = minimum;
    pitchMax = maximum;
}

void SoundHandle::SetVolume(int32_t value)
{
    volume = value;
}

void SoundHandle::SetPosition(const Vector3& point)
{
    AttachToTransform(nullptr);
    position = point;
    options |= kSoundPositional;
}

void SoundHandle::AttachToTransform(Transform* followed)
{
    if (followed != nullptr)
        followed->AddRef(0);
    if (transform != nullptr)
        transform->Release(0);
    transform = followed;
    if (followed != nullptr)
        options |= kSoundPositional;
    else
        options &= ~kSoundPositional;
}
