#pragma once
// How timed alterations reach the animated channels of overlays and lights: an overlay
// behaviour (kind 23), an overlay set (kind 24, through the overlay it carries) or a light
// behaviour (kind 17) answers its channel record. A stand-in until the overlays and lights are
// built: no behaviour has channels, alterations do nothing, and each call says so once in the
// debug log.

#include "engine/core/port_slot.h"
class CQBehaviour;
struct LightChannels;
struct OverlayChannels;

class AlterationTargetPort {
public:
    virtual ~AlterationTargetPort() = default;

    virtual OverlayChannels* OverlayChannelsOf(CQBehaviour* overlay);
    virtual OverlayChannels* OverlaySetChannelsOf(CQBehaviour* overlaySet);
    virtual LightChannels* LightChannelsOf(CQBehaviour* light);

private:
    // Each call says once that it did nothing.
    StandInNotice overlayChannelsOf_;
    StandInNotice overlaySetChannelsOf_;
    StandInNotice lightChannelsOf_;
};

AlterationTargetPort& GetAlterationTargetPort();
// Installs a port (null restores the fallback); returns the previous one.
AlterationTargetPort* SetAlterationTargetPort(AlterationTargetPort* port);
