#include "engine/physics/world/contact_cache.h"

#include "engine/collision/collision_node.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"

#include "support/case_names.h"
#include "support/contact_normal.h"
#include "support/contact_probe.h"
#include "support/contact_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using test_support::ContactScene;
using test_support::N;
using test_support::P;

const SimContact* LinkedRecord(const SimWorld* world, const SimActor* body, const SimActor* other)
{
    for (const auto& link : body->contactSlots)
        if (link.body == other)
            return &world->contactCache[link.index];
    return nullptr;
}

int LinksInUse(const SimActor* body)
{
    int n = 0;
    for (const auto& link : body->contactSlots)
        n += link.body != nullptr ? 1 : 0;
    return n;
}

class ContactCache : public ContactScene {};

// ---------------------------------------------------------------------------------------------
// Caching the events of a pass.

TEST_F(ContactCache, TwoEventsOfOnePairMakeOneRingLinkedBothWays)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* last = Cache(a, b, {Contact(P(0.2f, 0.5f, 0), N(0, 1, 0), 0.2f), Contact(P(-0.2f, 0.5f, 0), N(0, 1, 0), 0.3f)});
    ASSERT_NE(last, nullptr);
    SimWorld* w = World();
    EXPECT_EQ(w->contactCount, 2);
    EXPECT_EQ(w->highestContact, 1);
    SimContact* first = &w->contactCache[0];
    SimContact* second = &w->contactCache[1];
    EXPECT_EQ(last, second) << "the links name the last record";
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->previous, second);
    EXPECT_EQ(second->previous, first);
    for (SimContact* rec : {first, second}) {
        EXPECT_EQ(rec->ringCount, 2);
        EXPECT_EQ(rec->age, 0);
        EXPECT_EQ(rec->flags, 0x1081u) << "in use, confirmed, tangent computed";
        EXPECT_EQ(rec->actorA, a);
        EXPECT_EQ(rec->actorB, b);
        EXPECT_EQ(w->pairTable[rec->index].actorA, a);
        EXPECT_EQ(w->pairTable[rec->index].actorB, b);
    }
    EXPECT_FLOAT_EQ(first->contact.depth, 0.2f);
    EXPECT_FLOAT_EQ(second->contact.depth, 0.3f);
    // Points are kept relative to each body's position.
    EXPECT_FLOAT_EQ(first->pointFromA.y, -0.5f);
    EXPECT_FLOAT_EQ(first->pointFromB.y, 0.5f);
    EXPECT_EQ(LinkedRecord(w, a, b), second);
    EXPECT_EQ(LinkedRecord(w, b, a), second);
    EXPECT_EQ(a->state & 0x180u, 0x180u) << "B is dynamic";
    EXPECT_EQ(b->state & 0x180u, 0x180u);
}

TEST_F(ContactCache, AStaticPartnerMarksATouchingOnlyAndTheBlockTouchingADynamicBody)
{
    SimActor* a = Ball(P(0, 1.5f, 0));
    SimActor* floor = Block(P(0, 0, 0));
    ASSERT_NE(Cache(a, floor, {Contact(P(0, 1, 0), N(0, 1, 0), 0.2f)}), nullptr);
    EXPECT_EQ(a->state & 0x180u, 0x80u);
    EXPECT_EQ(floor->state & 0x180u, 0x180u);
}

TEST_F(ContactCache, AFullCacheCutsTheNextPairToTheFreeRecords)
{
    SimWorld small{};
    ASSERT_EQ(simCreateWorld(&small, 4, 0, nullptr, 0, 0, 0, 0, 0, 0), &small);
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* c = Ball(P(3, 0, 0));
    const CollContact k = Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f);
    for (int i = 0; i < 3; ++i) {
        small.events[i] = SimCollisionEvent{};
        small.events[i].contact = k;
        small.events[i].handledFlags = 0x1;
        small.events[i].actorA = a;
        small.events[i].actorB = b;
    }
    small.eventCount = 3;
    simContactCacheEvents(&small);
    ASSERT_EQ(small.contactCount, 3);
    for (int i = 0; i < 3; ++i)
        small.events[i].actorB = c;
    simContactCacheEvents(&small);
    EXPECT_EQ(small.contactCount, 4);
    const SimContact& rec = small.contactCache[3];
    EXPECT_EQ(rec.actorB, c);
    EXPECT_EQ(rec.ringCount, 1);
    EXPECT_EQ(rec.next, &rec);
    // A full cache takes nothing more.
    small.events[0].actorA = c;
    small.events[0].actorB = b;
    small.eventCount = 1;
    simContactCacheEvents(&small);
    EXPECT_EQ(small.contactCount, 4);
    simContactReleaseActor(&small, a);
    simContactReleaseActor(&small, c);
    small.eventCount = 0;
    simDestroyWorld(&small);
}

TEST_F(ContactCache, EventsNotAnsweredOrSweptWithACachedRingAreNotCached)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* c = Ball(P(2, 0, 0));
    SimContact* cached = Cache(a, c, {Contact(P(1, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_NE(cached, nullptr);
    const CollContact k = Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f);
    AddEvent(a, b, k, 0x0);
    AddEvent(a, c, k, 0x1 | kSimEventSwept, cached);
    simContactCacheEvents(World());
    EXPECT_EQ(World()->contactCount, 1);
    EXPECT_EQ(LinkedRecord(World(), a, b), nullptr);
}

TEST_F(ContactCache, EventFlagEightCachesHeavySupport)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    AddEvent(a, b, Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f), 0x1 | kSimEventHeavySupport);
    simContactCacheEvents(World());
    EXPECT_EQ(World()->contactCache[0].flags, 0x3081u);
}

int g_beginCalls = 0;
int RejectBegin(SimWorld*, SimActor*, SimActor*, void*, int32_t, int32_t)
{
    ++g_beginCalls;
    return 0;
}
int AcceptBegin(SimWorld*, SimActor*, SimActor*, void*, int32_t, int32_t)
{
    ++g_beginCalls;
    return 1;
}

