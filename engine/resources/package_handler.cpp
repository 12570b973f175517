#include "engine/resources/package_handler.h"

#include <cstring>
#include <new>

#include "engine/core/mode_stack.h"
#include "engine/core/package_registration.h"
#include "engine/core/settings.h"
#include "engine/resources/package_user_data_hooks.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

CQPackageHandler* g_packageHandler = nullptr;

void SetPackageHandler(CQPackageHandler* handler)
{
    g_packageHandler = handler;
    g_packageService = handler;
}

namespace {

// Records and reserved groups hold pointers.
constexpr uint32_t kRecordAlignment = 8;

// Heap placement threshold while a completed package is detached.
constexpr uint32_t kDetachHeapThreshold = 0;

// Longest time the loader thread waits for room in the mailbox before it gives up.
constexpr int kCallbackWaitLimitMs = 10000;

void AppendToList(PackageRecord* head, PackageRecord* record)
{
    record->prev = head->prev;
    record->next = head;
    head->prev->next = record;
    head->prev = record;
}

void UnlinkLinks(PackageRecord* record)
{
    record->prev->next = record->next;
    record->next->prev = record->prev;
    record->prev = record->next = record;
}

} // namespace

int32_t RoundReservedSlotSize(int32_t size)
{
    const int32_t withHeader = size + kSlotHeaderSize;
    const int32_t rounded = (withHeader + kSlotSizeMultiple - 1) / kSlotSizeMultiple * kSlotSizeMultiple;
    return rounded - kSlotHeaderSize;
}

CQPackageHandler::CQPackageHandler()
    : creatorThread(bGetCurrentThreadId()), mailbox{}, mailboxCount(0), heldEvent{}, heldCount(0),
      pendingGroupFrees(0), pendingGroupSetups(0),
      records(nullptr), maxPackages(0), recordsInUse(0), handlerFlags(0), missingPackageId(-1), currentPackageId(0),
      lastFound(nullptr), current(nullptr), completing(nullptr), groups(nullptr), groupCount(0), initialised(false),
      shuttingDown(false), eventClient(nullptr)
{
    lock.Init(kLockSpinCount);
}

CQPackageHandler::~CQPackageHandler()
{
    if (initialised)
        Shutdown();
    bkFree(groups, 1);
    groups = nullptr;
    for (int list = kPackageLists - 1; list >= 0; --list)
        UnlinkLinks(&lists[list]);
    if (g_packageHandler == this)
        SetPackageHandler(nullptr);
    lock.Destroy();
}

bool CQPackageHandler::SingleThreaded() const
{
    return (bkEngineFlags() & kEngineFlagSingleThreaded) != 0;
}

int CQPackageHandler::Init()
{
    if (g_packageHandler == nullptr)
        SetPackageHandler(this);
    maxPackages = GetSettingInt("maxpackages", "maxp", kMaxPackagesDefault);
    groupCount = GetSettingInt("reservedgroups", "rg", kReservedGroupsDefault);
    if (maxPackages < 0)
        maxPackages = 0;
    if (groupCount < 0)
        groupCount = 0;
    const AllocParams* header = &MemoryCategoryTable[kMemCategoryPackageHeader];
    records = static_cast<PackageRecord*>(bkAlloc(sizeof(PackageRecord) * size_t(maxPackages), header, kAllocKindRaw,
                                                  kRecordAlignment, nullptr, 0));
    const size_t groupBytes = sizeof(ReservedGroup) * size_t(groupCount);
    groups = static_cast<ReservedGroup*>(bkAlloc(groupBytes, header, kAllocKindRaw, kRecordAlignment, nullptr, 0));
    if (records == nullptr || groups == nullptr) {
        bkMessage("CQPackageHandler::Init: no memory for %d records\n", maxPackages);
        bkFree(records, 1);
        records = nullptr;
        bkFree(groups, 1);
        groups = nullptr;
        maxPackages = 0;
        groupCount = 0;
        return 0;
    }
    for (int i = 0; i < maxPackages; ++i)
        new (&records[i]) PackageRecord();
    std::memset(static_cast<void*>(groups), 0, groupBytes);
    bkRegisterEvent(kPackageLoadedEvent);
    eventClient = bkAddEventCallback(kPackageLoadedEvent, PackageLoaderCallback, reinterpret_cast<uintptr_t>(this), 1);
    if (eventClient == nullptr)
        bkMessage("CQPackageHandler::Init: cannot hear %s\n", kPackageLoadedEvent);
    RegisterPackageUserDataCallbacks();
    initialised = true;
    return eventClient != nullptr ? 1 : 0;
}

