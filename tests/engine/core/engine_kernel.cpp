#include "engine_kernel.h"

#include "platform/kernel/background_loader.h"
#include "platform/kernel/events.h"
#include "platform/kernel/files.h"
#include "platform/kernel/resource_registry.h"
#include "platform/kernel/task_pool.h"
#include "platform/kernel/threads.h"

namespace engine_tests {

void StartTestKernel(bool withLoader)
{
    bkInitEvents();
    bkInitThreads();
    bkInitResources();
    bkInitFiles();
    if (withLoader)
        bkStartBackgroundLoader();
}

void StopTestKernel()
{
    bkStopBackgroundLoader();
    bkShutdownTasks();
    bkReleaseAllResources();
    bkShutdownFiles();
    bkShutdownResources();
    bkShutdownEvents();
    bkShutdownThreads();
}

} // namespace engine_tests
