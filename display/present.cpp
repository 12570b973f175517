#include "display/present.h"

#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/delayed_free.h"

void bdPresentFrame(uint32_t flags)
{
    if (!(flags & kPresentSkipDelayedFrees))
        bkFlushDelayedFrees(0);
    bkAdvanceFrameCounter();
}
