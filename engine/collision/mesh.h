#pragma once
// Mesh shapes (kind 5): indexed triangles with one of three spatial indexes, a uniform grid of
// cells, a quantised bounds tree, or a ring hierarchy of parts that follow an animated actor's
// nodes. The stored mesh record (448 bytes inside a collision mesh resource) is read once into
// an in-memory view, CollMesh, that carries its offsets as pointers and its run-time fields;
// the stored bytes are never written. A test of another kind against a mesh fills a
// CollMeshQuery and calls a walk; every walk ends in the per-triangle step, which inserts the
// contacts into the query's array by fraction or depth and prunes redundant edge and corner
// contacts.

#include "engine/collision/contact.h"
#include "engine/collision/record_pointers.h"
#include "engine/collision/shape.h"
#include "maths/box.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>

struct Actor;
struct ActorNode;

// Index forms.
constexpr uint16_t kCollMeshGrid = 0;
constexpr uint16_t kCollMeshTree = 1;
constexpr uint16_t kCollMeshParts = 2;

// Mesh flags.
constexpr uint32_t kCollMeshTranslated = 0x1;
constexpr uint32_t kCollMeshRotated = 0x2;
constexpr uint32_t kCollMeshConvex = 0x4;
constexpr uint32_t kCollMeshPlacedCopy = 0x8;
constexpr uint32_t kCollMeshReleasedCopy = 0x40000000;
constexpr uint32_t kCollMeshBorrowedStorage = 0x80000000;

constexpr size_t kCollMeshStoredSize = 448;

// A stored triangle, read in place: three corner indexes, a normal index, the material value,
// the attribute index and the flag byte (bits 4-6: edges 0-1, 1-2, 2-0 give no edge contacts;
// bit 7: one-sided), which becomes bits 24-31 of the pair flags.
struct CollMeshTriangle {
    uint16_t corner[3];
    uint16_t normal;
    int32_t material;
    uint16_t attribute;
    uint8_t flagByte;
    uint8_t unused;
};
static_assert(sizeof(CollMeshTriangle) == 16);

// A stored tree node: flag bits 0-5 name the child each quantised distance applies to (set:
// the first), bit 6 / bit 7 say the first / second child is a triangle index.
struct CollMeshTreeNode {
    uint8_t flags;
    uint8_t unused;
    uint8_t q[6];  // minimum x, y, z, maximum x, y, z
    uint16_t child[2];
};
static_assert(sizeof(CollMeshTreeNode) == 12);

constexpr uint8_t kCollTreeFirstLeaf = 0x40;
constexpr uint8_t kCollTreeSecondLeaf = 0x80;
constexpr float kCollTreeQuantum = 0.003921569f;
constexpr size_t kCollMeshCellSize = 16;
constexpr size_t kCollMeshAttributeSize = 12;

struct CollMesh;

// The in-memory view of a mesh record. Its fields lie where the stored record keeps them at
// 4-byte pointers; the stored record's 32-bit offsets (vertices, normals, triangles, index,
// attributes, part links) are pointers here, and the unused stretch 300-368 holds what the
// reader learnt about the blocks, so that the walks read only inside them.
template <template <class> class P>
struct CollMeshRecord {
    float boxMin[3];
    uint16_t form;
    uint16_t unused0;
    float boxMax[3];
    uint32_t flags;
    alignas(16) Vector3 translation;
    alignas(16) Quaternion orientation;
    Matrix44 parentToLocal;
    P<const float> vertices;
    P<const float> normals;
    P<const CollMeshTriangle> triangles;
    union {
        P<const uint8_t> cells;  // form 0: 16-byte stored cells
        P<const CollMeshTreeNode> nodes;
        P<CollMesh> firstPart;
    };
    int32_t cellCount[3];
    uint32_t normalCount;      // stored bytes 156-159 are not read; the normals block's size here
    float cellSize[3];
    float volume;
    P<const uint8_t> attributes;
    P<const void> actor;       // form 2: the Actor; in a part: the ActorNode it follows
    uint32_t vertexCount;
    uint16_t triangleCount;
    uint16_t placedCopies;
    Matrix44 localToParent;    // in a part: its world matrix of this step
    alignas(16) Vector3 linearVelocity;
    alignas(16) Vector3 angularVelocity;
    float centroid[3];
    P<const uint8_t> resource; // cell entries are offsets from here
    uint32_t resourceSize;
    uint32_t attributeCount;
    uint16_t treeDepth;        // the deepest node chain below node 1
    uint16_t unused1;
    uint8_t unused2[52];
    P<CollMesh> nextPart;
    P<const void> link1;
    P<const void> link2;
    P<CollMesh> firstChild;
    Matrix44 previous;
};

