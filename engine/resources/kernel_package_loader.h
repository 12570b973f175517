#pragma once
// The package handler's reads through the kernel's load queue and background loader: each
// request is queued as "<name>.pc" on the search paths with the handler's file key as its
// user value, and the loader posts the outcome to the handler's event.

#include "engine/resources/package_loader.h"

class KernelPackageLoader : public PackageLoaderPort {
public:
    int LoadPackageAsync(const char* fileName, const char* eventName, int32_t* outSize, void* destination,
                         uint32_t destinationSize, uint32_t fileKey) override;
    int CancelPackageLoad(uint32_t fileKey) override;
    void CancelLoadsOf(const char* eventName) override;
    int PendingLoadsOf(const char* eventName) override;
};

// Points the package handler at the kernel's loader (engine start-up) and back (shutdown).
void InstallKernelPackageLoader();
void RemoveKernelPackageLoader();
