#include "engine/physics/world/sim_world_rings.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/world/sim_world_setup.h"

#include "support/case_names.h"
#include "support/sim_bodies.h"
#include "support/sim_joint_records.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::SimTestWorld;
using test_support::TestJoint;

constexpr uint32_t kCreateRateIsStiffness = 0x100;

// A real world, bodies of the fixture, and joints that outlive the world: the world goes first,
// unlinking every joint while its bodies still exist.
class SimWorldRings : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        world_ = std::make_unique<SimTestWorld>();
    }
    void TearDown() override
    {
        world_.reset();
        BodyTest::TearDown();
    }
    SimWorld* World() { return &world_->world; }
    // A dynamic ball of the mass, in the world unless asked otherwise.
    SimActor* Ball(float mass, bool add = true, uint32_t flags = kSimActorDynamic)
    {
        SimActor* body = Body(Sphere(0.5f, mass), flags);
        if (add)
            world_->Add(body);
        return body;
    }
    TestJoint& Joint(int32_t type, SimActor* a, SimActor* b, int32_t records = 1, uint32_t flags = 0)
    {
        joints_.emplace_back(type, a, b, records, flags);
        return joints_.back();
    }
    // Keys of the joint ring in order.
    std::vector<SimJointRecord*> JointRing()
    {
        std::vector<SimJointRecord*> records;
        SimRingLink* s = World()->jointRing;
        for (SimRingLink* at = s->next; at != s && records.size() < 1000; at = at->next)
            records.push_back(simJointFromRing(at));
        return records;
    }

    std::deque<TestJoint> joints_;
    std::unique_ptr<SimTestWorld> world_;
};

// Joint ring order.

TEST_F(SimWorldRings, JointsAreFiledByKeyEqualKeysInOrderOfArrivalAndKeyZeroInFront)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    TestJoint& k0 = Joint(0, a, b);
    TestJoint& k5 = Joint(0, a, b);
    TestJoint& k9 = Joint(0, a, b);
    simWorldAddJoint(World(), k9.head(), 9);
    simWorldAddJoint(World(), k0.head(), 0);
    simWorldAddJoint(World(), k5.head(), 5);
    TestJoint& second5 = Joint(0, a, b);
    simWorldAddJoint(World(), second5.head(), 5);
    EXPECT_EQ(JointRing(), (std::vector<SimJointRecord*>{k0.head(), k5.head(), second5.head(), k9.head()}))
        << "the new 5 after the existing 5, before 9";
    TestJoint& front = Joint(0, a, b);
    simWorldAddJoint(World(), front.head(), 0);
    EXPECT_EQ(JointRing().front(), front.head()) << "key 0 at the front";
    EXPECT_EQ(World()->jointRecordCount, 5);
    for (SimJointRecord* r : JointRing())
        EXPECT_EQ(r->world, World());
}

TEST_F(SimWorldRings, EveryRecordOfAJointIsFiledFromAnyOfItsRecords)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    // Type 15 without levers has four records.
    TestJoint& joint = Joint(15, a, b, 4);
    simWorldAddJoint(World(), joint.record(2), 7);
    EXPECT_EQ(JointRing(),
              (std::vector<SimJointRecord*>{joint.record(0), joint.record(1), joint.record(2), joint.record(3)}));
    EXPECT_EQ(World()->jointRecordCount, 4);
    EXPECT_EQ(joint.record(3)->solveOrder, 7);
    SimRingLink* next = simWorldRemoveJoint(World(), joint.record(3));
    EXPECT_EQ(next, World()->jointRing) << "nothing follows: the sentinel";
    EXPECT_TRUE(JointRing().empty());
    EXPECT_EQ(World()->jointRecordCount, 0);
    EXPECT_EQ(joint.record(1)->world, nullptr);
}

TEST_F(SimWorldRings, RemovalReturnsTheMemberThatFollowsTheJoint)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    TestJoint& pair = Joint(5, a, b, 2);
    TestJoint& after = Joint(0, a, b);
    simWorldAddJoint(World(), pair.head(), 3);
    simWorldAddJoint(World(), after.head(), 4);
    EXPECT_EQ(simWorldRemoveJoint(World(), pair.head()), &after.head()->ring);
}

