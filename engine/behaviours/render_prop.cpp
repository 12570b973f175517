#include "engine/behaviours/render_prop.h"

#include "engine/behaviours/forward_lighting.h"

#include "engine/animation/actor_instance.h"
#include "engine/core/camera.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/class_registry.h"
#include "engine/render/light_picker.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_command.h"
#include "engine/render/render_context.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/model_render_meshes.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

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

AABox BoxOfNode(const CQWorldNode* node)
{
    return NodeWorldBox(node);
}

void BoxCentreAndHalf(const AABox& box, Vector3* centre, Vector3* half)
{
    *half = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f, 0.0f};
    *centre = {box.min.x + half->x, box.min.y + half->y, box.min.z + half->z, 1.0f};
}

// The view record of a draw's camera: row 2 of its matrix the view direction, row 3 its place.
RenderViewRecord ViewOf(const RenderDrawArguments& arguments)
{
    RenderViewRecord view;
    const Matrix44 c = arguments.cameraMatrix != nullptr ? *arguments.cameraMatrix : kMatrixIdentity;
    view.SetFrom({c.m[3][0], c.m[3][1], c.m[3][2], 1.0f}, {c.m[2][0], c.m[2][1], c.m[2][2], 0.0f},
                 arguments.camera != nullptr ? arguments.camera->projectionScale : 0.0f);
    return view;
}

// A part's sort depth: its centre's distance in front of the view, at least 0, truncated.
uint32_t DepthOf(const RenderViewRecord& view, const Vector3& centre)
{
    const float d = view.plane.x * centre.x + view.plane.y * centre.y + view.plane.z * centre.z + view.plane.w;
    if (!(d > 0.0f))
        return 0;
    return d < 4294967040.0f ? uint32_t(d) : 0xFFFFFF00u;
}

float* MatrixOfCommand(RenderCommand* command)
{
    return reinterpret_cast<float*>(RecordBytes(command) + RecordU8(command, 2));
}

// An object-matrix command holds its matrix transposed, as the player multiplies it with the
// transposed view-projection; an untransposed one with a translation tilts the prop's depth.
void WriteCommandMatrix(RenderCommand* command, const Matrix44& m)
{
    Matrix44 transposed;
    bMatrixTranspose(&transposed, m);
    std::memcpy(MatrixOfCommand(command), &transposed, sizeof transposed);
}

// Position, orientation and scale as one matrix (rows: the scaled axes, then the position).
Matrix44 ComposeMatrix(const Vector3& position, const Quaternion& orientation, const Vector3& scale)
{
    Matrix44 m;
    bQuatToMatrix(&m, orientation);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.m[row][col] *= s[row];
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.0f;
    return m;
}

// A part placed by its matrix source (a node's pose in the model, the rows scaled by the
// node's scale when it has one): its own placement, then the pose, then the prop's node with
// its scale, as a single model is placed.
void PlaceBySource(const DrawListMergedPart& part, const Matrix44& own, const Matrix44& nodeFull, Matrix44* out)
{
    Matrix44 pose = *part.matrixSource;
    if (part.scaleSource != nullptr)
        bMatrixScaleRows(&pose, pose, part.scaleSource->x, part.scaleSource->y, part.scaleSource->z);
    Matrix44 inModel;
    bMatrixMultiply(&inModel, pose, own);
    bMatrixMultiply(out, nodeFull, inModel);
}

// The world box enclosing a box carried by an affine matrix (rows: the axes, then the place).
AABox PlacedBox(const AABox& box, const Matrix44& m)
{
    Vector3 centre, half;
    BoxCentreAndHalf(box, &centre, &half);
    const float h[3] = {half.x, half.y, half.z};
    const float c[3] = {centre.x, centre.y, centre.z};
    float lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        float extent = 0.0f;
        float moved = m.m[3][axis];
        for (int row = 0; row < 3; ++row) {
            extent += std::fabs(h[row] * m.m[row][axis]);
            moved += c[row] * m.m[row][axis];
        }
        lo[axis] = moved - extent;
        hi[axis] = moved + extent;
    }
    AABox out;
    out.min = {lo[0], lo[1], lo[2], 0.0f};
    out.max = {hi[0], hi[1], hi[2], 0.0f};
    return out;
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
    // The resource would otherwise call a freed prop, and the lists' batches would stay held.
    DropModelLink();
    RenderPropBase::DestroyDrawLists();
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
        item->SetExtraBlock(static_cast<RenderDrawInterface*>(this));
    RegisterModelLink();
}

