#include "engine/behaviours/nav_mesh_behaviour.h"

#include "engine/behaviours/element_data.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

constexpr int kQuadCorners = 4;
constexpr int kTriangleCorners = 3;
// A walk looking for a border edge gives up after this many steps.
constexpr int kWalkSteps = 4;
// The least data each element takes, one byte a value: a vertex's two values, an edge's four,
// a face's corners, two values and a side count per corner.
constexpr int64_t kLeastVertexBytes = 2;
constexpr int64_t kLeastEdgeBytes = 4;
constexpr int64_t kLeastFaceBytes = 3 + 2 + 3;

// Edge kinds of the stream and the flags each gives.
uint32_t EdgeKindFlags(int32_t kind)
{
    switch (kind) {
    case 0:
        return kNavEdgeKindA;
    case 1:
        return kNavEdgeKindB;
    case 2:
        return kNavEdgeKindA | kNavEdgeKindB;
    case 5:
        return kNavEdgeKindC;
    default:
        return 0;
    }
}

// A triangle's shape from where its vertices lie against the smallest u and v among them.
uint32_t TriangleShapeFlags(const NavVertex* const* corners)
{
    float minU = corners[0]->u;
    float minV = corners[0]->v;
    for (int i = 1; i < kTriangleCorners; ++i) {
        if (corners[i]->u < minU)
            minU = corners[i]->u;
        if (corners[i]->v < minV)
            minV = corners[i]->v;
    }
    const bool firstHasMinV = corners[0]->v == minV;
    if (!firstHasMinV)
        return kNavFaceShapeA;
    if (corners[1]->u == minU)
        return corners[2]->v == minV ? kNavFaceShapeB : (kNavFaceShapeA | kNavFaceShapeB);
    return 0;
}

// The position of the edge in the face's list, or -1.
int32_t PositionIn(const NavFace* face, const NavEdge* edge)
{
    for (uint32_t i = 0; i < face->edgeCount; ++i)
        if (face->edges[i] == edge)
            return int32_t(i);
    return -1;
}

void StopReading(CQDataReader& reader, const char* what)
{
    bkMessage("CQBehaviourNavMesh::ReadData: %s; reading stops\n", what);
    reader.status = kWorldLoadStopped;
}

} // namespace

CQBehaviourNavMesh::CQBehaviourNavMesh(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindNavMesh)
{
    SetCallbackFlags(0x1, 0x1, 1, 0, 0);
}

CQBehaviourNavMesh::~CQBehaviourNavMesh()
{
    for (int32_t i = 0; i < edgeCount && edges != nullptr; ++i)
        if (edges[i].instance != nullptr)
            edges[i].instance->Release();
    for (int32_t i = 0; i < faceCount && faces != nullptr; ++i)
        if (faces[i].instance != nullptr)
            faces[i].instance->Release();
    if (meshBlock != nullptr)
        bkFree(meshBlock, 1);
    meshBlock = nullptr;
    LeaveNavigationRecord();
    delete[] links;
}

uint32_t CQBehaviourNavMesh::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourNavMesh::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

NavFace* CQBehaviourNavMesh::FaceAt(int32_t index) const
{
    return faces != nullptr && index >= 0 && index < faceCount ? &faces[index] : nullptr;
}

bool CQBehaviourNavMesh::AllocateMesh(int32_t vertexTotal, int32_t edgeTotal, int32_t faceTotal, int32_t listLength)
{
    // One block: vertices, edges, faces, then the faces' edge lists.
    const size_t vertexBytes = size_t(vertexTotal) * sizeof(NavVertex);
    const size_t edgeBytes = size_t(edgeTotal) * sizeof(NavEdge);
    const size_t faceBytes = size_t(faceTotal) * sizeof(NavFace);
    const size_t listBytes = size_t(listLength) * sizeof(NavEdge*);
    // Vertices are two floats: the edges after them start on a pointer boundary.
    static_assert(sizeof(NavVertex) % alignof(NavEdge) == 0);
    const size_t edgesAt = vertexBytes;
    const size_t total = edgesAt + edgeBytes + faceBytes + listBytes;
    if (total == 0)
        return true;
    auto* block = static_cast<uint8_t*>(
        bkAlloc(total, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0));
    if (block == nullptr)
        return false;
    std::memset(block, 0, total);
    meshBlock = block;
    vertices = reinterpret_cast<NavVertex*>(block);
    edges = reinterpret_cast<NavEdge*>(block + edgesAt);
    faces = reinterpret_cast<NavFace*>(block + edgesAt + edgeBytes);
    edgeList = reinterpret_cast<NavEdge**>(block + edgesAt + edgeBytes + faceBytes);
    edgeListLength = listLength;
    return true;
}

