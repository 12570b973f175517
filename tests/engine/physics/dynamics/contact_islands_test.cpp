#include "engine/physics/dynamics/contact_islands.h"

#include "engine/physics/world/contact_cache.h"

#include "support/case_names.h"
#include "support/island_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::IslandLetters;
using test_support::IslandWorld;

struct Link {
    int a;  // body index, -1: none
    int b;
    uint32_t flags;
};

struct IslandCase {
    const char* name;
    const char* bodies;                 // kind letters of IslandWorld::Body
    std::vector<Link> contacts;
    std::vector<Link> joints;
    uint32_t stageFlags;
    uint32_t collisionOptions;
    int key;
    // Expected: the bodies' partition ('0' no number), the contact rings and the joint rings
    // ('0': in no ring), and the count of numbers handed out.
    const char* bodyIslands;
    const char* contactRings;
    const char* jointRings;
    int32_t count;
};
void PrintTo(const IslandCase& c, std::ostream* os)
{
    *os << c.name;
}

// Ring letters: each member named by the smallest index of its ring.
template <class Record>
std::string RingLetters(const std::vector<Record*>& records)
{
    std::vector<int32_t> ids;
    for (Record* r : records) {
        if (r->islandLink == nullptr) {
            ids.push_back(0);
            continue;
        }
        int32_t smallest = int32_t(records.size());
        Record* at = r;
        size_t steps = 0;
        do {
            const auto found = std::find(records.begin(), records.end(), at);
            smallest = std::min(smallest, int32_t(found - records.begin()));
            at = at->islandLink;
        } while (at != nullptr && at != r && ++steps <= records.size());
        ids.push_back(at == r ? smallest + 1 : -1);
    }
    return IslandLetters(ids.data(), ids.size());
}

class ContactIslands : public ::testing::TestWithParam<IslandCase> {};

TEST_P(ContactIslands, LabelsAndRings)
{
    const IslandCase& c = GetParam();
    IslandWorld scene;
    SimWorld* world = &scene.world;
    world->stageFlags = c.stageFlags;
    world->collisionOptions = c.collisionOptions;
    std::vector<SimActor*> bodies;
    for (const char* k = c.bodies; *k; ++k)
        bodies.push_back(scene.Body(*k));
    auto at = [&](int i) { return i < 0 ? nullptr : bodies[size_t(i)]; };
    std::vector<SimContact*> contacts;
    for (const Link& l : c.contacts)
        contacts.push_back(scene.Contact(at(l.a), at(l.b), l.flags));
    std::vector<SimJointRecord*> joints;
    for (const Link& l : c.joints)
        joints.push_back(scene.Joint(at(l.a), at(l.b), l.flags));
    // Stale labels from an earlier build must not survive the reset.
    for (SimActor* b : bodies)
        b->islandId = 77;

    EXPECT_EQ(simBuildIslands(world, c.key), c.count);

    std::vector<int32_t> numbers;
    for (SimActor* b : bodies)
        numbers.push_back(b->islandId);
    EXPECT_EQ(IslandLetters(numbers.data(), numbers.size()), c.bodyIslands);
    EXPECT_EQ(RingLetters(contacts), c.contactRings);
    EXPECT_EQ(RingLetters(joints), c.jointRings);
    for (SimContact* r : contacts)
        EXPECT_EQ((r->flags & kSimContactNoIsland) != 0, r->islandLink == nullptr) << "index " << scene.IndexOf(r);
    for (SimJointRecord* r : joints) {
        EXPECT_EQ((r->flags & kSimJointConsumed) != 0, r->islandLink == nullptr);
        // A record in a ring carries the number of its active bodies.
        if (r->islandLink != nullptr) {
            EXPECT_NE(r->islandNumber, 0);
            for (SimActor* b : {r->bodyA, r->bodyB}) {
                if (b != nullptr && (b->flags & kSimActorDynamic) && (c.key == 3 || !(b->flags & kSimActorLocked))) {
                    EXPECT_EQ(b->islandId, r->islandNumber);
                }
            }
        } else {
            EXPECT_EQ(r->islandNumber, 0);
        }
    }
}

constexpr uint32_t kKeptOut = 0x400;
constexpr uint32_t kShallow = 0x800;

