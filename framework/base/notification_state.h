#pragma once
// The screen-dialog notification entry. It shows nothing in this build; it keeps the last
// state asked for so that whoever shows notifications later (and the tests) can see it.

#include <cstdint>

struct NotificationState {
    int32_t shown = 0;
    int32_t code = 0;
    uint32_t requests = 0;  // how many times a state was asked for
};

// Keeps the state; answers whether code is not 1.
int SetNotificationState(int32_t shown, int32_t code);
// The last state asked for.
const NotificationState& GetNotificationState();
// Back to nothing asked for (tests restore the process with it).
void ResetNotificationState();
