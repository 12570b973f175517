#include "framework/base/notification_state.h"

namespace {

NotificationState gNotificationState;

} // namespace

int SetNotificationState(int32_t shown, int32_t code)
{
    gNotificationState.shown = shown;
    gNotificationState.code = code;
    ++gNotificationState.requests;
    return code != 1 ? 1 : 0;
}

const NotificationState& GetNotificationState()
{
    return gNotificationState;
}

void ResetNotificationState()
{
    gNotificationState = NotificationState{};
}
