#pragma once
// The package handler decides which package files are in memory. Owners ask for packages
// by name and priority; the handler keeps one record per package in five lists (0 nobody
// asks, 1-4 by highest priority), reads one package at a time through the background
// loader, highest list first, completes it on the main thread, unloads what nobody asks
// for, and tells the modes every step through the package callback.

#include <cstdint>

#include "engine/core/mode.h"
#include "engine/core/package_service.h"
#include "engine/core/ref_counted.h"
#include "engine/resources/package_loader.h"
#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/base/lock.h"

struct Package;
struct ResourceChainRecord;
class AssetUserPropertiesTable;
class CQPackageHandler;

constexpr int kMaxPackagesDefault = 64;
constexpr int kReservedGroupsDefault = 4;
constexpr int kPackageLists = 5;
constexpr int kPackageNameCapacity = 128;
constexpr int kPackageFileNameCapacity = 260;
constexpr int kRecordRequests = 3;
constexpr int kHighestPriority = 4;
constexpr const char* kPackageLoadedEvent = "PAKLOADED";

// Record states.
constexpr int kPackageIdle = 0;
constexpr int kPackageLoading = 1;
constexpr int kPackageLoaded = 2;
constexpr int kPackageFixingUp = 3;

// Record flags.
constexpr uint32_t kRecCompletionDeferred = 0x1;
constexpr uint32_t kRecUsesReservedGroup = 0x4;
constexpr uint32_t kRecInSlot = 0x8;
constexpr uint32_t kRecUnavailable = 0x10;
constexpr uint32_t kRecEmpty = 0x20;
constexpr uint32_t kRecLanguageVariant = 0x40;
constexpr uint32_t kRecReleaseWhenUnused = 0x80;
constexpr uint32_t kRecWaitingForRoom = 0x100;
constexpr uint32_t kRecInUse = 0x200;
constexpr uint32_t kRecFailed = 0x20000;

// Package events told to the modes.
enum PackageEvent : int {
    kPackageEventArrived = 0,
    kPackageEventLoaded = 1,
    kPackageEventReadFailed = 2,
    kPackageEventCancelled = 3,
    kPackageEventUnloading = 4,
    kPackageEventReleasing = 5,
    kPackageEventNotFound = 6,
    kPackageEventNoRoom = 7,
    kPackageEventBadData = 8,
    kPackageEventEmpty = 9,
    kPackageEventReleased = 11,
};

// A request's owner that is a world mode carries kModeFlagWorld (engine/core/mode.h).
// Single-threaded engines (kEngineFlagSingleThreaded of the kernel's engine flags) take no
// lock and make no reserved groups.

// An owner of requests; worlds are modes with the world flag.
struct PackageOwner {
    uint32_t modeFlags;
};
// A free request entry's owner and priority.
inline PackageOwner* const kFreeRequestOwner = reinterpret_cast<PackageOwner*>(uintptr_t(0xdeadbeef));
constexpr int32_t kFreeRequestPriority = 6;

struct PackageRequest {
    PackageOwner* owner;
    int32_t priority;
};

class PackageRecord {
public:
    PackageRecord();
    ~PackageRecord();
    PackageRecord(const PackageRecord&) = delete;
    PackageRecord& operator=(const PackageRecord&) = delete;

    void Setup(const char* name, int32_t size, int language, int spare);
    void Unlink();
    // 0 when the request was refused (every request entry taken by other owners).
    int AddRequest(int priority, PackageOwner* owner, int mode);
    // 1 queued; 0 no reserved slot (waiting for room); -1 the loader refused it for now.
    int Load();
    void FinishLoad(int checkDeferred);
    void Release();
    void SetLanguage(int variant, int language, int refresh);
    void SwitchLanguage(int variant, int refresh);
    void SetReservedGroup(uint32_t key) { requestedGroup = key; }
    int GetMaxPriority() const;
    // Lets go of the resource chain, from its end, and forgets it.
    void ReleaseResourceChain();

    PackageRecord* prev;
    PackageRecord* next;
    char name[kPackageNameCapacity];
    uint32_t id;
    int32_t priority;
    Package* package;
    int32_t fileSize;
    PackageOwner* ownerWorld;
    AssetUserPropertiesTable* userProperties;
    // References the package layer holds while the package is loaded; let go (and the
    // records freed) when the package goes.
    ResourceChainRecord* resourceChain;
    int32_t language;
    uint32_t requestedGroup;
    uint32_t groupInUse;
    void* heap;
    void* slot;
    PackageRequest requests[kRecordRequests];
    int32_t state;
    uint32_t flags;
};

// "%s%s" file name of a record: the name, or the language code inserted as the last folder.
const char* BuildPackageFileName(const char* name, char* buffer, int size, int variant, int language);

