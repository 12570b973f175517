#include "media/video/windows_media_play.h"

#include "media/video/linked_module.h"
#include "media/video/video_display_port.h"
#include "media/video/wm_library.h"

#include "platform/app/window_shell.h"
#include "platform/input/input_map.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

enum WmEntry : int {
    kInitialise,
    kShutdown,
    kSetMemory,
    kSetPrint,
    kPlayVideo,
    kPauseVideo,
    kStopVideo,
    kGetVideoInfo,
    kGetVideoStatus,
    kGetVideoTime,
    kSetVideoTime,
    kRenderVideo,
    kEntryCount,
};

const char* const kEntryNames[kEntryCount] = {
    "wmInitialise", "wmShutdown",     "wmSetMemory",      "wmSetPrint",     "wmPlayVideo",    "wmPauseVideo",
    "wmStopVideo",  "wmGetVideoInfo", "wmGetVideoStatus", "wmGetVideoTime", "wmSetVideoTime", "wmRenderVideo",
};

// The display flag that asks for the stretched play.
constexpr uint32_t kDisplayFlagStretchVideo = 0x20;
constexpr uint32_t kPollMs = 1000;
constexpr float kInputStep = 1.0f / 60.0f;

struct Library {
    const bdLinkedModule* source = nullptr;  // null: the linked module
    const bdLinkedModule* loaded = nullptr;
    bdLinkedFunction entries[kEntryCount] = {};
    bool initialised = false;
};

Library g_library;

template <typename F>
F Entry(WmEntry entry)
{
    return reinterpret_cast<F>(g_library.entries[entry]);
}

// The library's messages are formatted and dropped.
void Print(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
}

void* WmAllocate(uint32_t size)
{
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    return bkAlloc(size, &params, kAllocKindRaw, 16, __FILE__, __LINE__);
}

void WmFree(void* block)
{
    bkFree(block, 1);
}

void Unload()
{
    g_library.loaded = nullptr;
    g_library.initialised = false;
    std::memset(g_library.entries, 0, sizeof g_library.entries);
}

bool Load()
{
    if (g_library.loaded != nullptr) {
        return true;
    }
    const bdLinkedModule* module =
        g_library.source != nullptr ? g_library.source : bdFindLinkedModule(kStreamPlayModuleName);
    if (module == nullptr) {
        return false;
    }
    for (int i = 0; i < kEntryCount; ++i) {
        g_library.entries[i] = bdFindLinkedExport(module, kEntryNames[i]);
        if (g_library.entries[i] == nullptr) {
            Unload();
            return false;
        }
    }
    g_library.loaded = module;
    return true;
}

// Ends the play and the library, as after every play.
void EndLibrary()
{
    Entry<int (*)()>(kStopVideo)();
    Entry<int (*)()>(kShutdown)();
    Unload();
}

} // namespace

void bdVideoPlayStreamSetLibrarySource(const bdLinkedModule* module)
{
    if (g_library.loaded != nullptr && g_library.initialised) {
        EndLibrary();
    }
    Unload();
    g_library.source = module;
}

int bdVideoPlayStream(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int, int,
                      bdSubtitlePlayer*)
{
    if (name == nullptr) {
        return kVideoPlayFailed;
    }
    const bdVideoDisplayPort* display = bdVideoDisplayPortFor("bdVideoPlayStream");
    if (display == nullptr || !Load()) {
        return kVideoPlayFailed;
    }
    if (!g_library.initialised) {
        if (Entry<int (*)(HWND__*, IDirect3D9*, IDirect3DDevice9*, bdStreamPlayPrint)>(kInitialise)(
                bGetApplicationWindow(), display->direct3D(), display->device(), &Print) != 0) {
            Unload();
            return kVideoPlayFailed;
        }
        Entry<void (*)(bdStreamPlayAlloc, bdStreamPlayFree)>(kSetMemory)(&WmAllocate, &WmFree);
        Entry<void (*)(bdStreamPlayPrint)>(kSetPrint)(&Print);
        g_library.initialised = true;
    }

    char path[kPathBufferSize];
    const char* root = bkGetFileRoot() != nullptr ? bkGetFileRoot() : "";
    const int length = std::snprintf(path, sizeof path, "%s%s", root, name);
    const int mode = (display->displayFlags() & kDisplayFlagStretchVideo) != 0 ? kStreamPlayStretch
                                                                                : kStreamPlayKeepAspect;
    // A path that does not fit is not opened cut short.
    if (length < 0 || length >= int(sizeof path) || Entry<int (*)(const char*, int)>(kPlayVideo)(path, mode) != 0) {
        bkMessage("bdVideoPlayStream(%s): wmPlayVideo() failed.\n", path);
        EndLibrary();
        return kVideoPlayFailed;
    }

    int32_t info[kStreamPlayInfoWords] = {};
    Entry<int (*)(int32_t*)>(kGetVideoInfo)(info);
    int32_t block[5] = {info[0], info[1], info[3], 0, 0};
    int result = kVideoPlayPlayed;
    if (callback != nullptr && callback(kVideoPlayEventStart, 0, block, user) == 0) {
        result = kVideoPlayDeclined;
    }

    // The play runs on the library's thread; this one only watches it, at the lowest
    // priority, and goes back to the priority it had.
    HANDLE thread = GetCurrentThread();
    const int priority = GetThreadPriority(thread);
    SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
    int32_t time = 0;
    if (result != kVideoPlayDeclined) {
        int32_t status = 0;
        while (Entry<int (*)(int32_t*)>(kGetVideoStatus)(&status) == 0 && status == 1) {
            Entry<int (*)(int32_t*, int)>(kGetVideoTime)(&time, 0);
            if (callback != nullptr && callback(kVideoPlayEventFrame, time, nullptr, user) != 0) {
                Entry<int (*)(int)>(kPauseVideo)(1);
                result = kVideoPlayStopped;
                break;
            }
            if (bGetQuitFlag() != 0) {
                break;
            }
            if ((flags & kVideoFlagNoInputUpdate) == 0) {
                biUpdate(kInputStep);
            }
            Sleep(kPollMs);
            bPumpMessages();
        }
        Entry<int (*)(int32_t*, int)>(kGetVideoTime)(&time, 0);
    }
    SetThreadPriority(thread, priority != THREAD_PRIORITY_ERROR_RETURN ? priority : THREAD_PRIORITY_NORMAL);
    if (callback != nullptr) {
        callback(kVideoPlayEventEnd, time, block, user);
    }

    display->setMode3D();
    EndLibrary();
    return result;
}