struct CollMesh : CollMeshRecord<CollPtr> {};

static_assert(sizeof(CollMeshRecord<CollPointer32>) == kCollMeshStoredSize);
static_assert(offsetof(CollMeshRecord<CollPointer32>, vertices) == 128);
static_assert(offsetof(CollMeshRecord<CollPointer32>, cellCount) == 144);
static_assert(offsetof(CollMeshRecord<CollPointer32>, attributes) == 176);
static_assert(offsetof(CollMeshRecord<CollPointer32>, triangleCount) == 188);
static_assert(offsetof(CollMeshRecord<CollPointer32>, centroid) == 288);
static_assert(offsetof(CollMeshRecord<CollPointer32>, nextPart) == 368);
static_assert(offsetof(CollMeshRecord<CollPointer32>, previous) == 384);

// What a test of shape X against a mesh hands to a walk.
template <template <class> class P>
struct CollMeshQueryRecord {
    P<const Vector3> displacement;  // X's motion relative to the mesh, in the mesh's frame
    uint32_t flags;                 // the test's pair flags
    P<CollContact> contacts;
    int32_t maximum;
    P<const void> shape;            // X's data record in the mesh's frame
    int32_t count;
    alignas(16) Vector3 boxMin;     // X's swept bounds in the mesh's frame
    alignas(16) Vector3 boxMax;
    P<CollMeshNodeCache> nodeCache;
};
using CollMeshQuery = CollMeshQueryRecord<CollPtr>;
static_assert(sizeof(CollMeshQueryRecord<CollPointer32>) == 80);

constexpr uint32_t kCollCacheKept = 0x1;
constexpr uint32_t kCollCacheLeaf = 0x2;
constexpr int32_t kCollCacheEntries = 4;

template <template <class> class P>
struct CollMeshCacheEntryRecord {
    union {
        P<const CollMeshTreeNode> node;
        uint16_t triangle;  // with kCollCacheLeaf
    };
    uint8_t depth;
    uint32_t flags;
    alignas(16) Vector3 boxMin;
    alignas(16) Vector3 boxMax;
};

// Subtrees of one mesh that hold every triangle able to touch a box inside the cache box.
template <template <class> class P>
struct CollMeshNodeCacheRecord {
    CollMeshCacheEntryRecord<P> entries[kCollCacheEntries];
    alignas(16) Vector3 boxMin;
    alignas(16) Vector3 boxMax;
    int32_t count;
    P<const CollMesh> mesh;
    uint32_t frame;
};
struct CollMeshNodeCache : CollMeshNodeCacheRecord<CollPtr> {};
static_assert(sizeof(CollMeshCacheEntryRecord<CollPointer32>) == 48);
static_assert(sizeof(CollMeshNodeCacheRecord<CollPointer32>) == 240);

// Reads the mesh record at `recordOffset` of a loaded collision mesh resource (offsets in it
// are relative to the resource's start, 0 for none) into a view allocated with `params` (the
// "Collision Geometry" category's when null). Every block the record names must lie inside the
// resource; structure that cannot be walked safely refuses the mesh: null and one
// "collMeshRead: " message. Triangles whose corner or normal indexes lie outside their blocks
// are kept but never tested. The view reads the resource, which must outlive it.
CollMesh* collMeshRead(const void* resource, size_t size, size_t recordOffset, const AllocParams* params);
// Frees a view from collMeshRead with its parts (null is ignored).
void collMeshRelease(CollMesh* mesh);

