#pragma once
// The persistent contact cache of a simulation world: contact points of touching pairs kept
// from pass to pass in rings of `SimContact` records, the pair table naming each record's two
// bodies, the four contact links of every body, and each body's support contact (the one most
// opposed to its gravity). Collision events of touching pairs become records at the end of a
// pass; each pass begins by refreshing the records and drops pairs that were not met again.

#include "engine/collision/contact.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_contact.h"

#include <cmath>
#include <cstdint>

// SimContact flags.
constexpr uint32_t kSimContactInUse = 0x1;
constexpr uint32_t kSimContactRefreshed = 0x2;     // in the current pass
constexpr uint32_t kSimContactAnswered = 0x8;      // in the current stage
constexpr uint32_t kSimContactHasTangent = 0x80;
constexpr uint32_t kSimContactNoIsland = 0x200;    // not yet in an island
constexpr uint32_t kSimContactKeptOut = 0x400;     // kept out of islands
constexpr uint32_t kSimContactShallow = 0x800;     // depth not 0 and at most the shallow depth
constexpr uint32_t kSimContactConfirmed = 0x1000;  // met again since the last refresh
constexpr uint32_t kSimContactHeavySupport = 0x2000;

// Body state bits the cache keeps.
constexpr uint32_t kSimStateTouching = 0x80;
constexpr uint32_t kSimStateTouchingDynamic = 0x100;

// Test flags of a re-test of a cached pair: point, normal and depth.
constexpr uint32_t kSimContactRetestFlags = 0x16;

// A contact this shallow neither wakes its bodies nor joins an island.
constexpr float kSimShallowDepth = 0.1f;
// A contact becomes a body's support when its normal is this well aligned against gravity.
constexpr float kSimSupportAlignment = 0.5f;

// The velocity of A against B at a contact's point, with its moving-surface data.
[[gnu::always_inline]] inline void simContactPointVelocity(Vector3* out, const SimWorld* world, const SimActor* a,
                                                          const SimActor* b, const CollContact& contact)
{
    // B's mesh feature names the surface; only a deforming mesh has one that moves.
    SimSurfaceMotion motion;
    const SimSurfaceMotion* surface = simSurfaceMotionOf(contact.meshB, &motion) ? &motion : nullptr;
    simRelativeVelocity(out, world, a, b, contact.point, uint32_t(contact.materialA), surface);
}

// Filling records.
void simContactFill(SimWorld* world, SimContact* rec, SimActor* a, SimActor* b, const CollContact* contact,
                    uint32_t flags, float verticalSnap, float horizontalSnap, int keepSupport);
// The tangential relative velocity against `normal` into out (unnormalised); the record keeps
// its direction and gets flag 0x80. Returns the length of out. Inline: asked for every record
// that is filled or answered.
inline float simContactTangent(SimContact* rec, Vector3* out, const Vector3& n)
{
    // Tangent components below this are noise.
    constexpr float kTangentNoise = 1e-10f;
    // In registers, lane by lane the operations of the components one at a time; the noise test
    // is a mask, not three branches.
    const __m128 u = simbody::Lanes(rec->relativeVelocity);
    const __m128 nn = simbody::Lanes(n);
    const float along = simbody::DotLanes(nn, u);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 t = simbody::WithW(_mm_sub_ps(u, _mm_mul_ps(_mm_set1_ps(along), nn)), one);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), t);
    t = _mm_andnot_ps(_mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(kTangentNoise)), simbody::LanesXYZ()), t);
    _mm_storeu_ps(&out->x, t);
    const float length = std::sqrt(simbody::DotLanes(t, t));
    const __m128 unit = length > 0.0f ? simbody::WithW(_mm_div_ps(t, _mm_set1_ps(length)), one)
                                      : _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    _mm_storeu_ps(&rec->tangent.x, unit);
    rec->flags |= kSimContactHasTangent;
    return length;
}
// Snaps a nearly vertical normal to vertical, else a nearly horizontal one to horizontal;
// 1 when the normal changed.
int simSnapNormal(Vector3* normal, float verticalSnap, float horizontalSnap);
// Chooses the body's support anew when `removed` was it, then offers `candidate`.
void simContactSelectSupport(SimWorld* world, SimActor* body, SimContact* removed, SimContact* candidate);
// A body's gravity direction as simActorGetGravityDirection gives it, remembered for bodies that
// fall along their world's gravity: every pair of a pass asks it, and normalising it again each
// time was a large share of a refresh's work. The memo is checked against the world's gravity at
// every look-up, so it holds only while that keeps its value.
struct SimGravityMemo {
    const SimWorld* world = nullptr;
    Vector3 gravity{};
    Vector3 direction{};
};
void simContactGravityDirection(const SimActor* body, SimGravityMemo* memo, Vector3* out);
// 1 when some new contact has no cached record of the ring within 30 degrees; `matches` (when
// given) gets, per contact, the record of nearest point among those, or null.
int simContactMatch(const SimContact* first, int32_t ringCount, const CollContact* contacts, int32_t count,
                    const SimContact** matches);

