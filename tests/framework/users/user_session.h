#pragma once
// A user system of its own for the users' and the lock monitor's tests: the framework's event
// sources, the user and controller classes registered, the project's online user count set,
// and a real user system initialised without a world (its users hold the controller system's
// pads). A recorder lists, in order, what the users' code announces on the framework's
// sources. Everything is put back at the end.

#include "framework/base/framework_settings.h"
#include "framework/online/online_system.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace user_tests {

// What the users' code sends, as text: "mode 5", "lock 1", "kick u2", "dialog u2 3",
// "owner u1" (u-1 for none, u? for a user that is not a local one).
class AnnouncementRecorder {
public:
    explicit AnnouncementRecorder(std::vector<std::string>* sink);
    ~AnnouncementRecorder();
    AnnouncementRecorder(const AnnouncementRecorder&) = delete;
    AnnouncementRecorder& operator=(const AnnouncementRecorder&) = delete;

private:
    static void OnMode(const Delegate* m, void* c);
    static void OnLock(const Delegate* m, void* c);
    static void OnKick(const Delegate* m, void* c);
    static void OnDialog(const Delegate* m, void* c);
    static void OnOwner(const Delegate* m, void* c);

    std::vector<std::string>* sink_;
    CMessageDispatcher listener_;
};

// "u<index>" of a user, "u-1" for none.
std::string UserName(const CUser* user);

class UserSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)makes the user system with the online user count.
    void MakeSystem(uint8_t onlineCount);
    void DestroySystem();
    // The same without asking for the four local users.
    void MakeSystemWithoutChecks(uint8_t onlineCount);

    UserSystem* System() const { return system_; }
    UserManager* Manager() const { return system_->Manager(); }
    UserLockMonitor* Monitor() const { return Manager()->LockMonitor(); }
    CUser* Local(uint32_t i) const { return Manager()->LocalUsers()[i]; }
    // Indices of the active users, in list order.
    std::vector<int32_t> ActiveIndices() const;
    // Bit i set when local user i has the flag.
    uint32_t LocalsWith(uint8_t flag) const;
    // Each local user's profile reports the state (-1: the user has no profile).
    void SetSignInStates(const std::vector<int32_t>& states);
    bool Send(int32_t source, const Delegate& message);

    // The framework stage as the flow's tracker hears it; a flow system is made on first use.
    void EnterStage(int32_t stage);

    std::vector<std::string> announced;
    test_support::OnlineLayerRecorder online;

private:
    UserSystem* system_ = nullptr;
    AnnouncementRecorder* recorder_ = nullptr;
    bool ownsClassTable_ = false;
    FrameworkProjectValues savedProject_{};
    FrameworkDebugSettings savedDebug_{};
};

} // namespace user_tests
