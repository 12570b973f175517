#include "display/device/device_listeners.h"

namespace {

struct ListenerList {
    const bdDeviceListener* listeners;
    int count;
};

// Outside the display record: the record is zero-filled when the display starts, after the
// start-up has set the lists.
ListenerList g_lists[kDeviceMomentCount] = {};

bool ValidMoment(bdDeviceMoment moment)
{
    return moment >= 0 && moment < kDeviceMomentCount;
}

} // namespace

void bdSetDeviceListeners(bdDeviceMoment moment, const bdDeviceListener* listeners, int count)
{
    if (!ValidMoment(moment))
        return;
    if (listeners == nullptr || count <= 0)
        g_lists[moment] = {};
    else
        g_lists[moment] = {listeners, count};
}

const bdDeviceListener* bdGetDeviceListeners(bdDeviceMoment moment, int* count)
{
    if (!ValidMoment(moment)) {
        if (count != nullptr)
            *count = 0;
        return nullptr;
    }
    if (count != nullptr)
        *count = g_lists[moment].count;
    return g_lists[moment].listeners;
}

void bdCallDeviceListeners(bdDeviceMoment moment)
{
    if (!ValidMoment(moment))
        return;
    const ListenerList list = g_lists[moment];
    for (int i = 0; i < list.count; ++i)
        list.listeners[i]();
}

void bdClearDeviceListeners()
{
    for (ListenerList& list : g_lists)
        list = {};
}
