#include "engine/resources/resource.h"

#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/texture_seam.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr const char* kWaveSuffix = ".wav";

// Calls `visit` for the handle of every link of a ring, starting link first.
template <typename Visit>
void ForEachInRing(ResourceLink* start, Visit visit)
{
    if (start == nullptr)
        return;
    ResourceLink* link = start;
    do {
        ResourceLink* next = link->next;
        if (link->handle != nullptr)
            visit(link);
        link = next;
    } while (link != start && link != nullptr);
}

bool IsPackagedType(int16_t type)
{
    return type >= 0 && type < kFirstRunTimeResourceType;
}

} // namespace

CQResource::CQResource() = default;

CQResource::CQResource(int32_t package, const char* name, int16_t resourceType)
    : packageId(resourceType >= kFirstRunTimeResourceType ? package : kAnyPackage), type(resourceType)
{
    if (packageId == kAnyPackage)
        flags |= kResAnyPackage;
    SetName(name, 1, 1);
}

CQResource::CQResource(int32_t package, uint32_t hash, int16_t resourceType)
    : nameHash(hash), packageId(resourceType >= kFirstRunTimeResourceType ? package : kAnyPackage),
      type(resourceType)
{
    if (packageId == kAnyPackage)
        flags |= kResAnyPackage;
    flags |= kResNamedByHash;
}

CQResource::~CQResource()
{
    // Every link goes through the manager so both rings stay consistent; a link the
    // manager does not recognise is dropped here so that the loop always ends.
    while (dependants != nullptr) {
        ResourceLink* before = dependants;
        CQResource* dependant = before->handle;
        if (g_resourceManager != nullptr && dependant != nullptr)
            g_resourceManager->RemoveDependency(dependant, this);
        if (dependants == before && g_resourceManager != nullptr)
            g_resourceManager->FreeLink(before, &dependants);
        else if (dependants == before)
            dependants = nullptr;
    }
    while (dependencies != nullptr) {
        ResourceLink* before = dependencies;
        CQResource* dependency = before->handle;
        if (g_resourceManager != nullptr && dependency != nullptr)
            g_resourceManager->RemoveDependency(this, dependency);
        if (dependencies == before && g_resourceManager != nullptr)
            g_resourceManager->FreeLink(before, &dependencies);
        else if (dependencies == before)
            dependencies = nullptr;
    }
}

void CQResource::RemoveDependant(CQResource* handle, int release)
{
    ResourceLink* found = nullptr;
    ForEachInRing(dependants, [&](ResourceLink* link) {
        if (found == nullptr && link->handle == handle)
            found = link;
    });
    if (found == nullptr || g_resourceManager == nullptr)
        return;
    g_resourceManager->FreeLink(found, &dependants);
    if (release != 0)
        Release();
}

void CQResource::RemoveAllDependants(int tell)
{
    while (dependants != nullptr && g_resourceManager != nullptr) {
        ResourceLink* link = dependants;
        CQResource* dependant = link->handle;
        if (tell != 0 && dependant != nullptr)
            dependant->RemoveDependency(this);
        g_resourceManager->FreeLink(link, &dependants);
        Release();
    }
}

bool CQResource::HasDependant(const CQResource* handle) const
{
    bool found = false;
    ForEachInRing(dependants, [&](ResourceLink* link) { found = found || link->handle == handle; });
    return found;
}

void CQResource::RemoveDependency(CQResource* handle)
{
    ResourceLink* found = nullptr;
    ForEachInRing(dependencies, [&](ResourceLink* link) {
        if (found == nullptr && link->handle == handle)
            found = link;
    });
    if (found != nullptr && g_resourceManager != nullptr)
        g_resourceManager->FreeLink(found, &dependencies);
}

void CQResource::RemoveAllDependencies(int tell)
{
    while (dependencies != nullptr && g_resourceManager != nullptr) {
        ResourceLink* link = dependencies;
        CQResource* dependency = link->handle;
        g_resourceManager->FreeLink(link, &dependencies);
        if (tell != 0 && dependency != nullptr)
            dependency->RemoveDependant(this, 1);
    }
}

int CQResource::Fixup(Package*)
{
    return 1;
}

