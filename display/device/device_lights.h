#pragma once
// The fixed-function lights of the device and its ambient colour. Light records sit in one
// of two rings, enabled and disabled; each owns a device light index. Records are kept
// whether or not a device exists: the device receives them when it is created or reset
// (bRestoreLights). Colours are 0..127 a channel, 127 full. Main thread only.

#include <cstddef>
#include <cstdint>

#include "maths/maths_types.h"

// Light kinds.
constexpr int32_t kDeviceLightNone = 0;
constexpr int32_t kDeviceLightDirectional = 1;
constexpr int32_t kDeviceLightPoint = 2;
constexpr int32_t kDeviceLightSpot = 3;

// Light flags.
constexpr uint32_t kLightEnabled = 0x1;
constexpr uint32_t kLightOwnRecord = 0x2;   // made by bCreateLight, freed with the light
constexpr uint32_t kLightSpecular = 0x4;
constexpr uint32_t kLightColourPending = 0x8;
constexpr uint32_t kLightSignedColour = 0x20;

constexpr int32_t kDeviceLightIndices = 1000;  // device indices 0..999

struct DeviceLight {
    int32_t kind;
    DeviceLight* next;
    DeviceLight* previous;
    float specularFactor;     // kept with the light, not given to the device
    uint32_t flags;
    int32_t red, green, blue;
    int32_t deviceIndex;
    Vector3 vectorA;          // directional: towards the light; point and spot: position
    Vector3 vectorB;          // directional: A normalised; point: attenuation, 1 / attenuation; spot: target - A
    Vector3 vectorC;          // spot: B normalised
    float spotAttenuation;
    float spotOuterAngle;     // radians, the full cone
    float cosHalfOuter;
    float cosHalfInner;
};

// 100 bytes at 4-byte pointers.
constexpr size_t DeviceLightSize(size_t pointerWidth)
{
    auto up = [](size_t at, size_t align) { return (at + align - 1) / align * align; };
    size_t at = up(4, pointerWidth) + 2 * pointerWidth;  // kind, next, previous
    at += 4 * 6 + 3 * 16 + 4 * 4;                        // factor, flags, colour, index; vectors; spot
    return up(at, pointerWidth);
}
static_assert(DeviceLightSize(4) == 100);
static_assert(DeviceLightSize(sizeof(void*)) == sizeof(DeviceLight));

// Empties both rings; the ambient colour goes back to (30, 30, 30). Returns 1.
int bInitLights();
void bShutdownLights();

// With a record, its flags become `flags`; without, a record is allocated (flag 0x2). Null
// when allocation fails or all 1000 device indices are taken.
DeviceLight* bCreateLight(DeviceLight* light, uint32_t flags);
// The light, or null when its record was freed.
DeviceLight* bDestroyLight(DeviceLight* light);

void bSetDirectionalLight(DeviceLight* light, const Vector3& direction);
void bSetPointLight(DeviceLight* light, const Vector3& position, float attenuation);
void bSetSpotLight(DeviceLight* light, const Vector3& position, const Vector3& target, float attenuation,
                   float outerAngle, float innerAngle);
void bSetLightColour(DeviceLight* light, int32_t red, int32_t green, int32_t blue);
void bSetLightSpecular(DeviceLight* light, float factor);
void bSetLightFlags(DeviceLight* light, uint32_t values, uint32_t mask);
// Enabling beyond bdMaxActiveLights leaves the light disabled.
void bSetLightEnabled(DeviceLight* light, int enable);
int bEnabledLightCount();
// The first light of the enabled ring (the earliest enabled), null when none is on.
DeviceLight* bFirstEnabledLight();

void bSetAmbientLight(int32_t red, int32_t green, int32_t blue);
void bGetAmbientLight(int32_t* red, int32_t* green, int32_t* blue);
// Render state 139 from the ambient colour: a channel above 127 is 255, others doubled.
void bApplyAmbientLight();
void bSetShadowLight(DeviceLight* light);
DeviceLight* bGetShadowLight();

// Every light and the ambient colour to the device (after its creation or a reset).
void bRestoreLights();
void bUploadLight(const DeviceLight* light);
void bEnableDeviceLight(const DeviceLight* light);
// The smallest device index that no light holds; 1000 when all are taken.
int32_t bAssignLightIndex();

// Device lights that may be on at once: the device's limit, 32 before a device exists.
uint32_t bdMaxActiveLights();
