#include "platform/kernel/base/kernel_config.h"

#include "platform/kernel/base/string_lib.h"

#include <atomic>
#include <windows.h>

namespace {

constexpr int kPathSize = 260;

std::atomic<uint32_t> g_startupFlags{0};
std::atomic<uint32_t> g_engineFlags{0};

struct StreamWindow {
    int size;
    int maxSharedResources;
    int alignment;
};
StreamWindow g_streamWindow = {};
char g_debugLogPath[kPathSize] = {};
char g_moduleFolder[kPathSize] = {};

void FillModuleFolderFromExecutable()
{
    char path[kPathSize] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, kPathSize);
    if (length == 0 || length >= DWORD(kPathSize)) {
        g_moduleFolder[0] = 0;
        return;
    }
    if (char* slash = bkStrRChrEither(path, '\\', '/'))
        *slash = 0;
    bkStrCopyN(g_moduleFolder, path, kPathSize);
}

} // namespace

void bkSetStartupFlags(uint32_t flags)
{
    g_startupFlags = flags;
}

uint32_t bkGetStartupFlags()
{
    return g_startupFlags;
}

void bkSetDebugLogPath(const char* path)
{
    bkStrCopyN(g_debugLogPath, path != nullptr ? path : "", kPathSize);
}

const char* bkGetDebugLogPath()
{
    return g_debugLogPath[0] != 0 ? g_debugLogPath : nullptr;
}

void bkSetModuleFolder(const char* folder)
{
    if (folder == nullptr)
        FillModuleFolderFromExecutable();
    else
        bkStrCopyN(g_moduleFolder, folder, kPathSize);
}

const char* bkGetModuleFolder()
{
    if (g_moduleFolder[0] == 0)
        FillModuleFolderFromExecutable();
    return g_moduleFolder;
}

void bkSetEngineFlags(uint32_t flags)
{
    g_engineFlags = flags;
}

uint32_t bkEngineFlags()
{
    return g_engineFlags;
}

void bkSetStreamWindow(int size, int maxSharedResources, int alignment)
{
    g_streamWindow.size = size;
    g_streamWindow.maxSharedResources = maxSharedResources;
    if (alignment > g_streamWindow.alignment)
        g_streamWindow.alignment = alignment;
}

void bkGetStreamWindow(int* size, int* maxSharedResources, int* alignment)
{
    *size = g_streamWindow.size;
    *maxSharedResources = g_streamWindow.maxSharedResources;
    *alignment = g_streamWindow.alignment;
}