void CQResource::Unload()
{
    if (!IsBound())
        return;
    ForEachInRing(dependants, [&](ResourceLink* link) {
        CQResource* dependant = link->handle;
        if (dependant->IsBound()) {
            dependant->CallCallbacks(kResEventDependencyGoing, this);
            dependant->OnDependencyChanged(this, kDependencyGoing);
        }
    });
    ForEachInRing(dependencies, [&](ResourceLink* link) {
        CQResource* dependency = link->handle;
        if (dependency->IsBound()) {
            CallCallbacks(kResEventDependencyGoing, dependency);
            OnDependencyChanged(dependency, kDependencyGoing);
        }
    });
    CallCallbacks(kResEventUnbindComplete, nullptr);
    if ((flags & kResAnyPackage) != 0) {
        const bool registered = (flags & kResRegistered) != 0 && g_resourceManager != nullptr;
        if (registered)
            g_resourceManager->Unfile(this);
        packageId = kAnyPackage;
        flags &= ~kResBound;
        if (registered)
            g_resourceManager->File(this, &g_resourceManager->UnboundGlobal());
    }
    flags &= ~kResBound;
}

bool CQResource::IsMissing() const
{
    if (IsBound())
        return false;
    const PackageRecord* package = GetPackage();
    return package == nullptr || (package->flags & kRecUnavailable) != 0 || package->state == kPackageLoaded;
}

void CQResource::CopyInto(CQResource* target) const
{
    target->flags = flags & ~(kResBound | kResRegistered | kResFiledUnderAlternative);
    target->nameHash = nameHash;
    target->packageId = (flags & kResAnyPackage) != 0 ? kAnyPackage : packageId;
    target->alternativeId = alternativeId;
}

CQResource* CQResource::Clone(CQResource* target)
{
    if ((flags & kResShared) != 0) {
        delete target;
        AddRef();
        return this;
    }
    if (target == nullptr)
        target = new CQResource();
    CopyInto(target);
    return target;
}

int CQResource::SetName(const char* name, int force, int rebind)
{
    const uint32_t hash = name != nullptr ? HashName(name) : 0;
    if (force == 0 && hash == nameHash) {
        flags &= ~kResNamedByHash;
        return 1;
    }
    return Rename(hash, false, rebind);
}

int CQResource::SetNameHash(uint32_t hash, int rebind)
{
    if (hash == nameHash) {
        flags |= kResNamedByHash;
        return 1;
    }
    return Rename(hash, true, rebind);
}

int CQResource::Rename(uint32_t hash, bool byHash, int rebind)
{
    const bool registered = (flags & kResRegistered) != 0 && g_resourceManager != nullptr;
    const uint32_t filedUnder = flags & kResFiledUnderAlternative;
    if (registered)
        g_resourceManager->Unfile(this);
    flags |= filedUnder;
    nameHash = hash;
    if (byHash)
        flags |= kResNamedByHash;
    else
        flags &= ~kResNamedByHash;
    if (registered) {
        ResourceBucketTable* table = g_resourceManager->TableOf(this, 1);
        if (table == nullptr) {
            // Its emptied table could not be had again: the handle is left unregistered.
            bkMessage("CQResource::SetName: no table for package %08x\n", uint32_t(GetPackageId()));
            flags &= ~(kResRegistered | kResFiledUnderAlternative);
            return 0;
        }
        g_resourceManager->File(this, table);
        if (rebind != 0)
            Reload();
    }
    return 1;
}

int32_t CQResource::GetPackageId() const
{
    if ((flags & kResAnyPackage) != 0)
        return kAnyPackage;
    if ((flags & kResAlternative) != 0 && (flags & kResFiledUnderAlternative) != 0)
        return int32_t(alternativeId);
    return packageId;
}

PackageRecord* CQResource::GetPackage() const
{
    if (g_packageHandler == nullptr)
        return nullptr;
    return g_packageHandler->FindPackageById(uint32_t(packageId));
}

void CQResource::SetPackages(int32_t package, uint32_t alternative, int anyPackage, int useAlternative)
{
    ResourceBucketTable* newTable = nullptr;
    if ((flags & kResRegistered) != 0 && g_resourceManager != nullptr) {
        const int32_t target = anyPackage != 0 ? kAnyPackage : useAlternative != 0 ? int32_t(alternative) : package;
        if (target != GetPackageId()) {
            newTable = g_resourceManager->GetClientTable(target, IsBound() ? 1 : 0, 1);
            if (newTable == nullptr)
                return;
            g_resourceManager->Unfile(this);
        }
    }
    packageId = package;
    alternativeId = alternative;
    flags &= ~(kResAnyPackage | kResAlternative);
    if (useAlternative != 0 && uint32_t(package) != alternative)
        flags |= kResAlternative;
    if (anyPackage != 0 || package == kAnyPackage) {
        flags |= kResAnyPackage;
        if (!IsBound())
            packageId = kAnyPackage;
    }
    if (newTable != nullptr) {
        flags &= ~kResFiledUnderAlternative;
        if ((flags & kResAlternative) != 0 && (flags & kResAnyPackage) == 0)
            flags |= kResFiledUnderAlternative;
        g_resourceManager->File(this, newTable);
    }
}

