// Merged model parts: compiling a model instance's parts into part instances, batch groups
// and a bounding-volume tree at bind; per view, walking the tree against the frustum or the
// sector's plane sets, fading each part and threading the visible ones into per-group,
// per-pass lists ordered by screen size; drawing those lists; and the shared remap records.

#include "engine/animation/actor_parts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/animation/actor_instance.h"
#include "engine/animation/render_pass.h"
#include "engine/core/display_seam.h"
#include "engine/core/world_hooks.h"
#include "engine/registry/data_reader.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr int kMaxGroupMaterials = 128;
// A scale component further than this from 1 marks a group as scaled.
constexpr float kScaleTolerance = 0.001f;
// A side with fewer parts than this stays in its node.
constexpr int kMinChildParts = 3;
// From this depth a part goes to a side only when its whole sphere lies beyond the split.
constexpr int kWholeSphereDepth = 10;
// Past this depth every part stays: identical or nested spheres cannot recurse for ever.
constexpr int kMaxTreeDepth = 48;
constexpr int kWalkStack = 16;
constexpr float kCullShare = 0.01f;
constexpr int kPlaneSetMasks = 2;
// A projection and a view-projection matrix for each of the two kept passes.
constexpr int kRenderPassMatrices = 4;

// Visibility answers.
constexpr int kOutside = 0;
constexpr int kInside = 1;
constexpr int kCrossing = 2;

AllocParams* PartParams()
{
    return &MemoryCategoryTable[kMemCategoryActorInstance];
}

ModelInfo Describe(const void* mesh)
{
    ModelInfo info{};
    if (mesh != nullptr)
        GetActorLibrary().DescribeModel(mesh, &info);
    return info;
}