TEST_F(ContactCache, AContactBeginRejectionReleasesThePairAndItsTouchingBits)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    g_beginCalls = 0;
    b->contactBeginCallback = RejectBegin;
    ASSERT_EQ(Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)}), nullptr);
    EXPECT_EQ(g_beginCalls, 1);
    EXPECT_EQ(World()->contactCount, 0);
    EXPECT_EQ(World()->pairTable[0].actorA, nullptr);
    EXPECT_EQ(a->state & 0x180u, 0u);
    EXPECT_EQ(b->state & 0x180u, 0u);
    EXPECT_EQ(LinksInUse(a) + LinksInUse(b), 0);
}

TEST_F(ContactCache, OneBeginCallbackSharedByBothBodiesIsAskedOnce)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    g_beginCalls = 0;
    a->contactBeginCallback = AcceptBegin;
    b->contactBeginCallback = AcceptBegin;
    EXPECT_NE(Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)}), nullptr);
    EXPECT_EQ(g_beginCalls, 1);
}

// A begin callback that accepts its pair and releases another one, freeing records below the
// ones just taken.
SimContact* g_releasedByBegin = nullptr;
int AcceptAndReleaseAnother(SimWorld* world, SimActor*, SimActor*, void*, int32_t, int32_t)
{
    if (g_releasedByBegin != nullptr)
        simContactReleasePair(world, g_releasedByBegin, 1);
    g_releasedByBegin = nullptr;
    return 1;
}

TEST_F(ContactCache, RecordsFreedByABeginCallbackAreTheFirstTakenByTheNextPairOfTheWalk)
{
    SimActor* p = Ball(P(5, 1, 0));
    SimActor* q = Ball(P(5, 0, 0));
    g_releasedByBegin = Cache(p, q, {Contact(P(5, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_EQ(g_releasedByBegin, &World()->contactCache[0]);

    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* c = Ball(P(2, 1, 0));
    SimActor* d = Ball(P(2, 0, 0));
    a->contactBeginCallback = AcceptAndReleaseAnother;
    World()->eventCount = 0;
    AddEvent(a, b, Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f));
    AddEvent(c, d, Contact(P(2, 0.5f, 0), N(0, 1, 0), 0.2f));
    simContactCacheEvents(World());
    World()->eventCount = 0;
    a->contactBeginCallback = nullptr;

    EXPECT_EQ(g_releasedByBegin, nullptr) << "the callback ran";
    EXPECT_EQ(World()->contactCount, 2);
    // a-b took slot 1 while p-q held slot 0; the callback then freed slot 0, the lowest free
    // slot for c-d.
    EXPECT_EQ(World()->pairTable[1].actorA, a);
    EXPECT_EQ(World()->pairTable[0].actorA, c);
    EXPECT_EQ(World()->pairTable[2].actorA, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Filling: shallow contacts, waking, snapping and support.

struct FillCase {
    const char* name;
    float depth;
    bool shallow;
    bool wakes;
};
void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactFill : public ContactScene, public ::testing::WithParamInterface<FillCase> {};

TEST_P(ContactFill, ShallowContactsLeaveSleepersAsleep)
{
    const FillCase& c = GetParam();
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    simActorSleep(b, 0, 0, 1);
    ASSERT_NE(b->state & kSimStateAsleep, 0u);
    ASSERT_NE(Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), c.depth)}), nullptr);
    EXPECT_EQ((World()->contactCache[0].flags & kSimContactShallow) != 0, c.shallow);
    EXPECT_EQ((b->state & kSimStateAsleep) == 0, c.wakes);
}

INSTANTIATE_TEST_SUITE_P(Depths, ContactFill,
                         ::testing::Values(FillCase{"Shallow0_05", 0.05f, true, false},
                                           FillCase{"AtTheLimit0_1", 0.1f, true, false},
                                           FillCase{"Deep0_2", 0.2f, false, true},
                                           FillCase{"Touching0", 0.0f, false, true}),
                         test_support::CaseNameFrom(&FillCase::name));

struct SnapCase {
    const char* name;
    Vector3 in;
    float vertical;
    float horizontal;
    Vector3 out;
    int changed;
};
void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactSnap : public ::testing::TestWithParam<SnapCase> {};

TEST_P(ContactSnap, NormalsSnapToTheAxes)
{
    const SnapCase& c = GetParam();
    Vector3 n = c.in;
    EXPECT_EQ(simSnapNormal(&n, c.vertical, c.horizontal), c.changed);
    EXPECT_NEAR(n.x, c.out.x, 1e-6);
    EXPECT_NEAR(n.y, c.out.y, 1e-6);
    EXPECT_NEAR(n.z, c.out.z, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Snaps, ContactSnap,
    ::testing::Values(SnapCase{"NearlyUp", N(0.05f, 0.999f, 0), 0.01f, 0.0f, N(0, 1, 0), 1},
                      SnapCase{"NearlyDown", N(0.05f, -0.999f, 0), 0.01f, 0.0f, N(0, -1, 0), 1},
                      SnapCase{"TooSteepForTheSnap", N(0.2f, 0.9798f, 0), 0.01f, 0.0f, N(0.2f, 0.9798f, 0), 0},
                      SnapCase{"NearlyLevel", N(0.995f, 0.0998f, 0), 0.0f, 0.1f, N(1, 0, 0), 1},
                      SnapCase{"LevelAndRenormalised", N(0.3f, 0.05f, 0.4f), 0.0f, 0.1f, N(0.6f, 0, 0.8f), 1},
                      SnapCase{"LevelWithBothSnaps", N(0.995f, 0.0998f, 0), 0.01f, 0.1f, N(1, 0, 0), 1},
                      SnapCase{"SlopeKept", N(0.6f, 0.8f, 0), 0.01f, 0.1f, N(0.6f, 0.8f, 0), 0},
                      SnapCase{"NoSnaps", N(0.05f, 0.999f, 0), 0.0f, 0.0f, N(0.05f, 0.999f, 0), 0}),
    test_support::CaseNameFrom(&SnapCase::name));

TEST_F(ContactCache, FillingSnapsByTheLargerOfTheTwoBodiesValuesAndKeepsTheFirstNormal)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    a->verticalSnap = 0.0f;
    b->verticalSnap = 0.01f;
    ASSERT_NE(Cache(a, b, {Contact(P(0, 0.5f, 0), N(0.05f, 0.999f, 0), 0.2f)}), nullptr);
    const SimContact& rec = World()->contactCache[0];
    EXPECT_EQ(rec.contact.normal.x, 0.0f);
    EXPECT_EQ(rec.contact.normal.y, 1.0f);
    EXPECT_FLOAT_EQ(rec.firstNormal.x, 0.05f);
    EXPECT_FLOAT_EQ(rec.firstNormal.y, 0.999f);
}

TEST_F(ContactCache, TheTangentIsTheSlidingDirection)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* floor = Block(P(0, -0.5f, 0));
    simActorSetVelocity(a, {3.0f, -4.0f, 0.0f, 1.0f}, kSimFrameWorld);
    ASSERT_NE(Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)}), nullptr);
    const SimContact& rec = World()->contactCache[0];
    // The point lies straight below the centre, so only the linear velocity counts.
    EXPECT_FLOAT_EQ(rec.relativeVelocity.x, 3.0f);
    EXPECT_FLOAT_EQ(rec.relativeVelocity.y, -4.0f);
    EXPECT_FLOAT_EQ(rec.tangent.x, 1.0f);
    EXPECT_EQ(rec.tangent.y, 0.0f);
    EXPECT_NE(rec.flags & kSimContactHasTangent, 0u);
}

