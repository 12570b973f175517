#pragma once
// The exit-on-input watcher: while no user is active in the game, the game system starts it
// as a frame task; the first press of a watched pad's start, back or face buttons asks the
// game to end. Starting it suspends the achievement listener; EndSuspension lets it go on.

#include "framework/base/framework_services.h"
#include "framework/users/user_manager.h"

#include <cstdint>

// The framework's game-exit state word; EndSuspension sets it to 2.
constexpr int32_t kGameExitAfterWatch = 2;
int32_t GetFrameworkGameExitState();
void SetFrameworkGameExitState(int32_t state);

class ExitOnInputWatcher : public FrameTask {
public:
    // The controller channels that count as a wish to leave, tested in this order.
    static constexpr int kWatchedChannels[] = {0, 4, 5, 6, 7};

    // Watches the local users of the held user system (none without one).
    ExitOnInputWatcher();
    // Leaves the frame's task list.
    ~ExitOnInputWatcher() override;

    // Once a frame while it is a task: ExitGameMessage {0} for each watched user with a channel
    // active; when any was sent, the watcher leaves the task list.
    void Update() override { Run(); }
    void Run();

    const UserList& Watched() const { return watched_; }

private:
    UserList watched_;
};

// SuspendMessage {1} on EventSourceSuspend, then the watcher joins the frame's tasks.
void StartExitOnInputWatch(ExitOnInputWatcher* watcher);
// SuspendMessage {0} on EventSourceSuspend; the game-exit state becomes 2.
void EndSuspension();