void CQBehaviourNavMesh::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (transform != nullptr) {
        transform->GetMatrixAndInverse(&nodeMatrix, &inverseNodeMatrix);
    } else {
        nodeMatrix = kMatrixIdentity;
        inverseNodeMatrix = kMatrixIdentity;
    }

    const int32_t v = reader.ReadInt();
    const int32_t e1 = reader.ReadInt();
    const int32_t e2 = reader.ReadInt();
    const int32_t q = reader.ReadInt();
    const int32_t t = reader.ReadInt();
    if (reader.RanOut())
        return;
    const int64_t edgeTotal = int64_t(e1) + e2;
    const int64_t faceTotal = int64_t(q) + t;
    const int64_t least = kLeastVertexBytes * v + kLeastEdgeBytes * edgeTotal + kLeastFaceBytes * faceTotal;
    if (v < 0 || e1 < 0 || e2 < 0 || q < 0 || t < 0 || least > int64_t(reader.end - reader.cursor)) {
        StopReading(reader, "counts the data cannot hold");
        return;
    }
    // Every inner edge sits in two faces' lists, every border edge in one.
    const int64_t listLength = 2 * int64_t(e1) + e2;
    if (!AllocateMesh(v, int32_t(edgeTotal), int32_t(faceTotal), int32_t(listLength))) {
        StopReading(reader, "no memory for the mesh");
        return;
    }
    vertexCount = v;
    innerEdgeCount = e1;
    borderEdgeCount = e2;
    edgeCount = int32_t(edgeTotal);
    faceCount = int32_t(faceTotal);

    // The stream gives the parameters in the order p2, p3, p0, p1, p5, p4.
    static constexpr int kParamOrder[6] = {2, 3, 0, 1, 5, 4};
    for (int slot : kParamOrder)
        params[slot] = reader.ReadFloat();

    if (reader.ReadInt() != 0) {
        navFlags |= kNavAlignedToOrigin;
        if (transform != nullptr) {
            transform->SetPosition(Vector3{0.0f, 0.0f, 0.0f, 1.0f});
            transform->SetRotation(Quaternion{0.0f, 0.0f, 0.0f, 1.0f});
            Transform* base = node->BaseTransform();
            if (base != nullptr)
                base->Copy(*transform);
        }
    }

    ElementClass faceClass = ReadElementClass(world);
    ElementClass edgeClass;
    if (!reader.RanOut())
        edgeClass = ReadElementClass(world);
    int32_t listUsed = 0;
    bool whole = !reader.RanOut();
    for (int32_t i = 0; whole && i < vertexCount; ++i) {
        vertices[i].u = reader.ReadFloat();
        vertices[i].v = reader.ReadFloat();
    }
    for (int32_t i = 0; whole && i < edgeCount && !reader.RanOut(); ++i) {
        NavEdge& edge = edges[i];
        const int32_t a = reader.ReadInt();
        const int32_t b = reader.ReadInt();
        const int32_t kind = reader.ReadInt();
        edge.value = reader.ReadFloat();
        if (a < 0 || a >= vertexCount || b < 0 || b >= vertexCount) {
            StopReading(reader, "an edge names a vertex outside the mesh");
            whole = false;
            break;
        }
        edge.a = &vertices[a];
        edge.b = &vertices[b];
        edge.flags = EdgeKindFlags(kind) | (i < innerEdgeCount ? kNavEdgeInner : 0u);
        edge.instance = ReadElementInstance(world, edgeClass);
    }
    whole = whole && !reader.RanOut() && ReadFaces(world, 0, q, kQuadCorners, faceClass, &listUsed) &&
            ReadFaces(world, q, t, kTriangleCorners, faceClass, &listUsed);
    ReleaseElementClass(&faceClass);
    ReleaseElementClass(&edgeClass);
    if (!whole || reader.RanOut())
        return;

    const int32_t l = reader.ReadInt();
    if (l < 0 || kLeastVertexBytes * int64_t(l) > int64_t(reader.end - reader.cursor)) {
        StopReading(reader, "a link count the data cannot hold");
        return;
    }
    if (l > 0) {
        links = new (std::nothrow) NavLink[size_t(l)]();
        if (links == nullptr) {
            StopReading(reader, "no memory for the links");
            return;
        }
    }
    for (int32_t i = 0; i < l && !reader.RanOut(); ++i) {
        const int32_t own = reader.ReadInt();
        const int32_t face = reader.ReadInt();
        const uint32_t target = reader.ReadHash();
        if (own < 0 || own >= edgeCount) {
            StopReading(reader, "a link names an edge outside the mesh");
            return;
        }
        NavLink& link = links[linkCount++];
        link.edge = &edges[own];
        link.targetFaceIndex = face;
        link.targetHash = target;
        link.edge->flags |= kNavEdgeLinked;
    }
    if (!reader.RanOut())
        ClassifyEdges();
}

