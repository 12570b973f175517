#pragma once
// How timed alterations reach the animated channels of overlays and lights: an overlay
// behaviour (kind 23), an overlay set (kind 24, through the overlay it carries) or a light
// behaviour (kind 17) answers its channel record. The composition root installs the overlays'
// and lights' own port; until one is, no behaviour has channels and alterations do nothing.

class CQBehaviour;
struct LightChannels;
struct OverlayChannels;

class AlterationTargetPort {
public:
    virtual ~AlterationTargetPort() = default;

    virtual OverlayChannels* OverlayChannelsOf(CQBehaviour* /*overlay*/) { return nullptr; }
    virtual OverlayChannels* OverlaySetChannelsOf(CQBehaviour* /*overlaySet*/) { return nullptr; }
    virtual LightChannels* LightChannelsOf(CQBehaviour* /*light*/) { return nullptr; }
};

AlterationTargetPort& GetAlterationTargetPort();
// Installs a port (null restores the fallback); returns the previous one.
AlterationTargetPort* SetAlterationTargetPort(AlterationTargetPort* port);