void CQPackageHandler::SendEvent(int code, PackageRecord* record, uint32_t packageId)
{
    if (g_modeStack != nullptr)
        g_modeStack->PackageCallback(code, record, packageId);
}

void CQPackageHandler::MoveToList(PackageRecord* record, int list)
{
    if (list < 0 || list >= kPackageLists)
        return;
    UnlinkLinks(record);
    AppendToList(&lists[list], record);
    // Back on a load list the record is read again: its last failure no longer stands, so that
    // a failed record (off the lists) tells itself apart from one that is on its way.
    if (list > 0)
        record->flags &= ~(kRecReleaseWhenUnused | kRecFailed);
    handlerFlags |= kHandlerListsMoved;
}

PackageRecord* CQPackageHandler::FindOrCreatePackage(const char* name, int create, int32_t size, int language,
                                                     int spare)
{
    if (name == nullptr)
        return nullptr;
    // The stored name is cut to 127 characters; its id is the hash of what is stored.
    const uint32_t id = HashName(name, 0, size_t(kPackageNameCapacity - 1));
    if (PackageRecord* found = FindPackageById(id))
        return found;
    if (create == 0 || name[0] == '\0' || records == nullptr || recordsInUse >= maxPackages)
        return nullptr;
    for (int i = 0; i < maxPackages; ++i) {
        PackageRecord* record = &records[i];
        if ((record->flags & kRecInUse) != 0)
            continue;
        record->Unlink();
        record->Setup(name, size, language, spare);
        AppendToList(&lists[0], record);
        return record;
    }
    return nullptr;
}

PackageRecord* CQPackageHandler::FindPackageById(uint32_t id)
{
    if (lastFound != nullptr && lastFound->id == id)
        return lastFound;
    for (PackageRecord& head : lists) {
        for (PackageRecord* record = head.next; record != &head; record = record->next) {
            if (record->id == id) {
                lastFound = record;
                return record;
            }
        }
    }
    return nullptr;
}

PackageRecord* CQPackageHandler::RequestPackage(const char* name, int priority, PackageOwner* owner, int mode,
                                                int create, void* heap)
{
    PackageRecord* record = FindOrCreatePackage(name, create);
    if (record == nullptr)
        return nullptr;
    record->heap = heap;
    return record->AddRequest(priority, owner, mode) != 0 ? record : nullptr;
}

PackageRecord* CQPackageHandler::RequestPackageRecord(PackageRecord* record, int priority, PackageOwner* owner,
                                                      int mode, void* heap)
{
    if (record == nullptr)
        return nullptr;
    record->heap = heap;
    return record->AddRequest(priority, owner, mode) != 0 ? record : nullptr;
}

void CQPackageHandler::ReleaseRequestsOf(PackageOwner* owner)
{
    for (int list = 1; list < kPackageLists; ++list) {
        PackageRecord* head = &lists[list];
        for (PackageRecord* record = head->next; record != head;) {
            PackageRecord* next = record->next;
            if (record->ownerWorld == owner && record->priority > 0)
                record->AddRequest(0, owner, 0);
            record = next;
        }
    }
    handlerFlags |= kHandlerListsMoved;
}

int CQPackageHandler::IsPackageIdDone(uint32_t id, uint32_t mask)
{
    const PackageRecord* record = FindPackageById(id);
    return record != nullptr && (record->state == kPackageLoaded || (record->flags & mask) != 0) ? 1 : 0;
}

int CQPackageHandler::IsPackageDone(const char* name, uint32_t mask)
{
    const PackageRecord* record = FindOrCreatePackage(name, 1);
    return record != nullptr && (record->state == kPackageLoaded || (record->flags & mask) != 0) ? 1 : 0;
}