float Axis(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

void ComposeLocal(Matrix44* out, const ActorPart& part)
{
    Matrix44 rotation;
    bQuatToMatrix(&rotation, part.orientation);
    bMatrixScaleRowsSetTranslation(out, part.position.x, part.position.y, part.position.z, rotation, part.scale.x,
                                   part.scale.y, part.scale.z);
}

bool IsScaled(const ActorPart& part)
{
    return std::fabs(part.scale.x - 1.0f) > kScaleTolerance || std::fabs(part.scale.y - 1.0f) > kScaleTolerance ||
           std::fabs(part.scale.z - 1.0f) > kScaleTolerance;
}

uint8_t GroupSetFlags(uint32_t flags)
{
    uint8_t sets = 0;
    if ((flags & kModelFirstSet) != 0)
        sets |= kGroupFirstSet;
    if ((flags & kModelThirdSet) != 0)
        sets |= kGroupSecondSet;
    if ((flags & kModelSecondSet) != 0)
        sets |= kGroupThirdSet;
    return sets;
}

// The tree builder runs twice: once to count the nodes, once to write them.
struct TreeBuilder {
    PartInstance* instances;
    int instanceCount;
    PartTreeNode* nodes;  // null while counting
    PartLeaf* leaves;
    int nodeCount;
    int leafCount;

    struct Side {
        Vector3 min;
        Vector3 max;
        int count;
    };

    static void Grow(Vector3* min, Vector3* max, const PartInstance& part)
    {
        min->x = std::min(min->x, part.centre.x - part.radius);
        min->y = std::min(min->y, part.centre.y - part.radius);
        min->z = std::min(min->z, part.centre.z - part.radius);
        max->x = std::max(max->x, part.centre.x + part.radius);
        max->y = std::max(max->y, part.centre.y + part.radius);
        max->z = std::max(max->z, part.centre.z + part.radius);
    }

    // The sphere's box within the node's box; the node's box is the exact bounds its parent
    // grew over the same spheres, so no part is lost to rounding.
    static bool Inside(const PartInstance& part, const Vector3& min, const Vector3& max)
    {
        return part.centre.x - part.radius >= min.x && part.centre.x + part.radius <= max.x &&
               part.centre.y - part.radius >= min.y && part.centre.y + part.radius <= max.y &&
               part.centre.z - part.radius >= min.z && part.centre.z + part.radius <= max.z;
    }

    static Side EmptySide()
    {
        return Side{{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f}, 0};
    }

    // Classifies the node's unplaced parts; staying ones become the node's leaves.
    void Classify(const Side& box, int axis, float split, int depth, bool closeLower, bool closeUpper, Side* lower,
                  Side* upper, Side* content, PartTreeNode* node)
    {
        *lower = EmptySide();
        *upper = EmptySide();
        for (int i = 0; i < instanceCount; ++i) {
            PartInstance& part = instances[i];
            if (part.placed != 0 || !Inside(part, box.min, box.max))
                continue;
            const float c = Axis(part.centre, axis);
            const bool whole = depth >= kWholeSphereDepth;
            const bool goesUp = whole ? split < c - part.radius : split < c;
            const bool goesDown = whole ? split > c + part.radius : split > c;
            if (goesUp && !closeUpper) {
                Grow(&upper->min, &upper->max, part);
                ++upper->count;
            } else if (goesDown && !closeLower) {
                Grow(&lower->min, &lower->max, part);
                ++lower->count;
            } else {
                if (nodes != nullptr) {
                    leaves[leafCount] = PartLeaf{&part, part.group};
                    ++node->leafCount;
                }
                ++leafCount;
                Grow(&content->min, &content->max, part);
                ++content->count;
                part.placed = 1;
            }
        }
    }

    static void BoxOf(const Side& side, Vector3* centre, Vector3* half)
    {
        *centre = {(side.min.x + side.max.x) * 0.5f, (side.min.y + side.max.y) * 0.5f,
                   (side.min.z + side.max.z) * 0.5f, 1.0f};
        *half = {(side.max.x - side.min.x) * 0.5f, (side.max.y - side.min.y) * 0.5f,
                 (side.max.z - side.min.z) * 0.5f, 0.0f};
    }

    int Build(const Side& box, int depth)
    {
        const int index = nodeCount++;
        PartTreeNode scratch{};
        PartTreeNode* node = nodes != nullptr ? &nodes[index] : &scratch;
        *node = PartTreeNode{};
        BoxOf(box, &node->boxCentre, &node->boxHalf);
        node->leaves = nodes != nullptr ? leaves + leafCount : nullptr;
        const int firstLeaf = leafCount;

        const Vector3& half = node->boxHalf;
        int axis = 0;
        float longest = half.x;
        if (half.y > longest) {
            axis = 1;
            longest = half.y;
        }
        if (half.z > longest)
            axis = 2;
        const float split = Axis(node->boxCentre, axis);

        Side lower;
        Side upper;
        Side content = EmptySide();
        const bool last = depth >= kMaxTreeDepth;
        Classify(box, axis, split, depth, last, last, &lower, &upper, &content, node);
        const bool closeLower = lower.count > 0 && lower.count < kMinChildParts;
        const bool closeUpper = upper.count > 0 && upper.count < kMinChildParts;
        if (closeLower || closeUpper)
            Classify(box, axis, split, depth, closeLower || last, closeUpper || last, &lower, &upper, &content, node);
        if (content.count > 0) {
            BoxOf(content, &node->contentCentre, &node->contentHalf);
        } else {
            node->contentCentre = node->boxCentre;
            node->contentHalf = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
        }
        if (lower.count >= kMinChildParts) {
            if (nodes != nullptr)
                node->flags |= kTreeFirstChildFollows;
            Build(lower, depth + 1);
        }
        if (upper.count >= kMinChildParts) {
            const int second = Build(upper, depth + 1);
            if (nodes != nullptr)
                node->second = &nodes[second];
        }
        node->subtreeLeaves = uint32_t(leafCount - firstLeaf);
        return index;
    }
};

// The view state handed down the walk: the frustum (in the walk's space), or per plane-set
// mask whether the node is known outside, inside, or crossing the sets still to test.
struct WalkView {
    const Frustum* frustum;
    const CQWorldNode* node;
    bool planeSets;
    // Carries the walk's space into world space for the plane-set tests.
    const Matrix44* toWorld;
    uint64_t masks[kPlaneSetMasks];
    int8_t states[kPlaneSetMasks];  // -1 unused
};

// Both masks outside: outside; either crossing: crossing; else inside.
int JoinStates(const WalkView& view)
{
    bool used = false;
    bool inside = false;
    bool crossing = false;
    for (int i = 0; i < kPlaneSetMasks; ++i) {
        if (view.states[i] < 0)
            continue;
        used = true;
        inside = inside || view.states[i] == kInside;
        crossing = crossing || view.states[i] == kCrossing;
    }
    if (!used || (inside && !crossing))
        return kInside;
    return crossing ? kCrossing : kOutside;
}

// Tests a sphere (in the walk's space) against the view; updates the plane-set states.
int TestSphere(WalkView* view, const Vector3& centre, float radius)
{
    if (view->planeSets) {
        Vector3 world = centre;
        if (view->toWorld != nullptr)
            bMatrixTransformVector4(&world, *view->toWorld, centre);
        WorldPort& port = GetWorldPort();
        for (int i = 0; i < kPlaneSetMasks; ++i) {
            if (view->states[i] != kCrossing)
                continue;
            uint64_t still = 0;
            view->states[i] = int8_t(port.TestNodePlaneSetsSphere(view->node, world, radius, view->masks[i], &still));
            view->masks[i] = still;
        }
        return JoinStates(*view);
    }
    if (view->frustum != nullptr)
        return view->frustum->ClassifySphere(centre, radius);
    return kInside;
}

int TestBox(WalkView* view, const Vector3& centre, const Vector3& half)
{
    if (view->planeSets) {
        if (view->toWorld != nullptr) {
            // A box of the instance's space is tested by its bounding sphere in world space.
            const float radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
            return TestSphere(view, centre, radius);
        }
        WorldPort& port = GetWorldPort();
        for (int i = 0; i < kPlaneSetMasks; ++i) {
            if (view->states[i] != kCrossing)
                continue;
            uint64_t still = 0;
            view->states[i] = int8_t(port.TestNodePlaneSetsBox(view->node, centre, half, view->masks[i], &still));
            view->masks[i] = still;
        }
        return JoinStates(*view);
    }
    if (view->frustum != nullptr)
        return view->frustum->TestBox(centre, half);
    return kInside;
}

// The frustum carried into the instance's space: the side and near planes keep their turned
// normal and pass through the camera, the far plane is carried whole.
void CarryFrustum(Frustum* out, const Frustum& in, const Matrix44& inverse, const Vector3& camera)
{
    constexpr int kFarPlane = 4;
    for (int i = 0; i < 6; ++i) {
        const Vector4& plane = in.planes[i];
        Vector3 normal;
        bMatrixRotateVector(&normal, inverse, Vector3{plane.x, plane.y, plane.z, 0.0f});
        float w = 0.0f;
        if (i == kFarPlane) {
            // A point on the plane, carried: the plane's w follows it.
            const Vector3 onPlane = {plane.x * plane.w, plane.y * plane.w, plane.z * plane.w, 1.0f};
            Vector3 carried;
            bMatrixTransformVector4(&carried, inverse, onPlane);
            w = normal.x * carried.x + normal.y * carried.y + normal.z * carried.z;
        } else {
            w = normal.x * camera.x + normal.y * camera.y + normal.z * camera.z;
        }
        out->planes[i] = Vector4{normal.x, normal.y, normal.z, w};
    }
    out->eye = camera;
}

} // namespace