// A triangle index the walks may test: below the count, corners and normal inside their blocks.
bool collMeshTriangleUsable(const CollMesh* mesh, uint32_t triangle);
// The triangle in the mesh's local frame, corners and normal with w = 1.
void collMeshTriangleLocal(const CollMesh* mesh, uint32_t triangle, CollTriangle* out);
// The attribute entry of a triangle, or null without a table (or outside it).
const void* collMeshTriangleAttributes(const CollMesh* mesh, uint32_t triangle);

// The walks. The per-triangle test is a CollPairTest (shape X, triangle, ...).
void collMeshWalkGrid(const CollMesh* mesh, CollPairTest test, CollMeshQuery* query);
// filter (box, query) nonzero: the box's triangles need not be visited.
using CollMeshBoxFilter = int (*)(const AABox& box, const CollMeshQuery* query);
int collMeshWalkTree(const CollMesh* mesh, CollMeshBoxFilter filter, CollPairTest test, CollMeshQuery* query);

// What the grid and tree walks share: a point's coordinate by axis, boxes that only touch
// counting as overlapping, the mesh's stored (local) box, and the first cell a range starts in
// (or one past its end) clamped to the axis, NaN starting at 0 and no out-of-range float
// reaching an integer conversion.
float collAxis(const Vector3& v, int axis);
bool collBoxesTouch(const AABox& a, const AABox& b);
AABox collMeshLocalBox(const CollMesh* mesh);
int32_t collMeshCellIndex(float position, int32_t count);
void collMeshTestTriangle(const CollMesh* mesh, uint32_t triangle, CollPairTest test, CollMeshQuery* query);
// Marks (contactFlags 0x4) and removes up to `most` contacts whose corner or edge lies in
// another contact's triangle; *count is updated; returns the number removed.
int32_t collMeshPruneContacts(const CollMesh* mesh, CollContact* contacts, int32_t* count, int32_t most);
// A box in the mesh's parent frame carried into the mesh's own frame.
AABox collMeshBoxToLocal(const CollMesh* mesh, const AABox& box);
// Refines the cache for a box in the mesh's parent frame; returns its entry count.
int32_t collMeshBuildNodeCache(const CollMesh* mesh, const AABox& box, CollMeshNodeCache* cache, int leafParents);

// The two child boxes of a tree node from its own box.
void collMeshTreeChildBoxes(const CollMeshTreeNode& node, const AABox& box, AABox* first, AABox* second);

// Rows 25 and 26 at kind 5.
void collMeshSweptBounds(const void* mesh, AABox* box, const Vector3* displacement);
void collMeshBounds(const void* mesh, AABox* box);

// Form 2. The part callback gets (world matrix, part, actor node or null, user value); nonzero
// ends the walk, which then answers 1.
using CollMeshPartCallback = int (*)(const Matrix44& world, CollMesh* part, const ActorNode* node, void* user);
int collMeshWalkActorNodes(const CollMesh* mesh, const Actor* actor, CollMeshPartCallback callback, void* user);
// Binds a form-2 mesh to its actor: placed at the origin, the local box the actor's bounds.
void collMeshSetActor(CollMesh* mesh, const Actor* actor);
// Each part keeps its world matrix as the previous step's and the actor node it follows.
void collMeshStoreNodeMatrices(CollMesh* mesh);
// Each part's (or one part's) step matrix and its velocities from the previous step's matrix
// over dt; a step of 0 leaves the velocities 0.
void collMeshUpdateNodeMotion(CollMesh* mesh, float dt, CollMesh* part);
// Binds a mesh shape of form 2 to its actor: the mesh bound, the actor's node matrices
// prepared and stored in the parts, the shape's radius taken again.
void collShapeSetupActorMesh(CollShape* shape, Actor* actor);
// What a simulation object calls on the mesh shape of an animated model: a form-2 shape is bound
// to the actor's pose as above and its volume and inertia taken again; a mesh of any other form
// keeps its own placement and is left alone (its triangles do not follow nodes).
void collMeshBindActor(CollShape* shape, Actor* actor);
