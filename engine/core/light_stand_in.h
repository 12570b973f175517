#pragma once
// The actor library's light system as the lighting contexts reach it: the contexts own the
// light records and pass them on. The engine's start-up installs the port over the device
// lights; a process that installs none gets the fallback, through which no light reaches the
// scene and each call says so once in the debug log.

#include "engine/core/port_slot.h"

#include <cstdint>

class LightPort {
public:
    virtual ~LightPort() = default;

    virtual void InitLight(void* lightRecord, uint32_t flags);
    virtual void DeleteLight(void* lightRecord);
    virtual void SetLightActive(void* lightRecord, int on);
    // 7-bit channels.
    virtual void SetAmbientLight(int r, int g, int b);
    // The light the next draws' stencil shadow volumes are cast from; null: none.
    virtual void SetShadowLight(void* lightRecord);

private:
    // Each call says once that it did nothing.
    StandInNotice initLight_;
    StandInNotice deleteLight_;
    StandInNotice setLightActive_;
    StandInNotice setAmbientLight_;
    StandInNotice setShadowLight_;
};

// The light system in use: the installed port, else the engine's own fallback.
LightPort& GetLightPort();
// Installs a port (null restores the fallback); returns the previous one.
LightPort* SetLightPort(LightPort* port);
