#pragma once
// System controllers: the small engines a system keeps in its controllers array (aerofoils,
// pushers, torque motors, gearboxes, steering, brakes...). This holds their record, their
// curves and destruction; the per-type work comes with the controllers' own step.

#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

struct SimActor;

// Controller flags.
constexpr uint32_t kSimControllerEnabled = 0x1;
constexpr uint32_t kSimControllerOwnsCurves = 0x2;

// Controller types a system's scaling reads.
constexpr uint32_t kSimControllerAerofoil = 0;
constexpr uint32_t kSimControllerTorque = 3;
constexpr uint32_t kSimControllerGearbox = 4;

using SimCurveFunction = float(float x, const float* points);

// A curve of (x, y) points (ascending x), or a function with flag 0x1; its values are scaled.
struct SimCurve {
    float scale;
    uint32_t flags;
    int32_t pointCount;
    SimCurveFunction* function;
    const float* points;
    float firstX;
    float lastX;
    float smallestY;   // times the scale
    float largestY;    // times the scale
};

// The typed views of the parameter blocks that hold pointers (the rest are floats and words).
struct SimAerofoilParams {
    float factorA;
    float factorB;
    float pressureFactor;
    float reserved0;
    alignas(16) Vector3 chordAxis;
    alignas(16) Vector3 pressureAxis;
    SimCurve* liftCurve;
    SimCurve* dragCurve;
};

struct SimGearboxParams {
    alignas(16) Vector3 axles[4];
    float throttle;
    int32_t gearCount;
    int32_t currentGear;
    uint32_t flags;
    float finalRatio;
    float upShiftSpeed;
    float downShiftSpeed;
    float engineSpeed;
    float differential;
    int32_t driveLayout;
    float skidLimit;
    uint32_t reserved0;
    float ratios[8];
    SimActor* wheels[4];
    SimCurve* torqueCurve;
};

// 176 bytes of parameters laid out by type at width 4; the blocks with pointers grow with them.
constexpr size_t kSimControllerParamBytes = 176;
union SimControllerParams {
    alignas(16) float values[kSimControllerParamBytes / 4];
    SimAerofoilParams aerofoil;
    SimGearboxParams gearbox;
};
static_assert(sizeof(SimControllerParams) >= kSimControllerParamBytes);

struct SimSystemController {
    uint32_t flags;
    uint32_t type;
    void* owner;
    uint32_t nameKey;
    alignas(16) Vector3 localPosition;
    alignas(16) Quaternion localOrientation;
    SimActor* body;
    SimSystemController* next;
    uint32_t reserved[2];
    SimControllerParams params;
};

// Frees the controller's curves when it owns them (an aerofoil's two, a gearbox's torque curve),
// then the record.
void simDestroyController(SimSystemController* controller);