// The tangent's length is handed to the friction impulse in place of its own square root, so it
// must be the length of the tangent written out, to the bit.
struct TangentCase {
    const char* name;
    Vector3 velocity;
    Vector3 normal;
    Vector3 tangent;  // unnormalised, by hand
    float length;     // by hand
};
void PrintTo(const TangentCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactTangentLength : public ::testing::TestWithParam<TangentCase> {};

TEST_P(ContactTangentLength, IsTheLengthOfTheTangentWrittenOut)
{
    const TangentCase& c = GetParam();
    SimContact rec{};
    rec.relativeVelocity = c.velocity;
    Vector3 t{};
    const float length = simContactTangent(&rec, &t, c.normal);
    EXPECT_NEAR(t.x, c.tangent.x, 1e-5f);
    EXPECT_NEAR(t.y, c.tangent.y, 1e-5f);
    EXPECT_NEAR(t.z, c.tangent.z, 1e-5f);
    EXPECT_NEAR(length, c.length, 1e-5f);
    const float written = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    EXPECT_EQ(std::memcmp(&length, &written, sizeof(float)), 0) << length << " against " << written;
}

// The tangent and its direction are the components worked one at a time, to the bit: the
// friction impulse and the cached record are made from them.
TEST_P(ContactTangentLength, EachComponentIsTheScalarFormulaToTheBit)
{
    const TangentCase& c = GetParam();
    SimContact rec{};
    rec.relativeVelocity = c.velocity;
    rec.relativeVelocity.w = 7.0f;
    Vector3 t{};
    const float length = simContactTangent(&rec, &t, c.normal);
    const Vector3& u = c.velocity;
    const Vector3& n = c.normal;
    const float along = n.x * u.x + n.y * u.y + n.z * u.z;
    float want[3] = {u.x - along * n.x, u.y - along * n.y, u.z - along * n.z};
    for (float& w : want)
        if (std::fabs(w) < 1e-10f)
            w = 0.0f;
    const float wantLength = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
    const float got[3] = {t.x, t.y, t.z};
    const float gotUnit[3] = {rec.tangent.x, rec.tangent.y, rec.tangent.z};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::memcmp(&got[k], &want[k], sizeof(float)), 0) << "axis " << k << ": " << got[k];
        const float unit = wantLength > 0.0f ? want[k] / wantLength : 0.0f;
        EXPECT_EQ(std::memcmp(&gotUnit[k], &unit, sizeof(float)), 0) << "axis " << k << ": " << gotUnit[k];
    }
    EXPECT_EQ(std::memcmp(&length, &wantLength, sizeof(float)), 0);
    EXPECT_EQ(t.w, 1.0f);
    EXPECT_EQ(rec.tangent.w, 1.0f);
    EXPECT_NE(rec.flags & kSimContactHasTangent, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactTangentLength,
    ::testing::Values(TangentCase{"Sliding", P(3, -4, 0), N(0, 1, 0), P(3, 0, 0), 3.0f},
                      TangentCase{"Diagonal", P(3, -1, 4), N(0, 1, 0), P(3, 0, 4), 5.0f},
                      TangentCase{"Pressing", P(0, -2, 0), N(0, 1, 0), P(0, 0, 0), 0.0f},
                      TangentCase{"NoiseCleared", P(1e-11f, -1, -5e-11f), N(0, 1, 0), P(0, 0, 0), 0.0f},
                      TangentCase{"NoiseClearedOnOneAxisOnly", P(2, -1, -3e-11f), N(0, 1, 0), P(2, 0, 0), 2.0f},
                      TangentCase{"JustAtTheNoiseIsKept", P(1e-10f, -1, 0), N(0, 1, 0), P(1e-10f, 0, 0), 1e-10f},
                      // along = 0.18 - 1.36 = -1.18; t = (1.008, -0.756, 0.9); |t|^2 = 2.3976.
                      TangentCase{"Slope", P(0.3f, -1.7f, 0.9f), N(0.6f, 0.8f, 0), P(1.008f, -0.756f, 0.9f),
                                  1.548418f}),
    test_support::CaseNameFrom(&TangentCase::name));

TEST_F(ContactCache, TheSupportIsTheContactMostOpposedToGravityAboveOneHalf)
{
    SimActor* a = Ball(P(0, 2, 0));
    SimActor* low = Block(P(-3, 0, 0));
    SimActor* mid = Block(P(0, 0, 0));
    SimActor* high = Block(P(3, 0, 0));
    // Alignments 0.4, 0.6 and 0.9 against gravity (0, -1, 0).
    SimContact* r04 = Cache(a, low, {Contact(P(0, 1.5f, 0), N(0.916515f, 0.4f, 0), 0.2f)});
    EXPECT_EQ(a->supportContact, nullptr) << "0.4 never supports";
    SimContact* r06 = Cache(a, mid, {Contact(P(0, 1.5f, 0), N(0.8f, 0.6f, 0), 0.2f)});
    EXPECT_EQ(a->supportContact, r06);
    SimContact* r09 = Cache(a, high, {Contact(P(0, 1.5f, 0), N(0.43589f, 0.9f, 0), 0.2f)});
    EXPECT_EQ(a->supportContact, r09);
    // Releasing the support offers the records of the remaining links.
    simContactReleasePair(World(), r09, 1);
    EXPECT_EQ(a->supportContact, r06);
    simContactReleasePair(World(), r06, 1);
    EXPECT_EQ(a->supportContact, nullptr);
    EXPECT_NE(r04->flags & kSimContactInUse, 0u);
}

