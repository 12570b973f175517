#include "platform/kernel/memory/small_paged_pool.h"

#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

int gLive = 0;

// An entry that counts its living instances, so destructor runs can be seen.
struct SmallCounted {
    explicit SmallCounted(int v) : value(v) { ++gLive; }
    ~SmallCounted() { --gLive; }
    int value;
};

using SmallCountedPool = bkSmallPagedPool<bkSmallPoolObjects<SmallCounted>>;

struct Slot {
    uint8_t page;
    uint8_t slot;
    SmallCounted* entry;
};

Slot Take(SmallCountedPool& pool, int value = 0)
{
    Slot s{};
    EXPECT_EQ(pool.Alloc(&s.entry, &s.page, &s.slot, value), 1);
    return s;
}

class SmallPagedPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        gLive = 0;
    }
};

// Growth and reuse: each case fills a pool of `perPage` entries with `takes` allocations,
// frees the listed (page, slot) pairs in order under a delete mode, allocates once more and
// checks where that lands and what the pool keeps.
struct GrowthCase {
    const char* name;
    uint8_t perPage;
    int takes;
    int deleteMode;
    std::vector<std::pair<uint8_t, uint8_t>> frees;
    uint8_t pageCount;         // page records after the takes
    uint8_t storagePages;      // pages with storage after the frees
    uint8_t cachedPage;        // cached empty page after the frees
    uint8_t nextPage, nextSlot; // where the next allocation lands
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class SmallPagedPoolGrowth : public testing::TestWithParam<GrowthCase> {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        gLive = 0;
    }
};

TEST_P(SmallPagedPoolGrowth, GrowsAndReusesSlots)
{
    const GrowthCase& c = GetParam();
    SmallCountedPool pool(c.perPage);
    pool.SetDeleteMode(c.deleteMode);
    std::vector<Slot> taken;
    for (int i = 0; i < c.takes; ++i) {
        taken.push_back(Take(pool, i));
        // Pages fill in order, slot by slot.
        EXPECT_EQ(taken.back().page, i / c.perPage) << "allocation " << i;
        EXPECT_EQ(taken.back().slot, i % c.perPage) << "allocation " << i;
        EXPECT_EQ(taken.back().entry->value, i);
    }
    EXPECT_EQ(pool.PageCount(), c.pageCount);
    for (const auto& [page, slot] : c.frees)
        EXPECT_EQ(pool.FreeAt(page, slot), 1) << int(page) << "/" << int(slot);
    EXPECT_EQ(gLive, c.takes - int(c.frees.size()));
    EXPECT_EQ(pool.CountPagesWithStorage(), c.storagePages);
    EXPECT_EQ(pool.CachedEmptyPage(), c.cachedPage);
    const Slot next = Take(pool, 99);
    EXPECT_EQ(next.page, c.nextPage);
    EXPECT_EQ(next.slot, c.nextSlot);
    EXPECT_EQ(pool.CountUsed(), uint32_t(c.takes - int(c.frees.size()) + 1));
}

