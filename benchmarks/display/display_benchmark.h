#pragma once
// The start every display benchmark shares: the memory manager, events and threads, the video
// layer the display starts, and the measurement run on the game window.

#include "display/device/display.h"
#include "media/video/video.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

#include <cstdint>

inline int RunDisplayBenchmark(ApplicationMain measure, uint64_t heapSize)
{
    if (bkInitMemory(nullptr, heapSize, 0) == 0)
        return 1;
    bkInitEvents();
    bkInitThreads();
    static constexpr bdVideoLayer kVideo = {bdVideoInit, bdVideoShutdown, bdVideoUpdate};
    bdSetVideoLayer(&kVideo);
    bRunApplication(measure, 0);
    bkShutdownThreads();
    bkShutdownEvents();
    return 0;
}