void CQResource::SetPackage(int32_t package, int keepAnyFlag, int force)
{
    const bool usesAlternative = (flags & kResAlternative) != 0;
    if (package == packageId && !(usesAlternative && force == 0))
        return;
    const int any = keepAnyFlag != 0 ? ((flags & kResAnyPackage) != 0 ? 1 : 0) : (package == kAnyPackage ? 1 : 0);
    SetPackages(package, alternativeId, any, force != 0 && usesAlternative ? 1 : 0);
}

void CQResource::SetPackageIds(int32_t package, uint32_t alternative, int keepAnyFlag)
{
    if ((flags & kResAlternative) != 0 && package == packageId && alternative == alternativeId)
        return;
    const int any = keepAnyFlag != 0 ? ((flags & kResAnyPackage) != 0 ? 1 : 0) : (package == kAnyPackage ? 1 : 0);
    SetPackages(package, alternative, any, 1);
}

CQResource* CQResource::Register(CQResource* handle, int32_t idA, uint32_t idB, int mode, int shared,
                                 int findExisting)
{
    if (handle == nullptr || (handle->flags & kResRegistered) != 0)
        return handle;
    switch (mode) {
    case 1:
        handle->SetPackage(idA, 0, 0);
        break;
    case 2:
        handle->SetPackage(int32_t(idB), 0, 0);
        break;
    case 3:
        handle->SetPackageIds(idA, idB, 0);
        break;
    case 4:
        handle->SetPackage(kAnyPackage, 0, 0);
        break;
    default:
        return handle;
    }
    if (g_resourceManager == nullptr)
        return handle;
    return g_resourceManager->RegisterResource(handle, shared, findExisting);
}

uint16_t CQResource::AddRef()
{
    return ++refCount;
}

uint16_t CQResource::Release()
{
    const uint16_t count = --refCount;
    if (count == 0) {
        if ((flags & kResRegistered) != 0 && g_resourceManager != nullptr)
            g_resourceManager->UnregisterResource(this);
        delete this;
    }
    return count;
}

void CQResource::Resolve()
{
    CQPackageHandler* handler = g_packageHandler;
    if (packageId != kAnyPackage && handler != nullptr && packageId == handler->missingPackageId)
        return;
    if ((flags & kResRunTime) == 0) {
        bool present = bkFindResource(nameHash, kResourceAnyType, 0) != nullptr;
        if (!present && (type == kResourceTypeSample || type == kResourceTypeSoundPatchOld))
            present = bkFindResource(HashNameExact(kWaveSuffix, nameHash), kResourceAnyType, 0) != nullptr;
        if (!present)
            return;
    }
    if (handler == nullptr)
        return;
    if ((flags & kResAnyPackage) != 0) {
        PackageRecord* last = handler->lastFound;
        if (last != nullptr && last->state == kPackageLoaded && BindFromPackage(last) != 0)
            return;
        for (int list = 1; list < kPackageLists; ++list) {
            PackageRecord* head = &handler->lists[list];
            for (PackageRecord* record = head->next; record != head; record = record->next) {
                if (record->state == kPackageLoaded && BindFromPackage(record) != 0) {
                    handler->lastFound = record;
                    return;
                }
            }
        }
        return;
    }
    PackageRecord* package = GetPackage();
    if (package != nullptr && package->state == kPackageLoaded)
        BindFromPackage(package);
    else
        handler->missingPackageId = packageId;
}

int CQResource::FixupFrom(PackageRecord* package)
{
    return Fixup(package != nullptr ? package->package : nullptr);
}