void RenderPropBase::OnStageReset(int stage)
{
    CQBehaviourProp::OnStageReset(stage);
    if (stage != kPropUnbindStage)
        return;
    DropModelLink();
    if (node == nullptr || node->IsNone())
        return;
    NodeRenderItem* item = node->RenderItem();
    if (item != nullptr && item->GetExtraBlock() == static_cast<RenderDrawInterface*>(this))
        item->SetExtraBlock(nullptr);
}

void RenderPropBase::OnTransformChanged()
{
    CQBehaviourProp::OnTransformChanged();
    UpdatePartTransforms();
}

namespace {

void RebindInterface(RenderPropBase* prop)
{
    if (prop->node == nullptr || prop->node->IsNone())
        return;
    if (NodeRenderItem* item = prop->node->RenderItem()) {
        item->SetExtraBlock(nullptr);
        item->SetExtraBlock(static_cast<RenderDrawInterface*>(prop));
    }
}

} // namespace

void RenderPropBase::CopySettings(CQBehaviour* sourceBehaviour)
{
    CQBehaviourProp::CopySettings(sourceBehaviour);
    SetCallbackFlags(kPropRequestTransformChanged, kPropRequestTransformChanged, 1, 0, 0);
    auto* source = dynamic_cast<CQBehaviourProp*>(sourceBehaviour);
    SetDrawSource(source != nullptr ? source->model : nullptr);
    RebindInterface(this);
}

void RenderPropBase::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode, const AllocParams* params)
{
    CQBehaviourProp::CopyTo(target, sector, targetNode, params);
    if (auto* copy = dynamic_cast<RenderPropBase*>(target); copy != nullptr && copy != this) {
        copy->SetDrawSource(model);
        // The copy's model starts from this model's pose and state.
        if (copy->model != nullptr && model != nullptr && copy->model != model)
            copy->model->CopyPoseFrom(model, 1, 1);
    }
    RebindInterface(this);
}

void RenderPropBase::SetDrawSource(CQResource* resource)
{
    if (resource != mergedSource) {
        DestroyDrawLists();
        DropModelLink();
    }
    const ModelDrawSource* description = FindModelDrawSource(resource);
    if (resource != nullptr && description != nullptr && description->partCount != 0) {
        mergedSource = resource;
        propFlags |= kPropDrawsMergedParts;
    } else {
        mergedSource = nullptr;
        propFlags &= ~kPropDrawsMergedParts;
    }
    RegisterModelLink();
}

void RenderPropBase::RegisterModelLink()
{
    if (linkedResource != nullptr)
        return;
    CQResource* target = mergedSource != nullptr ? mergedSource : model;
    if (target == nullptr)
        return;
    linkedResource = target;
    // A bound resource reports event 0 at once.
    target->AddCallback(&modelLink, &RenderPropBase::OnModelLinkEvent, reinterpret_cast<uintptr_t>(this));
}

void RenderPropBase::DropModelLink()
{
    CQResource* linked = linkedResource;
    if (linked == nullptr)
        return;
    linkedResource = nullptr;
    // A bound resource reports event 1 as the link goes.
    linked->RemoveCallback(&modelLink, 0);
}

void RenderPropBase::OnModelLinkEvent(int event, CQResource* /*handle*/, CQResource* /*other*/, uintptr_t user)
{
    auto* prop = reinterpret_cast<RenderPropBase*>(user);
    if (prop == nullptr)
        return;
    if (event == kResEventBound)
        prop->BuildDrawLists();
    else if (event == kResEventUnbinding)
        prop->DestroyDrawLists();
}

bool RenderPropBase::BuildPartLists(PropPartDrawLists& part, const DrawListLodSource* lod)
{
    if (lod == nullptr)
        return false;
    bool any = false;
    const int passes = std::min<int>(lod->passCount, kPropDrawLists);
    for (int i = 0; i < passes; ++i) {
        uint8_t option = kDrawListBuildPlain;
        if (i == kDrawListCaster)
            option = uint8_t(kDrawListBuildCaster | (shadowMapTechnique == 0 ? kDrawListBuildNoSlotTwo : 0));
        DrawList* list = BuildDrawList(lod->passMeshes[i], lod->lod, option, nullptr);
        if (list == nullptr)
            continue;
        part.entries[i].drawList = list;
        part.entries[i].materials = &list->materials;
        any = true;
    }
    return any;
}

