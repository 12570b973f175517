#pragma once
// The stretches of work a sampling profiler is to see. tools/wine-profile --window starts its
// profiler paused and names the profiler's control pipe in WENDRAL_PROFILE_CONTROL and its answer
// pipe in WENDRAL_PROFILE_ACK: a window resumes sampling while it stands, so that setting a scene
// up stays out of the profile. Without those, a window does nothing.

#include <cstdio>
#include <cstdlib>

class ProfileWindow {
public:
    ProfileWindow() { Send("enable\n"); }
    ~ProfileWindow() { Send("disable\n"); }
    ProfileWindow(const ProfileWindow&) = delete;
    ProfileWindow& operator=(const ProfileWindow&) = delete;

private:
    struct Pipes {
        FILE* control = nullptr;
        FILE* ack = nullptr;
        Pipes()
        {
            const char* controlPath = std::getenv("WENDRAL_PROFILE_CONTROL");
            const char* ackPath = std::getenv("WENDRAL_PROFILE_ACK");
            if (!controlPath || !*controlPath || !ackPath || !*ackPath)
                return;
            control = std::fopen(controlPath, "wb");
            ack = std::fopen(ackPath, "rb");
        }
    };

    // The pipes are opened once and kept: opening them for every window would run through
    // enough of Wine to push a short window's data out of the caches.
    static void Send(const char* command)
    {
        static Pipes pipes;
        if (!pipes.control || !pipes.ack)
            return;
        std::fputs(command, pipes.control);
        std::fflush(pipes.control);
        // The profiler answers once the command took effect: the window's work starts after it.
        char answer[16];
        if (!std::fgets(answer, sizeof answer, pipes.ack))
            pipes.ack = nullptr;
    }
};