int CQResource::BindFromPackage(PackageRecord* package)
{
    if (package == nullptr || (flags & (kResBound | kResBusy)) != 0)
        return 0;
    if (package->package == nullptr && (package->flags & kRecEmpty) == 0)
        return 0;
    if (dependencies != nullptr && (flags & kResDependenciesFirst) != 0) {
        flags |= kResBusy;
        const int all = BindDependencies(package);
        flags &= ~kResBusy;
        if (all == 0) {
            if ((flags & kResAlternative) != 0 && uint32_t(packageId) == package->id)
                SetPackages(packageId, alternativeId, (flags & kResAnyPackage) != 0 ? 1 : 0, 1);
            return 0;
        }
    }
    if ((flags & kResAnyPackage) != 0 && (package->flags & kRecEmpty) == 0) {
        packageId = int32_t(package->id);
        if ((FixupFrom(package) & 1) == 0) {
            packageId = kAnyPackage;
            return 0;
        }
        flags |= kResBound;
    } else {
        int result = 0;
        if (uint32_t(packageId) == package->id) {
            if ((flags & kResAlternative) != 0)
                SetPackages(packageId, alternativeId, (flags & kResAnyPackage) != 0 ? 1 : 0, 1);
            result = FixupFrom(package);
        } else if ((flags & kResAlternative) != 0 && alternativeId == package->id) {
            PackageRecord* own = GetPackage();
            if (own == nullptr)
                return 0;
            result = FixupFrom(own);
        } else {
            return 0;
        }
        if ((result & 1) == 0)
            return 0;
        flags |= kResBound;
    }
    OnBound(package);
    return 1;
}

void CQResource::OnBound(PackageRecord* package)
{
    if ((flags & kResAnyPackage) != 0 && (flags & kResRegistered) != 0 && g_resourceManager != nullptr) {
        g_resourceManager->Unfile(this, &g_resourceManager->UnboundGlobal());
        g_resourceManager->File(this, &g_resourceManager->BoundGlobal());
    }
    CallCallbacks(kResEventBound, nullptr);
    ForEachInRing(dependencies, [&](ResourceLink* link) {
        CQResource* dependency = link->handle;
        if (dependency->IsBound()) {
            OnDependencyChanged(dependency, kDependencyBound);
            CallCallbacks(kResEventDependencyBound, dependency);
        }
    });
    ForEachInRing(dependants, [&](ResourceLink* link) {
        CQResource* dependant = link->handle;
        if (dependant->IsBound()) {
            dependant->OnDependencyChanged(this, kDependencyBound);
            dependant->CallCallbacks(kResEventDependencyBound, this);
        }
    });
    CallCallbacks(kResEventBindComplete, nullptr);
    if (dependants != nullptr && (flags & kResBindDependants) != 0) {
        flags |= kResBusy;
        BindDependants(package);
        flags &= ~kResBusy;
    }
}

int CQResource::TryBindWithDependencies(PackageRecord* package)
{
    if (IsBound())
        return 1;
    const bool any = (flags & kResAnyPackage) != 0;
    if (package != nullptr && (any || uint32_t(packageId) == package->id) && BindFromPackage(package) != 0)
        return 1;
    if (!any) {
        PackageRecord* own = GetPackage();
        return own != nullptr ? BindFromPackage(own) : 0;
    }
    CQPackageHandler* handler = g_packageHandler;
    if (handler == nullptr)
        return 0;
    if (handler->lastFound != nullptr && BindFromPackage(handler->lastFound) != 0)
        return 1;
    for (int list = 0; list < kPackageLists; ++list) {
        PackageRecord* head = &handler->lists[list];
        for (PackageRecord* record = head->next; record != head; record = record->next) {
            if (BindFromPackage(record) != 0) {
                handler->lastFound = record;
                return 1;
            }
        }
    }
    return 0;
}

int CQResource::BindDependants(PackageRecord* package)
{
    int all = 1;
    ForEachInRing(dependants, [&](ResourceLink* link) {
        CQResource* dependant = link->handle;
        if ((dependant->flags & (kResBound | kResBusy)) == 0 && dependant->TryBindWithDependencies(package) == 0)
            all = 0;
    });
    return all;
}

int CQResource::BindDependencies(PackageRecord* package)
{
    int all = 1;
    ForEachInRing(dependencies, [&](ResourceLink* link) {
        CQResource* dependency = link->handle;
        if ((dependency->flags & (kResBound | kResBusy)) == 0 &&
            dependency->TryBindWithDependencies(package) == 0)
            all = 0;
    });
    return all;
}

int CQResource::ReleaseFromPackage(PackageRecord* package, int force)
{
    if ((flags & kResBusy) != 0 || !IsBound())
        return 0;
    if (force == 0 && IsPackagedType(type)) {
        const auto* record = static_cast<const bkResource*>(KernelRecord());
        if (record != nullptr && record->useCount != 0)
            return 0;
    }
    flags |= kResBusy;
    if ((flags & kResAlternative) != 0) {
        const bool filedUnderDeparting = (flags & kResFiledUnderAlternative) != 0 && package != nullptr &&
                                         alternativeId == package->id;
        if (!filedUnderDeparting) {
            SetPackages(packageId, alternativeId, (flags & kResAnyPackage) != 0 ? 1 : 0, 0);
            flags |= kResAlternative;
        }
    }
    UnloadNotify(1, force);
    flags &= ~kResBusy;
    return 1;
}

