#include "engine/animation/playback/playback_memory.h"

#include "engine/animation/playback/snapshot_nodes.h"

#include "engine/core/settings.h"
#include "platform/kernel/log/messages.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

PlaybackSnapshotPort gPlaybackSnapshotPort = {&InitContextSnapshot, &ShutdownContextSnapshot};

namespace {

constexpr char kUnknownFile[] = "Unknown";
constexpr uint32_t kPoolBlockAlignment = 4;
constexpr uint32_t kPoolStorageAlignment = 16;

constexpr int32_t kQueueNodeSlots = 20;
constexpr int32_t kQueuePoseBuffers = 10;
constexpr int32_t kGraphSyncClocks = 16;
constexpr int32_t kQueueSyncClocks = 1;
constexpr int32_t kGraphSnapshotSlots = 4;
constexpr int32_t kQueueSnapshotSlots = 1;

const AllocParams* ParamsOrDefault(const AllocParams* params)
{
    return params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
}

void* AllocZeroed(size_t bytes, const AllocParams* params, uint32_t alignment)
{
    void* block = bkAlloc(bytes, ParamsOrDefault(params), kAllocKindRaw, alignment, kUnknownFile, 0);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    return block;
}

int32_t PoseSlotBytes(int32_t actorNodes, int32_t shortPose)
{
    return actorNodes * (shortPose != 0 ? kShortPoseEntryBytes : kPoseEntryBytes);
}

} // namespace

PlaybackBitmapPool::PlaybackBitmapPool(uint8_t* storageBase, int32_t slotBytes, uint16_t slotCount,
                                       uint32_t* bitmapWords, int32_t slotStride)
    : storage_(storageBase), slotBytes_(slotBytes), slotStride_(slotStride > slotBytes ? slotStride : slotBytes),
      capacity_(slotCount), bitmap_{}
{
    bitmap_.Init(bitmapWords, slotCount);
    if (slotStride_ > 0) {
        slotShift_ = uint32_t(__builtin_ctz(uint32_t(slotStride_)));
        const uint64_t odd = uint64_t(slotStride_) >> slotShift_;
        // Newton's steps double the bits of an odd number's inverse; odd is its own inverse
        // to three bits, so five steps give all 64.
        uint64_t inverse = odd;
        for (int step = 0; step < 5; ++step)
            inverse *= 2u - odd * inverse;
        slotInverse_ = inverse;
    }
}

void* PlaybackBitmapPool::Alloc(int32_t)
{
    // The lowest clear bit, set in the word it was found in.
    const uint32_t wordCount = bitmap_.capacity / 32;
    for (uint32_t i = 0; i < wordCount; ++i) {
        const uint32_t clear = ~bitmap_.words[i];
        if (clear == 0)
            continue;
        const uint32_t index = i * 32 + uint32_t(__builtin_ctz(clear));
        // Bits past the count in the last word are never handed out.
        if (index >= bitmap_.count)
            return nullptr;
        bitmap_.words[i] |= clear & (0u - clear);
        ++inUse_;
        return storage_ + size_t(index) * size_t(slotStride_);
    }
    return nullptr;
}

int32_t PlaybackBitmapPool::SlotIndex(const void* slot) const
{
    if (slot == nullptr || slotBytes_ <= 0)
        return -1;
    // An address below the storage wraps to an offset no slot has. Multiplying by the inverse
    // maps the multiples of the odd factor onto their quotients and every other offset onto
    // numbers beyond any quotient a 16-bit slot count reaches, so one comparison checks both
    // that the offset starts a slot and that the slot is within the pool.
    const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(storage_));
    if ((offset & ((uint64_t(1) << slotShift_) - 1u)) != 0)
        return -1;
    const uint64_t index = (offset >> slotShift_) * slotInverse_;
    return index < capacity_ ? int32_t(index) : -1;
}

void PlaybackBitmapPool::Free(void* slot)
{
    // A foreign address or a second free would corrupt the count: both are ignored.
    const int32_t index = SlotIndex(slot);
    if (index < 0)
        return;
    uint32_t& word = bitmap_.words[uint32_t(index) / 32];
    const uint32_t bit = 1u << (uint32_t(index) % 32);
    if ((word & bit) == 0)
        return;
    word &= ~bit;
    --inUse_;
}

bool PlaybackBitmapPool::IsLive(const void* slot) const
{
    const int32_t index = SlotIndex(slot);
    return index >= 0 && bitmap_.TestBit(uint32_t(index));
}

