// The sector's frame passes: conditions, the update pass with its dormancy rules, refresh,
// the simulation steps, transforms, the visibility passes that submit render items, the
// render tables of worlds with reflection planes, and the segment test against the
// sector's simulation worlds.

#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/render_pass.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/node_attachments.h"
#include "engine/world/render_items.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kListDrawnBit = 0x80;
constexpr uint32_t kRenderStageBits = 0x4 | 0x8 | 0x10 | 0x20 | 0x40;
constexpr uint32_t kDrawnStageBits = 0x4 | 0x8 | 0x10 | 0x20;
constexpr uint32_t kNodeStateTestsVisibility = 0x40;
// Rooms that keep their nodes out of the cross-sector pass.
constexpr uint32_t kRoomKeepsCrossSectorNodes = 0x10;
constexpr uint32_t kNodeStateSubmitRender = 0x800;
constexpr uint32_t kNodeOnlyInCurrentRoom = 0x2000000;
constexpr int kRenderStateCull = 7;
// Kinds whose first behaviour files its node in the render tables, in this order.
constexpr uint8_t kRenderTableKinds[] = {47, 13, 37, 28};

void SleepNode(CQWorldNode* node)
{
    if (node->Flags() & kNodeDormant)
        return;
    EachBehaviour(node, [](CQBehaviour* b) { b->SetDormant(true); });
    node->Flags() |= kNodeDormant;
}

void WakeNode(CQWorldNode* node)
{
    if (!(node->Flags() & kNodeDormant))
        return;
    EachBehaviour(node, [](CQBehaviour* b) { b->SetDormant(false); });
    node->Flags() &= ~kNodeDormant;
}

inline void PrefetchStreaming(const void* address)
{
    __builtin_prefetch(address, 0, 0);
}

uint32_t ViewportBit(const CQMode_World* world)
{
    return 1u << ((world != nullptr ? world->currentViewport : 0) & 31);
}

const CQBehaviourRoom* AsRoom(const CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->kind == kBehaviourKindRoom ? static_cast<const CQBehaviourRoom*>(behaviour)
                                                                         : nullptr;
}

// A room the last portal walk reached, with the view record it was given.
const CQBehaviourRoom* ReachedRoom(const CQBehaviour* behaviour)
{
    const CQBehaviourRoom* room = AsRoom(behaviour);
    return room != nullptr && (room->roomFlags & kRoomReached) ? room : nullptr;
}

const ViewRecord* RoomViewRecord(const CQMode_World* world, const CQBehaviourRoom* room)
{
    if (room == nullptr || world == nullptr || world->visibility == nullptr || room->viewRecord < 0 ||
        room->viewRecord >= kViewRecordCount)
        return nullptr;
    return &world->visibility->records[room->viewRecord];
}

bool InViewport(const CQWorldNode* node, uint32_t bit)
{
    const NodeRenderItem* item = node->RenderItem();
    return item != nullptr && (item->viewportMask & bit) != 0;
}

} // namespace

UpdateCullInputs CQSector::CullInputs() const
{
    UpdateCullInputs in;
    in.activeAndVisible = (sectorFlags & (kSectorActive | kSectorVisible)) == (kSectorActive | kSectorVisible);
    in.loaded = IsLoaded();
    in.current = world != nullptr && world->currentSector == this;
    in.currentRoom = world != nullptr ? world->currentRoom : nullptr;
    return in;
}

void CQSector::UpdateConditions(int32_t passKey)
{
    {
        SectorIterationScope scope(this);
        uint32_t index = 0;
        const CQBehaviour* previous = nullptr;
        while (CQBehaviour* behaviour = NextBehaviourOfKind(kBehaviourKindCondition, previous, &index)) {
            auto* condition = static_cast<ConditionBehaviourBase*>(behaviour);
            if (condition->enabled != 0 && condition->passKey == passKey)
                condition->UpdateCondition();
            previous = behaviour;
        }
    }
    phase = kWorldPhaseNodeUpdate;
}

void CQSector::RunSectorUpdateBatch(NodeBehaviourBlock* const* blocks, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i + 2 < count)
            PrefetchStreaming(blocks[i + 2]);
        if (i + 1 < count) {
            const NodeBehaviourBlock* next = blocks[i + 1];
            for (int e = 0; e < next->count; ++e) {
                if (next->flags[e] & kBlockSectorUpdateBit) {
                    PrefetchStreaming(next->behaviours[e]);
                    break;
                }
            }
        }
        blocks[i]->CallSectorUpdate();
    }
}

