#pragma once
// The flow's global monitor: it watches the platform's own overlay, which the online layer
// reports open or closed. While the overlay is open the monitor is busy, and the menus and the
// players' input hold back; each opening and closing is announced once on the online source,
// from the monitor's frame task. It also hears the users' requests for the platform's guide.
// At most one monitor exists at a time.

#include "framework/base/framework_services.h"
#include "framework/menu/flow_components_stand_in.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;

class PlatformOverlayMonitor : public FlowComponent, public FrameTask {
public:
    static constexpr uint32_t kHandlerCapacity = 3;

    // Joins the online source and the flow's frame tasks; becomes the monitor.
    PlatformOverlayMonitor();
    ~PlatformOverlayMonitor() override;
    PlatformOverlayMonitor(const PlatformOverlayMonitor&) = delete;
    PlatformOverlayMonitor& operator=(const PlatformOverlayMonitor&) = delete;

    // 1 while the platform overlay is open.
    int IsBusy() const;
    // Announces a change of the overlay since the last frame.
    void Update() override;
    // A guide asked for by the user (RequestGuideMessage): this platform has none to show.
    virtual void ShowGuide(CUser* /*user*/, int32_t /*value*/) {}
    // The state last announced (0 closed, until a change is seen).
    int32_t LastSeen() const { return lastSeen_; }

private:
    static void OnStateQuery(const Delegate* message, void* context);
    static void OnRequestGuide(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    int32_t lastSeen_ = 0;
};

// The monitor there is now, or null.
PlatformOverlayMonitor* CurrentPlatformOverlayMonitor();
// 0 without a monitor, else its busy answer.
int PlatformOverlayMonitorBusy();
