#include "engine/animation/actor.h"

#include <cstring>

#include "display/device/device_lights.h"
#include "display/views/views.h"
#include "engine/animation/actor_display_objects.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/cpu_skinning.h"
#include "engine/animation/item_lists.h"
#include "engine/animation/playback/queue_nodes.h"
#include "engine/animation/stencil_shadows.h"
#include "engine/animation/view_records.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr uint32_t kActorLockSpin = 4000;
constexpr int kDrawStateWords = 16;
constexpr int kLightStateWords = 16;
constexpr size_t kChannelAlignment = 16;
constexpr const char* kMotionNodeName = "motion";

bkLock g_lock;
bool g_lockMade = false;
uint32_t g_drawState[kDrawStateWords];
uint32_t g_lightState[kLightStateWords];

constexpr Matrix44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

size_t RoundUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

AllocParams ActorParams()
{
    return MemoryCategoryTable[kMemCategoryActorInstance];
}

void* AllocActorBlock(size_t size)
{
    AllocParams params = ActorParams();
    return bkAlloc(size, &params, kAllocKindRaw, kActorAlignment, __FILE__, __LINE__);
}

float* AllocFloatValues()
{
    // The default heap under its current category.
    AllocParams params{};
    params.category = bkGetHeapCategory(nullptr);
    auto* values = static_cast<float*>(
        bkAlloc(sizeof(float) * kNodeFloatValues, &params, kAllocKindRaw, alignof(float), __FILE__, __LINE__));
    if (values != nullptr)
        std::memset(values, 0, sizeof(float) * kNodeFloatValues);
    return values;
}

bool AnyAnimHasFloatTracks(const ActorData* data)
{
    for (uint32_t a = 0; a < data->animCount; ++a)
        if (data->anims[a].floatGroupCount != 0)
            return true;
    return false;
}

void FreeFloatValues(Actor* actor, int nodeCount, int channelCount)
{
    for (int i = 0; actor->nodes != nullptr && i < nodeCount; ++i) {
        bkFree(actor->nodes[i].floatValues, 1);
        actor->nodes[i].floatValues = nullptr;
    }
    for (int c = 0; actor->firstChannel != nullptr && c < channelCount; ++c) {
        bkFree(actor->firstChannel[c].extraValues, 1);
        actor->firstChannel[c].extraValues = nullptr;
    }
}

struct NodeBuilder {
    Actor* actor;
    ActorNode* nodes;
    const ActorAnim* restAnim;
    KeyTime restFrame;
    int next = 0;
    bool failed = false;

    void Ring(ActorDataNode* start, ActorNode* parent)
    {
        ActorDataNode* dn = start;
        ActorNode* first = nullptr;
        ActorNode* last = nullptr;
        do {
            ActorNode* node = &nodes[next];
            node->index = uint16_t(next);
            ++next;
            Fill(node, dn, parent);
            if (first == nullptr)
                first = node;
            if (last != nullptr) {
                last->nextSibling = node;
                node->prevSibling = last;
            }
            if (dn->firstChild != nullptr) {
                node->firstChild = &nodes[next];
                Ring(dn->firstChild, node);
            }
            node->subtreeCount = uint32_t(next - node->index);
            last = node;
            dn = dn->nextSibling;
        } while (dn != nullptr && dn != start);
        last->nextSibling = first;
        first->prevSibling = last;
    }

    void Fill(ActorNode* node, ActorDataNode* dn, ActorNode* parent)
    {
        node->flags = dn->flags;
        if (dn->morphTrack != nullptr && (bkReadU32(dn->morphTrack, kMorphFlags) & kMorphApplied) != 0)
            node->flags |= kNodeMorphApplied | kNodeMorphMode;
        node->dataNode = dn;
        node->dataIndex = int32_t(dn->index);
        node->nameKey = dn->nameKey;
        node->parent = parent;
        node->parentIndex = parent != nullptr ? parent->index : 0;
        node->model = kIdentity;
        node->offset = kIdentity;
        bDefaultNodePosition(&node->position, restAnim, dn, restFrame);
        bDefaultNodeScale(&node->scale, restAnim, dn, restFrame);
        bDefaultNodeOrientation(&node->orientation, restAnim, dn, restFrame);
        node->previousPosition = node->position;
        node->previousScale = node->scale;
        node->previousOrientation = node->orientation;
        if ((dn->flags & kDataNodeFloatTracks) != 0 || dn->floatHeaders != nullptr) {
            node->floatValues = AllocFloatValues();
            if (node->floatValues == nullptr)
                failed = true;
        }
    }
};

} // namespace

int bCreateActorLock()
{
    if (g_lockMade)
        return 1;
    if (g_lock.Init(kActorLockSpin) == 0)
        return 0;
    g_lockMade = true;
    return 1;
}