// Remap records.

RemapRecord* CreateRemapRecord()
{
    auto* record = static_cast<RemapRecord*>(bkAlloc(sizeof(RemapRecord), PartParams(), kAllocKindRaw, 0, nullptr, 0));
    if (record == nullptr) {
        bkMessage("CreateRemapRecord: no memory\n");
        return nullptr;
    }
    std::memset(static_cast<void*>(record), 0, sizeof(RemapRecord));
    record->references = 1;
    return record;
}

void ClearRemapList(RemapRecord* record, int list)
{
    if (record == nullptr || list < 0 || list >= kRemapLists)
        return;
    bkFree(record->blocks[list], 1);
    record->blocks[list] = nullptr;
    record->first[list] = nullptr;
    record->second[list] = nullptr;
    record->counts[list] = 0;
}

int SetRemapListCount(RemapRecord* record, int list, int count)
{
    if (record == nullptr || list < 0 || list >= kRemapLists || count < 0 || count > UINT16_MAX)
        return 0;
    ClearRemapList(record, list);
    if (count == 0)
        return 1;
    const size_t bytes = size_t(count) * 2 * sizeof(uint32_t);
    auto* block = static_cast<uint32_t*>(bkAlloc(bytes, PartParams(), kAllocKindRaw, 0, nullptr, 0));
    if (block == nullptr) {
        bkMessage("SetRemapListCount: no memory for %d pairs\n", count);
        return 0;
    }
    std::memset(block, 0, bytes);
    record->blocks[list] = block;
    record->first[list] = block;
    record->second[list] = block + count;
    record->counts[list] = uint16_t(count);
    return 1;
}

int ReadRemapLists(CQDataReader& reader, RemapRecord** holder)
{
    if (holder == nullptr || reader.ReadInt() == 0)
        return 1;
    if (*holder == nullptr) {
        *holder = CreateRemapRecord();
        if (*holder == nullptr)
            return 0;
    }
    RemapRecord* record = *holder;
    for (int list = 0; list < kRemapLists; ++list) {
        const int32_t count = reader.ReadInt();
        if (count < 0 || count > UINT16_MAX) {
            bkMessage("ReadRemapLists: list %d has a count of %d\n", list, count);
            ClearRemapList(record, list);
            return 0;
        }
        if (SetRemapListCount(record, list, count) == 0)
            return 0;
        for (int32_t i = 0; i < count; ++i) {
            record->first[list][i] = uint32_t(reader.ReadInt());
            record->second[list][i] = uint32_t(reader.ReadInt());
        }
    }
    return 1;
}

void ReleaseRemapRecord(RemapRecord** holder)
{
    if (holder == nullptr || *holder == nullptr)
        return;
    RemapRecord* record = *holder;
    *holder = nullptr;
    if (--record->references > 0)
        return;
    for (int list = 0; list < kRemapLists; ++list)
        ClearRemapList(record, list);
    bkFree(record, 1);
}

void ShareRemapRecord(RemapRecord** holder, RemapRecord* record)
{
    if (holder == nullptr || *holder == record)
        return;
    if (record != nullptr)
        ++record->references;
    ReleaseRemapRecord(holder);
    *holder = record;
}

// Compiling.

bool CQActorInstance::PartsInInstanceSpace() const
{
    return worldNode != nullptr && (GetWorldPort().NodeFlags(worldNode) & kNodeStatic) == 0;
}

void CQActorInstance::FreeCompiledParts()
{
    bkFree(partInstances, 1);
    bkFree(partMatrices, 1);
    bkFree(tree, 1);
    bkFree(batchGroups, 1);
    partInstances = nullptr;
    partMatrices = nullptr;
    tree = nullptr;
    partRenderMatrices = nullptr;
    batchGroups = nullptr;
    batchGroupCount = 0;
    partInstanceCount = 0;
    firstGroup = -1;
}

