#pragma once
// How the render world's pipeline makes its viewport manager in its block: the behaviours
// above fill it with the viewport-manager behaviour, which takes the world's shared designer
// data (ec_stock_viewport_manager) and its data stage as it is built. Until they do, the
// pipeline's manager is the back end's plain one, without designer data.

#include "engine/render/viewport_manager.h"

#include <cstdint>
#include <new>

class CQMode_World;

class PipelineViewportPort {
public:
    virtual ~PipelineViewportPort() = default;

    virtual uint32_t ManagerSize() { return uint32_t(sizeof(korvex::engine::render::ViewportManager)); }
    virtual uint32_t ManagerAlignment() { return uint32_t(alignof(korvex::engine::render::ViewportManager)); }
    // Constructs the manager in storage of ManagerSize bytes at ManagerAlignment.
    virtual korvex::engine::render::ViewportManager* Construct(void* storage, CQMode_World* /*world*/)
    {
        return new (storage) korvex::engine::render::ViewportManager();
    }
    // Destroys one this port constructed, leaving its storage.
    virtual void Destroy(korvex::engine::render::ViewportManager* manager) { manager->~ViewportManager(); }
};

PipelineViewportPort& GetPipelineViewportPort();
// Installs a port (null restores the fallback); returns the previous one.
PipelineViewportPort* SetPipelineViewportPort(PipelineViewportPort* port);
