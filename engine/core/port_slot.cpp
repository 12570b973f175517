#include "engine/core/port_slot.h"

#include "platform/kernel/log/messages.h"

void StandInNotice::Tell(const char* call, const char* subsystem, const char* notDone)
{
    // Several threads may call a stand-in at once: only the first to get here writes.
    if (told_.exchange(true, std::memory_order_relaxed))
        return;
    bkMessage("%s: %s is not built; %s\n", call, subsystem, notDone);
}
