// Times the reflection schema's lookups against a plain CQHashMap lookup of the same keys:
// class descriptors by class-name hash through the type index, properties by name hash
// through the views of a shared static table, and fields through an entity-class resource's
// slots. Each is reported with its ratio to the hash map (the target is 2 or below); the best
// of several interleaved rounds counts.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/property_view.h"
#include "maths/hash_map.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kRounds = 7;
constexpr int kLookups = 4000000;
volatile uintptr_t g_sink = 0;

// The lookup is given the position of the key it is to find.
template <class Lookup>
double NanosecondsPerLookup(size_t keyCount, Lookup lookup)
{
    const auto start = std::chrono::steady_clock::now();
    uintptr_t sum = 0;
    for (int i = 0; i < kLookups; ++i)
        sum += lookup(size_t(i) % keyCount);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_sink = g_sink + sum;
    return seconds * 1e9 / kLookups;
}

// A CQHashMap of the keys at the capacity the structure under test uses.
struct PlainMap {
    CQHashMap<uint32_t> map;
    PlainMap(const std::vector<uint32_t>& keys, uint32_t capacity)
    {
        map.Rebuild(capacity, nullptr, nullptr);
        for (size_t i = 0; i < keys.size(); ++i) {
            auto cursor = CQHashMap<uint32_t>::CursorFor(&map, keys[i]);
            CQHashMap<uint32_t>::Insert(cursor, uint32_t(i));
        }
    }
    ~PlainMap() { bkFree(map.entries, 1); }
    uintptr_t Find(uint32_t key)
    {
        auto cursor = CQHashMap<uint32_t>::CursorFor(&map, key);
        const uint32_t* value = CQHashMap<uint32_t>::Find(cursor);
        return value != nullptr ? *value : 0;
    }
};

template <class Lookup>
void Report(const char* what, const std::vector<uint32_t>& keys, PlainMap& plain, Lookup lookup)
{
    double best = 1e30;
    double bestPlain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double ours = NanosecondsPerLookup(keys.size(), lookup);
        const double map = NanosecondsPerLookup(keys.size(), [&](size_t at) { return plain.Find(keys[at]); });
        best = ours < best ? ours : best;
        bestPlain = map < bestPlain ? map : bestPlain;
    }
    std::printf("%-44s %6.2f ns   hash map %6.2f ns   ratio %.2f\n", what, best, bestPlain, best / bestPlain);
}

} // namespace

int main()
{
    std::mt19937 random(7);

    // The three modules' 616 classes in one type index.
    std::vector<std::string> names;
    for (int i = 0; i < 616; ++i)
        names.push_back("BenchClass" + std::to_string(i));
    std::vector<TypeDescriptor> descriptors(names.size(), EntityClassBaseDescriptor());
    std::vector<uint32_t> classKeys;
    for (size_t i = 0; i < names.size(); ++i) {
        descriptors[i].className = names[i].c_str();
        classKeys.push_back(HashName(names[i].c_str()));
    }
    RegisterTypeModule(uint32_t(descriptors.size()), descriptors.data(), nullptr);
    PlainMap classMap(classKeys, TypeIndexCapacity());
    Report("class descriptor by hash (616 classes)", classKeys, classMap,
           [&](size_t at) { return reinterpret_cast<uintptr_t>(FindTypeDescriptor(classKeys[at], nullptr)); });

    // A static table of 782 entries in 2048 slots, seen through 194 views of about four.
    constexpr uint32_t kEntries = 782;
    constexpr uint32_t kSlots = 2048;
    constexpr uint32_t kViews = 194;
    std::vector<PropertyEntry> entries(kEntries);
    std::vector<uint32_t> entryKeys;
    const AttributeRecord record{kWholeValueMask, 1, kAttrStatic, nullptr};
    for (uint32_t i = 0; i < kEntries; ++i) {
        entries[i] = PropertyEntry{uint32_t(random()) | 1, uint16_t(4 * (i % 4)), 4, kPropFloat, 0, 0};
        entryKeys.push_back(entries[i].nameHash);
    }
    std::vector<int16_t> slots(kSlots, kEmptySlot);
    for (uint32_t i = 0; i < kEntries; ++i) {
        uint32_t slot = entries[i].nameHash & (kSlots - 1);
        while (slots[slot] != kEmptySlot)
            slot = (slot + 1) & (kSlots - 1);
        slots[slot] = int16_t(i);
    }
    const PropertyTable table{slots.data(), 0, entries.data(), &record, kSlots - 1};
    std::vector<PropertyView> viewOf(kEntries);
    for (uint32_t view = 0; view < kViews; ++view) {
        const uint32_t first = view * kEntries / kViews;
        const uint32_t end = (view + 1) * kEntries / kViews;
        for (uint32_t i = first; i < end; ++i)
            viewOf[i] = PropertyView{&table, first, end};
    }
    PlainMap entryMap(entryKeys, kSlots);
    float block[4] = {};
    PropertyRef ref = PropertyRef::Init();
    // Each key is looked up through the view that holds it, as its class does.
    Report("property by hash through its class's view", entryKeys, entryMap,
           [&](size_t at) { return uintptr_t(viewOf[at].Find(&ref, entryKeys[at], block)); });

    // An entity-class resource of 64 fields in 128 slots.
    std::vector<uint8_t> bytes(kRefdHeaderSize + 64 * kRefdEntrySize + 128 * kRefdSlotSize);
    std::vector<uint32_t> fieldKeys;
    auto put32 = [&](size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); };
    put32(kRefdEntryCount, 64);
    put32(kRefdEntries, kRefdHeaderSize);
    put32(kRefdSlots, kRefdHeaderSize + 64 * kRefdEntrySize);
    put32(kRefdSlotCount, 128);
    std::vector<int16_t> fieldSlots(128, kEmptySlot);
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t hash = uint32_t(random()) | 1;
        fieldKeys.push_back(hash);
        const size_t at = kRefdHeaderSize + i * kRefdEntrySize;
        put32(at + kRefdEntryHash, hash);
        bytes[at + kRefdEntryOffset] = 0xff;
        bytes[at + kRefdEntryOffset + 1] = 0xff;
        bytes[at + kRefdEntryType] = kPropFloat;
        bytes[at + kRefdEntryCountByte] = 1;
        bytes[at + kRefdEntryBit] = 255;
        uint32_t slot = hash & 127;
        while (fieldSlots[slot] != kEmptySlot)
            slot = (slot + 1) & 127;
        fieldSlots[slot] = int16_t(i);
    }
    std::memcpy(&bytes[kRefdHeaderSize + 64 * kRefdEntrySize], fieldSlots.data(), 128 * sizeof(int16_t));
    EntityClassResource* resource =
        MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), 1, PropertyTypes.data());
    if (resource == nullptr) {
        std::printf("the benchmark's resource was refused\n");
        return 1;
    }
    PlainMap fieldMap(fieldKeys, 128);
    Report("field by hash through a resource's slots", fieldKeys, fieldMap,
           [&](size_t at) { return reinterpret_cast<uintptr_t>(resource->table.FindEntry(fieldKeys[at])); });

    bkFreeResource(&resource->header);
    ClearTypeModules();
    return 0;
}
