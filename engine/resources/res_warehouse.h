#pragma once
// The resource warehouse: an engine-wide store of shared data blocks, each named by a
// hash and kept alive by a use count through 32-bit handles (low 16 bits the page, high
// 16 bits the slot of its entry). An entry marked keep outlives its last handle until a
// purge. Nothing in the engine stores entries yet: it is built, sized from the boot
// settings and torn down with the application globals.

#include <cstdint>

#include "platform/kernel/base/lock.h"

constexpr uint32_t kWarehouseNoHandle = 0xffffffffu;
constexpr int kWarehouseIndexPairs = 512;
constexpr int kWarehouseIndexShift = 23;  // top 9 bits pick the pair
constexpr int kWarehouseIndexBit = 22;
constexpr uint16_t kWarehouseInitialEntriesPerPage = 32;
constexpr uint8_t kWarehouseBlock = 1;   // data freed with the entry
constexpr uint8_t kWarehouseOwned = 2;   // data handed back to its owner

struct ResWarehouseEntry;

// Owner of kind-2 data: told to release it when the entry goes.
class ResWarehouseOwner {
public:
    virtual ~ResWarehouseOwner() = default;
    virtual void ReleaseData(ResWarehouseEntry* entry, void* data) = 0;
};

struct ResWarehouseEntry {
    uint32_t nameHash;
    void* data;
    uint8_t kind;
    uint8_t keep;
    uint32_t useCount;
    uint16_t page;
    uint16_t slot;
    ResWarehouseOwner* owner;
    ResWarehouseEntry* parent;
    ResWarehouseEntry* lower;
    ResWarehouseEntry* higherOrEqual;
};

// A pool of fixed entries in pages whose contents are allocated on demand.
struct WarehousePoolPage {
    uint16_t used;
    uint16_t firstFree;
    uint8_t* bitmap;
    ResWarehouseEntry* entries;
};

struct WarehousePool {
    uint16_t entriesPerPage = kWarehouseInitialEntriesPerPage;
    uint16_t pageCount = 0;
    WarehousePoolPage* pages = nullptr;

    // 0 when the growth is 0 or would pass 16 bits.
    int GrowPages(int count);
    int MakeContents(int page);
    int CountPagesWithContents() const;
    int CountUsed() const;
    ResWarehouseEntry* Alloc(uint16_t* page, uint16_t* slot);
    void Free(uint16_t page, uint16_t slot);
    ResWarehouseEntry* At(uint32_t handle);
    void Destroy();
};

class ResWarehouse {
public:
    // Sizes the pool from the boot settings.
    ResWarehouse();
    ~ResWarehouse();
    ResWarehouse(const ResWarehouse&) = delete;
    ResWarehouse& operator=(const ResWarehouse&) = delete;

    // Stores a block under a hash with one use; the handle, or kWarehouseNoHandle.
    uint32_t CreateEntry(uint32_t nameHash, void* data, uint8_t kind, uint8_t keep, ResWarehouseOwner* owner);
    ResWarehouseEntry* Find(uint32_t nameHash);
    void AddUse(uint32_t handle);
    void ReleaseUse(uint32_t* handle);
    void Purge(int all);
    uint32_t KeptCount() const { return keptCount_; }
    const WarehousePool& Resources() const { return resources_; }

private:
    void FreeEntry(ResWarehouseEntry* entry);
    void Insert(ResWarehouseEntry* entry);
    void Remove(ResWarehouseEntry* entry);
    ResWarehouseEntry*& RootOf(uint32_t hash);

    WarehousePool resources_;
    ResWarehouseEntry* roots_[kWarehouseIndexPairs * 2] = {};
    uint32_t keptCount_ = 0;
    bkLock lock_;
};

// The singleton, made by the first user and deleted by the last.
ResWarehouse* AcquireResWarehouse();
void ReleaseResWarehouse();
ResWarehouse* GetResWarehouse();
