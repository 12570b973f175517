#include "platform/kernel/memory/heap_pool.h"
#include "platform/kernel/memory/memory.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::AllocatorMessageCapture;
using test_support::ScopedHeap;

constexpr uint64_t kScopedHeapBytes = 1 << 20;

class MemoryManager : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }

    static AllocParams ParamsFor(bkHeap* heap, uint32_t flags = kAllocLock)
    {
        return AllocParams{heap, "Tests", flags, kAllocTagDefault, kPlaceBySize, nullptr};
    }
};

TEST_F(MemoryManager, NullParametersUseTheDefaultCategoryInTheDefaultHeap)
{
    void* block = bkAlloc(40, nullptr, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    int pool = 0;
    EXPECT_EQ(bkFindBlockHeap(block, &pool), bkGetMainHeap());
    EXPECT_EQ(pool, 0);
    const auto* header = reinterpret_cast<const bkBlockHeader*>(static_cast<uint8_t*>(block) - kBlockHeaderSize);
    EXPECT_STREQ(header->category, "Default");
    EXPECT_EQ(header->tag, kAllocTagCategory);
    EXPECT_EQ(header->flags & (kBlockInUse | kBlockKindRaw), kBlockInUse | kBlockKindRaw);
    bkFree(block, 1);
}

TEST_F(MemoryManager, AlignmentZeroMeansSixteenAndSmallOnesAreRaisedToFour)
{
    struct Case {
        uint32_t alignment;
        uintptr_t expected;
    };
    const Case cases[] = {{0, 16}, {1, 4}, {2, 4}, {4, 4}, {64, 64}, {4096, 4096}};
    for (const Case& c : cases) {
        void* block = bkAlloc(24, nullptr, kAllocKindRaw, c.alignment, __FILE__, __LINE__);
        ASSERT_NE(block, nullptr) << c.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.expected, 0u) << c.alignment;
        bkFree(block, 1);
    }
}

TEST_F(MemoryManager, BadAlignmentAndHugeSizeFailWithAMessage)
{
    AllocatorMessageCapture messages;
    EXPECT_EQ(bkAlloc(16, nullptr, kAllocKindRaw, 3, "caller.cpp", 12), nullptr);
    EXPECT_TRUE(messages.Contains("bkAlloc: alignment 3"));
    EXPECT_TRUE(messages.Contains("caller.cpp(12): Allocation made here\n"));
    messages.Clear();
    EXPECT_EQ(bkAlloc(kMaxAllocSize + 1, nullptr, kAllocKindRaw, 0, "caller.cpp", 13), nullptr);
    EXPECT_TRUE(messages.Contains("bkAlloc:"));
    EXPECT_EQ(bkAlloc(16, nullptr, kAllocKindRaw, kMaxAlignment * 2, nullptr, 0), nullptr);
}

TEST_F(MemoryManager, FailedAllocationPrintsTheCallersPlace)
{
    ScopedHeap heap(64 << 10);
    const AllocParams params = ParamsFor(heap.get());
    AllocatorMessageCapture messages;
    EXPECT_EQ(bkAlloc(1 << 20, &params, kAllocKindRaw, 0, "loader.cpp", 321), nullptr);
    EXPECT_TRUE(messages.Contains("loader.cpp(321): Allocation made here\n"));
    messages.Clear();
    EXPECT_EQ(bkAlloc(1 << 20, &params, kAllocKindRaw, 0, nullptr, 0), nullptr);
    EXPECT_TRUE(messages.Contains("Unknown(0): Allocation made here\n"));
}

TEST_F(MemoryManager, SizesAreRoundedUpToFourBytes)
{
    ScopedHeap heap(kScopedHeapBytes);
    const AllocParams params = ParamsFor(heap.get());
    // Sizes at or above the smallest block show the rounding; the block keeps whole granules.
    const uint32_t request = kBlockMinData + 5;
    void* block = bkAlloc(request, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    const uint32_t rounded4 = (request + 3) & ~3u;
    const uint32_t granules = (rounded4 + kBlockGranule - 1) & ~(kBlockGranule - 1);
    EXPECT_EQ(bkGetBlockSize(block, 1), granules);
    bkFree(block, 1);
}

// A caller's own buffer is no heap block: it has no size here, and finding that out reads
// nothing in front of it (the page before may not be readable).
TEST_F(MemoryManager, BufferOutsideEveryHeapHasNoSizeAndNothingBeforeItIsRead)
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    auto* region = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(region, nullptr);
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(region, page, PAGE_NOACCESS, &previous));
    EXPECT_EQ(bkGetBlockSize(region + page, 1), 0u);
    void* block = std::malloc(64);
    EXPECT_EQ(bkGetBlockSize(block, 1), 0u) << "a C-runtime block is not the memory manager's either";
    std::free(block);
    VirtualFree(region, 0, MEM_RELEASE);
}