TEST_F(ContactCache, ForTheSecondBodyTheAlignmentIsTurnedRound)
{
    SimActor* top = Ball(P(0, 2, 0));
    SimActor* bottom = Ball(P(0, 1, 0));
    // Normal from B (bottom) up towards A (top): A rests on it, B is pushed down by it.
    Cache(top, bottom, {Contact(P(0, 1.5f, 0), N(0, 1, 0), 0.2f)});
    EXPECT_NE(top->supportContact, nullptr);
    EXPECT_EQ(bottom->supportContact, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Gravity directions remembered over a pass.

struct GravityMemoCase {
    const char* name;
    Vector3 first;      // the world's gravity at the first look-ups
    Vector3 direction;  // what it normalises to
    Vector3 second;     // the world's gravity at the later look-ups
};
void PrintTo(const GravityMemoCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactGravityMemo : public ContactScene, public ::testing::WithParamInterface<GravityMemoCase> {
protected:
    // The memo's answer for the body is, bit for bit, the body's own look-up at this moment.
    static void ExpectAsAskedDirectly(const SimActor* body, SimGravityMemo* memo, const char* when)
    {
        Vector3 direct{};
        simActorGetGravityDirection(body, &direct);
        Vector3 remembered{};
        simContactGravityDirection(body, memo, &remembered);
        EXPECT_EQ(std::memcmp(&direct, &remembered, sizeof(Vector3)), 0)
            << when << ": (" << remembered.x << ", " << remembered.y << ", " << remembered.z << ") against ("
            << direct.x << ", " << direct.y << ", " << direct.z << ")";
    }
};

TEST_P(ContactGravityMemo, AnswersAsTheBodysOwnLookUpWhateverWasAskedBefore)
{
    const GravityMemoCase& c = GetParam();
    SimActor* plain = Ball(P(0, 1, 0));
    SimActor* own = Ball(P(2, 1, 0));
    own->flags |= kSimActorOwnGravity;
    own->ownGravity = N(4, 0, -3);
    SimActor* elsewhere = Ball(P(4, 1, 0));
    SimWorld other{};
    other.gravity = N(0, 0, -2);
    SimWorld* home = elsewhere->world;
    elsewhere->world = &other;

    World()->gravity = c.first;
    SimGravityMemo memo;
    Vector3 g{};
    simContactGravityDirection(plain, &memo, &g);
    EXPECT_NEAR(g.x, c.direction.x, 1e-5);
    EXPECT_NEAR(g.y, c.direction.y, 1e-5);
    EXPECT_NEAR(g.z, c.direction.z, 1e-5);
    ExpectAsAskedDirectly(plain, &memo, "again");
    ExpectAsAskedDirectly(own, &memo, "own gravity");
    ExpectAsAskedDirectly(elsewhere, &memo, "another world");
    ExpectAsAskedDirectly(plain, &memo, "back in the first world");
    ExpectAsAskedDirectly(plain, nullptr, "without a memo");

    World()->gravity = c.second;
    ExpectAsAskedDirectly(plain, &memo, "after the gravity changed");
    ExpectAsAskedDirectly(own, &memo, "own gravity after the change");
    ExpectAsAskedDirectly(plain, &memo, "after the change, again");
    elsewhere->world = home;
}

INSTANTIATE_TEST_SUITE_P(
    Gravities, ContactGravityMemo,
    ::testing::Values(GravityMemoCase{"Unchanged", N(0, -9.81f, 0), N(0, -1, 0), N(0, -9.81f, 0)},
                      GravityMemoCase{"Turned", N(3, -4, 0), N(0.6f, -0.8f, 0), N(0, 0, 5)},
                      GravityMemoCase{"OnlyTheSignOfZeroChanges", N(0, -9.81f, 0), N(0, -1, 0),
                                      N(-0.0f, -9.81f, -0.0f)},
                      GravityMemoCase{"WeightlessAfter", N(0, 5, 0), N(0, 1, 0), N(0, 0, 0)},
                      GravityMemoCase{"NotANumberAfter", N(0, -2, 0), N(0, -1, 0), N(NAN, -2, 0)}),
    test_support::CaseNameFrom(&GravityMemoCase::name));

// ---------------------------------------------------------------------------------------------
// The steep heavy test.

struct HeavyCase {
    const char* name;
    float massA;
    float massB;
    bool dynamicB;
    float normalY;
    int expected;
};
void PrintTo(const HeavyCase& c, std::ostream* os)
{
    *os << c.name;
}
class SteepHeavy : public ContactScene, public ::testing::WithParamInterface<HeavyCase> {};

TEST_P(SteepHeavy, HeavyBodiesOnSteepNormals)
{
    const HeavyCase& c = GetParam();
    SimActor* a = Ball(P(0, 1, 0), c.massA);
    SimActor* b = Ball(P(0, 0, 0), c.massB, c.dynamicB ? kSimActorDynamic : 0u);
    const float side = std::sqrt(1.0f - c.normalY * c.normalY);
    const CollContact k = ContactScene::Contact(P(0, 0.5f, 0), N(side, c.normalY, 0), 0.2f);
    EXPECT_EQ(simSteepHeavyTest(&k, a, b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SteepHeavy,
                         ::testing::Values(HeavyCase{"HeavyBUnderLightA", 1.0f, 100.0f, true, 0.8f, 1},
                                           HeavyCase{"NormalTooFlat", 1.0f, 100.0f, true, 0.7f, 0},
                                           HeavyCase{"Only99Times", 1.0f, 99.0f, true, 0.8f, 0},
                                           HeavyCase{"HeavyAUnderLightB", 100.0f, 1.0f, true, -0.8f, 2},
                                           HeavyCase{"HeavyAAbove", 100.0f, 1.0f, true, 0.8f, 0},
                                           HeavyCase{"StaticB", 1.0f, 100.0f, false, 0.8f, 0},
                                           HeavyCase{"EqualMasses", 1.0f, 1.0f, true, 1.0f, 0}),
                         test_support::CaseNameFrom(&HeavyCase::name));

// ---------------------------------------------------------------------------------------------
// Refreshing.

TEST_F(ContactCache, APairNotMetAgainIsGoneAfterTheNextRefresh)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_NE(rec, nullptr);
    simContactRefreshAll(World());
    EXPECT_EQ(rec->flags, 0x83u) << "kept once, no longer confirmed, refreshed";
    simContactRefreshAll(World());
    EXPECT_EQ(rec->flags, 0u);
    EXPECT_EQ(World()->contactCount, 0);
    EXPECT_EQ(World()->highestContact, 0);
    EXPECT_EQ(LinksInUse(a) + LinksInUse(b), 0);
    EXPECT_EQ(a->state & 0x180u, 0u);
    EXPECT_EQ(retestCalls, 0);
}

TEST_F(ContactCache, RefreshingLowersTheHighestIndexToTheLastRecordInUse)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* c = Ball(P(3, 0, 0));
    Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    SimContact* later = Cache(a, c, {Contact(P(1, 0.5f, 0), N(0, 1, 0), 0.2f), Contact(P(1, 0.5f, 1), N(0, 1, 0), 0.2f)});
    ASSERT_EQ(World()->highestContact, 2);
    simContactReleasePair(World(), later, 1);
    simContactRefreshAll(World());
    EXPECT_EQ(World()->highestContact, 0);
}

struct DropCase {
    const char* name;
    bool sleepBoth;
    uint32_t flagsA;
    uint32_t ignoreWordA;  // added to A's node's ignore word
    bool dropped;
};
void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactRefreshDrops : public ContactScene, public ::testing::WithParamInterface<DropCase> {};

TEST_P(ContactRefreshDrops, ConfirmedPairsSurviveUnlessAsleepOrOutOfCollision)
{
    const DropCase& c = GetParam();
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_NE(rec, nullptr);
    if (c.sleepBoth) {
        simActorSleep(a, 0, 0, 1);
        simActorSleep(b, 0, 0, 1);
    }
    a->flags |= c.flagsA;
    uint32_t* words = a->node.block->stateFlags[collHandleSlot(a->node.handle)];
    const uint32_t ignore = words[1];
    words[1] |= c.ignoreWordA;
    simContactRefreshAll(World());
    words[1] = ignore;
    a->flags &= ~c.flagsA;
    EXPECT_EQ(rec->flags == 0u, c.dropped);
    EXPECT_EQ(World()->contactCount, c.dropped ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactRefreshDrops,
                         ::testing::Values(DropCase{"Confirmed", false, 0u, 0u, false},
                                           DropCase{"BothAsleep", true, 0u, 0u, true},
                                           DropCase{"OutOfCollision", false, kSimActorNoCollision, 0u, true},
                                           // A ignores dynamic nodes, so the two may no longer meet.
                                           DropCase{"NodesExcludeEachOther", false, 0u, 0x2u, true},
                                           DropCase{"AnUnrelatedIgnoreBit", false, 0u, 0x100u, false}),
                         test_support::CaseNameFrom(&DropCase::name));

TEST_F(ContactCache, ASweptBodysPairIsRetestedAtEveryRefresh)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    a->flags |= kSimActorNodeKind2;
    retest = {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.25f)};
    simContactRefreshAll(World());
    EXPECT_EQ(retestCalls, 1);
    EXPECT_EQ(rec->flags, 0x83u);
    EXPECT_FLOAT_EQ(rec->contact.depth, 0.25f);
    EXPECT_EQ(rec->age, 1);
    retest.clear();
    simContactRefreshAll(World());
    EXPECT_EQ(retestCalls, 2);
    EXPECT_EQ(World()->contactCount, 0) << "the re-test found nothing";
    a->flags &= ~kSimActorNodeKind2;
}

TEST_F(ContactCache, RefreshingWithAsManyContactsRefillsTheRingInOrder)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* last = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f), Contact(P(0.1f, 0.5f, 0), N(0, 1, 0), 0.3f)});
    ASSERT_EQ(last, &World()->contactCache[1]);
    const std::vector<CollContact> fresh = {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.4f),
                                            Contact(P(0.1f, 0.5f, 0), N(0, 1, 0), 0.5f)};
    EXPECT_EQ(simContactRefreshPair(World(), last, fresh.data(), 2), last);
    // In ring order from the record given: record 1 takes the first contact, record 0 the second.
    EXPECT_FLOAT_EQ(World()->contactCache[1].contact.depth, 0.4f);
    EXPECT_FLOAT_EQ(World()->contactCache[0].contact.depth, 0.5f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(World()->contactCache[i].age, 1);
        EXPECT_EQ(World()->contactCache[i].flags, 0x1083u);
    }
    EXPECT_EQ(World()->contactCount, 2);
}

