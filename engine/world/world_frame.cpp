// The visibility pass from the camera's room and the layered draw of the render items.

#include "engine/world/world_frame.h"

#include "display/views/views.h"
#include "engine/behaviours/node_behaviour_block.h"
#include "engine/core/camera_context.h"
#include "engine/core/render_port.h"
#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/frame_state.h"

#include <cmath>

namespace {

constexpr uint32_t kNodeStateSubmits = 0x800;
constexpr uint32_t kNodeStateTestsVisibility = 0x40;
constexpr uint32_t kItemNoViewRecord = 0x80;
constexpr uint32_t kItemKeepSecondRange = 0x8000;
constexpr int kLayerBelowAll = -129;
constexpr int kNoCallback = -1;
constexpr int kWorldViewports = 4;
constexpr int kSecondEye = 1;
// The sectors' per-frame bits the gather reads.
constexpr uint32_t kSectorDrawnThisPass = 0x80;
constexpr uint32_t kSectorHasSecondPass = 0x200;
constexpr uint32_t kSectorHasCrossSector = 0x400;
// World flags of the gather.
constexpr uint32_t kWorldKeepItemOrder = 0x100000;

// The view volume of the display's camera.
Frustum DisplayView()
{
    Vector4 eye;
    bdGetCameraPosition(&eye);
    float h = 0.0f;
    float v = 0.0f;
    bdGetFieldOfView(&h, &v);
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    Frustum view;
    view.SetFromHalfAngles(bdGetCameraOrientation(), {eye.x, eye.y, eye.z, 1.0f}, farPlane, std::sin(h * 0.5f),
                           std::cos(h * 0.5f), std::sin(v * 0.5f), std::cos(v * 0.5f));
    return view;
}

bool Drawable(const CQSector* sector)
{
    return (sector->sectorFlags & kSectorActive) && !sector->IsStreamingBlocked();
}

bool ItemLive(const RenderItem& item, int tag)
{
    return (item.flags & kRenderItemValid) && int((item.flags >> kRenderItemTagShift) & 0x7) == (tag & 0x7);
}

int ItemKind(const RenderItem& item)
{
    return int((item.flags >> kRenderItemKindShift) & 0xF);
}

void DrawStage(CQWorldNode* node, int kind, void* view)
{
    NodeBehaviourBlock& block = node->Behaviours();
    switch (kind) {
    case 0:
        block.CallDrawStage0(view);
        break;
    case 1:
        block.CallDrawStage1(view);
        break;
    case 2:
        block.CallDrawStage2(view);
        break;
    default:
        block.CallDrawStage3(view);
        break;
    }
}

// Walks the callback table as the items' layers rise.
class CallbackCursor {
public:
    CallbackCursor(CQMode_World* world) : world_(world), table_(world->renderCallbacks)
    {
        at_ = table_.entries != nullptr && table_.count > 0 ? 0 : kNoCallback;
    }

    // Before the first item of layer e.
    void EnterLayer(int e)
    {
        if (e == previous_ || at_ == kNoCallback)
            return;
        bool advanced = true;
        for (bool first = true; at_ != kNoCallback && e >= Priority() && (first || advanced); first = false) {
            advanced = false;
            const RenderCallbackEntry& before = table_.entries[at_];
            if ((before.flags & kRenderCallbackBefore) && previous_ < Priority() &&
                !((before.flags & kRenderCallbackExactLayer) && e != Priority()))
                Run(before);
            if (!(before.flags & kRenderCallbackAfter)) {
                Advance();
                advanced = true;
            }
            if (at_ == kNoCallback)
                break;
            const RenderCallbackEntry& after = table_.entries[at_];
            if ((after.flags & kRenderCallbackAfter) && Priority() < e) {
                if (!((after.flags & kRenderCallbackExactLayer) && previous_ != Priority()))
                    Run(after);
                Advance();
                advanced = true;
            }
        }
        previous_ = e;
    }

