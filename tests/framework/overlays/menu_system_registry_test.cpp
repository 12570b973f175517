// The registry of running menu systems with test menu systems that write down what they are
// told: the order by descending order value, blocking after an active exclusive entry,
// unblocking when its active flag clears, duplicates, removal, a full registry, and the one
// registry made on demand and deleted once empty.

#include "framework/base/alloc_table.h"
#include "framework/overlays/menu_system_registry.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

class RecordingMenuSystem : public RegisteredMenuSystem {
public:
    void SetActive(bool blocked) override { told.push_back(blocked); }
    bool Blocked() const { return !told.empty() && told.back(); }
    std::vector<bool> told;
};

// The order values of the registry's entries, in order.
std::vector<int32_t> Orders(const MenuSystemRegistry& registry)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < registry.Count(); ++i)
        out.push_back(registry.EntryAt(i).order);
    return out;
}

TEST(MenuRegistry, AnActiveExclusiveEntryBlocksThoseAfterItUntilItsActiveFlagClears)
{
    MenuSystemRegistry registry;
    RecordingMenuSystem high, low;
    registry.Add(&low, 3, false);
    registry.Add(&high, 5, true);
    EXPECT_EQ(Orders(registry), (std::vector<int32_t>{5, 3}));
    EXPECT_FALSE(high.Blocked());
    EXPECT_FALSE(low.Blocked()) << "exclusive but not active yet";
    registry.SetActive(&low, true);
    registry.SetActive(&high, true);
    EXPECT_FALSE(high.Blocked());
    EXPECT_TRUE(low.Blocked());
    registry.SetActive(&high, false);
    EXPECT_FALSE(low.Blocked());
    EXPECT_EQ(registry.EntryAt(0).flags, MenuSystemRegistry::kFlagExclusive);
}

struct RegistryCase {
    const char* name;
    // Added in this order: {order, exclusive, active}.
    struct Add {
        uint8_t order;
        bool exclusive;
        bool active;
    } adds[4];
    int count;
    std::vector<int32_t> orders;      // after sorting
    std::vector<bool> blocked;        // per added menu system, in the order added
};

void PrintTo(const RegistryCase& c, std::ostream* os) { *os << c.name; }

const RegistryCase kRegistryCases[] = {
    {"EqualOrdersKeepTheirArrival", {{4, true, true}, {4, false, true}, {4, false, false}}, 3, {4, 4, 4},
     {false, true, true}},
    {"OnlyTheFirstActiveExclusiveCounts", {{9, false, true}, {7, true, true}, {5, true, true}, {1, false, true}}, 4,
     {9, 7, 5, 1}, {false, false, true, true}},
    {"AnInactiveExclusiveBlocksNothing", {{2, true, false}, {8, false, true}, {1, false, true}}, 3, {8, 2, 1},
     {false, false, false}},
    {"ALaterHigherExclusiveBlocksTheEarlier", {{1, false, true}, {200, true, true}}, 2, {200, 1}, {true, false}},
};

class RegistryOrders : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryOrders, SortedByDescendingOrderAndBlockedAfterTheActiveExclusive)
{
    const RegistryCase& c = GetParam();
    MenuSystemRegistry registry;
    RecordingMenuSystem systems[4];
    for (int i = 0; i < c.count; ++i) {
        registry.Add(&systems[i], c.adds[i].order, c.adds[i].exclusive);
        registry.SetActive(&systems[i], c.adds[i].active);
    }
    EXPECT_EQ(Orders(registry), c.orders);
    for (int i = 0; i < c.count; ++i)
        EXPECT_EQ(systems[i].Blocked(), c.blocked[size_t(i)]) << "menu system " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryOrders, ::testing::ValuesIn(kRegistryCases),
                         [](const ::testing::TestParamInfo<RegistryCase>& info) { return std::string(info.param.name); });

TEST(MenuRegistry, TheSameMenuSystemTwiceKeepsOneEntryAndItsFirstPlace)
{
    MenuSystemRegistry registry;
    RecordingMenuSystem a, b;
    EXPECT_TRUE(registry.Add(&a, 5, true));
    EXPECT_TRUE(registry.Add(&b, 3, false));
    EXPECT_TRUE(registry.Add(&a, 1, false));
    EXPECT_EQ(Orders(registry), (std::vector<int32_t>{5, 3}));
    EXPECT_EQ(registry.EntryAt(0).flags, MenuSystemRegistry::kFlagExclusive);
}

TEST(MenuRegistry, RemovingKeepsTheOthersInOrderAndUnblocks)
{
    MenuSystemRegistry registry;
    RecordingMenuSystem a, b, c;
    registry.Add(&a, 9, true);
    registry.Add(&b, 6, false);
    registry.Add(&c, 2, false);
    registry.SetActive(&a, true);
    EXPECT_TRUE(c.Blocked());
    registry.Remove(&a);
    EXPECT_EQ(Orders(registry), (std::vector<int32_t>{6, 2}));
    EXPECT_EQ(registry.EntryAt(0).menuSystem, &b);
    EXPECT_FALSE(c.Blocked());
    const size_t told = c.told.size();
    registry.Remove(&a);
    registry.SetActive(&a, true);
    EXPECT_EQ(c.told.size(), told) << "an unlisted menu system changes nothing";
}

TEST(MenuRegistry, AnEleventhMenuSystemIsRefusedWithOneMessage)
{
    MenuSystemRegistry registry;
    RecordingMenuSystem systems[MenuSystemRegistry::kCapacity + 1];
    for (uint32_t i = 0; i < MenuSystemRegistry::kCapacity; ++i)
        EXPECT_TRUE(registry.Add(&systems[i], uint8_t(i), false));
    test_support::MessageCapture messages;
    EXPECT_FALSE(registry.Add(&systems[MenuSystemRegistry::kCapacity], 255, true));
    EXPECT_EQ(messages.CountStartingWith("MenuSystemRegistry::Add:"), 1);
    EXPECT_EQ(registry.Count(), MenuSystemRegistry::kCapacity);
    EXPECT_TRUE(systems[MenuSystemRegistry::kCapacity].told.empty());
    for (uint32_t i = 0; i < registry.Count(); ++i)
        EXPECT_NE(registry.EntryAt(i).menuSystem, &systems[MenuSystemRegistry::kCapacity]);
    // With room again it is taken, first by its order.
    registry.Remove(&systems[0]);
    EXPECT_TRUE(registry.Add(&systems[MenuSystemRegistry::kCapacity], 255, true));
    EXPECT_EQ(registry.EntryAt(0).menuSystem, &systems[MenuSystemRegistry::kCapacity]);
}

TEST(MenuRegistry, TheOneRegistryIsMadeOnDemandAndDeletedOnceEmpty)
{
    ASSERT_EQ(MenuSystemRegistry::Get(), nullptr);
    MenuSystemRegistry* registry = MenuSystemRegistry::Acquire(kFrameworkAllocMainMenu);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(MenuSystemRegistry::Acquire(kFrameworkAllocDialogs), registry) << "one registry";
    RecordingMenuSystem a;
    registry->Add(&a, 1, false);
    MenuSystemRegistry::DeleteIfEmpty();
    EXPECT_EQ(MenuSystemRegistry::Get(), registry) << "not while it holds an entry";
    registry->Remove(&a);
    MenuSystemRegistry::DeleteIfEmpty();
    EXPECT_EQ(MenuSystemRegistry::Get(), nullptr);
}

} // namespace
