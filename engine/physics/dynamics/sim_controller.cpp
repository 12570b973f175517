#include "engine/physics/dynamics/sim_controller.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

constexpr Vector3 kCleared = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
// The smallest divisor of the constant-power types, and the smallest wheel spin a gearbox
// measures: a body at rest would otherwise get an unbounded push.
constexpr float kMinimumPowerDivisor = 1.0f;
constexpr float kMinimumWheelSpin = 0.01f;
constexpr float kRadiansPerSecondToRpm = 9.549296f;   // 60 / 2π
constexpr float kSecondsPerMinute = 60.0f;
constexpr float kHalf = 0.5f;

// A parameter record's used bytes: up to the end of its last field.
template <template <class> class P>
size_t ParamBytes(uint32_t type)
{
    switch (type) {
    case kSimControllerAerofoil:
        return offsetof(SimAerofoilParamsRecord<P>, reserved1) + sizeof(SimAerofoilParamsRecord<P>::reserved1);
    case kSimControllerPush:
    case kSimControllerWorldPush:
    case kSimControllerTorque:
        return offsetof(SimPushParamsRecord<P>, reserved0) + sizeof(SimPushParamsRecord<P>::reserved0);
    case kSimControllerGearbox:
        return offsetof(SimGearboxParamsRecord<P>, reserved1) + sizeof(SimGearboxParamsRecord<P>::reserved1);
    case kSimControllerSteering:
        return offsetof(SimSteeringParamsRecord<P>, wheels) + sizeof(SimSteeringParamsRecord<P>::wheels);
    case kSimControllerBrakes:
        return offsetof(SimBrakesParamsRecord<P>, reserved1) + sizeof(SimBrakesParamsRecord<P>::reserved1);
    case kSimControllerSpeedForce:
        return offsetof(SimSpeedForceParamsRecord<P>, flags) + sizeof(SimSpeedForceParamsRecord<P>::flags);
    case kSimControllerSeek:
        return offsetof(SimSeekParamsRecord<P>, reserved2) + sizeof(SimSeekParamsRecord<P>::reserved2);
    case kSimControllerCallback:
        return offsetof(SimCallbackParamsRecord<P>, reserved0) + sizeof(SimCallbackParamsRecord<P>::reserved0);
    default:
        return 0;
    }
}

// Unit length, or zero for a vector too short to have a direction.
Vector3 Normalised(const Vector3& v)
{
    const float l = bVectorLength(v);
    return l > kZeroLengthThreshold ? bVectorScaled(v, 1.0f / l, 1.0f) : kCleared;
}

Vector3 Row(const Matrix44& m, int row)
{
    return {m.m[row][0], m.m[row][1], m.m[row][2], 1.0f};
}

// Body axes to world axes (R), and back (R⁻¹).
Vector3 ToWorld(const SimActor* body, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVector(&out, body->rotation, v);
    out.w = 1.0f;
    return out;
}

Vector3 ToBody(const SimActor* body, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVector(&out, body->inverseRotation, v);
    out.w = 1.0f;
    return out;
}

bool Asleep(const SimActor* body)
{
    return (body->state & kSimStateAsleep) != 0;
}

void ApplyAtControllerPoint(SimSystemController* c, const Vector3& worldForce)
{
    const Vector3 arm = ToWorld(c->body, c->localPosition);
    simActorAddForceAtPoint(c->body, worldForce, &arm);
}

void UpdateAerofoil(SimSystemController* c)
{
    const SimAerofoilParams& p = c->params.aerofoil;
    const Vector3 v = ToBody(c->body, c->body->velocity);
    const float s = bVectorLength(v);
    if (s == 0.0f)
        return;
    const Vector3 w = bVectorScaled(v, -1.0f / s, 1.0f);
    Matrix44 m;
    bQuatToMatrix(&m, c->localOrientation);
    Vector3 chord = p.chordAxis;
    Vector3 normal = p.pressureAxis;
    bMatrixRotateVector(&chord, m, p.chordAxis);
    bMatrixRotateVector(&normal, m, p.pressureAxis);
    const float along = bVector3Dot(normal, v);
    const float q = p.pressureFactor * along * along;
    const float alpha = std::asin(std::clamp(bVector3Dot(chord, w), -1.0f, 1.0f));
    const float liftValue = p.liftCurve ? simCurveEvaluate(p.liftCurve, alpha, 0) : 0.0f;
    const float dragValue = p.dragCurve ? simCurveEvaluate(p.dragCurve, alpha, 0) : 0.0f;
    const Vector3 lift = bVectorScaled(bVectorCrossed(bVectorCrossed(w, chord), w), q * liftValue, 1.0f);
    const Vector3 drag = bVectorScaled(w, q * dragValue, 1.0f);
    ApplyAtControllerPoint(c, ToWorld(c->body, bVectorAdd(lift, drag, 1.0f)));
}

