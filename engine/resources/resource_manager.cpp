#include "engine/resources/resource_manager.h"

#include <new>

#include "engine/core/settings.h"
#include "engine/resources/package_handler.h"
#include "platform/kernel/log/messages.h"

ResourceManager* g_resourceManager = nullptr;

namespace {

CQResource** HeadOf(ResourceBucketTable* table, const CQResource* handle, CQResource*** tail)
{
    if ((handle->flags & kResShared) != 0) {
        const uint32_t bucket = handle->nameHash >> kSharedBucketShift;
        *tail = &table->sharedTail[bucket];
        return &table->sharedHead[bucket];
    }
    const uint32_t bucket = handle->nameHash >> kPlainBucketShift;
    *tail = &table->plainTail[bucket];
    return &table->plainHead[bucket];
}

// Visits every handle of a table, shared buckets first. A visit may take the handle (or
// others) out of the table: the walk goes on from the previous handle's next, so a
// handle that left is not skipped over.
template <typename Visit>
void WalkTable(ResourceBucketTable* table, Visit visit)
{
    auto walkChain = [&](CQResource** head) {
        CQResource* prev = nullptr;
        CQResource* at = *head;
        while (at != nullptr) {
            visit(at);
            CQResource* stillThere = prev != nullptr ? prev->nextInBucket : *head;
            if (stillThere == at) {
                prev = at;
                at = at->nextInBucket;
            } else {
                at = stillThere;
            }
        }
    };
    for (int i = 0; i < kSharedBuckets; ++i)
        walkChain(&table->sharedHead[i]);
    for (int i = 0; i < kPlainBuckets; ++i)
        walkChain(&table->plainHead[i]);
}

bool MatchesQuery(const CQResource* handle, uint32_t nameHash, int16_t type, uint8_t query)
{
    const bool carries = (handle->flags & kResCarriesData) != 0;
    return handle->nameHash == nameHash && (type == kResourceMatchAnyType || type == handle->type) &&
           carries == ((query & kQueryCarriesData) != 0);
}

} // namespace

ResourceManager::ResourceManager()
{
    linkCapacity_ = GetSettingInt("resourcelinks", "rl", kDefaultResourceLinks);
    if (linkCapacity_ < 0)
        linkCapacity_ = 0;
    links_ = new (std::nothrow) ResourceLink[size_t(linkCapacity_)]();
    if (links_ == nullptr)
        linkCapacity_ = 0;
    clientCapacity_ = GetSettingInt("maxresourceclienttablepackages", "maxrcp", kDefaultClientTables);
    if (clientCapacity_ < 0)
        clientCapacity_ = 0;
    clients_ = new (std::nothrow) ResourceClientTable[size_t(clientCapacity_)]();
    if (clients_ == nullptr)
        clientCapacity_ = 0;
}

ResourceManager::~ResourceManager()
{
    Shutdown();
}

void ResourceManager::Shutdown()
{
    for (int i = 0; i < clientCount_; ++i)
        delete clients_[i].table;
    clientCount_ = 0;
    cachedClient_ = -1;
    delete[] links_;
    links_ = nullptr;
    linkCapacity_ = 0;
    delete[] clients_;
    clients_ = nullptr;
    clientCapacity_ = 0;
}

ResourceClientTable* ResourceManager::FindClientTable(uint32_t packageId, int* insertionIndex)
{
    if (insertionIndex != nullptr)
        *insertionIndex = clientCount_;
    if (cachedClient_ >= 0 && cachedClient_ < clientCount_ && clients_[cachedClient_].packageId == packageId)
        return &clients_[cachedClient_];
    // Unsigned order; the first entry not below the id is the place it has or would have.
    int low = 0;
    int high = clientCount_;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (clients_[middle].packageId < packageId)
            low = middle + 1;
        else
            high = middle;
    }
    if (insertionIndex != nullptr)
        *insertionIndex = low;
    if (low < clientCount_ && clients_[low].packageId == packageId) {
        cachedClient_ = low;
        return &clients_[low];
    }
    return nullptr;
}

ResourceClientTable* ResourceManager::AddClientTable(int index, uint32_t packageId)
{
    // Also with no entries: a zero capacity has no room at all.
    if (clientCount_ >= clientCapacity_ || index < 0 || index > clientCount_)
        return nullptr;
    auto* table = new (std::nothrow) ResourceBucketTable();
    if (table == nullptr)
        return nullptr;
    for (int i = clientCount_; i > index; --i)
        clients_[i] = clients_[i - 1];
    clients_[index].table = table;
    clients_[index].packageId = packageId;
    ++clientCount_;
    cachedClient_ = index;
    return &clients_[index];
}

