#include "engine/resources/kernel_package_loader.h"

#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"

namespace {

constexpr char kPackageFileSuffix[] = ".pc";
constexpr int kSearchPaths = 1;

KernelPackageLoader g_kernelLoader;
PackageLoaderPort* g_previousLoader = nullptr;
bool g_installed = false;

} // namespace

int KernelPackageLoader::LoadPackageAsync(const char* fileName, const char* eventName, int32_t* outSize,
                                          void* destination, uint32_t destinationSize, uint32_t fileKey)
{
    if (fileName == nullptr || bkStrLen(fileName) + bkStrLen(kPackageFileSuffix) >= kLoadNameSize) {
        bkMessage("KernelPackageLoader::LoadPackageAsync: no name, or a name too long\n");
        return 0;
    }
    char name[kLoadNameSize];
    bkStrCopyN(name, fileName, kLoadNameSize);
    bkStrCatN(name, kPackageFileSuffix, kLoadNameSize);
    // The loader writes the size as an unsigned word; the handler reads it as a signed one.
    const int queued = bkQueuePackageLoad(name, eventName, destination, destinationSize, fileKey, 0,
                                          reinterpret_cast<uint32_t*>(outSize), nullptr, nullptr, kSearchPaths);
    return queued != 0 ? -1 : 0;
}

int KernelPackageLoader::CancelPackageLoad(uint32_t fileKey)
{
    bkMarkQueuedLoadsByUser(fileKey);
    return 0;
}

void KernelPackageLoader::CancelLoadsOf(const char* eventName)
{
    bkMarkQueuedLoadsByEvent(eventName);
}

int KernelPackageLoader::PendingLoadsOf(const char* eventName)
{
    return bkCountQueuedLoadsByEvent(eventName);
}

void InstallKernelPackageLoader()
{
    if (g_installed)
        return;
    g_previousLoader = SetPackageLoader(&g_kernelLoader);
    g_installed = true;
}

void RemoveKernelPackageLoader()
{
    if (!g_installed)
        return;
    SetPackageLoader(g_previousLoader);
    g_previousLoader = nullptr;
    g_installed = false;
}
