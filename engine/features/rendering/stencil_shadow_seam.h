#pragma once
// The actor library's stencil-shadow pass as the designers' features reach it: open the pass,
// start its shadow volumes, shade what they mark and close it, and the two components of the
// volumes' extrusion constant cExtrude. The fallback runs the actor library's own pass; tests
// install a recording port.

class StencilShadowPort {
public:
    virtual ~StencilShadowPort() = default;

    // Opens the pass (nothing when it is already open); the actor library's answer.
    virtual int Begin();
    // Render states for drawing the volumes, while the pass is open.
    virtual void BeginVolumes();
    // Shades the marked pixels with that alpha (0 to 255) while the pass is open; 0 when not.
    virtual int DrawShade(int alpha);
    // Restores the render states and closes the pass, while it is open.
    virtual void End();
    virtual void SetExtrudeX(float value);
    virtual void SetExtrudeY(float value);
};

StencilShadowPort& GetStencilShadowPort();
// Installs a port (null restores the fallback); returns the previous one.
StencilShadowPort* SetStencilShadowPort(StencilShadowPort* port);

// The first two components of cExtrude the shadow volumes are drawn with (the other two are
// 0), as the fallback stores them.
void GetStencilShadowExtrude(float out[2]);