void CQSector::UpdateNodes()
{
    {
        SectorIterationScope scope(this);
        const UpdateCullInputs in = CullInputs();
        NodeBehaviourBlock* batch[kSectorUpdateBatch];
        int batched = 0;
        for (int list = 0; list < kSectorListCount; ++list) {
            if (!(ListStateUnion(list) & kNodeStateSectorUpdate))
                continue;
            for (CQWorldNode* node = IterateList(list, 0, 1); node != nullptr; node = IterateList(list, 1, 1)) {
                if (!(node->StateFlags() & kNodeStateSectorUpdate) || node->IsUpdateCulled(in)) {
                    SleepNode(node);
                    continue;
                }
                WakeNode(node);
                batch[batched++] = &node->Behaviours();
                if (batched == kSectorUpdateBatch) {
                    RunSectorUpdateBatch(batch, batched);
                    batched = 0;
                }
            }
        }
        RunSectorUpdateBatch(batch, batched);
    }
    phase = kWorldPhaseSectorUpdateBegin;
}

void CQSector::RefreshNodes()
{
    {
        SectorIterationScope scope(this);
        const UpdateCullInputs in = CullInputs();
        for (int list = 0; list < kSectorListCount; ++list) {
            if (!(ListStateUnion(list) & kNodeStateSectorRefresh))
                continue;
            for (CQWorldNode* node = IterateList(list, 0, 1); node != nullptr; node = IterateList(list, 1, 1)) {
                if ((node->StateFlags() & kNodeStateSectorRefresh) && !node->IsUpdateCulled(in))
                    node->SectorRefresh();
            }
        }
    }
    phase = kWorldPhaseLateSectorUpdate;
}

void CQSector::UpdateTransforms()
{
    {
        SectorIterationScope scope(this);
        for (int list = 0; list < kSectorListCount; ++list) {
            for (CQWorldNode* node = IterateList(list, 0, 1); node != nullptr;) {
                if (!(node->Flags() & kNodeStatic) && node->TransformField() != nullptr &&
                    (node->Attachment() == nullptr || !(node->StateFlags() & kNodeStateAttached))) {
                    if ((node->Flags() & kNodeEnabled) && !(node->Flags() & kNodeStatic))
                        node->UpdateTransform();
                }
                // A move can re-file nodes: a cursor that stays on this node or left the
                // sector ends the list.
                CQWorldNode* cursor = iterationCursor;
                if (cursor == nullptr || cursor->Handle() == node->Handle() || cursor->Sector() != this)
                    break;
                node = IterateList(list, 1, 1);
            }
        }
    }
    phase = kWorldPhasePostSectorUpdate;
}

template <typename F>
void CQSector::EachLiveSimulationObject(F f)
{
    const UpdateCullInputs in = CullInputs();
    for (uint32_t i = 0; i < KindCount(kBehaviourKindSimulationObject); ++i) {
        CQBehaviour* behaviour = KindAt(kBehaviourKindSimulationObject, i);
        if (!(behaviour->node->Flags() & kNodeEnabled))
            break;
        if (!behaviour->node->IsUpdateCulled(in))
            f(static_cast<SimulationObjectBase*>(behaviour));
    }
}

void CQSector::StepSimulationObjects()
{
    EachLiveSimulationObject([](SimulationObjectBase* object) { object->Step(); });
}

void CQSector::SyncSimulationObjects()
{
    EachLiveSimulationObject([](SimulationObjectBase* object) { object->SyncTransforms(); });
}

void CQSector::StepSimulations()
{
    const UpdateCullInputs in = CullInputs();
    for (uint32_t i = 0; i < KindCount(kBehaviourKindSimulation); ++i) {
        CQBehaviour* behaviour = KindAt(kBehaviourKindSimulation, i);
        if (!behaviour->node->IsUpdateCulled(in))
            static_cast<BehaviourSimulationBase*>(behaviour)->Step();
    }
}

void CQSector::SetDormant(int dormant)
{
    if (dormant == 1) {
        SectorIterationScope scope(this);
        for (int list = 0; list < kSectorListCount; ++list)
            for (CQWorldNode* node = IterateList(list, 0, 1); node != nullptr; node = IterateList(list, 1, 1))
                SleepNode(node);
    }
    if (dormant)
        sectorFlags |= kSectorDormant;
    else
        sectorFlags &= ~kSectorDormant;
}