TEST_F(MemoryManager, ZeroSizeRequestsGetDistinctMarkersUntilAllAreOut)
{
    const int before = bkCountZeroSizeMarkers();
    std::vector<void*> markers;
    for (int i = before; i < kZeroSizeMarkers; ++i)
        markers.push_back(bkAlloc(0, nullptr, kAllocKindRaw, 0, __FILE__, __LINE__));
    EXPECT_EQ(bkCountZeroSizeMarkers(), kZeroSizeMarkers);
    for (size_t i = 0; i < markers.size(); ++i) {
        ASSERT_NE(markers[i], nullptr);
        EXPECT_EQ(bkFindBlockHeap(markers[i], nullptr), nullptr);
        if (i > 0) {
            EXPECT_NE(markers[i], markers[i - 1]);
        }
    }
    // The next zero-size request is a real, minimum-size block of the heap.
    void* block = bkAlloc(0, nullptr, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(bkFindBlockHeap(block, nullptr), bkGetMainHeap());
    EXPECT_EQ(bkGetBlockSize(block, 1), kBlockMinData);
    bkFree(block, 1);
    // A freed marker is handed out again.
    void* again = markers.back();
    bkFree(again, 1);
    EXPECT_EQ(bkAlloc(0, nullptr, kAllocKindRaw, 0, __FILE__, __LINE__), again);
    for (void* marker : markers)
        bkFree(marker, 1);
    EXPECT_EQ(bkCountZeroSizeMarkers(), before);
}

TEST_F(MemoryManager, ReallocOfNullAllocatesAndToZeroFreesIntoAMarker)
{
    ScopedHeap heap(kScopedHeapBytes);
    const AllocParams params = ParamsFor(heap.get());
    void* block = bkRealloc(nullptr, 100, &params, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(bkFindBlockHeap(block, nullptr), heap.get());
    EXPECT_EQ(heap->blocksUsed, 1u);
    void* marker = bkRealloc(block, 0, &params, 0, __FILE__, __LINE__);
    EXPECT_EQ(heap->blocksUsed, 0u);
    EXPECT_EQ(bkFindBlockHeap(marker, nullptr), nullptr);
    EXPECT_EQ(bkGetBlockSize(marker, 0), 0u);
    bkFree(marker, 1);
}

TEST_F(MemoryManager, ReallocKeepsContentsWhenTheBlockMoves)
{
    ScopedHeap heap(kScopedHeapBytes);
    const AllocParams params = ParamsFor(heap.get());
    auto* block = static_cast<uint8_t*>(bkAlloc(200, &params, kAllocKindRaw, 0, __FILE__, __LINE__));
    void* neighbour = bkAlloc(200, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    for (int i = 0; i < 200; ++i)
        block[i] = uint8_t(i * 7);
    auto* grown = static_cast<uint8_t*>(bkRealloc(block, 5000, &params, 0, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(grown[i], uint8_t(i * 7)) << i;
    EXPECT_GE(bkGetBlockSize(grown, 1), 5000u);
    EXPECT_EQ(heap->blocksUsed, 2u);
    bkFree(grown, 1);
    bkFree(neighbour, 1);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
}

TEST_F(MemoryManager, CRuntimeBlocksCarryAZeroOwnerWordAndResize)
{
    auto* block = static_cast<uint8_t*>(bkSystemAlloc(100, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    uintptr_t owner = 1;
    memcpy(&owner, block - sizeof owner, sizeof owner);
    EXPECT_EQ(owner, 0u);
    EXPECT_EQ(bkFindBlockHeap(block, nullptr), nullptr);
    memset(block, 0x5A, 100);
    auto* grown = static_cast<uint8_t*>(bkRealloc(block, 3000, nullptr, 64, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 64, 0u);
    EXPECT_EQ(grown[0], 0x5A);
    EXPECT_EQ(grown[99], 0x5A);
    bkFree(grown, 1);
}

TEST_F(MemoryManager, SystemFirstFlagTakesTheCRuntime)
{
    AllocParams params = ParamsFor(bkGetMainHeap(), kAllocLock | kAllocSystemFirst);
    void* block = bkAlloc(64, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(bkFindBlockHeap(block, nullptr), nullptr);
    bkFree(block, 1);
}

TEST_F(MemoryManager, CreateHeapRefusesBadNamesSizesAndDuplicates)
{
    AllocatorMessageCapture messages;
    const std::string name31(31, 'h');
    const std::string name32(32, 'h');
    const uint32_t hash = bkCreateHeap(name31.c_str(), nullptr, 64 << 10, kAllocLock, 0, 0);
    ASSERT_NE(hash, 0u);
    bkHeap* heap = bkFindHeap(hash);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->name, name31.c_str());

    std::string upper = name31;
    for (char& c : upper)
        c = 'H';
    struct Case {
        const char* name;
        uint64_t size;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, 64 << 10, "no name"},
        {"", 64 << 10, "empty name"},
        {name32.c_str(), 64 << 10, "32 characters"},
        {upper.c_str(), 64 << 10, "duplicate in another case"},
        {"tiny heap", kHeapMinSize, "too small"},
        {"huge heap", kMaxHeapSize + 1, "too large"},
    };
    for (const Case& c : cases) {
        messages.Clear();
        EXPECT_EQ(bkCreateHeap(c.name, nullptr, c.size, kAllocLock, 0, 0), 0u) << c.why;
        EXPECT_TRUE(messages.Contains("bkCreateHeap: ")) << c.why;
    }
    bkCloseHeap(heap);
    EXPECT_EQ(bkFindHeap(hash), nullptr);
    // Closing forgets the name, so it can be created again.
    const uint32_t again = bkCreateHeap(name31.c_str(), nullptr, 64 << 10, kAllocLock, 0, 0);
    EXPECT_EQ(again, hash);
    bkCloseHeap(bkFindHeap(again));
}

TEST_F(MemoryManager, TheTwentyFirstHeapIsRefused)
{
    std::vector<bkHeap*> heaps;
    for (int i = 0; i < kMaxHeaps; ++i) {
        const std::string name = "full table " + std::to_string(i);
        const uint32_t hash = bkCreateHeap(name.c_str(), nullptr, 4096, 0, 0, 0);
        if (hash == 0)
            break;
        heaps.push_back(bkFindHeap(hash));
    }
    // The "default" heap holds one record; the test's heaps fill the rest.
    EXPECT_EQ(heaps.size(), size_t(kMaxHeaps - 1));
    AllocatorMessageCapture messages;
    EXPECT_EQ(bkCreateHeap("one too many", nullptr, 4096, 0, 0, 0), 0u);
    EXPECT_TRUE(messages.Contains("bkCreateHeap: all 20 heaps are in use"));
    for (bkHeap* heap : heaps)
        bkCloseHeap(heap);
}

TEST_F(MemoryManager, CategoryStackHoldsThirtyTwoNamesAndNeverPopsDefault)
{
    ScopedHeap heap(64 << 10);
    EXPECT_EQ(bkPopHeapCategory(heap.get()), 0);
    EXPECT_STREQ(bkGetHeapCategory(heap.get()), "Default");
    for (int i = 1; i < kHeapCategoryStackSize; ++i)
        ASSERT_EQ(bkPushHeapCategory("Package", heap.get()), 1) << i;
    EXPECT_EQ(bkPushHeapCategory("One too many", heap.get()), 0);
    EXPECT_STREQ(bkGetHeapCategory(heap.get()), "Package");
    for (int i = 1; i < kHeapCategoryStackSize; ++i)
        ASSERT_EQ(bkPopHeapCategory(heap.get()), 1);
    EXPECT_EQ(bkPopHeapCategory(heap.get()), 0);
    EXPECT_STREQ(bkGetHeapCategory(heap.get()), "Default");
}

TEST_F(MemoryManager, CategoryTableHasItsNamesAndFlags)
{
    struct Case {
        int index;
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, "Never use", 0x1},        {1, "Default", 0x1},          {2, "Default No Pool", 0x3},
        {7, "Shared Package Data Delayed Freed", 0x7},              {12, "Texture", 0x5},
        {13, "Render Target", 0x85},  {45, "Remote Heap Headers", 0x8B}, {50, "Heap Pool Headers", 0x3},
        {72, "Leaderboards", 0x1},    {91, "Package Resources", 0x7},   {92, "Sequences", 0x3},
    };
    for (const Case& c : cases) {
        const AllocParams& entry = MemoryCategoryTable[c.index];
        EXPECT_STREQ(entry.category, c.name);
        EXPECT_EQ(entry.flags, c.flags) << c.name;
        EXPECT_EQ(entry.heap, nullptr);
        EXPECT_EQ(entry.tag, 0xFF);
        EXPECT_EQ(entry.mode, 3);
        EXPECT_EQ(entry.pool, nullptr);
    }
}

TEST_F(MemoryManager, NamedCategoriesAreTheRowsOfTheirNames)
{
    struct Case {
        int index;
        const char* name;
    };
    const Case cases[] = {
        {kMemCategoryDefault, "Default"},
        {kMemCategoryPackageData, "Package Data"},
        {kMemCategoryPackageHeader, "Package Header"},
        {kMemCategoryPackageFilenameTable, "Package Filename Table"},
        {kMemCategoryActorInstance, "Actor Instance"},
        {kMemCategoryTexture, "Texture"},
        {kMemCategoryRenderTarget, "Render Target"},
        {kMemCategoryRenderGeometry, "Render Geometry"},
        {kMemCategoryMaterial, "Material"},
        {kMemCategoryCollisionGeometry, "Collision Geometry"},
        {kMemCategoryShader, "Shader"},
        {kMemCategoryStringTable, "String Table"},
        {kMemCategoryEntityClass, "Entity Class"},
        {kMemCategoryScreenshot, "Screenshot"},
        {kMemCategoryDecompressionWindow, "Decompression Window"},
        {kMemCategoryClassFactory, "Class Factory"},
        {kMemCategoryHeapPoolHeaders, "Heap Pool Headers"},
        {kMemCategorySimulation, "Simulation"},
        {kMemCategoryCollision, "Collision"},
        {kMemCategoryTests, "Tests"},
        {kMemCategoryBackgroundLoader, "Background Loader"},
        {kMemCategoryWorldNode, "WorldNode"},
        {kMemCategoryBehaviour, "Behaviour"},
        {kMemCategoryActionList, "Action List"},
        {kMemCategoryResSystemResources, "ResSystem Resources"},
        {kMemCategoryPackageResources, "Package Resources"},
    };
    for (const Case& c : cases) {
        ASSERT_GE(c.index, 0) << c.name;
        ASSERT_LT(c.index, kMemoryCategoryCount) << c.name;
        EXPECT_STREQ(MemoryCategoryTable[c.index].category, c.name);
    }
}

TEST_F(MemoryManager, BlocksGoBackToTheAllocatorThatMadeThem)
{
    ScopedHeap heap(kScopedHeapBytes);
    const AllocParams params = ParamsFor(heap.get());
    void* heapBlock = bkAlloc(64, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    void* systemBlock = bkSystemAlloc(64, 16);
    void* objectBlock = ::operator new(64);
    EXPECT_EQ(bkFindBlockHeap(heapBlock, nullptr), heap.get());
    EXPECT_EQ(bkFindBlockHeap(systemBlock, nullptr), nullptr);
    EXPECT_EQ(bkFindBlockHeap(objectBlock, nullptr), bkGetDefaultHeap());
    bkFree(systemBlock, 1);
    bkFree(heapBlock, 1);
    ::operator delete(objectBlock);
    EXPECT_EQ(heap->blocksUsed, 0u);
}

TEST_F(MemoryManager, DoubleFreeAndForeignBlocksAreCaught)
{
    ScopedHeap heap(kScopedHeapBytes);
    const AllocParams params = ParamsFor(heap.get());
    void* keep = bkAlloc(64, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    void* block = bkAlloc(64, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    void* after = bkAlloc(64, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    bkFree(block, 1);
    const uint32_t freeBlocks = heap->freeBlocks;
    AllocatorMessageCapture messages;
    bkFree(block, 1);
    EXPECT_TRUE(messages.Contains("bkFree: ")) << messages.Text();
    EXPECT_EQ(heap->freeBlocks, freeBlocks);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);

    // A pointer into the middle of a block, and one whose owner word names no heap.
    messages.Clear();
    bkFree(static_cast<uint8_t*>(keep) + 16, 1);
    EXPECT_TRUE(messages.Contains("bkFree: ")) << messages.Text();
    alignas(16) uintptr_t fake[4] = {0, 0, 0x12345670, 0};
    messages.Clear();
    bkFree(&fake[3], 1);
    EXPECT_TRUE(messages.Contains("is not a block of the memory system")) << messages.Text();
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
    EXPECT_EQ(heap->blocksUsed, 2u);
    bkFree(keep, 1);
    bkFree(after, 1);
}

TEST_F(MemoryManager, BlocksFreedAfterTheirHeapClosedAreDropped)
{
    const uint32_t hash = bkCreateHeap("closing heap", nullptr, kScopedHeapBytes, kAllocLock, 0, 0);
    bkHeap* heap = bkFindHeap(hash);
    const AllocParams params = ParamsFor(heap);
    void* block = bkAlloc(64, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    bkCloseHeap(heap);
    // The heap's memory is gone; freeing must not touch it.
    AllocatorMessageCapture messages;
    bkFree(block, 1);
    EXPECT_EQ(bkGetBlockSize(block, 0), 0u);
    EXPECT_EQ(messages.Text(), "");
}

TEST_F(MemoryManager, RedirectedDefaultHeapAppliesToTheCallingThreadOnly)
{
    ScopedHeap package(kScopedHeapBytes);
    bkHeap* previous = bkSetDefaultHeap(package.get());
    EXPECT_EQ(previous, bkGetMainHeap());
    void* mine = bkAlloc(64, nullptr, kAllocKindRaw, 0, __FILE__, __LINE__);
    void* theirs = nullptr;
    std::thread other([&] { theirs = bkAlloc(64, nullptr, kAllocKindRaw, 0, __FILE__, __LINE__); });
    other.join();
    EXPECT_EQ(bkFindBlockHeap(mine, nullptr), package.get());
    EXPECT_EQ(bkFindBlockHeap(theirs, nullptr), bkGetMainHeap());
    bkFree(mine, 1);
    bkFree(theirs, 1);
    bkSetDefaultHeap(nullptr);
    EXPECT_EQ(bkGetDefaultHeap(), bkGetMainHeap());
}

TEST_F(MemoryManager, ConcurrentAllocationsKeepTheHeapSound)
{
    ScopedHeap heap(8 << 20);
    const AllocParams params = ParamsFor(heap.get());
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t*> live;
            for (int i = 0; i < kRounds; ++i) {
                const uint32_t size = 16 + uint32_t((i * 37 + t * 101) % 700);
                auto* block = static_cast<uint8_t*>(bkAlloc(size, &params, kAllocKindRaw, 0, __FILE__, __LINE__));
                if (block == nullptr) {
                    ++failures;
                    continue;
                }
                memset(block, t + 1, size);
                live.push_back(block);
                if (i % 3 == 2) {
                    uint8_t* victim = live[live.size() / 2];
                    if (victim[0] != t + 1)
                        ++failures;
                    bkFree(victim, 1);
                    live.erase(live.begin() + long(live.size() / 2));
                }
            }
            for (uint8_t* block : live) {
                if (block[0] != t + 1)
                    ++failures;
                bkFree(block, 1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(heap->blocksUsed, 0u);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
}

TEST_F(MemoryManager, FootprintCountsHeaderAndLargestSlack)
{
    EXPECT_EQ(bkGetAllocationFootprint(1), kBlockMinData + kBlockHeaderSize + kBlockSlackLimit);
    EXPECT_EQ(bkGetAllocationFootprint(1000), 1000 + kBlockHeaderSize + kBlockSlackLimit);
}

TEST_F(MemoryManager, InflaterWindowsComeFromStaticBuffersOnce)
{
    void* state = bkInflateAlloc(nullptr, 1, kInflateStateBytes);
    void* window = bkInflateAlloc(nullptr, kInflateWindowBytes / 4, 4);
    void* second = bkInflateAlloc(nullptr, 1, kInflateStateBytes);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(bkFindBlockHeap(state, nullptr), nullptr);
    EXPECT_EQ(bkFindBlockHeap(window, nullptr), nullptr);
    EXPECT_NE(bkFindBlockHeap(second, nullptr), nullptr);
    bkInflateFree(nullptr, second);
    bkInflateFree(nullptr, state);
    EXPECT_EQ(bkInflateAlloc(nullptr, 1, kInflateStateBytes), state);
    bkInflateFree(nullptr, state);
    bkInflateFree(nullptr, window);
    EXPECT_EQ(bkInflateAlloc(nullptr, 0x10000, 0x10000), nullptr);
}

} // namespace
