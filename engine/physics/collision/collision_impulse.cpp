#include "engine/physics/collision/collision_impulse.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_response.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_contact.h"

uint32_t simApplyCollisionImpulse(SimWorld* world, SimActor* a, SimActor* b, const CollContact* contact,
                                  const Vector3& velocity, float share, uint32_t flag)
{
    // A copy: the caller may pass a body's own velocity, which the normal impulse changes.
    const Vector3 v = velocity;
    bool pushA = true;
    bool pushB = true;
    if (a != nullptr && b != nullptr) {
        pushA = (a->pushClasses & b->pushMask) == 0;
        pushB = (b->pushClasses & a->pushMask) == 0;
        if (!pushA && !pushB)
            pushA = pushB = true;
    }
    float mu = 0.0f;
    float e = 0.0f;
    simContactMaterials(world, contact, a, b, &mu, &e);
    const Vector3& n = contact->normal;
    const float vn = v.x * n.x + v.y * n.y + v.z * n.z;
    const Vector3 normalPart{vn * n.x, vn * n.y, vn * n.z, 1.0f};
    SimActor* first = pushA ? a : nullptr;
    SimActor* second = pushB ? b : nullptr;
    simApplyImpulseAlong(world, first, second, contact->point, (1.0f + e) * share, &normalPart, -1.0f, flag);
    if (world->flags & kSimWorldNoFriction)
        return kSimImpulseNormalOnly;
    const Vector3 tangential{v.x - normalPart.x, v.y - normalPart.y, v.z - normalPart.z, 1.0f};
    simApplyImpulseAlong(world, first, second, contact->point, mu * share, &tangential, -1.0f, flag);
    return 0;
}

void simBounceCallback(SimWorld* world, SimCollisionEvent* event, float share)
{
    simContactPointVelocity(&event->relativeVelocity, world, event->actorA, event->actorB, event->contact);
    event->handledFlags |= kSimEventVelocityCurrent;
    simApplyCollisionImpulse(world, event->actorA, event->actorB, &event->contact, event->relativeVelocity, share, 1);
}

void simEventResponseCallback(SimWorld* world, SimContact* contact, float share)
{
    simApplyCollisionImpulse(world, contact->actorA, contact->actorB, &contact->contact, contact->relativeVelocity,
                             share, 0);
}