int CQActorInstance::CompileParts()
{
    ActorLibrary& library = GetActorLibrary();
    // What an earlier bind compiled goes first.
    FreeCompiledParts();

    Matrix44 rigid = kMatrixIdentity;
    if (transform != nullptr)
        transform->GetRigidMatrix(&rigid);
    for (int i = 0; i < partCount; ++i) {
        if (parts[i].meshHash == 0) {
            parts[i].mesh = DrawnMesh();
            parts[i].meshHash = parts[i].mesh != nullptr ? static_cast<const bkResource*>(parts[i].mesh)->nameHash : 0;
            break;
        }
    }
    if (partCount > 2) {
        std::sort(parts, parts + partCount, [](const ActorPart& a, const ActorPart& b) {
            return a.meshHash != b.meshHash ? a.meshHash < b.meshHash : a.key < b.key;
        });
    }

    // First pass: meshes, drawable parts and their materials.
    const int language = bkGetLanguage();
    int drawable = 0;
    int materials = 0;
    void* found[kMaxGroupMaterials];
    for (int i = 0; i < partCount; ++i) {
        ActorPart& part = parts[i];
        if (i > 0 && part.meshHash == parts[i - 1].meshHash)
            part.mesh = parts[i - 1].mesh;
        else if (part.mesh == nullptr && part.meshHash != 0)
            part.mesh = bkFindResource(part.meshHash, kResourceTypeActor, language);
        if (part.mesh == nullptr || (Describe(part.mesh).flags & kModelDrawable) == 0)
            continue;
        ++drawable;
        if (i == 0 || part.mesh != parts[i - 1].mesh) {
            const int count = library.CollectModelMaterials(part.mesh, found, nullptr, kMaxGroupMaterials, 0);
            materials += count > 0 ? count : 1;
        }
    }
    if (drawable == 0)
        return 1;

    // Second pass: the part instances.
    partInstances = static_cast<PartInstance*>(bkAlloc(sizeof(PartInstance) * size_t(drawable), PartParams(),
                                                       kAllocKindRaw, alignof(PartInstance), nullptr, 0));
    batchGroups = static_cast<BatchGroup*>(
        bkAlloc(sizeof(BatchGroup) * size_t(materials), PartParams(), kAllocKindRaw, 0, nullptr, 0));
    if (PartsInInstanceSpace())
        partMatrices = static_cast<Matrix44*>(
            bkAlloc(sizeof(Matrix44) * size_t(drawable), PartParams(), kAllocKindRaw, 0, nullptr, 0));
    if (partInstances == nullptr || batchGroups == nullptr || (PartsInInstanceSpace() && partMatrices == nullptr)) {
        bkMessage("CQActorInstance::CompileParts: no memory for %d parts\n", drawable);
        FreeBoundBuffers();
        return 0;
    }
    std::memset(static_cast<void*>(partInstances), 0, sizeof(PartInstance) * size_t(drawable));
    std::memset(static_cast<void*>(batchGroups), 0, sizeof(BatchGroup) * size_t(materials));
    int k = 0;
    for (int i = 0; i < partCount; ++i) {
        const ActorPart& part = parts[i];
        if (part.mesh == nullptr)
            continue;
        const ModelInfo info = Describe(part.mesh);
        if ((info.flags & kModelDrawable) == 0)
            continue;
        PartInstance& instance = partInstances[k];
        Matrix44 local;
        ComposeLocal(&local, part);
        if (partMatrices != nullptr) {
            partMatrices[k] = local;
            instance.world = local;
        } else {
            bMatrixMultiply(&instance.world, rigid, local);
        }
        bMatrixTranspose(&instance.transposed, instance.world);
        const Vector3 boxCentre = {(info.boxMin.x + info.boxMax.x) * 0.5f, (info.boxMin.y + info.boxMax.y) * 0.5f,
                                   (info.boxMin.z + info.boxMax.z) * 0.5f, 1.0f};
        bMatrixTransformVector4(&instance.centre, instance.world, boxCentre);
        instance.radius = part.radiusScale * info.radius;
        instance.fadeStartSize = info.fadeStartSize;
        instance.fullSize = info.fullSize;
        instance.fadeFactor = info.fadeFactor;
        instance.fade[0] = instance.fade[1] = 1.0f;
        instance.source = &part;
        ++k;
    }
    partInstanceCount = uint16_t(drawable);

    // Third pass: one group per mesh and material; the first material's group leads.
    int groupCount = 0;
    int meshGroups = 0;
    int meshFirst = 0;
    const void* previous = nullptr;
    k = 0;
    for (int i = 0; i < partCount; ++i) {
        const ActorPart& part = parts[i];
        if (part.mesh == nullptr || (Describe(part.mesh).flags & kModelDrawable) == 0)
            continue;
        if (part.mesh != previous) {
            uint32_t materialFlags[kMaxGroupMaterials];
            const int count = library.CollectModelMaterials(part.mesh, found, materialFlags, kMaxGroupMaterials, 0);
            meshGroups = count > 0 ? count : 1;
            meshFirst = groupCount;
            const uint32_t meshFlags = Describe(part.mesh).flags;
            for (int m = 0; m < meshGroups && groupCount < materials; ++m) {
                BatchGroup& group = batchGroups[groupCount++];
                group.firstInstance = uint16_t(k);
                group.mesh = part.mesh;
                group.materialCount = int16_t(count > 0 ? count : 0);
                group.material = count > 0 ? found[m] : nullptr;
                group.setFlags = GroupSetFlags(count > 0 ? materialFlags[m] : meshFlags);
                if (m == 0)
                    group.setFlags |= kGroupLead;
            }
            previous = part.mesh;
        }
        for (int g = meshFirst; g < meshFirst + meshGroups && g < groupCount; ++g) {
            ++batchGroups[g].instanceCount;
            if (IsScaled(part))
                batchGroups[g].setFlags |= kGroupScaled;
        }
        ++k;
    }
    batchGroupCount = uint16_t(groupCount);
    if (groupCount > 2) {
        std::sort(batchGroups, batchGroups + groupCount, [&](const BatchGroup& a, const BatchGroup& b) {
            const bool aOwn = a.materialCount > 0;
            const bool bOwn = b.materialCount > 0;
            if (aOwn != bOwn)
                return aOwn;
            if (a.material != b.material)
                return reinterpret_cast<uintptr_t>(a.material) < reinterpret_cast<uintptr_t>(b.material);
            const uint32_t aTechnique = library.MaterialTechniqueKey(a.material);
            const uint32_t bTechnique = library.MaterialTechniqueKey(b.material);
            if (aTechnique != bTechnique)
                return aTechnique < bTechnique;
            if (a.mesh != b.mesh)
                return reinterpret_cast<uintptr_t>(a.mesh) < reinterpret_cast<uintptr_t>(b.mesh);
            const uint64_t aStream = library.ModelStreamKey(a.mesh);
            const uint64_t bStream = library.ModelStreamKey(b.mesh);
            if (aStream != bStream)
                return aStream < bStream;
            return a.firstInstance < b.firstInstance;
        });
    }
    for (int g = 0; g < groupCount; ++g) {
        BatchGroup& group = batchGroups[g];
        std::fill(group.lists, group.lists + kGroupLists, nullptr);
        std::fill(group.tails, group.tails + kGroupLists, nullptr);
        group.lead = nullptr;
        for (int other = 0; other < groupCount && group.lead == nullptr; ++other) {
            if ((batchGroups[other].setFlags & kGroupLead) != 0 && batchGroups[other].mesh == group.mesh)
                group.lead = &batchGroups[other];
        }
        if ((group.setFlags & kGroupLead) != 0 && firstGroup < 0)
            firstGroup = int16_t(g);
        group.nextLead = 0;
        for (int next = g + 1; next < groupCount; ++next) {
            if ((batchGroups[next].setFlags & kGroupLead) != 0) {
                group.nextLead = uint16_t(next - g);
                break;
            }
        }
        if ((group.setFlags & kGroupLead) != 0) {
            for (int p = group.firstInstance; p < group.firstInstance + group.instanceCount; ++p)
                partInstances[p].group = &group;
        }
    }

    // The tree: a first build counts the nodes, the second writes them and the leaves.
    TreeBuilder::Side root = TreeBuilder::EmptySide();
    for (int p = 0; p < drawable; ++p) {
        TreeBuilder::Grow(&root.min, &root.max, partInstances[p]);
        partInstances[p].placed = 0;
    }
    TreeBuilder counter{partInstances, drawable, nullptr, nullptr, 0, 0};
    counter.Build(root, 0);
    for (int p = 0; p < drawable; ++p)
        partInstances[p].placed = 0;
    const size_t treeBytes = sizeof(PartTreeNode) * size_t(counter.nodeCount) + sizeof(PartLeaf) * size_t(drawable) +
                             sizeof(Matrix44) * kRenderPassMatrices;
    tree = static_cast<PartTreeNode*>(bkAlloc(treeBytes, PartParams(), kAllocKindRaw, 0, nullptr, 0));
    if (tree == nullptr) {
        bkMessage("CQActorInstance::CompileParts: no memory for the tree of %d parts\n", drawable);
        FreeBoundBuffers();
        return 0;
    }
    PartLeaf* leaves = reinterpret_cast<PartLeaf*>(tree + counter.nodeCount);
    partRenderMatrices = reinterpret_cast<Matrix44*>(leaves + drawable);
    std::memset(static_cast<void*>(partRenderMatrices), 0, sizeof(Matrix44) * kRenderPassMatrices);
    TreeBuilder writer{partInstances, drawable, tree, leaves, 0, 0};
    writer.Build(root, 0);
    for (int p = 0; p < drawable; ++p)
        partInstances[p].placed = 1;
    OrderPartsLikeLeaves(leaves);
    UpdateDrawFlags();
    return 1;
}