int RenderPropBase::BuildDrawLists()
{
    CQResource* source = mergedSource != nullptr ? static_cast<CQResource*>(mergedSource) : model;
    if (source == nullptr || (source->flags & kResBound) == 0)
        return 0;
    // The description is taken before the old lists let theirs go, so that a rebind of the
    // same model keeps its render mesh.
    ModelDrawSource* description = AcquireModelDrawSource(source);
    if (description == nullptr)
        return 0;
    // Bound again without an unbind between: the old lists go first.
    DestroyDrawLists();
    drawSource = description;
    const uint16_t parts = description->partCount != 0 ? description->partCount : 1;
    partLists = static_cast<PropPartDrawLists*>(bkAlloc(sizeof(PropPartDrawLists) * parts, nullptr, kAllocKindRaw,
                                                        uint32_t(alignof(PropPartDrawLists)), __FILE__, __LINE__));
    if (partLists == nullptr) {
        bkMessage("RenderPropBase::BuildDrawLists: no room for %u part draw lists\n", unsigned(parts));
        DestroyDrawLists();
        return 0;
    }
    partCount = parts;
    for (uint16_t i = 0; i < parts; ++i)
        new (&partLists[i]) PropPartDrawLists();
    builtCount = 0;
    if (description->partCount == 0) {
        if (!BuildPartLists(partLists[0], description->current)) {
            DestroyDrawLists();
            return 0;
        }
        builtCount = 1;
    } else {
        partBounds = static_cast<AABox*>(
            bkAlloc(sizeof(AABox) * parts, nullptr, kAllocKindRaw, uint32_t(alignof(AABox)), __FILE__, __LINE__));
        partRanges = static_cast<DepthRange*>(bkAlloc(sizeof(DepthRange) * parts, nullptr, kAllocKindRaw,
                                                      uint32_t(alignof(DepthRange)), __FILE__, __LINE__));
        if (partBounds == nullptr || partRanges == nullptr) {
            bkMessage("RenderPropBase::BuildDrawLists: no room for the bounds of %u parts: drawn as one box\n",
                      unsigned(parts));
            bkFree(partBounds, 0);
            bkFree(partRanges, 0);
            partBounds = nullptr;
            partRanges = nullptr;
        } else {
            for (uint16_t i = 0; i < parts; ++i) {
                new (&partBounds[i]) AABox{};
                new (&partRanges[i]) DepthRange{};
            }
        }
        for (uint16_t i = 0; i < description->partCount; ++i) {
            DrawListMergedPart& part = description->parts[i];
            part.built = false;
            if (!part.enabled || !BuildPartLists(partLists[builtCount], part.lodSource))
                continue;
            if (partRanges != nullptr && part.lodSource->fadeStart != 0.0f)
                partRanges[builtCount].Set(part.lodSource->fadeStart, part.lodSource->fadeEnd);
            partLists[builtCount].sourcePart = i;
            ++builtCount;
            part.built = true;
        }
        if (builtCount == 0) {
            DestroyDrawLists();
            return 0;
        }
    }
    // One object-matrix command for each built part, measured, then written into one block; a
    // skinned part's names the bone palette its draws upload.
    const auto paletteOf = [&](uint16_t k) -> const void* {
        const uint16_t source = partLists[k].sourcePart;
        return drawSource->partCount != 0 && source < drawSource->partCount ? drawSource->parts[source].palette
                                                                             : nullptr;
    };
    RenderCommandWriter writer;
    for (uint16_t k = 0; k < builtCount; ++k)
        writer.AppendObjectMatrix(nullptr, paletteOf(k));
    partMatrices = writer.Allocate();
    if (partMatrices == nullptr) {
        bkMessage("RenderPropBase::BuildDrawLists: no room for %u matrix commands\n", unsigned(builtCount));
        DestroyDrawLists();
        return 0;
    }
    // Parts that follow poses remember the pose they were placed by.
    bool posed = false;
    for (uint16_t k = 0; k < builtCount && drawSource->partCount != 0; ++k) {
        const uint16_t source = partLists[k].sourcePart;
        posed = posed || (source < drawSource->partCount && drawSource->parts[source].matrixSource != nullptr);
    }
    if (posed) {
        partPoses = static_cast<PropPartPose*>(bkAlloc(sizeof(PropPartPose) * builtCount, nullptr, kAllocKindRaw,
                                                       uint32_t(alignof(PropPartPose)), __FILE__, __LINE__));
        if (partPoses == nullptr)
            bkMessage("RenderPropBase::BuildDrawLists: no room for %u part poses: the parts follow the node only\n",
                      unsigned(builtCount));
        else
            for (uint16_t k = 0; k < builtCount; ++k)
                new (&partPoses[k]) PropPartPose{};
    }
    for (uint16_t k = 0; k < builtCount; ++k) {
        RenderCommand* command = writer.AppendObjectMatrix(nullptr, paletteOf(k));
        std::memcpy(MatrixOfCommand(command), &kMatrixIdentity, sizeof(Matrix44));
        partLists[k].matrixCommand = command;
        for (PropDrawListEntry& entry : partLists[k].entries)
            entry.matrixCommand = command;
    }
    UpdatePartTransforms();
    return 1;
}