// The cache's passes.
void simContactCacheEvents(SimWorld* world);
void simContactRefreshAll(SimWorld* world);
// Re-tests the pair (contacts null) or refreshes its ring from the contacts given; the pair's
// record to keep using, or null when the pair was dropped. A pass that refreshes many pairs
// hands in one gravity memo for all of them.
SimContact* simContactRefreshPair(SimWorld* world, SimContact* rec, const CollContact* contacts, int32_t count,
                                  SimGravityMemo* gravity = nullptr);

// Releasing and linking.
void simContactReleasePair(SimWorld* world, SimContact* rec, int relink);
void simContactReleaseActor(SimWorld* world, SimActor* body);
void simContactRelink(SimWorld* world, SimActor* a, SimActor* b);
// Places the body's shape at its pose and re-tests its confirmed pairs.
void simActorRefreshLinks(SimWorld* world, SimActor* body);

// How much heavier a body must be for the steep heavy test.
constexpr float kSimHeavyRatio = 99.0f;
// The steep heavy test's answer for a pair where B (heavyB) or A (heavyA) is the heavy one:
// from the normal against A's gravity.
int simSteepHeavyAlongGravity(const CollContact* contact, const SimActor* a, bool heavyA, bool heavyB);
// 0, or 1 when B is over 99 times heavier than A and the normal stands against A's gravity,
// or 2 the other way round. Inline: asked for every pair of a pass, and most pairs, of like
// masses, are answered from the masses alone.
inline int simSteepHeavyTest(const CollContact* contact, const SimActor* a, const SimActor* b)
{
    if (b == nullptr || !(b->flags & kSimActorDynamic) || a == nullptr)
        return 0;
    const float massA = a->shape != nullptr ? a->shape->mass : 0.0f;
    const float massB = b->shape != nullptr ? b->shape->mass : 0.0f;
    const bool heavyB = massB > kSimHeavyRatio * massA;
    const bool heavyA = massA > kSimHeavyRatio * massB;
    // The direction of gravity is asked only when it can matter.
    if (!heavyA && !heavyB)
        return 0;
    return simSteepHeavyAlongGravity(contact, a, heavyA, heavyB);
}
// Combined friction and restitution of a contact's bodies (a missing body counts as material
// 0; a mesh side takes the contact's feature material).
void simContactMaterials(const SimWorld* world, const CollContact* contact, const SimActor* a, const SimActor* b,
                         float* friction, float* restitution);
// 1 + the other records of the ring whose normal lies within the cosine of the record's.
int32_t simContactAlignedCount(const SimContact* rec, float cosine);

// Visits the ring's records in order from `rec`: at most its ring count, stopping at `rec` again.
template <class Visit>
void simContactForEachInRing(SimContact* rec, Visit&& visit)
{
    SimContact* at = rec;
    const int32_t count = rec->ringCount;
    for (int32_t i = 0; at != nullptr && i < count; ++i) {
        SimContact* next = at->next;
        visit(at);
        if (next == rec)
            break;
        at = next;
    }
}