// Reserved groups: equal slots in one heap that packages of the group are read into.
constexpr int kReservedGroupNameSize = 32;
constexpr int kSlotHeaderSize = 28;
constexpr int kSlotSizeMultiple = 16;
constexpr uint64_t kSlotFreeMargin = 128;
constexpr uint32_t kGroupInUse = 0x1;
constexpr uint32_t kGroupSettingUp = 0x2;
constexpr uint32_t kGroupBeingFreed = 0x4;
constexpr uint32_t kGroupSingleBlock = 0x8;
constexpr uint32_t kFreeAllGroups = 0xffffffffu;

struct ReservedGroup {
    char name[kReservedGroupNameSize];
    uint32_t key;
    int32_t slotCount;
    int32_t slotSize;
    void* heap;
    uint32_t flags;
    void** slots;
    PackageRecord** owners;
    void* block;  // a single-block group's allocation (slot 0 begins there)
};
// The slot size whose slot plus its 28-byte block header is a multiple of 16.
int32_t RoundReservedSlotSize(int32_t size);

class CQPackageHandler : public CQRefCounted, public PackageService {
public:
    CQPackageHandler();
    ~CQPackageHandler() override;

    virtual int CompletePackage(PackageRecord* record);
    void Update() override;

    int Init();
    void Shutdown();

    PackageRecord* RequestPackage(const char* name, int priority, PackageOwner* owner, int mode, int create,
                                  void* heap);
    PackageRecord* RequestPackageRecord(PackageRecord* record, int priority, PackageOwner* owner, int mode,
                                        void* heap);
    void ReleaseRequestsOf(PackageOwner* owner) override;
    PackageRecord* FindOrCreatePackage(const char* name, int create, int32_t size = 0, int language = 0,
                                       int spare = 0);
    PackageRecord* FindPackageById(uint32_t id);
    int IsPackageDone(const char* name, uint32_t mask);
    int IsPackageIdDone(uint32_t id, uint32_t mask);
    int IsBusy() const override { return (handlerFlags & (kHandlerReading | kHandlerWasReading)) != 0 ? 1 : 0; }

    // The loader thread's side: 1 once posted.
    int PostEvent(const LoadEvent& event);
    // An event the kernel raised on this thread while the mailbox was full (a package that
    // posts its own load event during its fix-up): kept until the mailbox is drained. 0 when
    // one is held already.
    int HoldEvent(const LoadEvent& event);
    void DrainEvents();
    void HandleLoadEvent(const LoadEvent& event);
    // The record whose kernel package this is, or null.
    PackageRecord* FindRecordHolding(const Package* package);
    // Releases a package that arrived for nobody; one a record holds stays its record's.
    void ReleaseUnheldPackage(Package* package, const char* why);
    int LoadStep(PackageRecord* record, int list);
    int EvictOne(int lists, uint32_t key);
    void MoveToList(PackageRecord* record, int list);
    void SendEvent(int code, PackageRecord* record, uint32_t packageId);

    // Reserved groups.
    int AllocReservedSlot(int slotCount, int32_t slotSize, const char* name, int singleBlock, int unused,
                          void* heap);
    void FreeReservedSlot(uint32_t key);
    ReservedGroup* FindReservedGroup(uint32_t key);
    void* TakeReservedSlot(PackageRecord* record);
    void FreeRecordSlot(PackageRecord* record);
    int HasReclaimableSlot(uint32_t key);
    int SetupStep(ReservedGroup* group);
    int FreeStep(ReservedGroup* group);

    // Handler flags.
    static constexpr uint32_t kHandlerReading = 0x1;
    static constexpr uint32_t kHandlerWasReading = 0x2;
    static constexpr uint32_t kHandlerListsMoved = 0x4;
    // Longest wait, in 1 ms steps, for the loader to go idle at shutdown.
    static constexpr int kShutdownWaitMs = 5000;

    uint32_t creatorThread;
    LoadEvent mailbox;
    int32_t mailboxCount;
    LoadEvent heldEvent;  // main thread only
    int32_t heldCount;
    int32_t pendingGroupFrees;
    int32_t pendingGroupSetups;
    PackageRecord lists[kPackageLists];
    PackageRecord* records;
    int32_t maxPackages;
    int32_t recordsInUse;
    uint32_t handlerFlags;
    bkLock lock;
    int32_t missingPackageId;
    uint32_t currentPackageId;
    PackageRecord* lastFound;
    PackageRecord* current;
    PackageRecord* completing;
    ReservedGroup* groups;
    int32_t groupCount;
    bool initialised;
    bool shuttingDown;
    void* eventClient;  // the "PAKLOADED" callback client

private:
    bool SingleThreaded() const;
    void FailGroupSetup(ReservedGroup* group);
};

// The engine's handler; null before start-up creates it.
extern CQPackageHandler* g_packageHandler;
// Makes the handler the one in use (null: none), for the core as for everyone else.
void SetPackageHandler(CQPackageHandler* handler);

// The kernel callback of "PAKLOADED".
struct EventPayload;
void PackageLoaderCallback(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t user);
