#include "engine/animation/actor_lights.h"

#include "display/device/device_lights.h"
#include "engine/core/lighting_context.h"

namespace {

// The shaders take at most a few lights of each kind; a set this large is never cut short.
constexpr int kShaderLightCapacity = 32;

bdLight g_shaderLights[kShaderLightCapacity];
int g_shaderLightCount = 0;

// The switched-on lights converted afresh whenever the shaders start walking them, so a
// light changed since the last draw is read as it is now.
const bdLight* NextShaderLight(const bdLight* previous)
{
    if (previous == nullptr) {
        g_shaderLightCount = 0;
        const DeviceLight* shadow = bGetShadowLight();
        const bdLight* shadowing = nullptr;
        for (const DeviceLight* at = bFirstEnabledLight(); at != nullptr && g_shaderLightCount < kShaderLightCapacity;
             at = at->next) {
            if ((at->flags & kLightEnabled) == 0)
                break;  // back at the ring's head
            g_shaderLights[g_shaderLightCount] = ShaderLightOf(*at);
            if (at == shadow)
                shadowing = &g_shaderLights[g_shaderLightCount];
            ++g_shaderLightCount;
        }
        bdSetShadowingLight(shadowing);
        return g_shaderLightCount > 0 ? &g_shaderLights[0] : nullptr;
    }
    const long next = previous - g_shaderLights + 1;
    return next > 0 && next < g_shaderLightCount ? &g_shaderLights[next] : nullptr;
}

void ReadDeviceAmbient(int* red, int* green, int* blue)
{
    int32_t r = 0, g = 0, b = 0;
    bGetAmbientLight(&r, &g, &b);
    *red = r;
    *green = g;
    *blue = b;
}

const bdLightSource kDeviceLightSource{NextShaderLight, ReadDeviceAmbient};

} // namespace

DeviceLight* DeviceLightOf(void* lightRecord)
{
    return lightRecord != nullptr ? &static_cast<LightRecord*>(lightRecord)->light : nullptr;
}

bdLight ShaderLightOf(const DeviceLight& light)
{
    bdLight out{};
    out.type = light.kind;
    out.red = light.red;
    out.green = light.green;
    out.blue = light.blue;
    switch (light.kind) {
    case kDeviceLightDirectional:
        out.direction[0] = -light.vectorB.x;
        out.direction[1] = -light.vectorB.y;
        out.direction[2] = -light.vectorB.z;
        break;
    case kDeviceLightPoint:
        out.position[0] = light.vectorA.x;
        out.position[1] = light.vectorA.y;
        out.position[2] = light.vectorA.z;
        out.attenuation = light.vectorB.x;
        break;
    case kDeviceLightSpot:
        out.position[0] = light.vectorA.x;
        out.position[1] = light.vectorA.y;
        out.position[2] = light.vectorA.z;
        out.direction[0] = light.vectorC.x;
        out.direction[1] = light.vectorC.y;
        out.direction[2] = light.vectorC.z;
        out.attenuation = light.spotAttenuation;
        out.cone[0] = light.cosHalfOuter;
        out.cone[1] = light.cosHalfInner;
        break;
    default:
        break;
    }
    return out;
}

const bdLightSource& DeviceLightSource()
{
    return kDeviceLightSource;
}

void DeviceLightPort::InitLight(void* lightRecord, uint32_t flags)
{
    if (lightRecord != nullptr)
        bCreateLight(DeviceLightOf(lightRecord), flags);
}

void DeviceLightPort::DeleteLight(void* lightRecord)
{
    if (lightRecord != nullptr)
        bDestroyLight(DeviceLightOf(lightRecord));
}

void DeviceLightPort::SetLightActive(void* lightRecord, int on)
{
    if (lightRecord != nullptr)
        bSetLightEnabled(DeviceLightOf(lightRecord), on);
}

void DeviceLightPort::SetAmbientLight(int r, int g, int b)
{
    bSetAmbientLight(r, g, b);
}

void DeviceLightPort::SetShadowLight(void* lightRecord)
{
    bSetShadowLight(DeviceLightOf(lightRecord));
}
