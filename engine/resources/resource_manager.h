#pragma once
// The one registry of resource handles: bucket tables per package id, a bound and an
// unbound table for handles that any package may serve, a fixed pool of dependency links,
// and the bulk work when a package arrives (bind what it can serve) or goes (release what
// it served).

#include <cstdint>

#include "engine/resources/resource.h"

constexpr int kSharedBuckets = 128;
constexpr int kSharedBucketShift = 25;  // top 7 bits
constexpr int kPlainBuckets = 8;
constexpr int kPlainBucketShift = 29;   // top 3 bits
constexpr int kDeferredRing = 16;
constexpr int kDefaultResourceLinks = 800;
constexpr int kDefaultClientTables = 1024;
// Lookups with this type match any type.
constexpr int16_t kResourceMatchAnyType = 46;

// Query bits.
constexpr uint8_t kQuerySharedOnly = 0x1;
constexpr uint8_t kQueryCarriesData = 0x2;
constexpr uint8_t kQuerySearchAll = 0x4;

// Link flags.
constexpr uint8_t kLinkWeak = 0x1;

struct ResourceLink {
    ResourceLink* prev;
    ResourceLink* next;
    CQResource* handle;  // null: the link is free
    uint8_t flags;
};

struct ResourceBucketTable {
    CQResource* sharedHead[kSharedBuckets];
    CQResource* sharedTail[kSharedBuckets];
    CQResource* plainHead[kPlainBuckets];
    CQResource* plainTail[kPlainBuckets];
    uint32_t count;
};

struct ResourceClientTable {
    ResourceBucketTable* table;
    uint32_t packageId;
};

class ResourceManager {
public:
    // Reads "resourcelinks" and "maxresourceclienttablepackages".
    ResourceManager();
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    void Shutdown();

    ResourceBucketTable* GetClientTable(int32_t packageId, int bound, int create);
    ResourceClientTable* FindClientTableEntry(int32_t packageId, int create);
    ResourceClientTable* FindClientTable(uint32_t packageId, int* insertionIndex);
    ResourceClientTable* AddClientTable(int index, uint32_t packageId);
    void RemoveClientTable(ResourceClientTable* entry);

    // The table a handle is (or would be) filed in; create adds a missing client table.
    ResourceBucketTable* TableOf(const CQResource* handle, int create);
    void File(CQResource* handle, ResourceBucketTable* table);
    void Unfile(CQResource* handle);
    // Takes the handle out of the given table.
    void Unfile(CQResource* handle, ResourceBucketTable* table);

    CQResource* RegisterResource(CQResource* handle, int shared, int findExisting);
    CQResource* UnregisterResource(CQResource* handle);
    static bool SameResource(const CQResource* a, const CQResource* b);

    CQResource* FindResource(uint32_t nameHash, int16_t type, uint8_t query);
    CQResource* FindResourceInPackage(uint32_t nameHash, int16_t type, int32_t packageId, uint8_t query);
    CQResource* GetResource(uint32_t nameHash, int16_t type, int32_t packageA, uint32_t packageB, int mode,
                            uint8_t query);
    ResourceCallback* GetResourceWithCallback(ResourceCallback* record, ResourceCallbackFn function, uintptr_t user,
                                              int32_t packageId, uint32_t nameHash, int16_t type);
    void ReleaseCallback(ResourceCallback* record, int free);

    ResourceLink* AllocLink(ResourceLink* ring);
    void FreeLink(ResourceLink* link, ResourceLink** ringHead);
    // 0 when the link pool has no room (nothing is linked then), 1 otherwise.
    int AddDependency(CQResource* dependant, CQResource* dependency, int strong);
    void RemoveDependency(CQResource* dependant, CQResource* dependency);
    void RemoveAllLinks(CQResource* handle);

    void ResolvePackage(PackageRecord* package);
    void ResolvePackageTable(PackageRecord* package, ResourceBucketTable* table);
    void ReleasePackage(PackageRecord* package);

    int LinkCapacity() const { return linkCapacity_; }
    int ClientCount() const { return clientCount_; }
    int LinksInUse() const;
    ResourceBucketTable& BoundGlobal() { return boundGlobal_; }
    ResourceBucketTable& UnboundGlobal() { return unboundGlobal_; }

private:
    CQResource* SearchTable(ResourceBucketTable* table, uint32_t nameHash, int16_t type, uint8_t query);
    CQResource* SearchSame(ResourceBucketTable* table, const CQResource* key, uint8_t query);
    void BindDeferred(ResourceBucketTable* table, PackageRecord* package, CQResource** ring, int noted,
                      bool sectors);

    void DropIfEmpty(ResourceBucketTable* table);

    ResourceLink* links_ = nullptr;
    ResourceBucketTable* pinned_ = nullptr;  // a client table being walked stays
    int linkCapacity_ = 0;
    int nextFreeLink_ = 0;
    ResourceClientTable* clients_ = nullptr;
    int cachedClient_ = -1;
    int clientCount_ = 0;
    int clientCapacity_ = 0;
    ResourceBucketTable boundGlobal_{};
    ResourceBucketTable unboundGlobal_{};
};

// The engine's manager; null before start-up creates it.
extern ResourceManager* g_resourceManager;
