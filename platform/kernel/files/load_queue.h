#pragma once
// The package load queue: requests from the main thread to the background loader, either
// to load a package into memory and set it up, or only to open a file. The loader serves
// the head request; it reads the package's header and resident part at once, has the
// records' separate copies read on the DATA channel, sets the package up and posts the
// outcome to the event the requester named (completion data {code, user value, data
// address, file}).

#include <cstddef>
#include <cstdint>

#include "platform/kernel/files/package_file.h"

struct AllocParams;
struct bkFile;

constexpr int kLoadQueueCapacity = 32;
constexpr int kLoadNameSize = 256;
constexpr int kLoadEventNameSize = 128;

// Load request flags.
constexpr uint32_t kLoadCancelledFlag = 0x1;
constexpr uint32_t kLoadPackageFlag = 0x2;
constexpr uint32_t kLoadSearchFlag = 0x4;
// The loader is answering the request; it can no longer be cancelled.
constexpr uint32_t kLoadAnsweringFlag = 0x8;

struct LoadRequest {
    char fileName[kLoadNameSize];
    char eventName[kLoadEventNameSize];
    void* destination;
    uint64_t destinationSize;
    uintptr_t userValue;
    uint32_t extraSize;
    uint32_t* outSize;
    uint32_t* outInformation;
    // The caller's allocation parameters, kept by address: the caller keeps them alive
    // until the load is answered.
    const AllocParams* params;
    bool paramsGiven;
    uint32_t flags;
};

// The opener's working record.
struct PackageFileContext {
    char name[kLoadNameSize];
    bkFile* file;
    bool isPackage;
    uint8_t headerBytes[kPackageHeaderSize];
    PackageHeader header;
    uint64_t loadSize;
    uint64_t fileSize;
    uint8_t* data;            // where the loaded data starts
    uint32_t headerAreaSize;  // 400 rounded up to the block size
    uint64_t position;
    void* destination;
    bool allocated;           // the loader allocated the destination
};

// Created and freed by the file layer's start and stop.
int bkCreateLoadQueue();
void bkDestroyLoadQueue();

// 1 when queued, 0 when 32 requests wait.
int bkQueuePackageLoad(const char* fileName, const char* eventName, void* destination, uint64_t destinationSize,
                       uintptr_t userValue, uint32_t extraSize, uint32_t* outSize, uint32_t* outInformation,
                       const AllocParams* params, int searchFlag);
int bkQueueFileOpen(const char* fileName, const char* eventName, uintptr_t userValue, int searchFlag,
                    int secondSearchFlag);

// bkLoadPackageAsync's result when the load was queued.
inline void* bkLoadQueuedResult()
{
    return reinterpret_cast<void*>(intptr_t(-1));
}
// Without a parent: queues the package "<name>.pc" and returns bkLoadQueuedResult(), or
// null when the queue is full. With a parent: the record of that name, at once when the
// parent is in memory (its completion posted now), else read into the destination (the
// caller's when it fits, else a new one that is the caller's) on the DATA channel.
void* bkLoadPackageAsync(Package* parent, const char* name, const char* eventName, uint32_t* outSize,
                         uint32_t* outInformation, void* destination, const AllocParams* params,
                         uint64_t destinationSize);

// Serves every waiting request on the loader thread; 1 when at least one was served.
int bkServicePackageQueue();

// 0, or the completion code of the failure (1 not opened, 2 no room, 3 bad header, 4 nothing
// to load). With `seekFlag` the file is left behind the header area.
int bkOpenPackageFile(PackageFileContext* context, const char* name, void* destination, uint64_t destinationSize,
                      int seekFlag, int allocateFlag, uint32_t extraSize, const AllocParams* params,
                      int searchFlag);
// 1 when 400 bytes were read and the version is 164.
int bkReadPackageHeader(bkFile* file, uint8_t* headerCopy, int seekFlag, uint64_t* outPosition, const char* name);

// Waiting requests.
int bkLoadQueueCount();
// Under the loader lock: marks the waiting requests cancelled; returns how many.
int bkMarkQueuedLoadsByEvent(const char* eventName);
int bkMarkQueuedLoadsByUser(uintptr_t userValue);
int bkCountQueuedLoadsByEvent(const char* eventName);
int bkCountQueuedLoadsByUser(uintptr_t userValue);
// Cancels the queued loads and reads of a user value and waits until they are answered.
int bkCancelLoadsByUser(uintptr_t userValue);
// Answers every waiting request with code 6 (the loader has stopped).
void bkCancelQueuedLoads();
