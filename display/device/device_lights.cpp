#include "display/device/device_lights.h"

#include <d3d9.h>

#include <cmath>
#include <cstring>

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr int32_t kFullChannel = 127;
constexpr int32_t kDefaultAmbient = 30;
constexpr float kDefaultSpecularFactor = 0.5f;
constexpr float kLightRange = 1000000.0f;
constexpr float kLightFalloff = 1.0f;
constexpr uint32_t kLightAlignment = 16;
constexpr uint32_t kFallbackMaxLights = 32;
constexpr uint32_t kAmbientAlpha = 0xFF000000u;

// Ring heads: a head alone points to itself.
DeviceLight g_enabled{};
DeviceLight g_disabled{};
int g_enabledCount = 0;
int32_t g_ambient[3] = {kDefaultAmbient, kDefaultAmbient, kDefaultAmbient};
DeviceLight* g_shadowLight = nullptr;

void MakeEmpty(DeviceLight* head)
{
    head->next = head->previous = head;
}

void Unlink(DeviceLight* light)
{
    light->previous->next = light->next;
    light->next->previous = light->previous;
    light->next = light->previous = light;
}

void Append(DeviceLight* head, DeviceLight* light)
{
    light->previous = head->previous;
    light->next = head;
    head->previous->next = light;
    head->previous = light;
}

bool RingHolds(DeviceLight* head, int32_t index)
{
    for (DeviceLight* at = head->next; at != head; at = at->next)
        if (at->deviceIndex == index)
            return true;
    return false;
}

// A channel's entry in a 256-entry table: twice the channel, kept inside the table.
int TableEntry(int32_t channel)
{
    const int32_t entry = channel * 2;
    return entry < 0 ? 0 : entry >= kColourTableSize ? kColourTableSize - 1 : entry;
}

D3DVECTOR ToD3D(const Vector3& v)
{
    return D3DVECTOR{v.x, v.y, v.z};
}

void UploadPendingColour(DeviceLight* light)
{
    light->flags &= ~kLightColourPending;
}

uint32_t AmbientByte(int32_t channel)
{
    return channel > kFullChannel ? 255u : uint32_t(channel < 0 ? 0 : channel * 2);
}

} // namespace

uint32_t bdMaxActiveLights()
{
    const uint32_t limit = bdDisplay().maxActiveLights;
    return limit > 0 ? limit : kFallbackMaxLights;
}

int bInitLights()
{
    MakeEmpty(&g_enabled);
    MakeEmpty(&g_disabled);
    g_enabledCount = 0;
    g_ambient[0] = g_ambient[1] = g_ambient[2] = kDefaultAmbient;
    g_shadowLight = nullptr;
    return 1;
}

void bShutdownLights() {}

int32_t bAssignLightIndex()
{
    if (g_enabled.next == nullptr)
        bInitLights();
    for (int32_t i = 0; i < kDeviceLightIndices; ++i)
        if (!RingHolds(&g_disabled, i) && !RingHolds(&g_enabled, i))
            return i;
    return kDeviceLightIndices;
}

DeviceLight* bCreateLight(DeviceLight* light, uint32_t flags)
{
    const int32_t index = bAssignLightIndex();
    // Index 1000 is no device light: a light there could never be uploaded.
    if (index >= kDeviceLightIndices) {
        bkMessage("bCreateLight: all %d light indices are taken\n", kDeviceLightIndices);
        return nullptr;
    }
    if (light != nullptr) {
        std::memset(light, 0, sizeof *light);
        light->flags = flags;
    } else {
        light = static_cast<DeviceLight*>(
            bkAlloc(sizeof(DeviceLight), nullptr, kAllocKindRaw, kLightAlignment, __FILE__, __LINE__));
        if (light == nullptr) {
            bkMessage("bCreateLight: out of memory\n");
            return nullptr;
        }
        std::memset(light, 0, sizeof *light);
        light->flags = flags | kLightOwnRecord;
    }
    light->flags &= ~kLightEnabled;  // it starts in the disabled ring
    light->kind = kDeviceLightNone;
    light->red = light->green = light->blue = kFullChannel;
    Append(&g_disabled, light);
    light->deviceIndex = index;
    light->specularFactor = kDefaultSpecularFactor;
    return light;
}

DeviceLight* bDestroyLight(DeviceLight* light)
{
    bSetLightEnabled(light, 0);
    Unlink(light);
    if (g_shadowLight == light)
        g_shadowLight = nullptr;
    if ((light->flags & kLightOwnRecord) != 0) {
        bkFree(light, 1);
        return nullptr;
    }
    return light;
}

void bSetDirectionalLight(DeviceLight* light, const Vector3& direction)
{
    light->kind = kDeviceLightDirectional;
    light->vectorA = direction;
    bVectorNormaliseFast(&light->vectorB, direction);
    light->vectorA.w = 0.0f;
    light->vectorB.w = 0.0f;
    UploadPendingColour(light);
    bUploadLight(light);
}

void bSetPointLight(DeviceLight* light, const Vector3& position, float attenuation)
{
    light->kind = kDeviceLightPoint;
    light->vectorA = position;
    light->vectorB = {attenuation, attenuation != 0.0f ? 1.0f / attenuation : 0.0f, 0.0f, 0.0f};
    UploadPendingColour(light);
    bUploadLight(light);
}