void bDestroyActorLock()
{
    if (!g_lockMade)
        return;
    g_lock.Destroy();
    g_lock = bkLock{};
    g_lockMade = false;
}

namespace {

constexpr ActorStartupSteps kLibraryStartupSteps = {
    bCreateActorLock, bDestroyActorLock,    bInitLights,    bShutdownLights,
    bInitViewRecords, bShutdownViewRecords, bInitItemLists, bShutdownItemLists,
};
ActorStartupSteps g_startup = kLibraryStartupSteps;

} // namespace

ActorStartupSteps bSetActorStartupSteps(const ActorStartupSteps* steps)
{
    const ActorStartupSteps previous = g_startup;
    g_startup = steps != nullptr ? *steps : kLibraryStartupSteps;
    return previous;
}

int bInitActors()
{
    // Each step undoes the ones before it when it fails.
    if (g_startup.createLock() == 0)
        return 0;
    if (g_startup.initLights() == 0) {
        g_startup.destroyLock();
        return 0;
    }
    if (g_startup.initViewRecords() == 0) {
        g_startup.shutdownLights();
        g_startup.destroyLock();
        return 0;
    }
    g_startup.initItemLists();
    bInstallDisplayObjectHooks();
    bInstallActorMeshDraw();
    std::memset(g_drawState, 0, sizeof(g_drawState));
    g_drawState[2] = 1;
    std::memset(g_lightState, 0, sizeof(g_lightState));
    bResetStencilShadowState();
    bSetCpuSkinningBuffer(nullptr);
    bResetCpuSkinning();
    bClearEventNodeTable();
    RegisterPlaybackGraphNodeTypes();
    return 1;
}

void bShutdownActors()
{
    UnregisterPlaybackGraphNodeTypes();
    bRemoveActorMeshDraw();
    bRemoveDisplayObjectHooks();
    g_startup.shutdownItemLists();
    g_startup.shutdownViewRecords();
    g_startup.shutdownLights();
    g_startup.destroyLock();
}

bkLock* bActorLibraryLock()
{
    return g_lockMade ? &g_lock : nullptr;
}

const uint32_t* bActorDrawState()
{
    return g_drawState;
}

ActorCreationLayout bActorCreationLayout(const ActorData* data, int slots, int constraintCapacity, uint32_t flags,
                                         int transformSets)
{
    ActorCreationLayout l{};
    const bool channels = (flags & kCreateActorChannels) != 0;
    const bool wantNodes = (flags & kCreateActorNoNodes) == 0 || channels;
    const size_t n = size_t(data->nodeCount);
    l.nodeCount = wantNodes ? int(n) : 0;
    if (data->paletteCount != 0 && (flags & kCreateActorNoPalette) == 0)
        l.paletteBytes = RoundUp(size_t(data->paletteCount) * kPaletteRowFloats * sizeof(float), kActorAlignment);
    size_t at = 0;
    l.nodesAt = 0;
    at += size_t(l.nodeCount) * sizeof(ActorNode);
    if (!channels) {
        l.slotsAt = at;
        at += size_t(slots) * sizeof(ActorAnimSlot);
    } else {
        const size_t s = size_t(transformSets > 0 ? transformSets : slots);
        const size_t transform = (flags & kCreateActorNoScale) != 0 ? 2 * sizeof(Vector3) : 3 * sizeof(Vector3);
        l.channelsAt = RoundUp(at, alignof(AnimStateNode));
        at = l.channelsAt + size_t(slots) * sizeof(AnimStateNode);
        at += s * n * transform;
        at = RoundUp(at, kChannelAlignment) + 4 * sizeof(uintptr_t);  // pool header
        at = RoundUp(at, kChannelAlignment) + s;                      // its free map
        at = RoundUp(at, kChannelAlignment) + 3 * sizeof(uintptr_t) + s * sizeof(void*);
        at = RoundUp(at, kChannelAlignment) + 3 * sizeof(uintptr_t) + s * sizeof(void*);
        at = RoundUp(at, kChannelAlignment) + 4 * sizeof(uintptr_t);  // channel-list header
        at = RoundUp(at, kChannelAlignment) + s * sizeof(void*);
        l.masksAt = RoundUp(at, kChannelAlignment);
        at = l.masksAt + size_t(slots) * RoundUp(n, 4);
    }
    l.mainBytes = RoundUp(at, kActorAlignment);
    const bool wanted = slots != 0 || (data->flags & kActorDataScaleKeys) != 0;
    l.constraints = n > 2 && wanted && constraintCapacity > 0;
    l.deferred = wanted;
    size_t extra = 0;
    l.constraintsAt = l.mainBytes;
    if (l.constraints)
        extra += size_t(constraintCapacity) * sizeof(ActorConstraint);
    l.deferredAt = RoundUp(l.mainBytes + extra, alignof(DeferredEvent));
    if (l.deferred)
        extra = l.deferredAt - l.mainBytes + kDeferredEventCapacity * sizeof(DeferredEvent);
    l.extraBytes = extra;
    return l;
}