void CQSector::SetListUnionBits(int list, uint32_t value, uint32_t mask)
{
    listStateUnions[list] = (listStateUnions[list] & ~mask) | (value & mask);
    if (world != nullptr)
        world->listsChanged = 1;
}

int CQSector::DrawNodeIfVisible(CQMode_World* owner, CQWorldNode* node, const Frustum* view, const void* viewRecord,
                                int8_t roomA, int8_t roomB)
{
    if ((node->Flags() & kNodeOnlyInCurrentRoom) && (owner == nullptr || node->Room() != owner->currentRoom)) {
        if (node->StateFlags() & kNodeStateTestsVisibility)
            node->StateFlags() &= ~kNodeStateVisible;
        return 0;
    }
    if (node->Flags() & kNodeDynamicBounds)
        node->UpdateBounds();
    if (node->StateFlags() & kNodeStateTestsVisibility) {
        const Vector3 eye = owner != nullptr ? owner->cameraPosition : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
        if (node->UpdateVisibility(view, eye, viewRecord))
            node->StateFlags() |= kNodeStateVisible;
        else
            node->StateFlags() &= ~kNodeStateVisible;
    }
    if ((node->StateFlags() & kNodeStateVisible) && (node->StateFlags() & kDrawnStageBits) && owner != nullptr) {
        owner->RegisterNodeRenderItems(node, roomA, roomB);
        return 1;
    }
    return 0;
}

void CQSector::DrawVisibleNodes(const Frustum* view, uint32_t mask, uint32_t value)
{
    SectorIterationScope scope(this);
    const uint32_t bit = ViewportBit(world);
    for (int list = 0; list < kSectorListCount; ++list) {
        listStateUnions[list] &= ~kListDrawnBit;
        if (world != nullptr)
            world->listsChanged = 1;
        if ((list & 1) == 0 || !(listStateUnions[list] & kRenderStageBits))
            continue;
        bool drawn = false;
        for (CQWorldNode* node = IterateList(list, 0, 0); node != nullptr; node = IterateList(list, 1, 0)) {
            const uint32_t state = node->StateFlags();
            if (!(node->Flags() & kNodeShown) || (node->Flags() & mask) != value || !(state & kRenderStageBits) ||
                !InViewport(node, bit) || !node->IsInCurrentPass())
                continue;
            if (state & kNodeStateTestsVisibility)
                node->StateFlags() &= ~kNodeStateVisible;
            if ((node->Flags() & kNodeOnlyInCurrentRoom) && (world == nullptr || node->Room() != world->currentRoom))
                continue;
            // The rooms the portal walk reached give the node its view records: its own room
            // first, then the room it renders in. A node in a room the walk did not reach is
            // drawn here only when it asks for the second pass.
            const CQBehaviourRoom* primary = ReachedRoom(node->Room());
            const NodeRenderItem* info = node->RenderItem();
            const CQBehaviourRoom* secondary =
                ReachedRoom(info != nullptr ? static_cast<CQBehaviour*>(info->room) : nullptr);
            if (primary == nullptr)
                std::swap(primary, secondary);
            if (primary == secondary)
                secondary = nullptr;
            const ViewRecord* primaryRecord = RoomViewRecord(world, primary);
            if (primaryRecord == nullptr || (state & kNodeStateSecondPass)) {
                if ((state & kNodeStateSecondPass) || node->Room() == nullptr)
                    drawn = DrawNodeIfVisible(world, node, view, nullptr, int8_t(-1), -1) != 0 || drawn;
                continue;
            }
            const ViewRecord* secondaryRecord = RoomViewRecord(world, secondary);
            const int8_t second = secondaryRecord != nullptr ? int8_t(secondary->viewRecord) : int8_t(-1);
            int shown = DrawNodeIfVisible(world, node, view, primaryRecord, int8_t(primary->viewRecord), second);
            if (shown == 0 && secondaryRecord != nullptr)
                shown = DrawNodeIfVisible(world, node, view, secondaryRecord, second, -1);
            drawn = shown != 0 || drawn;
        }
        if (drawn) {
            listStateUnions[list] |= kListDrawnBit;
            if (world != nullptr)
                world->listsChanged = 1;
            stateUnion |= kListDrawnBit;
        }
    }
}

void CQSector::DrawVisibleNodesUnflagged(const Frustum* view)
{
    DrawVisibleNodes(view, kNodeStatic, 0);
    phase = kWorldPhaseGather;
}

enum class OddListChoice { Draw, Skip, ResetThenSkip };

