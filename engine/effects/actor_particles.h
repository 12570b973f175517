#pragma once
// A particle system whose particles are drawn as one model: each live particle places, turns and
// scales the system's model instance and draws it, faded as its quad would be.

#include "engine/effects/particle_system.h"

#include <cstdint>

class CQActorInstance;
class Transform;

// The model's scale for a particle: a half size of 100 draws it at its own size.
constexpr float kActorParticleScale = 0.01f;

class CQBehaviourActorParticleSystem : public CQBehaviourParticleSystem {
public:
    static constexpr char kClassName[] = "CQBehaviourActorParticleSystem";
    // Designer data of this class names a model the system does not make.
    static constexpr char kStockLitClassName[] = "ec_stock_lit_actor_particle_system";

    explicit CQBehaviourActorParticleSystem(CQWorldNode* node);
    ~CQBehaviourActorParticleSystem() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Makes the model instance named by the data's m_Actor, registered to bind with its package.
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    // Draws the particles as this model from now on (a reference is taken, the old one dropped).
    void SetParticleActor(CQActorInstance* model);
    // Draws every live particle as the model; `view` is the frustum the model is culled by.
    void DrawStage2(void* view) override;

    // The pose the model takes for a particle: its place (through the node for particles that
    // live there), the Euler angles (rotation, rotation, 0) and half size x 0.01 on every axis.
    // False for a particle too small to draw.
    bool PlaceModel(const ParticleRecord& p) const;

    CQActorInstance* ParticleActor = nullptr;

private:
    // The pose the model instance is drawn at; the instance holds a reference to it.
    Transform* pose_ = nullptr;
};
