#pragma once
// The light system over the device lights: the lighting contexts' records are device lights,
// made, switched and freed here, and the lit shaders read the switched-on ones through the
// display's light source. The engine's start-up installs both.

#include "display/shaders/lighting.h"
#include "engine/core/light_stand_in.h"

struct DeviceLight;

class DeviceLightPort : public LightPort {
public:
    void InitLight(void* lightRecord, uint32_t flags) override;
    void DeleteLight(void* lightRecord) override;
    void SetLightActive(void* lightRecord, int on) override;
    void SetAmbientLight(int r, int g, int b) override;
    void SetShadowLight(void* lightRecord) override;
};

// The device light a lighting context's record holds.
DeviceLight* DeviceLightOf(void* lightRecord);

// The shaders' view of a device light: kinds match; a directional light shines along the
// negated direction towards it; a spot keeps the cosines of its half angles, outer first.
bdLight ShaderLightOf(const DeviceLight& light);

// The light source that hands the switched-on device lights to the shaders, in the order
// they were switched on, and the device's ambient colour.
const bdLightSource& DeviceLightSource();
