#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"

#include "support/memory_system.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::ScopedHeap;

constexpr uint32_t kHeapBytes = 1 << 20;
constexpr uint32_t kNoThreshold = 0xFFFFFFFFu;

class HeapBackEnd : public ::testing::Test {
protected:
    HeapBackEnd() : heap_(kHeapBytes) {}

    void* Alloc(uint32_t size, int mode = kPlaceBySize, uint32_t alignment = 0, const char* category = "Tests")
    {
        const AllocParams params{heap_.get(), category, kAllocLock, kAllocTagDefault, mode, nullptr};
        return bkAlloc(size, &params, kAllocKindRaw, alignment, __FILE__, __LINE__);
    }
    uint8_t* Base() const { return heap_->base; }
    uint8_t* Top() const { return heap_->base + heap_->size; }
    // Whole block size of a request that is split off a large free block.
    static uint32_t BlockBytes(uint32_t data) { return data + kBlockHeaderSize; }

    ScopedHeap heap_;
};

TEST_F(HeapBackEnd, OneByteTakesTheSmallestBlockAtTheTopWithThresholdZero)
{
    auto* block = static_cast<uint8_t*>(Alloc(1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(bkGetBlockSize(block, 1), kBlockMinData);
    EXPECT_EQ(block + kBlockMinData, Top());
    EXPECT_EQ(heap_->bytesUsed, BlockBytes(kBlockMinData));
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

TEST_F(HeapBackEnd, ThresholdPlacesSmallRequestsAtTheBottomAndLargeAtTheTop)
{
    bkSetHeapThreshold(1024, heap_.get());
    auto* small = static_cast<uint8_t*>(Alloc(100));
    auto* large = static_cast<uint8_t*>(Alloc(4096));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(small, Base() + kBlockHeaderSize);
    EXPECT_EQ(large + 4096, Top());
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

TEST_F(HeapBackEnd, FreedNeighboursMergeIntoOneFreeBlock)
{
    bkSetHeapThreshold(kNoThreshold, heap_.get());
    void* a = Alloc(200);
    void* b = Alloc(200);
    void* c = Alloc(200);
    void* d = Alloc(200);
    EXPECT_EQ(heap_->freeBlocks, 1u);
    bkFree(a, 1);
    bkFree(c, 1);
    EXPECT_EQ(heap_->freeBlocks, 3u);
    // b between two free blocks: all three become one.
    bkFree(b, 1);
    EXPECT_EQ(heap_->freeBlocks, 2u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    // The merged block serves exactly the three blocks' bytes less one header, in place of a.
    const uint32_t merged = 3 * BlockBytes(200) - kBlockHeaderSize;
    EXPECT_EQ(Alloc(merged, kPlaceBottomUp), a);
    EXPECT_EQ(heap_->freeBlocks, 1u);
    bkFree(a, 1);
    bkFree(d, 1);
    EXPECT_EQ(heap_->freeBlocks, 1u);
    EXPECT_EQ(heap_->bytesUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

TEST_F(HeapBackEnd, GrowingIntoAFreeNextBlockStaysInPlace)
{
    bkSetHeapThreshold(kNoThreshold, heap_.get());
    void* a = Alloc(200);
    void* b = Alloc(200);
    void* c = Alloc(200);
    bkFree(b, 1);
    const AllocParams params{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    EXPECT_EQ(bkRealloc(a, 360, &params, 0, __FILE__, __LINE__), a);
    EXPECT_GE(bkGetBlockSize(a, 1), 360u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    bkFree(a, 1);
    bkFree(c, 1);
}

TEST_F(HeapBackEnd, ShrinkingKeepsSmallRemaindersAsSlackAndSplitsLargeOnes)
{
    bkSetHeapThreshold(kNoThreshold, heap_.get());
    void* a = Alloc(400);
    void* b = Alloc(400);
    const AllocParams params{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    const uint32_t freeBefore = heap_->freeBlocks;
    const uint32_t slightly = 400 - 40;
    EXPECT_EQ(bkRealloc(a, slightly, &params, 0, __FILE__, __LINE__), a);
    EXPECT_EQ(bkGetBlockSize(a, 1), slightly);
    EXPECT_EQ(heap_->freeBlocks, freeBefore);
    EXPECT_EQ(bkRealloc(a, 96, &params, 0, __FILE__, __LINE__), a);
    EXPECT_EQ(bkGetBlockSize(a, 1), 96u);
    EXPECT_EQ(heap_->freeBlocks, freeBefore + 1);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    bkFree(a, 1);
    bkFree(b, 1);
}

TEST_F(HeapBackEnd, AddressModesPickTheLowestOrHighestHole)
{
    bkSetHeapThreshold(kNoThreshold, heap_.get());
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i)
        blocks.push_back(Alloc(256));
    bkFree(blocks[1], 1);
    bkFree(blocks[3], 1);
    EXPECT_EQ(Alloc(256, kPlaceLowestAddress), blocks[1]);
    // The highest fitting free block is the rest of the heap: its top end is used.
    auto* high = static_cast<uint8_t*>(Alloc(256, kPlaceHighestAddress));
    EXPECT_GT(high, static_cast<uint8_t*>(blocks[5]));
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

TEST_F(HeapBackEnd, FreeSizeAndLargestBlockOfAFreshHeap)
{
    uint32_t largest = 0;
    const uint32_t free = bkGetHeapFreeSize(&largest, heap_.get(), 16, 0);
    EXPECT_EQ(free, kHeapBytes - kBlockHeaderSize);
    EXPECT_EQ(largest, kHeapBytes - kBlockHeaderSize);
    // A multiple of the alignment leaves no slack at the top of the heap.
    void* block = Alloc(1008);
    EXPECT_EQ(bkGetHeapFreeSize(nullptr, heap_.get(), 16, 0), kHeapBytes - kBlockHeaderSize - BlockBytes(1008));
    bkFree(block, 1);
}

TEST_F(HeapBackEnd, FreeByCategoryFreesOnlyThatCategory)
{
    std::vector<void*> keep;
    for (int i = 0; i < 5; ++i) {
        Alloc(64 + i * 8, kPlaceBySize, 0, "Level");
        keep.push_back(Alloc(64, kPlaceBySize, 0, "Menu"));
    }
    EXPECT_EQ(heap_->backEnd->freeByCategory("Level", heap_.get()), 5);
    EXPECT_EQ(heap_->blocksUsed, 5u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    for (void* block : keep)
        bkFree(block, 1);
}

TEST_F(HeapBackEnd, MarkSetsAndUnmarkClearsTheBlockFlag)
{
    void* block = Alloc(64);
    const auto* header = reinterpret_cast<const bkBlockHeader*>(static_cast<uint8_t*>(block) - kBlockHeaderSize);
    heap_->backEnd->mark(block);
    EXPECT_TRUE(header->flags & kBlockMarked);
    heap_->backEnd->unmark(block);
    EXPECT_FALSE(header->flags & kBlockMarked);
    bkFree(block, 1);
}

// Requests of marking categories come out marked, and the mark is not taken for a delayed
// release: a marked block goes back to the heap at its free unless it was asked to wait.
struct MarkCase {
    const char* name;
    uint32_t flags;
    bool marked;
    bool waits;
};

void PrintTo(const MarkCase& c, std::ostream* out)
{
    *out << c.name;
}

const MarkCase kMarkCases[] = {
    {"Plain", kAllocLock, false, false},
    {"Marked", kAllocLock | kAllocMark, true, false},
    {"Delayed", kAllocLock | kAllocDelayed, false, true},
    {"MarkedAndDelayed", kAllocLock | kAllocMark | kAllocDelayed, true, true},
};

class HeapBlockMarks : public HeapBackEnd, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(HeapBlockMarks, CategoryFlagsDecideTheMarkAndTheWait)
{
    const MarkCase& c = GetParam();
    bkFlushDelayedFrees(1);
    const AllocParams params{heap_.get(), "Tests", c.flags, kAllocTagDefault, kPlaceBySize, nullptr};
    auto flagsOf = [](void* block) {
        return reinterpret_cast<const bkBlockHeader*>(static_cast<uint8_t*>(block) - kBlockHeaderSize)->flags;
    };
    void* block = bkAlloc(64, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ((flagsOf(block) & kBlockMarked) != 0, c.marked);
    EXPECT_FALSE(flagsOf(block) & kBlockDeferredOnce) << "nothing is deferred before a free";

    // The first block lies at the top of the heap, so growing it moves it; the mark moves with it.
    void* moved = bkRealloc(block, 4096, &params, 0, __FILE__, __LINE__);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, block);
    EXPECT_EQ((flagsOf(moved) & kBlockMarked) != 0, c.marked);
    bkFlushDelayedFrees(1);
    EXPECT_EQ(heap_->blocksUsed, 1u);

    bkFree(moved, 1);
    EXPECT_EQ(heap_->blocksUsed, c.waits ? 1u : 0u);
    bkFlushDelayedFrees(1);
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(Categories, HeapBlockMarks, ::testing::ValuesIn(kMarkCases),
                         [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST(HeapTreeIndex, SizeClassesAndSubBuckets)
{
    struct Case {
        uint32_t size;
        int index;
    };
    // Class 0: four 16-byte buckets up to 64; class c (1-15): quarters of (2^(c+5), 2^(c+6)].
    const Case cases[] = {
        {15, 0},  {16, 1},  {47, 2},  {48, 3},  {64, 3},           {65, 4},           {79, 4},
        {80, 5},  {96, 6},  {112, 7}, {128, 7}, {129, 8},          {0x100000, 59},    {0x100001, 60},
        {0x180000, 62},     {0x200000, 63},     {0x200001, 64},    {0x7FFFFFFF, 67},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bkHeapTreeIndex(c.size, 64u << 20), c.index) << c.size;
}

TEST_F(HeapBackEnd, RandomWorkKeepsTheHeapSoundAndContentsIntact)
{
    std::mt19937 random(1234);
    struct Live {
        uint8_t* block;
        uint32_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    const uint32_t alignments[] = {0, 4, 8, 32, 256};
    const int modes[] = {kPlaceBottomUp, kPlaceTopDown, kPlaceBySize, kPlaceLowestAddress, kPlaceHighestAddress,
                         kPlaceFirstFit};
    bkSetHeapThreshold(512, heap_.get());
    const AllocParams params{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    for (int step = 0; step < 4000; ++step) {
        const uint32_t action = random() % 10;
        if (action < 5 || live.empty()) {
            const uint32_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 300);
            const uint32_t alignment = alignments[random() % 5];
            auto* block = static_cast<uint8_t*>(Alloc(size, modes[random() % 6], alignment));
            if (block == nullptr)
                continue;
            if (alignment > 4) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            }
            const uint8_t fill = uint8_t(step);
            memset(block, fill, size);
            live.push_back({block, size, fill});
        } else if (action < 8) {
            const size_t at = random() % live.size();
            const Live item = live[at];
            for (uint32_t i = 0; i < item.size; ++i) {
                ASSERT_EQ(item.block[i], item.fill) << step;
            }
            bkFree(item.block, 1);
            live.erase(live.begin() + long(at));
        } else {
            Live& item = live[random() % live.size()];
            const uint32_t size = 1 + random() % 3000;
            auto* moved = static_cast<uint8_t*>(bkRealloc(item.block, size, &params, 0, __FILE__, __LINE__));
            if (moved == nullptr)
                continue;
            for (uint32_t i = 0; i < std::min(size, item.size); ++i) {
                ASSERT_EQ(moved[i], item.fill) << step;
            }
            memset(moved, item.fill, size);
            item.block = moved;
            item.size = size;
        }
        if (step % 100 == 0) {
            ASSERT_EQ(bkCheckHeap(heap_.get()), 1) << step;
        }
    }
    for (const Live& item : live)
        bkFree(item.block, 1);
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(heap_->freeBlocks, 1u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

} // namespace

namespace {

// A heap with the recycle lists and thread caches the "default" heap uses.
class RecyclingHeap : public ::testing::Test {
protected:
    RecyclingHeap() : heap_(64 << 10) { heap_->flags |= kHeapRecycle; }
    ~RecyclingHeap() override { bkThreadCacheFlush(heap_.get()); }

    void* Alloc(uint32_t size)
    {
        const AllocParams params{heap_.get(), "Tests", kAllocLock | kAllocNoPool, kAllocTagDefault, kPlaceBySize,
                                 nullptr};
        return bkAlloc(size, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    }

    ScopedHeap heap_;
};

TEST_F(RecyclingHeap, AFreedSmallBlockIsHandedOutAgainAtOnce)
{
    void* first = Alloc(64);
    void* other = Alloc(64);
    bkFree(first, 1);
    EXPECT_EQ(Alloc(64), first);
    bkFree(first, 1);
    test_support::AllocatorMessageCapture messages;
    bkFree(first, 1);
    EXPECT_TRUE(messages.Contains("freed twice")) << messages.Text();
    bkFree(other, 1);
    bkThreadCacheFlush(heap_.get());
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

// A parked block keeps no slack: the slack of a block parked after a reuse must not go to
// its neighbour when that neighbour is freed, or the parked block shrinks under its list and
// the next request of its size is handed a block too small for it.
TEST_F(RecyclingHeap, AParkedBlockStaysAsLargeAsItsListWhenItsNeighbourIsFreed)
{
    const bkHeapBackEnd& backEnd = *heap_->backEnd;
    constexpr uint32_t kLarge = 1024;  // too large to park: its free merges or gives away slack
    constexpr uint32_t kListed = 72;
    constexpr uint32_t kSmaller = kListed - kBlockGranule;
    auto allocate = [&](uint32_t size) {
        return backEnd.allocate(heap_.get(), size, size, 0, kPlaceTopDown, kAllocKindRaw, nullptr);
    };
    // Top down: the small block lies just below the large one, which is its next neighbour.
    void* neighbour = allocate(kLarge);
    void* parked = allocate(kListed);
    ASSERT_NE(neighbour, nullptr);
    ASSERT_NE(parked, nullptr);
    backEnd.free(parked, heap_.get());
    // A request one granule smaller takes the parked block with that granule as slack.
    ASSERT_EQ(allocate(kSmaller), parked);
    backEnd.free(parked, heap_.get());
    backEnd.free(neighbour, heap_.get());
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);

    void* again = allocate(kListed);
    ASSERT_EQ(again, parked) << "handed out again from its list";
    EXPECT_GE(backEnd.usableSize(again, 1), kListed) << "a block of its list's size";
    backEnd.free(again, heap_.get());
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

// Parked blocks are not counted in use. An aligned block carved from the free block right
// above a parked one leaves a gap too small for a block of its own, which goes to the parked
// block as slack; the heap's count of bytes in use must not take it in.
TEST_F(RecyclingHeap, AGapGivenToAParkedBlockIsNotCountedInUse)
{
    const bkHeapBackEnd& backEnd = *heap_->backEnd;
    constexpr uint32_t kLarge = 1024;
    constexpr uint32_t kListed = 72;
    auto allocate = [&](uint32_t size, uint32_t alignment) {
        return backEnd.allocate(heap_.get(), size, size, alignment, kPlaceTopDown, kAllocKindRaw, nullptr);
    };
    void* neighbour = allocate(kLarge, 0);
    void* parked = allocate(kListed, 0);
    ASSERT_NE(neighbour, nullptr);
    ASSERT_NE(parked, nullptr);
    backEnd.free(parked, heap_.get());
    backEnd.free(neighbour, heap_.get());
    ASSERT_EQ(bkCheckHeap(heap_.get()), 1);

    // A little smaller than the freed block and aligned wider than a granule: placed at the
    // top of the free block, with a gap of one or two granules left right above the parked one.
    void* aligned = allocate(kLarge - 2 * kBlockGranule, 2 * kBlockGranule);
    ASSERT_NE(aligned, nullptr);
    const uint8_t* parkedEnd = static_cast<uint8_t*>(parked) + kListed;
    const uint8_t* alignedStart = static_cast<uint8_t*>(aligned) - kBlockHeaderSize;
    ASSERT_GT(alignedStart, parkedEnd);
    ASSERT_LE(alignedStart - parkedEnd, ptrdiff_t(kBlockSlackLimit)) << "a gap too small for a block";
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);

    // Freeing the aligned block takes the gap back.
    backEnd.free(aligned, heap_.get());
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    void* again = allocate(kListed, 0);
    EXPECT_EQ(again, parked);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    backEnd.free(again, heap_.get());
    bkFlushRecycleLists(heap_.get());
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(heap_->bytesUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

// A block freed into a full thread cache is filed by its whole size, slack included. The
// batch that the full list sends back to the heap may release the block's upper neighbour;
// that release must not take the slack the block is being filed with, or the block sits in a
// list larger than itself and the next request of that size runs over the next header.
TEST_F(RecyclingHeap, ABlockFreedIntoAFullCacheKeepsTheSizeItIsListedBy)
{
    constexpr uint32_t kListed = 48;
    constexpr uint32_t kSmaller = kListed - kBlockGranule;
    const int list = int((kListed - kBlockMinData) / kBlockGranule);
    // Top down, each block lies right below the one made before it.
    std::vector<void*> fillers;
    for (uint32_t i = 0; i < kRecycleDepth + 3 * kThreadCacheDepth; ++i)
        fillers.push_back(Alloc(kListed));
    void* upper = Alloc(kListed);
    void* block = Alloc(kListed);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(static_cast<uint8_t*>(block) + kListed + kBlockHeaderSize, upper) << "neighbours";

    // Back from the cache for a request one granule smaller: the block holds that granule as slack.
    bkFree(block, 1);
    ASSERT_EQ(Alloc(kSmaller), block);

    // Fill the heap's list of this size, so that blocks the cache sends back are released.
    size_t freed = 0;
    while (heap_->area.recycleCount[list] < kRecycleDepth) {
        ASSERT_LT(freed, fillers.size()) << "the list filled";
        bkFree(fillers[freed++], 1);
    }
    const uint32_t live = uint32_t(fillers.size() - freed) + 2;
    uint32_t cached = heap_->blocksUsed - live;
    // The neighbour goes among the blocks the cache sends back when it is full.
    ASSERT_GE(cached + kThreadCacheBatch, kThreadCacheDepth);
    bkFree(upper, 1);
    for (++cached; cached < kThreadCacheDepth; ++cached)
        bkFree(fillers[freed++], 1);

    bkFree(block, 1);
    void* again = Alloc(kListed);
    EXPECT_EQ(again, block) << "the last block freed comes back first";
    EXPECT_GE(bkGetBlockSize(again, 1), kListed);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    bkFree(again, 1);
    while (freed < fillers.size())
        bkFree(fillers[freed++], 1);
    bkThreadCacheFlush(heap_.get());
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

// One thread frees small blocks into its cache and takes them back lock-free, while another
// frees and remakes the large block right above each of them under the heap's lock; that
// release takes the small block's slack and the remake may hand a gap back to it. Filed by
// a size read before such a change, a small block sits in a list larger than itself and the
// next request of that list's size writes over the large block's header.
TEST_F(RecyclingHeap, SlackTakenByANeighboursReleaseOnAnotherThreadNeverShrinksACachedBlock)
{
    constexpr uint32_t kListed = 48;
    constexpr uint32_t kSmaller = kListed - kBlockGranule;
    constexpr uint32_t kLarge = kThreadCacheMaxData + 64;  // never cached: freed and made under the lock
    constexpr int kPairs = 2;
    constexpr int kRounds = 200000;
    // Top down, each block lies right below the one made before it: every small block is
    // the lower neighbour of the large block made just before it.
    std::vector<void*> small(kPairs), large(kPairs);
    for (int i = 0; i < kPairs; ++i) {
        large[i] = Alloc(kLarge);
        small[i] = Alloc(kListed);
        ASSERT_NE(small[i], nullptr);
        ASSERT_NE(large[i], nullptr);
        ASSERT_EQ(static_cast<uint8_t*>(small[i]) + kListed + kBlockHeaderSize, large[i]) << "neighbours " << i;
    }
    test_support::AllocatorMessageCapture messages;
    std::atomic<bool> go{false};
    std::atomic<int> smallFaults{0}, largeFaults{0};
    std::thread smallThread([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            // Requests alternate between the two list sizes, so a block that shrank under
            // the larger list is handed out for the larger size and written whole.
            const uint32_t size = (round & 1) != 0 ? kListed : kSmaller;
            const uint8_t fill = uint8_t(round);
            for (int i = 0; i < kPairs; ++i) {
                bkFree(small[i], 1);
                small[i] = Alloc(size);
                if (small[i] == nullptr) {
                    ++smallFaults;
                    return;
                }
                std::memset(small[i], fill, size);
            }
            for (int i = 0; i < kPairs; ++i) {
                const auto* bytes = static_cast<const uint8_t*>(small[i]);
                if (bytes[0] != fill || bytes[size - 1] != fill)
                    ++smallFaults;
            }
        }
    });
    std::thread largeThread([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kPairs; ++i) {
                bkFree(large[i], 1);
                large[i] = Alloc(kLarge);
                if (large[i] == nullptr) {
                    ++largeFaults;
                    return;
                }
                std::memset(large[i], 0xA5, kLarge);
            }
        }
    });
    go = true;
    smallThread.join();
    largeThread.join();
    EXPECT_EQ(smallFaults.load(), 0);
    EXPECT_EQ(largeFaults.load(), 0);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    EXPECT_EQ(messages.Text(), "");
    for (int i = 0; i < kPairs; ++i) {
        bkFree(small[i], 1);
        bkFree(large[i], 1);
    }
    bkThreadCacheFlush(heap_.get());
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

TEST_F(RecyclingHeap, CachedAndParkedBlocksGoBackWhenALargeRequestNeedsThem)
{
    std::vector<void*> blocks;
    while (void* block = Alloc(64))
        blocks.push_back(block);
    ASSERT_GT(blocks.size(), kThreadCacheDepth * 2);
    for (void* block : blocks)
        bkFree(block, 1);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    // Only merging the parked blocks (and, when still short, the cached ones) makes room.
    void* large = Alloc(48 << 10);
    ASSERT_NE(large, nullptr);
    bkThreadCacheFlush(heap_.get());
    EXPECT_EQ(heap_->blocksUsed, 1u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    bkFree(large, 1);
}

// An ending thread runs the cache's exit callback under the system's lock of fibre-local
// values, which a starting thread takes with the loader's lock held: the callback must give
// the thread's blocks back without waiting for the loader's lock (a first callback once looked
// a system function up there, and four threads of a reference count test, one starting as
// another ended, waited for each other for ever).
struct CachedBlocksThread {
    HANDLE mayEnd;
    std::function<void*(uint32_t)> alloc;
};

TEST_F(RecyclingHeap, AThreadsCachedBlocksGoBackAsItEndsWhileTheLoadersLockIsHeld)
{
    using LockLoaderFn = LONG(WINAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockLoaderFn = LONG(WINAPI*)(ULONG, ULONG_PTR);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto lockLoader =
        reinterpret_cast<LockLoaderFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    const auto unlockLoader =
        reinterpret_cast<UnlockLoaderFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    ASSERT_NE(lockLoader, nullptr);
    ASSERT_NE(unlockLoader, nullptr);

    CachedBlocksThread work{CreateEventA(nullptr, TRUE, FALSE, nullptr), [this](uint32_t size) { return Alloc(size); }};
    // The thread keeps its freed blocks in its cache, then waits to end.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            auto* w = static_cast<CachedBlocksThread*>(parameter);
            std::vector<void*> blocks;
            for (int i = 0; i < 20; ++i)
                blocks.push_back(w->alloc(48));
            for (void* block : blocks)
                bkFree(block, 1);
            WaitForSingleObject(w->mayEnd, 30000);
            return 0;
        },
        &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const bool cached = test_support::WaitUntil([&] { return heap_->blocksUsed == 20; });

    ULONG_PTR cookie = 0;
    ASSERT_EQ(lockLoader(0, nullptr, &cookie), 0);
    SetEvent(work.mayEnd);
    const bool returned = test_support::WaitUntil([&] { return heap_->blocksUsed == 0; });
    unlockLoader(0, cookie);
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    CloseHandle(work.mayEnd);

    EXPECT_TRUE(cached) << "the thread's freed blocks stay in its cache, counted in use";
    EXPECT_TRUE(returned) << "the ending thread's blocks did not go back while the loader's lock was held";
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

TEST_F(RecyclingHeap, AThreadsCachedBlocksReturnToTheHeapWhenItEnds)
{
    std::thread worker([this] {
        std::vector<void*> blocks;
        for (int i = 0; i < 20; ++i)
            blocks.push_back(Alloc(32 + 8 * (i % 4)));
        for (void* block : blocks)
            bkFree(block, 1);
    });
    worker.join();
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

// A freed block of a mixed size serves the next request of its class from the cache (the
// classes: the granules up to 256 bytes, then four to each doubling up to 8 KB), keeping the
// size the new request asked for; a request of the next class takes another block.
struct ClassReuseCase {
    const char* name;
    uint32_t first;
    uint32_t second;
    bool sameBlock;
};

class RecyclingHeapClasses : public RecyclingHeap, public ::testing::WithParamInterface<ClassReuseCase> {};

TEST_P(RecyclingHeapClasses, AFreedBlockServesRequestsOfItsClass)
{
    const ClassReuseCase& c = GetParam();
    void* first = Alloc(c.first);
    ASSERT_NE(first, nullptr);
    bkFree(first, 1);
    void* second = Alloc(c.second);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second == first, c.sameBlock);
    // The usable size is the request's, rounded to the granule, whichever block it came from.
    EXPECT_EQ(bkGetBlockSize(second, 1), (c.second + kBlockGranule - 1) & ~(kBlockGranule - 1));
    std::memset(second, 0x5A, c.second);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
    bkFree(second, 1);
    bkThreadCacheFlush(heap_.get());
    EXPECT_EQ(heap_->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap_.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecyclingHeapClasses,
                         ::testing::Values(ClassReuseCase{"SmallerOfTheSameGranule", 44, 41, true},
                                           ClassReuseCase{"NextGranule", 48, 56, false},
                                           ClassReuseCase{"JustAboveTheGranules", 300, 260, true},
                                           ClassReuseCase{"QuarterBelowAKilobyte", 1000, 900, true},
                                           ClassReuseCase{"NextQuarter", 1000, 1100, false},
                                           ClassReuseCase{"LargestClass", 8000, 7200, true}),
                         [](const ::testing::TestParamInfo<ClassReuseCase>& info) { return info.param.name; });

// Threads walk mixed sizes up to the largest class and beyond, each freeing its blocks without
// the heap's lock (they are pinned) while the others carve and release their neighbours under
// it. Every block is filled with its owner's pattern and checked before it is freed: a block
// cached by a size it no longer has, or handed out twice, shows as a broken pattern or a heap
// that no longer tiles.
TEST(RecyclingHeapThreads, MixedSizesFreedWithoutTheLockKeepEveryBlockWhole)
{
    ScopedHeap heap(16 << 20);
    heap->flags |= kHeapRecycle;
    const AllocParams params{heap.get(), "Tests", kAllocLock | kAllocNoPool, kAllocTagDefault, kPlaceBySize, nullptr};
    constexpr int kWorkers = 3;
    constexpr int kSlots = 256;
    constexpr int kSteps = 40000;
    std::atomic<int> faults{0};
    auto walk = [&](uint32_t seed) {
        struct Slot {
            uint8_t* block = nullptr;
            uint32_t size = 0;
            uint8_t fill = 0;
        };
        std::vector<Slot> slots(kSlots);
        std::mt19937 random(seed);
        for (int step = 0; step < kSteps; ++step) {
            Slot& slot = slots[random() % kSlots];
            if (slot.block != nullptr) {
                if (slot.block[0] != slot.fill || slot.block[slot.size / 2] != slot.fill ||
                    slot.block[slot.size - 1] != slot.fill)
                    ++faults;
                bkFree(slot.block, 1);
            }
            // Mostly cached sizes, now and then one above the largest class.
            slot.size = random() % 16 == 0 ? kThreadCacheMaxData + 1 + random() % 4096 : 1 + random() % kThreadCacheMaxData;
            slot.block = static_cast<uint8_t*>(bkAlloc(slot.size, &params, kAllocKindRaw, 0, __FILE__, __LINE__));
            if (slot.block == nullptr) {
                ++faults;
                return;
            }
            slot.fill = uint8_t(seed * 31 + step);
            std::memset(slot.block, slot.fill, slot.size);
        }
        for (Slot& slot : slots)
            bkFree(slot.block, 1);
        bkThreadCacheFlush(heap.get());
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back(walk, uint32_t(i + 1));
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(heap->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
}

// A large heap parks more freed small blocks of a size than a small one (one a list for each
// 64 KB beyond kRecycleDepth's worth), so a frame that frees many of one size parks them all
// instead of merging most back into the trees.
TEST(RecyclingHeapDepth, ALargeHeapParksMoreBlocksOfASize)
{
    struct Case {
        uint32_t heapBytes;
        uint32_t depth;
    };
    for (const Case c : {Case{64u << 10, 256u}, Case{64u << 20, 1024u}}) {
        const uint32_t heapBytes = c.heapBytes;
        const uint32_t depth = c.depth;
        ScopedHeap heap(heapBytes);
        heap->flags |= kHeapRecycle;
        const bkHeapBackEnd& backEnd = *heap->backEnd;
        constexpr uint32_t kListed = 40;
        const int list = int((kListed - kBlockMinData) / kBlockGranule);
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < depth + 8; ++i) {
            void* block = backEnd.allocate(heap.get(), kListed, kListed, 0, kPlaceBottomUp, kAllocKindRaw, nullptr);
            ASSERT_NE(block, nullptr) << heapBytes;
            blocks.push_back(block);
        }
        for (void* block : blocks)
            backEnd.free(block, heap.get());
        EXPECT_EQ(heap->area.recycleCount[list], depth) << heapBytes;
        EXPECT_EQ(bkCheckHeap(heap.get()), 1) << heapBytes;
        bkFlushRecycleLists(heap.get());
        EXPECT_EQ(heap->blocksUsed, 0u) << heapBytes;
    }
}

// A thread's small lists in front of a large heap hold more blocks (one for each MB of the
// heap, from kThreadCacheDepth up to kThreadCacheMaxDepth), so that a frame freeing many
// blocks of a class keeps them in its thread; a full list sends half its blocks back at once.
TEST(RecyclingHeapDepth, ALargeHeapsThreadCacheKeepsMoreBlocksOfAClass)
{
    struct Case {
        uint32_t heapBytes;
        uint32_t depth;
    };
    for (const Case c : {Case{64u << 10, 32u}, Case{32u << 20, 32u}, Case{64u << 20, 64u}, Case{3000u << 20, 512u}})
        EXPECT_EQ(bkThreadCacheDepth(c.heapBytes), c.depth) << c.heapBytes;

    for (const Case c : {Case{64u << 10, 32u}, Case{64u << 20, 64u}}) {
        ScopedHeap heap(c.heapBytes);
        heap->flags |= kHeapRecycle;
        const bkHeapBackEnd& backEnd = *heap->backEnd;
        // Made by the heap itself, one by one, and freed into this thread's cache.
        constexpr uint32_t kListed = 48;
        const int list = int((kListed - kBlockMinData) / kBlockGranule);
        std::vector<void*> blocks;
        for (uint32_t i = 0; i <= c.depth; ++i) {
            blocks.push_back(backEnd.allocate(heap.get(), kListed, kListed, 0, kPlaceBottomUp, kAllocKindRaw, nullptr));
            ASSERT_NE(blocks.back(), nullptr) << c.heapBytes;
        }
        for (uint32_t i = 0; i < c.depth; ++i)
            bkFree(blocks[i], 1);
        // Cached blocks count as in use; none went back to the heap.
        EXPECT_EQ(heap->blocksUsed, c.depth + 1) << c.heapBytes;
        EXPECT_EQ(heap->area.recycleCount[list], 0u) << c.heapBytes;
        bkFree(blocks[c.depth], 1);
        EXPECT_EQ(heap->area.recycleCount[list], c.depth / 2) << c.heapBytes;
        EXPECT_EQ(heap->blocksUsed, c.depth / 2 + 1) << c.heapBytes;
        EXPECT_EQ(bkCheckHeap(heap.get()), 1) << c.heapBytes;
        bkThreadCacheFlush(heap.get());
        EXPECT_EQ(heap->blocksUsed, 0u) << c.heapBytes;
    }
}

// A thread with deep lists takes its blocks from runs carved side by side, so that no two
// threads' blocks share a cache line: the first request carves the run and the next ones are
// the blocks right above it, each a whole block of the heap. A thread with the shallow lists of
// a small heap has its blocks carved one by one.
TEST(RecyclingHeapDepth, AThreadWithDeepListsTakesItsBlocksFromARun)
{
    struct Case {
        uint32_t heapBytes;
        uint32_t listed;
        uint32_t run;
    };
    // 64 MB: small lists of 64, all of them room for a run of 48-byte blocks (whose bytes allow
    // 170); a 1024-byte class lists 32 and a run's bytes allow 15.
    for (const Case c : {Case{64u << 10, 48u, 1u}, Case{64u << 20, 48u, 64u}, Case{64u << 20, 1024u, 15u}}) {
        const uint32_t kListed = c.listed;
        const uint32_t kStride = kListed + kBlockHeaderSize;
        const std::string name = std::to_string(c.heapBytes) + "-byte heap, " + std::to_string(kListed) + "-byte blocks";
        ASSERT_EQ(kStride % kDefaultAlignment, 0u) << name;
        ScopedHeap heap(c.heapBytes);
        heap->flags |= kHeapRecycle;
        const AllocParams params{heap.get(), "Tests", kAllocLock | kAllocNoPool, kAllocTagDefault, kPlaceBySize,
                                 nullptr};
        std::vector<uint8_t*> blocks;
        blocks.push_back(static_cast<uint8_t*>(bkAlloc(kListed, &params, kAllocKindRaw, 0, __FILE__, __LINE__)));
        ASSERT_NE(blocks[0], nullptr) << name;
        EXPECT_EQ(heap->blocksUsed, c.run) << name << ": the handed-out block and the cached rest";
        EXPECT_EQ(bkCheckHeap(heap.get()), 1) << name;
        for (uint32_t i = 1; i < c.run; ++i) {
            blocks.push_back(static_cast<uint8_t*>(bkAlloc(kListed, &params, kAllocKindRaw, 0, __FILE__, __LINE__)));
            ASSERT_EQ(blocks[i], blocks[i - 1] + kStride) << name << " block " << i;
            EXPECT_EQ(bkGetBlockSize(blocks[i], 1), kListed) << name << " block " << i;
            std::memset(blocks[i], 0xA5, kListed);
        }
        EXPECT_EQ(heap->blocksUsed, c.run) << name;
        EXPECT_EQ(bkCheckHeap(heap.get()), 1) << name;
        for (uint8_t* block : blocks)
            bkFree(block, 1);
        bkThreadCacheFlush(heap.get());
        EXPECT_EQ(heap->blocksUsed, 0u) << name;
        EXPECT_EQ(bkCheckHeap(heap.get()), 1) << name;
    }
}

} // namespace
