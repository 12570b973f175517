#include "engine/effects/effect_physics.h"

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_particles.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"

#include <algorithm>

namespace {

constexpr float kParticleMass = 1.0f;
// The particles meet meshes through at most this many candidate triangles a step.
constexpr int32_t kCandidateTriangles = 0x20;

} // namespace

SimSystemRecord* CreateEffectPhysics(CQWorldNode* node, int32_t count)
{
    if (node == nullptr || node->IsNone() || count <= 0)
        return nullptr;
    auto* simulation = static_cast<BehaviourSimulationBase*>(node->FindSimulation(1));
    SimWorld* world = simulation != nullptr ? simulation->PhysicsWorld() : nullptr;
    if (world == nullptr)
        return nullptr;
    CollSphere sphere{};
    float scale = 1.0f;
    if (const Transform* t = node->TransformField(); t != nullptr) {
        sphere.centre = t->position;
        if (t->flags & kTransformScaled)
            scale = std::max({t->scale.x, t->scale.y, t->scale.z});
    }
    sphere.centre.w = 1.0f;
    sphere.radius = scale * node->Radius();
    SimSystemRecord* system = simCreateParticleSystem(nullptr, count, 0, kParticleMass, kCollKindSphere, &sphere, 0,
                                                      node, kCandidateTriangles, 0);
    if (system == nullptr)
        return nullptr;
    // The pool's own body stays where it is made.
    if (system->bodies[0] != nullptr)
        simActorSetFlags(system->bodies[0], kSimActorNoGravity, kSimActorNoGravity);
    system->ownerNode = node;
    simWorldAddSystem(world, system, kCollNullNode);
    return system;
}

void DestroyEffectPhysics(SimSystemRecord** system)
{
    if (*system == nullptr)
        return;
    simDestroySystem(*system);
    *system = nullptr;
}