TEST_F(ContactCache, RefreshingWithOtherCountsBuildsANewRingFromTheFirstFreeSlots)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* c = Ball(P(3, 0, 0));
    Cache(a, c, {Contact(P(1, 0.5f, 0), N(0, 1, 0), 0.2f)});
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_EQ(rec, &World()->contactCache[1]);
    const std::vector<CollContact> fresh = {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.4f),
                                            Contact(P(0.1f, 0.5f, 0), N(0, 1, 0), 0.5f),
                                            Contact(P(0.2f, 0.5f, 0), N(0, 1, 0), 0.6f)};
    SimContact* kept = simContactRefreshPair(World(), rec, fresh.data(), 3);
    ASSERT_EQ(kept, &World()->contactCache[3]);
    EXPECT_EQ(World()->contactCount, 4);
    std::vector<float> depths;
    for (SimContact* r : Ring(kept)) {
        EXPECT_EQ(r->ringCount, 3);
        EXPECT_EQ(r->age, 1);
        EXPECT_EQ(World()->pairTable[r->index].actorB, b);
        depths.push_back(r->contact.depth);
    }
    EXPECT_EQ(depths, (std::vector<float>{0.6f, 0.4f, 0.5f}));
    EXPECT_EQ(LinkedRecord(World(), a, b), kept);
    EXPECT_EQ(LinkedRecord(World(), b, a), kept);
    EXPECT_NE(LinkedRecord(World(), a, c), nullptr) << "the other pair keeps its link";
}