int CQPackageHandler::PostEvent(const LoadEvent& event)
{
    if (SingleThreaded()) {
        if (mailboxCount != 0)
            return 0;
        mailbox = event;
        mailboxCount = 1;
        return 1;
    }
    bkScopedLock guard(&lock);
    if (mailboxCount != 0)
        return 0;
    mailbox = event;
    mailboxCount = 1;
    return 1;
}

int CQPackageHandler::HoldEvent(const LoadEvent& event)
{
    if (heldCount != 0)
        return 0;
    heldEvent = event;
    heldCount = 1;
    return 1;
}

void CQPackageHandler::DrainEvents()
{
    if (completing != nullptr)
        return;
    LoadEvent event{};
    bool fromMailbox = false;
    {
        bkScopedLock guard(&lock);
        if (mailboxCount != 0) {
            event = mailbox;
            fromMailbox = true;
        } else if (heldCount == 0) {
            return;
        }
    }
    if (!fromMailbox) {
        // Posted on this thread behind what the mailbox held; only this thread touches it.
        heldCount = 0;
        HandleLoadEvent(heldEvent);
        return;
    }
    // Handled outside the lock (it calls into the modes and the resources); the mailbox
    // stays full meanwhile, so the loader does not run ahead.
    HandleLoadEvent(event);
    bkScopedLock guard(&lock);
    mailboxCount = 0;
}

PackageRecord* CQPackageHandler::FindRecordHolding(const Package* package)
{
    if (package == nullptr || records == nullptr)
        return nullptr;
    for (int i = 0; i < maxPackages; ++i) {
        if (records[i].package == package)
            return &records[i];
    }
    return nullptr;
}

void CQPackageHandler::ReleaseUnheldPackage(Package* package, const char* why)
{
    if (package == nullptr || FindRecordHolding(package) != nullptr)
        return;
    bkMessage("CQPackageHandler::HandleLoadEvent: package \"%s\" %s; released\n", package->name, why);
    GetPackageLoader().ReleasePackage(package);
}

void CQPackageHandler::HandleLoadEvent(const LoadEvent& event)
{
    // A package a record already holds is reported again when the kernel ends the work its
    // fix-up left (streamed sections read, or a package that posts its own load event). The
    // record keeps the package whatever the event says; the record that waits for that
    // report completes or fails by it, any other report changes nothing.
    if (PackageRecord* holder = FindRecordHolding(event.package)) {
        if (holder != current || holder->state != kPackageFixingUp) {
            bkMessage("CQPackageHandler::HandleLoadEvent: %s reported again (code %u); its record keeps it\n",
                      holder->name, event.code);
            return;
        }
        if (event.code != kLoadDone) {
            bkMessage("CQPackageHandler::HandleLoadEvent: the fix-up work of %s ended with code %u\n", holder->name,
                      event.code);
        }
    }
    PackageRecord* record = current;
    // A loader that reports keys names the read; an event of another read is not ours.
    if (record != nullptr && event.fileKey != 0 && event.fileKey != currentPackageId)
        record = nullptr;
    if (event.code == kLoadDone) {
        if (record != nullptr && record->package == nullptr)
            record->package = event.package;
        if (event.package != nullptr && (record == nullptr || record->package != event.package))
            ReleaseUnheldPackage(event.package, "arrived for no record");  // rather than lose it
        if (record != nullptr)
            completing = record;
    } else if (record != nullptr || current == nullptr) {
        if (record != nullptr) {
            if (event.code != kLoadCancelled)
                MoveToList(record, 0);
            if (record->slot != nullptr)
                FreeRecordSlot(record);
            record->flags &= ~kRecInSlot;
            if (record->package != nullptr) {
                // Its fix-up work failed or was cancelled: the package goes with the load.
                Package* package = record->package;
                record->package = nullptr;
                GetPackageLoader().ReleasePackage(package);
            }
            record->state = kPackageIdle;
            if (record->userProperties != nullptr) {
                record->userProperties->Release();
                record->userProperties = nullptr;
            }
        }
        const uint32_t id = currentPackageId;
        auto mark = [&](uint32_t bits) {
            if (record != nullptr)
                record->flags |= bits;
        };
        switch (event.code) {
        case kLoadNotOpened:
            SendEvent(kPackageEventNotFound, record, id);
            mark(kRecUnavailable);
            break;
        case kLoadNoRoom:
            SendEvent(kPackageEventNoRoom, record, id);
            mark(kRecFailed | kRecWaitingForRoom);
            break;
        case kLoadBadData:
            SendEvent(kPackageEventBadData, record, id);
            mark(kRecFailed);
            break;
        case kLoadEmpty:
            SendEvent(kPackageEventEmpty, record, id);
            mark(kRecEmpty);
            BeginPackageRegistration();
            if (record != nullptr && g_resourceManager != nullptr)
                g_resourceManager->ResolvePackage(record);
            SendEvent(kPackageEventLoaded, record, id);
            EndPackageRegistration();
            break;
        case kLoadCancelled:
            SendEvent(kPackageEventCancelled, record, id);
            break;
        default:
            SendEvent(kPackageEventReadFailed, record, id);
            mark(kRecFailed);
            break;
        }
    } else {
        return;  // a failure of a read that is no longer current changes nothing
    }
    handlerFlags &= ~kHandlerReading;
    current = nullptr;
}

