#include "engine/physics/collision/event_reduction.h"

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_impulse.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_response.h"
#include "engine/physics/world/sim_world_setup.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/contact_normal.h"
#include "support/contact_probe.h"
#include "support/contact_scene.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using test_support::ContactScene;
using test_support::N;
using test_support::P;

// Twelve depths in no order; the four deepest are 0.9, 0.8, 0.7 and 0.6.
const std::vector<float> kTwelveDepths = {0.05f, 0.3f, 0.1f, 0.9f, 0.2f, 0.7f, 0.4f, 0.6f, 0.15f, 0.8f, 0.25f, 0.5f};

std::vector<CollContact> ContactsOfDepths(const std::vector<float>& depths)
{
    std::vector<CollContact> out;
    for (size_t i = 0; i < depths.size(); ++i) {
        CollContact c = ContactScene::Contact(P(float(i) * 0.01f, 0, 0), N(0, 1, 0), depths[i]);
        c.contactFlags = kCollContactRedundant;
        out.push_back(c);
    }
    return out;
}

std::vector<float> DepthsOf(const CollContact* contacts, int32_t n)
{
    std::vector<float> out;
    for (int32_t i = 0; i < n; ++i)
        out.push_back(contacts[i].depth);
    return out;
}

// A static floor mesh body of two triangles.
class MeshFloor {
public:
    MeshFloor()
        : mesh_(test_support::MakeTriangleMesh({{-2, 0, -2, 1}, {2, 0, -2, 1}, {2, 0, 2, 1}, {-2, 0, 2, 1}},
                                               {{0, 1, 2}, {0, 2, 3}}))
    {
        shape_ = collShapeSetup(nullptr, kCollKindMesh, mesh_.get(), 0.0f, nullptr, 0, nullptr);
        body_ = simCreateActor(nullptr, shape_, &origin_, nullptr, 0, 0, nullptr, nullptr);
    }
    ~MeshFloor()
    {
        simDestroyActor(body_);
        collShapeRelease(shape_);
    }
    MeshFloor(const MeshFloor&) = delete;
    MeshFloor& operator=(const MeshFloor&) = delete;
    SimActor* get() const { return body_; }

private:
    test_support::LoadedMesh mesh_;
    Vector3 origin_{0.0f, 0.0f, 0.0f, 1.0f};
    CollShape* shape_ = nullptr;
    SimActor* body_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Pruning against meshes.

enum class Mover { Sphere, Capsule, CapsuleFrame, Box };

struct MeshPruneCase {
    const char* name;
    Mover mover;
    int32_t ownLimit;
    uint32_t flags;
    std::vector<float> kept;
};
void PrintTo(const MeshPruneCase& c, std::ostream* os)
{
    *os << c.name;
}
class MeshPrune : public ContactScene, public ::testing::WithParamInterface<MeshPruneCase> {
protected:
    SimActor* MoverBody(Mover mover)
    {
        switch (mover) {
        case Mover::Sphere:
            return Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 1, 0));
        case Mover::Capsule: {
            CollCapsule capsule{};
            capsule.base = P(0, -0.5f, 0);
            capsule.radius = 0.25f;
            capsule.height = 1.0f;
            return Body(Shape(kCollKindCapsule, &capsule, 1.0f), kSimActorDynamic, P(0, 1, 0));
        }
        case Mover::CapsuleFrame: {
            CollCapsuleFrame capsule{};
            capsule.base = P(0, -0.5f, 0);
            capsule.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
            capsule.radius = 0.25f;
            capsule.height = 1.0f;
            return Body(Shape(kCollKindCapsuleFrame, &capsule, 1.0f), kSimActorDynamic, P(0, 1, 0));
        }
        case Mover::Box:
            return Body(Box(0.5f, 0.5f, 0.5f, 1.0f), kSimActorDynamic, P(0, 1, 0));
        }
        return nullptr;
    }
};

