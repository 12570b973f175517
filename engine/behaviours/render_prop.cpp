#include "engine/behaviours/render_prop.h"

#include "engine/registry/class_registry.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/vector.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>

namespace {

// The class the render prop replaced behind the prop's name.
struct PlainPropClass {
    bool saved = false;
    uint32_t instanceSize = 0;
    uint32_t flag = 0;
    uint32_t alignment = 0;
    BehaviourCreateFn create = nullptr;
    BehaviourConstructFn construct = nullptr;
};
PlainPropClass g_plainProp;

bool NodeShown(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() && (node->Flags() & kNodeShown) != 0;
}

AABox NodeWorldBox(const CQWorldNode* node)
{
    float corners[6];
    node->GetWorldBounds(corners);
    AABox box;
    box.min = {corners[0], corners[1], corners[2], 0.0f};
    box.max = {corners[3], corners[4], corners[5], 0.0f};
    return box;
}

SpatialTreeNode* RoomTree(CQBehaviour* room)
{
    return room != nullptr && room->kind == kBehaviourKindRoom ? static_cast<CQBehaviourRoom*>(room)->spatialTree
                                                               : nullptr;
}

} // namespace

void RenderViewRecord::SetFrom(const Vector3& cameraPosition, const Vector3& viewDirection, float scale)
{
    plane = {viewDirection.x, viewDirection.y, viewDirection.z, -bVector3Dot(viewDirection, cameraPosition)};
    position = cameraPosition;
    cameraWord = 0.0f;
    projectionScale = scale;
}

bool PartRangePasses(const DepthRange& range, const AABox& box, const RenderViewRecord& view)
{
    if (range.kind != kDepthRangeProjectedSize && range.kind != kDepthRangeDistance)
        return true;
    const Vector3 half = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                          (box.max.z - box.min.z) * 0.5f, 0.0f};
    const Vector3 centre = {box.min.x + half.x, box.min.y + half.y, box.min.z + half.z, 1.0f};
    const float distance = std::sqrt(bVectorDistanceSquared(view.position, centre));
    if (range.kind == kDepthRangeDistance)
        return range.Passes(distance);
    // Seen from its own centre a part fills the view: it is never too small to draw.
    if (distance <= 0.0f)
        return true;
    return range.Passes(std::sqrt(bVectorLengthSquared(half)) * view.projectionScale / distance);
}

RenderPropBase::RenderPropBase(CQWorldNode* owner) : CQBehaviourProp(owner) {}

RenderPropBase::~RenderPropBase()
{
    bkFree(partLists, 0);
    bkFree(partBounds, 0);
    bkFree(partRanges, 0);
    bkFree(partMatrices, 0);
    partLists = nullptr;
    partBounds = nullptr;
    partRanges = nullptr;
    partMatrices = nullptr;
    builtCount = 0;
    partCount = 0;
}

int RenderPropBase::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourProp::Notify(world, stage);
    if (stage == kPropDrawInterfaceStage && model != nullptr) {
        SetCallbackFlags(kPropRequestTransformChanged, kPropRequestTransformChanged, 1, 0, 0);
        BindDrawInterface();
    }
    return result;
}

void RenderPropBase::BindDrawInterface()
{
    if (node == nullptr || node->IsNone())
        return;
    NodeRenderItem* item = node->RenderItem();
    if (item != nullptr && item->GetExtraBlock() == nullptr)
        item->SetExtraBlock(static_cast<PropDrawInterface*>(this));
}

void RenderPropBase::OnStageReset(int stage)
{
    CQBehaviourProp::OnStageReset(stage);
    if (stage != kPropUnbindStage || node == nullptr || node->IsNone())
        return;
    NodeRenderItem* item = node->RenderItem();
    if (item != nullptr && item->GetExtraBlock() == static_cast<PropDrawInterface*>(this))
        item->SetExtraBlock(nullptr);
}

void RenderPropBase::Draw(const void* /*drawArguments*/)
{
    // Parts are submitted from their draw lists, which nothing builds yet: nothing is drawn.
}