const GrowthCase kGrowthCases[] = {
    // Table sizes 1, 2, 4, 8 as pages fill.
    {"TableDoublesOneTwoFourEight", 2, 9, 0, {}, 8, 5, kSmallPoolNone, 4, 1},
    {"FreedLowSlotIsTakenBeforeHigherOnes", 16, 12, 0, {{0, 9}, {0, 5}}, 1, 1, kSmallPoolNone, 0, 5},
    {"FreeInFullFirstPageMovesFirstFreeBack", 4, 8, 0, {{0, 2}}, 2, 2, kSmallPoolNone, 0, 2},
    {"DeleteModeOneFreesAnEmptiedPage", 2, 4, 1, {{1, 0}, {1, 1}}, 2, 1, kSmallPoolNone, 1, 0},
    {"DeleteModeZeroKeepsAnEmptiedPage", 2, 4, 0, {{1, 0}, {1, 1}}, 2, 2, kSmallPoolNone, 1, 0},
    // Page 1 is cached; emptying page 3 frees page 3; emptying page 0 frees page 1 and caches 0.
    {"DeleteModeTwoKeepsTheLowestEmptyPage", 1, 4, 2, {{1, 0}, {3, 0}, {0, 0}}, 4, 2, 0, 0, 0},
    {"FullPageOfThirtyTwoIsSkipped", 32, 33, 0, {}, 2, 2, kSmallPoolNone, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmallPagedPoolGrowth, testing::ValuesIn(kGrowthCases),
                         [](const testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

TEST_F(SmallPagedPoolTest, PoolOf255FullPagesFailsWith255Indices)
{
    SmallCountedPool pool(1);
    std::vector<uint8_t> counts;
    for (int i = 0; i < 255; ++i) {
        const Slot s = Take(pool, i);
        ASSERT_EQ(s.page, i);
        if (counts.empty() || counts.back() != pool.PageCount())
            counts.push_back(pool.PageCount());
    }
    EXPECT_EQ(counts, (std::vector<uint8_t>{1, 2, 4, 8, 16, 32, 64, 128, 255}));
    SmallCounted* entry = reinterpret_cast<SmallCounted*>(&counts);
    uint8_t page = 0;
    uint8_t slot = 0;
    EXPECT_EQ(pool.Alloc(&entry, &page, &slot, 7), 0);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(page, kSmallPoolNone);
    EXPECT_EQ(slot, kSmallPoolNone);
    EXPECT_EQ(gLive, 255);
}

TEST_F(SmallPagedPoolTest, GrowthFromAHundredPagesGoesTo200Then255)
{
    SmallCountedPool pool(1, nullptr, 100, 0);
    ASSERT_EQ(pool.PageCount(), 100);
    for (int i = 0; i < 100; ++i)
        Take(pool, i);
    Take(pool);
    EXPECT_EQ(pool.PageCount(), 200);
    for (int i = 0; i < 99; ++i)
        Take(pool, i);
    Take(pool);
    EXPECT_EQ(pool.PageCount(), 255);
}

TEST_F(SmallPagedPoolTest, DisabledAndFixedPoolsRefuse)
{
    SmallCountedPool pool(4, nullptr, 1, 1);
    pool.SetFlags(kPoolClosed, 1);
    uint8_t page = 0;
    EXPECT_EQ(pool.Alloc(nullptr, &page, nullptr, 1), 0);
    EXPECT_EQ(page, kSmallPoolNone);
    pool.SetFlags(kPoolClosed, 0);
    pool.SetFlags(kPoolFixed, 1);
    for (int i = 0; i < 4; ++i)
        Take(pool, i);
    EXPECT_EQ(pool.Alloc(nullptr, &page, nullptr, 1), 0) << "a fixed pool does not grow";
    EXPECT_EQ(pool.PageCount(), 1);
}

TEST_F(SmallPagedPoolTest, ReservingZeroPagesSucceedsAndPreallocationGivesStorage)
{
    SmallCountedPool pool(8);
    EXPECT_EQ(pool.ReservePages(0, 1), 1);
    EXPECT_EQ(pool.PageCount(), 0);
    EXPECT_EQ(pool.ReservePages(5, 0), 1);
    EXPECT_EQ(pool.CountPagesWithStorage(), 0);
    EXPECT_EQ(pool.ReservePages(3, 1), 1);
    EXPECT_EQ(pool.PageCount(), 5);
    EXPECT_EQ(pool.CountPagesWithStorage(), 3);
    EXPECT_EQ(pool.FirstFreePage(), 0);
}

TEST_F(SmallPagedPoolTest, FreeingByPointerAndBadFreesAreReported)
{
    SmallCountedPool pool(4);
    const Slot a = Take(pool, 1);
    const Slot b = Take(pool, 2);
    EXPECT_EQ(pool.Free(nullptr), 1);
    EXPECT_EQ(pool.Free(a.entry), 1);
    EXPECT_FALSE(pool.IsSlotUsed(a.page, a.slot));
    EXPECT_TRUE(pool.IsSlotUsed(b.page, b.slot));

    test_support::MessageCapture capture;
    EXPECT_EQ(pool.Free(a.entry), 0) << "a slot no longer in use is not freed again";
    EXPECT_EQ(pool.FreeAt(a.page, a.slot), 0);
    EXPECT_EQ(capture.CountStartingWith("bkSmallPagedPool::Free:"), 1);
    EXPECT_EQ(capture.CountStartingWith("bkSmallPagedPool::FreeAt:"), 1);
    int outside = 0;
    EXPECT_EQ(pool.Free(&outside), 0);
    EXPECT_EQ(gLive, 1);
}

TEST_F(SmallPagedPoolTest, EntriesPerPageOutsideAByteOrWhilePagesAreUsedAreRefused)
{
    SmallCountedPool pool(8);
    test_support::MessageCapture capture;
    EXPECT_EQ(pool.SetEntriesPerPage(256), 0);
    EXPECT_EQ(pool.SetEntriesPerPage(0), 0);
    EXPECT_EQ(pool.EntriesPerPage(), 8);
    EXPECT_EQ(pool.SetEntriesPerPage(255), 1);
    Take(pool);
    EXPECT_EQ(pool.SetEntriesPerPage(16), 0);
    EXPECT_EQ(pool.EntriesPerPage(), 255);
    EXPECT_EQ(capture.CountStartingWith("bkSmallPagedPool::SetEntriesPerPage:"), 3);
}

TEST_F(SmallPagedPoolTest, IterationVisitsUsedSlotsInOrderAndDestroyRunsDestructors)
{
    SmallCountedPool pool(3);
    for (int i = 0; i < 7; ++i)
        Take(pool, i);
    pool.FreeAt(0, 1);
    pool.FreeAt(2, 0);
    std::vector<std::pair<int, int>> seen;
    bkSmallPoolIterator it;
    while (pool.Next(&it))
        seen.emplace_back(it.page, it.slot);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(pool.CountUsed(), 5u);
    pool.Destroy(1);
    EXPECT_EQ(gLive, 0);
    EXPECT_EQ(pool.PageCount(), 0);
    EXPECT_EQ(pool.HighestPageWithStorage(), kSmallPoolNone);
}

TEST_F(SmallPagedPoolTest, PoolsJoinAndLeaveTheNamedPoolList)
{
    auto listed = [](const NamedPool* pool) {
        for (const NamedPool* p = NamedPool::FirstPool(); p; p = p->NextPool())
            if (p == pool)
                return true;
        return false;
    };
    const NamedPool* address = nullptr;
    {
        SmallCountedPool pool(4);
        address = &pool;
        EXPECT_TRUE(listed(address));
    }
    EXPECT_FALSE(listed(address));
}

} // namespace
