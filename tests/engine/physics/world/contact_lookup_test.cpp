#include "engine/physics/world/contact_lookup.h"

#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_contact.h"

#include "support/contact_probe.h"
#include "support/contact_scene.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// A cache of eight records with its pair table; bodies are bare records with hand-set links.
class ContactLookup : public ::testing::Test {
protected:
    ContactLookup()
    {
        world.contactCache = records.data();
        world.pairTable = slots.data();
        world.pairCapacity = int32_t(records.size());
        world.highestContact = -1;
        for (size_t i = 0; i < records.size(); ++i)
            records[i].index = int32_t(i);
        for (SimActor* body : {&a, &b, &c, &d, &e, &f}) {
            for (auto& slot : body->contactSlots)
                slot = {nullptr, -1};
        }
        a.flags = kSimActorDynamic;
        a.creationSerial = 10;
        b.creationSerial = 3;
    }

    static void Link(SimActor* body, int at, SimActor* other, int32_t index)
    {
        body->contactSlots[at] = {other, index};
    }
    // Fills every free link of the body with other bodies (never the ones the test asks about).
    void Fill(SimActor* body)
    {
        for (auto& slot : body->contactSlots) {
            if (!slot.body)
                slot = {&f, 7};
        }
    }
    void File(int32_t index, SimActor* first, SimActor* second)
    {
        slots[size_t(index)] = {first, second};
        if (index > world.highestContact)
            world.highestContact = index;
    }

    std::array<SimContact, 8> records{};
    std::array<SimPairSlot, 8> slots{};
    SimWorld world{};
    SimActor a{}, b{}, c{}, d{}, e{}, f{};
};

TEST_F(ContactLookup, ALinkOnEitherSideNamesTheRecord)
{
    Link(&a, 2, &b, 5);
    EXPECT_EQ(simContactFind(&world, &a, &b), &records[5]);
    Fill(&b);
    EXPECT_EQ(simContactFind(&world, &b, &a), &records[5]) << "b's links are full, so a's are searched";
    EXPECT_EQ(simContactFind(&world, &a, &c), nullptr);
}

TEST_F(ContactLookup, ABodyWithAFreeLinkAnswersAMissWithoutTheTable)
{
    // a has three links and does not touch c; a stale table entry must not be found.
    Link(&a, 0, &d, 1);
    Link(&a, 1, &e, 2);
    Link(&a, 2, &f, 3);
    File(4, &a, &c);
    EXPECT_EQ(simContactFind(&world, &a, &c), nullptr);
    Fill(&a);
    EXPECT_EQ(simContactFind(&world, &a, &c), nullptr) << "c has free links: it names all its pairs";
    Fill(&c);
    EXPECT_EQ(simContactFind(&world, &a, &c), &records[4]) << "both full: the table";
    EXPECT_EQ(simContactFind(&world, &c, &a), &records[4]);
}

TEST_F(ContactLookup, TheTableIsSearchedInFilingOrderUpToTheHighestRecord)
{
    Fill(&a);
    Fill(&b);
    // a is dynamic and b is not: the pair is filed (a, b); an entry the other way is not it.
    File(1, &b, &a);
    EXPECT_EQ(simContactFind(&world, &a, &b), nullptr);
    File(6, &a, &b);
    EXPECT_EQ(simContactFind(&world, &b, &a), &records[6]);
    world.highestContact = 5;
    EXPECT_EQ(simContactFind(&world, &a, &b), nullptr) << "walks stop at the highest record";
    // Two static bodies are filed in the order detection met them: either is found.
    Fill(&c);
    Fill(&d);
    c.creationSerial = 1;
    d.creationSerial = 2;
    File(7, &d, &c);
    EXPECT_EQ(simContactFind(&world, &c, &d), &records[7]);
    EXPECT_EQ(simContactFind(&world, &d, &c), &records[7]);
}