int CQPackageHandler::CompletePackage(PackageRecord* record)
{
    if (record->state == kPackageLoaded) {
        // With threshold 0 the header copy is placed top-down, clear of the room the freed
        // data block leaves; it is filed under the package's name.
        auto* heap = static_cast<bkHeap*>(record->heap);
        const uint32_t threshold = bkGetHeapThreshold(heap);
        bkSetHeapThreshold(kDetachHeapThreshold, heap);
        const int pushed = bkPushHeapCategory(record->name, heap);
        if (GetPackageLoader().DetachPackage(&record->package) != 0)
            completing = nullptr;
        if (pushed != 0)
            bkPopHeapCategory(heap);
        bkSetHeapThreshold(threshold, heap);
        return 1;
    }
    record->FinishLoad(1);
    if ((record->flags & kRecCompletionDeferred) != 0)
        return 0;
    completing = nullptr;
    if (record->state == kPackageFixingUp) {
        current = record;
        currentPackageId = record->id;
        handlerFlags |= kHandlerReading;
    }
    return 1;
}

int CQPackageHandler::EvictOne(int listCount, uint32_t key)
{
    for (int list = 0; list < listCount && list < kPackageLists; ++list) {
        PackageRecord* head = &lists[list];
        for (PackageRecord* record = head->next; record != head;) {
            PackageRecord* next = record->next;
            const bool candidate = record->state != kPackageIdle &&
                                   (key == 0 ? (record->flags & kRecUsesReservedGroup) == 0
                                             : record->slot != nullptr && record->groupInUse == key);
            if (candidate) {
                record->Release();
                if (record->state == kPackageIdle)
                    return 1;
            }
            record = next;
        }
    }
    return 0;
}

int CQPackageHandler::LoadStep(PackageRecord* record, int list)
{
    const int loaded = record->Load();
    if (loaded == 1)
        return 1;
    if (loaded < 0)
        return 0;  // refused for now: tried again next frame
    const uint32_t key = record->groupInUse;
    if (EvictOne(list, key) != 0)
        return 0;
    if (FindReservedGroup(key) != nullptr && HasReclaimableSlot(key) != 0)
        return 0;
    // Nothing can make room: the request fails instead of blocking every later load.
    bkMessage("CQPackageHandler::LoadStep: no reserved slot can be had for %s\n", record->name);
    record->flags |= kRecFailed;
    MoveToList(record, 0);
    return -1;
}

