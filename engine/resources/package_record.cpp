#include <cstdio>
#include <cstring>

#include "engine/core/package_registration.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/package_user_data_hooks.h"
#include "engine/resources/resource_chain.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/texture_seam.h"
#include "platform/app/window_settings.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

void FreeRequests(PackageRecord* record)
{
    for (PackageRequest& request : record->requests)
        request = PackageRequest{kFreeRequestOwner, kFreeRequestPriority};
}

} // namespace

PackageRecord::PackageRecord()
    : prev(this), next(this), name{}, id(0), priority(0), package(nullptr), fileSize(0), ownerWorld(nullptr),
      userProperties(nullptr), resourceChain(nullptr), language(0), requestedGroup(0), groupInUse(0), heap(nullptr), slot(nullptr),
      requests{}, state(kPackageIdle), flags(0)
{
    FreeRequests(this);
}

PackageRecord::~PackageRecord()
{
    Unlink();
}

void PackageRecord::Setup(const char* packageName, int32_t size, int packageLanguage, int)
{
    fileSize = size;
    language = packageLanguage;
    flags = 0;
    package = nullptr;
    requestedGroup = 0;
    groupInUse = 0;
    slot = nullptr;
    ownerWorld = nullptr;
    userProperties = nullptr;
    state = kPackageIdle;
    prev = next = this;
    if (packageName != nullptr && packageName[0] != '\0') {
        int i = 0;
        for (; i < kPackageNameCapacity - 1 && packageName[i] != '\0'; ++i) {
            const char c = packageName[i];
            name[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        name[i] = '\0';
        id = HashName(name);
        flags |= kRecInUse;
        if (g_packageHandler != nullptr)
            ++g_packageHandler->recordsInUse;
    } else {
        name[0] = '\0';
        id = 0;
    }
    // A reused record keeps nothing of its last package: with no requests its priority is 0,
    // so that the first request moves it onto its load list.
    FreeRequests(this);
    priority = 0;
    SetRecordUserDataCallbacks();
}

void PackageRecord::Unlink()
{
    CQPackageHandler* handler = g_packageHandler;
    if (handler != nullptr && handler->lastFound == this)
        handler->lastFound = nullptr;
    prev->next = next;
    next->prev = prev;
    prev = next = this;
    if ((flags & kRecInUse) != 0) {
        if (handler != nullptr)
            --handler->recordsInUse;
        flags &= ~kRecInUse;
    }
    flags &= ~kRecReleaseWhenUnused;
}

void PackageRecord::ReleaseResourceChain()
{
    bReleaseResourceChain(resourceChain, 1, 1);
    resourceChain = nullptr;
}

int PackageRecord::GetMaxPriority() const
{
    int highest = 0;
    for (const PackageRequest& request : requests) {
        if (request.priority != kFreeRequestPriority && request.priority > highest)
            highest = request.priority;
    }
    return highest;
}

int PackageRecord::AddRequest(int newPriority, PackageOwner* owner, int mode)
{
    CQPackageHandler* handler = g_packageHandler;
    const int old = priority;
    for (PackageRequest& request : requests) {
        if (request.owner != owner)
            continue;
        if (newPriority == 0)
            request = PackageRequest{kFreeRequestOwner, kFreeRequestPriority};
        else
            request.priority = newPriority;
        priority = GetMaxPriority();
        if (handler != nullptr)
            handler->MoveToList(this, (flags & kRecUnavailable) != 0 ? 0 : priority);
        if ((mode == 1 || (flags & kRecReleaseWhenUnused) != 0) && state != kPackageIdle && priority == 0)
            Release();
        return 1;
    }
    if (newPriority != 0) {
        PackageRequest* free = nullptr;
        for (PackageRequest& request : requests) {
            if (request.owner == kFreeRequestOwner) {
                free = &request;
                break;
            }
        }
        if (free == nullptr) {
            bkMessage("PackageRecord::AddRequest: %s already has %d owners\n", name, kRecordRequests);
            return 0;
        }
        *free = PackageRequest{owner, newPriority};
        if (owner != nullptr && (owner->modeFlags & kModeFlagWorld) != 0)
            ownerWorld = owner;
    }
    priority = GetMaxPriority();
    if (priority != old && handler != nullptr)
        handler->MoveToList(this, (flags & kRecUnavailable) != 0 ? 0 : priority);
    if (mode == 1 && state != kPackageIdle && priority == 0)
        Release();
    return 1;
}

const char* BuildPackageFileName(const char* packageName, char* buffer, int size, int variant, int packageLanguage)
{
    if (variant == 0)
        return packageName;
    const char* code = bkGetLanguageCode(packageLanguage);
    if (code == nullptr)
        return packageName;  // no language, no folder
    const char* lastSlash = std::strrchr(packageName, '\\');
    if (lastSlash != nullptr)
        std::snprintf(buffer, size_t(size), "%.*s\\%s%s", int(lastSlash - packageName), packageName, code, lastSlash);
    else
        std::snprintf(buffer, size_t(size), "%s\\%s", code, packageName);
    return buffer;
}

int PackageRecord::Load()
{
    CQPackageHandler* handler = g_packageHandler;
    char buffer[kPackageFileNameCapacity];
    const char* fileName =
        BuildPackageFileName(name, buffer, kPackageFileNameCapacity, (flags & kRecLanguageVariant) != 0 ? 1 : 0,
                             language);
    groupInUse = requestedGroup;
    flags &= ~kRecUsesReservedGroup;
    if (groupInUse != 0 && (bkEngineFlags() & kEngineFlagSingleThreaded) == 0)
        flags |= kRecUsesReservedGroup;
    void* destination = nullptr;
    uint32_t destinationSize = 0;
    if ((flags & kRecUsesReservedGroup) != 0) {
        ReservedGroup* group = handler->FindReservedGroup(groupInUse);
        void* taken = group != nullptr ? handler->TakeReservedSlot(this) : nullptr;
        if (taken == nullptr) {
            handler->SendEvent(kPackageEventNoRoom, this, id);
            flags |= kRecWaitingForRoom;
            return 0;
        }
        slot = taken;
        heap = group->heap;
        destination = taken;
        destinationSize = uint32_t(group->slotSize);
    }
    flags &= ~kRecWaitingForRoom;
    package = nullptr;
    handler->current = this;
    handler->currentPackageId = id;
    handler->handlerFlags |= CQPackageHandler::kHandlerReading;
    state = kPackageLoading;
    if (destination != nullptr)
        flags |= kRecInSlot;
    else
        flags &= ~kRecInSlot;
    const int queued = GetPackageLoader().LoadPackageAsync(fileName, kPackageLoadedEvent, &fileSize, destination,
                                                           destinationSize, id);
    if (queued != -1) {
        // Refused (the queue is full): no event will end this read, so it never started.
        bkMessage("PackageRecord::Load: the read of %s was refused; tried again later\n", name);
        state = kPackageIdle;
        if (handler->current == this)
            handler->current = nullptr;
        handler->handlerFlags &= ~CQPackageHandler::kHandlerReading;
        if (slot != nullptr)
            handler->FreeRecordSlot(this);
        flags &= ~kRecInSlot;
        return -1;
    }
    auto* properties = new AssetUserPropertiesTable(int32_t(id));
    if (g_resourceManager != nullptr && g_resourceManager->RegisterResource(properties, 0, 1) != nullptr) {
        userProperties = properties;
    } else {
        delete properties;
    }
    return 1;
}

void PackageRecord::FinishLoad(int checkDeferred)
{
    CQPackageHandler* handler = g_packageHandler;
    PackageLoaderPort& loader = GetPackageLoader();
    if (state != kPackageFixingUp) {
        handler->SendEvent(kPackageEventArrived, this, id);
        loader.FixupPackageResources(package, kPackageLoadedEvent);
        if (loader.PendingWork(package) != 0) {
            state = kPackageFixingUp;
            loader.ProcessPackageReleases();
            return;
        }
        loader.ProcessPackageReleases();
    }
    loader.FinishDeviceJobs(package);
    if (checkDeferred != 0 && loader.AsksDetach(package))
        flags |= kRecCompletionDeferred;
    state = kPackageLoaded;
    if (handler->missingPackageId == int32_t(id))
        handler->missingPackageId = -1;
    // The nodes a package's world nodes insert are refitted once per tree, after registration.
    BeginPackageRegistration();
    if (g_resourceManager != nullptr)
        g_resourceManager->ResolvePackage(this);
    handler->SendEvent(kPackageEventLoaded, this, id);
    EndPackageRegistration();
}

void PackageRecord::Release()
{
    CQPackageHandler* handler = g_packageHandler;
    PackageLoaderPort& loader = GetPackageLoader();
    if (userProperties != nullptr) {
        userProperties->Release();
        userProperties = nullptr;
    }
    switch (state) {
    case kPackageIdle:
        return;
    case kPackageLoading:
    case kPackageFixingUp:
        if (handler->completing == this) {
            if ((flags & kRecCompletionDeferred) != 0)
                return;
            handler->completing = nullptr;
            ReleaseResourceChain();
            loader.ReleasePackage(package);
            package = nullptr;
        } else {
            if (loader.CancelPackageLoad(id) != 0)
                return;  // being read: asked again later
            // The kernel still reports the end of the fix-up work (its event may be on its
            // way already): that report ends the record, with the package still valid.
            if (state == kPackageFixingUp)
                return;
            handler->SendEvent(kPackageEventCancelled, this, id);
            handler->handlerFlags &= ~CQPackageHandler::kHandlerReading;
            if (handler->current == this)
                handler->current = nullptr;
            handler->SendEvent(kPackageEventReleasing, this, id);
            ReleaseResourceChain();
            if (package != nullptr) {
                loader.ReleasePackage(package);
                package = nullptr;
            }
            loader.CompactReleaseList();
            handler->SendEvent(kPackageEventReleased, this, id);
        }
        break;
    case kPackageLoaded:
        if (handler->completing == this)
            return;
        handler->SendEvent(kPackageEventUnloading, this, id);
        if ((bdGetDisplayFlags() & kDisplayFlagNoRendering) == 0)
            GetTexturePort().UnbindAllDisplayState();
        handler->SendEvent(kPackageEventReleasing, this, id);
        // The use counts drop first, so that handles whose data another package still
        // uses stay bound; the kernel release then takes the package's uses again itself.
        loader.UnrefPackageResources(package);
        if (g_resourceManager != nullptr)
            g_resourceManager->ReleasePackage(this);
        loader.RefPackageResources(package);
        // The chain's references go before the package's own release, which frees only
        // what nothing uses any more.
        ReleaseResourceChain();
        loader.ReleasePackage(package);
        package = nullptr;
        loader.CompactReleaseList();
        handler->SendEvent(kPackageEventReleased, this, id);
        break;
    default:
        return;
    }
    state = kPackageIdle;
    if (slot != nullptr)
        handler->FreeRecordSlot(this);
    flags &= ~(kRecCompletionDeferred | kRecInSlot);
}

void PackageRecord::SetLanguage(int variant, int newLanguage, int)
{
    const int current = (flags & kRecLanguageVariant) != 0 ? 1 : 0;
    if (current == variant)
        return;
    if (variant == 1)
        flags |= kRecLanguageVariant;
    else
        flags &= ~kRecLanguageVariant;
    language = newLanguage;
}

void PackageRecord::SwitchLanguage(int variant, int refresh)
{
    SetLanguage(variant, bkGetLanguage(), refresh);
}
