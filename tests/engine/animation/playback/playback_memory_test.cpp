#include "engine/animation/playback/playback_memory.h"

#include "engine/animation/playback/playback_nodes.h"
#include "support/playback_test_nodes.h"

#include "support/engine_services.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::EnsureMemorySystem;
using test_support::MessageCapture;
using test_support::ScopedHeap;
using test_support::ScopedSettingsStore;

class PlaybackMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(8u << 20);
        params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap_->get();
        baseline = Blocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(Blocks(), baseline) << "blocks leaked";
        heap_.reset();
    }
    uint32_t Blocks() const { return heap_->get()->blocksUsed; }

    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params{};
    uint32_t baseline = 0;
};

TEST_F(PlaybackMemory, TheBitmapTakesAWordPerThirtyTwoSlots)
{
    struct Case {
        int32_t slots;
        uint32_t bitmapBytes;
    };
    const Case cases[] = {{1, 4}, {32, 4}, {33, 8}, {64, 8}, {65, 12}};
    for (const Case& c : cases) {
        PlaybackBlockPool pool{};
        pool.Build(16, c.slots, &params);
        ASSERT_NE(pool.allocator, nullptr) << c.slots;
        EXPECT_EQ(pool.allocator->Capacity(), c.slots);
        EXPECT_EQ(pool.allocator->InUse(), 0);
        EXPECT_EQ(pool.allocator->Bitmap().capacity, c.bitmapBytes * 8);
        pool.Release();
        EXPECT_EQ(pool.allocator, nullptr);
        EXPECT_EQ(pool.bitmap, nullptr);
        EXPECT_EQ(pool.storage, nullptr);
    }
}

TEST_F(PlaybackMemory, SlotsComeLowestFirstAndAFreedSlotIsReusedFirst)
{
    PlaybackBlockPool pool{};
    pool.Build(24, 33, &params);
    ASSERT_NE(pool.allocator, nullptr);
    PlaybackBitmapPool& slots = *pool.allocator;
    std::vector<uint8_t*> taken;
    for (int i = 0; i < 33; ++i) {
        // The requested size is ignored, however large.
        auto* slot = static_cast<uint8_t*>(slots.Alloc(i == 3 ? 4096 : 1));
        ASSERT_EQ(slot, pool.storage + 24 * i) << i;
        EXPECT_TRUE(slots.IsLive(slot));
        taken.push_back(slot);
    }
    EXPECT_EQ(slots.InUse(), 33);
    EXPECT_EQ(slots.Alloc(1), nullptr);

    slots.Free(taken[17]);
    EXPECT_FALSE(slots.IsLive(taken[17]));
    slots.Free(taken[5]);
    EXPECT_EQ(slots.InUse(), 31);
    EXPECT_EQ(slots.Alloc(1), taken[5]);
    EXPECT_EQ(slots.Alloc(1), taken[17]);
    EXPECT_EQ(slots.Alloc(1), nullptr);

    // Addresses that are no slot of this pool are neither live nor freed.
    EXPECT_FALSE(slots.IsLive(taken[0] + 1));
    EXPECT_FALSE(slots.IsLive(pool.storage + 24 * 33));
    slots.Free(taken[0] + 1);
    EXPECT_EQ(slots.InUse(), 33);
    pool.Release();
}