void RenderPropBase::DestroyDrawLists()
{
    if (partLists != nullptr) {
        for (uint16_t k = 0; k < partCount; ++k) {
            for (PropDrawListEntry& entry : partLists[k].entries) {
                ReleaseDrawList(static_cast<DrawList*>(entry.drawList));
                entry = PropDrawListEntry{};
            }
            partLists[k].matrixCommand = nullptr;
            partLists[k].~PropPartDrawLists();
        }
    }
    bkFree(partLists, 0);
    bkFree(partBounds, 0);
    bkFree(partRanges, 0);
    bkFree(partMatrices, 0);
    bkFree(partPoses, 0);
    partPoses = nullptr;
    partLists = nullptr;
    partBounds = nullptr;
    partRanges = nullptr;
    partMatrices = nullptr;
    ReleaseModelDrawSource(drawSource);
    drawSource = nullptr;
    builtCount = 0;
    partCount = 0;
}

void RenderPropBase::UpdatePartTransforms()
{
    if (builtCount == 0 || partLists == nullptr || drawSource == nullptr)
        return;
    const Transform* transform = node != nullptr && !node->IsNone() ? node->GetTransform(0) : nullptr;
    if (drawSource->partCount == 0) {
        Matrix44 full = kMatrixIdentity;
        if (transform != nullptr)
            transform->GetMatrix(&full);
        WriteCommandMatrix(partLists[0].matrixCommand, full);
        return;
    }
    Matrix44 rigid = kMatrixIdentity;
    Matrix44 full = kMatrixIdentity;
    if (transform != nullptr) {
        transform->GetRigidMatrix(&rigid);
        transform->GetMatrix(&full);
    }
    for (uint16_t k = 0; k < builtCount; ++k) {
        const uint16_t source = partLists[k].sourcePart;
        if (source >= drawSource->partCount)
            continue;
        const DrawListMergedPart& part = drawSource->parts[source];
        const Matrix44 own = ComposeMatrix(part.position, part.orientation, part.scale);
        Matrix44 placed;
        if (part.palette != nullptr) {
            // The bones place the vertices in the model; the model stands where the node is.
            WriteCommandMatrix(partLists[k].matrixCommand, full);
            if (partBounds != nullptr)
                partBounds[k] = PlacedBox(part.ownBox != nullptr ? *part.ownBox : part.lodSource->box, full);
            continue;
        }
        if (part.matrixSource != nullptr) {
            if (partPoses != nullptr) {
                partPoses[k].pose = *part.matrixSource;
                partPoses[k].scale = part.scaleSource != nullptr ? *part.scaleSource : Vector3{1.0f, 1.0f, 1.0f, 0.0f};
            }
            PlaceBySource(part, own, full, &placed);
            WriteCommandMatrix(partLists[k].matrixCommand, placed);
            if (partBounds != nullptr)
                partBounds[k] = PlacedBox(part.ownBox != nullptr ? *part.ownBox : part.lodSource->box, placed);
            continue;
        }
        bMatrixMultiply(&placed, rigid, own);  // the part's own placement first, then the node's
        WriteCommandMatrix(partLists[k].matrixCommand, placed);
        if (partBounds != nullptr) {
            const AABox& box = part.ownBox != nullptr ? *part.ownBox : part.lodSource->box;
            Vector3 centre, half;
            BoxCentreAndHalf(box, &centre, &half);
            // The turned half extents: the part's orientation, then the node's.
            Matrix44 unit, turn;
            bQuatToMatrix(&unit, part.orientation);
            bMatrixMultiply(&turn, rigid, unit);
            const float h[3] = {half.x * part.scale.x, half.y * part.scale.y, half.z * part.scale.z};
            float extent[3];
            for (int axis = 0; axis < 3; ++axis)
                extent[axis] = std::fabs(h[0] * turn.m[0][axis]) + std::fabs(h[1] * turn.m[1][axis]) +
                               std::fabs(h[2] * turn.m[2][axis]);
            float moved[3];
            for (int axis = 0; axis < 3; ++axis)
                moved[axis] = centre.x * placed.m[0][axis] + centre.y * placed.m[1][axis] +
                              centre.z * placed.m[2][axis] + placed.m[3][axis];
            partBounds[k].min = {moved[0] - extent[0], moved[1] - extent[1], moved[2] - extent[2], 0.0f};
            partBounds[k].max = {moved[0] + extent[0], moved[1] + extent[1], moved[2] + extent[2], 0.0f};
        }
    }
}