TEST_P(MeshPrune, KeepsTheLimitDeepestFirstWhenAsked)
{
    const MeshPruneCase& c = GetParam();
    MeshFloor floor;
    ASSERT_NE(floor.get(), nullptr);
    ASSERT_EQ(floor.get()->kind, uint32_t(kCollKindMesh));
    SimActor* a = MoverBody(c.mover);
    ASSERT_NE(a, nullptr);
    a->meshContactLimit = c.ownLimit;
    std::vector<CollContact> contacts = ContactsOfDepths(kTwelveDepths);
    const int32_t n = simPruneContacts(a, floor.get(), c.flags, contacts.data(), 12, kSimPruneMode);
    EXPECT_EQ(DepthsOf(contacts.data(), n), c.kept);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(contacts[i].contactFlags & kCollContactRedundant, 0u) << i;
    Destroy(a);
}

INSTANTIATE_TEST_SUITE_P(
    Movers, MeshPrune,
    ::testing::Values(MeshPruneCase{"SphereSortedKeepsTheFourDeepest", Mover::Sphere, 0, 0x16, {0.9f, 0.8f, 0.7f, 0.6f}},
                      MeshPruneCase{"SphereUnsortedKeepsTheFirstFour", Mover::Sphere, 0, 0x6, {0.05f, 0.3f, 0.1f, 0.9f}},
                      MeshPruneCase{"OwnLimitOfTwo", Mover::Sphere, 2, 0x16, {0.9f, 0.8f}},
                      MeshPruneCase{"CapsuleIsNotCut", Mover::Capsule, 0, 0x16, kTwelveDepths},
                      MeshPruneCase{"FramedCapsuleKeepsFour", Mover::CapsuleFrame, 0, 0x16, {0.9f, 0.8f, 0.7f, 0.6f}},
                      MeshPruneCase{"BoxIsNotCut", Mover::Box, 0, 0x16, kTwelveDepths}),
    test_support::CaseNameFrom(&MeshPruneCase::name));

// ---------------------------------------------------------------------------------------------
// Pruning outside a static B's bounds.

