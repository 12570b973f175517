#include "engine/physics/world/contact_response.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_impulse.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_velocity.h"
#include "maths/vector.h"

namespace {

// Widths and slopes of the penalty's pieces; any depth beyond them counts kPenaltyTail a unit.
constexpr float kPenaltyWidths[] = {1.0f, 1.0f, 2.0f, 2.0f, 30.0f};
constexpr float kPenaltySlopes[] = {0.3f, 0.5f, 1.0f, 1.6f, 2.0f};
constexpr float kPenaltyTail = 0.1f;

uint32_t UserFlagsOf(const SimActor* body)
{
    return body != nullptr ? body->userFlags : ~0u;
}

float InverseMassOf(const SimActor* body)
{
    return body != nullptr && body->shape != nullptr ? body->shape->inverseMass : 0.0f;
}

bool Dynamic(const SimActor* body)
{
    return body != nullptr && (body->flags & kSimActorDynamic) != 0;
}

bool Asleep(const SimActor* body)
{
    return body != nullptr && (body->state & kSimStateAsleep) != 0;
}

// Whether the record's contact takes answers from a stage whose bodies need `userFlag`.
bool Answerable(const SimContact& rec, uint32_t userFlag)
{
    return (rec.flags & kSimContactInUse) && !(rec.flags & kSimContactAnswered) &&
           !(rec.contact.contactFlags & kCollContactRedundant) &&
           (UserFlagsOf(rec.actorA) & UserFlagsOf(rec.actorB) & userFlag) != 0;
}

// A record answered from the relative velocity already measured at its point.
void RespondMeasured(SimWorld* world, SimContact* rec, float dt);

// The parts of an answer, inlined into it (each is also offered alone below): out of line, the
// calls saved and restored more registers than some of them do arithmetic.
[[gnu::always_inline]] inline float NormalForce(const SimWorld* world, const SimContact* rec, float m)
{
    // Nothing that answers has mass to push.
    if (!(m > 0.0f))
        return 0.0f;
    const float c = world->contactStiffness * simContactPenalty(rec->contact.depth);
    float force;
    const uint32_t either = (rec->actorA != nullptr ? rec->actorA->userFlags : 0u) |
                            (rec->actorB != nullptr ? rec->actorB->userFlags : 0u);
    if (rec->ringCount > 1 && !(either & kSimUserNoAlignedSplit))
        force = c / (m * float(simContactAlignedCount(rec, kSimAlignedCosine)));
    else
        force = c / m;
    const float s = bVector3Dot(rec->relativeVelocity, rec->contact.normal);
    if (s > kSimApproachSpeedCap) {
        const float r = kSimApproachSpeedCap / s;
        force *= r * r;
    }
    return force;
}

[[gnu::always_inline]] inline float PickNormal(const SimContact* rec, Vector3* out)
{
    const float first = bVector3Dot(rec->relativeVelocity, rec->firstNormal);
    const float current = bVector3Dot(rec->relativeVelocity, rec->contact.normal);
    if (first <= current) {
        *out = rec->firstNormal;
        return first;
    }
    *out = rec->contact.normal;
    return current;
}

[[gnu::always_inline]] inline void FrictionImpulse(SimWorld* world, SimContact* rec, SimActor* a, SimActor* b, int toB,
                                                   int toA, const Vector3& tangent, float tangentLength, float force,
                                                   float dt)
{
    float mu = 0.0f;
    simContactMaterials(world, &rec->contact, a, b, &mu, nullptr);
    if (mu == 0.0f)
        return;
    simApplyImpulseAlongLength(toA ? a : nullptr, toB ? b : nullptr, rec->contact.point, 1.0f, tangent,
                               tangentLength, mu * force * dt);
}

} // namespace

float simContactPenalty(float depth)
{
    // No overlap, no push: the profile starts at depth 0.
    if (!(depth > 0.0f))
        return 0.0f;
    float p = 0.0f;
    float left = depth;
    for (size_t i = 0; i < sizeof(kPenaltyWidths) / sizeof(kPenaltyWidths[0]); ++i) {
        const float part = left < kPenaltyWidths[i] ? left : kPenaltyWidths[i];
        p += part * kPenaltySlopes[i];
        left -= part;
        if (left <= 0.0f)
            return p;
    }
    return p + left * kPenaltyTail;
}

void simContactResponseStage(SimWorld* world, float dt)
{
    if (world->contactCache == nullptr)
        return;
    const int32_t last = world->highestContact < world->pairCapacity ? world->highestContact : world->pairCapacity - 1;
    for (int32_t i = 0; i <= last; ++i)
        if (world->contactCache[i].flags & kSimContactInUse)
            world->contactCache[i].flags &= ~kSimContactAnswered;
    for (int32_t i = 0; i <= last; ++i) {
        SimContact& rec = world->contactCache[i];
        if (!Answerable(rec, kSimUserContactResponse))
            continue;
        if (rec.ringCount <= 1) {
            simContactRespond(world, &rec, dt);
            continue;
        }
        // The points of one pair are answered together: each from the velocities before any of
        // them. Answered one after another, the damping at the first corner of a box landing
        // flat would turn it before the other corners are seen, and the box would spin up.
        simContactForEachInRing(&rec, [&](SimContact* c) {
            if (Answerable(*c, kSimUserContactResponse))
                simContactPointVelocity(&c->relativeVelocity, world, c->actorA, c->actorB, c->contact);
        });
        simContactForEachInRing(&rec, [&](SimContact* c) {
            if (Answerable(*c, kSimUserContactResponse))
                RespondMeasured(world, c, dt);
        });
    }
}