TEST_F(SimWorldRings, RemovingAJointNotInTheWorldReturnsNullAndChangesNothing)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    TestJoint& in = Joint(0, a, b);
    simWorldAddJoint(World(), in.head(), 1);
    SimTestWorld other;
    SimActor* c = Ball(1.0f, false);
    SimActor* d = Ball(1.0f, false);
    other.Add(c);
    other.Add(d);
    TestJoint& elsewhere = Joint(0, c, d);
    simWorldAddJoint(&other.world, elsewhere.head(), 1);
    TestJoint& never = Joint(0, a, b);

    const int32_t groups = World()->groupCount;
    const int32_t group = a->jointGroup;
    EXPECT_EQ(simWorldRemoveJoint(World(), never.head()), nullptr);
    EXPECT_EQ(simWorldRemoveJoint(World(), elsewhere.head()), nullptr);
    EXPECT_EQ(JointRing(), std::vector<SimJointRecord*>{in.head()});
    EXPECT_EQ(World()->jointRecordCount, 1);
    EXPECT_EQ(World()->groupCount, groups);
    EXPECT_EQ(a->jointGroup, group);
    EXPECT_EQ(elsewhere.head()->world, &other.world) << "the other world keeps its joint";
    EXPECT_EQ(other.world.jointRecordCount, 1);
    simWorldRemoveJoint(&other.world, elsewhere.head());
}

// Stiffness and damping.

struct StiffnessCase {
    const char* name;
    uint32_t creationFlags;
    uint32_t recordFlags;
    float massA, massB;   // 0: no body on that side
    float stiffness;      // rate 2000, damping rate 40, factors 3 (record) and 0.5 (levers), by hand
    float damping;
    float leverStiffness;
};

