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

// The places of one reader's run of fields, kept per class: a reader that reads the same keys in
// the same order every frame looks them up once and then only copies.
struct EffectPlaceTable {
    static constexpr int kClasses = 8;
    static constexpr int kFields = 64;
    struct Entry {
        uint32_t classHash;
        int32_t count;  // places known; 0 until the first full read
        int32_t at[kFields];
    };
    Entry entries[kClasses] = {};
    int32_t used = 0;
};

class EffectFieldReader {
public:
    // A class the table has no room for is read through the shared look-up.
    EffectFieldReader(CQEntityClass* data, EffectPlaceTable* table);
    ~EffectFieldReader();
    EffectFieldReader(const EffectFieldReader&) = delete;
    EffectFieldReader& operator=(const EffectFieldReader&) = delete;

    template <class T>
    void Field(uint32_t key, T* out)
    {
        const int32_t at = Place(key);
        if (at >= 0)
            std::memcpy(out, attributes_ + at, sizeof *out);
    }
    void Flag(uint32_t key, bool* out)
    {
        uint8_t value = *out ? 1 : 0;
        Field(key, &value);
        *out = value != 0;
    }
    // The same, `otherwise` where the class has no such field, so the record needs no reset
    // before it is read.
    template <class T>
    void Field(uint32_t key, T* out, const T& otherwise)
    {
        const int32_t at = Place(key);
        if (at >= 0)
            std::memcpy(out, attributes_ + at, sizeof *out);
        else
            std::memcpy(out, &otherwise, sizeof *out);
    }
    void Flag(uint32_t key, bool* out, bool otherwise)
    {
        const int32_t at = Place(key);
        *out = at >= 0 ? attributes_[at] != 0 : otherwise;
    }

private:
    int32_t Place(uint32_t key)
    {
        const int32_t index = next_++;
        if (entry_ != nullptr && index < entry_->count)
            return entry_->at[index];
        return LookUp(index, key);
    }
    // The first read of a class: the place looked up and kept.
    int32_t LookUp(int32_t index, uint32_t key);

    const uint8_t* attributes_;
    uint32_t classHash_;
    EffectPlaceTable::Entry* entry_;
    int32_t next_ = 0;
};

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