void ResourceManager::RemoveClientTable(ResourceClientTable* entry)
{
    const int index = int(entry - clients_);
    if (index < 0 || index >= clientCount_)
        return;
    delete entry->table;
    if (cachedClient_ == index)
        cachedClient_ = -1;
    else if (cachedClient_ > index)
        --cachedClient_;
    for (int i = index; i + 1 < clientCount_; ++i)
        clients_[i] = clients_[i + 1];
    --clientCount_;
    clients_[clientCount_] = ResourceClientTable{};
}

ResourceClientTable* ResourceManager::FindClientTableEntry(int32_t packageId, int create)
{
    if (packageId == kAnyPackage)
        return nullptr;
    int index = 0;
    ResourceClientTable* entry = FindClientTable(uint32_t(packageId), &index);
    if (entry == nullptr && create != 0)
        entry = AddClientTable(index, uint32_t(packageId));
    return entry;
}

ResourceBucketTable* ResourceManager::GetClientTable(int32_t packageId, int bound, int create)
{
    if (packageId == kAnyPackage)
        return bound != 0 ? &boundGlobal_ : &unboundGlobal_;
    ResourceClientTable* entry = FindClientTableEntry(packageId, create);
    return entry != nullptr ? entry->table : nullptr;
}

ResourceBucketTable* ResourceManager::TableOf(const CQResource* handle, int create)
{
    return GetClientTable(handle->GetPackageId(), handle->IsBound() ? 1 : 0, create);
}

void ResourceManager::File(CQResource* handle, ResourceBucketTable* table)
{
    CQResource** tail = nullptr;
    CQResource** head = HeadOf(table, handle, &tail);
    ++table->count;
    handle->nextInBucket = nullptr;
    if (*tail != nullptr)
        (*tail)->nextInBucket = handle;
    else
        *head = handle;
    *tail = handle;
}

void ResourceManager::Unfile(CQResource* handle)
{
    ResourceBucketTable* table = TableOf(handle, 0);
    if (table != nullptr)
        Unfile(handle, table);
}

void ResourceManager::Unfile(CQResource* handle, ResourceBucketTable* table)
{
    CQResource** tail = nullptr;
    CQResource** head = HeadOf(table, handle, &tail);
    CQResource* prev = nullptr;
    for (CQResource* at = *head; at != nullptr; prev = at, at = at->nextInBucket) {
        if (at != handle)
            continue;
        if (prev != nullptr)
            prev->nextInBucket = at->nextInBucket;
        else
            *head = at->nextInBucket;
        if (*tail == handle)
            *tail = prev;
        handle->nextInBucket = nullptr;
        handle->flags &= ~kResFiledUnderAlternative;
        --table->count;
        if (table->count == 0 && table != &boundGlobal_ && table != &unboundGlobal_ && table != pinned_) {
            for (int i = 0; i < clientCount_; ++i) {
                if (clients_[i].table == table) {
                    RemoveClientTable(&clients_[i]);
                    break;
                }
            }
        }
        return;
    }
}

CQResource* ResourceManager::RegisterResource(CQResource* handle, int shared, int findExisting)
{
    if (handle == nullptr || (handle->flags & kResRegistered) != 0)
        return handle;
    ResourceBucketTable* table = TableOf(handle, 1);
    if (table == nullptr) {
        bkMessage("ResourceManager::RegisterResource: no table for package %08x\n", uint32_t(handle->GetPackageId()));
        return nullptr;
    }
    if (shared != 0 && findExisting != 0) {
        for (CQResource* at = table->sharedHead[handle->nameHash >> kSharedBucketShift]; at != nullptr;
             at = at->nextInBucket) {
            if (!SameResource(at, handle))
                continue;
            // The callbacks move so that they hear the existing handle's state.
            while (handle->callbacks != nullptr) {
                ResourceCallback* record = handle->callbacks;
                const ResourceCallbackFn function = record->function;
                const uintptr_t user = record->user;
                handle->RemoveCallback(record, 0);
                at->AddCallback(record, function, user);
            }
            delete handle;
            at->AddRef();
            return at;
        }
    }
    if (shared != 0)
        handle->flags |= kResShared;
    handle->flags |= kResRegistered;
    File(handle, table);
    handle->Resolve();
    return handle;
}

