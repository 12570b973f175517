#include "platform/kernel/memory/paged_pool.h"

#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gLiveEntries{0};

// An entry that counts its living instances, so frees and page releases can be seen.
struct Counted {
    explicit Counted(int v) : value(v) { ++gLiveEntries; }
    ~Counted() { --gLiveEntries; }
    int value;
    int padding[3] = {};
};

using CountedPool = bkPagedPool<bkPoolObjects<Counted>>;

struct PagedPoolTest : testing::Test {
    void SetUp() override { gLiveEntries = 0; }

    struct Handle {
        int32_t page;
        int32_t slot;
        Counted* entry;
    };

    static Handle Take(CountedPool& pool, int value = 0)
    {
        Handle h{};
        EXPECT_EQ(pool.Alloc(&h.page, &h.slot, &h.entry, value), 1);
        return h;
    }
};

TEST_F(PagedPoolTest, TableGrowsByDoublingAsPagesFill)
{
    constexpr uint16_t kPerPage = 4;
    CountedPool pool(kPerPage);
    // Pages fill in order; the table grows to 1, 2, then 4 records when the pages so far are full.
    const struct {
        int32_t page, slot;
        uint16_t capacity;
    } expected[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 0, 2}, {1, 1, 2}, {1, 2, 2},
                    {1, 3, 2}, {2, 0, 4}, {2, 1, 4}, {2, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    int value = 0;
    for (const auto& e : expected) {
        const Handle h = Take(pool, value);
        EXPECT_EQ(h.page, e.page) << "allocation " << value;
        EXPECT_EQ(h.slot, e.slot) << "allocation " << value;
        EXPECT_EQ(pool.PageCapacity(), e.capacity) << "allocation " << value;
        EXPECT_EQ(h.entry->value, value);
        ++value;
    }
    EXPECT_EQ(pool.CountUsed(), 13u);
    EXPECT_EQ(pool.CountPages(), 4u);
    EXPECT_EQ(pool.LastUsedPage(), 3);
    EXPECT_EQ(gLiveEntries, 13);
}

TEST_F(PagedPoolTest, FreedSlotIsReusedBeforeAnyOtherPage)
{
    CountedPool pool(8);
    for (int i = 0; i < 11; ++i)
        Take(pool, i);
    ASSERT_EQ(pool.Free(0, 5), 1);
    EXPECT_EQ(gLiveEntries, 10);
    EXPECT_EQ(pool.FirstFreePage(), 0);

    const Handle h = Take(pool, 99);
    EXPECT_EQ(h.page, 0);
    EXPECT_EQ(h.slot, 5);
    const Handle next = Take(pool, 100);
    EXPECT_EQ(next.page, 1);
    EXPECT_EQ(next.slot, 3) << "page 1 continues after its three entries";
}

TEST_F(PagedPoolTest, NextFreeSlotIsFoundPastFullBitmapBytes)
{
    constexpr uint16_t kPerPage = 20;
    CountedPool pool(kPerPage);
    for (int i = 0; i < kPerPage; ++i)
        Take(pool, i);
    pool.Free(0, 3);
    pool.Free(0, 17);
    EXPECT_EQ(pool.Page(0)->firstFree, 3);
    EXPECT_EQ(Take(pool).slot, 3);
    EXPECT_EQ(pool.Page(0)->firstFree, 17) << "bytes 0 and 1 are full again, slot 17 is in byte 2";
    EXPECT_EQ(Take(pool).slot, 17);
    EXPECT_EQ(pool.Page(0)->firstFree, kPoolNone);
    const Handle h = Take(pool);
    EXPECT_EQ(h.page, 1);
    EXPECT_EQ(h.slot, 0);
}

TEST_F(PagedPoolTest, ReleaseModeGivesBackAnEmptyPageAndRemakesItOnDemand)
{
    CountedPool pool(4);
    pool.SetEmptyPageMode(1);
    const Handle a = Take(pool);
    const Handle b = Take(pool);
    pool.Free(a.page, a.slot);
    EXPECT_NE(pool.Page(0)->entries, nullptr) << "one entry is still in use";
    pool.Free(b.page, b.slot);
    EXPECT_EQ(pool.Page(0)->entries, nullptr);
    EXPECT_EQ(pool.Page(0)->bitmap, nullptr);
    EXPECT_EQ(pool.Page(0)->firstFree, kPoolNone);
    EXPECT_EQ(pool.CountPages(), 0u);
    EXPECT_EQ(pool.LastUsedPage(), kPoolNone);

    const Handle c = Take(pool);
    EXPECT_EQ(c.page, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_NE(pool.Page(0)->entries, nullptr);
}

TEST_F(PagedPoolTest, SpareModeKeepsTheLowestEmptyPage)
{
    CountedPool pool(2);
    pool.SetEmptyPageMode(2);
    std::vector<Handle> handles;
    for (int i = 0; i < 6; ++i)
        handles.push_back(Take(pool, i));  // pages 0, 1, 2, two entries each

    pool.Free(2, 0);
    pool.Free(2, 1);
    EXPECT_EQ(pool.SparePage(), 2);
    EXPECT_NE(pool.Page(2)->entries, nullptr) << "the first empty page is kept as the spare";

    pool.Free(1, 0);
    pool.Free(1, 1);
    EXPECT_EQ(pool.SparePage(), 1);
    EXPECT_EQ(pool.Page(2)->entries, nullptr) << "the higher spare is released";
    EXPECT_NE(pool.Page(1)->entries, nullptr);

    pool.SetEmptyPageMode(2);
    const Handle h = Take(pool);
    EXPECT_EQ(h.page, 1) << "the spare is the first free page";
    EXPECT_EQ(pool.SparePage(), kPoolNone) << "allocating from the spare ends it";
}

TEST_F(PagedPoolTest, SpareModeReleasesPagesAboveTheSpare)
{
    CountedPool pool(1);
    pool.SetEmptyPageMode(2);
    Take(pool);
    Take(pool);
    pool.Free(0, 0);
    EXPECT_EQ(pool.SparePage(), 0);
    pool.Free(1, 0);
    EXPECT_EQ(pool.SparePage(), 0);
    EXPECT_EQ(pool.Page(1)->entries, nullptr);
    EXPECT_NE(pool.Page(0)->entries, nullptr);
}

TEST_F(PagedPoolTest, FixedPoolThatIsFullFailsWithoutGrowing)
{
    CountedPool pool(3, nullptr, 2, 1);
    EXPECT_EQ(pool.PageCapacity(), 2);
    EXPECT_EQ(pool.CountPages(), 2u);
    pool.SetFlags(kPoolFixed, 1);
    for (int i = 0; i < 6; ++i)
        Take(pool, i);

    int32_t page = 7;
    int32_t slot = 7;
    Counted* entry = reinterpret_cast<Counted*>(&page);
    EXPECT_EQ(pool.Alloc(&page, &slot, &entry, 0), 0);
    EXPECT_EQ(page, -1);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(pool.PageCapacity(), 2);
    EXPECT_EQ(gLiveEntries, 6);
}

TEST_F(PagedPoolTest, FixedPoolDoesNotGiveContentsToEmptyPages)
{
    CountedPool pool(3, nullptr, 2, 0);
    pool.SetFlags(kPoolFixed, 1);
    int32_t page = 0;
    int32_t slot = 0;
    EXPECT_EQ(pool.Alloc(&page, &slot, nullptr, 0), 0);
    EXPECT_EQ(pool.CountPages(), 0u);
}

TEST_F(PagedPoolTest, ClosedPoolRefusesEveryAllocation)
{
    CountedPool pool(4, nullptr, 1, 1);
    pool.SetFlags(kPoolClosed, 1);
    int32_t page = 0;
    int32_t slot = 0;
    EXPECT_EQ(pool.Alloc(&page, &slot, nullptr, 0), 0);
    pool.SetFlags(kPoolClosed, 0);
    EXPECT_EQ(pool.Alloc(&page, &slot, nullptr, 0), 1);
}

TEST_F(PagedPoolTest, FreeByPointerMatchesOnlyEntriesOfAPage)
{
    CountedPool pool(4);
    std::vector<Handle> handles;
    for (int i = 0; i < 4; ++i)
        handles.push_back(Take(pool, i));

    Counted* pastEnd = handles[3].entry + 1;
    EXPECT_EQ(pool.FreeByPointer(&pastEnd), 0) << "just past the last entry is not page 0";
    EXPECT_NE(pastEnd, nullptr);

    Counted* second = handles[1].entry;
    EXPECT_EQ(pool.FreeByPointer(&second), 1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(gLiveEntries, 3);
    EXPECT_EQ(pool.Page(0)->firstFree, 1);

    Counted* none = nullptr;
    EXPECT_EQ(pool.FreeByPointer(&none), 1);
}

TEST_F(PagedPoolTest, EntriesPerPageChangeOnlyWhileNoPageHasContents)
{
    CountedPool pool(4);
    EXPECT_EQ(pool.SetEntriesPerPage(16), 1);
    const Handle h = Take(pool);
    EXPECT_EQ(pool.SetEntriesPerPage(8), 0);
    EXPECT_EQ(pool.EntriesPerPage(), 16);
    pool.Free(h.page, h.slot);
    EXPECT_EQ(pool.SetEntriesPerPage(8), 0) << "mode 0 keeps the emptied page's contents";
    pool.Destroy(1);
    EXPECT_EQ(pool.SetEntriesPerPage(8), 1);
    EXPECT_EQ(pool.EntriesPerPage(), 8);
}

TEST_F(PagedPoolTest, StaleAndOutOfRangeHandlesAreReportedAndIgnored)
{
    CountedPool pool(4);
    const Handle a = Take(pool, 1);
    Take(pool, 2);
    ASSERT_EQ(pool.Free(a.page, a.slot), 1);

    test_support::MessageCapture capture;
    const struct {
        int32_t page, slot;
    } bad[] = {{0, 0}, {0, 3}, {1, 0}, {-1, 0}, {0, 4}, {0, -1}};
    for (const auto& b : bad)
        EXPECT_EQ(pool.Free(b.page, b.slot), 0) << b.page << "/" << b.slot;
    EXPECT_EQ(capture.CountStartingWith("bkPagedPool::Free:"), 6);

    Counted* stale = a.entry;
    EXPECT_EQ(pool.FreeByPointer(&stale), 0);
    EXPECT_EQ(stale, a.entry);
    Counted* inside = reinterpret_cast<Counted*>(reinterpret_cast<char*>(a.entry) + 4);
    EXPECT_EQ(pool.FreeByPointer(&inside), 0);
    EXPECT_EQ(capture.CountStartingWith("bkPagedPool::FreeByPointer:"), 2);

    EXPECT_EQ(gLiveEntries, 1);
    EXPECT_EQ(pool.CountUsed(), 1u);
}

TEST_F(PagedPoolTest, FailedPageAllocationLeavesThePoolUsable)
{
    // A page's entry block is far larger than its page table and bitmap: in a small heap
    // those two succeed and the entry block fails.
    constexpr uint16_t kEntriesPerPage = 4096;
    test_support::ScopedHeap small(16 << 10);
    CountedPool pool(kEntriesPerPage);
    int32_t page = 0;
    int32_t slot = 0;
    int made;
    {
        test_support::RedirectDefaultHeap redirect(small.get());
        made = pool.Alloc(&page, &slot, nullptr, 0);
    }
    EXPECT_EQ(made, 0);
    EXPECT_EQ(page, -1);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(pool.CountPages(), 0u);
    EXPECT_EQ(pool.Page(0)->bitmap, nullptr) << "the bitmap is given back";

    const Handle h = Take(pool);
    EXPECT_EQ(h.page, 0);
    EXPECT_EQ(h.slot, 0);
}

TEST_F(PagedPoolTest, TableStopsAtTheLargestPageCount)
{
    bkPagedPool<bkPoolFixedEntries<32>> pool(1);
    ASSERT_EQ(pool.ReservePages(uint16_t(kPoolMaxPages), 0), 1);
    EXPECT_EQ(pool.PageCapacity(), kPoolMaxPages);
    EXPECT_EQ(pool.GrowPageTable(1), kPoolNone);
    EXPECT_EQ(pool.CountPages(), 0u) << "reserving without the allocate flag gives no contents";
}

TEST_F(PagedPoolTest, FixedSizeEntriesHandOutTheirStorage)
{
    bkPagedPool<bkPoolFixedEntries<60>> pool(4);
    void* first = nullptr;
    void* second = nullptr;
    int32_t page = 0;
    int32_t slot = 0;
    ASSERT_EQ(pool.Alloc(&page, &slot, &first), 1);
    ASSERT_EQ(pool.Alloc(&page, &slot, &second), 1);
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), 60);
    EXPECT_EQ(first, pool.PageEntries(0));
    EXPECT_EQ(pool.FreeByPointer(&second), 1);
    EXPECT_EQ(pool.CountUsed(), 1u);
}

TEST_F(PagedPoolTest, DestroyRunsTheDestructorOfEveryEntryInUse)
{
    {
        CountedPool pool(3);
        for (int i = 0; i < 7; ++i)
            Take(pool, i);
        pool.Free(1, 1);
        EXPECT_EQ(gLiveEntries, 6);
        pool.Destroy(1);
        EXPECT_EQ(gLiveEntries, 0);
        EXPECT_EQ(pool.PageCapacity(), 0);
        EXPECT_EQ(pool.FirstFreePage(), kPoolNone);
        EXPECT_EQ(pool.LastUsedPage(), kPoolNone);
        Take(pool, 1);
        Take(pool, 2);
    }
    EXPECT_EQ(gLiveEntries, 0) << "the pool's destructor destroys what is left";
}

TEST_F(PagedPoolTest, PoolsJoinTheGlobalListInOrderAndLeaveIt)
{
    auto contains = [](const NamedPool* pool) {
        for (NamedPool* p = NamedPool::FirstPool(); p; p = p->NextPool())
            if (p == pool)
                return true;
        return false;
    };
    auto* first = new CountedPool(4);
    auto* second = new CountedPool(4);
    EXPECT_EQ(first->NextPool(), second);
    EXPECT_TRUE(contains(first));
    delete first;
    EXPECT_FALSE(contains(first));
    EXPECT_TRUE(contains(second));
    second->Unlink();
    EXPECT_FALSE(contains(second));
    delete second;
}

TEST_F(PagedPoolTest, ThreadsAllocatingAndFreeingTogetherKeepTheCountsRight)
{
    CountedPool pool(16);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&pool, &failures, t] {
            std::vector<Counted*> held;
            for (int i = 0; i < kRounds; ++i) {
                int32_t page = 0;
                int32_t slot = 0;
                Counted* entry = nullptr;
                if (!pool.Alloc(&page, &slot, &entry, t * kRounds + i) || entry->value != t * kRounds + i)
                    ++failures;
                held.push_back(entry);
                if (held.size() > 8) {
                    if (!pool.FreeByPointer(&held.front()))
                        ++failures;
                    held.erase(held.begin());
                }
            }
            for (Counted*& entry : held)
                if (!pool.FreeByPointer(&entry))
                    ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(pool.CountUsed(), 0u);
    EXPECT_EQ(gLiveEntries, 0);
}

} // namespace
