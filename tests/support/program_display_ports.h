#pragma once
// The display-side ports as the program's composition installs them (the display and texture
// ports' own code, the engine's output and device-light ports, the lit shaders' light source),
// in place of a fixture's recording ones, for the life of a scope. Installed before a world
// loads, so that its lights and textures are made through them, and inside a display session.

#include "display/shaders/lighting.h"
#include "engine/animation/actor_lights.h"
#include "engine/core/display_seam.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/render_hooks.h"
#include "engine/render/display_output_port.h"
#include "engine/resources/texture_seam.h"

namespace test_support {

class ProgramDisplayPorts {
public:
    ProgramDisplayPorts()
        : display_(SetDisplayPort(&displayPort_)), render_(SetRenderPort(&renderPort_)),
          lights_(SetLightPort(&lightPort_)), textures_(SetTexturePort(&texturePort_))
    {
        bdSetLightSource(&DeviceLightSource());
    }
    ~ProgramDisplayPorts()
    {
        bdSetLightSource(nullptr);
        SetTexturePort(textures_);
        SetLightPort(lights_);
        SetRenderPort(render_);
        SetDisplayPort(display_);
    }
    ProgramDisplayPorts(const ProgramDisplayPorts&) = delete;
    ProgramDisplayPorts& operator=(const ProgramDisplayPorts&) = delete;

private:
    DisplayPort displayPort_;
    DisplayOutputPort renderPort_;
    DeviceLightPort lightPort_;
    TexturePort texturePort_;
    DisplayPort* display_;
    RenderPort* render_;
    LightPort* lights_;
    TexturePort* textures_;
};

} // namespace test_support
