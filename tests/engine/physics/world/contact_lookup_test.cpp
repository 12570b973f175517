#include "engine/physics/world/contact_lookup.h"

#include "engine/physics/world/sim_contact.h"

#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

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
