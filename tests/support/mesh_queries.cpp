#include "support/mesh_queries.h"

#include "engine/collision/pair_table.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_mesh.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"

#include <algorithm>

#include "platform/kernel/base/byte_order.h"
#include <cmath>

namespace test_support {

namespace {
thread_local TriangleLog* t_current = nullptr;
}

LoadedMesh::LoadedMesh(const CollisionMeshDesc& desc, const AllocParams* params)
    : LoadedMesh(WriteCollisionMesh(desc), params)
{
}

LoadedMesh::LoadedMesh(const std::vector<uint8_t>& bytes, const AllocParams* params) : bytes_(bytes)
{
    mesh_ = collMeshRead(bytes_.data(), bytes_.size(), 0, params);
}

LoadedMesh::~LoadedMesh()
{
    collMeshRelease(mesh_);
}

TriangleLog::TriangleLog(const CollisionMeshDesc& desc) : desc_(desc), previous_(t_current)
{
    t_current = this;
}

TriangleLog::~TriangleLog()
{
    t_current = previous_;
}

std::vector<int> TriangleLog::Triangles() const
{
    std::vector<int> out;
    for (const TriangleVisit& v : visits)
        out.push_back(v.triangle);
    return out;
}

int TriangleLog::Find(const CollTriangle& t) const
{
    for (size_t i = 0; i < desc_.triangles.size(); ++i) {
        bool same = true;
        for (int c = 0; c < 3 && same; ++c) {
            const Vector3& v = desc_.vertices[desc_.triangles[i].corner[c]];
            same = v.x == t.vertex[c].x && v.y == t.vertex[c].y && v.z == t.vertex[c].z;
        }
        if (same)
            return int(i);
    }
    return -1;
}

int32_t TriangleLog::Test(const void*, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    TriangleLog* log = t_current;
    if (!log)
        return 0;
    const auto* tri = static_cast<const CollTriangle*>(shapeB);
    TriangleVisit visit{log->Find(*tri), flags, displacement != nullptr, *tri};
    log->visits.push_back(visit);
    return log->answer ? log->answer(visit, contacts, maximum) : 0;
}

CollMeshQuery MakeQuery(const AABox& box, uint32_t flags, std::vector<CollContact>* storage, int32_t maximum,
                        const Vector3* displacement, CollMeshNodeCache* cache)
{
    storage->assign(size_t(std::max(maximum, 1)), CollContact{});
    CollMeshQuery q{};
    q.displacement = displacement;
    q.flags = flags;
    q.contacts = storage->data();
    q.maximum = maximum;
    q.shape = nullptr;
    q.count = 0;
    q.boxMin = box.min;
    q.boxMax = box.max;
    q.nodeCache = cache;
    return q;
}

std::vector<int> TrianglesOverlapping(const CollisionMeshDesc& desc, const AABox& box)
{
    std::vector<int> out;
    for (size_t i = 0; i < desc.triangles.size(); ++i) {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (uint16_t c : desc.triangles[i].corner) {
            const Vector3& v = desc.vertices[c];
            const float p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        }
        if (!(lo[0] < box.max.x && lo[1] < box.max.y && lo[2] < box.max.z && box.min.x < hi[0] &&
              box.min.y < hi[1] && box.min.z < hi[2]))
            continue;
        // The plane of the triangle must pass clearly through the box.
        const Vector3& a = desc.vertices[desc.triangles[i].corner[0]];
        const Vector3& b = desc.vertices[desc.triangles[i].corner[1]];
        const Vector3& c = desc.vertices[desc.triangles[i].corner[2]];
        const float e0[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const float e1[3] = {c.x - b.x, c.y - b.y, c.z - b.z};
        float n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len == 0.0f)
            continue;
        const float centre[3] = {(box.min.x + box.max.x) * 0.5f - a.x, (box.min.y + box.max.y) * 0.5f - a.y,
                                 (box.min.z + box.max.z) * 0.5f - a.z};
        const float half[3] = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                               (box.max.z - box.min.z) * 0.5f};
        float d = 0.0f, r = 0.0f;
        for (int k = 0; k < 3; ++k) {
            d += n[k] / len * centre[k];
            r += std::fabs(n[k] / len * half[k]);
        }
        constexpr float kClear = 1e-3f;
        if (d + r > kClear && d - r < -kClear)
            out.push_back(int(i));
    }
    return out;
}