TEST_F(ContactCache, ARefreshWithoutContactsReleasesThePair)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    const CollContact none{};
    EXPECT_EQ(simContactRefreshPair(World(), rec, &none, 0), nullptr);
    EXPECT_EQ(World()->contactCount, 0);
    EXPECT_EQ(a->state & 0x180u, 0u);
}

TEST_F(ContactCache, MatchingNeedsANormalWithinThirtyDegreesAndTakesTheNearestPoint)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* last = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f), Contact(P(1, 0.5f, 0), N(0, 1, 0), 0.2f)});
    const std::vector<CollContact> near = {Contact(P(0.9f, 0.5f, 0), N(0.4f, 0.916515f, 0), 0.2f)};
    const SimContact* matches[1] = {nullptr};
    EXPECT_EQ(simContactMatch(last, last->ringCount, near.data(), 1, matches), 0);
    ASSERT_NE(matches[0], nullptr);
    EXPECT_FLOAT_EQ(matches[0]->contact.point.x, 1.0f);
    const std::vector<CollContact> turned = {Contact(P(0.9f, 0.5f, 0), N(0.6f, 0.8f, 0), 0.2f)};
    EXPECT_EQ(simContactMatch(last, last->ringCount, turned.data(), 1, matches), 1);
    EXPECT_EQ(matches[0], nullptr);
}

int g_callbackCount = 0;
int g_callbackSide = -1;
int32_t g_callbackRecords = 0;
int RejectingCallback(SimWorld*, SimActor*, SimActor*, void* records, int32_t count, int32_t side)
{
    ++g_callbackCount;
    g_callbackSide = side;
    g_callbackRecords = count;
    const auto* events = static_cast<const SimCollisionEvent*>(records);
    return events[0].cachedContact == nullptr && events[0].handledFlags == 0x3u ? 0 : 1;
}

TEST_F(ContactCache, ANewContactOfACachedPairAsksTheCallbacksThatWantIt)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    a->contactCallback = nullptr;
    b->contactCallback = RejectingCallback;
    g_callbackCount = 0;
    // The same contact again: matched, nobody is asked.
    const std::vector<CollContact> same = {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.25f)};
    ASSERT_EQ(simContactRefreshPair(World(), rec, same.data(), 1), rec);
    EXPECT_EQ(g_callbackCount, 0);
    // A contact with a new normal: B's callback sees event-shaped records as side 1 and rejects.
    const std::vector<CollContact> turned = {Contact(P(0, 0.5f, 0), N(1, 0, 0), 0.25f),
                                             Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.25f)};
    EXPECT_EQ(simContactRefreshPair(World(), rec, turned.data(), 2), nullptr);
    EXPECT_EQ(g_callbackCount, 1);
    EXPECT_EQ(g_callbackSide, 1);
    EXPECT_EQ(g_callbackRecords, 2);
    EXPECT_EQ(World()->contactCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Releasing and relinking.

TEST_F(ContactCache, RemovingABodyFromTheWorldFreesAllItsPairsAndClearsTouchingBits)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* c = Ball(P(3, 0, 0));
    SimActor* d = Ball(P(6, 0, 0));
    Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    Cache(a, c, {Contact(P(1, 0.5f, 0), N(0, 1, 0), 0.2f), Contact(P(1, 0.5f, 1), N(0, 1, 0), 0.2f)});
    Cache(c, d, {Contact(P(4, 0.5f, 0), N(1, 0, 0), 0.2f)});
    ASSERT_EQ(World()->contactCount, 4);
    simWorldRemoveActor(World(), a);
    EXPECT_EQ(World()->contactCount, 1);
    EXPECT_EQ(a->state & 0x180u, 0u);
    EXPECT_EQ(a->supportContact, nullptr);
    EXPECT_EQ(LinksInUse(a), 0);
    EXPECT_EQ(b->state & 0x180u, 0u) << "b touched only a";
    EXPECT_EQ(LinksInUse(b), 0);
    EXPECT_EQ(c->state & 0x180u, 0x180u) << "c still touches d";
    EXPECT_EQ(LinksInUse(c), 1);
    for (int32_t i = 0; i <= World()->highestContact; ++i) {
        if (World()->pairTable[i].actorA != nullptr) {
            EXPECT_TRUE(World()->pairTable[i].actorA != a && World()->pairTable[i].actorB != a);
        }
    }
    simWorldAddActor(World(), a, kCollNullNode);
}

TEST_F(ContactCache, DestroyingABodyOrTakingItsShapeFreesItsPairs)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* c = Ball(P(3, 0, 0));
    Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    Cache(c, b, {Contact(P(2, 0.5f, 0), N(1, 0, 0), 0.2f)});
    ASSERT_EQ(World()->contactCount, 2);
    Destroy(a);
    EXPECT_EQ(World()->contactCount, 1);
    EXPECT_EQ(LinksInUse(b), 1);
    simActorReleaseShape(c, nullptr);
    EXPECT_EQ(World()->contactCount, 0);
    EXPECT_EQ(b->state & 0x180u, 0u);
}