const void* RenderPropBase::GetPartMaterials(int drawList, int part)
{
    if (partLists == nullptr || drawList < 0 || drawList >= kPropDrawLists || part < 0 || part >= builtCount)
        return nullptr;
    const PropDrawListEntry& entry = partLists[part].entries[drawList];
    return entry.drawList != nullptr ? entry.materials : nullptr;
}

RenderProp::RenderProp(CQWorldNode* owner) : RenderPropBase(owner)
{
    SetCallbackFlags(kPropRequestSectorBound, kPropRequestSectorBound, 1, 0, 0);
}

RenderProp::~RenderProp()
{
    // The tree would otherwise hand this freed prop to the next frame's query.
    RemoveItems();
}

int RenderProp::Notify(CQMode_World* world, int stage)
{
    if (stage == kPropSettingsStage)
        nodeSettings = node != nullptr && !node->IsNone() ? node->EntityInstance() : nullptr;
    return RenderPropBase::Notify(world, stage);
}

void RenderProp::OnShow(bool show)
{
    const bool shown = NodeShown(node);
    CQBehaviourProp::OnShow(show);
    if (shown == show)
        return;
    RemoveItems();
    if (show)
        InsertIntoTree(true);
}

void RenderProp::OnTransformChanged()
{
    CQBehaviourProp::OnTransformChanged();
    UpdateTreeBounds();
}

void RenderProp::InsertIntoTree(bool force)
{
    if (SpatialTreeNode* tree = SpatialTreeOfNode(node))
        InsertItems(tree, force);
}

void RenderProp::InsertItems(SpatialTreeNode* tree, bool force)
{
    if (tree == nullptr || builtCount == 0 || node == nullptr || node->IsNone())
        return;
    if (!force && !NodeShown(node))
        return;
    tree->Insert(&treeItem, this, NodeWorldBox(node), kPropTreeBucket, kPropTreeItemMaskAll);
    if (treeItem != nullptr)
        treeItem->SetFade(fadeStart, fadeEnd);
}

void RenderProp::RemoveItems()
{
    SpatialTreeItem::Remove(&treeItem);
}

void RenderProp::UpdateTreeBounds()
{
    if (builtCount == 0 || treeItem == nullptr || !NodeShown(node))
        return;
    SpatialTreeItem::SetBox(treeItem, NodeWorldBox(node));
}

SpatialTreeNode* SpatialTreeOfNode(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    if (SpatialTreeNode* tree = RoomTree(GetNodeRoom(node)))
        return tree;
    const CQSector* sector = node->Sector();
    if (sector == nullptr)
        return nullptr;
    for (uint32_t r = 0; r < sector->KindCount(kBehaviourKindRoom); ++r)
        if (SpatialTreeNode* tree = RoomTree(sector->KindAt(kBehaviourKindRoom, r)))
            return tree;
    return nullptr;
}

void RegisterRenderPropClass()
{
    const ClassFactoryEntry* entry = FindBehaviourType(CQBehaviourProp::GetTypeId());
    if (entry != nullptr && entry->createBehaviour == &CreateBehaviourOf<RenderProp>)
        return;
    g_plainProp = {};
    if (entry != nullptr)
        g_plainProp = {true, entry->instanceSize, entry->flag, entry->alignment, entry->createBehaviour,
                       entry->constructBehaviour};
    RegisterBehaviourType(CQBehaviourProp::kClassName, alignof(RenderProp), 1, g_plainProp.flag,
                          uint32_t(sizeof(RenderProp)), &CreateBehaviourOf<RenderProp>,
                          &ConstructBehaviourOf<RenderProp>);
}

void RestoreDefaultPropClass()
{
    const ClassFactoryEntry* entry = FindBehaviourType(CQBehaviourProp::GetTypeId());
    if (entry == nullptr || entry->createBehaviour != &CreateBehaviourOf<RenderProp>)
        return;
    if (g_plainProp.saved)
        RegisterBehaviourType(CQBehaviourProp::kClassName, g_plainProp.alignment, 1, g_plainProp.flag,
                              g_plainProp.instanceSize, g_plainProp.create, g_plainProp.construct);
    else
        RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, 0);
    g_plainProp = {};
}