CQResource* ResourceManager::UnregisterResource(CQResource* handle)
{
    if (handle == nullptr || (handle->flags & kResRegistered) == 0)
        return nullptr;
    if (handle->IsBound())
        handle->UnloadNotify(0, 0);
    Unfile(handle);
    handle->flags &= ~kResRegistered;
    return handle;
}

bool ResourceManager::SameResource(const CQResource* a, const CQResource* b)
{
    return a->type == b->type && a->nameHash == b->nameHash &&
           (a->flags & kResCarriesData) == (b->flags & kResCarriesData) && a->alternativeId == b->alternativeId &&
           (a->flags & kResAlternative) == (b->flags & kResAlternative);
}

CQResource* ResourceManager::SearchTable(ResourceBucketTable* table, uint32_t nameHash, int16_t type, uint8_t query)
{
    for (CQResource* at = table->sharedHead[nameHash >> kSharedBucketShift]; at != nullptr; at = at->nextInBucket) {
        if (MatchesQuery(at, nameHash, type, query))
            return at;
    }
    if ((query & kQuerySharedOnly) != 0)
        return nullptr;
    for (CQResource* at = table->plainHead[nameHash >> kPlainBucketShift]; at != nullptr; at = at->nextInBucket) {
        if (MatchesQuery(at, nameHash, type, query))
            return at;
    }
    return nullptr;
}

CQResource* ResourceManager::SearchSame(ResourceBucketTable* table, const CQResource* key, uint8_t query)
{
    for (CQResource* at = table->sharedHead[key->nameHash >> kSharedBucketShift]; at != nullptr;
         at = at->nextInBucket) {
        if (SameResource(key, at))
            return at;
    }
    if ((query & kQuerySharedOnly) != 0)
        return nullptr;
    for (CQResource* at = table->plainHead[key->nameHash >> kPlainBucketShift]; at != nullptr;
         at = at->nextInBucket) {
        if (SameResource(key, at))
            return at;
    }
    return nullptr;
}

CQResource* ResourceManager::FindResource(uint32_t nameHash, int16_t type, uint8_t query)
{
    if (CQResource* found = SearchTable(&boundGlobal_, nameHash, type, query))
        return found;
    if (CQResource* found = SearchTable(&unboundGlobal_, nameHash, type, query))
        return found;
    for (int i = 0; i < clientCount_; ++i) {
        if (CQResource* found = SearchTable(clients_[i].table, nameHash, type, query))
            return found;
    }
    return nullptr;
}

CQResource* ResourceManager::FindResourceInPackage(uint32_t nameHash, int16_t type, int32_t packageId, uint8_t query)
{
    CQResource* found = nullptr;
    if (packageId == kAnyPackage) {
        found = SearchTable(&boundGlobal_, nameHash, type, query);
        if (found == nullptr)
            found = SearchTable(&unboundGlobal_, nameHash, type, query);
    } else if (ResourceBucketTable* table = GetClientTable(packageId, 0, 0)) {
        found = SearchTable(table, nameHash, type, query);
    }
    if (found == nullptr && (query & kQuerySearchAll) != 0)
        found = FindResource(nameHash, type, query);
    return found;
}

CQResource* ResourceManager::GetResource(uint32_t nameHash, int16_t type, int32_t packageA, uint32_t packageB,
                                         int mode, uint8_t query)
{
    if (type == kResourceTypeNone)
        return nullptr;
    int32_t packageId = 0;
    uint32_t alternative = 0;
    switch (mode) {
    case 1:
        packageId = packageA;
        break;
    case 2:
        packageId = int32_t(packageB);
        break;
    case 3:
        packageId = packageA;
        alternative = packageB;
        break;
    case 4:
        return FindResource(nameHash, type, query);
    default:
        return nullptr;
    }
    CQResource key;
    key.type = type;
    key.nameHash = nameHash;
    key.flags = (query & kQueryCarriesData) != 0 ? kResCarriesData : 0;
    key.packageId = packageId;
    key.alternativeId = alternative;
    if (alternative != 0 && alternative != uint32_t(packageId))
        key.flags |= kResAlternative;
    ResourceBucketTable* own = GetClientTable(packageId, 1, 0);
    if (own != nullptr) {
        if (CQResource* found = SearchSame(own, &key, query))
            return found;
    }
    if (packageId == kAnyPackage) {
        if (CQResource* found = SearchSame(&unboundGlobal_, &key, query))
            return found;
    }
    if ((key.flags & kResAlternative) != 0) {
        if (ResourceBucketTable* table = GetClientTable(int32_t(alternative), 0, 0))
            return SearchSame(table, &key, query);
    }
    return nullptr;
}

