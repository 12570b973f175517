#pragma once
// What a mode's frame asks of the sound context it owns: its update by the frame's time. The
// sound context, made by name with the reference-counted classes, derives from this.

#include "engine/core/ref_counted.h"

class SoundContextBase : public CQNamedRefCounted {
public:
    explicit SoundContextBase(const char* name) : CQNamedRefCounted(name) {}

    virtual void Update(float frameTime) = 0;
};