namespace {

OddListChoice SecondPassChoice(const CQWorldNode* node, uint32_t state)
{
    (void)node;
    return (state & kNodeStateSecondPass) ? OddListChoice::Draw : OddListChoice::Skip;
}

OddListChoice CrossSectorChoice(const CQWorldNode* node, uint32_t state)
{
    if (state & kNodeStateSecondPass)
        return OddListChoice::Skip;
    // A node whose own room the walk reached was drawn with that room.
    const CQBehaviourRoom* own = AsRoom(node->Room());
    if (own != nullptr && (own->roomFlags & (kRoomReached | kRoomKeepsCrossSectorNodes)))
        return OddListChoice::Skip;
    // Drawn only when the room it renders in was reached.
    const NodeRenderItem* info = node->RenderItem();
    const CQBehaviourRoom* renderRoom = info != nullptr ? AsRoom(static_cast<CQBehaviour*>(info->room)) : nullptr;
    if (renderRoom == nullptr || !(renderRoom->roomFlags & kRoomReached))
        return OddListChoice::ResetThenSkip;
    return OddListChoice::Draw;
}

} // namespace

void CQSector::DrawOddListNodes(const Frustum* view, uint32_t passFlag,
                                OddListChoice (*choose)(const CQWorldNode*, uint32_t))
{
    SectorIterationScope scope(this);
    const uint32_t bit = ViewportBit(world);
    for (int list = 1; list < kSectorListCount; list += 2) {
        const uint32_t listUnion = listStateUnions[list];
        if (!(listUnion & passFlag) || !(listUnion & kRenderStageBits))
            continue;
        bool drawn = false;
        for (CQWorldNode* node = IterateList(list, 0, 0); node != nullptr; node = IterateList(list, 1, 0)) {
            const uint32_t state = node->StateFlags();
            if (!(state & passFlag) || !(node->Flags() & kNodeShown) || !(state & kRenderStageBits) ||
                !InViewport(node, bit))
                continue;
            const OddListChoice choice = choose(node, state);
            if (choice == OddListChoice::Skip)
                continue;
            if (state & kNodeStateTestsVisibility)
                node->StateFlags() &= ~kNodeStateVisible;
            if (choice == OddListChoice::Draw)
                drawn = DrawNodeIfVisible(world, node, view, nullptr, int8_t(-1), -1) != 0 || drawn;
        }
        if (drawn) {
            SetListUnionBits(list, kListDrawnBit, kListDrawnBit);
            stateUnion |= kListDrawnBit;
        }
    }
}

void CQSector::DrawSecondPassNodes(const Frustum* view)
{
    DrawOddListNodes(view, kNodeStateSecondPass, SecondPassChoice);
}

void CQSector::DrawCrossSectorNodes(const Frustum* view)
{
    DrawOddListNodes(view, kNodeStateCrossSector, CrossSectorChoice);
}

void CQSector::DrawAllNodes(const Frustum* view)
{
    stateUnion &= ~kListDrawnBit;
    const uint32_t bit = ViewportBit(world);
    for (int list = 0; list < kSectorListCount; ++list) {
        if (!(listStateUnions[list] & kRenderStageBits))
            continue;
        listStateUnions[list] &= ~kListDrawnBit;
        bool drawn = false;
        for (CQNodeHandle at = FirstHandleInList(list, kNoNode, 0); !at.IsNone(); at = NextHandleInList(list, at)) {
            CQWorldNode* node = at.Resolve();
            if (node == nullptr)
                break;
            if (const NodeRenderItem* item = node->RenderItem()) {
                for (size_t offset = 0; offset < sizeof(NodeRenderItem); offset += 64)
                    PrefetchStreaming(reinterpret_cast<const char*>(item) + offset);
            }
            if ((node->Flags() & kNodeShown) && (node->StateFlags() & kRenderStageBits) && node->IsInCurrentPass() &&
                InViewport(node, bit))
                drawn = DrawNodeIfVisible(world, node, view, nullptr, int8_t(-1), -1) != 0 || drawn;
        }
        if (drawn) {
            SetListUnionBits(list, kListDrawnBit, kListDrawnBit);
            stateUnion |= kListDrawnBit;
        }
    }
    phase = kWorldPhaseGather;
}

void CQSector::FreeRenderTables()
{
    if (renderTables == nullptr)
        return;
    for (int t = 0; t < kSectorRenderTables; ++t)
        std::free(renderTables[t].entries);
    std::free(renderTables);
    renderTables = nullptr;
}