bool RenderPropBase::FollowPoses()
{
    if (partPoses == nullptr || partLists == nullptr || drawSource == nullptr)
        return false;
    bool moved = false;
    for (uint16_t k = 0; k < builtCount && !moved; ++k) {
        const uint16_t source = partLists[k].sourcePart;
        if (source >= drawSource->partCount)
            continue;
        const DrawListMergedPart& part = drawSource->parts[source];
        if (part.matrixSource == nullptr)
            continue;
        const Vector3 scale = part.scaleSource != nullptr ? *part.scaleSource : Vector3{1.0f, 1.0f, 1.0f, 0.0f};
        moved = std::memcmp(&partPoses[k].pose, part.matrixSource, sizeof(Matrix44)) != 0 ||
                std::memcmp(&partPoses[k].scale, &scale, sizeof scale) != 0;
    }
    if (!moved)
        return false;
    UpdatePartTransforms();
    OnPartsFollowedPoses();
    return true;
}

void RenderPropBase::SubmitPart(const RenderDrawArguments& arguments, const PropPartDrawLists& part, uint32_t depth)
{
    const PropDrawListEntry& entry = part.entries[arguments.drawList];
    if (entry.drawList == nullptr)
        return;
    const RenderCommand* extra = PartExtraItem(arguments.drawList, uint32_t(&part - partLists));
    arguments.context->AddMaterialItems(&static_cast<const DrawList*>(entry.drawList)->set, entry.matrixCommand,
                                        extra != nullptr ? &extra : nullptr, extra != nullptr ? 1u : 0u,
                                        arguments.fade, depth);
}

void RenderPropBase::SubmitPartWorld(const RenderDrawArguments& arguments, const PropPartDrawLists& part,
                                     uint32_t depth)
{
    const PropDrawListEntry& entry = part.entries[arguments.drawList];
    if (entry.drawList == nullptr)
        return;
    // Rows of skinned instances: a prop's lists have none to place.
    const RenderCommand* extra = PartExtraItem(arguments.drawList, uint32_t(&part - partLists));
    arguments.context->AddMeshPartsOfCommand(&static_cast<const DrawList*>(entry.drawList)->set, entry.matrixCommand,
                                             nullptr, extra != nullptr ? &extra : nullptr, extra != nullptr ? 1u : 0u,
                                             arguments.fade, depth);
}