bool CQBehaviourNavMesh::ReadFaces(CQMode_World* world, int32_t first, int32_t count, int corners,
                                   const ElementClass& faceClass, int32_t* listUsed)
{
    CQDataReader& reader = world->reader;
    for (int32_t n = 0; n < count; ++n) {
        if (reader.RanOut())
            return false;
        NavFace& face = faces[first + n];
        face.owner = this;
        face.edges = edgeList + *listUsed;
        for (int c = 0; c < corners; ++c) {
            const int32_t index = reader.ReadInt();
            if (index < 0 || index >= vertexCount) {
                StopReading(reader, "a face names a vertex outside the mesh");
                return false;
            }
            face.vertices[c] = &vertices[index];
        }
        face.value0 = reader.ReadFloat();
        face.value1 = reader.ReadFloat();
        for (int side = 0; side < corners; ++side) {
            const int32_t sideCount = reader.ReadInt();
            if (sideCount < 0 || sideCount > edgeListLength - *listUsed) {
                StopReading(reader, "a face lists more edges than the mesh has room for");
                return false;
            }
            for (int32_t s = 0; s < sideCount; ++s) {
                const int32_t index = reader.ReadInt();
                if (index < 0 || index >= edgeCount) {
                    StopReading(reader, "a face names an edge outside the mesh");
                    return false;
                }
                NavEdge& edge = edges[index];
                if (edge.first == nullptr)
                    edge.first = &face;
                else
                    edge.second = &face;
                if (index >= innerEdgeCount)
                    face.flags |= kNavFaceBorder;
                face.edges[face.edgeCount++] = &edge;
                ++*listUsed;
            }
        }
        face.instance = ReadElementInstance(world, faceClass);
        if (corners == kTriangleCorners)
            face.flags |= TriangleShapeFlags(face.vertices);
    }
    return !reader.RanOut();
}

NavEdge* CQBehaviourNavMesh::Walk(NavEdge* edge, bool forwards) const
{
    NavFace* face = edge->first;
    NavEdge* current = edge;
    for (int step = 0; step < kWalkSteps && face != nullptr; ++step) {
        const int32_t at = PositionIn(face, current);
        if (at < 0)
            return nullptr;
        const int32_t n = int32_t(face->edgeCount);
        NavEdge* next = face->edges[forwards ? (at + 1) % n : (at + n - 1) % n];
        if ((next->flags & kNavEdgeInner) == 0)
            return next;
        face = next->first == face ? next->second : next->first;
        current = next;
    }
    return nullptr;
}

void CQBehaviourNavMesh::ClassifyEdges()
{
    for (int32_t i = innerEdgeCount; i < edgeCount; ++i)
        edges[i].flags |= kNavEdgeCornerBack | kNavEdgeCornerForward;
    for (int32_t i = 0; i < innerEdgeCount; ++i) {
        NavEdge& edge = edges[i];
        NavFace* face = edge.first;
        if (face == nullptr)
            continue;  // no face lists it: nothing to walk
        const int32_t at = PositionIn(face, &edge);
        const int32_t n = int32_t(face->edgeCount);
        const NavEdge* before = face->edges[(at + n - 1) % n];
        // Oriented so that vertex a is the one it shares with the edge before it.
        if (before->a != edge.a && before->b != edge.a) {
            NavVertex* swap = edge.a;
            edge.a = edge.b;
            edge.b = swap;
        }
        if (Walk(&edge, false) != nullptr)
            edge.flags |= kNavEdgeCornerBack;
        if (Walk(&edge, true) != nullptr)
            edge.flags |= kNavEdgeCornerForward;
    }
}