struct ClipCase {
    const char* name;
    float radius;      // of B's sphere
    float boxHalf;     // of B's own box (0: no box flag)
    bool dynamicB;
    int32_t mode;
    Vector3 point;
    bool kept;
};
void PrintTo(const ClipCase& c, std::ostream* os)
{
    *os << c.name;
}
class BoundsPrune : public ContactScene, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(BoundsPrune, ContactsOutsideAStaticBAreClosedUp)
{
    const ClipCase& c = GetParam();
    SimActor* a = Ball(P(0, 5, 0));
    const uint32_t flags = (c.dynamicB ? kSimActorDynamic : 0u) | (c.boxHalf > 0.0f ? kSimActorTightBounds : 0u);
    SimActor* b = Body(Sphere(c.radius, 1.0f), flags, P(0, 0, 0));
    ASSERT_NE(b, nullptr);
    if (c.boxHalf > 0.0f) {
        b->boundsMin = {-c.boxHalf, -c.boxHalf, -c.boxHalf, 1.0f};
        b->boundsMax = {c.boxHalf, c.boxHalf, c.boxHalf, 1.0f};
    }
    std::vector<CollContact> contacts = {ContactScene::Contact(P(0, 0, 0), N(0, 1, 0), 0.1f),
                                         ContactScene::Contact(c.point, N(0, 1, 0), 0.2f),
                                         ContactScene::Contact(P(0.5f, 0, 0), N(0, 1, 0), 0.3f)};
    const int32_t n = simPruneContacts(a, b, 0x16, contacts.data(), 3, c.mode);
    const std::vector<float> expected = c.kept ? std::vector<float>{0.1f, 0.2f, 0.3f} : std::vector<float>{0.1f, 0.3f};
    EXPECT_EQ(DepthsOf(contacts.data(), n), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BoundsPrune,
    ::testing::Values(ClipCase{"BoxCornerIsInside", 2.0f, 1.0f, false, kSimPrunePlaneMode, P(1, 1, 1), true},
                      ClipCase{"AHairOutsideTheBox", 2.0f, 1.0f, false, kSimPrunePlaneMode, P(1.0001f, 0, 0), false},
                      ClipCase{"InTheBoxBeyondTheRadius", 1.0f, 1.5f, false, kSimPrunePlaneMode, P(1.2f, 1.2f, 0), false},
                      ClipCase{"OnTheRadiusWithoutABox", 1.0f, 0.0f, false, kSimPrunePlaneMode, P(0, 1, 0), true},
                      ClipCase{"BeyondTheRadiusWithoutABox", 1.0f, 0.0f, false, kSimPrunePlaneMode, P(0, 1.01f, 0), false},
                      ClipCase{"ModeWithoutClipping", 1.0f, 1.0f, false, kSimPruneMode, P(5, 0, 0), true},
                      ClipCase{"DynamicBIsNotClipped", 1.0f, 1.0f, true, kSimPrunePlaneMode, P(5, 0, 0), true}),
    test_support::CaseNameFrom(&ClipCase::name));

// ---------------------------------------------------------------------------------------------
// Reducing the events of a pass.

class EventReduction : public ContactScene {};

struct ThresholdCase {
    const char* name;
    bool swept;
    std::vector<float> fractions;
    std::vector<float> kept;
};
void PrintTo(const ThresholdCase& c, std::ostream* os)
{
    *os << c.name;
}
class ReduceThreshold : public ContactScene, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ReduceThreshold, SweptPairsKeepTheirEarliestContacts)
{
    const ThresholdCase& c = GetParam();
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* floor = Block(P(0, -1, 0));
    simActorSetVelocity(a, {0.0f, -3.0f, 0.0f, 1.0f}, kSimFrameWorld);
    for (float f : c.fractions)
        AddEvent(a, floor, Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f, f), c.swept ? kSimEventSwept : 0u);
    simReduceContacts(World());
    ASSERT_EQ(World()->eventCount, int32_t(c.kept.size()));
    for (int32_t i = 0; i < World()->eventCount; ++i) {
        const SimCollisionEvent& e = World()->events[i];
        EXPECT_FLOAT_EQ(e.contact.fraction, c.kept[size_t(i)]) << i;
        EXPECT_EQ(e.handledFlags, (c.swept ? kSimEventSwept : 0u) | kSimEventVelocityCurrent) << i;
        EXPECT_EQ(e.actorA, a);
        EXPECT_EQ(e.actorB, floor);
        EXPECT_FLOAT_EQ(e.relativeVelocity.y, -3.0f) << "the point lies under the centre";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, ReduceThreshold,
    ::testing::Values(ThresholdCase{"FirstLaterContactSetsTheLimit", true, {0.0005f, 0.3f, 0.3f, 0.7f}, {0.0005f, 0.3f, 0.3f}},
                      ThresholdCase{"AllTouchingAreKept", true, {0.001f, 0.0005f, 0.001f}, {0.001f, 0.0005f, 0.001f}},
                      ThresholdCase{"ALaterContactEndsTheGroup", true, {0.2f, 0.5f, 0.2f}, {0.2f}},
                      ThresholdCase{"TouchingBoundIsNotLater", true, {0.0005f, 0.001f, 0.3f, 0.31f}, {0.0005f, 0.001f, 0.3f}},
                      ThresholdCase{"UnsweptKeepsEveryContactAtOne", false, {0.4f, 0.9f, 0.1f}, {1.0f, 1.0f, 1.0f}}),
    test_support::CaseNameFrom(&ThresholdCase::name));