void RenderPropBase::Draw(const RenderDrawArguments& arguments)
{
    if (arguments.context == nullptr || arguments.drawList >= kPropDrawLists || partLists == nullptr)
        return;
    FollowPoses();
    const DrawPlaneSetOverride* planes = arguments.overrideRecord;
    const uint32_t distance = arguments.distance > 0 ? uint32_t(arguments.distance) : 0;
    if (planes != nullptr && planes->planes != nullptr && planes->first.total != 0) {
        const bool second = planes->second.total != 0;
        auto inside = [&](const Vector3& centre, const Vector3& half) {
            if (planes->planes->TestAABox(centre, half, planes->first) == 0)
                return false;
            return !second || planes->planes->TestAABox(centre, half, planes->second) != 0;
        };
        auto submit = [&](const PropPartDrawLists& part, uint32_t depth) {
            if (second)
                SubmitPart(arguments, part, depth);
            else
                SubmitPartWorld(arguments, part, depth);
        };
        if (partBounds != nullptr) {
            const RenderViewRecord view = ViewOf(arguments);
            for (uint16_t k = 0; k < builtCount; ++k) {
                if (partRanges != nullptr && !PartRangePasses(partRanges[k], partBounds[k], view))
                    continue;
                Vector3 centre, half;
                BoxCentreAndHalf(partBounds[k], &centre, &half);
                if (inside(centre, half))
                    submit(partLists[k], DepthOf(view, centre));
            }
            return;
        }
        if (node == nullptr || node->IsNone())
            return;
        Vector3 centre, half;
        BoxCentreAndHalf(BoxOfNode(node), &centre, &half);
        if (!inside(centre, half))
            return;
        for (uint16_t k = 0; k < builtCount; ++k)
            submit(partLists[k], distance);
        return;
    }
    if (partBounds != nullptr) {
        const RenderViewRecord view = ViewOf(arguments);
        for (uint16_t k = 0; k < builtCount; ++k) {
            if (partRanges != nullptr && !PartRangePasses(partRanges[k], partBounds[k], view))
                continue;
            Vector3 centre, half;
            BoxCentreAndHalf(partBounds[k], &centre, &half);
            if (arguments.passData != nullptr && arguments.passData->TestAABox(centre, half) == 0)
                continue;
            SubmitPart(arguments, partLists[k], DepthOf(view, centre));
        }
        return;
    }
    for (uint16_t k = 0; k < builtCount; ++k)
        SubmitPart(arguments, partLists[k], distance);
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
    // The link's unbind event reaches this class's lists while it is still whole.
    DropModelLink();
    ReleaseLightPicker();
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
    RenderPropBase::OnTransformChanged();
    UpdateTreeBounds();
}

void RenderProp::OnVisibilityChanged(SpatialTreeNode* tree)
{
    if (!NodeShown(node))
        return;
    if (SpatialTreeOfNode(node) != nullptr)
        RemoveItems();
    if (tree != nullptr)
        InsertItems(tree, false);
}

void RenderProp::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode, const AllocParams* params)
{
    auto* copy = dynamic_cast<RenderProp*>(target);
    if (copy != nullptr && copy != this)
        copy->nodeSettings = nodeSettings;
    RenderPropBase::CopyTo(target, sector, targetNode, params);
    if (copy != nullptr && copy != this)
        copy->BuildCasterEntries(sector);
}

void RenderProp::CopySettings(CQBehaviour* source)
{
    RenderPropBase::CopySettings(source);
    BuildCasterEntries(nullptr);
}

void RenderProp::OnStageReset(int stage)
{
    RenderPropBase::OnStageReset(stage);
    ClearCasterEntries();
}

void RenderProp::ClearCasterEntries()
{
    for (ShadowCasterEntry& e : casterEntries)
        SpatialTreeItem::Remove(&e.item);
    casterEntries.clear();
}

void RenderProp::BuildCasterEntries(CQSector* sector)
{
    ClearCasterEntries();
    if (nodeSettings == nullptr || partLists == nullptr)
        return;
    // The world first: the designer data is read only where casters can be drawn.
    if (sector == nullptr && node != nullptr && !node->IsNone())
        sector = node->Sector();
    auto* world = sector != nullptr ? dynamic_cast<CQMode_RenderWorld*>(sector->world) : nullptr;
    if (world == nullptr || (world->pipelineFlags & RenderPipelineFlag::ShadowMaps) == 0)
        return;
    const uint8_t* data = nodeSettings->Attributes();
    if (data == nullptr || (data[0] & kPropCasterBit) == 0)
        return;
    uint32_t list = 0;
    std::memcpy(&list, data + kPropCasterListOffset, sizeof list);
    if (list >= uint32_t(kPropDrawLists))
        return;
    const bool cullingOff = (data[0] & kPropCastersCullingOff) != 0;
    uint32_t count = 0;
    for (uint16_t k = 0; k < partCount; ++k)
        count += partLists[k].entries[list].drawList != nullptr ? 1 : 0;
    casterEntries.reserve(count);
    for (uint16_t k = 0; k < partCount; ++k)
        if (partLists[k].entries[list].drawList != nullptr)
            casterEntries.emplace_back(&partLists[k].entries[list], cullingOff);
}