Actor* bCreateActor(void* storage, ActorData* data, int slots, int constraintCapacity, uint32_t flags,
                    int transformSets)
{
    if (data == nullptr || slots < 0 || slots > 255)
        return nullptr;
    const ActorCreationLayout l = bActorCreationLayout(data, slots, constraintCapacity, flags, transformSets);
    Actor* actor;
    uint8_t* main;
    float* palette = nullptr;
    if (storage != nullptr) {
        actor = static_cast<Actor*>(storage);
        std::memset(actor, 0, sizeof(Actor));
        if (l.paletteBytes != 0) {
            palette = static_cast<float*>(AllocActorBlock(l.paletteBytes));
            if (palette == nullptr)
                return nullptr;
        }
        main = static_cast<uint8_t*>(AllocActorBlock(l.mainBytes + l.extraBytes));
        if (main == nullptr) {
            bkFree(palette, 1);
            return nullptr;
        }
        std::memset(main, 0, l.mainBytes + l.extraBytes);
        actor->secondaryBlock = main;
        actor->flags = 0;
    } else {
        const size_t paletteAt = RoundUp(sizeof(Actor), 16);
        const size_t mainAt = RoundUp(paletteAt + l.paletteBytes, kActorAlignment);
        const size_t total = mainAt + l.mainBytes + l.extraBytes;
        auto* block = static_cast<uint8_t*>(AllocActorBlock(total));
        if (block == nullptr)
            return nullptr;
        std::memset(block, 0, total);
        actor = reinterpret_cast<Actor*>(block);
        if (l.paletteBytes != 0)
            palette = reinterpret_cast<float*>(block + paletteAt);
        main = block + mainAt;
        actor->flags = kActorOwnBlock;
    }
    actor->palette = palette;
    actor->nodes = l.nodeCount > 0 ? reinterpret_cast<ActorNode*>(main + l.nodesAt) : nullptr;
    const bool channels = (flags & kCreateActorChannels) != 0;
    if (!channels)
        actor->slots = reinterpret_cast<ActorAnimSlot*>(main + l.slotsAt);
    actor->position = {0, 0, 0, 1};
    actor->scale = {1, 1, 1, 1};
    actor->orientation = kQuatIdentity;
    actor->world = actor->unscaled = actor->inverse = actor->orientMatrix = kIdentity;
    actor->motionTranslation = {0, 0, 0, 1};
    actor->motionOrientation = kQuatIdentity;
    actor->boundsMin = {data->boundsMin[0], data->boundsMin[1], data->boundsMin[2], 0};
    actor->boundsMax = {data->boundsMax[0], data->boundsMax[1], data->boundsMax[2], 0};
    actor->nodeBoundsMin = actor->boundsMin;
    actor->nodeBoundsMax = actor->boundsMax;
    actor->data = data;
    actor->slotCount = uint8_t(slots);
    actor->previousSlot = 255;

    bool failed = false;
    if (actor->nodes != nullptr && data->root != nullptr) {
        KeyTime restFrame = 0;
        NodeBuilder builder{actor, actor->nodes, bFindFirstActorAnim(data, &restFrame), restFrame};
        builder.Ring(data->root, nullptr);
        failed = builder.failed;
        actor->nodes[0].subtreeCount = uint32_t(l.nodeCount);
        for (int i = 0; i + 1 < l.nodeCount; ++i)
            actor->nodes[i].next = &actor->nodes[i + 1];
    }
    if (channels) {
        actor->flags |= kActorChannels | (flags & kCreateActorNoScale);
        const bool floatTracks = AnyAnimHasFloatTracks(data);
        actor->firstChannel = reinterpret_cast<AnimStateNode*>(main + l.channelsAt);
        actor->currentChannel = actor->firstChannel;
        for (int c = 0; c < slots; ++c) {
            AnimStateNode& ch = actor->firstChannel[c];
            ch.followOn = kAnimStateNoFollowOn;
            ch.channelWeights = main + l.masksAt + size_t(c) * RoundUp(size_t(data->nodeCount), 4);
            std::memset(ch.channelWeights, kChannelWeightInherit, size_t(data->nodeCount));
            ch.previous = ch.next = &ch;
            ch.weight = 1.0f;
            ch.motionDelta = {0, 0, 0, 1};
            ch.motionTurn = kQuatIdentity;
            if (floatTracks) {
                ch.extraValues = AllocFloatValues();
                failed = failed || ch.extraValues == nullptr;
            }
        }
        if (slots > 0) {
            actor->firstChannel[0].mode = kAnimStateBlendGroup;
            actor->firstChannel[0].flags = kAnimStateLocked;
        }
    }
    if (failed) {
        FreeFloatValues(actor, l.nodeCount, channels ? slots : 0);
        actor->firstChannel = nullptr;
        actor->nodes = nullptr;
        bDeleteActor(actor);
        return nullptr;
    }
    if (l.constraints) {
        actor->constraints = reinterpret_cast<ActorConstraint*>(main + l.constraintsAt);
        actor->constraintCapacity = constraintCapacity;
    }
    if (l.deferred) {
        actor->deferredEvents = reinterpret_cast<DeferredEvent*>(main + l.deferredAt);
        actor->deferredEventCapacity = kDeferredEventCapacity;
    }
    if (actor->nodes != nullptr) {
        actor->motionNode = bFindActorNodeByName(actor->nodes, kMotionNodeName);
        if (actor->motionNode != nullptr) {
            actor->motionNode->flags |= kNodeMotion;
            actor->flags |= kActorRootMotion;
        }
    }
    actor->drawMethods[0] = 1;
    actor->flags |= kActorOrientForm | (flags & kCreateActorNoScale);
    // A channel actor's channels are its animation state nodes: the share with the root,
    // the pose slots, the evaluation lists and the deferred-event queue comes with it.
    if (channels && slots > 0 && actor->nodes != nullptr &&
        bCreateActorAnimStates(actor, slots, l.deferred ? kDeferredEventCapacity : 0) == nullptr) {
        bDeleteActor(actor);
        return nullptr;
    }
    return actor;
}

