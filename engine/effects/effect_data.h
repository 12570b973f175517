#pragma once
// Reading an effect's designer values from its current instance by the catalogue's keys, at the
// field places of this program's pointer width; a class without the field leaves the value as
// it was.

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"

#include <cstdint>
#include <cstring>

// Where the class's field with the key lies (EngineCatalogueFieldOffset at this width), kept
// once looked up: the effects read dozens of fields every frame.
int32_t EffectFieldOffset(uint32_t classHash, uint32_t key);

template <class T>
void ReadEffectField(CQEntityClass* data, uint32_t key, T* out)
{
    if (data == nullptr)
        return;
    const int32_t at = EffectFieldOffset(data->typeHash, key);
    if (at >= 0)
        std::memcpy(out, data->Attributes() + at, sizeof *out);
}

inline void ReadEffectFlag(CQEntityClass* data, uint32_t key, bool* out)
{
    uint8_t value = *out ? 1 : 0;
    ReadEffectField(data, key, &value);
    *out = value != 0;
}

// The whole part of x kept to lo..hi; lo for NaN. Damaged designer values reach colour and frame
// arithmetic, where converting an out-of-range float to an integer is undefined.
inline int ClampedWhole(float x, int lo, int hi)
{
    if (!(x >= float(lo)))
        return lo;
    if (x >= float(hi))
        return hi;
    return int(x);
}
