#include "support/video_display_port_scope.h"

#include "media/video/video_display_port.h"
#include "program/video_display_port.h"

namespace test_support {

ScopedVideoDisplayPort::ScopedVideoDisplayPort() : ScopedVideoDisplayPort(DisplayVideoPort()) {}

ScopedVideoDisplayPort::ScopedVideoDisplayPort(const bdVideoDisplayPort* port)
    : previous_(bdVideoSetDisplayPort(port))
{
}

ScopedVideoDisplayPort::~ScopedVideoDisplayPort()
{
    bdVideoSetDisplayPort(previous_);
}

} // namespace test_support
