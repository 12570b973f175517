// The visibility pass from the camera's room and the layered draw of the render items.

#include "engine/world/world_frame.h"

#include "display/views/views.h"
#include "engine/animation/actor_draw.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/actor_runs.h"
#include "engine/animation/render_pass.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_context.h"
#include "engine/core/frame_loop.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/render_hooks.h"
#include "engine/core/task_pools.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/light_set.h"
#include "engine/world/node_behaviour_block.h"
#include "engine/world/node_referencing.h"
#include "engine/world/overlay_set_draw_hooks.h"
#include "engine/world/reflection_planes.h"
#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/sort.h"
#include "platform/kernel/tasks/task_pool.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The ambient light of an item's room when the room has its own, else of its sector when
// that has its own, else of the world's first sector.
void SetItemAmbient(const CQMode_World* world, const CQSector* sector, const CQBehaviour* room)
{
    const uint8_t* ambient = nullptr;
    if (room != nullptr && room->kind == kBehaviourKindRoom &&
        (static_cast<const CQBehaviourRoom*>(room)->roomFlags & kRoomOwnAmbient))
        ambient = static_cast<const CQBehaviourRoom*>(room)->ambient;
    else if (sector != nullptr && (sector->sectorFlags & kSectorOwnAmbient))
        ambient = sector->ambient;
    else if (world->firstSector != nullptr)
        ambient = world->firstSector->ambient;
    if (ambient != nullptr)
        GetLightPort().SetAmbientLight(ambient[0], ambient[1], ambient[2]);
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

// Set on the thread that runs a world's static-visibility task while it runs.
thread_local CQMode_World* t_staticVisibilityWorld = nullptr;

// The task's work: the world's visibility pass from what the main thread captured.
void RunStaticVisibility(TaskBlock* block)
{
    auto* world = reinterpret_cast<CQMode_World*>(block->userValue1);
    WorldVisibility* visibility = world->visibility;
    if (visibility == nullptr)
        return;
    t_staticVisibilityWorld = world;
    world->SectorSummaryFlags();
    ComputeWorldVisibility(world, visibility, visibility->task.view, visibility->task.camera,
                           visibility->task.frameCounter);
    t_staticVisibilityWorld = nullptr;
}

// The caller yields this many times after starting the pool, waking its workers each time.
constexpr int kStartYields = 6;

} // namespace

int g_drawingQueuedActors = 0;

CQMode_World* StaticVisibilityTaskWorld()
{
    return t_staticVisibilityWorld;
}

TaskRecord* CreateStaticVisibilityTask(CQMode_World* world)
{
    TaskRecord* task = bkCreateTask(kVisibilityTaskPool, 0);
    if (task == nullptr)
        return nullptr;
    task->execute = RunStaticVisibility;
    task->block.userValue1 = reinterpret_cast<uintptr_t>(world);
    return task;
}