void bDeleteActor(Actor* actor)
{
    if (actor == nullptr)
        return;
    const int channels = (actor->flags & kActorChannels) != 0 ? actor->slotCount : 0;
    const int nodes = actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
    FreeFloatValues(actor, nodes, channels);
    for (int i = 0; i < nodes; ++i) {
        bkFree(actor->nodes[i].physics, 1);
        actor->nodes[i].physics = nullptr;
    }
    actor->constraints = nullptr;
    actor->deferredEventCount = 0;
    actor->deferredDispatcher = nullptr;
    actor->deferredEvents = nullptr;
    actor->resolver = nullptr;
    actor->channelList = nullptr;
    bkFree(actor->drawOverride, 1);
    actor->drawOverride = nullptr;
    bDestroyActorAnimStates(actor);
    if ((actor->flags & kActorOwnBlock) != 0) {
        bkFree(actor, 1);
        return;
    }
    bkFree(actor->secondaryBlock, 1);
    actor->secondaryBlock = nullptr;
    bkFree(actor->palette, 1);
    actor->palette = nullptr;
}

Actor* bUpdateActorMatrix(Actor* actor)
{
    bQuatToMatrix(&actor->orientMatrix, actor->orientation);
    actor->unscaled = actor->orientMatrix;
    actor->unscaled.m[3][0] = actor->position.x;
    actor->unscaled.m[3][1] = actor->position.y;
    actor->unscaled.m[3][2] = actor->position.z;
    actor->unscaled.m[3][3] = 1.0f;
    actor->world = actor->unscaled;
    if ((actor->flags & kActorNoScale) == 0) {
        const float s[3] = {actor->scale.x, actor->scale.y, actor->scale.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                actor->world.m[r][c] *= s[r];
    }
    actor->flags &= uint16_t(~kActorInverseCurrent);
    return actor;
}

void bPrepActor(Actor* actor, uint32_t flags)
{
    bUpdateActorMatrix(actor);
    actor->onScreen = uint16_t(bdBoxInFrustumMinMax(actor->world, actor->boundsMin, actor->boundsMax));
    if ((flags & 0x1) != 0)
        bUpdateActorNodes(actor);
}

ActorNode* bFindActorNode(ActorNode* nodes, uint32_t key)
{
    if (nodes == nullptr)
        return nullptr;
    const uint32_t count = nodes[0].subtreeCount;
    for (uint32_t i = 0; i < count; ++i)
        if (nodes[i].nameKey == key)
            return &nodes[i];
    return nullptr;
}

ActorNode* bFindActorNodeByName(ActorNode* nodes, const char* name)
{
    ActorNode* node = bFindActorNode(nodes, HashNameExact(name));
    return node != nullptr ? node : bFindActorNode(nodes, HashName(name));
}

void bSetActorDrawMethod(Actor* actor, int pass, int method, void* data)
{
    if (pass < 0 || pass > 2)
        return;
    actor->drawMethods[pass] = method;
    actor->drawMethodData[pass] = data;
}