TEST_F(ContactCache, RelinkingRebuildsLinksAndBitsFromThePairTable)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimActor* floor = Block(P(0, -3, 0));
    Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    Cache(b, floor, {Contact(P(0, -0.5f, 0), N(0, 1, 0), 0.2f)});
    for (SimActor* body : {a, b, floor}) {
        for (auto& link : body->contactSlots)
            link = {nullptr, -1};
        body->state &= ~0x180u;
    }
    a->islandId = 7;
    simContactRelink(World(), a, b);
    EXPECT_EQ(LinkedRecord(World(), a, b), &World()->contactCache[0]);
    EXPECT_EQ(LinkedRecord(World(), b, floor), &World()->contactCache[1]);
    EXPECT_EQ(a->state & 0x180u, 0x180u);
    EXPECT_EQ(b->state & 0x180u, 0x180u) << "b is a's second actor";
    EXPECT_EQ(a->islandId, 7);
    simContactRelink(World(), floor, nullptr);
    EXPECT_EQ(floor->state & 0x180u, 0x180u);
    // The two-body form takes the island number of a body that touches nothing.
    simContactReleasePair(World(), &World()->contactCache[0], 0);
    simContactRelink(World(), a, nullptr);
    EXPECT_EQ(a->islandId, 7) << "the one-body form keeps it";
    simContactRelink(World(), a, b);
    EXPECT_EQ(a->islandId, 0);
    EXPECT_EQ(a->state & 0x180u, 0u);
}

// A hub body in pairs with several others, the pairs released one by one with relinking: after
// each release the hub's links name as many of its remaining pairs as four links hold, its
// touching bits say whether any remain, and walking the whole pair table again changes nothing.
struct ReleaseCase {
    const char* name;
    int partners;
    std::vector<int> order;  // partners by number, released in this order
};
void PrintTo(const ReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactRelease : public ContactCache, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ContactRelease, ReleasingPairsKeepsLinksAndTouchingBitsInLineWithTheTable)
{
    const ReleaseCase& c = GetParam();
    SimActor* hub = Ball(P(0, 0, 0));
    std::vector<SimActor*> partners;
    for (int k = 0; k < c.partners; ++k) {
        SimActor* other = Ball(P(float(k + 1), 0, 0));
        partners.push_back(other);
        // Two records a pair, so that rings span several slots.
        Cache(hub, other,
              {Contact(P(0.5f, 0, 0), N(-1, 0, 0), 0.2f), Contact(P(0.5f, 0.1f, 0), N(-1, 0, 0), 0.2f)});
    }
    std::vector<bool> alive(partners.size(), true);
    for (int gone : c.order) {
        SCOPED_TRACE(testing::Message() << "after releasing partner " << gone);
        const SimContact* linked = LinkedRecord(World(), hub, partners[size_t(gone)]);
        SimContact* rec = linked != nullptr ? &World()->contactCache[linked->index] : nullptr;
        if (rec == nullptr) {
            // Not linked: the pair is in the table only.
            for (int32_t i = 0; i <= World()->highestContact; ++i)
                if (World()->pairTable[i].actorB == partners[size_t(gone)] ||
                    World()->pairTable[i].actorA == partners[size_t(gone)])
                    rec = &World()->contactCache[i];
        }
        ASSERT_NE(rec, nullptr);
        simContactReleasePair(World(), rec, 1);
        alive[size_t(gone)] = false;

        int remaining = 0;
        for (bool a : alive)
            remaining += a ? 1 : 0;
        EXPECT_EQ(LinksInUse(hub), remaining < 4 ? remaining : 4);
        // The pairs were cached in partner order, so the links name the first four still alive.
        int named = 0;
        for (size_t k = 0; k < partners.size() && named < 4; ++k) {
            if (!alive[k])
                continue;
            EXPECT_NE(LinkedRecord(World(), hub, partners[k]), nullptr) << "partner " << k;
            ++named;
        }
        for (const auto& link : hub->contactSlots) {
            if (link.body == nullptr)
                continue;
            ASSERT_GE(link.index, 0);
            const SimPairSlot& slot = World()->pairTable[link.index];
            EXPECT_TRUE((slot.actorA == hub && slot.actorB == link.body) || (slot.actorB == hub && slot.actorA == link.body))
                << "a link names a pair in use";
        }
        EXPECT_EQ((hub->state & 0x180u) != 0, remaining > 0);
        EXPECT_EQ(partners[size_t(gone)]->state & 0x180u, 0u);

        // The table walked again finds nothing the release left out.
        std::vector<SimContactSlotRecord<CollPtr>> links(hub->contactSlots, hub->contactSlots + kSimContactSlots);
        const uint32_t state = hub->state;
        simContactRelink(World(), hub, nullptr);
        for (int i = 0; i < kSimContactSlots; ++i) {
            EXPECT_EQ(hub->contactSlots[i].body, links[size_t(i)].body) << i;
            EXPECT_EQ(hub->contactSlots[i].index, links[size_t(i)].index) << i;
        }
        EXPECT_EQ(hub->state, state);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hubs, ContactRelease,
    ::testing::Values(ReleaseCase{"three_partners_links_free", 3, {1, 0, 2}},
                      ReleaseCase{"four_partners_links_full", 4, {2, 3, 0, 1}},
                      ReleaseCase{"six_partners_two_unlinked", 6, {0, 5, 1, 4, 2, 3}},
                      ReleaseCase{"six_partners_unlinked_first", 6, {4, 5, 3, 0, 1, 2}}),
    test_support::CaseNameFrom(&ReleaseCase::name));

// A body whose links were lost is relinked from the pair table: its links name its first four
// pairs in slot order, at the first slot of each ring, wherever the rings lie and whichever
// side of the pair the body is.
struct WalkPair {
    int records;
    char hub;  // 'A' or 'B': the hub's side of the pair; '-': a pair of two other bodies
};
struct WalkCase {
    const char* name;
    std::vector<WalkPair> pairs;  // cached in this order, so the rings fill the table in it
};
void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}
class ContactRelinkWalk : public ContactCache, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ContactRelinkWalk, LinksNameTheFirstFourPairsOfTheTableAtTheirFirstSlots)
{
    const WalkCase& c = GetParam();
    SimActor* hub = Ball(P(0, 0, 0));
    struct Expected {
        SimActor* partner;
        int slot;
    };
    std::vector<Expected> expected;
    int slot = 0;
    for (size_t k = 0; k < c.pairs.size(); ++k) {
        const WalkPair& pair = c.pairs[k];
        SimActor* a = Ball(P(float(k + 1), 0, 0));
        SimActor* b = pair.hub == 'A' ? a : pair.hub == 'B' ? hub : Ball(P(float(k + 1), 0, 2));
        if (pair.hub == 'A')
            a = hub;
        const std::vector<CollContact> contacts(size_t(pair.records), Contact(P(0.5f, 0, 0), N(-1, 0, 0), 0.2f));
        ASSERT_NE(Cache(a, b, contacts), nullptr);
        if (pair.hub != '-')
            expected.push_back({pair.hub == 'A' ? b : a, slot});
        slot += pair.records;
    }
    for (auto& link : hub->contactSlots)
        link = {nullptr, -1};
    hub->state &= ~0x180u;