void PrintTo(const StiffnessCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimWorldStiffness : public SimWorldRings, public ::testing::WithParamInterface<StiffnessCase> {};

TEST_P(SimWorldStiffness, RecordsTakeTheWorldsRatesUnlessTheyKeepTheirOwn)
{
    const StiffnessCase& c = GetParam();
    World()->createFlags |= c.creationFlags;
    World()->jointStiffnessRate = 2000.0f;
    World()->jointDampingRate = 40.0f;
    SimActor* a = c.massA > 0.0f ? Ball(c.massA) : nullptr;
    SimActor* b = c.massB > 0.0f ? Ball(c.massB) : nullptr;
    TestJoint& joint = Joint(0, a, b, 1, c.recordFlags);
    SimJointRecord* r = joint.head();
    r->stiffness = -1.0f;
    r->damping = -1.0f;
    r->stiffnessFactor = 3.0f;
    r->dampingFactor = 3.0f;
    SimJointLever swing{};
    SimJointLever twist{};
    for (SimJointLever* lever : {&swing, &twist}) {
        lever->stiffness = -1.0f;
        lever->stiffnessFactor = 0.5f;
        lever->dampingFactor = 0.5f;
    }
    r->swingLever = &swing;
    r->twistLever = &twist;
    simWorldAddJoint(World(), r, 1);
    EXPECT_FLOAT_EQ(r->stiffness, c.stiffness);
    EXPECT_FLOAT_EQ(r->damping, c.damping);
    EXPECT_FLOAT_EQ(swing.stiffness, c.leverStiffness);
    const bool twistUsed = (c.recordFlags & kSimJointLevers) && (c.recordFlags & kSimJointSecondSpring);
    EXPECT_FLOAT_EQ(twist.stiffness, twistUsed ? c.leverStiffness : -1.0f);
    simWorldRemoveJoint(World(), r);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimWorldStiffness,
    ::testing::Values(
        // Effective mass of 1 and 4: 0.8; k = 1600, x3 = 4800.
        StiffnessCase{"RateTimesEffectiveMass", 0, 0, 1.0f, 4.0f, 4800.0f, 120.0f, -1.0f},
        StiffnessCase{"OneBodyAgainstTheWorld", 0, 0, 2.0f, 0.0f, 12000.0f, 120.0f, -1.0f},
        StiffnessCase{"RateItselfWithCreationFlag", kCreateRateIsStiffness, 0, 1.0f, 4.0f, 6000.0f, 120.0f, -1.0f},
        StiffnessCase{"OwnStiffnessKept", 0, kSimJointOwnStiffness, 1.0f, 4.0f, -1.0f, 120.0f, -1.0f},
        StiffnessCase{"OwnDampingKept", 0, kSimJointOwnDamping, 1.0f, 4.0f, 4800.0f, -1.0f, -1.0f},
        StiffnessCase{"LeversWithoutTheLeverFlagKeepTheirs", 0, kSimJointFirstSpring | kSimJointSecondSpring, 1.0f,
                      4.0f, 4800.0f, 120.0f, -1.0f},
        StiffnessCase{"SwingLever", 0, kSimJointLevers | kSimJointFirstSpring, 1.0f, 4.0f, 4800.0f, 120.0f, 800.0f},
        StiffnessCase{"BothLevers", 0, kSimJointLevers | kSimJointFirstSpring | kSimJointSecondSpring, 1.0f, 4.0f,
                      4800.0f, 120.0f, 800.0f}),
    test_support::CaseNameFrom(&StiffnessCase::name));

// Springs.

TEST_F(SimWorldRings, SpringsGoToTheBackWithTheWorldsRatesAndLeaveWakingTheirBodies)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(4.0f);
    SimSpring springs[3] = {};
    for (SimSpring& s : springs) {
        s.bodyA = a;
        s.bodyB = b;
        s.type = kSimJointTypeSpring;
        s.ring = {&s.ring, &s.ring};
    }
    springs[1].stiffness = 10.0f;
    springs[2].flags = kSimSpringOwnStiffness | kSimSpringOwnDamping;
    springs[2].stiffness = 7.0f;
    springs[2].damping = 9.0f;
    for (SimSpring& s : springs)
        simWorldAddJoint(World(), reinterpret_cast<SimJointRecord*>(&s), 3);
    EXPECT_EQ(World()->springCount, 3);
    EXPECT_EQ(World()->jointRecordCount, 0) << "springs are not joint records";
    SimRingLink* ring = World()->springRing;
    EXPECT_EQ(ring->next, &springs[0].ring);
    EXPECT_EQ(ring->prev, &springs[2].ring);
    const float rate = World()->jointStiffnessRate;
    EXPECT_FLOAT_EQ(springs[0].stiffness, rate * 0.8f) << "0 takes the rate, times the effective mass";
    EXPECT_FLOAT_EQ(springs[1].stiffness, 10.0f * 0.8f);
    EXPECT_FLOAT_EQ(springs[0].damping, World()->jointDampingRate);
    EXPECT_EQ(springs[2].stiffness, 7.0f);
    EXPECT_EQ(springs[2].damping, 9.0f);

    simActorSleep(a, 0, 0, 1);
    EXPECT_EQ(simWorldRemoveJoint(World(), reinterpret_cast<SimJointRecord*>(&springs[1])), nullptr);
    EXPECT_EQ(World()->springCount, 2);
    EXPECT_EQ(a->state & kSimStateAsleep, 0u) << "woken by the removal";
    EXPECT_EQ(springs[1].ring.next, &springs[1].ring) << "a lone spring links to itself";
    SimSpring stranger{};
    stranger.type = kSimJointTypeSpring;
    stranger.ring = {&stranger.ring, &stranger.ring};
    simWorldRemoveJoint(World(), reinterpret_cast<SimJointRecord*>(&stranger));
    EXPECT_EQ(World()->springCount, 2) << "a spring not in the ring changes nothing";
    for (SimSpring* s : {&springs[0], &springs[2]})
        simWorldRemoveSpring(World(), s);
    EXPECT_EQ(World()->springCount, 0);
}

// Groups.

TEST_F(SimWorldRings, JoiningTwoGroupsKeepsTheLowerNumberAndClosesTheGap)
{
    std::vector<SimActor*> bodies;
    for (int i = 0; i < 5; ++i) {
        bodies.push_back(Ball(1.0f));
        bodies.push_back(Ball(1.0f));
        simWorldAddJoint(World(), Joint(0, bodies[2 * i], bodies[2 * i + 1]).head(), 1);
    }
    ASSERT_EQ(World()->groupCount, 5);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(bodies[i]->jointGroup, i / 2 + 1);
    // Join a body of group 2 with one of group 4.
    simWorldAddJoint(World(), Joint(0, bodies[2], bodies[6]).head(), 1);
    EXPECT_EQ(World()->groupCount, 4);
    const int32_t expected[10] = {1, 1, 2, 2, 3, 3, 2, 2, 4, 4};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bodies[i]->jointGroup, expected[i]) << "body " << i;
}