INSTANTIATE_TEST_SUITE_P(
    Scenes, ContactIslands,
    ::testing::Values(
        // A-B, C-D, then B-C: two islands merge, the second number becomes the spare.
        IslandCase{"ChainOfThreeContactsIsOneIsland", "DDDD", {{0, 1, 0}, {2, 3, 0}, {1, 2, 0}}, {}, 0x1, 0, 0,
                   "aaaa", "aaa", "", 2},
        IslandCase{"TwoBodiesOnOneStaticFloorAreTwoIslands", "DDS", {{0, 2, 0}, {1, 2, 0}}, {}, 0, 0, 3, "ab0",
                   "ab", "", 2},
        IslandCase{"ContactWithoutBodyB", "D", {{0, -1, 0}}, {}, 0x4, 0, 2, "a", "a", "", 1},
        IslandCase{"ContactsLeftOutWithoutTheirStageFlag", "DD", {{0, 1, 0}}, {}, 0x2, 0, 0, "00", "0", "", 0},
        IslandCase{"KeptOutContactSkipsThePassesButNotSleep", "DD", {{0, 1, kKeptOut}}, {}, 0x1, 0, 0, "00", "0",
                   "", 0},
        IslandCase{"KeptOutContactCountsForSleep", "DD", {{0, 1, kKeptOut}}, {}, 0, 0, 3, "aa", "a", "", 1},
        IslandCase{"ShallowContactSkipsSleepToo", "DD", {{0, 1, kShallow}}, {}, 0x1, 0, 3, "00", "0", "", 0},
        IslandCase{"FreedNumberIsReusedOnce", "DDDDDD", {{0, 1, 0}, {2, 3, 0}, {1, 2, 0}, {4, 5, 0}}, {}, 0x1, 0,
                   0, "aaaabb", "aaab", "", 2},
        IslandCase{"JointToStaticBodyGetsItsOwnIsland", "DS", {}, {{0, 1, 0}}, 0x8, 0, 0, "a0", "", "a", 1},
        IslandCase{"JointToTheWorldGetsItsOwnIsland", "D", {}, {{-1, 0, 0}}, 0x20, 0, 2, "a", "", "a", 1},
        IslandCase{"LockedBodyHasNoNumberForThePasses", "DL", {}, {{0, 1, 0}}, 0x10, 0, 1, "a0", "", "a", 1},
        IslandCase{"LockedBodyCountsForSleep", "DL", {}, {{0, 1, 0}}, 0, 0, 3, "aa", "", "a", 1},
        IslandCase{"JointsLeftOutWithoutTheirStageFlag", "DD", {}, {{0, 1, 0}}, 0x1, 0, 0, "00", "", "0", 0},
        IslandCase{"GroupedJointSkipsThePasses", "DD", {}, {{0, 1, 0x8000}}, 0x8, 0, 0, "00", "", "0", 0},
        IslandCase{"SystemJointSkipsThePasses", "DD", {}, {{0, 1, 0x20000}}, 0x8, 0, 0, "00", "", "0", 0},
        IslandCase{"ThirdExclusionSkipsThePasses", "DD", {}, {{0, 1, 0x2000000}}, 0x8, 0, 0, "00", "", "0", 0},
        IslandCase{"GroupedJointCountsForSleep", "DD", {}, {{0, 1, 0x8000}}, 0, 0, 3, "aa", "", "a", 1},
        IslandCase{"JointBetweenSleepersIsPassedOver", "ZZ", {}, {{0, 1, 0}}, 0x8, 0, 0, "00", "", "0", 0},
        IslandCase{"JointBetweenTwoStaticBodiesIsPassedOver", "SS", {}, {{0, 1, 0}}, 0x8, 0, 0, "00", "", "0", 0},
        // Sleeping counts locked bodies in; a merged ring's locked body moves to the surviving
        // number with the rest, so the freed number names no body when it is reused.
        IslandCase{"LockedBodyMovesWithAMergedJointRing", "DDLD", {}, {{0, 1, 0}, {2, 3, 0}, {0, 3, 0}}, 0, 0, 3,
                   "aaaa", "", "aaa", 2},
        IslandCase{"JointChainOfThreeIsOneRing", "DDDD", {}, {{0, 1, 0}, {2, 3, 0}, {1, 2, 0}}, 0x8, 0, 0, "aaaa",
                   "", "aaa", 2},
        // A joint between two contact islands merges their contact rings too.
        IslandCase{"JointJoinsTwoContactIslands", "DDDD", {{0, 1, 0}, {2, 3, 0}}, {{1, 2, 0}}, 0x9, 0, 0, "aaaa",
                   "aa", "a", 2},
        IslandCase{"JointJoinsContactAndJointIslands", "DDDDD", {{0, 1, 0}}, {{2, 3, 0}, {1, 2, 0}, {3, 4, 0}},
                   0x9, 0, 0, "aaaaa", "a", "aaa", 2},
        // With collision option 0x8 the contact rings stay apart in the passes: the far body of
        // the second contact island keeps its own number.
        IslandCase{"SeparateJointIslandsKeepContactRingsApart", "DDDD", {{0, 1, 0}, {2, 3, 0}}, {{1, 2, 0}}, 0x9,
                   0x8, 0, "aaab", "ab", "a", 2},
        IslandCase{"SleepMergesContactRingsWhatever", "DDDD", {{0, 1, 0}, {2, 3, 0}}, {{1, 2, 0}}, 0, 0x8, 3,
                   "aaaa", "aa", "a", 2},
        // Joints of the passes without their contacts: contact numbers do not exist.
        IslandCase{"JointsAloneIgnoreContacts", "DDDD", {{0, 1, 0}, {2, 3, 0}}, {{1, 2, 0}}, 0x8, 0, 0, "0aa0",
                   "00", "a", 1}),
    test_support::CaseNameFrom(&IslandCase::name));

