#pragma once
// Helpers for the tests of mesh walks: a mesh written by the collision mesh writer and read
// into its view, and a recording per-triangle test that logs the triangles a walk hands it
// and answers from a script.

#include "engine/collision/mesh.h"
#include "support/collision_mesh_writer.h"

#include <functional>
#include <random>
#include <vector>

namespace test_support {

// A written mesh read into a view; released when it goes.
class LoadedMesh {
public:
    explicit LoadedMesh(const CollisionMeshDesc& desc, const AllocParams* params = nullptr);
    explicit LoadedMesh(const std::vector<uint8_t>& bytes, const AllocParams* params = nullptr);
    ~LoadedMesh();
    LoadedMesh(const LoadedMesh&) = delete;
    LoadedMesh& operator=(const LoadedMesh&) = delete;
    CollMesh* get() const { return mesh_; }
    CollMesh* operator->() const { return mesh_; }
    const MeshBytes& Bytes() const { return bytes_; }

private:
    MeshBytes bytes_;
    CollMesh* mesh_ = nullptr;
};

struct TriangleVisit {
    int triangle;            // the mesh triangle whose corners the test was given, -1 for none
    uint32_t flags;
    bool hasDisplacement;
    CollTriangle given;
};

// Logs the calls of Test on the thread that made it while it lives (the newest one in force).
// A triangle is known by its corner positions, looked up in the mesh description.
class TriangleLog {
public:
    explicit TriangleLog(const CollisionMeshDesc& desc);
    ~TriangleLog();
    TriangleLog(const TriangleLog&) = delete;
    TriangleLog& operator=(const TriangleLog&) = delete;

    // Writes the contacts of a call (room given) and returns their number; default none.
    std::function<int32_t(const TriangleVisit& visit, CollContact* contacts, int32_t room)> answer;
    std::vector<TriangleVisit> visits;
    // The triangles visited, in order.
    std::vector<int> Triangles() const;

    static int32_t Test(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                        CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

private:
    int Find(const CollTriangle& t) const;
    CollisionMeshDesc desc_;
    TriangleLog* previous_;
};

// A query over a box with room for `maximum` contacts in `storage`.
CollMeshQuery MakeQuery(const AABox& box, uint32_t flags, std::vector<CollContact>* storage, int32_t maximum,
                        const Vector3* displacement = nullptr, CollMeshNodeCache* cache = nullptr);

// The triangles whose corner box strictly overlaps the box and whose plane passes clearly
// through it: those a walk must hand to its test.
std::vector<int> TrianglesOverlapping(const CollisionMeshDesc& desc, const AABox& box);

// Damages a written mesh for the bad-input tests: bytes, stored offsets and counts, corner,
// normal and tree indexes changed at random, and now and then the end cut off (at a multiple
// of 16, so that the start stays aligned in a buffer that ends at a guard page).
void DamageMesh(std::vector<uint8_t>* bytes, const CollisionMeshLayout& layout, std::mt19937& random);

// A mesh description of a random form (0, 1 or 2) and size, for the bad-input tests.
CollisionMeshDesc RandomMesh(std::mt19937& random);

// Runs every walk of an accepted mesh: grid or tree walks of random boxes with a test that
// reports contacts, the node cache and a walk through it, the part walk with its upkeep, the
// bounds, and sphere, triangle and vertical point queries. Returns the number of per-triangle
// tests run, or -1 when a query answered beyond its room or with a field that is not finite.
int64_t ExerciseMesh(CollMesh* mesh, std::mt19937& random);

} // namespace test_support