void CQPackageHandler::Update()
{
    if ((handlerFlags & kHandlerReading) != 0)
        handlerFlags |= kHandlerWasReading;
    else
        handlerFlags &= ~kHandlerWasReading;
    DrainEvents();
    if (completing != nullptr) {
        if (completing->package == nullptr) {
            completing = nullptr;
            return;
        }
        if (CompletePackage(completing) == 0)
            return;
    }
    DrainEvents();
    if (pendingGroupFrees != 0 || pendingGroupSetups != 0) {
        for (int i = 0; i < groupCount; ++i) {
            ReservedGroup* group = &groups[i];
            if ((group->flags & kGroupBeingFreed) != 0)
                FreeStep(group);
            else if ((group->flags & kGroupSettingUp) != 0 && pendingGroupFrees == 0)
                SetupStep(group);
        }
        if (pendingGroupFrees != 0 || pendingGroupSetups != 0)
            return;
    }
    PackageRecord* unrequested = &lists[0];
    for (PackageRecord* record = unrequested->next; record != unrequested;) {
        PackageRecord* next = record->next;
        if (record->state == kPackageLoaded)
            record->Release();
        // A record here may still be asked for (its read failed, or its file is not there):
        // its owners hold it, so it goes only once nobody asks for it.
        if (record->state == kPackageIdle && (record->flags & kRecReleaseWhenUnused) != 0 && record->priority == 0)
            record->Unlink();
        record = next;
    }
    if ((handlerFlags & kHandlerListsMoved) == 0)
        return;
    const int floor = (handlerFlags & kHandlerReading) != 0 ? kHighestPriority : 0;
    for (int list = kHighestPriority; list > floor; --list) {
        PackageRecord* head = &lists[list];
        for (PackageRecord* record = head->next; record != head;) {
            PackageRecord* next = record->next;
            if (record->state != kPackageIdle || (record->flags & kRecUnavailable) != 0) {
                record = next;
                continue;
            }
            const int step = LoadStep(record, list);
            if (step == 0)
                return;
            if (step == 1)
                return;  // one read at a time
            record = next;  // it failed and left this list; the next may start
        }
    }
}

void CQPackageHandler::Shutdown()
{
    if (!initialised)
        return;
    shuttingDown = true;
    PackageLoaderPort& loader = GetPackageLoader();
    loader.CancelLoadsOf(kPackageLoadedEvent);
    // The loader may be blocked on a full mailbox: keep emptying it while waiting for the
    // loader to drop its requests, and give up after a bounded wait.
    for (int waited = 0;; ++waited) {
        LoadEvent event{};
        bool held = false;
        {
            bkScopedLock guard(&lock);
            if (mailboxCount != 0) {
                event = mailbox;
                mailboxCount = 0;
                held = true;
            }
        }
        if (!held && heldCount != 0) {
            event = heldEvent;
            heldCount = 0;
            held = true;
        }
        if (held) {
            if (event.code == kLoadDone && completing != nullptr)
                ReleaseUnheldPackage(event.package, "arrived during shutdown");
            else
                HandleLoadEvent(event);
        }
        if (loader.PendingLoadsOf(kPackageLoadedEvent) == 0 && !held)
            break;
        if (waited >= kShutdownWaitMs) {
            bkMessage("CQPackageHandler::Shutdown: the loader did not go idle in %d ms\n", kShutdownWaitMs);
            break;
        }
        bSleep(1);
    }
    for (PackageRecord& head : lists) {
        for (PackageRecord* record = head.next; record != &head;) {
            PackageRecord* next = record->next;
            if (record->state != kPackageIdle) {
                record->AddRequest(0, nullptr, 1);
                if (record->state != kPackageIdle) {
                    // Nothing runs after shutdown to ask again: release it now.
                    if (completing == record)
                        record->flags &= ~kRecCompletionDeferred;
                    record->Release();
                }
            }
            record = next;
        }
    }
    FreeReservedSlot(kFreeAllGroups);
    if (eventClient != nullptr) {
        auto* client = static_cast<EventClient*>(eventClient);
        bkRemoveEventClient(&client);
        eventClient = nullptr;
        bkDeleteEvent(kPackageLoadedEvent);
    }
    if (records != nullptr) {
        for (int i = 0; i < maxPackages; ++i) {
            if (records[i].userProperties != nullptr) {
                records[i].userProperties->Release();
                records[i].userProperties = nullptr;
            }
            records[i].Unlink();
            records[i].~PackageRecord();
        }
        bkFree(records, 1);
        records = nullptr;
    }
    maxPackages = 0;
    current = completing = lastFound = nullptr;
    initialised = false;
}

// Reserved groups.