void ComputeWorldVisibility(CQMode_World* world, WorldVisibility* visibility, const Frustum& view,
                            const PortalCamera& camera, int frameCounter)
{
    visibility->sectors.count = 0;
    visibility->recordCount = 0;
    world->frameTag = frameCounter & 0x7;
    // The static-visibility task finds the flag set by the main thread and leaves the word alone.
    if (!(world->worldFlags & kWorldVisibilityPending))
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
    const bool lit = (world->currentPass == nullptr || (world->currentPass->flags & kRenderPassLit)) &&
                     world->lightManagement != kLightsPerNode;
    const CQSector* lastSector = nullptr;
    const CQBehaviour* lastRoom = nullptr;
    for (int32_t i = 0; list.items != nullptr && i < list.count; ++i) {
        const RenderItem& item = list.items[i];
        if (!ItemLive(item, world->frameTag) || item.node == nullptr ||
            int((item.flags >> kRenderItemViewportShift) & 0xF) != world->currentViewport)
            continue;
        callbacks.EnterLayer(int(int8_t(item.layer)));
        if (lit && (item.node->Sector() != lastSector || item.node->Room() != lastRoom)) {
            lastSector = item.node->Sector();
            lastRoom = item.node->Room();
            SetItemAmbient(world, lastSector, lastRoom);
        }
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
    // The stored position is the eye the sector passes fade and cull by: without a current
    // room (a world without rooms) there is no walk to keep it for, and it follows the camera.
    if (world->currentRoom == nullptr || world->currentRoom->kind != kBehaviourKindRoom) {
        world->cameraPosition = {now.x, now.y, now.z, 1.0f};
        return;
    }
    if (!(world->worldFlags & kWorldCameraRoomTracking))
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
            CQBehaviourRoom* beyond = p->SegmentCrossing(p0, now, room, &at);
            if (beyond == nullptr)
                continue;
            CQSector* farSector = beyond->Sector();
            if ((p->portalFlags & kPortalNeedsLoadedSector) && farSector != world->currentSector &&
                !(farSector != nullptr && farSector->IsLoaded()))
                continue;
            visibility->lastCrossedPortal = p;
            ChangeCurrentRoom(world, beyond);
            room = beyond;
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

bool CQMode_World::CanStartVisibility()
{
    return visibility != nullptr && staticVisibilityTask != nullptr && renderItems.items != nullptr &&
           !(worldFlags & kWorldVisibilityPending) &&
           bkIsTaskPoolOpen(kVisibilityTaskPool) && bkIsTaskPoolDone(kVisibilityTaskPool);
}

CQMode_World* CQMode_World::StartStaticVisibility()
{
    if (!CanStartVisibility())
        return nullptr;
    bdSetRenderMode(1, 0);
    bdResetObjectMatrix();
    if (cameraContext != nullptr)
        cameraContext->Apply();
    if (displayContext != nullptr)
        displayContext->Apply(0);
    // The task reads no display state: the view is taken here.
    StaticVisibilityWork& work = visibility->task;
    work.view = DisplayView();
    work.camera = PortalCameraFromDisplay();
    work.frameCounter = int(bkGetFrameCounter());
    // Each item the pass appends tells its node once, and every instance it puts in a pass
    // passes through a node with an item: the item capacity bounds both lists.
    const uint32_t room = uint32_t(renderItems.capacity) * kRenderItemKinds;
    work.addedItems.Clear();
    work.passedActors.Clear();
    if (work.addedItems.Capacity() < room)
        work.addedItems.Reserve(room);
    if (work.passedActors.Capacity() < room)
        work.passedActors.Reserve(room);
    currentViewport = 0;
    worldFlags |= kWorldVisibilityPending;
    staticVisibilityTask->block.userValue1 = reinterpret_cast<uintptr_t>(this);
    if (bkAddTaskToSlot(staticVisibilityTask, 0, 0) == 0 || bkStartTaskPool(kVisibilityTaskPool, 1, 0) == 0) {
        bkUnlinkTask(staticVisibilityTask, 0, 1);
        worldFlags &= ~kWorldVisibilityPending;
        return nullptr;
    }
    for (int i = 0; i < kStartYields; ++i) {
        Sleep(0);
        bkWakeWorkers(bkGetWorkerManager(), 1);
    }
    return this;
}

void CQMode_World::FinishStaticVisibility()
{
    if (staticVisibilityTask == nullptr)
        return;
    while (bkIsTaskPoolOpen(kVisibilityTaskPool) && !bkIsTaskPoolDone(kVisibilityTaskPool)) {
        if (bkGetTaskPoolState(kVisibilityTaskPool) != 0)
            Sleep(0);
    }
    bkUnlinkTask(staticVisibilityTask, 0, 1);
    if (visibility == nullptr)
        return;
    StaticVisibilityWork& work = visibility->task;
    for (uint32_t i = 0; i < work.addedItems.Count(); ++i) {
        const AddedRenderItem added = work.addedItems[i];
        EachBehaviour(added.node, [&added](CQBehaviour* b) { b->OnRenderItemAdded(added.kind); });
    }
    work.addedItems.Clear();
}

void CQMode_World::QueueTaskActors()
{
    if (visibility == nullptr)
        return;
    CQArray<PassedActor, ArrayAllocDefaultHeap>& passed = visibility->task.passedActors;
    const int savedPass = g_renderPassMode;
    for (uint32_t i = 0; i < passed.Count(); ++i) {
        g_renderPassMode = passed[i].pass;
        QueueActorForPass(passed[i].actor);
    }
    g_renderPassMode = savedPass;
    passed.Clear();
}

void CQMode_World::GatherVisible()
{
    if (renderItems.items == nullptr || visibility == nullptr)
        return;
    // The last view's fading instances go; the static-visibility task's, found for this
    // view, are queued after the flush.
    FlushQueuedActors();
    QueueTaskActors();
    bdSetRenderMode(1, 0);
    bdResetObjectMatrix();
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
        // The portal walk marked the sectors it reached as visible.
        for (int i = 0; i < visibility->sectors.count; ++i) {
            CQSector* sector = visibility->sectors.entries[i].sector;
            if (sector != nullptr)
                sector->DrawVisibleNodesUnflagged(&view);
        }
        // A sector drawn above, whole or through its rooms, takes no second-pass or
        // cross-sector draw: only the sectors left unseen lend their odd nodes to the view.
        for (uint32_t i = 0; i < SectorCount(); ++i) {
            CQSector* sector = SectorAt(i);
            if (!Drawable(sector) || (sector->sectorFlags & kSectorVisible))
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
    UpdateWorldPlacements(this, &view);
    if (!(worldFlags & kWorldKeepItemOrder))
        renderItems.needsSorting = 1;
    if (lightManagement == kLightsPerNode && lightSet != nullptr) {
        worldFlags &= ~kWorldLightsValid;
        GatherLights(nullptr, lightSet, kAllLightGroups, &view);
        UpdateGlobalLightsForNode(nullptr);
        GetAmbientColour(nullptr, ambientColour);
        GetLightPort().SetAmbientLight(ambientColour[0], ambientColour[1], ambientColour[2]);
    }
    // The next viewport or eye computes its own visibility.
    worldFlags &= ~kWorldVisibilityPending;
}

void CQMode_World::DrawPasses()
{
    if (renderPasses.Count() == 0) {
        currentPass = nullptr;
        DrawWorldRenderItems(this, visibility);
        return;
    }
    for (uint32_t i = 0; i < renderPasses.Count(); ++i) {
        if (!(renderPasses[i].flags & kRenderPassDrawn))
            continue;
        currentPass = &renderPasses[i];
        currentPassIndex = uint8_t(i);
        if (IsPassEnabled()) {
            DrawWorldRenderItems(this, visibility);
            EndPass();
        }
    }
    currentPassIndex = 0;
    currentPass = nullptr;
}

void CQMode_World::DrawFrame()
{
    RenderPort& output = GetRenderPort();
    const bool stereo = output.OutputStereo() != 0;
    // A stereo display draws viewport 0 once per eye even when no viewport is in use.
    const int32_t mask = viewportMask != 0 ? viewportMask : (stereo ? 1 : 0);
    if (mask == 0) {
        currentViewport = 0;
        phase = kWorldPhaseGather;
        GatherVisible();
        CollectVisibleActors();
        phase = kWorldPhaseDraw;
        DrawPasses();
        DrawOverlaySets();
        phase = kWorldPhaseIdle;
        return;
    }
    const int lastEye = stereo ? kSecondEye : 0;
    CQBehaviour* savedRoom = currentRoom;
    CQSector* savedSector = currentSector;
    for (int n = 0; n < kWorldViewports; ++n) {
        if (!(mask & (1 << n)))
            continue;
        const WorldViewport& viewport = viewports[n];
        CQCamera* camera = ViewportCamera(n);
        for (int eye = 0; eye <= lastEye; ++eye) {
            if (stereo)
                output.SetEye(eye, viewport.displayContext, camera);
            if (camera != nullptr)
                g_currentCamera = camera;
            currentViewport = n;
            UpdateViewport(n, g_currentCamera, 0);
            // The viewport's camera decides the room and sector it sees from.
            currentRoom = viewport.room != nullptr ? viewport.room : savedRoom;
            currentSector = viewport.room != nullptr ? viewport.room->Sector() : savedSector;
            phase = kWorldPhaseGather;
            GatherVisible();
            // The second eye sees what the first drew; it only gathers.
            if (eye != kSecondEye) {
                CollectVisibleActors();
                phase = kWorldPhaseDraw;
                DrawPasses();
                DrawOverlaySets();
            }
            phase = kWorldPhaseIdle;
            if (stereo)
                output.EndOutputFrame();
        }
    }
    currentRoom = savedRoom;
    currentSector = savedSector;
}

void CQMode_World::DrawOverlaySets()
{
    GetOverlaySetDrawPort().DrawOverlaySets(this);
}

void CQMode_World::VisitDrawnOverlaySets(OverlaySetVisitor visit, void* user)
{
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        if (!Drawable(sector))
            continue;
        for (uint32_t k = 0; k < sector->KindCount(kBehaviourKindOverlaySet); ++k) {
            CQBehaviour* set = sector->KindAt(kBehaviourKindOverlaySet, k);
            const CQWorldNode* node = set->node;
            if (node != nullptr && !node->IsNone() && (node->Flags() & kNodeShown) != 0 &&
                (node->Flags() & kNodeEnabled) != 0)
                visit(set, user);
        }
    }
}

void CQMode_World::TrackCameraRoom()
{
    if (visibility == nullptr || g_currentCamera == nullptr)
        return;
    Vector3 now;
    g_currentCamera->GetPosition(&now);
    TrackWorldCameraRoom(this, visibility, now);
}

void CQMode_World::QueueActorForPass(CQActorInstance* actor)
{
    const int pass = KeptRenderPass();
    if (actor == nullptr || pass < 0)
        return;
    if (StaticVisibilityTaskWorld() == this && visibility != nullptr) {
        // Off the main thread: the queue and the reference count are the main thread's.
        CQArray<PassedActor, ArrayAllocDefaultHeap>& passed = visibility->task.passedActors;
        if (passed.Count() < passed.Capacity())
            passed.PushBack(PassedActor{actor, pass});
        else
            actor->SetCurrentPassFlag(0);  // not queued, so not marked as queued either
        return;
    }
    if (IsActorQueued(actor))
        return;
    ActorPassQueue& queue = actorQueues[pass];
    if (queue.tail != nullptr)
        queue.tail->passLinks[pass] = actor;
    else
        queue.head = actor;
    queue.tail = actor;
    ++queue.count;
    actor->AddRef();
}

bool CQMode_World::IsActorQueued(const CQActorInstance* actor) const
{
    const int pass = KeptRenderPass();
    if (actor == nullptr || pass < 0)
        return false;
    return actor->passLinks[pass] != nullptr || actorQueues[pass].tail == actor;
}

void CQMode_World::FlushQueuedActors()
{
    const int pass = KeptRenderPass();
    if (pass < 0)
        return;
    ActorPassQueue& queue = actorQueues[pass];
    CQActorInstance* actor = queue.head;
    queue = ActorPassQueue{};
    while (actor != nullptr) {
        CQActorInstance* next = actor->passLinks[pass];
        actor->SetCurrentPassFlag(0);
        actor->passLinks[pass] = nullptr;
        actor->Release();
        actor = next;
    }
}

void CQMode_World::RemoveQueuedActor(CQActorInstance* actor)
{
    const int pass = KeptRenderPass();
    if (actor == nullptr || pass < 0 || !IsActorQueued(actor))
        return;
    ActorPassQueue& queue = actorQueues[pass];
    CQActorInstance* previous = nullptr;
    for (CQActorInstance* at = queue.head; at != nullptr; previous = at, at = at->passLinks[pass]) {
        if (at != actor)
            continue;
        CQActorInstance* next = actor->passLinks[pass];
        if (previous != nullptr)
            previous->passLinks[pass] = next;
        else
            queue.head = next;
        if (queue.tail == actor)
            queue.tail = previous;
        --queue.count;
        actor->passLinks[pass] = nullptr;
        actor->SetCurrentPassFlag(0);
        actor->Release();
        return;
    }
}

namespace {

void DrawQueuedActor(CQActorInstance* actor, QueuedActorFunction function, void* user)
{
    CQWorldNode* node = actor->worldNode;
    if (node == nullptr || !(node->StateFlags() & kNodeStateProp))
        return;
    CQBehaviour* prop = node->GetBehaviour(kBehaviourKindProp);
    if (prop == nullptr)
        return;
    if (function != nullptr)
        function(actor, user);
    prop->DrawStage2(nullptr);
}

} // namespace

void CQMode_World::ForEachQueuedActor(QueuedActorFunction function, void* user)
{
    const int pass = KeptRenderPass();
    if (pass < 0 || actorQueues[pass].head == nullptr)
        return;
    // Sort keys carry an index into the local array: the instances' addresses do not fit.
    CQActorInstance* sorted[kSortedQueuedActors];
    SortPair pairs[kSortedQueuedActors];
    int collected = 0;
    CQActorInstance* actor = actorQueues[pass].head;
    for (int walked = 0; actor != nullptr && walked < kSortedQueuedActors; ++walked, actor = actor->passLinks[pass]) {
        CQWorldNode* node = actor->worldNode;
        const NodeRenderItem* info = node != nullptr ? node->RenderItem() : nullptr;
        if (info == nullptr || !(node->Flags() & kNodeRenderable))
            continue;
        uint32_t key = 0;
        static_assert(sizeof key == sizeof info->viewDepth);
        std::memcpy(&key, &info->viewDepth, sizeof key);
        sorted[collected] = actor;
        pairs[collected] = SortPair{key, uint32_t(collected)};
        ++collected;
    }
    if (collected == 0)
        return;
    bkSortPairs(pairs, pairs + collected - 1, bkPairKey(pairs[0]));
    // Fading instances draw their translucent mode alone: the alpha parts wait for the
    // library's own alpha draw.
    g_drawingQueuedActors = 1;
    bSetActorDrawAllGroups(0);
    // The rest of the queue, beyond the sorted part, in queue order.
    for (; actor != nullptr; actor = actor->passLinks[pass])
        DrawQueuedActor(actor, function, user);
    for (int i = collected - 1; i >= 0; --i)
        DrawQueuedActor(sorted[pairs[i].value], function, user);
    g_drawingQueuedActors = 0;
    bSetActorDrawAllGroups(1);
}

namespace {

// "Actor Prep": each listed model is prepared and leaves the list's mark.
void PrepareListedActors(void* first, int count, int, uintptr_t, uintptr_t)
{
    auto** actors = static_cast<CQActorInstance**>(first);
    for (int i = 0; i < count; ++i) {
        actors[i]->PrepareActor(0, 1);
        actors[i]->stateFlags &= ~kInstInActorPrep;
    }
}

// "Animation Update Eval Blend Prep": each listed model's animation step.
void AnimateListedActors(void* first, int count, int, uintptr_t stepBits, uintptr_t)
{
    const uint32_t bits = uint32_t(stepBits);
    float step = 0.0f;
    std::memcpy(&step, &bits, sizeof step);
    auto* entries = static_cast<DeferredAnimation*>(first);
    for (int i = 0; i < count; ++i) {
        if (entries[i].animate != nullptr)
            entries[i].animate(entries[i].owner);
        else
            entries[i].instance->AnimateActor(step);
    }
}

// A deferred step costs about its actor's nodes; an owner's own step counts as one.
uint32_t AnimationWeight(const void* item)
{
    const auto* entry = static_cast<const DeferredAnimation*>(item);
    if (entry->animate != nullptr || entry->instance == nullptr || entry->instance->actor == nullptr)
        return 1;
    const int nodes = GetActorLibrary().ActorNodeCount(entry->instance->actor);
    return nodes > 0 ? uint32_t(nodes) : 1;
}

// Each item is a run of the list whose base rides in the second user value.
void AnimateListedRuns(void* first, int count, int, uintptr_t stepBits, uintptr_t list)
{
    auto* runs = static_cast<ItemRun*>(first);
    auto* entries = reinterpret_cast<DeferredAnimation*>(list);
    for (int i = 0; i < count; ++i)
        AnimateListedActors(entries + runs[i].first, runs[i].count, int(sizeof(DeferredAnimation)), stepBits, 0);
}

// The list handed to the pool as one run of actors of about equal nodes per runner (the
// workers and the calling thread): a task per actor costs more in hand-offs than it shares.
void AnimateList(DeferredAnimation* entries, int count, uintptr_t stepBits)
{
    ItemRun runs[kMaxWorkers + 1];
    const int runners = std::min(bkCountWorkers(bkGetWorkerManager()) + 1, kMaxWorkers + 1);
    const int made = bSplitIntoEvenRuns(entries, count, int(sizeof(DeferredAnimation)), AnimationWeight, runners, runs);
    if (made > 0)
        bkSubmitTask(kMainTaskPool, runs, made, int(sizeof(ItemRun)), AnimateListedRuns, stepBits,
                     reinterpret_cast<uintptr_t>(entries), 1, nullptr);
}

// The animation task records run once each before the frame's animation job, the calling
// thread helping their pools; each is taken back at once, since a record left queued would
// run again with the next pass of its pool and a pool with queued records runs a job on
// the caller alone.
void RunAnimationTasks(TaskRecord* const* tasks, int count)
{
    int started[kWorldAnimationTasks];
    int startedCount = 0;
    for (int i = 0; i < count; ++i) {
        if (bkAddTaskToSlot(tasks[i], 0, 0) == 0)
            continue;
        bool known = false;
        for (int k = 0; k < startedCount; ++k)
            known = known || started[k] == tasks[i]->pool;
        if (!known)
            started[startedCount++] = tasks[i]->pool;
    }
    for (int k = 0; k < startedCount; ++k) {
        const int pool = started[k];
        if (bkStartTaskPool(pool, 1, 1) == 0)
            continue;
        while (bkIsTaskPoolOpen(pool) && !bkIsTaskPoolDone(pool)) {
            if (bkGetTaskPoolState(pool) != 0)
                Sleep(0);
        }
    }
    for (int i = 0; i < count; ++i)
        bkUnlinkTask(tasks[i], 0, 1);
}

} // namespace

void CQMode_World::CollectVisibleActors()
{
    RenderItemList& list = renderItems;
    for (int32_t i = list.items != nullptr ? list.count - 1 : -1; i >= 0; --i) {
        const RenderItem& item = list.items[i];
        CQWorldNode* node = item.node;
        if (node == nullptr || !ItemLive(item, frameTag))
            continue;
        EachBehaviour(node, [this, node](CQBehaviour* b) {
            if (b->kind != kBehaviourKindProp)
                return;
            CQActorInstance* actor = static_cast<PropBehaviourBase*>(b)->model;
            if (actor == nullptr)
                return;
            if (node->Attachment() != nullptr || !(actor->stateFlags & kInstTransformCopied))
                actor->SyncTransform(0, 0);
            // A node its sector does not update keeps no copied transform for a moving model.
            if (!(node->StateFlags() & kNodeStateSectorUpdate) &&
                (actor->stateFlags & (kInstTransformDirtyOnce | kInstTransformDirty)))
                actor->stateFlags &= ~kInstTransformCopied;
            if ((actor->stateFlags & (kInstPrepared | kInstInActorPrep)) ||
                actorPrepList.Count() >= actorPrepList.Capacity())
                return;
            actorPrepList.PushBack(actor);
            actor->stateFlags |= kInstInActorPrep;
        });
    }
    if (actorPrepList.Count() > 0)
        ActorPrep();
    if (worldFlags & kWorldHasReflectionPlanes)
        RenderReflectionPlanes(this);
}

void CQMode_World::ActorPrep()
{
    if (actorPrepList.Count() > 0)
        bkSubmitTask(kMainTaskPool, &actorPrepList[0], int(actorPrepList.Count()), int(sizeof(CQActorInstance*)),
                     PrepareListedActors, 0, 0, 1, nullptr);
    if (posePairs.Count() > 0) {
        for (uint32_t i = 0; i < posePairs.Count(); ++i)
            if (posePairs[i].source != nullptr)
                posePairs[i].target->CopyPoseFrom(posePairs[i].source, 0, 1);
        for (uint32_t i = 0; i < posePairs.Count(); ++i)
            PrepareListedActors(&posePairs[i].target, 1, int(sizeof(CQActorInstance*)), 0, 0);
        posePairs.Clear();
    }
    actorPrepList.Clear();
}

int CQMode_World::AddAnimationTask(TaskRecord* task)
{
    if (task == nullptr || animationTaskCount >= kWorldAnimationTasks)
        return 0;
    animationTasks[animationTaskCount++] = task;
    return 1;
}

void CQMode_World::AnimationPrep()
{
    if (animationTaskCount > 0 || animationList.Count() > 0) {
        RunAnimationTasks(animationTasks, animationTaskCount);
        const float step = g_frameStepSixtieths;
        uint32_t bits = 0;
        std::memcpy(&bits, &step, sizeof bits);
        if (animationList.Count() > 0)
            AnimateList(&animationList[0], int(animationList.Count()), bits);
        // What the step left for the main thread, in list order. An owner's finish step is
        // its model update, which hands over the actor's events itself.
        for (uint32_t i = 0; i < animationList.Count(); ++i) {
            const DeferredAnimation& entry = animationList[i];
            if (entry.finish != nullptr) {
                entry.finish(entry.owner);
                continue;
            }
            if (entry.animate == nullptr && entry.instance->actor != nullptr)
                entry.instance->FinishAnimation(step);
            entry.instance->FlushAnimationEvents();
        }
        animationList.Clear();
    }
    if (actorPrepList.Count() > 0 || posePairs.Count() > 0)
        ActorPrep();
}

int CQMode_World::DeferAnimation(CQActorInstance* instance)
{
    return DeferAnimation(DeferredAnimation{instance, nullptr, nullptr, nullptr});
}

int CQMode_World::DeferAnimation(const DeferredAnimation& entry)
{
    if (entry.instance == nullptr || animationList.Count() >= animationList.Capacity())
        return 0;
    animationList.PushBack(entry);
    return 1;
}

int CQMode_World::AddPosePair(CQActorInstance* target, CQActorInstance* source)
{
    if (target == nullptr || posePairs.Count() >= posePairs.Capacity())
        return 0;
    posePairs.PushBack(PosePair{target, source});
    return 1;
}