TEST_F(SimWorldRings, AJointToTheWorldOrToAGroupedBodyTakesNumbersAsNeeded)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    simWorldAddJoint(World(), Joint(0, a, nullptr).head(), 1);
    EXPECT_EQ(a->jointGroup, 1);
    simWorldAddJoint(World(), Joint(0, nullptr, a).head(), 1);
    EXPECT_EQ(World()->groupCount, 1) << "a numbered body keeps its number";
    simWorldAddJoint(World(), Joint(0, b, a).head(), 1);
    EXPECT_EQ(b->jointGroup, 1);
    EXPECT_EQ(World()->groupCount, 1);
}

TEST_F(SimWorldRings, RemovingTheOnlyJointRetiresItsGroup)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    SimActor* c = Ball(1.0f);
    SimActor* d = Ball(1.0f);
    TestJoint& first = Joint(0, a, b);
    simWorldAddJoint(World(), first.head(), 1);
    simWorldAddJoint(World(), Joint(0, c, d).head(), 1);
    ASSERT_EQ(c->jointGroup, 2);
    simWorldRemoveJoint(World(), first.head());
    EXPECT_EQ(a->jointGroup, 0);
    EXPECT_EQ(b->jointGroup, 0);
    EXPECT_EQ(World()->groupCount, 1);
    EXPECT_EQ(c->jointGroup, 1) << "the higher group closes the gap";
    EXPECT_EQ(d->jointGroup, 1);
}

// A chain or ring of four bodies 0-1-2-3 (with 3-0 for a ring); one joint is removed.
struct SplitCase {
    const char* name;
    bool closed;       // the ring's joint 3-0
    int removed;       // joint i joins bodies i and i + 1
    int32_t groups;    // group count afterwards (one group of other bodies lies above: number 2 before)
    int32_t numbers[4];
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimWorldSplit : public SimWorldRings, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SimWorldSplit, RemovingAJointSplitsItsGroupOnlyWhereNothingElseHoldsIt)
{
    const SplitCase& c = GetParam();
    SimActor* bodies[4];
    for (SimActor*& body : bodies)
        body = Ball(1.0f);
    std::vector<TestJoint*> links;
    for (int i = 0; i < (c.closed ? 4 : 3); ++i) {
        links.push_back(&Joint(0, bodies[i], bodies[(i + 1) % 4]));
        simWorldAddJoint(World(), links.back()->head(), 1);
    }
    SimActor* above[2] = {Ball(1.0f), Ball(1.0f)};
    simWorldAddJoint(World(), Joint(0, above[0], above[1]).head(), 1);
    ASSERT_EQ(World()->groupCount, 2);
    simWorldRemoveJoint(World(), links[size_t(c.removed)]->head());
    EXPECT_EQ(World()->groupCount, c.groups);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bodies[i]->jointGroup, c.numbers[i]) << "body " << i;
    // The unrelated group keeps a number of its own, next to the others.
    EXPECT_NE(above[0]->jointGroup, 0);
    EXPECT_EQ(above[0]->jointGroup, above[1]->jointGroup);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(bodies[i]->jointGroup, above[0]->jointGroup);
    EXPECT_LE(above[0]->jointGroup, c.groups);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimWorldSplit,
    ::testing::Values(
        // End joint of a chain: the end body leaves every group.
        SplitCase{"ChainEnd", false, 0, 2, {0, 1, 1, 1}},
        SplitCase{"ChainOtherEnd", false, 2, 2, {1, 1, 1, 0}},
        // Middle joint: the far side takes a new number (3), the rest keeps 1.
        SplitCase{"ChainMiddle", false, 1, 3, {1, 1, 3, 3}},
        // In a ring another path holds the two sides: group 1 is renumbered as a whole and retired,
        // its bodies end in the new number less the retired one.
        SplitCase{"RingStaysWhole", true, 1, 2, {2, 2, 2, 2}}),
    test_support::CaseNameFrom(&SplitCase::name));

TEST_F(SimWorldRings, ADirectSecondJointKeepsTheGroup)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    TestJoint& first = Joint(0, a, b);
    simWorldAddJoint(World(), first.head(), 1);
    simWorldAddJoint(World(), Joint(0, b, a).head(), 1);
    simWorldRemoveJoint(World(), first.head());
    EXPECT_EQ(a->jointGroup, 1);
    EXPECT_EQ(b->jointGroup, 1);
    EXPECT_EQ(World()->groupCount, 1);
}