namespace {

thread_local int64_t t_tested = 0;

// A per-triangle test that reports a contact on a corner, an edge or the face of every third
// triangle it is given, so that insertion and pruning run too.
int32_t ContactEveryThird(const void*, const void* shapeB, const Vector3*, uint32_t, CollContact* contacts,
                          int32_t maximum, CollMeshNodeCache*)
{
    const int64_t n = ++t_tested;
    if (n % 3 != 0 || maximum < 1)
        return 0;
    const auto* tri = static_cast<const CollTriangle*>(shapeB);
    CollContact c{};
    c.fraction = float(n % 7) / 7.0f;
    c.depth = float(n % 5);
    c.point = tri->vertex[0];
    c.normal = tri->normal;
    c.featureB = uint16_t(1 + n % 7);
    contacts[0] = c;
    return 1;
}

int PartWalk(const Matrix44&, CollMesh* part, const ActorNode*, void* user)
{
    std::mt19937& random = *static_cast<std::mt19937*>(user);
    ExerciseMesh(part, random);
    return 0;
}

void Corrupt32(std::vector<uint8_t>* bytes, size_t at, uint32_t value)
{
    if (at + 4 <= bytes->size())
        bkWriteU32(bytes->data(), at, value);
}

void Corrupt16(std::vector<uint8_t>* bytes, size_t at, uint16_t value)
{
    if (at + 2 <= bytes->size())
        bkWriteU16(bytes->data(), at, value);
}

bool FiniteContacts(const CollContact* contacts, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const CollContact& c = contacts[i];
        if (!std::isfinite(c.fraction) || !std::isfinite(c.depth) || !std::isfinite(c.point.x) ||
            !std::isfinite(c.point.y) || !std::isfinite(c.point.z) || !std::isfinite(c.normal.x) ||
            !std::isfinite(c.normal.y) || !std::isfinite(c.normal.z))
            return false;
    }
    return true;
}

// Cylinders and cones of every kind, small, large and of no size, upright and turned, at rest
// and moving, against an accepted mesh: the room is kept. (A damaged mesh may hold corners so
// far out that the separating-axis products overflow, so only the room is asked.)
bool SolidMeshQueriesStayInside(const CollMesh* mesh, const Vector3* places, int placeCount, const Vector3* moves)
{
    const uint32_t all = kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth;
    const Quaternion turns[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.3f, 0.1f, -0.2f, 0.92736185f}};
    const CollPairTest uprightTests[] = {collTestCylinderMesh, collTestConeMesh};
    const CollPairTest framedTests[] = {collTestCylinderFrameMesh, collTestConeFrameMesh};
    for (int p = 0; p < placeCount; ++p)
        for (float size : {0.0f, 0.6f, 40.0f})
            for (int m = -1; m < 2; ++m) {
                const Vector3* move = m < 0 ? nullptr : &moves[m];
                CollContact contacts[3];
                const CollCylinder upright = {places[p], size, size * 2.0f};
                for (CollPairTest test : uprightTests)
                    if (uint32_t(test(&upright, mesh, move, all, contacts, 3, nullptr)) > 3u)
                        return false;
                for (const Quaternion& turn : turns) {
                    const CollCylinderFrame framed = {places[p], turn, size, size * 2.0f};
                    for (CollPairTest test : framedTests)
                        if (uint32_t(test(&framed, mesh, move, all, contacts, 3, nullptr)) > 3u)
                            return false;
                }
            }
    return true;
}