ResourceCallback* ResourceManager::GetResourceWithCallback(ResourceCallback* record, ResourceCallbackFn function,
                                                           uintptr_t user, int32_t packageId, uint32_t nameHash,
                                                           int16_t type)
{
    const uint8_t query = kQuerySharedOnly | (type != kResourceTypeCustom ? kQueryCarriesData : 0);
    CQResource* handle = FindResourceInPackage(nameHash, type, packageId, query);
    if (handle != nullptr) {
        handle->AddRef();
    } else {
        CQResource* made = type == kResourceTypeCustom ? new CQResource(packageId, nameHash, type)
                                                       : new CQGenericResource(packageId, nameHash, type);
        if (type >= kFirstRunTimeResourceType)
            made->flags |= kResRunTime;
        handle = RegisterResource(made, 1, 0);
        if (handle == nullptr) {
            delete made;
            return nullptr;
        }
    }
    return handle->AddCallback(record, function, user);
}

void ResourceManager::ReleaseCallback(ResourceCallback* record, int free)
{
    if (record == nullptr || record->owner == nullptr || record->function == nullptr)
        return;
    CQResource* owner = record->owner;
    owner->RemoveCallback(record, free);
    owner->Release();
}

ResourceLink* ResourceManager::AllocLink(ResourceLink* ring)
{
    if (linkCapacity_ <= 0)
        return nullptr;
    const int start = nextFreeLink_ % linkCapacity_;
    int at = start;
    while (links_[at].handle != nullptr) {
        at = (at + 1) % linkCapacity_;
        if (at == start)
            return nullptr;
    }
    nextFreeLink_ = (at + 1) % linkCapacity_;
    ResourceLink* link = &links_[at];
    if (ring != nullptr) {
        link->prev = ring;
        link->next = ring->next;
        ring->next->prev = link;
        ring->next = link;
    } else {
        link->prev = link;
        link->next = link;
    }
    link->flags = 0;
    return link;
}

void ResourceManager::FreeLink(ResourceLink* link, ResourceLink** ringHead)
{
    if (link == nullptr)
        return;
    if (ringHead != nullptr && *ringHead == link)
        *ringHead = link->next != link ? link->next : nullptr;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->prev = link;
    link->next = link;
    link->handle = nullptr;
}

int ResourceManager::LinksInUse() const
{
    int used = 0;
    for (int i = 0; i < linkCapacity_; ++i)
        used += links_[i].handle != nullptr ? 1 : 0;
    return used;
}

int ResourceManager::AddDependency(CQResource* dependant, CQResource* dependency, int strong)
{
    if (dependant == nullptr || dependency == nullptr)
        return 0;
    if (dependency->HasDependant(dependant))
        return 1;
    ResourceLink* toDependency = AllocLink(dependant->dependencies);
    if (toDependency == nullptr) {
        bkMessage("ResourceManager::AddDependency: no free link of %d\n", linkCapacity_);
        return 0;
    }
    toDependency->handle = dependency;
    ResourceLink* toDependant = AllocLink(dependency->dependants);
    if (toDependant == nullptr) {
        FreeLink(toDependency, &dependant->dependencies);
        bkMessage("ResourceManager::AddDependency: no free link of %d\n", linkCapacity_);
        return 0;
    }
    dependant->dependencies = toDependency;
    toDependant->handle = dependant;
    dependency->dependants = toDependant;
    if (strong == 0) {
        toDependency->flags |= kLinkWeak;
        toDependant->flags |= kLinkWeak;
    }
    dependency->AddRef();
    const uint32_t both = kResRegistered | kResBound;
    if ((dependant->flags & both) == both && (dependency->flags & both) == both) {
        dependant->OnDependencyChanged(dependency, kDependencyBound);
        dependant->CallCallbacks(kResEventDependencyBound, dependency);
    }
    return 1;
}

