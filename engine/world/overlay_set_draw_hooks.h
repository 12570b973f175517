#pragma once
// How a world's shown overlay sets are drawn over its scene. The world finds the sets (shown,
// enabled, in drawable sectors) in its set order; the overlay sets fill this with the draw that
// orders their overlays by the sets' draw layers and the overlays' priorities across sets. The
// first set made installs it; until then each set draws itself, in set order.

class CQBehaviour;
class CQMode_World;

class OverlaySetDrawPort {
public:
    virtual ~OverlaySetDrawPort() = default;

    virtual void DrawOverlaySets(CQMode_World* world);
};

OverlaySetDrawPort& GetOverlaySetDrawPort();
// Installs a port (null restores the fallback); returns the previous one.
OverlaySetDrawPort* SetOverlaySetDrawPort(OverlaySetDrawPort* port);