ReservedGroup* CQPackageHandler::FindReservedGroup(uint32_t key)
{
    for (int i = 0; i < groupCount; ++i) {
        if ((groups[i].flags & kGroupInUse) != 0 && groups[i].key == key)
            return &groups[i];
    }
    return nullptr;
}

int CQPackageHandler::AllocReservedSlot(int slotCount, int32_t slotSize, const char* name, int singleBlock, int,
                                        void* heap)
{
    if (SingleThreaded() || name == nullptr || slotCount <= 0 || slotSize <= 0)
        return 0;
    for (int i = 0; i < groupCount; ++i) {
        ReservedGroup* group = &groups[i];
        if ((group->flags & kGroupInUse) != 0)
            continue;
        auto** slots = new (std::nothrow) void*[size_t(slotCount)]();
        auto** owners = new (std::nothrow) PackageRecord*[size_t(slotCount)]();
        if (slots == nullptr || owners == nullptr) {
            delete[] slots;
            delete[] owners;
            bkMessage("CQPackageHandler::AllocReservedSlot: no memory for %d slots of %s\n", slotCount, name);
            return 0;
        }
        *group = ReservedGroup{};
        ++pendingGroupSetups;
        group->flags = kGroupInUse | kGroupSettingUp | (singleBlock != 0 ? kGroupSingleBlock : 0);
        std::strncpy(group->name, name, kReservedGroupNameSize - 1);
        group->name[kReservedGroupNameSize - 1] = '\0';
        group->key = HashNameExact(group->name);
        group->slotCount = slotCount;
        group->slotSize = RoundReservedSlotSize(slotSize);
        group->heap = heap;
        group->slots = slots;
        group->owners = owners;
        return SetupStep(group);
    }
    return 0;
}

void CQPackageHandler::FailGroupSetup(ReservedGroup* group)
{
    bkMessage("CQPackageHandler::SetupStep: no room for the slots of %s\n", group->name);
    PackageLoaderPort& loader = GetPackageLoader();
    if ((group->flags & kGroupSingleBlock) == 0) {
        for (int i = 0; i < group->slotCount; ++i)
            loader.FreeSlotMemory(group->slots[i]);
    }
    delete[] group->slots;
    delete[] group->owners;
    *group = ReservedGroup{};
    --pendingGroupSetups;
}

int CQPackageHandler::SetupStep(ReservedGroup* group)
{
    if ((group->flags & kGroupBeingFreed) != 0 || (group->flags & kGroupSettingUp) == 0)
        return 0;
    PackageLoaderPort& loader = GetPackageLoader();
    const uint64_t stride = uint64_t(group->slotSize) + kSlotHeaderSize;
    if ((group->flags & kGroupSingleBlock) != 0) {
        const uint64_t need = uint64_t(group->slotCount) * stride;
        void* block = loader.HeapFreeSize(group->heap) >= need ? loader.AllocSlotMemory(group->heap, need) : nullptr;
        if (block == nullptr) {
            if (EvictOne(kHighestPriority, 0) == 0)
                FailGroupSetup(group);
            return 0;
        }
        group->block = block;
        for (int i = 0; i < group->slotCount; ++i)
            group->slots[i] = static_cast<uint8_t*>(block) + uint64_t(i) * stride;
    } else {
        bool allocated = false;
        for (int i = 0; i < group->slotCount; ++i) {
            if (group->slots[i] != nullptr)
                continue;
            void* memory = loader.HeapFreeSize(group->heap) >= uint64_t(group->slotSize) + kSlotFreeMargin
                               ? loader.AllocSlotMemory(group->heap, uint64_t(group->slotSize))
                               : nullptr;
            if (memory == nullptr) {
                if (EvictOne(kHighestPriority, 0) == 0)
                    FailGroupSetup(group);
                return 0;
            }
            group->slots[i] = memory;
            allocated = true;
        }
        if (allocated)
            return 0;
    }
    group->flags &= ~kGroupSettingUp;
    --pendingGroupSetups;
    return 1;
}