void simContactRespond(SimWorld* world, SimContact* rec, float dt)
{
    simContactPointVelocity(&rec->relativeVelocity, world, rec->actorA, rec->actorB, rec->contact);
    RespondMeasured(world, rec, dt);
}

namespace {

void RespondMeasured(SimWorld* world, SimContact* rec, float dt)
{
    SimActor* a = rec->actorA;
    SimActor* b = rec->actorB;
    bool toA = true;
    bool toB = true;
    if (a != nullptr && b != nullptr) {
        toA = (a->pushClasses & b->pushMask) == 0;
        toB = (b->pushClasses & a->pushMask) == 0;
        if (!toA && !toB) {
            const Vector3& n = rec->contact.normal;
            if (Dynamic(b))
                (bVector3Dot(n, b->velocity) >= -bVector3Dot(n, a->velocity) ? toB : toA) = true;
            else
                toA = true;
        }
    }
    if (toA && toB && rec->contact.depth < kSimShallowDepth) {
        if (Asleep(a))
            toA = false;
        if (Asleep(b))
            toB = false;
    }
    float m = 0.0f;
    if (toA)
        m += InverseMassOf(a);
    if (toB)
        m += InverseMassOf(b);
    // The built-in response called directly, not through a pointer, so that it can be inlined.
    if (world->contactResponse != nullptr)
        world->contactResponse(world, rec, toB ? 1 : 0, toA ? 1 : 0, m, dt);
    else
        simContactResponse(world, rec, toB ? 1 : 0, toA ? 1 : 0, m, dt);
    rec->flags |= kSimContactAnswered;
}

} // namespace

void simContactResponse(SimWorld* world, SimContact* rec, int toB, int toA, float m, float dt)
{
    SimActor* a = rec->actorA;
    SimActor* b = rec->actorB;
    const float force = NormalForce(world, rec, m);
    Vector3 n;
    const float un = PickNormal(rec, &n);
    if (toA && a != nullptr)
        simActorAddForceAtPoint(a, bVectorScaled(n, force, 1.0f), &rec->pointFromA);
    if (toB && Dynamic(b))
        simActorAddForceAtPoint(b, bVectorScaled(n, -force, 1.0f), &rec->pointFromB);
    Vector3 tangent;
    const float tangentLength = simContactTangent(rec, &tangent, n);
    if (!(world->flags & kSimWorldNoFriction))
        FrictionImpulse(world, rec, a, b, toB, toA, tangent, tangentLength, force, dt);
    if (!(world->flags & kSimWorldNoContactDamping) && un < 0.0f) {
        const Vector3 along = bVectorScaled(n, un, 1.0f);
        simApplyImpulseAlong(world, toA ? a : nullptr, toB ? b : nullptr, rec->contact.point,
                             dt * world->contactDampingRate, &along, -1.0f, 0);
    }
}

float simContactNormalForce(const SimWorld* world, const SimContact* rec, float m)
{
    return NormalForce(world, rec, m);
}

float simContactPickNormal(const SimContact* rec, Vector3* out)
{
    return PickNormal(rec, out);
}

void simContactFrictionImpulse(SimWorld* world, SimContact* rec, SimActor* a, SimActor* b, int toB, int toA,
                               const Vector3& tangent, float tangentLength, float force, float dt)
{
    FrictionImpulse(world, rec, a, b, toB, toA, tangent, tangentLength, force, dt);
}

void simContactCorrectionStage(SimWorld* world)
{
    if (world->contactCache == nullptr)
        return;
    const int32_t last = world->highestContact < world->pairCapacity ? world->highestContact : world->pairCapacity - 1;
    for (int32_t i = 0; i <= last; ++i)
        world->contactCache[i].flags &= ~kSimContactAnswered;
    SimWorldEventResponse* respond = world->eventResponse != nullptr ? world->eventResponse : simEventResponseCallback;
    for (int32_t i = 0; i <= last; ++i) {
        SimContact& rec = world->contactCache[i];
        if (!Answerable(rec, kSimUserContactCorrection))
            continue;
        const float share = 1.0f / float(rec.ringCount > 0 ? rec.ringCount : 1);
        simContactForEachInRing(&rec, [&](SimContact* c) {
            c->flags |= kSimContactAnswered;
            simContactPointVelocity(&c->relativeVelocity, world, c->actorA, c->actorB, c->contact);
            Vector3 n;
            if (simContactPickNormal(c, &n) < 0.0f)
                respond(world, c, share);
        });
    }
}