void CQSector::BuildRenderTables()
{
    FreeRenderTables();
    renderTables = static_cast<SectorRenderTable*>(std::calloc(kSectorRenderTables, sizeof(SectorRenderTable)));
    if (renderTables == nullptr)
        return;
    for (int sweep = 0; sweep < 2; ++sweep) {
        const bool filling = sweep == 1;
        for (int t = 0; t < kSectorRenderTables; ++t) {
            SectorRenderTable& table = renderTables[t];
            if (filling) {
                const int32_t total = table.count + spareRenderSlots;
                table.entries = total > 0 ? static_cast<CQWorldNode**>(std::calloc(size_t(total), sizeof(CQWorldNode*)))
                                          : nullptr;
            }
            table.count = 0;
        }
        for (uint8_t kind : kRenderTableKinds) {
            for (uint32_t i = 0; i < KindCount(kind); ++i) {
                CQBehaviour* behaviour = KindAt(kind, i);
                CQWorldNode* node = behaviour->node;
                if (node == nullptr || node->Behaviours().behaviours[0] != behaviour)
                    continue;
                const NodeRenderItem* item = node->RenderItem();
                if (item == nullptr || item->passMask <= 1)
                    continue;
                for (int t = 0; t < kSectorRenderTables; ++t) {
                    if (!(node->StateFlags() & (0x4u << t)))
                        continue;
                    SectorRenderTable& table = renderTables[t];
                    if (filling && table.entries != nullptr)
                        table.entries[table.count] = node;
                    ++table.count;
                }
            }
        }
    }
    // The spare slots wait, empty, at the end of each table for nodes that join later.
    for (int t = 0; t < kSectorRenderTables; ++t) {
        SectorRenderTable& table = renderTables[t];
        if (table.entries != nullptr)
            table.count += spareRenderSlots;
    }
}

void CQSector::AddToRenderTables(CQWorldNode* node)
{
    if (renderTables == nullptr)
        return;
    for (int t = 0; t < kSectorRenderTables; ++t) {
        SectorRenderTable& table = renderTables[t];
        if (!(node->StateFlags() & (0x4u << t)) || table.entries == nullptr)
            continue;
        for (int32_t i = table.count - 1; i >= 0; --i) {
            if (table.entries[i] == nullptr) {
                table.entries[i] = node;
                break;
            }
        }
    }
}

void CQSector::RemoveFromRenderTables(CQWorldNode* node)
{
    if (renderTables == nullptr)
        return;
    for (int t = 0; t < kSectorRenderTables; ++t) {
        SectorRenderTable& table = renderTables[t];
        if (!(node->StateFlags() & (0x4u << t)) || table.entries == nullptr)
            continue;
        for (int32_t i = table.count - 1; i >= 0; --i) {
            if (table.entries[i] != nullptr && table.entries[i]->Handle() == node->Handle()) {
                table.entries[i] = nullptr;
                break;
            }
        }
    }
}

void CQSector::DrawRenderTables(const Frustum* view, int propRenderState, RenderTableFilter filter, void* filterData)
{
    bdSetRenderMode(1, 0);
    bdResetObjectMatrix();
    int lockHeld = 0;
    if (renderTables != nullptr) {
        const RenderCallbackPassState& pass = CurrentRenderCallbackPass();
        for (int t = 0; t < kSectorRenderTables; ++t) {
            const SectorRenderTable& table = renderTables[t];
            if (table.entries == nullptr)
                continue;
            for (int32_t i = table.count - 1; i >= 0; --i) {
                CQWorldNode* node = table.entries[i];
                if (node == nullptr || !node->IsInCurrentPass() || !(node->Flags() & kNodeShown) ||
                    node == pass.excludedNode)
                    continue;
                DrawTableNode(node, t, view, propRenderState, &lockHeld, filter, filterData);
            }
        }
    }
    if (lockHeld) {
        bdUnlockRenderState(kRenderStateCull);
        bdPopRenderState(kRenderStateCull);
    }
}