void CQResource::ReleaseDependants(int force)
{
    ForEachInRing(dependants, [&](ResourceLink* link) {
        CQResource* dependant = link->handle;
        if ((link->flags & kLinkWeak) != 0 || !dependant->IsBound())
            return;
        PackageRecord* package = nullptr;
        if ((flags & kResAlternative) != 0 && g_packageHandler != nullptr)
            package = g_packageHandler->FindPackageById(uint32_t(dependant->GetPackageId()));
        dependant->ReleaseFromPackage(package, force);
    });
}

void CQResource::UnloadNotify(int tellDependants, int force)
{
    if (!IsBound())
        return;
    if (tellDependants != 0 && dependants != nullptr)
        ReleaseDependants(force);
    CallCallbacks(kResEventUnbinding, nullptr);
    Unload();
}

int CQResource::Reload()
{
    UnloadNotify(1, 1);
    Resolve();
    return IsBound() ? 1 : 0;
}

void CQResource::CallCallbacks(int event, CQResource* other)
{
    for (ResourceCallback* callback = callbacks; callback != nullptr;) {
        ResourceCallback* next = callback->next;
        if (callback->function != nullptr)
            callback->function(event, this, other, callback->user);
        callback = next;
    }
}

ResourceCallback* CQResource::AddCallback(ResourceCallback* record, ResourceCallbackFn function, uintptr_t user)
{
    if (record == nullptr)
        record = new ResourceCallback{};
    record->owner = this;
    record->function = function;
    record->user = user;
    record->next = callbacks;
    callbacks = record;
    if (IsBound() && function != nullptr) {
        function(kResEventBound, this, nullptr, user);
        ForEachInRing(dependencies, [&](ResourceLink* link) {
            if (link->handle->IsBound())
                function(kResEventDependencyBound, this, link->handle, user);
        });
        function(kResEventBindComplete, this, nullptr, user);
    }
    return record;
}

void CQResource::RemoveCallback(ResourceCallback* record, int free)
{
    if (record == nullptr)
        return;
    if (IsBound() && record->function != nullptr) {
        record->function(kResEventUnbinding, this, nullptr, record->user);
        ForEachInRing(dependencies, [&](ResourceLink* link) {
            if (link->handle->IsBound())
                record->function(kResEventDependencyGoing, this, link->handle, record->user);
        });
        record->function(kResEventUnbindComplete, this, nullptr, record->user);
    }
    for (ResourceCallback** at = &callbacks; *at != nullptr; at = &(*at)->next) {
        if (*at == record) {
            *at = record->next;
            break;
        }
    }
    if (free != 0) {
        delete record;
    } else {
        record->next = nullptr;
        record->owner = nullptr;
        record->function = nullptr;
    }
}

const void* CQResource::KernelRecord() const
{
    return IsPackagedType(type) ? GetData() : nullptr;
}

CQGenericResource::CQGenericResource(int32_t package, const char* name, int16_t resourceType)
    : CQResource(package, name, resourceType)
{
    flags |= kResCarriesData;
}

CQGenericResource::CQGenericResource(int32_t package, uint32_t hash, int16_t resourceType)
    : CQResource(package, hash, resourceType)
{
    flags |= kResCarriesData;
}

int CQGenericResource::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0 || nameHash == 0)
        return 0;
    if (type == kResourceTypeStringTable) {
        data = bkFindResource(bkHashNameInLanguage(nameHash), kResourceTypeStringTable, 0);
    } else if (type == kResourceTypeTexture) {
        TexturePort& textures = GetTexturePort();
        data = textures.FindTexture(nameHash);
        if (data == nullptr && (flags & kResAnyPackage) == 0) {
            // A tied texture shows white while its own is missing, but does not bind.
            data = textures.WhiteTexture();
            return 0;
        }
    } else {
        data = bkFindResource(nameHash, type, bkGetLanguage());
    }
    return data != nullptr ? 1 : 0;
}

void CQGenericResource::Unload()
{
    data = nullptr;
    CQResource::Unload();
}

CQResource* CQGenericResource::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr)
        target = new CQGenericResource(0, 0u, type);
    return CQResource::Clone(target);
}
