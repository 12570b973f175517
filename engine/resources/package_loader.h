#pragma once
// The package handler's way to the kernel's load queue, background loader and package
// services: one replaceable table, so that tests can run the handler with a loader of their
// own. Each request is queued as "<name>.pc" on the search paths with the handler's file key
// as its user value; the loader reports each finished read by raising the named event the
// request gave, with a load event as its data.

#include <cstdint>

#include "platform/kernel/files/background_loader.h"

struct Package;
struct EventPayload;

// Result codes of the loader are the kernel's (kLoadDone ... kLoadCancelled); two of them
// under the names the handler reads them by.
constexpr uint32_t kLoadEmpty = kLoadNothing;
constexpr uint32_t kLoadHeaderNotParsed = kLoadChunkListFailed;

// The 16 data bytes of a finished read: u32 code, u32 file key, the package (its low 32
// bits; the full address travels in the payload's wide words), u32 spare.
struct LoadEvent {
    uint32_t code;
    uint32_t fileKey;
    Package* package;
    uint32_t spare;
};
constexpr int kLoadEventCodeOffset = 0;
constexpr int kLoadEventKeyOffset = 4;
constexpr int kLoadEventPackageOffset = 8;
constexpr int kLoadEventSpareOffset = 12;
// Wide words of the payload: user value (file key), package address, file.
constexpr int kLoadEventWideKey = 0;
constexpr int kLoadEventWidePackage = 1;

LoadEvent LoadEventFromPayload(const EventPayload& payload);
EventPayload PayloadFromLoadEvent(const LoadEvent& event);

class PackageLoaderPort {
public:
    virtual ~PackageLoaderPort() = default;
    // -1 when the read was queued, 0 when the queue is full. The loader adds ".pc".
    virtual int LoadPackageAsync(const char* fileName, const char* eventName, int32_t* outSize, void* destination,
                                 uint32_t destinationSize, uint32_t fileKey);
    // Non-zero when a read of that key is being serviced (try again later).
    virtual int CancelPackageLoad(uint32_t fileKey);
    // Marks every queued request that would raise the event as cancelled; does not wait.
    virtual void CancelLoadsOf(const char* eventName);
    // Requests for the event still queued or being read.
    virtual int PendingLoadsOf(const char* eventName);

    // Kernel package services around completion and release.
    virtual int FixupPackageResources(Package* package, const char* eventName);
    virtual uint32_t PendingWork(Package* package);      // non-zero: fix-up work left
    // A package that asks for it is detached from its data once its completion is done.
    virtual bool AsksDetach(Package* package);
    // Detaches the package if it asks for it, replacing *package with its header copy: 1 when
    // nothing is left to do, 0 when the copy could not be made (the package stays attached).
    virtual int DetachPackage(Package** package);
    virtual void FinishDeviceJobs(Package* package);
    virtual void ProcessPackageReleases() {}
    virtual void CompactReleaseList() {}
    virtual void UnrefPackageResources(Package* package);
    virtual void RefPackageResources(Package* package);
    virtual void ReleasePackage(Package* package);

    // Free bytes of a heap (null: the default heap); reserved slots wait while it is short.
    virtual uint64_t HeapFreeSize(void* heap);
    // Slot memory in a heap; null when it cannot be had.
    virtual void* AllocSlotMemory(void* heap, uint64_t size);
    virtual void FreeSlotMemory(void* memory);
};

// The loader in use: the installed port, else the kernel's.
PackageLoaderPort& GetPackageLoader();
// Installs a port (null restores the kernel's); returns the previous one.
PackageLoaderPort* SetPackageLoader(PackageLoaderPort* port);
