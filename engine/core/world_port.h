#pragma once
// The world system as the engine core reaches it: its start-up and shutdown, the world
// modes the boot settings name, the global culling thresholds and the buffer of visible
// lights. The composition root installs the world system's own port; without one the
// system starts as if empty, and a world or world class that is asked for is not loaded,
// which the fallback says once per kind of request.

#include <cstdint>

class WorldPort {
public:
    virtual ~WorldPort() = default;

    virtual void ConfigureWorldSystem() {}
    // 1 when the world system started.
    virtual int InitWorldSystem() { return 1; }
    virtual void ShutdownWorldSystem() {}
    // The class the world modes are made of.
    virtual void SetWorldClassName(const char* className);
    // Finds or creates the world mode of a world (folder may be null).
    virtual void FindOrCreateWorld(const char* name, const char* folder, int creationMode);
    virtual void SetGlobalCulling(float /*screenArea*/, float /*innerRadiusSqr*/, float /*outerRadiusSqr*/) {}
    virtual void AllocVisibleLights(int /*count*/) {}
    virtual void FreeVisibleLights() {}

private:
    bool toldNoWorldClass_ = false;
    bool toldNoWorld_ = false;
};

// The world system in use: the installed port, else the engine's own fallback.
WorldPort& GetWorldPort();
// Installs a port (null restores the fallback); returns the previous one.
WorldPort* SetWorldPort(WorldPort* port);