void CQPackageHandler::FreeReservedSlot(uint32_t key)
{
    if (key == 0 || groups == nullptr)
        return;
    for (int i = 0; i < groupCount; ++i) {
        ReservedGroup* group = &groups[i];
        if ((group->flags & kGroupInUse) == 0 || (group->flags & kGroupBeingFreed) != 0)
            continue;
        if (key != kFreeAllGroups && group->key != key)
            continue;
        ++pendingGroupFrees;
        if ((group->flags & kGroupSettingUp) != 0) {
            group->flags &= ~kGroupSettingUp;
            --pendingGroupSetups;
        }
        group->flags |= kGroupBeingFreed;
        FreeStep(group);
    }
}

int CQPackageHandler::FreeStep(ReservedGroup* group)
{
    PackageLoaderPort& loader = GetPackageLoader();
    const bool single = (group->flags & kGroupSingleBlock) != 0;
    bool busy = false;
    for (int i = 0; i < group->slotCount; ++i) {
        if (group->slots[i] == nullptr)
            continue;
        PackageRecord* owner = group->owners[i];
        if (owner != nullptr) {
            if (owner->state != kPackageIdle) {
                RequestPackageRecord(owner, 0, nullptr, 1, nullptr);
            } else {
                group->owners[i] = nullptr;
                owner->slot = nullptr;
            }
            busy = true;
        } else if (single) {
            if (i != 0)
                group->slots[i] = nullptr;  // inside the block, which goes last
        } else {
            loader.FreeSlotMemory(group->slots[i]);
            group->slots[i] = nullptr;
        }
    }
    if (busy)
        return 0;
    if (single)
        loader.FreeSlotMemory(group->block);
    --pendingGroupFrees;
    delete[] group->slots;
    delete[] group->owners;
    *group = ReservedGroup{};
    return 1;
}

void* CQPackageHandler::TakeReservedSlot(PackageRecord* record)
{
    ReservedGroup* group = FindReservedGroup(record->groupInUse);
    if (group == nullptr || (group->flags & (kGroupSettingUp | kGroupBeingFreed)) != 0)
        return nullptr;
    for (int i = 0; i < group->slotCount; ++i) {
        if (group->slots[i] != nullptr && group->owners[i] == nullptr) {
            group->owners[i] = record;
            return group->slots[i];
        }
    }
    return nullptr;
}

void CQPackageHandler::FreeRecordSlot(PackageRecord* record)
{
    if (ReservedGroup* group = FindReservedGroup(record->groupInUse)) {
        for (int i = 0; i < group->slotCount; ++i) {
            if (group->owners[i] == record)
                group->owners[i] = nullptr;
        }
    }
    record->slot = nullptr;
}

int CQPackageHandler::HasReclaimableSlot(uint32_t key)
{
    const ReservedGroup* group = FindReservedGroup(key);
    if (group == nullptr)
        return 0;
    for (int i = 0; i < group->slotCount; ++i) {
        if (group->slots[i] != nullptr && (group->owners[i] == nullptr || group->owners[i]->priority == 0))
            return 1;
    }
    return 0;
}

void PackageLoaderCallback(const char*, const char*, const EventPayload* data, uintptr_t user)
{
    auto* handler = reinterpret_cast<CQPackageHandler*>(user);
    if (handler == nullptr || data == nullptr)
        return;
    const LoadEvent event = LoadEventFromPayload(*data);
    const bool mainThread = bGetCurrentThreadId() == handler->creatorThread;
    for (int waited = 0; handler->PostEvent(event) == 0; ++waited) {
        if (mainThread) {
            handler->DrainEvents();
            if (handler->PostEvent(event) != 0)
                return;
            // A completion holds the mailbox and it is this thread that would finish it: the
            // event waits beside the mailbox.
            if (handler->HoldEvent(event) != 0)
                return;
            bkMessage("PackageLoaderCallback: mailbox held during a completion; code %u dropped\n", event.code);
            if (event.code == kLoadDone)
                handler->ReleaseUnheldPackage(event.package, "dropped");
            return;
        }
        if (waited >= kCallbackWaitLimitMs) {
            bkMessage("PackageLoaderCallback: mailbox full for %d ms; code %u dropped\n", kCallbackWaitLimitMs,
                      event.code);
            return;
        }
        bSleep(1);
    }
}