void CQActorInstance::OrderPartsLikeLeaves(PartLeaf* leaves)
{
    // Within each mesh's range the part instances take the leaves' order, so that a walk
    // reads them in step with the tree instead of all over the array. The ranges of the
    // groups stay as they are.
    const size_t count = size_t(partInstanceCount);
    auto* ordered = static_cast<PartInstance*>(bkAlloc(sizeof(PartInstance) * count, PartParams(), kAllocKindRaw,
                                                      alignof(PartInstance), nullptr, 0));
    Matrix44* orderedMatrices =
        partMatrices != nullptr
            ? static_cast<Matrix44*>(bkAlloc(sizeof(Matrix44) * count, PartParams(), kAllocKindRaw, 0, nullptr, 0))
            : nullptr;
    auto* target = static_cast<uint16_t*>(bkAlloc(sizeof(uint16_t) * count, PartParams(), kAllocKindRaw, 0, nullptr, 0));
    if (ordered == nullptr || target == nullptr || (partMatrices != nullptr && orderedMatrices == nullptr)) {
        // Only the order is lost: the walk is as right, if slower.
        bkFree(ordered, 1);
        bkFree(orderedMatrices, 1);
        bkFree(target, 1);
        return;
    }
    // Each range fills from its first index in leaf order.
    for (int g = 0; g < batchGroupCount; ++g) {
        BatchGroup& group = batchGroups[g];
        if ((group.setFlags & kGroupLead) != 0)
            group.lists[0] = reinterpret_cast<PartInstance*>(uintptr_t(group.firstInstance));
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t from = size_t(leaves[i].instance - partInstances);
        BatchGroup* lead = leaves[i].instance->group;
        const size_t to = reinterpret_cast<uintptr_t>(lead->lists[0]);
        lead->lists[0] = reinterpret_cast<PartInstance*>(uintptr_t(to + 1));
        target[from] = uint16_t(to);
    }
    for (int g = 0; g < batchGroupCount; ++g)
        batchGroups[g].lists[0] = nullptr;
    for (size_t from = 0; from < count; ++from) {
        ordered[target[from]] = partInstances[from];
        if (orderedMatrices != nullptr)
            orderedMatrices[target[from]] = partMatrices[from];
    }
    for (size_t i = 0; i < count; ++i)
        leaves[i].instance = ordered + target[size_t(leaves[i].instance - partInstances)];
    bkFree(partInstances, 1);
    bkFree(partMatrices, 1);
    bkFree(target, 1);
    partInstances = ordered;
    partMatrices = orderedMatrices;
}

