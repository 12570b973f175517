#include "engine_kernel.h"

#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"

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