void UpdatePush(SimSystemController* c, bool worldAxes)
{
    const SimPushParams& p = c->params.push;
    Vector3 v = worldAxes ? c->body->velocity : ToBody(c->body, c->body->velocity);
    if (p.power < 0.0f)
        v = bVectorScaled(v, -1.0f, 1.0f);
    const float b = std::max(bVector3Dot(v, p.axis), kMinimumPowerDivisor);
    const Vector3 force = bVectorScaled(p.axis, p.power / b, 1.0f);
    ApplyAtControllerPoint(c, worldAxes ? force : ToWorld(c->body, force));
}

void UpdateTorque(SimSystemController* c)
{
    const SimPushParams& p = c->params.push;
    Vector3 omega = c->body->angularVelocity;
    if (p.power < 0.0f)
        omega = bVectorScaled(omega, -1.0f, 1.0f);
    const Vector3 a = ToWorld(c->body, p.axis);
    const float b = std::max(bVector3Dot(omega, a), kMinimumPowerDivisor);
    simActorAddTorque(c->body, bVectorScaled(a, p.power / b, 1.0f));
}

// The wheels a gearbox drives, as a mask of wheel indices.
unsigned DrivenWheels(const SimGearboxParams& p)
{
    if (p.driveLayout == kSimGearboxLayoutChosen) {
        if ((p.flags & kSimGearboxFrontPair) && (p.flags & kSimGearboxAllWheels))
            return 0xFu;
        return (p.flags & kSimGearboxFrontPair) ? 0x3u : 0xCu;
    }
    const int count = std::clamp(p.driveLayout, 1, kSimControllerMaxWheels);
    return (1u << count) - 1u;
}

float WheelSpin(const SimActor* wheel, const Vector3& axle, bool reverse)
{
    const float s = bVector3Dot(wheel->angularVelocity, axle);
    return std::max(reverse ? -s : s, kMinimumWheelSpin);
}

bool DriveReaches(const SimGearboxParams& p, const SimActor* wheel)
{
    const auto* support = static_cast<const SimContact*>(wheel->supportContact);
    if ((p.flags & kSimGearboxNoDriveInAir) && !Asleep(wheel) && !support)
        return false;
    if ((p.flags & kSimGearboxNoDriveSkidding) && support && bVectorLength(support->relativeVelocity) > p.skidLimit)
        return false;
    return true;
}