void CQActorInstance::UpdatePartMatrices()
{
    Matrix44 rigid = kMatrixIdentity;
    if (transform != nullptr)
        transform->GetRigidMatrix(&rigid);
    for (int k = 0; k < partInstanceCount; ++k) {
        PartInstance& instance = partInstances[k];
        if (partMatrices != nullptr) {
            bMatrixMultiply(&instance.world, rigid, partMatrices[k]);
        } else {
            Matrix44 local;
            ComposeLocal(&local, *instance.source);
            bMatrixMultiply(&instance.world, rigid, local);
        }
        bMatrixTranspose(&instance.transposed, instance.world);
    }
}

// Per view.

namespace {

struct PartWalk {
    CQActorInstance* instance;
    float instanceFade;
    DisplayPort* display;
    bool keepsSize;  // the pass that keeps screen sizes
    WalkView view;
    Vector3 camera;
    int pass;       // whose data is written (0 outside the two kept passes)
    int skipFade;
    float fadeScale;
    const Matrix44* renderMatrices;
    int listed;
};

} // namespace

namespace {

// Threads a part into its lead group's list: largest screen size first, a new part before
// the first that is not larger.
inline void ThreadPart(BatchGroup* lead, PartInstance* part, int pass, bool fading)
{
    const int list = GroupListIndex(pass, fading);
    PartInstance*& head = lead->lists[list];
    PartInstance*& tail = lead->tails[list];
    // The walk visits nearer parts first, so most parts are smaller than the last one.
    if (head == nullptr || tail->screenSize > part->screenSize) {
        part->next[pass] = nullptr;
        if (head == nullptr)
            head = part;
        else
            tail->next[pass] = part;
        tail = part;
        return;
    }
    PartInstance** at = &head;
    while ((*at)->screenSize > part->screenSize)
        at = &(*at)->next[pass];
    part->next[pass] = *at;
    *at = part;
}

} // namespace

void CQActorInstance::ListPart(PartInstance* part, int pass)
{
    if (partRenderMatrices != nullptr)
        part->renderMatrices = partRenderMatrices + 2 * pass;
    const bool fading = part->fade[pass] < 1.0f;
    if (fading)
        SetCurrentPassFlag(1);
    if (part->group != nullptr)
        ThreadPart(part->group, part, pass, fading);
}