// Slot sizes odd, a power of two and mixed, as the node, pose and channel pools have them:
// every slot start is found, and an address inside a slot, in the spread after it, past the
// last slot or whole slots below the storage is none of the pool's.
TEST_F(PlaybackMemory, OnlySlotStartsWithinThePoolAreSlotsWhateverTheSlotSize)
{
    struct SizeCase {
        int32_t bytes;
        int32_t stride;
    };
    // Multiples of 512 bytes are spread by one cache line; other sizes lie end to end.
    const SizeCase sizes[] = {{1, 1},       {3, 3},       {4, 4},       {24, 24},    {48, 48},
                              {1920, 1920}, {2048, 2112}, {2052, 2052}, {512, 576}, {1024, 1088}};
    for (const SizeCase& c : sizes) {
        const int32_t bytes = c.bytes;
        const size_t stride = size_t(c.stride);
        constexpr int32_t kSlots = 40;
        PlaybackBlockPool pool{};
        pool.Build(bytes, kSlots, &params);
        ASSERT_NE(pool.allocator, nullptr) << bytes;
        PlaybackBitmapPool& slots = *pool.allocator;
        EXPECT_EQ(slots.SlotBytes(), bytes);
        EXPECT_EQ(slots.SlotStride(), c.stride);
        for (int32_t i = 0; i < kSlots; ++i)
            ASSERT_EQ(slots.Alloc(bytes), pool.storage + stride * size_t(i)) << bytes << " bytes, slot " << i;
        // The whole last slot lies inside the storage, which is zero-filled.
        EXPECT_EQ(pool.storage[stride * size_t(kSlots - 1) + size_t(bytes) - 1], 0) << bytes;
        for (int32_t i = 0; i < kSlots; ++i) {
            uint8_t* start = pool.storage + stride * size_t(i);
            EXPECT_TRUE(slots.IsLive(start)) << bytes << " bytes, slot " << i;
            if (bytes > 1) {
                EXPECT_FALSE(slots.IsLive(start + 1)) << bytes << " bytes, slot " << i;
                EXPECT_FALSE(slots.IsLive(start + bytes - 1)) << bytes << " bytes, slot " << i;
            }
            if (stride > size_t(bytes)) {
                EXPECT_FALSE(slots.IsLive(start + bytes)) << bytes << " bytes, slot " << i;
            }
        }
        const uintptr_t base = reinterpret_cast<uintptr_t>(pool.storage);
        const uintptr_t foreign[] = {base + uintptr_t(stride) * kSlots, base + uintptr_t(stride) * (kSlots + 7),
                                     base - uintptr_t(stride),          base - uintptr_t(stride) * 5,
                                     base - 1,                          base + (uintptr_t(stride) << 20)};
        for (const uintptr_t address : foreign) {
            void* slot = reinterpret_cast<void*>(address);
            EXPECT_FALSE(slots.IsLive(slot)) << bytes << " bytes, offset " << intptr_t(address - base);
            slots.Free(slot);
        }
        EXPECT_EQ(slots.InUse(), kSlots) << bytes;
        for (int32_t i = kSlots - 1; i >= 0; i -= 3)
            slots.Free(pool.storage + stride * size_t(i));
        EXPECT_EQ(slots.InUse(), kSlots - (kSlots + 2) / 3) << bytes;
        EXPECT_EQ(slots.Alloc(bytes), pool.storage + stride * size_t((kSlots - 1) % 3)) << bytes;
        pool.Release();
    }
}

// A walk reads the same fields of many node slots: their lines must not crowd into a few sets
// of a 4 KB-per-way first-level cache. The starts of 64 consecutive node slots fall on 64
// different cache lines of a 4 KB page, whatever the pointer width's slot size.
TEST_F(PlaybackMemory, NodeSlotStartsSpreadOverEveryCacheSet)
{
    for (const int32_t bytes : {PlaybackNodeSlotBytes(4), PlaybackNodeSlotBytes(8)}) {
        constexpr int kSets = 4096 / 64;
        PlaybackBlockPool pool{};
        pool.Build(bytes, kSets, &params);
        ASSERT_NE(pool.allocator, nullptr) << bytes;
        std::vector<bool> seen(kSets, false);
        for (int i = 0; i < kSets; ++i) {
            const auto* slot = static_cast<const uint8_t*>(pool.allocator->Alloc(bytes));
            ASSERT_NE(slot, nullptr) << bytes << " bytes, slot " << i;
            const size_t set = size_t(slot - pool.storage) % 4096 / 64;
            EXPECT_FALSE(seen[set]) << bytes << " bytes, slot " << i << " shares set " << set;
            seen[set] = true;
        }
        pool.Release();
    }
}

TEST_F(PlaybackMemory, ASecondFreeOfASlotDoesNotUnderCount)
{
    PlaybackBlockPool pool{};
    pool.Build(8, 4, &params);
    void* a = pool.allocator->Alloc(8);
    void* b = pool.allocator->Alloc(8);
    pool.allocator->Free(a);
    pool.allocator->Free(a);
    EXPECT_EQ(pool.allocator->InUse(), 1);
    EXPECT_TRUE(pool.allocator->IsLive(b));
    pool.Release();
}

TEST_F(PlaybackMemory, EmptySizesBuildNothing)
{
    struct Case {
        int32_t bytes;
        int32_t slots;
    };
    const Case cases[] = {{0, 10}, {10, 0}, {-4, 10}, {10, -3}, {-4, -4}};
    for (const Case& c : cases) {
        PlaybackBlockPool pool{};
        pool.Build(c.bytes, c.slots, &params);
        EXPECT_EQ(pool.allocator, nullptr) << c.bytes << " x " << c.slots;
        EXPECT_EQ(pool.storage, nullptr);
        EXPECT_EQ(Blocks(), baseline);
    }
}

