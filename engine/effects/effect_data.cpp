#include "engine/effects/effect_data.h"

namespace {

// Open addressing over (class, key); the catalogue's places never change while the program runs.
constexpr uint32_t kPlaceSlots = 1024;
constexpr uint32_t kPlaceProbes = 16;

struct FieldPlace {
    uint32_t classHash;
    uint32_t key;
    int32_t offset;
    bool used;
};

FieldPlace g_places[kPlaceSlots];

} // namespace

int32_t EffectFieldOffset(uint32_t classHash, uint32_t key)
{
    uint32_t slot = (classHash * 0x9E3779B1u ^ key) % kPlaceSlots;
    for (uint32_t probe = 0; probe < kPlaceProbes; ++probe, slot = (slot + 1) % kPlaceSlots) {
        FieldPlace& place = g_places[slot];
        if (place.used && place.classHash == classHash && place.key == key)
            return place.offset;
        if (!place.used) {
            place = FieldPlace{classHash, key, EngineCatalogueFieldOffset(classHash, key, kNativePointerWidth), true};
            return place.offset;
        }
    }
    // A crowded table only costs the look-up.
    return EngineCatalogueFieldOffset(classHash, key, kNativePointerWidth);
}

EffectFieldReader::EffectFieldReader(CQEntityClass* data, EffectPlaceTable* table)
    : attributes_(reinterpret_cast<const uint8_t*>(data->Attributes())), classHash_(data->typeHash), entry_(nullptr)
{
    for (int32_t i = 0; i < table->used; ++i)
        if (table->entries[i].classHash == classHash_) {
            entry_ = &table->entries[i];
            return;
        }
    if (table->used < EffectPlaceTable::kClasses) {
        entry_ = &table->entries[table->used++];
        entry_->classHash = classHash_;
        entry_->count = 0;
    }
}

EffectFieldReader::~EffectFieldReader()
{
    // The first full read leaves every place of the run known.
    if (entry_ != nullptr && entry_->count == 0 && next_ <= EffectPlaceTable::kFields)
        entry_->count = next_;
}

int32_t EffectFieldReader::LookUp(int32_t index, uint32_t key)
{
    const int32_t at = EffectFieldOffset(classHash_, key);
    if (entry_ != nullptr && entry_->count == 0 && index < EffectPlaceTable::kFields)
        entry_->at[index] = at;
    return at;
}
