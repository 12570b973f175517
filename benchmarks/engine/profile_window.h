#pragma once
// The frames a sampling profiler is to see. tools/wine-profile --window starts its profiler
// paused and names the profiler's control pipe in WENDRAL_PROFILE_CONTROL (and its answer pipe
// in WENDRAL_PROFILE_ACK): a window resumes sampling while it stands, so that setting a scene up
// stays out of the profile. Without those, a window does nothing.

#include <cstdio>
#include <cstdlib>

class ProfileWindow {
public:
    ProfileWindow() { Send("enable\n"); }
    ~ProfileWindow() { Send("disable\n"); }
    ProfileWindow(const ProfileWindow&) = delete;
    ProfileWindow& operator=(const ProfileWindow&) = delete;

private:
    static void Send(const char* command)
    {
        const char* control = std::getenv("WENDRAL_PROFILE_CONTROL");
        if (!control || !*control)
            return;
        if (FILE* out = std::fopen(control, "wb")) {
            std::fputs(command, out);
            std::fclose(out);
        }
        // The profiler answers once the command took effect: the window's work starts after it.
        const char* ack = std::getenv("WENDRAL_PROFILE_ACK");
        if (!ack || !*ack)
            return;
        if (FILE* in = std::fopen(ack, "rb")) {
            char answer[16];
            std::fgets(answer, sizeof answer, in);
            std::fclose(in);
        }
    }
};