    simContactRelink(World(), hub, nullptr);

    EXPECT_EQ(LinksInUse(hub), expected.size() < 4 ? int(expected.size()) : 4);
    for (size_t k = 0; k < expected.size() && k < 4; ++k)
        EXPECT_EQ(LinkedRecord(World(), hub, expected[k].partner), &World()->contactCache[expected[k].slot])
            << "pair of the hub number " << k << " at slot " << expected[k].slot;
    EXPECT_EQ(hub->state & 0x180u, expected.empty() ? 0u : 0x180u);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ContactRelinkWalk,
    ::testing::Values(WalkCase{"AtTheLastSlotOfTheFirstFour", {{3, '-'}, {1, 'B'}}},
                      WalkCase{"InTheSlotsAfterTheLastFour", {{4, '-'}, {1, '-'}, {1, 'A'}}},
                      WalkCase{"FiveAcrossTheTableEitherSide",
                               {{1, 'B'}, {2, '-'}, {3, 'A'}, {1, '-'}, {2, 'B'}, {1, 'A'}, {1, 'B'}}},
                      WalkCase{"SecondAndFourthOfEachFour",
                               {{1, '-'}, {1, 'A'}, {1, '-'}, {1, 'B'}, {1, '-'}, {1, 'B'}, {1, '-'}, {1, 'A'}}},
                      WalkCase{"NoneOfTheHub", {{2, '-'}, {3, '-'}}}),
    test_support::CaseNameFrom(&WalkCase::name));

TEST_F(ContactCache, RefreshingLinksRetestsConfirmedPairs)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    retest = {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.3f)};
    simActorRefreshLinks(World(), a);
    EXPECT_EQ(retestCalls, 1);
    EXPECT_FLOAT_EQ(rec->contact.depth, 0.3f);
    EXPECT_NE(rec->flags & kSimContactConfirmed, 0u);
    // An unconfirmed pair is left for the next refresh.
    rec->flags &= ~kSimContactConfirmed;
    simActorRefreshLinks(World(), a);
    EXPECT_EQ(retestCalls, 1);
}

TEST_F(ContactCache, WithEveryLinkTakenRefreshingLinksWalksTheTableOncePerPair)
{
    SimActor* a = Ball(P(0, 1, 0));
    std::vector<SimActor*> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(Ball(P(float(3 * i), 0, 0)));
        Cache(a, others.back(), {Contact(P(float(3 * i), 0.5f, 0), N(0, 1, 0), 0.2f),
                                 Contact(P(float(3 * i), 0.5f, 1), N(0, 1, 0), 0.2f)});
    }
    ASSERT_EQ(LinksInUse(a), 4);
    ASSERT_EQ(World()->contactCount, 10);
    retest = {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.3f), Contact(P(0, 0.5f, 1), N(0, 1, 0), 0.3f)};
    simActorRefreshLinks(World(), a);
    EXPECT_EQ(retestCalls, 5);
    EXPECT_EQ(World()->contactCount, 10);
}

// ---------------------------------------------------------------------------------------------
// Through the step: a pair lives while detection meets it and goes one pass after it stops.

struct MetPair {
    SimActor* a = nullptr;
    SimActor* b = nullptr;
    bool touching = false;
};
MetPair g_met;

// Detection as its stage writes events: the cached ring (through A's links) or none.
void DetectMetPair(SimWorld* world)
{
    world->eventCount = 0;
    if (!g_met.touching)
        return;
    SimContact* cached = nullptr;
    for (const auto& link : g_met.a->contactSlots)
        if (link.body == g_met.b)
            cached = &world->contactCache[link.index];
    SimCollisionEvent& e = world->events[world->eventCount++];
    e = SimCollisionEvent{};
    e.contact = ContactScene::Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f);
    e.actorA = g_met.a;
    e.actorB = g_met.b;
    e.cachedContact = cached;
}

TEST_F(ContactCache, ThroughTheStepAPairLivesWhileMetAndGoesOnePassAfter)
{
    g_met = MetPair{};
    g_met.a = Ball(P(0, 1, 0));
    g_met.b = Block(P(0, -0.5f, 0));
    g_met.touching = true;
    SimStepHooks hooks = simGetStepHooks();
    hooks.collisionDetect = DetectMetPair;
    const SimStepHooks* saved = simSetStepHooks(&hooks);
    SimWorld* w = World();
    w->flags = kSimWorldFinalPass | kSimWorldOnePass;
    const float dt = 1.0f / 120;
    simWorldStep(w, dt, w->flags, 8);
    ASSERT_EQ(w->contactCount, 1) << "cached at the end of the first pass";
    const SimContact* rec = LinkedRecord(w, g_met.a, g_met.b);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->age, 0);
    for (int pass = 1; pass <= 3; ++pass) {
        simWorldStep(w, dt, w->flags, 8);
        ASSERT_EQ(w->contactCount, 1) << pass;
        EXPECT_EQ(LinkedRecord(w, g_met.a, g_met.b), rec) << "refreshed in place";
        EXPECT_EQ(rec->age, pass);
        EXPECT_NE(rec->flags & kSimContactConfirmed, 0u);
        EXPECT_EQ(w->eventCount, 0) << "a cached resting pair leaves no event";
    }
    g_met.touching = false;
    simWorldStep(w, dt, w->flags, 8);
    EXPECT_EQ(w->contactCount, 1) << "kept by the refresh, no longer confirmed";
    EXPECT_EQ(rec->flags & kSimContactConfirmed, 0u);
    simWorldStep(w, dt, w->flags, 8);
    EXPECT_EQ(w->contactCount, 0);
    EXPECT_EQ(g_met.a->state & 0x180u, 0u);
    simSetStepHooks(saved);
    g_met = MetPair{};
}

} // namespace