void ResourceManager::RemoveDependency(CQResource* dependant, CQResource* dependency)
{
    if (dependant == nullptr || dependency == nullptr || !dependency->HasDependant(dependant))
        return;
    const uint32_t both = kResRegistered | kResBound;
    if ((dependant->flags & both) == both && (dependency->flags & both) == both) {
        dependant->CallCallbacks(kResEventDependencyGoing, dependency);
        dependant->OnDependencyChanged(dependency, kDependencyGoing);
    }
    dependant->RemoveDependency(dependency);
    dependency->RemoveDependant(dependant, 1);
}

void ResourceManager::RemoveAllLinks(CQResource* handle)
{
    handle->RemoveAllDependants(1);
    handle->RemoveAllDependencies(1);
}

void ResourceManager::BindDeferred(ResourceBucketTable* table, PackageRecord* package, CQResource** ring, int noted,
                                   bool sectors)
{
    auto selected = [&](const CQResource* handle) {
        return sectors ? handle->type == kResourceTypeSector
                       : handle->type != kResourceTypeSector && (handle->flags & kResDeferred) != 0;
    };
    if (noted < kDeferredRing) {
        for (int i = 0; i < noted; ++i)
            ring[i]->BindFromPackage(package);
        return;
    }
    int remaining = noted;
    for (int i = 0; i < kDeferredRing; ++i)
        remaining -= ring[i]->BindFromPackage(package);
    while (remaining > 0) {
        int met = 0;
        WalkTable(table, [&](CQResource* handle) {
            if (remaining <= 0 || handle->IsBound() || !selected(handle))
                return;
            ++met;
            handle->BindFromPackage(package);
            --remaining;
        });
        if (met == 0)
            break;  // nothing left to meet: the rest bound through their dependencies
    }
}

void ResourceManager::ResolvePackage(PackageRecord* package)
{
    if (package == nullptr)
        return;
    CQResource* deferred[kDeferredRing] = {};
    int noted = 0;
    WalkTable(&unboundGlobal_, [&](CQResource* handle) {
        if ((handle->flags & kResDeferred) != 0) {
            deferred[noted % kDeferredRing] = handle;
            ++noted;
            return;
        }
        handle->BindFromPackage(package);
    });
    if (noted > 0)
        BindDeferred(&unboundGlobal_, package, deferred, noted, false);
    if (ResourceBucketTable* table = GetClientTable(int32_t(package->id), 0, 0))
        ResolvePackageTable(package, table);
}

void ResourceManager::DropIfEmpty(ResourceBucketTable* table)
{
    if (table == nullptr || table->count != 0)
        return;
    for (int i = 0; i < clientCount_; ++i) {
        if (clients_[i].table == table) {
            RemoveClientTable(&clients_[i]);
            return;
        }
    }
}

void ResourceManager::ResolvePackageTable(PackageRecord* package, ResourceBucketTable* table)
{
    // The table stays while it is walked, even when binding moves its last handle away.
    ResourceBucketTable* const previousPin = pinned_;
    pinned_ = table;
    CQResource* deferred[kDeferredRing] = {};
    CQResource* sectors[kDeferredRing] = {};
    int notedDeferred = 0;
    int notedSectors = 0;
    WalkTable(table, [&](CQResource* handle) {
        if (handle->IsBound())
            return;
        if (handle->type == kResourceTypeSector) {
            sectors[notedSectors % kDeferredRing] = handle;
            ++notedSectors;
        } else if ((handle->flags & kResDeferred) != 0) {
            deferred[notedDeferred % kDeferredRing] = handle;
            ++notedDeferred;
        } else {
            handle->BindFromPackage(package);
        }
    });
    if (notedDeferred > 0)
        BindDeferred(table, package, deferred, notedDeferred, false);
    if (notedSectors > 0)
        BindDeferred(table, package, sectors, notedSectors, true);
    pinned_ = previousPin;
    DropIfEmpty(table);
}

void ResourceManager::ReleasePackage(PackageRecord* package)
{
    if (package == nullptr)
        return;
    WalkTable(&boundGlobal_, [&](CQResource* handle) { handle->ReleaseFromPackage(package, 0); });
    if (ResourceBucketTable* table = GetClientTable(int32_t(package->id), 0, 0)) {
        ResourceBucketTable* const previousPin = pinned_;
        pinned_ = table;
        WalkTable(table, [&](CQResource* handle) {
            if (handle->IsBound())
                handle->ReleaseFromPackage(package, 0);
        });
        pinned_ = previousPin;
        DropIfEmpty(table);
    }
}