TEST_F(EventReduction, ReductionCompactsGroupsInPlaceAndClampsTheCount)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(3, 1, 0));
    SimActor* c = Ball(P(6, 1, 0));
    AddEvent(a, b, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    AddEvent(a, b, Contact(P(1, 1.1f, 0), N(1, 0, 0), 0.2f));
    AddEvent(a, c, Contact(P(3, 1, 0), N(1, 0, 0), 0.2f, 0.5f), kSimEventSwept);
    AddEvent(a, c, Contact(P(3, 1, 0), N(1, 0, 0), 0.2f, 0.7f), kSimEventSwept);
    AddEvent(b, c, Contact(P(4, 1, 0), N(1, 0, 0), 0.2f));
    simReduceContacts(World());
    ASSERT_EQ(World()->eventCount, 4);
    const SimCollisionEvent* e = World()->events;
    EXPECT_TRUE(e[0].actorA == a && e[0].actorB == b && e[1].actorA == a && e[1].actorB == b);
    EXPECT_TRUE(e[2].actorA == a && e[2].actorB == c);
    EXPECT_FLOAT_EQ(e[2].contact.fraction, 0.5f);
    EXPECT_TRUE(e[3].actorA == b && e[3].actorB == c);

    // A count beyond the array is clamped before anything reads past it.
    World()->eventCount = 0;
    const int32_t capacity = World()->pairCapacity;
    for (int32_t i = 0; i < capacity; ++i)
        AddEvent(a, i % 4 < 2 ? b : c, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    World()->eventCount = capacity + 5;
    simReduceContacts(World());
    EXPECT_EQ(World()->eventCount, capacity);
}

TEST_F(EventReduction, TwelveSphereMeshEventsLeaveTheFourDeepest)
{
    SimWorld wide{};
    ASSERT_EQ(simCreateWorld(&wide, 32, 0, nullptr, 0, 16, 0, 0, 0, 0), &wide);
    MeshFloor floor;
    SimActor* a = Ball(P(0, 0.4f, 0));
    const std::vector<CollContact> contacts = ContactsOfDepths(kTwelveDepths);
    for (const CollContact& k : contacts) {
        SimCollisionEvent& e = wide.events[wide.eventCount++];
        e = SimCollisionEvent{};
        e.contact = k;
        e.actorA = a;
        e.actorB = floor.get();
    }
    simReduceContacts(&wide);
    std::vector<float> depths;
    for (int32_t i = 0; i < wide.eventCount; ++i)
        depths.push_back(wide.events[i].contact.depth);
    EXPECT_EQ(depths, (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f}));
    wide.eventCount = 0;
    simDestroyWorld(&wide);
    Destroy(a);
}

TEST_F(EventReduction, ACachedUnsweptGroupRefreshesItsRingAndLeavesNoEvent)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* floor = Block(P(0, -1, 0));
    SimContact* rec = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_NE(rec, nullptr);
    simContactRefreshAll(World());
    ASSERT_EQ(rec->flags & kSimContactConfirmed, 0u);
    AddEvent(a, floor, Contact(P(0.1f, 0.5f, 0), N(0, 1, 0), 0.3f), 0u, rec);
    AddEvent(a, floor, Contact(P(-0.1f, 0.5f, 0), N(0, 1, 0), 0.4f), 0u, rec);
    simReduceContacts(World());
    EXPECT_EQ(World()->eventCount, 0);
    EXPECT_EQ(World()->contactCount, 2);
    const SimContact* kept = nullptr;
    for (const auto& link : a->contactSlots)
        if (link.body == floor)
            kept = &World()->contactCache[link.index];
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->ringCount, 2);
    EXPECT_EQ(kept->age, 1);
    EXPECT_NE(kept->flags & kSimContactConfirmed, 0u);
    EXPECT_NE(kept->next->flags & kSimContactConfirmed, 0u);
}

// ---------------------------------------------------------------------------------------------
// Filters and callbacks.

struct CallbackLog {
    std::vector<std::pair<const SimActor*, int32_t>> calls;  // body, side
    int32_t lastCount = 0;
};
CallbackLog g_log;
const SimActor* g_rejectFor = nullptr;

int Listening(SimWorld*, SimActor* body, SimActor*, void*, int32_t count, int32_t side)
{
    g_log.calls.emplace_back(body, side);
    g_log.lastCount = count;
    return body == g_rejectFor ? 0 : 1;
}
int OtherListening(SimWorld* world, SimActor* body, SimActor* other, void* records, int32_t count, int32_t side)
{
    return Listening(world, body, other, records, count, side);
}