// More islands than the head tables hold: rings of numbers of 256 and above are found by a
// search, and merging one of them with a low number still joins every contact.
TEST(ContactIslandsMany, HighNumbersAreFoundBySearch)
{
    constexpr int kPairs = 300;
    IslandWorld scene(kPairs + 8);
    SimWorld* world = &scene.world;
    world->stageFlags = 0x1;
    std::vector<SimActor*> bodies;
    for (int i = 0; i < 2 * kPairs; ++i)
        bodies.push_back(scene.Body('D'));
    std::vector<SimContact*> contacts;
    for (int i = 0; i < kPairs; ++i)
        contacts.push_back(scene.Contact(bodies[size_t(2 * i)], bodies[size_t(2 * i + 1)]));
    // Island 300 takes in island 1, then island 2; then 299 joins the merged island.
    contacts.push_back(scene.Contact(bodies[598], bodies[0]));
    contacts.push_back(scene.Contact(bodies[599], bodies[2]));
    contacts.push_back(scene.Contact(bodies[596], bodies[3]));

    EXPECT_EQ(simBuildIslands(world, 0), kPairs);
    const int32_t n = bodies[0]->islandId;
    ASSERT_NE(n, 0);
    for (int i : {0, 1, 2, 3, 596, 597, 598, 599})
        EXPECT_EQ(bodies[size_t(i)]->islandId, n) << "body " << i;
    EXPECT_NE(bodies[4]->islandId, n);
    EXPECT_NE(bodies[4]->islandId, 0);
    // One ring holds the four pair contacts and the three joining ones.
    std::vector<SimContact*> ring;
    SimContact* first = contacts[0];
    SimContact* r = first;
    do {
        ring.push_back(r);
        r = r->islandLink;
    } while (r != nullptr && r != first && ring.size() < 1000);
    EXPECT_EQ(r, first);
    std::vector<int32_t> expected = {0, 1, 298, 299, 300, 301, 302};
    std::vector<int32_t> got;
    for (SimContact* c : ring)
        got.push_back(scene.IndexOf(c));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// Building again starts afresh: numbers, rings and consumed marks of the earlier build go.
TEST(ContactIslandsRebuild, ASecondBuildResetsEverything)
{
    IslandWorld scene;
    SimWorld* world = &scene.world;
    world->stageFlags = 0x9;
    SimActor* a = scene.Body('D');
    SimActor* b = scene.Body('D');
    SimContact* c = scene.Contact(a, b);
    SimJointRecord* j = scene.Joint(a, b);
    ASSERT_EQ(simBuildIslands(world, 0), 1);
    // A pass consumes them.
    c->flags |= kSimContactNoIsland;
    j->flags |= kSimJointConsumed;
    world->stageFlags = 0x0;
    EXPECT_EQ(simBuildIslands(world, 0), 0);
    EXPECT_EQ(a->islandId, 0);
    EXPECT_EQ(c->islandLink, nullptr);
    EXPECT_EQ(j->islandLink, nullptr);
    EXPECT_EQ(j->islandNumber, 0);
    EXPECT_NE(c->flags & kSimContactNoIsland, 0u);
    EXPECT_NE(j->flags & kSimJointConsumed, 0u);
}

} // namespace