void UpdateGearbox(SimSystemController* c)
{
    SimGearboxParams& p = c->params.gearbox;
    if (!p.wheels[0])
        return;
    // A gear outside the ratio table has no ratio: the gearbox is idle rather than reading past it.
    if (p.currentGear < 0 || p.currentGear >= kSimGearboxMaxGears)
        return;
    const unsigned driven = DrivenWheels(p);
    Vector3 axles[kSimControllerMaxWheels] = {kCleared, kCleared, kCleared, kCleared};
    for (int i = 0; i < kSimControllerMaxWheels; ++i) {
        if ((i == 0 || (driven & (1u << i))) && p.wheels[i])
            axles[i] = ToWorld(p.wheels[i], p.axles[i]);
    }
    const bool reverse = p.currentGear == 0;
    const float s = WheelSpin(p.wheels[0], axles[0], reverse);

    if (p.flags & kSimGearboxSpeedFromBody) {
        const float radius = p.wheels[0]->shape ? p.wheels[0]->shape->radius : 0.0f;
        const float circumference = kTwoPi * radius;
        const float revolutions = circumference > 0.0f ? bVectorLength(c->body->velocity) / circumference : 0.0f;
        p.engineSpeed = revolutions * p.ratios[p.currentGear] * p.finalRatio * kSecondsPerMinute;
    } else {
        p.engineSpeed = s * p.ratios[p.currentGear] * p.finalRatio * kRadiansPerSecondToRpm;
    }
    const int32_t topGear = std::min(p.gearCount, kSimGearboxMaxGears) - 1;
    if ((p.flags & kSimGearboxAutomatic) && p.currentGear != 0) {
        while (p.upShiftSpeed < p.engineSpeed && p.currentGear < topGear) {
            ++p.currentGear;
            p.engineSpeed = s * p.ratios[p.currentGear] * p.finalRatio * kRadiansPerSecondToRpm;
        }
        while (p.downShiftSpeed > p.engineSpeed && p.currentGear > 1) {
            --p.currentGear;
            p.engineSpeed = s * p.ratios[p.currentGear] * p.finalRatio * kRadiansPerSecondToRpm;
        }
    }

    if (p.throttle == 0.0f) {
        if (!(p.flags & kSimGearboxWheelsWoken)) {
            p.flags |= kSimGearboxWheelsWoken;
            for (int i = 0; i < kSimControllerMaxWheels; ++i) {
                if ((driven & (1u << i)) && p.wheels[i])
                    simActorWake(p.wheels[i], 0);
            }
        }
        return;
    }
    if (!p.torqueCurve)
        return;
    float tau = simCurveEvaluate(p.torqueCurve, p.engineSpeed, 0) * p.throttle * p.ratios[p.currentGear] *
                p.finalRatio;
    if (reverse)
        tau = -tau;

    float torques[kSimControllerMaxWheels] = {};
    unsigned receiving = 0;
    if (p.driveLayout < 2) {
        torques[0] = tau;
        receiving = 0x1u;
    } else if ((p.flags & kSimGearboxDifferential) && p.differential > 0.0f) {
        float spins[kSimControllerMaxWheels] = {};
        float sum = 0.0f;
        int count = 0;
        for (int i = 0; i < kSimControllerMaxWheels; ++i) {
            if ((driven & (1u << i)) && p.wheels[i]) {
                spins[i] = WheelSpin(p.wheels[i], axles[i], reverse);
                sum += spins[i];
                ++count;
                receiving |= 1u << i;
            }
        }
        const float mean = count > 0 ? sum / float(count) : 0.0f;
        for (int i = 0; i < kSimControllerMaxWheels; ++i) {
            if (receiving & (1u << i))
                torques[i] = spins[i] > mean ? tau / p.differential : tau * p.differential;
        }
    } else {
        for (int i = 0; i < kSimControllerMaxWheels; ++i) {
            if ((driven & (1u << i)) && p.wheels[i]) {
                torques[i] = tau;
                receiving |= 1u << i;
            }
        }
    }
    for (int i = 0; i < kSimControllerMaxWheels; ++i) {
        if ((receiving & (1u << i)) && DriveReaches(p, p.wheels[i]))
            simActorAddTorque(p.wheels[i], bVectorScaled(axles[i], torques[i], 1.0f));
    }
}

void UpdateSteering(SimSystemController* c, float dt)
{
    SimSteeringParams& p = c->params.steering;
    const float previous = p.currentAngle;
    if (p.flags & kSimSteeringRateLimited) {
        p.targetAngle = p.input * p.gain + p.offset;
        p.currentAngle = bFloatMoveTowards(p.currentAngle, p.targetAngle, p.rate * dt);
    } else {
        p.currentAngle = p.input * p.gain + p.offset;
    }
    const bool changed = p.currentAngle != previous;
    if (changed) {
        const int joints = std::clamp(p.jointCount, 0, kSimControllerMaxWheels);
        for (int i = 0; i < joints; ++i) {
            if (p.joints[i])
                simJointSetSteering(p.joints[i], p.currentAngle);
        }
    }
    const int wheels = std::clamp(p.wheelCount, 0, kSimControllerMaxWheels);
    if (wheels == 0 || (!changed && Asleep(c->body)))
        return;
    const Matrix44& r = c->body->rotation;
    const Vector3 d = bVectorSub(bVectorScaled(Row(r, 0), std::cos(p.currentAngle), 1.0f),
                                 bVectorScaled(Row(r, 2), std::sin(p.currentAngle), 1.0f), 1.0f);
    for (int i = 0; i < wheels; ++i) {
        SimActor* wheel = p.wheels[i];
        if (!wheel)
            continue;
        const Vector3 u = Row(wheel->rotation, 1);
        const Vector3 e = Normalised(bVectorCrossed(d, u));
        const Vector3 f = Normalised(bVectorCrossed(e, d));
        Matrix44 turned = wheel->rotation;
        const Vector3 rows[3] = {d, f, e};
        for (int k = 0; k < 3; ++k) {
            turned.m[k][0] = rows[k].x;
            turned.m[k][1] = rows[k].y;
            turned.m[k][2] = rows[k].z;
        }
        Quaternion q = kIdentity;
        bMatrixToQuat(&q, turned);
        simActorSetOrientation(wheel, q, kSimRefCentreOfMass);
        simActorWake(wheel, 0);
        simActorSetAngularVelocity(wheel, bVectorScaled(d, bVector3Dot(wheel->angularVelocity, d), 1.0f),
                                   kSimFrameWorld);
    }
}