void PlaybackBlockPool::Build(int32_t slotBytes, int32_t slotCount, const AllocParams* params)
{
    if (int64_t(slotBytes) * int64_t(slotCount) < 1 || slotBytes < 1 || slotCount < 1)
        return;
    if (slotCount > kPlaybackPoolMaxSlots) {
        bkMessage("PlaybackBlockPool::Build: %d slots refused, at most %d\n", slotCount, kPlaybackPoolMaxSlots);
        return;
    }
    const size_t bitmapBytes = sizeof(uint32_t) * BitSetWordCount(uint32_t(slotCount));
    const int32_t stride = PlaybackSlotStride(slotBytes);
    const size_t storageBytes = size_t(stride) * size_t(slotCount);
    void* object = bkAlloc(sizeof(PlaybackBitmapPool), ParamsOrDefault(params), kAllocKindObject,
                           alignof(PlaybackBitmapPool), kUnknownFile, 0);
    bitmap = static_cast<uint32_t*>(AllocZeroed(bitmapBytes, params, kPoolBlockAlignment));
    // Slots hold objects with pointers and four-float vectors: the storage is aligned for them.
    storage = static_cast<uint8_t*>(AllocZeroed(storageBytes, params, kPoolStorageAlignment));
    if (object == nullptr || bitmap == nullptr || storage == nullptr) {
        // The memory manager has said why; a half-built pool would hand out nothing anyway.
        if (object != nullptr)
            bkFree(object, 1);
        Release();
        return;
    }
    allocator = new (object) PlaybackBitmapPool(storage, slotBytes, uint16_t(slotCount), bitmap, stride);
}

void PlaybackBlockPool::Release()
{
    if (storage != nullptr)
        bkFree(storage, 1);
    if (bitmap != nullptr)
        bkFree(bitmap, 1);
    if (allocator != nullptr) {
        allocator->~PlaybackBitmapPool();
        bkFree(allocator, 1);
    }
    allocator = nullptr;
    bitmap = nullptr;
    storage = nullptr;
}

int32_t AnimGraphPlaybackNodeSlots()
{
    const char* text = GetSettingString("animgraphplaybacknodesmax", "agpgn", nullptr);
    if (text == nullptr)
        return kAnimGraphDefaultNodeSlots;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == text || *end != 0)
        return kAnimGraphDefaultNodeSlots;
    if (value <= 0)
        return 0;
    if (errno != 0 || value > kPlaybackPoolMaxSlots) {
        bkMessage("AnimGraphPlaybackNodeSlots: animgraphplaybacknodesmax %s refused, at most %d; using %d\n", text,
                  kPlaybackPoolMaxSlots, kAnimGraphDefaultNodeSlots);
        return kAnimGraphDefaultNodeSlots;
    }
    return int32_t(value);
}

PlaybackContextConfig AnimGraphPlaybackConfig()
{
    const int32_t slots = AnimGraphPlaybackNodeSlots();
    PlaybackContextConfig config{};
    config.nodeSlots = slots;
    config.nodeSlotBytes = kPlaybackNodeSlotBytes;
    config.poseBuffers = slots;
    config.syncClockCapacity = kGraphSyncClocks;
    config.snapshotSlots = kGraphSnapshotSlots;
    config.eventListenerFlag = 1;
    config.externalPools = nullptr;
    return config;
}

PlaybackContextConfig AnimQueuePlaybackConfig()
{
    PlaybackContextConfig config{};
    config.nodeSlots = kQueueNodeSlots;
    config.nodeSlotBytes = kPlaybackNodeSlotBytes;
    config.poseBuffers = kQueuePoseBuffers;
    config.syncClockCapacity = kQueueSyncClocks;
    config.snapshotSlots = kQueueSnapshotSlots;
    config.eventListenerFlag = 1;
    config.externalPools = nullptr;
    return config;
}

PlaybackContext::PlaybackContext(const AllocParams& params) : syncGroups(params)
{
    CopyAllocationDescriptor(&allocParams, &params);
    filters.next = filters.prev = &filters;
}

PlaybackContext::~PlaybackContext()
{
    if (config != nullptr)
        Shutdown();
}

PlaybackContext* PlaybackContext::Create(const AllocParams* params)
{
    const AllocParams* use = ParamsOrDefault(params);
    void* block = bkAlloc(sizeof(PlaybackContext), use, kAllocKindObject, alignof(PlaybackContext), kUnknownFile, 0);
    if (block == nullptr)
        return nullptr;
    return new (block) PlaybackContext(*use);
}

void PlaybackContext::Destroy(PlaybackContext* context)
{
    if (context == nullptr)
        return;
    context->~PlaybackContext();
    bkFree(context, 1);
}

void PlaybackContext::Reset()
{
    root = nullptr;
    rootMotion = 0;
    posePending = 0;
    actorNodeCount = 0;
    shortPose = 0;
}

