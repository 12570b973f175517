#include "framework/users/exit_watcher.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/input/controllers.h"
#include "framework/users/achievements.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"

namespace {

int32_t g_gameExitState = 0;
constexpr int32_t kExitRequest = 0;

} // namespace

int32_t GetFrameworkGameExitState()
{
    return g_gameExitState;
}

void SetFrameworkGameExitState(int32_t state)
{
    g_gameExitState = state;
}

ExitOnInputWatcher::ExitOnInputWatcher() : watched_(*GetFrameworkAllocParams(kFrameworkAllocGameMode))
{
    const UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
    if (locals == nullptr)
        return;
    watched_.Reserve(locals->Count());
    for (uint32_t i = 0; i < locals->Count(); ++i)
        watched_.PushBack((*locals)[i]);
}

ExitOnInputWatcher::~ExitOnInputWatcher()
{
    SendFrameworkEvent(EventSourceFlow, RemoveTaskMessage(this));
}

void ExitOnInputWatcher::Run()
{
    using korvex::framework::controller::CController;
    bool sent = false;
    for (uint32_t i = 0; i < watched_.Count(); ++i) {
        korvex::framework::user::CUserLocal* local = AsLocalUser(watched_[i]);
        CController* controller = local != nullptr ? local->controllerA : nullptr;
        if (controller == nullptr)
            continue;
        // No user is active while the watcher runs, so the channels are read past that block.
        for (int channel : kWatchedChannels) {
            if (controller->IsChannelActive(channel, CController::kPassInactiveUser)) {
                SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(kExitRequest));
                sent = true;
                break;
            }
        }
    }
    if (sent)
        SendFrameworkEvent(EventSourceFlow, RemoveTaskMessage(this));
}

void StartExitOnInputWatch(ExitOnInputWatcher* watcher)
{
    SendFrameworkEvent(EventSourceSuspend, SuspendMessage(1));
    SendFrameworkEvent(EventSourceFlow, AddTaskMessage(watcher));
}

void EndSuspension()
{
    SendFrameworkEvent(EventSourceSuspend, SuspendMessage(0));
    SetFrameworkGameExitState(kGameExitAfterWatch);
}
