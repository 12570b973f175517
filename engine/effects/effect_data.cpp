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
