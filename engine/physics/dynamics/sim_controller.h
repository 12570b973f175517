#pragma once
// System controllers: the small engines a system keeps in its controllers array (aerofoils,
// pushers, torque motors, gearboxes, steering, brakes, speed forces, seeks and callbacks). A
// controller is attached to one body and runs in that body's force stage while the body is awake.
// This holds the record, the typed parameter records, the curves and the per-type updates.

#include "engine/collision/record_pointers.h"
#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

struct SimActor;
struct SimWorld;
struct SimJointRecord;

// Controller flags.
constexpr uint32_t kSimControllerEnabled = 0x1;
constexpr uint32_t kSimControllerOwnsCurves = 0x2;
// The record lives in the caller's storage: destruction leaves it in place.
constexpr uint32_t kSimControllerCallerStorage = 0x80000000;

// Controller types.
constexpr uint32_t kSimControllerAerofoil = 0;
constexpr uint32_t kSimControllerPush = 1;
constexpr uint32_t kSimControllerWorldPush = 2;
constexpr uint32_t kSimControllerTorque = 3;
constexpr uint32_t kSimControllerGearbox = 4;
constexpr uint32_t kSimControllerSteering = 5;
constexpr uint32_t kSimControllerBrakes = 6;
constexpr uint32_t kSimControllerSpeedForce = 7;
constexpr uint32_t kSimControllerSeek = 8;
constexpr uint32_t kSimControllerCallback = 9;
constexpr uint32_t kSimControllerTypeCount = 10;

// Gearbox flags.
constexpr uint32_t kSimGearboxAutomatic = 0x1;
constexpr uint32_t kSimGearboxDifferential = 0x2;
constexpr uint32_t kSimGearboxSpeedFromBody = 0x4;
constexpr uint32_t kSimGearboxNoDriveInAir = 0x8;
constexpr uint32_t kSimGearboxNoDriveSkidding = 0x10;
constexpr uint32_t kSimGearboxFrontPair = 0x20;     // layout 4: wheels 0 and 1 (else 2 and 3)
constexpr uint32_t kSimGearboxAllWheels = 0x40;     // layout 4, with 0x20: all four
constexpr uint32_t kSimGearboxWheelsWoken = 0x80;   // set once the throttle fell to 0
constexpr int32_t kSimGearboxLayoutChosen = 4;      // driven wheels chosen by 0x20 and 0x40
constexpr int32_t kSimGearboxMaxGears = 8;
constexpr int kSimControllerMaxWheels = 4;

// Steering, brakes, speed force and seek flags.
constexpr uint32_t kSimSteeringRateLimited = 0x1;
constexpr int32_t kSimBrakeModeAngularVelocity = 0;
constexpr int32_t kSimBrakeModeTorque = 1;
constexpr uint32_t kSimSpeedForceWorldAxes = 0x1;
constexpr uint32_t kSimSpeedForceAcrossAxis = 0x2;
constexpr uint32_t kSimSeekActive = 0x1;
constexpr uint32_t kSimSeekHorizontal = 0x10;

// Curve flag: the curve is a function of (x, points).
constexpr uint32_t kSimCurveFunction = 0x1;

using SimCurveFunction = float(float x, const float* points);
using SimControllerCallback = void(SimActor* body, float dt, void* userValue);

// A curve of (x, y) points (ascending x), or a function with flag 0x1; its values are scaled.
// The points belong to whoever made the curve.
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

// The parameter records by type. P is the form of a pointer field: CollPtr in the program,
// CollPointer32 for the 4-byte layout the records' used sizes are checked against. Each record
// ends with the reserved words up to its used size; `simControllerParamBytes` gives that size.

template <template <class> class P>
struct SimAerofoilParamsRecord {
    float factorA;
    float factorB;
    float pressureFactor;   // 0.5 × a × b, set with the parameters
    float reserved0;
    alignas(16) Vector3 chordAxis;
    alignas(16) Vector3 pressureAxis;
    P<SimCurve> liftCurve;
    P<SimCurve> dragCurve;
    uint32_t reserved1[2];
};

// Push (1), world push (2) and torque (3): an axis and a power.
template <template <class> class P>
struct SimPushParamsRecord {
    alignas(16) Vector3 axis;
    float power;
    uint32_t reserved0[7];
};

template <template <class> class P>
struct SimGearboxParamsRecord {
    alignas(16) Vector3 axles[kSimControllerMaxWheels];
    float throttle;
    int32_t gearCount;
    int32_t currentGear;
    uint32_t flags;
    float finalRatio;
    float upShiftSpeed;
    float downShiftSpeed;
    float engineSpeed;   // output, revolutions per minute
    float differential;
    int32_t driveLayout;
    float skidLimit;
    uint32_t reserved0;
    float ratios[kSimGearboxMaxGears];
    P<SimActor> wheels[kSimControllerMaxWheels];
    P<SimCurve> torqueCurve;
    uint32_t reserved1[3];
};

template <template <class> class P>
struct SimSteeringParamsRecord {
    float input;
    int32_t jointCount;
    uint32_t flags;
    float offset;
    float gain;
    float currentAngle;
    float targetAngle;
    float rate;   // radians per second
    int32_t wheelCount;
    uint32_t reserved0[3];
    P<SimJointRecord> joints[kSimControllerMaxWheels];
    P<SimActor> wheels[kSimControllerMaxWheels];
};