    // After the last item.
    void Finish()
    {
        for (; at_ != kNoCallback; Advance()) {
            const RenderCallbackEntry& entry = table_.entries[at_];
            const int priority = entry.priority;
            if ((entry.flags & kRenderCallbackExactLayer) && previous_ != priority)
                continue;
            if ((entry.flags & kRenderCallbackBefore) && previous_ < priority)
                Run(entry);
            if (entry.flags & kRenderCallbackAfter)
                Run(entry);
        }
    }

private:
    int Priority() const { return table_.entries[at_].priority; }
    void Advance()
    {
        if (++at_ >= table_.count)
            at_ = kNoCallback;
    }
    void Run(const RenderCallbackEntry& entry)
    {
        if (entry.function != nullptr)
            entry.function(world_, entry.user);
    }

    CQMode_World* world_;
    const RenderCallbackTable& table_;
    int at_;
    int previous_ = kLayerBelowAll;
};

} // namespace

void ComputeWorldVisibility(CQMode_World* world, WorldVisibility* visibility, const Frustum& view,
                            const PortalCamera& camera, int frameCounter)
{
    visibility->sectors.count = 0;
    visibility->recordCount = 0;
    world->frameTag = frameCounter & 0x7;
    world->worldFlags |= kWorldVisibilityPending;
    visibility->view = view;
    if (!(world->worldFlags & kWorldPortalVisibilityOn))
        return;
    for (uint32_t i = 0; i < world->SectorCount(); ++i) {
        CQSector* sector = world->SectorAt(i);
        sector->sectorFlags &= ~kSectorVisible;
        if ((sector->sectorFlags & kSectorActive) && !sector->IsStreamingBlocked())
            ClearPortalPassFlags(sector);
    }
    CQBehaviour* current = world->currentRoom;
    if (current != nullptr && current->kind == kBehaviourKindRoom) {
        PortalWalk walk{visibility->records, 0, &visibility->sectors, &visibility->view, &visibility->pool, camera};
        visibility->recordCount = WalkPortalsFrom(static_cast<CQBehaviourRoom*>(current), &walk);
    }
    for (uint32_t i = 0; i < world->SectorCount(); ++i) {
        CQSector* sector = world->SectorAt(i);
        const uint32_t f = sector->sectorFlags;
        if ((f & kSectorNoPortalVisibility) && (f & kSectorActive) && !(f & kSectorVisible) &&
            !sector->IsStreamingBlocked())
            sector->DrawVisibleNodesFlagged(&visibility->view);
    }
    for (int i = 0; i < visibility->sectors.count; ++i)
        visibility->sectors.entries[i].sector->DrawVisibleNodesFlagged(&visibility->view);
}

void PrepareWorldRenderItems(CQMode_World* world)
{
    RenderItemList& list = world->renderItems;
    if (list.items == nullptr)
        return;
    if (list.needsSorting) {
        list.Sort();
        list.needsSorting = 0;
    }
    int32_t lastLive = -1;
    for (int32_t i = 0; i < list.count; ++i) {
        RenderItem& item = list.items[i];
        const int kind = ItemKind(item) & 0x3;
        CQWorldNode* node = item.node;
        if (ItemLive(item, world->frameTag) && node != nullptr) {
            if (NodeRenderItem* info = node->RenderItem())
                info->itemIndices[kind] = uint16_t(i);
            uint32_t& state = node->StateFlags();
            if ((state & kNodeStateSubmits) && !(state & kNodeStateNotRegistered)) {
                node->Behaviours().CallSubmitRender();
                state |= kNodeStateNotRegistered;
            }
            lastLive = i;
            continue;
        }
        if (node != nullptr) {
            NodeRenderItem* info = node->RenderItem();
            if (info != nullptr)
                info->itemIndices[kind] = kNoRenderItemIndex;
            EachBehaviour(node, [kind](CQBehaviour* b) { b->OnRenderItemRemoved(kind); });
            if (info != nullptr && (node->StateFlags() & kNodeStateTestsVisibility)) {
                bool none = true;
                for (uint16_t index : info->itemIndices)
                    none = none && index == kNoRenderItemIndex;
                if (none)
                    node->StateFlags() &= ~kNodeStateVisible;
            }
        }
        item = RenderItem{kClearedItemDepth, kClearedItemLayer, nullptr, 0};
    }
    list.count = lastLive + 1 > 0 ? lastLive + 1 : 1;
}

