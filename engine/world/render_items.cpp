#include "engine/world/render_items.h"

#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_pools.h"
#include "engine/world/node_referencing.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRenderStateDepthWrite = 1;

RenderCallbackPassState& PassState()
{
    static RenderCallbackPassState state;
    return state;
}

} // namespace

uint32_t MakeRenderItemFlags(int recordA, int recordB, int frameTag, int kind, int viewport)
{
    return (uint32_t(recordA) & 0xFFu) | ((uint32_t(recordB) & 0xFFu) << 8) |
           ((uint32_t(frameTag) & 0x7u) << kRenderItemTagShift) | kRenderItemValid |
           ((uint32_t(kind) & 0xFu) << kRenderItemKindShift) | ((uint32_t(viewport) & 0xFu) << kRenderItemViewportShift);
}

RenderItemList::~RenderItemList()
{
    Free();
}

int RenderItemList::Allocate(int wanted)
{
    Free();
    if (wanted <= 0)
        return 0;
    items = static_cast<RenderItem*>(std::calloc(size_t(wanted), sizeof(RenderItem)));
    if (items == nullptr)
        return 0;
    capacity = wanted;
    Reset();
    return 1;
}

void RenderItemList::Free()
{
    std::free(items);
    items = nullptr;
    capacity = 0;
    count = 0;
    needsSorting = 1;
}

uint16_t RenderItemList::Append(const RenderItem& item)
{
    // Indices are 16 bits and 0xFFFF means none, so the list never holds more than 0xFFFF.
    if (count >= capacity || count >= int32_t(kNoRenderItem))
        return kNoRenderItem;
    items[count] = item;
    needsSorting = 1;
    return uint16_t(count++);
}

void RenderItemList::Clear(uint16_t index)
{
    if (int32_t(index) >= count)
        return;
    items[index] = RenderItem{kClearedItemDepth, kClearedItemLayer, nullptr, 0};
}

void RenderItemList::Reset()
{
    count = 0;
    needsSorting = 1;
}

void RenderItemList::Sort()
{
    std::stable_sort(items, items + count, [](const RenderItem& a, const RenderItem& b) {
        if (a.layer != b.layer)
            return a.layer < b.layer;
        return a.depthKey < b.depthKey;
    });
    needsSorting = 0;
}

RenderCallbackTable::~RenderCallbackTable()
{
    Free();
}

int RenderCallbackTable::Allocate(int wanted)
{
    Free();
    if (wanted <= 0)
        return 0;
    entries = static_cast<RenderCallbackEntry*>(std::calloc(size_t(wanted), sizeof(RenderCallbackEntry)));
    if (entries == nullptr)
        return 0;
    capacity = wanted;
    return 1;
}

void RenderCallbackTable::Free()
{
    std::free(entries);
    entries = nullptr;
    capacity = 0;
    count = 0;
}

int32_t RenderCallbackTable::Add(int8_t priority, RenderCallbackFunction function, void* user, uint8_t flags,
                                 int32_t key)
{
    if (count >= capacity)
        return 0;
    int32_t place = 0;
    while (place < count && !(entries[place].priority > priority ||
                               (entries[place].priority == priority && (entries[place].flags & kRenderCallbackAfter))))
        ++place;
    std::memmove(&entries[place + 1], &entries[place], size_t(count - place) * sizeof(RenderCallbackEntry));
    RenderCallbackEntry& entry = entries[place];
    entry.function = function;
    entry.user = user;
    entry.priority = priority;
    entry.flags = flags;
    if (key == 0) {
        entry.key = nextKey;
        nextKey = int16_t(nextKey + 1);
    } else {
        entry.key = key;
        const uint32_t counter = uint32_t(uint16_t(nextKey));
        nextKey = int16_t(std::max(counter, uint32_t(key)) + 1);
    }
    ++count;
    return entry.key;
}

int RenderCallbackTable::Remove(int32_t key)
{
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].key != key)
            continue;
        std::memmove(&entries[i], &entries[i + 1], size_t(count - i - 1) * sizeof(RenderCallbackEntry));
        --count;
        return 1;
    }
    return 0;
}

int RenderCallbackTable::RemoveExact(int32_t key, RenderCallbackFunction function, const void* user)
{
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].key != key || entries[i].function != function || entries[i].user != user)
            continue;
        std::memmove(&entries[i], &entries[i + 1], size_t(count - i - 1) * sizeof(RenderCallbackEntry));
        --count;
        return 1;
    }
    return 0;
}

const RenderCallbackPassState& CurrentRenderCallbackPass()
{
    return PassState();
}

int WorldRenderCallback::BeginRenderCallbackPass(int kind, uint16_t mask, CQWorldNode* excluded)
{
    RenderCallbackPassState& state = PassState();
    state.savedCamera = g_currentCamera;
    bdGetAspectSize(&state.savedWidth, &state.savedHeight);
    if (state.savedCamera != nullptr && state.savedCamera->GetTransform() != nullptr)
        state.savedTransform.Copy(*state.savedCamera->GetTransform());
    state.kind = kind;
    state.mask = mask;
    state.filter = this;
    state.excludedNode = excluded;
    return 1;
}