int CQBehaviourNavMesh::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != 0 || world == nullptr)
        return result;
    for (int32_t i = 0; i < linkCount; ++i) {
        NavLink& link = links[i];
        CQWorldNode* targetNode = world->FindNodeByHash(link.targetHash);
        CQBehaviour* found = targetNode != nullptr ? targetNode->GetBehaviour(kBehaviourKindNavMesh) : nullptr;
        link.target = found != nullptr && found->IsA(GetTypeId()) ? static_cast<CQBehaviourNavMesh*>(found) : nullptr;
        link.targetFace = link.target != nullptr ? link.target->FaceAt(link.targetFaceIndex) : nullptr;
    }
    if (navigation == nullptr)
        JoinNavigationRecord(world);
    for (int32_t i = 0; i < edgeCount; ++i)
        if (edges[i].instance != nullptr)
            edges[i].instance->ResolveReferences(world, node, uint32_t(stage));
    for (int32_t i = 0; i < faceCount; ++i)
        if (faces[i].instance != nullptr)
            faces[i].instance->ResolveReferences(world, node, uint32_t(stage));
    return result;
}

void CQBehaviourNavMesh::JoinNavigationRecord(CQMode_World* world)
{
    // The nav meshes of the world's sectors, in sector order, that have no record yet: a mesh
    // already in one stays there, so that record's count still matches its members.
    auto walk = [world](auto&& visit) {
        for (uint32_t s = 0; s < world->SectorCount(); ++s) {
            CQSector* sector = world->SectorAt(s);
            if (sector == nullptr)
                continue;
            uint32_t index = 0;
            const CQBehaviour* previous = nullptr;
            while (CQBehaviour* found = sector->NextBehaviourOfKind(kBehaviourKindNavMesh, previous, &index)) {
                previous = found;
                if (!found->IsA(GetTypeId()))
                    continue;
                auto* mesh = static_cast<CQBehaviourNavMesh*>(found);
                if (mesh->navigation == nullptr)
                    visit(mesh);
            }
        }
    };
    int32_t count = 0;
    int64_t edgeSum = 0;
    walk([&](CQBehaviourNavMesh* mesh) {
        ++count;
        edgeSum += mesh->edgeCount;
    });
    if (count == 0)
        return;
    auto* record = new (std::nothrow) NavigationRecord{};
    if (record == nullptr) {
        bkMessage("CQBehaviourNavMesh::Notify: no memory for the navigation record\n");
        return;
    }
    record->meshes = new (std::nothrow) CQBehaviourNavMesh*[size_t(count)]();
    record->working = new (std::nothrow) uint32_t[size_t(edgeSum) + 1][8]();
    record->workList = new (std::nothrow) CQBehaviourNavMesh*[size_t(count) + 2]();
    if (record->meshes == nullptr || record->working == nullptr || record->workList == nullptr) {
        bkMessage("CQBehaviourNavMesh::Notify: no memory for the navigation record\n");
        delete[] record->meshes;
        delete[] record->working;
        delete[] record->workList;
        delete record;
        return;
    }
    record->workingCount = int32_t(edgeSum);
    record->workListLength = count + 2;
    for (int axis = 0; axis < 3; ++axis)
        record->identity[axis][axis] = 1.0f;
    record->weight = kDefaultWeight;
    walk([record](CQBehaviourNavMesh* mesh) {
        record->meshes[record->count++] = mesh;
        mesh->navigation = record;
    });
}

void CQBehaviourNavMesh::LeaveNavigationRecord()
{
    NavigationRecord* record = navigation;
    navigation = nullptr;
    if (record == nullptr)
        return;
    if (++record->released >= record->count) {
        delete[] record->meshes;
        delete[] record->working;
        delete[] record->workList;
        delete record;
        return;
    }
    for (int32_t i = 0; i < record->count; ++i)
        if (record->meshes[i] == this)
            record->meshes[i] = nullptr;
}