const SimActor* g_filtered = nullptr;
int Filter(SimActor* a, SimActor* b)
{
    return (a == g_filtered || b == g_filtered) ? 0 : 1;
}

class EventCallbacks : public ContactScene {
protected:
    void SetUp() override
    {
        ContactScene::SetUp();
        g_log = CallbackLog{};
        g_rejectFor = nullptr;
        g_filtered = nullptr;
    }
    void TearDown() override
    {
        World()->pairFilter = nullptr;
        ContactScene::TearDown();
    }
    std::vector<std::pair<const SimActor*, const SimActor*>> Pairs()
    {
        std::vector<std::pair<const SimActor*, const SimActor*>> out;
        for (int32_t i = 0; i < World()->eventCount; ++i)
            out.emplace_back(World()->events[i].actorA, World()->events[i].actorB);
        return out;
    }
};

TEST_F(EventCallbacks, AFilterRemovesOnlyItsGroup)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(3, 1, 0));
    SimActor* c = Ball(P(6, 1, 0));
    SimActor* d = Ball(P(9, 1, 0));
    AddEvent(a, b, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    AddEvent(a, c, Contact(P(3, 1, 0), N(1, 0, 0), 0.2f));
    AddEvent(a, c, Contact(P(3, 1.1f, 0), N(1, 0, 0), 0.2f));
    AddEvent(b, d, Contact(P(4, 1, 0), N(1, 0, 0), 0.2f));
    g_filtered = c;
    World()->pairFilter = Filter;
    simContactCallbacks(World());
    using Pair = std::pair<const SimActor*, const SimActor*>;
    EXPECT_EQ(Pairs(), (std::vector<Pair>{{a, b}, {b, d}}));
}

TEST_F(EventCallbacks, ARejectionByARemovesThePairWithoutAskingB)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(3, 1, 0));
    a->contactCallback = Listening;
    b->contactCallback = OtherListening;
    g_rejectFor = a;
    AddEvent(a, b, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    AddEvent(a, b, Contact(P(1, 1.1f, 0), N(1, 0, 0), 0.2f));
    simContactCallbacks(World());
    EXPECT_EQ(World()->eventCount, 0);
    ASSERT_EQ(g_log.calls.size(), 1u);
    EXPECT_EQ(g_log.calls[0].first, a);
    EXPECT_EQ(g_log.lastCount, 2);
    // B rejecting: A is asked first, then B as side 1.
    g_log = CallbackLog{};
    g_rejectFor = b;
    AddEvent(a, b, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    simContactCallbacks(World());
    EXPECT_EQ(World()->eventCount, 0);
    using Call = std::pair<const SimActor*, int32_t>;
    EXPECT_EQ(g_log.calls, (std::vector<Call>{{a, 0}, {b, 1}}));
}

TEST_F(EventCallbacks, OneFunctionSharedByBothIsCalledOnceForA)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(3, 1, 0));
    a->contactCallback = Listening;
    b->contactCallback = Listening;
    AddEvent(a, b, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    simContactCallbacks(World());
    EXPECT_EQ(World()->eventCount, 1);
    using Call = std::pair<const SimActor*, int32_t>;
    EXPECT_EQ(g_log.calls, (std::vector<Call>{{a, 0}}));
}

TEST_F(EventCallbacks, PairsThatTakeNoResponseLeaveTheArray)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(3, 1, 0));
    SimActor* c = Ball(P(6, 1, 0));
    c->userFlags |= 0x40000000u;
    AddEvent(a, b, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    AddEvent(b, c, Contact(P(4, 1, 0), N(1, 0, 0), 0.2f));
    AddEvent(a, b, Contact(P(1, 1, 0), N(1, 0, 0), 0.2f));
    simContactCallbacks(World());
    using Pair = std::pair<const SimActor*, const SimActor*>;
    EXPECT_EQ(Pairs(), (std::vector<Pair>{{a, b}, {a, b}}));
}