void bSetSpotLight(DeviceLight* light, const Vector3& position, const Vector3& target, float attenuation,
                   float outerAngle, float innerAngle)
{
    light->kind = kDeviceLightSpot;
    light->vectorA = position;
    light->vectorB = {target.x - position.x, target.y - position.y, target.z - position.z, 0.0f};
    bVectorNormaliseFast(&light->vectorC, light->vectorB);
    light->vectorC.w = 0.0f;
    light->spotAttenuation = attenuation;
    light->spotOuterAngle = outerAngle;
    light->cosHalfOuter = std::cos(outerAngle * 0.5f);
    light->cosHalfInner = std::cos(innerAngle * 0.5f);
    UploadPendingColour(light);
    bUploadLight(light);
}

void bSetLightColour(DeviceLight* light, int32_t red, int32_t green, int32_t blue)
{
    light->red = red;
    light->green = green;
    light->blue = blue;
    if (light->kind != kDeviceLightNone)
        bUploadLight(light);
    else
        light->flags |= kLightColourPending;
}

void bSetLightSpecular(DeviceLight* light, float factor)
{
    light->specularFactor = factor;
    bUploadLight(light);
}

void bSetLightFlags(DeviceLight* light, uint32_t values, uint32_t mask)
{
    light->flags = (light->flags & ~mask) | (values & mask);
    bUploadLight(light);
}

void bSetLightEnabled(DeviceLight* light, int enable)
{
    const bool on = (light->flags & kLightEnabled) != 0;
    if (on == (enable != 0))
        return;
    if (enable != 0) {
        if (uint32_t(g_enabledCount) >= bdMaxActiveLights())
            return;  // stays where it is, disabled
        Unlink(light);
        Append(&g_enabled, light);
        light->flags |= kLightEnabled;
        ++g_enabledCount;
    } else {
        Unlink(light);
        --g_enabledCount;
        light->flags &= ~kLightEnabled;
        Append(&g_disabled, light);
    }
    bEnableDeviceLight(light);
}

int bEnabledLightCount()
{
    return g_enabledCount;
}

DeviceLight* bFirstEnabledLight()
{
    if (g_enabled.next == nullptr || g_enabled.next == &g_enabled)
        return nullptr;
    return g_enabled.next;
}

void bUploadLight(const DeviceLight* light)
{
    IDirect3DDevice9* device = bdGetDevice();
    if (device == nullptr || light->deviceIndex < 0 || light->deviceIndex >= kDeviceLightIndices)
        return;
    const bdDisplayRecord& d = bdDisplay();
    const bool signedColour = (light->flags & kLightSignedColour) != 0;
    const float* table = signedColour ? d.signedUnitFloat : d.unitFloat;
    D3DLIGHT9 out;
    std::memset(&out, 0, sizeof out);
    out.Diffuse = {table[TableEntry(light->red)], table[TableEntry(light->green)], table[TableEntry(light->blue)],
                   1.0f};
    if ((light->flags & kLightSpecular) != 0 && !signedColour)
        out.Specular = {d.unitFloat[TableEntry(light->red)], d.unitFloat[TableEntry(light->green)],
                        d.unitFloat[TableEntry(light->blue)], 1.0f};
    switch (light->kind) {
    case kDeviceLightDirectional:
        out.Type = D3DLIGHT_DIRECTIONAL;
        out.Direction = D3DVECTOR{-light->vectorA.x, -light->vectorA.y, -light->vectorA.z};
        break;
    case kDeviceLightPoint:
        out.Type = D3DLIGHT_POINT;
        out.Position = ToD3D(light->vectorA);
        out.Range = kLightRange;
        out.Falloff = kLightFalloff;
        out.Attenuation1 = light->vectorB.x;
        break;
    case kDeviceLightSpot:
        out.Type = D3DLIGHT_SPOT;
        out.Position = ToD3D(light->vectorA);
        out.Direction = ToD3D(light->vectorB);
        out.Range = kLightRange;
        out.Falloff = kLightFalloff;
        out.Attenuation1 = light->spotAttenuation;
        out.Phi = light->spotOuterAngle;
        out.Theta = 0.0f;
        break;
    default:
        return;  // no kind yet: nothing to set
    }
    device->SetLight(DWORD(light->deviceIndex), &out);
}

void bEnableDeviceLight(const DeviceLight* light)
{
    IDirect3DDevice9* device = bdGetDevice();
    if (device == nullptr || light->deviceIndex < 0 || light->deviceIndex >= kDeviceLightIndices)
        return;
    device->LightEnable(DWORD(light->deviceIndex), (light->flags & kLightEnabled) != 0 ? TRUE : FALSE);
}

void bSetAmbientLight(int32_t red, int32_t green, int32_t blue)
{
    g_ambient[0] = red;
    g_ambient[1] = green;
    g_ambient[2] = blue;
    bApplyAmbientLight();
}

void bGetAmbientLight(int32_t* red, int32_t* green, int32_t* blue)
{
    *red = g_ambient[0];
    *green = g_ambient[1];
    *blue = g_ambient[2];
}

void bApplyAmbientLight()
{
    IDirect3DDevice9* device = bdGetDevice();
    if (device == nullptr)
        return;
    const uint32_t value = kAmbientAlpha | AmbientByte(g_ambient[0]) << 16 | AmbientByte(g_ambient[1]) << 8 |
                           AmbientByte(g_ambient[2]);
    device->SetRenderState(D3DRS_AMBIENT, value);
}

void bSetShadowLight(DeviceLight* light)
{
    g_shadowLight = light;
}

DeviceLight* bGetShadowLight()
{
    return g_shadowLight;
}

void bRestoreLights()
{
    if (g_enabled.next == nullptr)
        bInitLights();
    for (DeviceLight* at = g_enabled.next; at != &g_enabled; at = at->next) {
        bUploadLight(at);
        bEnableDeviceLight(at);
    }
    for (DeviceLight* at = g_disabled.next; at != &g_disabled; at = at->next)
        bUploadLight(at);
    bApplyAmbientLight();
}
