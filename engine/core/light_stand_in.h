#pragma once
// The actor library's light system as the lighting contexts reach it: the contexts own the
// light records and pass them on. The composition root installs the light system's own
// port; without one no light reaches the scene.

#include <cstdint>

class LightPort {
public:
    virtual ~LightPort() = default;

    virtual void InitLight(void* /*lightRecord*/, uint32_t /*flags*/) {}
    virtual void DeleteLight(void* /*lightRecord*/) {}
    virtual void SetLightActive(void* /*lightRecord*/, int /*on*/) {}
    // 7-bit channels.
    virtual void SetAmbientLight(int /*r*/, int /*g*/, int /*b*/) {}
    // The light the next draws' stencil shadow volumes are cast from; null: none.
    virtual void SetShadowLight(void* /*lightRecord*/) {}
};

// The light system in use: the installed port, else the engine's own fallback.
LightPort& GetLightPort();
// Installs a port (null restores the fallback); returns the previous one.
LightPort* SetLightPort(LightPort* port);