void UpdateBrakes(SimSystemController* c)
{
    const SimBrakesParams& p = c->params.brakes;
    if (p.power <= 0.0f)
        return;
    const Vector3 reference = p.referenceBody ? p.referenceBody->angularVelocity : kCleared;
    const int wheels = std::clamp(p.wheelCount, 0, kSimControllerMaxWheels);
    for (int i = 0; i < wheels; ++i) {
        SimActor* wheel = p.wheels[i];
        if (!wheel)
            continue;
        const Vector3 omega = wheel->angularVelocity;
        const Vector3 a = ToWorld(wheel, p.axles[i]);
        float b = p.power * p.gain * bVector3Dot(bVectorSub(omega, reference, 1.0f), a);
        // The cap bounds the braking either way round, so a wheel turning backwards is not
        // braked harder than one turning forwards.
        if (p.cap != 0.0f)
            b = std::clamp(b, -std::fabs(p.cap), std::fabs(p.cap));
        if (p.mode == kSimBrakeModeAngularVelocity)
            simActorSetAngularVelocity(wheel, bVectorSub(omega, bVectorScaled(a, b, 1.0f), 1.0f), kSimFrameWorld);
        else if (p.mode == kSimBrakeModeTorque)
            simActorAddTorque(wheel, bVectorScaled(a, -b, 1.0f));
    }
}

void UpdateSpeedForce(SimSystemController* c)
{
    const SimSpeedForceParams& p = c->params.speedForce;
    const bool worldAxes = (p.flags & kSimSpeedForceWorldAxes) != 0;
    const Vector3 v = worldAxes ? c->body->velocity : ToBody(c->body, c->body->velocity);
    const float d = bVector3Dot(v, p.speedAxis);
    const float s =
        (p.flags & kSimSpeedForceAcrossAxis) ? std::sqrt(std::max(bVector3Dot(v, v) - d * d, 0.0f)) : std::fabs(d);
    float f;
    if (s <= p.lowSpeed)
        f = p.forceAtLowSpeed;
    else if (s >= p.highSpeed)
        f = p.forceAtHighSpeed;
    else
        f = p.forceAtLowSpeed + (s - p.lowSpeed) / (p.highSpeed - p.lowSpeed) * (p.forceAtHighSpeed - p.forceAtLowSpeed);
    const float mass = c->body->shape ? c->body->shape->mass : 0.0f;
    const Vector3 force = bVectorScaled(p.forceDirection, f * p.power * mass, 1.0f);
    ApplyAtControllerPoint(c, worldAxes ? force : ToWorld(c->body, force));
}

void UpdateSeek(SimSystemController* c, float dt)
{
    const SimSeekParams& p = c->params.seek;
    if (!(p.flags & kSimSeekActive))
        return;
    SimActor* body = c->body;
    const bool horizontal = (p.flags & kSimSeekHorizontal) != 0;
    Vector3 d = bVectorSub(p.target, body->position, 1.0f);
    if (horizontal)
        d.y = 0.0f;
    const float l = bVectorLength(d);
    const float step = p.speed * dt;
    // At the target (l = 0) there is no direction to seek along: it is reached, not divided by.
    if (l > 0.0f && l >= step) {
        simActorSetVelocityAlong(body, bVectorScaled(d, p.speed / l, 1.0f), p.blend, horizontal ? 1 : 0);
        return;
    }
    if (l != 0.0f) {
        Vector3 target = p.target;
        target.w = 1.0f;
        if (horizontal)
            target.y = body->position.y;
        simActorSetPosition(body, target, kSimRefCentreOfMass, 0);
    }
    if (horizontal) {
        body->acceleration.x = body->acceleration.z = 0.0f;
        body->velocity.x = body->velocity.z = 0.0f;
    } else {
        body->acceleration = kCleared;
        body->velocity = kCleared;
    }
}

} // namespace

