#pragma once
// The online directory as tests use it: a process of its own on a free port of 127.0.0.1,
// ended when the object goes; and a scope that starts the online service against it (with
// the start-up record set through the service's seam and put back after).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/process.h"

namespace test_support {

class OnlineDirectoryProcess {
public:
    // Starts the directory and waits (bounded) until it takes connections; false when it
    // did not come up.
    bool Start();
    void Stop();
    bool Running() const { return port_ != 0; }
    uint16_t Port() const { return port_; }

private:
    std::unique_ptr<ChildProcess> process_;
    uint16_t port_ = 0;
};

// A TCP port of 127.0.0.1 that nobody listens on right now.
uint16_t FreeLoopbackPort();

// SteamAPI_Init against the directory at `port` under `name`; SteamAPI_Shutdown and the
// default start-up record when it goes.
class OnlineServiceScope {
public:
    OnlineServiceScope(uint16_t port, const char* name);
    ~OnlineServiceScope();
    OnlineServiceScope(const OnlineServiceScope&) = delete;
    OnlineServiceScope& operator=(const OnlineServiceScope&) = delete;

    bool Started() const { return started_; }
    // Another identity of this process in the same directory: its index, or -1.
    int AddIdentity(const char* name);

private:
    uint16_t port_;
    bool started_;
};

// Runs SteamAPI_RunCallbacks for `identity` until `done` holds (bounded); the identity
// selected before is selected again after.
bool PumpUntil(int identity, const std::function<bool()>& done);
// Runs the dispatch of each identity in turn until `done` holds (bounded).
bool PumpAllUntil(const std::function<bool()>& done);

} // namespace test_support