// Sphere and triangle queries over an accepted mesh from points of its box (spheres small,
// large and of no radius; triangles small, huge and with no area), at rest, moving and moving
// absurdly far, vertical point queries, and point and segment queries from the same points:
// false when one reports more
// than its room, or a sphere or point query a field that is not finite.
bool MeshQueriesStayInside(const CollMesh* mesh, const AABox& bounds)
{
    const Vector3 centre = {(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                            (bounds.min.z + bounds.max.z) * 0.5f, 1.0f};
    const Vector3 places[] = {centre, bounds.min, bounds.max};
    const float radii[] = {0.0f, 0.5f, 30.0f};
    const Vector3 moves[] = {{1.0f, -2.0f, 0.5f, 0.0f}, {3e7f, -1e7f, 2e6f, 0.0f}};
    for (const Vector3& at : places)
        for (float height : {-50.0f, 50.0f, 0.0f, -3e7f}) {
            const CollPoint point = {at};
            CollContact contacts[3];
            const int32_t count = collTestPointMeshVertical(
                &point, mesh, height, kCollPairFraction | kCollPairPoint | kCollPairNormal, contacts, 3, nullptr);
            if (count < 0 || count > 3)
                return false;
            for (int32_t i = 0; i < count; ++i)
                if (!std::isfinite(contacts[i].fraction) || !std::isfinite(contacts[i].point.y))
                    return false;
        }
    for (const Vector3& at : places)
        for (float r : radii)
            for (int m = -1; m < 2; ++m) {
                const CollSphere sphere = {at, r};
                CollContact contacts[3];
                const int32_t count =
                    collTestSphereMesh(&sphere, mesh, m < 0 ? nullptr : &moves[m],
                                       kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth,
                                       contacts, 3, nullptr);
                if (count < 0 || count > 3 || !FiniteContacts(contacts, count))
                    return false;
            }
    const float sizes[] = {0.0f, 0.7f, 2e6f};
    for (const Vector3& at : places)
        for (float size : sizes)
            for (int m = -1; m < 2; ++m) {
                CollTriangle triangle = {{at, {at.x + size, at.y, at.z, 1.0f}, {at.x, at.y + size, at.z + size, 1.0f}},
                                         {0.0f, 0.0f, 1.0f, 1.0f}};
                if (size != 0.0f)
                    collTriangleComputeNormal(&triangle);
                CollContact contacts[3];
                const int32_t count =
                    collTestTriangleMesh(&triangle, mesh, m < 0 ? nullptr : &moves[m],
                                         kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth,
                                         contacts, 3, nullptr);
                // A damaged mesh may hold corners so far out that the triangle tests' products
                // overflow; the room is what holds for any mesh.
                if (count < 0 || count > 3)
                    return false;
            }
    // Points at rest, moving, and falling straight; segments short, huge and of no length.
    const Vector3 fall = {0.0f, -40.0f, 0.0f, 0.0f};
    const uint32_t all = kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth;
    for (const Vector3& at : places)
        for (int m = -1; m < 3; ++m) {
            const Vector3* move = m < 0 ? nullptr : (m < 2 ? &moves[m] : &fall);
            const CollPoint point = {at};
            CollContact contacts[3];
            const int32_t count = collTestPointMesh(&point, mesh, move, all, contacts, 3, nullptr);
            if (count < 0 || count > 3 || !FiniteContacts(contacts, count))
                return false;
            for (float size : sizes) {
                const CollSegment segment = {at, {at.x + size, at.y - size, at.z + 0.5f * size, 1.0f}};
                if (uint32_t(collTestSegmentMesh(&segment, mesh, move, all, contacts, 3, nullptr)) > 3u)
                    return false;
            }
        }
    // Every kind with a mesh cell, with the mesh as shape B and as shape A (boxes and capsules
    // upright and turned, cylinders and cones, a plane), and the mesh against itself.
    const Quaternion turn = {0.3f, 0.5f, -0.2f, 0.78740078f};
    for (const Vector3& at : places)
        for (float r : {0.0f, 1.5f, 30.0f}) {
            const AABox box = {{at.x - r, at.y - r, at.z - r, 1.0f}, {at.x + r, at.y + r, at.z + r, 1.0f}};
            const OrientedBox turned = {at, turn, {r, 0.5f * r, r, 0.0f}};
            const CollCapsule capsule = {at, r, 2.0f * r};
            const CollCapsuleFrame framed = {at, turn, r, 2.0f * r};
            const CollCylinder cylinder = {at, r, 2.0f * r};
            const CollCylinderFrame framedCylinder = {at, turn, r, 2.0f * r};
            const CollPlane plane = {{0.0f, 1.0f, 0.0f}, at.y};
            const struct {
                int32_t kind;
                const void* data;
            } shapes[] = {{kCollKindAABox, &box},         {kCollKindOrientedBox, &turned},
                          {kCollKindCapsule, &capsule},   {kCollKindCapsuleFrame, &framed},
                          {kCollKindCylinder, &cylinder}, {kCollKindCylinderFrame, &framedCylinder},
                          {kCollKindCone, &cylinder},     {kCollKindConeFrame, &framedCylinder},
                          {kCollKindPlane, &plane},       {kCollKindMesh, mesh}};
            for (const auto& shape : shapes)
                for (int m = -1; m < 2; ++m) {
                    CollContact contacts[3];
                    const Vector3* move = m < 0 ? nullptr : &moves[m];
                    if (shape.kind != kCollKindPlane &&
                        uint32_t(CollidePair(shape.kind, shape.data, kCollKindMesh, mesh, move, all, contacts, 3,
                                             nullptr)) > 3u)
                        return false;
                    if (uint32_t(CollidePair(kCollKindMesh, mesh, shape.kind, shape.data, move, all, contacts, 3,
                                             nullptr)) > 3u)
                        return false;
                }
        }
    if (!SolidMeshQueriesStayInside(mesh, places, 3, moves))
        return false;
    return true;
}

} // namespace