const float kSimDefaultTorqueCurve[kSimDefaultTorqueCurvePoints * 2] = {
    -1.0f,    0.0f,   0.0f,    400.0f, 200.0f,  400.0f, 1000.0f,  450.0f, 2000.0f, 475.0f,
    3000.0f,  500.0f, 4000.0f, 525.0f, 4500.0f, 550.0f, 5000.0f,  525.0f, 6000.0f, 450.0f,
    7000.0f,  300.0f, 10000.0f, 0.0f,  100000.0f, 0.0f,
};

size_t simControllerParamBytes(uint32_t type, size_t pointerWidth)
{
    if (pointerWidth == 4)
        return ParamBytes<CollPointer32>(type);
    if (pointerWidth == 8 && sizeof(void*) == 8)
        return ParamBytes<CollPtr>(type);
    return 0;
}

SimSystemController* simCreateController(SimSystemController* storage, uint32_t type,
                                         const SimControllerParams* params, uint32_t flags, void* owner)
{
    SimSystemController* controller = storage;
    if (!controller) {
        void* block = bkAlloc(sizeof(SimSystemController), &MemoryCategoryTable[kMemCategorySimulation],
                              kAllocKindRaw, alignof(SimSystemController), __FILE__, __LINE__);
        if (!block) {
            bkMessage("simCreateController: no memory for a controller of type %u\n", unsigned(type));
            return nullptr;
        }
        controller = static_cast<SimSystemController*>(block);
        flags &= ~kSimControllerCallerStorage;
    } else {
        flags |= kSimControllerCallerStorage;
    }
    std::memset(static_cast<void*>(controller), 0, sizeof(SimSystemController));
    controller->flags = flags;
    controller->type = type;
    controller->owner = owner;
    controller->localPosition = kOrigin;
    controller->localOrientation = kIdentity;
    simControllerSetParams(controller, params);
    return controller;
}

void simControllerSetParams(SimSystemController* controller, const SimControllerParams* params)
{
    if (!controller)
        return;
    if (!params) {
        std::memset(static_cast<void*>(&controller->params), 0, sizeof(SimControllerParams));
    } else {
        const size_t bytes = simControllerParamBytes(controller->type, sizeof(void*));
        if (bytes == 0)
            return;
        std::memcpy(static_cast<void*>(&controller->params), params, bytes);
    }
    if (controller->type == kSimControllerAerofoil) {
        SimAerofoilParams& p = controller->params.aerofoil;
        p.pressureFactor = kHalf * p.factorA * p.factorB;
    } else if (controller->type == kSimControllerGearbox) {
        controller->params.gearbox.flags |= kSimGearboxFrontPair | kSimGearboxAllWheels;
    }
}

void simControllerAttach(SimSystemController* controller, SimActor* body, const Vector3* localPosition,
                         const Quaternion* localOrientation)
{
    if (!controller || !body)
        return;
    for (SimSystemController* c = body->controllers; c; c = c->next) {
        if (c == controller) {
            controller->body = body;
            return;
        }
    }
    simControllerDetach(controller);
    controller->localPosition = localPosition ? *localPosition : kOrigin;
    controller->localOrientation = localOrientation ? *localOrientation : kIdentity;
    controller->body = body;
    controller->next = body->controllers;
    body->controllers = controller;
    simActorWake(body, 0);
}

void simControllerDetach(SimSystemController* controller)
{
    if (!controller || !controller->body)
        return;
    SimActor* body = controller->body;
    simActorWake(body, 0);
    for (SimSystemController** link = &body->controllers; *link; link = &(*link)->next) {
        if (*link == controller) {
            *link = controller->next;
            break;
        }
    }
    controller->body = nullptr;
    controller->next = nullptr;
}

void simDestroyController(SimSystemController* controller)
{
    if (!controller)
        return;
    simControllerDetach(controller);
    if (controller->flags & kSimControllerOwnsCurves) {
        SimCurve** curves[2] = {nullptr, nullptr};
        if (controller->type == kSimControllerAerofoil) {
            curves[0] = &controller->params.aerofoil.liftCurve;
            curves[1] = &controller->params.aerofoil.dragCurve;
        } else if (controller->type == kSimControllerGearbox) {
            curves[0] = &controller->params.gearbox.torqueCurve;
        }
        for (SimCurve** curve : curves) {
            if (curve && *curve) {
                bkFree(*curve, 1);
                *curve = nullptr;
            }
        }
    }
    if (!(controller->flags & kSimControllerCallerStorage))
        bkFree(controller, 1);
}