void DrawWorldRenderItems(CQMode_World* world, WorldVisibility* visibility)
{
    PrepareWorldRenderItems(world);
    RenderItemList& list = world->renderItems;
    CallbackCursor callbacks(world);
    for (int32_t i = 0; list.items != nullptr && i < list.count; ++i) {
        const RenderItem& item = list.items[i];
        if (!ItemLive(item, world->frameTag) || item.node == nullptr ||
            int((item.flags >> kRenderItemViewportShift) & 0xF) != world->currentViewport)
            continue;
        callbacks.EnterLayer(int(int8_t(item.layer)));
        ViewRecord* record = nullptr;
        const uint32_t a = item.flags & kRenderItemRecordA;
        const uint32_t b = (item.flags & kRenderItemRecordB) >> 8;
        // A record index beyond the world's records names none.
        if (visibility != nullptr && !(item.flags & kItemNoViewRecord) && a < uint32_t(kViewRecordCount)) {
            record = &visibility->records[a];
            if (!(item.flags & kItemKeepSecondRange))
                record->secondRange = b < uint32_t(kViewRecordCount) ? visibility->records[b].range : PlaneRange{};
        }
        DrawStage(item.node, ItemKind(item), record);
        if (record != nullptr)
            record->secondRange = {};
    }
    callbacks.Finish();
}

void TrackWorldCameraRoom(CQMode_World* world, WorldVisibility* visibility, const Vector3& now)
{
    if (world->currentRoom == nullptr || world->currentRoom->kind != kBehaviourKindRoom ||
        !(world->worldFlags & kWorldCameraRoomTracking))
        return;
    if (world->cameraPosition.x != kUnknownPosition) {
        Vector3 p0 = world->cameraPosition;
        auto* room = static_cast<CQBehaviourRoom*>(world->currentRoom);
        // Each crossing makes another room current; a camera cannot pass more portals in one
        // step than a room holds, so the walk is bounded.
        int crossings = 0;
        for (int i = 0; i < room->portalCount && crossings <= kViewRecordCount; ++i) {
            CQBehaviourPortal* p = room->portals[i];
            const uint32_t needed = p->roomA == room ? kPortalPassAToB : kPortalPassBToA;
            if (!(p->portalFlags & needed) || p == visibility->lastCrossedPortal)
                continue;
            Vector3 at;
            CQBehaviourRoom* far = p->SegmentCrossing(p0, now, room, &at);
            if (far == nullptr)
                continue;
            CQSector* farSector = far->Sector();
            if ((p->portalFlags & kPortalNeedsLoadedSector) && farSector != world->currentSector &&
                !(farSector != nullptr && farSector->IsLoaded()))
                continue;
            visibility->lastCrossedPortal = p;
            ChangeCurrentRoom(world, far);
            room = far;
            p0 = at;
            i = -1;
            ++crossings;
        }
    }
    world->cameraPosition = {now.x, now.y, now.z, 1.0f};
}

void CQMode_World::AllocateVisibility()
{
    if (visibility == nullptr)
        visibility = new WorldVisibility;
}

void CQMode_World::ComputeVisibility(int viewport)
{
    if (visibility == nullptr)
        return;
    currentViewport = viewport;
    SectorSummaryFlags();
    ComputeWorldVisibility(this, visibility, DisplayView(), PortalCameraFromDisplay(), int(bkGetFrameCounter()));
}