void CQSector::DrawTableNode(CQWorldNode* node, int table, const Frustum* view, int propRenderState, int* lockHeld,
                             RenderTableFilter filter, void* filterData)
{
    NodeRenderItem* item = node->RenderItem();
    const uint32_t state = node->StateFlags();
    const bool tests = (state & kNodeStateTestsVisibility) != 0 && item != nullptr;
    uint8_t remembered = 0;
    if (tests) {
        remembered = item->visibility;
        const bool testedBefore = (table != 0 && (state & 0x4)) || (table == 2 && (state & 0x8));
        if (testedBefore) {
            item->visibility = item->keptVisibility;
            if (item->visibility == 0)
                return;
        } else {
            WorldRenderCallback* filterObject = CurrentRenderCallbackPass().filter;
            if (filterObject != nullptr && !filterObject->AcceptsNode(node))
                return;
            const int savedView = g_renderPassMode;
            g_renderPassMode = 0;
            const Vector3 eye = world != nullptr ? world->cameraPosition : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
            node->UpdateVisibility(view, eye, nullptr);
            g_renderPassMode = savedView;
            item->keptVisibility = item->visibility;
            if (item->visibility == 0) {
                item->visibility = remembered;
                return;
            }
        }
    } else if (!(state & kNodeStateVisible)) {
        return;
    }
    if (propRenderState) {
        const bool hasProp = (state & kNodeStateProp) != 0;
        if (*lockHeld && !hasProp) {
            bdUnlockRenderState(kRenderStateCull);
            bdPopRenderState(kRenderStateCull);
            *lockHeld = 0;
        } else if (!*lockHeld && hasProp) {
            bdPushRenderState(kRenderStateCull, 1, 0);
            bdLockRenderState(kRenderStateCull);
            *lockHeld = 1;
        }
    }
    bdSetRenderMode(1, 0);
    bdResetObjectMatrix();
    if (state & kNodeStateSubmitRender)
        node->Behaviours().CallSubmitRender();
    if (filter == nullptr || filter(node, filterData) != 0) {
        const int savedView = g_renderPassMode;
        g_renderPassMode = 0;
        void* viewArg = const_cast<Frustum*>(view);
        if (table == 0)
            node->Behaviours().CallDrawStage0(viewArg);
        else if (table == 1)
            node->Behaviours().CallDrawStage1(viewArg);
        else
            node->Behaviours().CallDrawStage2(viewArg);
        g_renderPassMode = savedView;
    }
    if (tests)
        item->visibility = remembered;
}

void CQSector::CreateCollisionNode(CQMode_World* owner)
{
    if (owner == nullptr || KindCount(kBehaviourKindSimulationObject) == 0 || KindCount(kBehaviourKindSimulation) != 0)
        return;
    CQSector* first = owner->firstSector;
    if (first == nullptr || first->KindCount(kBehaviourKindSimulation) == 0 || owner->SectorCount() <= 2)
        return;
    ReleaseCollisionNode();
    auto* tree = static_cast<BehaviourSimulationBase*>(first->KindAt(kBehaviourKindSimulation, 0));
    collisionNode = tree->AddSectorCollisionNode(this);
    collisionTree = collisionNode != -1 ? tree : nullptr;
}

void CQSector::ReleaseCollisionNode()
{
    if (collisionNode == -1)
        return;
    if (collisionTree != nullptr)
        collisionTree->RemoveSectorCollisionNode(collisionNode);
    collisionNode = -1;
    collisionTree = nullptr;
}

int CQSector::CollideSegment(const Vector3& start, const Vector3& segment, SimQueryParams* query,
                             SimRayCallback* callback, void* callbackData, CQWorldNode* ignored)
{
    const uint32_t count = KindCount(kBehaviourKindSimulation);
    if (count == 0)
        return 0;
    Vector3 remaining = segment;
    SimulationObjectBase* ignoredObject = AsSimulationObject(ignored != nullptr ? ignored->SimulationObject() : nullptr);
    if (ignoredObject != nullptr)
        ignoredObject->SetCollisionSuspended(true);
    int result = 0;
    // The share of the whole segment that the shortened segment still covers.
    float scale = 1.0f;
    for (uint32_t i = 0; i < count; ++i) {
        auto* simulation = static_cast<BehaviourSimulationBase*>(KindAt(kBehaviourKindSimulation, i));
        // The ignored node's collision carries the exclusion bit: the query ignores it by that.
        const uint32_t savedIgnore = query->ignore;
        query->ignore |= kSimQueryExcluded;
        const int hit = simulation->RayTest(start, remaining, query, callback, callbackData);
        query->ignore = savedIgnore;
        if (hit == 0)
            continue;
        result = hit;
        if ((query->flags & kSimQueryNearest) && query->contacts != nullptr) {
            const float local = query->contacts[0].fraction;
            query->contacts[0].fraction = local * scale;
            scale *= local;
            remaining.x *= local;
            remaining.y *= local;
            remaining.z *= local;
        }
    }
    if (ignoredObject != nullptr)
        ignoredObject->SetCollisionSuspended(false);
    return result;
}