TEST_F(EventCallbacks, AHeavyBodyOnALightOneMarksItsEventsAndCachedRecords)
{
    SimActor* light = Ball(P(0, 1, 0), 1.0f);
    SimActor* heavy = Ball(P(0, 0, 0), 100.0f);
    AddEvent(light, heavy, Contact(P(0, 0.5f, 0), N(0.6f, 0.8f, 0), 0.2f));
    AddEvent(light, heavy, Contact(P(0.1f, 0.5f, 0), N(0.6f, 0.8f, 0), 0.2f));
    simContactCallbacks(World());
    ASSERT_EQ(World()->eventCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NE(World()->events[i].handledFlags & kSimEventHeavySupport, 0u);
        World()->events[i].handledFlags |= 0x1u;  // answered by the pass
    }
    simContactCacheEvents(World());
    ASSERT_EQ(World()->contactCount, 2);
    EXPECT_EQ(World()->contactCache[0].flags, 0x3081u);
    EXPECT_EQ(World()->contactCache[1].flags, 0x3081u);
}

TEST_F(EventCallbacks, NewContactsOfACachedPairGoOnlyToBodiesThatWantThem)
{
    SimActor* a = Ball(P(0, 1, 0));
    SimActor* b = Ball(P(0, 0, 0));
    SimContact* rec = Cache(a, b, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_NE(rec, nullptr);
    a->contactCallback = Listening;
    b->contactCallback = OtherListening;
    a->flags &= ~kSimActorContactCallback;
    // A contact the ring knows: both are asked.
    AddEvent(a, b, Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f), 0x4u, rec);
    simContactCallbacks(World());
    using Call = std::pair<const SimActor*, int32_t>;
    EXPECT_EQ(g_log.calls, (std::vector<Call>{{a, 0}, {b, 1}}));
    // A new one: only B, which asks for new contacts.
    World()->eventCount = 0;
    g_log = CallbackLog{};
    AddEvent(a, b, Contact(P(0, 0.5f, 0), N(1, 0, 0), 0.2f), 0x4u, rec);
    simContactCallbacks(World());
    EXPECT_EQ(g_log.calls, (std::vector<Call>{{b, 1}}));
    a->flags |= kSimActorContactCallback;
}

// ---------------------------------------------------------------------------------------------
// Collision impulses.

class CollisionImpulse : public ContactScene {
protected:
    void SetUp() override
    {
        ContactScene::SetUp();
        // Restitution 0.5 and friction 0.4 for every material: e = 0.25, mu = 0.16.
        ASSERT_EQ(simCreateWorld(&materials_, 4, 0, kTable, 1, 0, 0, 0, 0, 0), &materials_);
    }
    void TearDown() override
    {
        ContactScene::TearDown();
        simDestroyWorld(&materials_);
    }
    static constexpr float kTable[5] = {0.5f, 0.4f, 0.0f, 0.0f, 0.0f};
    SimWorld materials_{};
};

TEST_F(CollisionImpulse, BouncesByRestitutionAndSlowsByFriction)
{
    SimActor* a = Ball(P(0, 1, 0), 1.0f, kSimActorDynamic | kSimActorNoRotation);
    SimActor* floor = Block(P(0, -1, 0));
    simActorSetVelocity(a, {1.0f, -2.0f, 0.0f, 1.0f}, kSimFrameWorld);
    const CollContact k = Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.1f);
    EXPECT_EQ(simApplyCollisionImpulse(&materials_, a, floor, &k, a->velocity, 1.0f, 0), 0u);
    EXPECT_NEAR(a->velocity.y, 0.25f * 2.0f, 1e-5);
    EXPECT_NEAR(a->velocity.x, 1.0f - 0.16f, 1e-5);

    materials_.flags |= kSimWorldNoFriction;
    simActorSetVelocity(a, {1.0f, -2.0f, 0.0f, 1.0f}, kSimFrameWorld);
    EXPECT_EQ(simApplyCollisionImpulse(&materials_, a, floor, &k, a->velocity, 0.5f, 0), kSimImpulseNormalOnly);
    EXPECT_NEAR(a->velocity.y, -2.0f + 1.25f * 0.5f * 2.0f, 1e-5);
    EXPECT_FLOAT_EQ(a->velocity.x, 1.0f);
}

