#pragma once
// The lighting half of a mode's contexts: the mode's lights, switched on and off as a group,
// and an ambient colour. One context at a time is handed to the light system.

#include "display/device/device_lights.h"
#include "engine/core/blend_curves.h"
#include "engine/core/ref_counted.h"

#include <cstdint>

class CQLightingContext;

// Light entry flags.
constexpr uint32_t kLightKept = 0x01;
constexpr uint32_t kLightWantsRecordFlag = 0x02;
constexpr uint32_t kLightSwitchedOn = 0x04;
constexpr uint32_t kLightRecordFlag = 4;

// The light system's record of one light: the device light it fills, and whether the light
// system holds it.
struct alignas(16) LightRecord {
    DeviceLight light;
    int32_t linked;  // 1 while the light system holds it
};

class LightEntry {
public:
    LightEntry();
    virtual ~LightEntry();
    LightEntry(const LightEntry&) = delete;
    LightEntry& operator=(const LightEntry&) = delete;

    virtual void Update(float /*step*/) {}

    void AddRef() { ++refCount_; }
    // Destroys the entry at 1 and answers 0; else the new count.
    int32_t Release();
    int32_t RefCount() const { return refCount_; }
    CQLightingContext* Context() const { return context_; }
    bool IsOn() const { return (flags & kLightSwitchedOn) != 0; }

    LightRecord record;
    uint32_t flags = 0;

private:
    friend class CQLightingContext;
    void Unlink();
    void LinkFront(LightEntry* head);

    int32_t refCount_ = 1;
    LightEntry* next_;
    LightEntry* prev_;
    CQLightingContext* context_ = nullptr;
};

// A new entry when none is given; the record is handed to the light system.
LightEntry* CreateLight(LightEntry* entry, uint32_t flags);
// Takes the entry out of its context; answers the release's result, or its count when in none.
int32_t RemoveFromContext(LightEntry* entry);

class CQLightingContext : public CQNamedRefCounted {
public:
    static constexpr float kDefaultAmbient = 100.0f;

    explicit CQLightingContext(const char* name = "CQLightingContext");
    ~CQLightingContext() override;

    // An entry already in a list is refused with a message (null answered).
    LightEntry* SetLight(LightEntry* entry, uint32_t flags, int noSwitch);
    int32_t RemoveLight(LightEntry* entry);
    void SwitchLight(LightEntry* entry, int on);
    void SwitchAllOff();
    // Starts a blend of the ambient colour from its current value; kind 5 or duration 0 at once.
    void SetAmbient(float r, float g, float b, int kind, float duration);
    void Update(float step);
    void Apply();
    void Withdraw();

    int OnCount() const;
    int OffCount() const;
    LightEntry* FirstOn() const;
    LightEntry* FirstOff() const;

    static void RegisterClass();

    int32_t applied = 0;
    float ambientEnd[3] = {};
    float ambientStart[3] = {};
    float ambientDuration = 0.0f;
    float ambientElapsed = 0.0f;
    int32_t ambientKind = 0;
    float ambient[3] = {kDefaultAmbient, kDefaultAmbient, kDefaultAmbient};

private:
    LightEntry onHead_;
    LightEntry offHead_;
};

// The applied context (no reference held).
extern CQLightingContext* g_appliedLightingContext;
