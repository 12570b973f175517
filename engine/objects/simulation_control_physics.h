#pragma once
// The feature actions' simulation control, answered by the simulation objects and their
// systems: a node's object finds its body or its system, the system's controllers stand for
// its named parts, and the system control operations carry out the flags, modes and
// velocities. The engine's start-up installs it.

#include "engine/core/simulation_control_hooks.h"

class SimulationControlPhysics : public SimulationControlPort {
public:
    // The system's controller with the name key.
    void* FindSystemPart(CQWorldNode* node, uint32_t nameKey) override;
    int32_t PartKind(void* part) override;
    // A gearbox in reverse runs in gear 1, else in gear 0.
    void SetPartReverse(void* part, int reverse) override;
    void SetControllerPower(void* part, float power) override;
    // A gearbox's torque is the scale of its torque curve.
    void SetPartTorque(void* part, float torque) override;

    void* FindSystem(CQWorldNode* node) override;
    void SetSystemFlags(void* system, uint32_t mask, uint32_t value) override;
    // The whole system; the argument snaps its joints.
    void SetSystemMode(void* system, int32_t mode, int32_t argument) override;
    // Absolute values; the spin is stopped with a new velocity, the parts are carried by a new
    // angular velocity.
    void SetSystemVelocity(void* system, const Vector3& velocity) override;
    void SetSystemAngularVelocity(void* system, const Vector3& velocity) override;

    void* FindBody(CQWorldNode* node) override;
    uint32_t BodyFlags(void* body) override;
    void SetBodyFlags(void* body, uint32_t mask, uint32_t value) override;
    void SetBodyVelocity(void* body, const Vector3& velocity, int ownAxes) override;
    void SetBodyAngularVelocity(void* body, const Vector3& velocity) override;
};
