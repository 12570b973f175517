#pragma once
// What the render world asks of the behaviours above it: while at least one render world has
// its pipeline on, the class behind the prop's name is the render prop. The first such world
// asks for the switch, the last one to go for the plain prop back. The engine's start-up fills
// it with the render prop's registration; until then props stay plain.

class RenderPropClassPort {
public:
    virtual ~RenderPropClassPort() = default;

    virtual void RegisterRenderPropClass() {}
    virtual void RestoreDefaultPropClass() {}
};

RenderPropClassPort& GetRenderPropClassPort();
// Installs a port (null restores the fallback); returns the previous one.
RenderPropClassPort* SetRenderPropClassPort(RenderPropClassPort* port);