namespace {

// The part's fade for the pass; false when it is not to be drawn.
inline bool FadePart(PartInstance& part, const PartWalk& walk, float instanceFade)
{
    const ModelFadeSettings& global = g_modelFade;
    const bool fadeOff = walk.skipFade != 0 || (global.globalCullSize == 0.0f && part.fadeStartSize == 0.0f);
    // Without a fade and outside the pass that keeps sizes, distance and size are not needed.
    if (fadeOff && !walk.keepsSize) {
        part.fade[walk.pass] = instanceFade;
        return instanceFade > 0.0f;
    }
    const float distanceSquared = bVectorDistanceSquared(walk.camera, part.centre);
    const bool noFade = fadeOff || distanceSquared <= global.nearFade;
    // The screen size is wanted only by the pass that keeps it and by the fade.
    float size = 0.0f;
    if (walk.keepsSize || !noFade)
        size = walk.display->ScaleByInverseSqrt(part.radius, distanceSquared);
    if (walk.keepsSize)
        part.screenSize = size;
    float value = instanceFade;
    bool visible = true;
    if (!noFade) {
        size *= walk.fadeScale;
        if (size < kCullShare * global.globalCullSize || size < part.fadeStartSize) {
            if (distanceSquared >= global.farFade) {
                value = 0.0f;
                visible = false;
            } else {
                value = instanceFade * (distanceSquared - global.farFade) * global.fadeFactor;
            }
        } else if (size < part.fullSize) {
            float r = (size - part.fadeStartSize) * part.fadeFactor;
            if (distanceSquared < global.farFade) {
                const float g = (distanceSquared - global.farFade) * global.fadeFactor;
                r = g + (1.0f - g) * r;
            }
            value = r * instanceFade;
        }
    }
    part.fade[walk.pass] = value;
    return visible && value > 0.0f;
}

inline void TakeLeaf(PartWalk& walk, const PartLeaf& leaf)
{
    PartInstance& part = *leaf.instance;
    if (!FadePart(part, walk, walk.instanceFade))
        return;
    part.renderMatrices = walk.renderMatrices;
    const bool fading = part.fade[walk.pass] < 1.0f;
    if (fading)
        walk.instance->SetCurrentPassFlag(1);
    if (part.group != nullptr)
        ThreadPart(part.group, &part, walk.pass, fading);
    walk.listed = 1;
}

const PartTreeNode* FirstChild(const PartTreeNode* node)
{
    return (node->flags & kTreeFirstChildFollows) != 0 ? node + 1 : nullptr;
}

// Takes every leaf of a subtree without testing it.
void TakeSubtree(PartWalk& walk, const PartTreeNode* node)
{
    for (uint32_t i = 0; i < node->subtreeLeaves; ++i)
        TakeLeaf(walk, node->leaves[i]);
}

// The walk, nearer child first, for either test: Cull::State is what a node hands down to its
// children (narrowed by its own test), Box and SphereOutside test against it.
template <class Cull>
void WalkParts(PartWalk& walk, const Cull& cull, const PartTreeNode* start, const typename Cull::State& startState)
{
    using State = typename Cull::State;
    struct Pending {
        const PartTreeNode* node;
        State state;
    };
    Pending stack[kWalkStack];
    int depth = 0;
    const PartTreeNode* node = start;
    State state = startState;
    for (;;) {
        if (node == nullptr) {
            if (depth == 0)
                return;
            --depth;
            node = stack[depth].node;
            state = stack[depth].state;
        }
        const int answer = cull.Box(&state, node->boxCentre, node->boxHalf);
        if (answer == kOutside) {
            node = nullptr;
            continue;
        }
        if (answer == kInside) {
            TakeSubtree(walk, node);
            node = nullptr;
            continue;
        }
        const PartTreeNode* first = FirstChild(node);
        const PartTreeNode* second = node->second;
        if (node->leafCount > 0) {
            State leafState = state;
            int content = kCrossing;
            if (first != nullptr || second != nullptr)
                content = cull.Box(&leafState, node->contentCentre, node->contentHalf);
            for (int i = 0; i < node->leafCount && content != kOutside; ++i) {
                const PartInstance& part = *node->leaves[i].instance;
                if (content == kInside || !cull.SphereOutside(leafState, part.centre, part.radius))
                    TakeLeaf(walk, node->leaves[i]);
            }
        }
        if (first != nullptr && second != nullptr) {
            // The nearer child first; the other waits on the stack, or is walked at once
            // when the stack is full.
            const bool firstNearer = bVectorDistanceSquared(walk.camera, first->boxCentre) <=
                                     bVectorDistanceSquared(walk.camera, second->boxCentre);
            const PartTreeNode* nearer = firstNearer ? first : second;
            const PartTreeNode* farther = firstNearer ? second : first;
            if (depth < kWalkStack)
                stack[depth++] = Pending{farther, state};
            else
                WalkParts(walk, cull, farther, state);
            node = nearer;
        } else {
            node = first != nullptr ? first : second;
        }
    }
}

// The view walk: the frustum or the plane sets, narrowed per node in the WalkView.
struct ViewCull {
    using State = WalkView;
    int Box(WalkView* view, const Vector3& centre, const Vector3& half) const { return TestBox(view, centre, half); }
    bool SphereOutside(const WalkView& view, const Vector3& centre, float radius) const
    {
        WalkView partView = view;
        return TestSphere(&partView, centre, radius) == kOutside;
    }
};

// The frustum walk: each node hands its children the planes its box still crosses, so that
// a plane a box lies wholly inside is not tested again below it. Spheres are tested against
// the side and far planes, boxes against all six, with the rule of the frustum's own tests.
constexpr uint32_t kBoxPlanes = 0x3F;
constexpr uint32_t kSpherePlanes = 0x1F;

float PlaneDistance(const Vector4& plane, const Vector3& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w;
}

// 0 outside, 1 inside, 2 crossing; the planes found inside leave the mask.
int ClassifyBox(const Vector4* planes, const Vector3& centre, const Vector3& half, uint32_t* mask)
{
    for (uint32_t bits = *mask; bits != 0; bits &= bits - 1) {
        const int i = __builtin_ctz(bits);
        const Vector4& plane = planes[i];
        const float d = PlaneDistance(plane, centre);
        const float r = std::fabs(plane.x) * half.x + std::fabs(plane.y) * half.y + std::fabs(plane.z) * half.z;
        if (d < -r)
            return kOutside;
        if (d >= r)
            *mask &= ~(1u << i);
    }
    return *mask == 0 ? kInside : kCrossing;
}

bool SphereOutside(const Vector4* planes, const Vector3& centre, float radius, uint32_t mask)
{
    for (uint32_t bits = mask & kSpherePlanes; bits != 0; bits &= bits - 1) {
        if (PlaneDistance(planes[__builtin_ctz(bits)], centre) < -radius)
            return true;
    }
    return false;
}

// The frustum walk's state is the mask of planes still crossed.
struct FrustumCull {
    using State = uint32_t;
    const Vector4* planes;
    int Box(uint32_t* mask, const Vector3& centre, const Vector3& half) const
    {
        return ClassifyBox(planes, centre, half, mask);
    }
    bool SphereOutside(uint32_t mask, const Vector3& centre, float radius) const
    {
        return ::SphereOutside(planes, centre, radius, mask);
    }
};

} // namespace