struct PushCase {
    const char* name;
    uint32_t maskA, categoryA, maskB, categoryB;
    float velocityA, velocityB;
};
void PrintTo(const PushCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionPush : public CollisionImpulse, public ::testing::WithParamInterface<PushCase> {};

TEST_P(CollisionPush, ResponseWordsChooseWhoIsPushed)
{
    const PushCase& c = GetParam();
    SimActor* a = Ball(P(0, 1, 0), 1.0f, kSimActorDynamic | kSimActorNoRotation);
    SimActor* b = Ball(P(0, 0, 0), 1.0f, kSimActorDynamic | kSimActorNoRotation);
    a->pushClasses = c.maskA;
    a->pushMask = c.categoryA;
    b->pushClasses = c.maskB;
    b->pushMask = c.categoryB;
    simActorSetVelocity(a, {0.0f, -2.0f, 0.0f, 1.0f}, kSimFrameWorld);
    const CollContact k = Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.1f);
    materials_.flags |= kSimWorldNoFriction;
    simApplyCollisionImpulse(&materials_, a, b, &k, {0.0f, -2.0f, 0.0f, 1.0f}, 1.0f, 0);
    EXPECT_NEAR(a->velocity.y, c.velocityA, 1e-5);
    EXPECT_NEAR(b->velocity.y, c.velocityB, 1e-5);
}

// (1 + e) x 2 = 2.5 of closing speed removed: shared by two equal masses, or all on one.
INSTANTIATE_TEST_SUITE_P(Words, CollisionPush,
                         ::testing::Values(PushCase{"Both", 0, 1, 0, 1, -0.75f, -1.25f},
                                           PushCase{"OnlyA", 0, 2, 2, 1, 0.5f, 0.0f},
                                           PushCase{"OnlyB", 2, 1, 0, 2, -2.0f, -2.5f},
                                           PushCase{"EachMeetsTheOtherSoBoth", 1, 1, 1, 1, -0.75f, -1.25f}),
                         test_support::CaseNameFrom(&PushCase::name));

TEST_F(CollisionImpulse, TheBounceCallbackRefreshesTheEventVelocityFirst)
{
    SimActor* a = Ball(P(0, 1, 0), 1.0f, kSimActorDynamic | kSimActorNoRotation);
    SimActor* floor = Block(P(0, -1, 0));
    simActorSetVelocity(a, {0.0f, -2.0f, 0.0f, 1.0f}, kSimFrameWorld);
    SimCollisionEvent e{};
    e.contact = Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.1f);
    e.actorA = a;
    e.actorB = floor;
    e.relativeVelocity = {0.0f, -50.0f, 0.0f, 1.0f};  // stale
    materials_.flags |= kSimWorldNoFriction;
    simBounceCallback(&materials_, &e, 1.0f);
    EXPECT_FLOAT_EQ(e.relativeVelocity.y, -2.0f);
    EXPECT_NE(e.handledFlags & kSimEventVelocityCurrent, 0u);
    EXPECT_NEAR(a->velocity.y, 0.5f, 1e-5);
}

TEST_F(CollisionImpulse, TheEventResponseUsesTheRecordsVelocityAndShare)
{
    SimActor* a = Ball(P(0, 1, 0), 1.0f, kSimActorDynamic | kSimActorNoRotation);
    SimActor* floor = Block(P(0, -1, 0));
    SimContact* rec = Cache(a, floor, {Contact(P(0, 0.5f, 0), N(0, 1, 0), 0.2f)});
    ASSERT_NE(rec, nullptr);
    simActorSetVelocity(a, {0.0f, -2.0f, 0.0f, 1.0f}, kSimFrameWorld);
    rec->relativeVelocity = {0.0f, -2.0f, 0.0f, 1.0f};
    materials_.flags |= kSimWorldNoFriction;
    simEventResponseCallback(&materials_, rec, 0.5f);
    EXPECT_NEAR(a->velocity.y, -2.0f + 0.5f * 1.25f * 2.0f, 1e-5);
}

} // namespace