void DamageMesh(std::vector<uint8_t>* bytes, const CollisionMeshLayout& layout, std::mt19937& random)
{
    if (bytes->size() < 8)
        return;
    const uint32_t size = uint32_t(bytes->size());
    const int changes = 1 + int(random() % 4);
    for (int c = 0; c < changes; ++c) {
        switch (random() % 7) {
        case 0:  // any byte
            (*bytes)[random() % size] = uint8_t(random());
            break;
        case 1: {  // a stored offset of the record or of a part
            static const size_t kSlots[] = {128, 132, 136, 140, 176, 368, 372, 376, 380};
            const size_t base = layout.parts.empty() || random() % 2 ? 0 : layout.parts[random() % layout.parts.size()];
            Corrupt32(bytes, base + kSlots[random() % 9], uint32_t(random() % (size + 64)));
            break;
        }
        case 2: {  // a count
            static const size_t kCounts[] = {144, 148, 152, 184};
            Corrupt32(bytes, kCounts[random() % 4], uint32_t(random() % 70));
            Corrupt16(bytes, 188, uint16_t(random() % 70));
            break;
        }
        case 3:  // a corner or normal index
            if (layout.triangles)
                Corrupt16(bytes, layout.triangles + 16 * (random() % 8) + 2 * (random() % 4), uint16_t(random() % 80));
            break;
        case 4:  // a tree link or leaf bit
            if (layout.index) {
                const size_t node = layout.index + 12 * (1 + random() % 8);
                if (random() % 2)
                    Corrupt16(bytes, node + 8 + 2 * (random() % 2), uint16_t(random() % 12));
                else if (node < size)
                    (*bytes)[node] ^= uint8_t(0x40 << (random() % 2));
            }
            break;
        case 5:  // a cell's entries
            if (!layout.cellEntries.empty()) {
                const size_t cell = layout.index + 16 * (random() % layout.cellEntries.size());
                Corrupt32(bytes, cell + 4 * (random() % 3), uint32_t(random() % (size + 8)));
            }
            break;
        default:  // a float of the box or a cell size
            Corrupt32(bytes, 4 * (random() % 8) + (random() % 2) * 160, uint32_t(random()));
            break;
        }
    }
    if (random() % 10 == 0)
        bytes->resize((random() % bytes->size()) & ~size_t(15));
}

