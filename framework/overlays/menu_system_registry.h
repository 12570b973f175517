#pragma once
// The running menu systems in one list ordered by descending order value: a menu system that
// is active and exclusive blocks every menu system after it. The menu systems' start makes the
// one registry on demand and adds itself; the last one to go leaves it empty, and the empty
// registry is deleted.

#include <cstdint>

// What the registry tells a menu system: whether a menu system before it blocks it.
class RegisteredMenuSystem {
public:
    virtual void SetActive(bool blocked) = 0;

protected:
    ~RegisteredMenuSystem() = default;
};

class MenuSystemRegistry {
public:
    static constexpr uint32_t kCapacity = 10;
    static constexpr uint32_t kFlagActive = 0x1;
    static constexpr uint32_t kFlagExclusive = 0x2;

    struct Entry {
        RegisteredMenuSystem* menuSystem;
        int32_t order;
        uint32_t flags;
    };

    MenuSystemRegistry() = default;
    MenuSystemRegistry(const MenuSystemRegistry&) = delete;
    MenuSystemRegistry& operator=(const MenuSystemRegistry&) = delete;

    // The one registry, made in the framework heap of the id when there is none (null when it
    // cannot be made); Get answers it or null.
    static MenuSystemRegistry* Acquire(int32_t heapId);
    static MenuSystemRegistry* Get();
    // Deletes the registry once it holds no entry; nothing otherwise.
    static void DeleteIfEmpty();

    void Clear();
    // Nothing for a menu system listed already; a full registry refuses it with a message and
    // answers false. Otherwise appends, sorts by descending order value (equal values keep
    // their order) and propagates.
    bool Add(RegisteredMenuSystem* menuSystem, uint8_t order, bool exclusive);
    void Remove(RegisteredMenuSystem* menuSystem);
    void SetActive(RegisteredMenuSystem* menuSystem, bool on);
    // Tells each menu system in order whether an active exclusive one came before it.
    void Propagate();

    uint32_t Count() const { return count_; }
    const Entry& EntryAt(uint32_t i) const { return entries_[i]; }

private:
    int32_t Find(const RegisteredMenuSystem* menuSystem) const;

    Entry entries_[kCapacity] = {};
    uint32_t count_ = 0;
};
