#include "framework/modes/platform_overlay_monitor.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/online/online_layer_stand_in.h"
#include "maths/dispatcher.h"

namespace {

PlatformOverlayMonitor* g_monitor = nullptr;

} // namespace

PlatformOverlayMonitor::PlatformOverlayMonitor()
{
    listener_ = new CMessageDispatcher(kHandlerCapacity, GetFrameworkAllocParams(kFrameworkAllocFlow), 0);
    listener_->AddHandler(OverlayStateQuery::TypeId(), &OnStateQuery, this);
    listener_->AddHandler(RequestGuideMessage::TypeId(), &OnRequestGuide, this);
    AddFrameworkEventListener(EventSourceOnline, listener_, 0);
    SendFrameworkEvent(EventSourceFlow, AddTaskMessage(this));
    g_monitor = this;
}

PlatformOverlayMonitor::~PlatformOverlayMonitor()
{
    SendFrameworkEvent(EventSourceFlow, RemoveTaskMessage(this));
    RemoveFrameworkEventListener(EventSourceOnline, listener_);
    delete listener_;
    listener_ = nullptr;
    if (g_monitor == this)
        g_monitor = nullptr;
}

int PlatformOverlayMonitor::IsBusy() const
{
    return OnlinePlatformOverlayFlag() != 0 ? 1 : 0;
}

void PlatformOverlayMonitor::Update()
{
    const int32_t open = IsBusy();
    if (open == lastSeen_)
        return;
    lastSeen_ = open;
    SendFrameworkEvent(EventSourceOnline,
                       PlatformOverlayMessage(open != 0 ? kPlatformOverlayOpened : kPlatformOverlayClosed));
}

void PlatformOverlayMonitor::OnStateQuery(const Delegate* message, void* context)
{
    int32_t* answer = static_cast<const OverlayStateQuery*>(message)->answer;
    if (answer != nullptr)
        *answer = static_cast<PlatformOverlayMonitor*>(context)->IsBusy() == 1 ? 0 : 1;
}

void PlatformOverlayMonitor::OnRequestGuide(const Delegate* message, void* context)
{
    const auto* request = static_cast<const RequestGuideMessage*>(message);
    static_cast<PlatformOverlayMonitor*>(context)->ShowGuide(request->user, request->value);
}

PlatformOverlayMonitor* CurrentPlatformOverlayMonitor()
{
    return g_monitor;
}

int PlatformOverlayMonitorBusy()
{
    return g_monitor != nullptr ? g_monitor->IsBusy() : 0;
}