int RenderProp::BuildDrawLists()
{
    const int built = RenderPropBase::BuildDrawLists();
    BuildCasterEntries(nullptr);
    InsertIntoTree(false);
    if (built != 0)
        BuildLightPicker();
    return built;
}

void RenderProp::DestroyDrawLists()
{
    RemoveItems();
    ClearCasterEntries();
    ReleaseLightPicker();
    RenderPropBase::DestroyDrawLists();
}

void RenderProp::BuildLightPicker()
{
    ReleaseLightPicker();
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    auto* world = sector != nullptr ? dynamic_cast<CQMode_RenderWorld*>(sector->world) : nullptr;
    if (world == nullptr || (world->pipelineFlags & RenderPipelineFlag::Forward) == 0 || partLists == nullptr)
        return;
    // Made once when the model is bound, never while a frame draws.
    std::vector<DrawListMaterials> parts;
    std::vector<DrawListMaterials> built(builtCount);
    parts.reserve(partCount);
    for (uint16_t k = 0; k < partCount; ++k) {
        const void* materials = partLists[k].entries[kDrawListColour].materials;
        if (materials == nullptr)
            continue;
        parts.push_back(*static_cast<const DrawListMaterials*>(materials));
        if (k < builtCount)
            built[k] = parts.back();
    }
    lightPicker = PickLights(parts.data(), uint32_t(parts.size()), kLightPickerAllGroups, nullptr);
    if (lightPicker != nullptr)
        forwardLighting = ForwardLighting::Make(*lightPicker, built.data(), uint32_t(built.size()), world);
}

void RenderProp::ReleaseLightPicker()
{
    delete forwardLighting;
    forwardLighting = nullptr;
    DestroyLightPicker(&lightPicker);
}

void RenderProp::Draw(const RenderDrawArguments& arguments)
{
    if (forwardLighting != nullptr && lightPicker != nullptr && arguments.drawList == kDrawListColour) {
        CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
        auto* world = sector != nullptr ? dynamic_cast<CQMode_RenderWorld*>(sector->world) : nullptr;
        if (world != nullptr && world->pipeline != nullptr)
            forwardLighting->Update(*lightPicker, world, node, world->pipeline->frames);
    }
    RenderPropBase::Draw(arguments);
}

const RenderCommand* RenderProp::PartExtraItem(int drawList, uint32_t part) const
{
    return drawList == kDrawListColour && forwardLighting != nullptr ? forwardLighting->PassTable(part) : nullptr;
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
    // The fade range of the model's current level of detail, when its description gives one.
    if (drawSource != nullptr && drawSource->current != nullptr)
        SetFadeRange(drawSource->current->fadeStart, drawSource->current->fadeEnd);
    const AABox box = NodeWorldBox(node);
    tree->Insert(&treeItem, this, box, kPropTreeBucket, kPropTreeItemMaskAll);
    if (treeItem != nullptr)
        treeItem->SetFade(fadeStart, fadeEnd);
    for (size_t i = 0; i < casterEntries.size(); ++i)
        tree->Insert(&casterEntries[i].item, &casterEntries[i], CasterBox(i, box), kRenderBucketShadowCasters,
                     kPropTreeItemMaskAll);
}

AABox RenderProp::CasterBox(size_t caster, const AABox& nodeBox) const
{
    // One part takes the node's bounds; merged parts their own boxes, the k-th caster for the
    // k-th part that has one.
    if (mergedSource == nullptr || partBounds == nullptr)
        return nodeBox;
    const PropDrawListEntry* entry = static_cast<const PropDrawListEntry*>(casterEntries[caster].draw);
    for (uint16_t k = 0; k < partCount; ++k)
        for (const PropDrawListEntry& e : partLists[k].entries)
            if (&e == entry)
                return partBounds[k];
    return nodeBox;
}

void RenderProp::RemoveItems()
{
    SpatialTreeItem::Remove(&treeItem);
    for (ShadowCasterEntry& e : casterEntries)
        SpatialTreeItem::Remove(&e.item);
}

void RenderProp::UpdateTreeBounds()
{
    if (builtCount == 0 || treeItem == nullptr || !NodeShown(node))
        return;
    const AABox box = NodeWorldBox(node);
    SpatialTreeItem::SetBox(treeItem, box);
    for (size_t i = 0; i < casterEntries.size(); ++i)
        if (casterEntries[i].item != nullptr)
            SpatialTreeItem::SetBox(casterEntries[i].item, CasterBox(i, box));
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