TEST_F(PlaybackMemory, MoreSlotsThanTheBitmapCountsAreRefusedWithAMessage)
{
    MessageCapture messages;
    PlaybackBlockPool pool{};
    pool.Build(4, 65536, &params);
    EXPECT_EQ(pool.allocator, nullptr);
    EXPECT_EQ(messages.CountStartingWith("PlaybackBlockPool::Build:"), 1);
    EXPECT_EQ(Blocks(), baseline);

    pool.Build(4, 65535, &params);
    ASSERT_NE(pool.allocator, nullptr);
    EXPECT_EQ(pool.allocator->Capacity(), 65535);
    pool.Release();
}

TEST_F(PlaybackMemory, PoolBlocksAreZeroFilled)
{
    // Dirty a block of the same size first so that a reused block would show.
    void* dirty = bkAlloc(64 * 10, &params, kAllocKindRaw, 4, nullptr, 0);
    std::memset(dirty, 0xCD, 64 * 10);
    bkFree(dirty, 1);
    PlaybackBlockPool pool{};
    pool.Build(64, 10, &params);
    for (int i = 0; i < 64 * 10; ++i)
        ASSERT_EQ(pool.storage[i], 0) << i;
    EXPECT_EQ(pool.bitmap[0], 0u);
    pool.Release();
}