CollisionMeshDesc RandomMesh(std::mt19937& random)
{
    const uint16_t form = uint16_t(random() % 3);
    const auto piece = [&random](uint16_t pieceForm) {
        CollisionMeshDesc d = MakeArena(1 + int(random() % 4), 40.0f + float(random() % 100), random());
        d.form = pieceForm;
        d.cellCount[0] = 1 + int(random() % 3);
        d.cellCount[2] = 1 + int(random() % 3);
        d.cellSize[0] = d.cellSize[2] = 20.0f;
        for (auto& t : d.triangles)
            t.flagByte = uint8_t(random() & 0xF0);
        if (random() % 2)
            d.attributes.assign(12 * (1 + random() % 3), uint8_t(random()));
        return d;
    };
    if (form != kCollMeshParts)
        return piece(form);
    CollisionMeshDesc d;
    d.form = kCollMeshParts;
    d.boxFromVertices = false;
    d.boxMax[0] = d.boxMax[1] = d.boxMax[2] = 50.0f;
    const int parts = 1 + int(random() % 3);
    for (int p = 0; p < parts; ++p) {
        d.parts.push_back(piece(uint16_t(random() % 2)));
        if (random() % 2)
            d.parts.back().parts.push_back(piece(uint16_t(random() % 2)));
    }
    return d;
}

int64_t ExerciseMesh(CollMesh* mesh, std::mt19937& random)
{
    const int64_t before = t_tested;
    AABox bounds;
    collMeshBounds(mesh, &bounds);
    collMeshSweptBounds(mesh, &bounds, nullptr);
    if (mesh->form == kCollMeshParts) {
        collMeshSetActor(mesh, nullptr);
        collMeshStoreNodeMatrices(mesh);
        collMeshUpdateNodeMotion(mesh, 0.5f, nullptr);
        collMeshWalkActorNodes(mesh, nullptr, &PartWalk, &random);
        if (!MeshQueriesStayInside(mesh, bounds))
            return -1;
        return t_tested - before;
    }
    std::uniform_real_distribution<float> along(-30.0f, 150.0f);
    std::uniform_real_distribution<float> size(1.0f, 80.0f);
    CollMeshNodeCache cache{};
    for (int trial = 0; trial < 4; ++trial) {
        const float x = along(random), z = along(random), h = size(random);
        const AABox box = {{x, -30.0f, z, 1.0f}, {x + h, 30.0f, z + h, 1.0f}};
        CollContact contacts[3];
        const Vector3 move = {1.0f, -2.0f, 0.5f, 0.0f};
        CollMeshQuery q{};
        q.displacement = trial % 2 ? &move : nullptr;
        q.flags = trial % 3 == 0 ? kCollPairFraction : kCollPairDepth;
        q.contacts = contacts;
        q.maximum = 3;
        q.boxMin = box.min;
        q.boxMax = box.max;
        if (mesh->form == kCollMeshGrid) {
            collMeshWalkGrid(mesh, &ContactEveryThird, &q);
        } else {
            collMeshBuildNodeCache(mesh, box, &cache, trial % 2);
            q.nodeCache = trial > 1 ? &cache : nullptr;
            collMeshWalkTree(mesh, nullptr, &ContactEveryThird, &q);
        }
        if (q.count < 0 || q.count > q.maximum)
            return -1;
    }
    if (!MeshQueriesStayInside(mesh, bounds))
        return -1;
    return t_tested - before;
}

} // namespace test_support