struct OrderCase {
    const char* name;
    bool dynamicA;
    uint32_t serialA;
    bool dynamicB;
    uint32_t serialB;
    bool inOrder;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class PairOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PairOrder, TheDynamicBodyComesFirstElseTheOneMadeFirst)
{
    const OrderCase& c = GetParam();
    SimActor first{};
    SimActor second{};
    first.flags = c.dynamicA ? kSimActorDynamic : 0;
    second.flags = c.dynamicB ? kSimActorDynamic : 0;
    first.creationSerial = c.serialA;
    second.creationSerial = c.serialB;
    EXPECT_EQ(simPairInOrder(&first, &second), c.inOrder);
    EXPECT_EQ(simPairInOrder(&second, &first), !c.inOrder);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairOrder,
                         ::testing::Values(OrderCase{"dynamic_then_static", true, 9, false, 1, true},
                                           OrderCase{"static_then_dynamic", false, 1, true, 9, false},
                                           OrderCase{"two_dynamic_older_first", true, 4, true, 5, true},
                                           OrderCase{"two_dynamic_newer_first", true, 5, true, 4, false},
                                           OrderCase{"two_static_older_first", false, 2, false, 8, true}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(ContactLookup, ASystemIsFoundThroughTheLinksOrTheTableWhenTheLinksAreFull)
{
    SimSystemRecord system{};
    SimSystemRecord other{};
    d.system = &system;
    e.system = &other;
    Link(&a, 0, &e, 1);
    EXPECT_EQ(simContactFindSystem(&world, &a, &system), nullptr);
    Link(&a, 1, &d, 3);
    EXPECT_EQ(simContactFindSystem(&world, &a, &system), &records[3]);
    // Full links that miss: the table names a pair with a part of the system, either side.
    SimActor g{};
    for (auto& slot : g.contactSlots)
        slot = {&f, 7};
    File(2, &d, &g);
    EXPECT_EQ(simContactFindSystem(&world, &g, &system), &records[2]);
    EXPECT_EQ(simContactFindSystem(&world, &g, &other), nullptr);
}

// The search's index of the pair table answers as the walk of the table does. Each case files a
// few pairs into a table of eight slots and asks about one pair with every link full (unless
// it links it), so the table decides; the answer is the slot worked out by hand, or -1.
struct IndexedCase {
    const char* name;
    std::vector<std::array<int, 3>> filed;  // slot, first body, second body (0 a, 1 b, 2 c, 3 d)
    int32_t highest;                        // the world's highest record
    int x;                                  // the pair asked about
    int y;
    int linkedAt;  // x's link to y names this slot, or -1: no such link
    int32_t expected;
};
void PrintTo(const IndexedCase& c, std::ostream* os)
{
    *os << c.name;
}
class IndexedLookup : public ContactLookup, public ::testing::WithParamInterface<IndexedCase> {};

TEST_P(IndexedLookup, AnswersAsTheWalkOfTheTable)
{
    const IndexedCase& t = GetParam();
    SimActor* bodies[] = {&a, &b, &c, &d};
    // a is dynamic; b, c and d are static, so (c, d) may be filed either way round.
    c.creationSerial = 1;
    d.creationSerial = 2;
    for (const auto& entry : t.filed)
        File(entry[0], bodies[entry[1]], bodies[entry[2]]);
    world.highestContact = t.highest;
    if (t.linkedAt >= 0)
        Link(bodies[t.x], 0, bodies[t.y], t.linkedAt);
    for (SimActor* body : bodies)
        Fill(body);
    SimContact* expected = t.expected >= 0 ? &records[size_t(t.expected)] : nullptr;
    SimPairIndex index;
    simPairIndexReset(&index, &world);
    EXPECT_EQ(simContactFindIndexed(&index, bodies[t.x], bodies[t.y]), expected);
    EXPECT_EQ(simContactFindIndexed(&index, bodies[t.y], bodies[t.x]), expected) << "asked the other way round";
    EXPECT_EQ(simContactFind(&world, bodies[t.x], bodies[t.y]), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, IndexedLookup,
    ::testing::Values(
        IndexedCase{"lowest_of_a_ring", {{1, 2, 3}, {3, 0, 1}, {5, 0, 1}, {6, 0, 1}}, 7, 0, 1, -1, 3},
        IndexedCase{"filed_the_wrong_way_is_not_it", {{2, 1, 0}}, 7, 0, 1, -1, -1},
        IndexedCase{"static_pair_either_way_lowest", {{6, 2, 3}, {4, 3, 2}}, 7, 2, 3, -1, 4},
        IndexedCase{"static_pair_turned_only", {{5, 3, 2}}, 7, 3, 2, -1, 5},
        IndexedCase{"past_the_highest_record", {{6, 0, 1}}, 5, 0, 1, -1, -1},
        IndexedCase{"a_link_before_the_table", {{2, 0, 1}, {4, 0, 1}}, 7, 0, 1, 4, 4},
        IndexedCase{"other_pairs_only", {{0, 0, 2}, {1, 2, 1}, {2, 0, 3}}, 7, 0, 1, -1, -1}),
    [](const ::testing::TestParamInfo<IndexedCase>& info) { return std::string(info.param.name); });

TEST_F(ContactLookup, TheIndexReadsTheTableOnceUntilItIsReset)
{
    for (SimActor* body : {&a, &b})
        Fill(body);
    File(5, &a, &b);
    SimPairIndex index;
    simPairIndexReset(&index, &world);
    EXPECT_EQ(simContactFindIndexed(&index, &a, &b), &records[5]);
    File(2, &a, &b);
    EXPECT_EQ(simContactFindIndexed(&index, &a, &b), &records[5]) << "the table as it was first read";
    simPairIndexReset(&index, &world);
    EXPECT_EQ(simContactFindIndexed(&index, &a, &b), &records[2]);
}

// The world's own index is kept from pass to pass, following the pair table as the cache files
// and drops pairs. Whatever the cache did, it must answer as an index read afresh and as the
// walk of the table.
class KeptPairIndex : public test_support::ContactScene {
protected:
    void SetUp() override
    {
        ContactScene::SetUp();
        for (int i = 0; i < 6; ++i)
            bodies.push_back(Ball(test_support::P(float(i) * 3.0f, 1.0f, 0.0f)));
        // Two static bodies: their pairs may be filed either way round.
        bodies.push_back(Block(test_support::P(0.0f, -5.0f, 0.0f)));
        bodies.push_back(Block(test_support::P(9.0f, -5.0f, 0.0f)));
        stranger = Ball(test_support::P(40.0f, 40.0f, 40.0f));
        for (SimActor* body : bodies)
            ASSERT_NE(body, nullptr);
        ASSERT_NE(stranger, nullptr);
    }

    SimContact* File(SimActor* a, SimActor* b, int contacts)
    {
        std::vector<CollContact> list;
        for (int i = 0; i < contacts; ++i)
            list.push_back(Contact(test_support::P(float(i) * 0.1f, 0.5f, 0.0f), test_support::P(0.0f, 1.0f, 0.0f),
                                   0.2f));
        return Cache(a, b, list);
    }

    // Every pair asked with all links full (so that the table decides), both ways round, of the
    // world's index, of a fresh index and of the walk; the links are put back afterwards.
    void ExpectAnswersAsTheTable(const std::string& when)
    {
        SimWorld* world = World();
        SimPairIndex* kept = simWorldPairIndex(world);
        simPairIndexReset(kept, world);
        SimPairIndex fresh;
        simPairIndexReset(&fresh, world);
        std::vector<std::array<SimContactSlotRecord<CollPtr>, kSimContactSlots>> saved;
        for (SimActor* body : bodies) {
            saved.emplace_back();
            for (int i = 0; i < kSimContactSlots; ++i) {
                saved.back()[size_t(i)] = body->contactSlots[i];
                body->contactSlots[i] = {stranger, 0};
            }
        }
        for (SimActor* x : bodies)
            for (SimActor* y : bodies) {
                if (x == y)
                    continue;
                SimContact* walked = simContactFind(world, x, y);
                ASSERT_EQ(simContactFindIndexed(&fresh, x, y), walked) << when;
                ASSERT_EQ(simContactFindIndexed(kept, x, y), walked) << when;
            }
        for (size_t k = 0; k < bodies.size(); ++k)
            for (int i = 0; i < kSimContactSlots; ++i)
                bodies[k]->contactSlots[i] = saved[k][size_t(i)];
    }

    std::vector<SimActor*> bodies;
    SimActor* stranger = nullptr;
};

TEST_F(KeptPairIndex, AnswersAsAFreshIndexAfterRandomFilingsAndDrops)
{
    SimWorld* world = World();
    std::mt19937 random(20261216u);
    auto pick = [&random](int n) { return int(random() % uint32_t(n)); };
    ExpectAnswersAsTheTable("empty");
    for (int step = 0; step < 400; ++step) {
        const int what = pick(20);
        std::string when = "step " + std::to_string(step);
        if (what < 10) {
            // Filing, sometimes a second ring of a pair that is already filed.
            SimActor* a = bodies[size_t(pick(int(bodies.size())))];
            SimActor* b = bodies[size_t(pick(int(bodies.size())))];
            if (a == b)
                continue;
            File(a, b, 1 + pick(3));
            when += " filed";
        } else if (what < 18) {
            std::vector<SimContact*> inUse;
            for (int32_t i = 0; i < world->pairCapacity; ++i)
                if (world->contactCache[i].flags & kSimContactInUse)
                    inUse.push_back(&world->contactCache[i]);
            if (inUse.empty())
                continue;
            simContactReleasePair(world, inUse[size_t(pick(int(inUse.size())))], pick(2));
            when += " dropped";
        } else {
            // The highest record moves down (as a refresh finds it) or up.
            world->highestContact = pick(world->pairCapacity + 1) - 1;
            when += " highest " + std::to_string(world->highestContact);
        }
        ExpectAnswersAsTheTable(when);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(KeptPairIndex, FollowsTheCacheWithoutReadingTheTableAgain)
{
    SimWorld* world = World();
    SimActor* a = bodies[0];
    SimActor* b = bodies[1];
    SimActor* c = bodies[2];
    ASSERT_TRUE(simPairInOrder(a, b));
    ASSERT_TRUE(simPairInOrder(a, c));
    File(a, b, 2);
    ExpectAnswersAsTheTable("read");
    SimPairIndex* kept = simWorldPairIndex(world);
    ASSERT_TRUE(kept->built);
    const std::vector<SimPairIndex::Entry> read = kept->entries;
    File(a, c, 1);
    SimContact* ring = File(a, b, 1);
    ASSERT_NE(ring, nullptr);
    simContactReleasePair(world, ring, 1);
    simPairIndexReset(kept, world);
    EXPECT_TRUE(kept->built) << "a reset keeps the world's index";
    EXPECT_EQ(kept->entries.size(), read.size()) << "no growth, so not read again";
    ExpectAnswersAsTheTable("after filing and dropping");
    // Every pair of the table has its entry, with its slot count.
    int32_t filed = 0;
    for (const SimPairIndex::Entry& entry : kept->entries)
        filed += entry.first != nullptr ? entry.count : 0;
    EXPECT_EQ(filed, world->contactCount);
}

// Bodies made one after another carry rising serials, whatever their addresses.
class CreationSerial : public test_support::BodyTest {};

TEST_F(CreationSerial, BodiesAreNumberedInTheOrderTheyAreMade)
{
    SimActor* first = Body(Sphere(1.0f, 1.0f), kSimActorDynamic);
    SimActor* second = Body(Sphere(1.0f, 1.0f), 0);
    SimActor* third = Body(Sphere(1.0f, 1.0f), kSimActorDynamic);
    ASSERT_NE(third->flags & kSimActorDynamic, 0u);
    ASSERT_EQ(second->flags & kSimActorDynamic, 0u);
    EXPECT_NE(first->creationSerial, 0u);
    EXPECT_LT(first->creationSerial, second->creationSerial);
    EXPECT_LT(second->creationSerial, third->creationSerial);
    EXPECT_TRUE(simPairInOrder(first, third));
    EXPECT_TRUE(simPairInOrder(third, second)) << "dynamic before static, whatever the serials";
}

} // namespace