struct SettingCase {
    const char* name;
    std::vector<std::string> arguments;
    int32_t slots;
    int messages;
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaybackNodeSlotSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(PlaybackNodeSlotSetting, TheCommandLineSizesTheGraphPools)
{
    const SettingCase& c = GetParam();
    ScopedSettingsStore settings(c.arguments);
    MessageCapture messages;
    const PlaybackContextConfig config = AnimGraphPlaybackConfig();
    EXPECT_EQ(config.nodeSlots, c.slots);
    EXPECT_EQ(config.poseBuffers, c.slots);
    EXPECT_EQ(messages.CountStartingWith("AnimGraphPlaybackNodeSlots:"), c.messages);
    EXPECT_EQ(config.nodeSlotBytes, PlaybackNodeSlotBytes(int32_t(sizeof(void*))));
    EXPECT_EQ(config.syncClockCapacity, 16);
    EXPECT_EQ(config.snapshotSlots, 4);
    EXPECT_EQ(config.eventListenerFlag, 1);
    EXPECT_EQ(config.externalPools, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PlaybackNodeSlotSetting,
    ::testing::Values(SettingCase{"absent", {}, 100, 0}, SettingCase{"long", {"animgraphplaybacknodesmax=250"}, 250, 0},
                      SettingCase{"short", {"agpgn=7"}, 7, 0},
                      SettingCase{"longBeforeShort", {"agpgn=7", "animgraphplaybacknodesmax=9"}, 9, 0},
                      SettingCase{"text", {"agpgn=many"}, 100, 0}, SettingCase{"trailing", {"agpgn=12x"}, 100, 0},
                      SettingCase{"zero", {"agpgn=0"}, 0, 0}, SettingCase{"negative", {"agpgn=-5"}, 0, 0},
                      SettingCase{"largest", {"agpgn=65535"}, 65535, 0},
                      SettingCase{"tooMany", {"agpgn=65536"}, 100, 1},
                      SettingCase{"overflow", {"agpgn=99999999999999"}, 100, 1}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

TEST(PlaybackContextConfig, TheQueuePlayerHasItsFixedSizes)
{
    const PlaybackContextConfig config = AnimQueuePlaybackConfig();
    EXPECT_EQ(config.nodeSlots, 20);
    EXPECT_EQ(config.nodeSlotBytes, PlaybackNodeSlotBytes(int32_t(sizeof(void*))));
    EXPECT_EQ(config.poseBuffers, 10);
    EXPECT_EQ(config.syncClockCapacity, 1);
    EXPECT_EQ(config.snapshotSlots, 1);
    EXPECT_EQ(config.eventListenerFlag, 1);
    EXPECT_EQ(PlaybackNodeSlotBytes(4), 1024);
}

struct PoolSizeCase {
    const char* name;
    int32_t actorNodes;
    int32_t shortPose;
    int32_t channels;  // -1: no layout
    int32_t extraPresent;
    int32_t extraBytes;
    int32_t poseSlot, channelSlot, extraSlot;  // 0: no pool
};

TEST_F(PlaybackMemory, InitSizesThePoseChannelAndExtraPools)
{
    const PoolSizeCase cases[] = {
        {"long", 10, 0, -1, 0, 64, 480, 0, 0},
        {"short", 10, 1, -1, 0, 64, 320, 0, 0},
        {"channels", 3, 0, 5, 0, 0, 144, 20, 0},
        {"extraPresent", 3, 0, -1, 1, 40, 144, 0, 40},
        {"noNodes", 0, 0, 2, 1, 8, 0, 8, 8},
    };
    for (const PoolSizeCase& c : cases) {
        PlaybackContextConfig config = AnimQueuePlaybackConfig();
        config.snapshotSlots = 0;
        PlaybackChannelLayout channels{c.channels};
        PlaybackExtraDescription extra{c.extraPresent, c.extraBytes};
        PlaybackContext* context = PlaybackContext::Create(&params);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->playbackStamp, 0);
        EXPECT_EQ(context->designerStamp, 0);
        EXPECT_EQ(context->Init(&config, c.actorNodes, c.shortPose, c.channels >= 0 ? &channels : nullptr, &extra,
                                &params),
                  1)
            << c.name;
        const PlaybackBlockPool* pools[3] = {&context->posePool, &context->channelPool, &context->extraPool};
        const int32_t sizes[3] = {c.poseSlot, c.channelSlot, c.extraSlot};
        PlaybackPoolAllocator* providers[3] = {context->provider.pose, context->provider.channel,
                                               context->provider.extra};
        for (int i = 0; i < 3; ++i) {
            if (sizes[i] == 0) {
                EXPECT_EQ(pools[i]->allocator, nullptr) << c.name << " pool " << i;
                EXPECT_EQ(providers[i], nullptr);
                continue;
            }
            ASSERT_NE(pools[i]->allocator, nullptr) << c.name << " pool " << i;
            EXPECT_EQ(pools[i]->allocator->SlotBytes(), sizes[i]) << c.name << " pool " << i;
            EXPECT_EQ(pools[i]->allocator->Capacity(), 10);
            EXPECT_EQ(providers[i], pools[i]->allocator);
        }
        ASSERT_NE(context->NodeAllocator(), nullptr);
        EXPECT_EQ(context->nodePool.allocator->Capacity(), 20);
        EXPECT_EQ(context->syncGroups.Capacity(), 1u);
        EXPECT_EQ(context->actorNodeCount, c.actorNodes);
        PlaybackContext::Destroy(context);
        EXPECT_EQ(Blocks(), baseline) << c.name;
    }
}

TEST_F(PlaybackMemory, ExternalPoolsAreUsedAndLeftToTheirOwner)
{
    PlaybackBlockPool external[3]{};
    external[0].Build(48, 3, &params);
    external[2].Build(16, 3, &params);
    const uint32_t withExternal = Blocks();
    PlaybackContextConfig config = AnimQueuePlaybackConfig();
    config.snapshotSlots = 0;
    config.externalPools = external;
    PlaybackContext* context = PlaybackContext::Create(&params);
    context->Init(&config, 5, 0, nullptr, nullptr, &params);
    EXPECT_EQ(context->provider.pose, external[0].allocator);
    EXPECT_EQ(context->provider.channel, nullptr);
    EXPECT_EQ(context->provider.extra, external[2].allocator);
    EXPECT_EQ(context->posePool.allocator, nullptr);
    context->Shutdown();
    EXPECT_EQ(Blocks(), withExternal + 1);  // the context itself
    EXPECT_NE(external[0].allocator, nullptr);
    PlaybackContext::Destroy(context);
    for (PlaybackBlockPool& pool : external)
        pool.Release();
}

struct SnapshotCalls {
    static int inits;
    static int shutdowns;
    static int32_t slots;
    static int Init(PlaybackContext*, int32_t count)
    {
        ++inits;
        slots = count;
        return 1;
    }
    static void Shutdown(PlaybackContext*) { ++shutdowns; }
};
int SnapshotCalls::inits = 0;
int SnapshotCalls::shutdowns = 0;
int32_t SnapshotCalls::slots = 0;

TEST_F(PlaybackMemory, TheSnapshotObjectIsSetUpOnlyWithSnapshotSlots)
{
    const PlaybackSnapshotPort saved = gPlaybackSnapshotPort;
    gPlaybackSnapshotPort = PlaybackSnapshotPort{&SnapshotCalls::Init, &SnapshotCalls::Shutdown};
    SnapshotCalls::inits = SnapshotCalls::shutdowns = 0;
    for (int32_t slots : {0, 4}) {
        PlaybackContextConfig config = AnimQueuePlaybackConfig();
        config.snapshotSlots = slots;
        PlaybackContext* context = PlaybackContext::Create(&params);
        context->Init(&config, 4, 0, nullptr, nullptr, &params);
        EXPECT_EQ(SnapshotCalls::inits, slots > 0 ? 1 : 0);
        context->Shutdown();
        EXPECT_EQ(SnapshotCalls::shutdowns, slots > 0 ? 1 : 0);
        PlaybackContext::Destroy(context);
    }
    EXPECT_EQ(SnapshotCalls::slots, 4);
    gPlaybackSnapshotPort = saved;
}

TEST_F(PlaybackMemory, ShutdownFreesEverythingAndTheContextCanStartAgain)
{
    PlaybackContextConfig config = AnimQueuePlaybackConfig();
    config.snapshotSlots = 0;
    config.syncClockCapacity = 2;
    PlaybackContext* context = PlaybackContext::Create(&params);
    const uint32_t empty = Blocks();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(context->Init(&config, 8, 0, nullptr, nullptr, &params), 1);
        context->rootMotion = 1;
        context->posePending = 1;
        ASSERT_NE(context->AddSyncGroup(), nullptr);
        ASSERT_NE(context->AddSyncGroup(), nullptr);
        // The list never grows while a graph plays.
        EXPECT_EQ(context->AddSyncGroup(), nullptr);
        EXPECT_EQ(context->syncGroups.Count(), 2u);
        void* slot = context->NodeAllocator()->Alloc(1);
        EXPECT_NE(slot, nullptr);
        context->Shutdown();
        EXPECT_EQ(Blocks(), empty) << round;
        EXPECT_EQ(context->NodeAllocator(), nullptr);
        EXPECT_EQ(context->rootMotion, 0);
        EXPECT_EQ(context->posePending, 0);
        EXPECT_EQ(context->actorNodeCount, 0);
    }
    PlaybackContext::Destroy(context);
}

TEST_F(PlaybackMemory, ZeroNodeSlotsGiveEmptyPoolsThatHandOutNothing)
{
    ScopedSettingsStore settings({"agpgn=0"});
    const PlaybackContextConfig config = AnimGraphPlaybackConfig();
    PlaybackContext* context = PlaybackContext::Create(&params);
    EXPECT_EQ(context->Init(&config, 12, 0, nullptr, nullptr, &params), 1);
    EXPECT_EQ(context->NodeAllocator(), nullptr);
    EXPECT_EQ(context->provider.pose, nullptr);
    EXPECT_EQ(context->provider.handedOut, 0);
    PlaybackNodeLayout layout{};
    ComputeNodeLayout(&layout, &test_support::TestAnimNodeType(), 0, 12);
    EXPECT_EQ(CreatePlaybackNode(&layout, context->NodeAllocator(), kPlaybackMaskMode), nullptr);
    EXPECT_EQ(AcquirePoseBlock(&context->provider), nullptr);
    PlaybackContext::Destroy(context);
}

TEST_F(PlaybackMemory, TheWorkspaceReservesItsListsAndOwnsItsContext)
{
    {
        PlaybackWorkspace workspace(params);
        workspace.Init();
        EXPECT_EQ(workspace.postedEvents.Capacity(), 32u);
        EXPECT_EQ(workspace.requests.Capacity(), 32u);
        EXPECT_EQ(workspace.eventRecords.Capacity(), 32u);
        EXPECT_EQ(workspace.graphArray.Capacity(), 16u);
        EXPECT_EQ(workspace.postedEvents.Count(), 0u);
        PlaybackContext* context = workspace.CreateContext(&params);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(workspace.CreateContext(&params), context);
        PlaybackContextConfig config = AnimQueuePlaybackConfig();
        config.snapshotSlots = 0;
        context->Init(&config, 4, 0, nullptr, nullptr, &params);
        workspace.ReleaseContext();
        EXPECT_EQ(workspace.context, nullptr);
        // A context still there at destruction goes with the workspace.
        workspace.CreateContext(&params)->Init(&config, 4, 0, nullptr, nullptr, &params);
    }
    EXPECT_EQ(Blocks(), baseline);
}

} // namespace

namespace {

// The extra block description holds its id list by pointer: 16 bytes at width 4, 24 at 8.
TEST(PlaybackExtraDescriptionSize, GrowsWithThePointerOfItsIdList)
{
    EXPECT_EQ(PlaybackExtraDescriptionSize(4), 16);
    EXPECT_EQ(PlaybackExtraDescriptionSize(8), 24);
}

} // namespace
