#include "support/loader_session.h"

#include <gtest/gtest.h>

#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/tasks/threads.h"
#include "support/wait_until.h"

namespace test_support {

namespace {
constexpr int kQueueCapacity = 128;
}

LoaderSession::LoaderSession()
{
    liveBlocks_ = packageHeap_.LiveBlocks();
    bkInitThreads();
    threads_ = bkCountThreads(nullptr, nullptr);
    bkInitResources();
    bkInitFiles();
    started_ = bkStartBackgroundLoader() == 1;
    EXPECT_TRUE(started_);
}

LoaderSession::~LoaderSession()
{
    bkStopBackgroundLoader();
    EXPECT_EQ(bkIsLoaderRunning(), 0);
    EXPECT_EQ(bkCountThreads(nullptr, nullptr), threads_) << "a thread was left running";
    bkReleaseAllResources();
    bkShutdownFiles();
    bkShutdownResources();
    bkShutdownSharedCopies();
    EXPECT_EQ(packageHeap_.LiveBlocks(), liveBlocks_) << "blocks of the package code leaked";
}

CompletionQueue::CompletionQueue(const std::string& eventName) : name_(eventName)
{
    bkRegisterEvent(name_.c_str());
    client_ = bkAddEventQueue(name_.c_str(), kQueueCapacity, 0, 1);
}

CompletionQueue::~CompletionQueue()
{
    bkRemoveEventClient(&client_);
    bkDeleteEvent(name_.c_str());
}

bool CompletionQueue::Next(Completion* completion)
{
    char parameter[kEventParameterSize];
    EventPayload payload{};
    const bool got = WaitUntil([&] { return bkGetQueuedEvent(client_, parameter, &payload) != 0; });
    if (got) {
        completion->parameter = parameter;
        completion->data = bkReadLoadCompletion(&payload);
    }
    return got;
}

bool CompletionQueue::Empty()
{
    char parameter[kEventParameterSize];
    EventPayload payload{};
    return bkGetQueuedEvent(client_, parameter, &payload) == 0;
}

} // namespace test_support
