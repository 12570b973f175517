#pragma once
// The video players' display port for the life of a scope: the one the program installs
// (filled from the display), or another (null: none); the port before comes back after.

struct bdVideoDisplayPort;

namespace test_support {

class ScopedVideoDisplayPort {
public:
    // The program's port.
    ScopedVideoDisplayPort();
    explicit ScopedVideoDisplayPort(const bdVideoDisplayPort* port);
    ~ScopedVideoDisplayPort();
    ScopedVideoDisplayPort(const ScopedVideoDisplayPort&) = delete;
    ScopedVideoDisplayPort& operator=(const ScopedVideoDisplayPort&) = delete;

private:
    const bdVideoDisplayPort* previous_;
};

} // namespace test_support