// Seeded sequences of joints added and removed (some to the world, some of two records): after
// every step the numbers must match the sets of bodies the joints in the ring tie together,
// worked out here by a union of the joints' bodies.
struct GroupSequenceCase {
    const char* name;
    uint32_t seed;
};

void PrintTo(const GroupSequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimWorldGroupSequence : public SimWorldRings, public ::testing::WithParamInterface<GroupSequenceCase> {
protected:
    // Empty when the numbers agree with the joints, else what is wrong.
    std::string CheckGroups(const std::vector<SimActor*>& bodies)
    {
        const size_t n = bodies.size();
        std::vector<size_t> root(n);
        for (size_t i = 0; i < n; ++i)
            root[i] = i;
        auto find = [&root](size_t i) {
            while (root[i] != i)
                i = root[i];
            return i;
        };
        auto index = [&bodies](const SimActor* body) {
            for (size_t i = 0; i < bodies.size(); ++i)
                if (bodies[i] == body)
                    return i;
            return bodies.size();
        };
        std::vector<bool> jointed(n, false);
        for (SimJointRecord* r : JointRing()) {
            const size_t a = index(r->bodyA);
            const size_t b = index(r->bodyB);
            if (a < n)
                jointed[a] = true;
            if (b < n)
                jointed[b] = true;
            if (a < n && b < n)
                root[find(a)] = find(b);
        }
        std::vector<bool> used(size_t(World()->groupCount) + 1, false);
        for (size_t i = 0; i < n; ++i) {
            const int32_t g = bodies[i]->jointGroup;
            if (jointed[i] != (g != 0))
                return "body " + std::to_string(i) + " has number " + std::to_string(g);
            if (g < 0 || g > World()->groupCount)
                return "number " + std::to_string(g) + " out of 1.." + std::to_string(World()->groupCount);
            used[size_t(g)] = true;
            for (size_t j = 0; j < i; ++j) {
                if (!jointed[i] || !jointed[j])
                    continue;
                const bool together = find(i) == find(j);
                if (together != (g == bodies[j]->jointGroup))
                    return "bodies " + std::to_string(j) + " and " + std::to_string(i) +
                           (together ? " are joined but numbered apart" : " share a number but are not joined");
            }
        }
        for (int32_t g = 1; g <= World()->groupCount; ++g)
            if (!used[size_t(g)])
                return "number " + std::to_string(g) + " is counted but unused";
        return {};
    }
};

TEST_P(SimWorldGroupSequence, NumbersFollowTheJointsAfterEveryStep)
{
    std::mt19937 random(GetParam().seed);
    std::vector<SimActor*> bodies;
    for (int i = 0; i < 8; ++i)
        bodies.push_back(Ball(1.0f + float(i)));
    std::vector<TestJoint*> pool;
    for (int i = 0; i < 14; ++i) {
        const int a = int(random() % 8);
        const int b = int(random() % 7);
        SimActor* second = (i % 5 == 4) ? nullptr : bodies[size_t(b >= a ? b + 1 : b)];
        // Every third joint has two records (a hinge).
        const bool hinge = i % 3 == 0;
        pool.push_back(&Joint(hinge ? 5 : 0, bodies[size_t(a)], second, hinge ? 2 : 1));
    }
    std::vector<bool> in(pool.size(), false);
    for (int step = 0; step < 300; ++step) {
        const size_t j = random() % pool.size();
        // Any record of a joint names it.
        const int32_t records = pool[j]->head()->type == 5 ? 2 : 1;
        const int32_t pick = int32_t(random() % uint32_t(records));
        if (in[j])
            ASSERT_NE(simWorldRemoveJoint(World(), pool[j]->record(pick)), nullptr) << "step " << step;
        else
            simWorldAddJoint(World(), pool[j]->record(pick), int32_t(random() % 4));
        in[j] = !in[j];
        const std::string fault = CheckGroups(bodies);
        ASSERT_TRUE(fault.empty()) << "step " << step << ": " << fault;
    }
    for (size_t j = 0; j < pool.size(); ++j)
        if (in[j])
            simWorldRemoveJoint(World(), pool[j]->head());
    EXPECT_EQ(World()->groupCount, 0);
    EXPECT_EQ(World()->jointRecordCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimWorldGroupSequence,
                         ::testing::Values(GroupSequenceCase{"Seed1", 1}, GroupSequenceCase{"Seed7", 7},
                                           GroupSequenceCase{"Seed42", 42}, GroupSequenceCase{"Seed2027", 2027},
                                           GroupSequenceCase{"Seed90001", 90001}),
                         test_support::CaseNameFrom(&GroupSequenceCase::name));

// Bodies.

TEST_F(SimWorldRings, LinkedBodiesStandInFrontAndAwakeBodiesInTheirActiveRing)
{
    SimActor* plain = Ball(1.0f);
    SimActor* followsLink = Ball(1.0f, false);
    SimActor* drivesLink = Ball(1.0f, false);
    int animated = 0;  // the animated actor is only an address to the rings
    ASSERT_EQ(simActorSetAnimLink(followsLink, &animated, 0x2, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(simActorSetAnimLink(drivesLink, &animated, 0x12, nullptr, nullptr, nullptr, nullptr), 1);
    world_->Add(followsLink);
    world_->Add(drivesLink);
    SimActor* last = Ball(1.0f);
    SimActor* still = Ball(0.0f, true, 0);

    EXPECT_EQ(world_->Actors(), (std::vector<SimActor*>{drivesLink, followsLink, plain, last, still}));
    EXPECT_EQ(world_->Ring(0), (std::vector<SimActor*>{drivesLink, plain, last}));
    EXPECT_EQ(world_->Ring(1), std::vector<SimActor*>{followsLink});
    EXPECT_NE(followsLink->flags & kSimActorAnimated, 0u);
    EXPECT_NE(still->state & kSimStateAsleep, 0u) << "a static body sleeps";
    EXPECT_EQ(World()->bodyCount, 5);
    EXPECT_TRUE(world_->RingsConsistent());

    simActorSleep(plain, 0, 0, 1);
    simWorldRefileActor(World(), plain);
    EXPECT_EQ(plain->nextActive, nullptr);
    EXPECT_EQ(world_->Ring(0), (std::vector<SimActor*>{drivesLink, last}));
    EXPECT_EQ(world_->Actors().size(), 5u) << "a sleeper stays in the actor ring";
    EXPECT_EQ(world_->Actors().back(), plain) << "filed again at the back";
    simActorSetAnimLink(followsLink, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    simWorldRefileActor(World(), followsLink);
    EXPECT_EQ(followsLink->flags & kSimActorAnimated, 0u);
    EXPECT_EQ(world_->Ring(1), std::vector<SimActor*>{});
    EXPECT_EQ(world_->Ring(0).back(), followsLink);
    EXPECT_TRUE(world_->RingsConsistent());
}

TEST_F(SimWorldRings, AddingFilesTheNodeUnlessTheBodyIsOutOfCollisionOrShapeless)
{
    collNodeRef parent = kCollNullNode;
    ASSERT_EQ(collGetNodeCalls().init(&parent, 0, nullptr, nullptr, 0, "parent", 0), 1);
    collGetNodeCalls().treeInsert(world_->Tree(), parent, kCollNullNode, 1);
    test_support::NodeCallRecorder nodes;
    SimActor* in = Ball(1.0f, false);
    SimActor* out = Ball(1.0f, false, kSimActorDynamic | kSimActorNoCollision);
    SimActor* shapeless = Body(nullptr, kSimActorDynamic);  // its own shape of kind 18
    simWorldAddActor(World(), in, parent);
    simWorldAddActor(World(), out, parent);
    ASSERT_EQ(shapeless->kind, uint32_t(kCollKindNone));
    simWorldAddActor(World(), shapeless, parent);
    EXPECT_EQ(nodes.Count(test_support::NodeCall::Insert, 1), 1);
    const uint16_t inSlot = collHandleSlot(in->node.handle);
    EXPECT_EQ(in->node.block->tree[inSlot], world_->Tree());
    EXPECT_EQ(in->node.block->parent[inSlot].handle, parent.handle);
    for (SimActor* body : {out, shapeless}) {
        const uint16_t slot = collHandleSlot(body->node.handle);
        EXPECT_EQ(body->node.block->tree[slot], nullptr);
        EXPECT_EQ(body->node.block->parent[slot].handle, parent.handle) << "remembered for later";
    }
    simWorldRemoveActor(World(), in);
    EXPECT_EQ(nodes.Count(test_support::NodeCall::Remove), 1);
    EXPECT_EQ(in->node.block->tree[inSlot], nullptr);
    simWorldRemoveActor(World(), out);
    simWorldRemoveActor(World(), shapeless);
    EXPECT_EQ(nodes.Count(test_support::NodeCall::Remove), 1) << "nodes in no tree are left alone";
    EXPECT_EQ(World()->bodyCount, 0);
    collGetNodeCalls().release(&parent, "parent", 0);
}

struct ListenerLog {
    SimWorldListener listener{};
    int calls = 0;
    bool unlinkSelf = false;
};
ListenerLog* FromListener(SimWorldListener* l)
{
    return reinterpret_cast<ListenerLog*>(l);
}

TEST_F(SimWorldRings, RemovalTellsEveryListenerWakesAndClearsTheBody)
{
    test_support::SimWorldRecorder hooks;
    ListenerLog logs[3];
    for (ListenerLog& log : logs) {
        log.listener.callback = [](SimWorld*, SimActor*, SimWorldListener* l) {
            ListenerLog* log = FromListener(l);
            ++log->calls;
            if (log->unlinkSelf)
                simWorldRemoveListener(nullptr, l);
        };
        simWorldAddListener(World(), &log.listener);
    }
    logs[1].unlinkSelf = true;
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    TestJoint& joint = Joint(0, a, b);
    simWorldAddJoint(World(), joint.head(), 1);
    simActorSleep(a, 0, 1, 1);
    simWorldRemoveActor(World(), a);
    for (const ListenerLog& log : logs)
        EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(logs[1].listener.link.next, nullptr) << "unlinked itself during the call";
    EXPECT_EQ(a->state & kSimStateAsleep, 0u) << "woken even from a deep sleep";
    EXPECT_EQ(a->world, nullptr);
    EXPECT_EQ(a->jointGroup, 0);
    EXPECT_EQ(a->nextInWorld, nullptr);
    EXPECT_EQ(a->nextActive, nullptr);
    EXPECT_EQ(World()->bodyCount, 1);
    EXPECT_EQ(hooks.Count(test_support::WorldCall::DropPairs, a), 1) << "its cached contacts go";
    simWorldRemoveActor(World(), b);
    EXPECT_EQ(logs[0].calls, 2);
    EXPECT_EQ(logs[1].calls, 1);
    simWorldRemoveJoint(World(), joint.head());
    for (ListenerLog& log : logs)
        simWorldRemoveListener(World(), &log.listener);
}

TEST_F(SimWorldRings, DestroyingTheWorldUnlinksJointsSpringsBodiesAndListeners)
{
    SimActor* a = Ball(1.0f);
    SimActor* b = Ball(1.0f);
    SimActor* part = Ball(1.0f);
    SimSystemRecord system{};
    part->system = &system;
    TestJoint& joint = Joint(5, a, b, 2);
    TestJoint& owned = Joint(0, a, part);
    owned.head()->system = &system;
    simWorldAddJoint(World(), joint.head(), 1);
    simWorldAddJoint(World(), owned.head(), 1);
    SimSpring spring{};
    spring.bodyA = a;
    spring.bodyB = b;
    spring.type = kSimJointTypeSpring;
    spring.ring = {&spring.ring, &spring.ring};
    simWorldAddJoint(World(), reinterpret_cast<SimJointRecord*>(&spring), 1);
    ListenerLog log;
    log.listener.callback = [](SimWorld*, SimActor*, SimWorldListener* l) { ++FromListener(l)->calls; };
    simWorldAddListener(World(), &log.listener);

    world_.reset();
    for (SimJointRecord* r : {joint.record(0), joint.record(1), owned.head()}) {
        EXPECT_EQ(r->world, nullptr);
        EXPECT_EQ(r->ring.next, nullptr);
    }
    EXPECT_EQ(spring.ring.next, &spring.ring);
    for (SimActor* body : {a, b, part}) {
        EXPECT_EQ(body->world, nullptr);
        EXPECT_EQ(body->nextInWorld, nullptr);
    }
    EXPECT_EQ(log.calls, 3) << "told of every body";
    EXPECT_EQ(log.listener.link.next, nullptr);
    EXPECT_EQ(log.listener.link.prev, nullptr);
    part->system = nullptr;
}

} // namespace