void simControllerSetPower(SimSystemController* controller, float value)
{
    if (!controller)
        return;
    float* slot = nullptr;
    switch (controller->type) {
    case kSimControllerPush:
    case kSimControllerWorldPush:
    case kSimControllerTorque:
        slot = &controller->params.push.power;
        break;
    case kSimControllerGearbox:
        slot = &controller->params.gearbox.throttle;
        break;
    case kSimControllerSteering:
        slot = &controller->params.steering.input;
        break;
    case kSimControllerBrakes:
        slot = &controller->params.brakes.power;
        break;
    case kSimControllerSpeedForce:
        slot = &controller->params.speedForce.power;
        break;
    default:
        return;
    }
    bool changed = *slot != value;
    *slot = value;
    if (controller->type == kSimControllerSteering)
        changed = changed || controller->params.steering.currentAngle != controller->params.steering.targetAngle;
    if (changed && controller->body)
        simActorWake(controller->body, 0);
}

void simControllerUpdate(SimSystemController* controller, float dt)
{
    if (!controller || !(controller->flags & kSimControllerEnabled) || !controller->body)
        return;
    switch (controller->type) {
    case kSimControllerAerofoil:
        UpdateAerofoil(controller);
        break;
    case kSimControllerPush:
        UpdatePush(controller, false);
        break;
    case kSimControllerWorldPush:
        UpdatePush(controller, true);
        break;
    case kSimControllerTorque:
        UpdateTorque(controller);
        break;
    case kSimControllerGearbox:
        UpdateGearbox(controller);
        break;
    case kSimControllerSteering:
        UpdateSteering(controller, dt);
        break;
    case kSimControllerBrakes:
        UpdateBrakes(controller);
        break;
    case kSimControllerSpeedForce:
        UpdateSpeedForce(controller);
        break;
    case kSimControllerSeek:
        UpdateSeek(controller, dt);
        break;
    case kSimControllerCallback:
        if (controller->params.callback.function)
            controller->params.callback.function(controller->body, dt, controller->params.callback.userValue);
        break;
    default:
        break;
    }
}

void simRunBodyControllers(SimWorld*, SimActor* body, float dt)
{
    for (SimSystemController* c = body->controllers; c; c = c->next)
        simControllerUpdate(c, dt);
}

SimCurve* simCreateCurve(SimCurve* storage, int32_t pointCount, const float* points, float scale)
{
    if (pointCount < 1 || !points) {
        bkMessage("simCreateCurve: a curve needs at least one point (%d given)\n", int(pointCount));
        return nullptr;
    }
    SimCurve* curve = storage;
    if (!curve) {
        curve = static_cast<SimCurve*>(bkAlloc(sizeof(SimCurve), &MemoryCategoryTable[kMemCategorySimulation],
                                               kAllocKindRaw, alignof(SimCurve), __FILE__, __LINE__));
        if (!curve) {
            bkMessage("simCreateCurve: no memory for a curve of %d points\n", int(pointCount));
            return nullptr;
        }
    }
    curve->scale = scale;
    curve->flags = 0;
    curve->pointCount = pointCount;
    curve->function = nullptr;
    curve->points = points;
    curve->firstX = points[0];
    curve->lastX = points[2 * (pointCount - 1)];
    float smallest = points[1];
    float largest = points[1];
    for (int32_t i = 1; i < pointCount; ++i) {
        smallest = std::min(smallest, points[2 * i + 1]);
        largest = std::max(largest, points[2 * i + 1]);
    }
    curve->smallestY = smallest * scale;
    curve->largestY = largest * scale;
    return curve;
}

float simCurveEvaluate(const SimCurve* curve, float x, int clamp)
{
    if (!curve)
        return 0.0f;
    if (curve->flags & kSimCurveFunction)
        return curve->function ? curve->function(x, curve->points) : 0.0f;
    const float* p = curve->points;
    const int32_t n = curve->pointCount;
    if (!p || n < 1)
        return 0.0f;
    if (clamp && x <= p[0])
        return curve->scale * p[1];
    for (int32_t i = 1; i < n; ++i) {
        const float x0 = p[2 * (i - 1)];
        const float x1 = p[2 * i];
        if (x0 <= x && x <= x1) {
            const float y0 = p[2 * (i - 1) + 1];
            const float y1 = p[2 * i + 1];
            // A step (two points at one x) has no slope: it holds its first value.
            if (x1 == x0)
                return curve->scale * y0;
            return curve->scale * (y0 + (x - x0) * (y1 - y0) / (x1 - x0));
        }
    }
    return clamp ? curve->scale * p[2 * (n - 1) + 1] : 0.0f;
}
