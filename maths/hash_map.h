#pragma once
// CQHashMap: an open-addressing table keyed by 32-bit name hashes, with linear probing and
// wrap-around. Key 0 marks an empty slot and is never stored. Entries are never removed one
// by one; the table grows only by a rebuild into a new block, and the owner frees the old one.
// Access goes through a cursor that remembers its slot, so a lookup followed by an insert
// probes once.

#include "platform/kernel/memory/memory.h"

#include <cstdint>
#include <cstring>

template <class V>
struct CQHashMap {
    struct Entry {
        uint32_t key;
        V value;
    };

    // Slot -1: not probed yet.
    struct Cursor {
        CQHashMap* map;
        uint32_t key;
        int32_t slot;
    };

    static constexpr int32_t kNotProbed = -1;
    // Parameters of a rebuild given none.
    static constexpr uint32_t kDefaultFlags = 0x11;
    static constexpr uint8_t kDefaultTag = 1;
    static constexpr uint32_t kDefaultMode = 3;

    Entry* entries = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;

    static Cursor CursorFor(CQHashMap* map, uint32_t key) { return Cursor{map, key, kNotProbed}; }

    // Gives the map a zeroed block of `newCapacity` entries and re-inserts every entry of
    // `old` when they fit (a capacity below old's count leaves the table empty). The old block
    // is not freed. Returns the map, or null when the block could not be obtained (the map is
    // then left without storage).
    CQHashMap* Rebuild(uint32_t newCapacity, const AllocParams* params, const CQHashMap* old)
    {
        // Read old first: it may be this map.
        const Entry* oldEntries = old ? old->entries : nullptr;
        const uint32_t oldCapacity = old ? old->capacity : 0;
        const uint32_t oldCount = old ? old->count : 0;

        AllocParams defaults = {nullptr,
                                MemoryCategoryTable[kMemCategoryDefault].category,
                                kDefaultFlags, kDefaultTag, kDefaultMode, nullptr};
        const size_t bytes = size_t(newCapacity) * sizeof(Entry);
        Entry* block = nullptr;
        if (bytes)
            block = static_cast<Entry*>(bkAlloc(bytes, params ? params : &defaults, kAllocKindRaw, 0, nullptr, 0));
        count = 0;
        if (!block) {
            entries = nullptr;
            capacity = 0;
            return newCapacity == 0 ? this : nullptr;
        }
        std::memset(static_cast<void*>(block), 0, bytes);
        entries = block;
        capacity = newCapacity;
        if (oldEntries && newCapacity >= oldCount) {
            for (uint32_t i = 0; i < oldCapacity; ++i) {
                if (oldEntries[i].key != 0) {
                    Cursor cursor = CursorFor(this, oldEntries[i].key);
                    Insert(cursor, oldEntries[i].value);
                }
            }
        }
        return this;
    }

    // The entry at the cursor's slot (probing when the slot is not known yet): the key's own
    // entry or the empty slot where it would go. Null when the table has no storage, or when
    // it is full and does not hold the key.
    static Entry* Probe(Cursor& cursor)
    {
        CQHashMap* map = cursor.map;
        if (map->capacity == 0)
            return nullptr;
        if (cursor.slot != kNotProbed)
            return &map->entries[cursor.slot];
        uint32_t h = cursor.key;
        // A full table has no empty slot to end the chain: stop after one lap.
        for (uint32_t step = 0; step < map->capacity; ++step) {
            uint32_t i = h % map->capacity;
            Entry& entry = map->entries[i];
            if (entry.key == 0 || entry.key == cursor.key) {
                cursor.slot = int32_t(i);
                return &entry;
            }
            h = i + 1;
        }
        return nullptr;
    }

    // The key's value, or null.
    static V* Find(Cursor& cursor)
    {
        if (cursor.map->capacity == 0)
            return nullptr;
        Entry* entry = Probe(cursor);
        if (!entry || entry->key == 0)
            return nullptr;
        return &entry->value;
    }

    // Stores the value under the cursor's key (replacing an existing value); null when there
    // is no room or the key is 0.
    static V* Insert(Cursor& cursor, const V& value)
    {
        if (cursor.key == 0)
            return nullptr;
        Entry* entry = Probe(cursor);
        if (!entry)
            return nullptr;
        if (entry->key == 0)
            ++cursor.map->count;
        entry->key = cursor.key;
        entry->value = value;
        return &entry->value;
    }

    // Iteration: cursor at the first occupied slot, or at the end (slot = capacity).
    static Cursor& Begin(Cursor& cursor, CQHashMap* map)
    {
        cursor = Cursor{map, 0, kNotProbed};
        if (map->count == 0) {
            cursor.slot = int32_t(map->capacity);
            return cursor;
        }
        cursor.slot = int32_t(NextOccupied(*map, 0));
        return cursor;
    }

    static void Next(Cursor& cursor) { cursor.slot = int32_t(NextOccupied(*cursor.map, uint32_t(cursor.slot) + 1)); }

    static bool AtEnd(const Cursor& cursor) { return uint32_t(cursor.slot) >= cursor.map->capacity; }

    static Entry* EntryAt(const Cursor& cursor) { return &cursor.map->entries[cursor.slot]; }

private:
    static uint32_t NextOccupied(const CQHashMap& map, uint32_t from)
    {
        uint32_t i = from;
        while (i < map.capacity && map.entries[i].key == 0)
            ++i;
        return i;
    }
};