template <template <class> class P>
struct SimBrakesParamsRecord {
    alignas(16) Vector3 axles[kSimControllerMaxWheels];
    float power;
    uint32_t reserved0;
    int32_t wheelCount;
    int32_t mode;
    float gain;
    float cap;   // 0: none
    P<SimActor> wheels[kSimControllerMaxWheels];
    P<SimActor> referenceBody;
    uint32_t reserved1[3];
};

template <template <class> class P>
struct SimSpeedForceParamsRecord {
    alignas(16) Vector3 forceDirection;
    alignas(16) Vector3 speedAxis;
    float forceAtLowSpeed;
    float forceAtHighSpeed;
    float lowSpeed;
    float highSpeed;
    float power;
    uint32_t flags;
};

template <template <class> class P>
struct SimSeekParamsRecord {
    alignas(16) Vector3 target;
    uint32_t reserved0[2];
    float speed;
    uint32_t flags;
    uint32_t reserved1[6];
    float blend;
    uint32_t reserved2;
};

template <template <class> class P>
struct SimCallbackParamsRecord {
    P<SimControllerCallback> function;
    P<void> userValue;
    uint32_t reserved0[2];
};

// 176 bytes of parameters at width 4; at width 8 the records with pointers grow, and the block
// with them. `values` is the plain float view of the first 176 bytes.
constexpr size_t kSimControllerParamBytes = 176;
template <template <class> class P>
union SimControllerParamsRecord {
    alignas(16) float values[kSimControllerParamBytes / 4];
    SimAerofoilParamsRecord<P> aerofoil;
    SimPushParamsRecord<P> push;   // types 1, 2 and 3
    SimGearboxParamsRecord<P> gearbox;
    SimSteeringParamsRecord<P> steering;
    SimBrakesParamsRecord<P> brakes;
    SimSpeedForceParamsRecord<P> speedForce;
    SimSeekParamsRecord<P> seek;
    SimCallbackParamsRecord<P> callback;
};

using SimAerofoilParams = SimAerofoilParamsRecord<CollPtr>;
using SimPushParams = SimPushParamsRecord<CollPtr>;
using SimGearboxParams = SimGearboxParamsRecord<CollPtr>;
using SimSteeringParams = SimSteeringParamsRecord<CollPtr>;
using SimBrakesParams = SimBrakesParamsRecord<CollPtr>;
using SimSpeedForceParams = SimSpeedForceParamsRecord<CollPtr>;
using SimSeekParams = SimSeekParamsRecord<CollPtr>;
using SimCallbackParams = SimCallbackParamsRecord<CollPtr>;
using SimControllerParams = SimControllerParamsRecord<CollPtr>;
static_assert(sizeof(SimControllerParamsRecord<CollPointer32>) == kSimControllerParamBytes);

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

// The bytes of a type's parameter record at the given pointer width (4 or 8): at width 4 the
// figures 64, 48, 48, 48, 176, 80, 120, 56, 64, 16; 0 for a type above 9 or another width.
size_t simControllerParamBytes(uint32_t type, size_t pointerWidth);

// Makes a controller in the storage given (kept on destruction) or in a new "Simulation" block:
// type, flags and owner stored, no body, identity placement, then the parameters set. Null with
// a message when the block cannot be had.
SimSystemController* simCreateController(SimSystemController* storage, uint32_t type,
                                         const SimControllerParams* params, uint32_t flags, void* owner);
// Copies the type's parameter record (nothing for a type above 9); without a block the whole
// parameter block is zeroed. An aerofoil's pressure factor becomes 0.5 × a × b; a gearbox gets
// flags 0x20 and 0x40 (and so loses 0x80).
void simControllerSetParams(SimSystemController* controller, const SimControllerParams* params);
// Attaches the controller to the body at the placement given (identity for what is null), at the
// head of the body's list, waking the body; a controller already in the body's list only
// records the body.
void simControllerAttach(SimSystemController* controller, SimActor* body, const Vector3* localPosition,
                         const Quaternion* localOrientation);
// Takes the controller off its body's list (waking the body); nothing without a body.
void simControllerDetach(SimSystemController* controller);
// Detaches the controller, frees its curves when it owns them (an aerofoil's two, a gearbox's
// torque curve) and frees the record unless it lives in caller storage.
void simDestroyController(SimSystemController* controller);
// Sets the type's power-like value (power, throttle or steering input); wakes the body when the
// value changed (a steering also while its angle has not reached its target).
void simControllerSetPower(SimSystemController* controller, float value);
// Runs an enabled controller for one step of dt seconds.
void simControllerUpdate(SimSystemController* controller, float dt);
// Runs every controller of the body's list: the force stage's controller call.
void simRunBodyControllers(SimWorld* world, SimActor* body, float dt);

// Makes a curve in the storage given or a new "Simulation" block over the caller's points;
// null with a message when the block cannot be had or the count is below 1.
SimCurve* simCreateCurve(SimCurve* storage, int32_t pointCount, const float* points, float scale);
// The curve's value at x (clamp: hold the end values outside the points, else 0 there).
float simCurveEvaluate(const SimCurve* curve, float x, int clamp);

// The torque curve a system builder gives a gearbox: 13 (engine speed, torque) points, to be
// scaled by the designer's torque.
constexpr int32_t kSimDefaultTorqueCurvePoints = 13;
extern const float kSimDefaultTorqueCurve[kSimDefaultTorqueCurvePoints * 2];