void WorldRenderCallback::EndRenderCallbackPass()
{
    RenderCallbackPassState& state = PassState();
    state.kind = 0;
    state.mask = 1;
    bdSetAspectRatio(state.savedWidth, state.savedHeight);
    if (CQCamera* camera = state.savedCamera) {
        if (Transform* transform = camera->GetTransform()) {
            transform->Copy(state.savedTransform);
            transform->flags |= kTransformChanged;
        }
        camera->flags |= kCameraViewDirty;
        camera->BuildMatrices(nullptr);
    }
    bdInvalidateRenderState(kRenderStateDepthWrite);
    state.filter = nullptr;
    state.excludedNode = nullptr;
    state.savedCamera = nullptr;
}

bool CQWorldNode::IsInCurrentPass() const
{
    const NodeRenderItem* item = IsNone() ? nullptr : RenderItem();
    if (item == nullptr)
        return false;
    if (StateFlags() & kNodeStatePoolInfo)
        return MatchesPassMask();
    return (item->passMask & PassState().mask) != 0;
}

bool CQWorldNode::MatchesPassMask() const
{
    const NodeRenderItem* item = IsNone() ? nullptr : RenderItem();
    if (item == nullptr)
        return false;
    uint32_t mask = item->passMask & PassState().mask;
    const korvex::engine::BehaviourPoolInfo* info = FindPoolInfo(this);
    const PoolEntityRecord* entity = info != nullptr ? info->Entity() : nullptr;
    if (entity != nullptr && entity->currentRecord != nullptr)
        mask &= entity->currentRecord->flags & kReferenceGroupMask;
    return mask != 0;
}

void CQMode_World::TellRenderItemAdded(CQWorldNode* node, int kind)
{
    // Behaviours hear of their items on the main thread: the static-visibility task leaves
    // the news for it.
    if (StaticVisibilityTaskWorld() == this && visibility != nullptr) {
        CQArray<AddedRenderItem, ArrayAllocDefaultHeap>& added = visibility->task.addedItems;
        if (added.Count() < added.Capacity())
            added.PushBack(AddedRenderItem{node, int32_t(kind)});
        return;
    }
    EachBehaviour(node, [kind](CQBehaviour* b) { b->OnRenderItemAdded(kind); });
}

void CQMode_World::RegisterNodeRenderItems(CQWorldNode* node, int8_t recordA, int8_t recordB)
{
    node->StateFlags() &= ~kNodeStateNotRegistered;
    NodeRenderItem* info = node->RenderItem();
    if (info == nullptr)
        return;
    for (int kind = 0; kind < kRenderItemKinds; ++kind) {
        if (!(node->StateFlags() & (0x4u << kind)))
            continue;
        const float depth = kind == 1 ? info->viewDepth : -info->viewDepth;
        const uint32_t flags = MakeRenderItemFlags(uint8_t(recordA), uint8_t(recordB), frameTag, kind, currentViewport);
        const uint16_t index = info->itemIndices[kind];
        // An index left from an emptied list may point past the end or at another node's item.
        if (index == kNoRenderItemIndex || int32_t(index) >= renderItems.count || renderItems.items[index].node != node) {
            const uint16_t added = renderItems.Append(RenderItem{depth, info->layers[kind], node, flags});
            info->itemIndices[kind] = added;
            if (added != kNoRenderItem)
                TellRenderItemAdded(node, kind);
        } else {
            RenderItem& item = renderItems.items[index];
            item.depthKey = depth;
            item.layer = info->layers[kind];
            item.flags = flags;
        }
    }
}

void CQMode_World::RemoveNodeRenderItems(CQWorldNode* node)
{
    NodeRenderItem* info = node->RenderItem();
    if (info == nullptr || renderItems.items == nullptr)
        return;
    if (renderItems.needsSorting) {
        for (int kind = 0; kind < kRenderItemKinds; ++kind) {
            const uint16_t index = info->itemIndices[kind];
            if (index == kNoRenderItemIndex)
                continue;
            renderItems.Clear(index);
            EachBehaviour(node, [kind](CQBehaviour* b) { b->OnRenderItemRemoved(kind); });
            info->itemIndices[kind] = kNoRenderItemIndex;
        }
    } else {
        bool any = false;
        for (uint16_t index : info->itemIndices)
            any = any || index != kNoRenderItemIndex;
        if (any) {
            for (int32_t i = 0; i < renderItems.count; ++i) {
                RenderItem& item = renderItems.items[i];
                if (item.node != node)
                    continue;
                const int kind = int((item.flags >> kRenderItemKindShift) & 0xF);
                EachBehaviour(node, [kind](CQBehaviour* b) { b->OnRenderItemRemoved(kind); });
                renderItems.Clear(uint16_t(i));
            }
            for (uint16_t& index : info->itemIndices)
                index = kNoRenderItemIndex;
        }
    }
    if (node->StateFlags() & 0x40)
        node->StateFlags() &= ~kNodeStateVisible;
}

int32_t CQMode_World::AddRenderCallback(int8_t priority, RenderCallbackFunction function, void* user, uint8_t flags,
                                        int32_t key)
{
    return renderCallbacks.Add(priority, function, user, flags, key);
}

int CQMode_World::RemoveRenderCallback(int32_t key)
{
    return renderCallbacks.Remove(key);
}