int PlaybackContext::Init(const PlaybackContextConfig* configuration, int32_t actorNodes, int32_t shortPoseFlag,
                          const PlaybackChannelLayout* channelLayout,
                          const PlaybackExtraDescription* extraDescription, const AllocParams* params)
{
    Reset();
    config = configuration;
    actorNodeCount = actorNodes;
    shortPose = shortPoseFlag;
    provider.channelLayout = channelLayout;
    provider.extraDescription = extraDescription;
    CopyAllocationDescriptor(&allocParams, ParamsOrDefault(params));

    int built = 1;
    nodePool.Build(config->nodeSlotBytes, config->nodeSlots, &allocParams);
    if (config->nodeSlots > 0 && config->nodeSlotBytes > 0 && nodePool.allocator == nullptr)
        built = 0;

    PlaybackBlockPool* pools[3] = {&posePool, &channelPool, &extraPool};
    if (config->externalPools == nullptr) {
        const int32_t channelBytes = channelLayout != nullptr ? kChannelEntryBytes * channelLayout->channelCount : 0;
        const int32_t extraBytes =
            extraDescription != nullptr && extraDescription->present != 0 ? extraDescription->bytes : 0;
        const int32_t sizes[3] = {PoseSlotBytes(actorNodes, shortPoseFlag), channelBytes, extraBytes};
        for (int i = 0; i < 3; ++i) {
            pools[i]->Build(sizes[i], config->poseBuffers, &allocParams);
            if (sizes[i] > 0 && config->poseBuffers > 0 && pools[i]->allocator == nullptr)
                built = 0;
        }
    } else {
        for (int i = 0; i < 3; ++i)
            pools[i] = &config->externalPools[i];
    }
    provider.pose = pools[0]->allocator;
    provider.channel = pools[1]->allocator;
    provider.extra = pools[2]->allocator;
    provider.handedOut = 0;

    if (config->syncClockCapacity > 0)
        syncGroups.Reserve(uint32_t(config->syncClockCapacity));

    snapshot.slotCount = 0;
    if (config->snapshotSlots > 0) {
        snapshot.slotCount = config->snapshotSlots;
        if (gPlaybackSnapshotPort.init != nullptr)
            snapshot.initialised = gPlaybackSnapshotPort.init(this, config->snapshotSlots);
    }
    return built;
}

PlaybackSyncGroup* PlaybackContext::AddSyncGroup()
{
    if (syncGroups.Count() == syncGroups.Capacity())
        return nullptr;  // the list never grows while a graph plays
    void* block = bkAlloc(sizeof(PlaybackSyncGroup), &allocParams, kAllocKindObject, alignof(PlaybackSyncGroup),
                          kUnknownFile, 0);
    if (block == nullptr)
        return nullptr;
    auto* group = new (block) PlaybackSyncGroup{};
    syncGroups.PushBack(group);
    return group;
}

void PlaybackContext::Shutdown()
{
    if (config == nullptr)
        return;
    if (config->snapshotSlots > 0 && gPlaybackSnapshotPort.shutdown != nullptr && snapshot.initialised != 0)
        gPlaybackSnapshotPort.shutdown(this);
    snapshot.initialised = 0;
    snapshot.slotCount = 0;

    for (uint32_t i = 0; i < syncGroups.Count(); ++i) {
        syncGroups[i]->~PlaybackSyncGroup();
        bkFree(syncGroups[i], 1);
    }
    syncGroups.Clear();
    syncGroups.Reserve(0);

    if (config->externalPools == nullptr) {
        extraPool.Release();
        channelPool.Release();
        posePool.Release();
    }
    nodePool.Release();
    provider.pose = provider.channel = provider.extra = nullptr;
    provider.nodes.UnlinkAll();
    timeListeners.UnlinkAll();
    eventListeners.UnlinkAll();
    nodeListA.UnlinkAll();
    nodeListB.UnlinkAll();
    Reset();
    config = nullptr;
}

PlaybackWorkspace::PlaybackWorkspace(const AllocParams& params)
    : postedEvents(params), requests(params), eventRecords(params), graphArray(params)
{
    graphs.next = graphs.prev = &graphs;
}

PlaybackWorkspace::~PlaybackWorkspace()
{
    ReleaseContext();
}

void PlaybackWorkspace::Init()
{
    postedEvents.Reserve(kListReserve);
    requests.Reserve(kListReserve);
    eventRecords.Reserve(kListReserve);
    graphArray.Reserve(kGraphArrayReserve);
}

PlaybackContext* PlaybackWorkspace::CreateContext(const AllocParams* params)
{
    if (context == nullptr)
        context = PlaybackContext::Create(params);
    return context;
}

void PlaybackWorkspace::ReleaseContext()
{
    if (context == nullptr)
        return;
    context->Shutdown();
    PlaybackContext::Destroy(context);
    context = nullptr;
}