int CQActorInstance::CollectVisibleParts(int skipFade, const Vector3& camera, const Frustum* frustum,
                                         const uint64_t* viewMasks, float fadeScale)
{
    if (partInstanceCount == 0 || tree == nullptr)
        return 1;
    WorldPort& world = GetWorldPort();
    const int kept = KeptRenderPass();
    const int pass = kept >= 0 ? kept : 0;
    if (kept >= 0)
        stateFlags &= ~(kept == 0 ? kInstFadingPass0 : kInstFadingPass1);
    for (int g = 0; g < batchGroupCount; ++g) {
        if ((batchGroups[g].setFlags & kGroupLead) != 0)
            ClearGroupLists(batchGroups[g], pass);
    }

    PartWalk walk{};
    walk.instance = this;
    walk.instanceFade = fade;
    walk.pass = pass;
    walk.skipFade = skipFade;
    walk.fadeScale = fadeScale;
    walk.camera = camera;
    walk.display = &GetDisplayPort();
    walk.keepsSize = g_renderPassMode == 1;
    Matrix44* pair = partRenderMatrices + 2 * pass;
    walk.display->GetRenderModeMatrices(&pair[0], &pair[1]);
    walk.renderMatrices = pair;

    WalkView view{};
    view.node = worldNode;
    view.planeSets = viewMasks != nullptr && (viewMasks[0] != 0 || viewMasks[1] != 0) && worldNode != nullptr &&
                     world.NodeHasPlaneSets(worldNode);
    for (int i = 0; i < kPlaneSetMasks; ++i) {
        view.masks[i] = view.planeSets ? viewMasks[i] : 0;
        view.states[i] = int8_t(view.planeSets && viewMasks[i] != 0 ? kCrossing : -1);
    }
    Frustum carried;
    Matrix44 toWorld = kMatrixIdentity;
    if (PartsInInstanceSpace() && transform != nullptr) {
        // The tree lies in the instance's space: the camera and the planes are carried there.
        Matrix44 inverse;
        if ((transform->flags & kTransformRotated) != 0)
            transform->GetRigidInverseMatrix(&inverse);
        else
            transform->GetInverseTranslationMatrix(&inverse);
        bMatrixTransformVector4(&walk.camera, inverse, camera);
        UpdatePartMatrices();
        transform->GetRigidMatrix(&toWorld);
        view.toWorld = &toWorld;
        if (!view.planeSets && frustum != nullptr) {
            CarryFrustum(&carried, *frustum, inverse, walk.camera);
            frustum = &carried;
        }
    }
    view.frustum = view.planeSets ? nullptr : frustum;
    if (view.frustum != nullptr)
        WalkParts(walk, FrustumCull{view.frustum->planes}, tree, kBoxPlanes);
    else
        WalkParts(walk, ViewCull{}, tree, view);
    return walk.listed;
}

// Drawing.

void CQActorInstance::DrawPartBatches(uint32_t setMask)
{
    ActorLibrary& library = GetActorLibrary();
    const uint32_t bits = DrawSetBits(setMask);
    const int kept = KeptRenderPass();
    const int pass = kept >= 0 ? kept : 0;
    if ((stateFlags & kInstAnimatedMaterials) != 0) {
        for (int g = 0; g < batchGroupCount; ++g) {
            if ((batchGroups[g].setFlags & kGroupLead) != 0)
                ApplyMaterialAnimation(batchGroups[g].mesh);
        }
    }
    const bool culled = worldNode != nullptr && (GetWorldPort().NodeFlags(worldNode) & kNodePartsCulled) != 0;
    if (!culled) {
        // Not listed by a view in this pass: every part of the matching groups is drawn.
        if (partRenderMatrices != nullptr)
            GetDisplayPort().GetRenderModeMatrices(&partRenderMatrices[2 * pass], &partRenderMatrices[2 * pass + 1]);
        if (kept >= 0)
            stateFlags &= ~(kept == 0 ? kInstFadingPass0 : kInstFadingPass1);
        for (int g = 0; g < batchGroupCount; ++g) {
            BatchGroup& group = batchGroups[g];
            if ((group.setFlags & kGroupLead) == 0 || (group.setFlags & bits) == 0)
                continue;
            ClearGroupLists(group, pass);
            for (int p = group.firstInstance; p < group.firstInstance + group.instanceCount; ++p) {
                partInstances[p].fade[pass] = fade;
                ListPart(&partInstances[p], pass);
            }
        }
    }
    const bool selection = g_perPassSelection != 0;
    ActorDrawRecord record = {materialInstances, nullptr, selection ? kDrawFlagPerPass : kDrawFlagPlain, bits,
                              nullptr};
    for (int g = 0; g < batchGroupCount; ++g) {
        const BatchGroup& group = batchGroups[g];
        const bool lead = (group.setFlags & kGroupLead) != 0;
        const BatchGroup* owner = lead ? &group : group.lead;
        if (owner == nullptr)
            continue;
        if (lead)
            record.flags |= kDrawFlagPlain;
        else
            record.flags &= ~kDrawFlagPlain;
        record.material = group.materialCount > 1 ? group.material : nullptr;
        const PartInstance* list = owner->lists[GroupListIndex(pass, selection)];
        if (list == nullptr || !(selection || (group.setFlags & bits) != 0))
            continue;
        library.DrawModelParts(group.mesh, record, list, pass);
        if (group.materialCount != 0)
            record.flags |= kDrawFlagKeepMaterial;
        else
            record.flags &= ~kDrawFlagKeepMaterial;
    }
}

void CQActorInstance::DrawPartShadows(uint32_t bits)
{
    ActorLibrary& library = GetActorLibrary();
    const int kept = KeptRenderPass();
    const int pass = kept >= 0 ? kept : 0;
    for (int g = 0; g < batchGroupCount; ++g) {
        const BatchGroup& group = batchGroups[g];
        if ((group.setFlags & kGroupLead) == 0 || (group.setFlags & bits) == 0)
            continue;
        for (bool fading : {false, true}) {
            if (const PartInstance* list = group.lists[GroupListIndex(pass, fading)])
                library.DrawModelPartShadows(group.mesh, list, pass);
        }
    }
}