void CQMode_World::GatherVisible()
{
    if (renderItems.items == nullptr || visibility == nullptr)
        return;
    if (!(worldFlags & kWorldVisibilityPending))
        ComputeVisibility(currentViewport);
    const Frustum view = DisplayView();
    if (worldFlags & kWorldPortalVisibilityOn) {
        for (uint32_t i = 0; i < SectorCount(); ++i) {
            CQSector* sector = SectorAt(i);
            if ((sector->sectorFlags & kSectorNoPortalVisibility) && !(sector->sectorFlags & kSectorVisible) &&
                Drawable(sector)) {
                sector->sectorFlags |= kSectorVisible;
                sector->DrawVisibleNodesUnflagged(&view);
            }
        }
        for (int i = 0; i < visibility->sectors.count; ++i) {
            CQSector* sector = visibility->sectors.entries[i].sector;
            if (sector != nullptr)
                sector->DrawVisibleNodesUnflagged(&view);
        }
        for (uint32_t i = 0; i < SectorCount(); ++i) {
            CQSector* sector = SectorAt(i);
            if (!Drawable(sector))
                continue;
            if (sector->stateUnion & kSectorHasSecondPass)
                sector->DrawSecondPassNodes(&view);
            if (sector->stateUnion & kSectorHasCrossSector)
                sector->DrawCrossSectorNodes(&view);
        }
    } else {
        for (uint32_t i = 0; i < SectorCount(); ++i) {
            CQSector* sector = SectorAt(i);
            if (!Drawable(sector))
                continue;
            sector->DrawAllNodes(&view);
            // Without portals a room counts as reached when its sector drew anything.
            const bool drawn = (sector->stateUnion & kSectorDrawnThisPass) != 0;
            for (uint32_t k = 0; k < sector->KindCount(kBehaviourKindRoom); ++k) {
                auto* room = static_cast<CQBehaviourRoom*>(sector->KindAt(kBehaviourKindRoom, k));
                room->roomFlags = drawn ? room->roomFlags | kRoomReached : room->roomFlags & ~kRoomReached;
            }
        }
    }
    if (!(worldFlags & kWorldKeepItemOrder))
        renderItems.needsSorting = 1;
    // The next viewport or eye computes its own visibility.
    worldFlags &= ~kWorldVisibilityPending;
}

void CQMode_World::DrawPasses()
{
    DrawWorldRenderItems(this, visibility);
}

void CQMode_World::DrawFrame()
{
    if (viewportMask == 0) {
        currentViewport = 0;
        phase = kWorldPhaseGather;
        GatherVisible();
        phase = kWorldPhaseDraw;
        DrawPasses();
        phase = kWorldPhaseIdle;
        return;
    }
    RenderPort& output = GetRenderPort();
    const bool stereo = output.OutputStereo() != 0;
    const int lastEye = stereo ? kSecondEye : 0;
    CQBehaviour* savedRoom = currentRoom;
    CQSector* savedSector = currentSector;
    for (int n = 0; n < kWorldViewports; ++n) {
        if (!(viewportMask & (1 << n)))
            continue;
        for (int eye = 0; eye <= lastEye; ++eye) {
            if (stereo)
                output.BeginOutputFrame(eye);
            currentViewport = n;
            phase = kWorldPhaseGather;
            GatherVisible();
            // The second eye sees what the first drew; it only gathers.
            if (eye != kSecondEye) {
                phase = kWorldPhaseDraw;
                DrawPasses();
            }
            phase = kWorldPhaseIdle;
            if (stereo)
                output.EndOutputFrame();
        }
    }
    currentRoom = savedRoom;
    currentSector = savedSector;
}

void CQMode_World::TrackCameraRoom()
{
    if (visibility == nullptr || g_currentCamera == nullptr)
        return;
    Vector3 now;
    g_currentCamera->GetPosition(&now);
    TrackWorldCameraRoom(this, visibility, now);
}
