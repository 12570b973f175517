#pragma once
// The shape-pair table: one pair test for every pair of shape kinds, and CollidePair, the
// front door through which every question whether two shapes touch passes. Rows 0 to 20 are
// indexed by shape A's kind and their columns by shape B's; rows 21 to 26 are per-kind rows
// read by the composite dispatchers and the bounds users. The table is built once from the
// tests the kinds' own code supplies (CollKindTests), around which its layout places the
// special and dispatch entries; it is constant and read without locks from any thread.

#include "engine/collision/composite_dispatch.h"
#include "engine/collision/contact.h"
#include "engine/collision/shape.h"
#include "maths/box.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

// A box containing the record, in the record's own coordinates, and every position of it along
// the displacement (when one is given): loose bounds for culling.
using CollSweptBoundsFn = void (*)(const void* shape, AABox* box, const Vector3* displacement);
// The box of the record as it lies, as tight as the kind allows.
using CollBoundsFn = void (*)(const void* shape, AABox* box);

constexpr int32_t kCollTableColumns = 32;
constexpr int32_t kCollTableRows = 27;

struct CollisionPairTable {
    CollPairTest pair[kCollKindCount][kCollTableColumns];  // rows 0-20: [kind A][kind B]
    CollPairTest triangleColumn[kCollTableColumns];        // row 21: the test (k, triangle)
    CollPairTest triangleRow[kCollTableColumns];           // row 22: the test (triangle, k)
    CollPairTest sphereColumn[kCollTableColumns];          // row 23: the test (k, sphere)
    CollPairTest sphereRow[kCollTableColumns];             // row 24: the test (sphere, k)
    CollSweptBoundsFn sweptBounds[kCollTableColumns];      // row 25
    CollBoundsFn bounds[kCollTableColumns];                // row 26
};
static_assert(sizeof(CollisionPairTable) == kCollTableRows * kCollTableColumns * sizeof(void*));

// What each kind's own code supplies: its tests against the other kinds (for rows 0-2, 5-12,
// 15 and 16, and the plane's test against a triangle, which goes to the triangle column only;
// the columns of composites, compounds, user shapes and kinds 18 and 19 are the layout's) and
// its two bounds functions.
struct CollKindTests {
    CollPairTest pair[kCollKindCount][kCollKindCount];
    CollSweptBoundsFn sweptBounds[kCollKindCount];
    CollBoundsFn bounds[kCollKindCount];
};

// Kind 18's entry: no contact.
int32_t collPairTestNone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                         CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Kind 19's entry: one contact touching at once without penetration, at the origin with the
// normal +z.
int32_t collPairTestDefault(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// The bounds of the kinds whose code lives with the table. A plane's swept box is everything,
// cut at the plane for a horizontal one; a triangle list's is its bounding sphere's box (the
// box of its corners while the sphere is not known); a sphere set's is its spheres' box.
void collPlaneSweptBounds(const void* plane, AABox* box, const Vector3* displacement);
void collTriListSweptBounds(const void* list, AABox* box, const Vector3* displacement);
void collSphereSetBounds(const void* set, AABox* box);
void collSphereSetSweptBounds(const void* set, AABox* box, const Vector3* displacement);

// Grows a box by a displacement: each component is added to the maximum when it is not
// negative, else to the minimum.
void collBoxSweep(AABox* box, const Vector3* displacement);

namespace coll_table_detail {

template <CollDispatcher Dispatch, size_t... Kind>
constexpr std::array<CollPairTest, sizeof...(Kind)> Thunks(std::index_sequence<Kind...>)
{
    return {{&collPairTestThunk<int32_t(Kind), Dispatch>...}};
}

template <CollDispatcher Dispatch>
inline constexpr std::array<CollPairTest, kCollKindCount> kThunks =
    Thunks<Dispatch>(std::make_index_sequence<kCollKindCount>());

// The kind a dispatcher is told: both triangle-list kinds are looked up as 14.
constexpr int32_t PartnerIndex(int32_t kind)
{
    return collIsTriList(kind) ? int32_t(kCollKindTriListAlt) : kind;
}

constexpr CollPairTest MainEntry(const CollKindTests& kinds, int32_t row, int32_t column)
{
    if (row == kCollKindPlane || row == kCollKindCompound || row == kCollKindUser)
        return nullptr;
    if (row == kCollKindNone)
        return &collPairTestNone;
    if (row == kCollKindUnbounded)
        return column == kCollKindNone ? &collPairTestNone : &collPairTestDefault;
    if (column >= kCollKindCount || column == kCollKindCompound || column == kCollKindUser)
        return nullptr;
    if (column == kCollKindNone)
        return &collPairTestNone;
    if (column == kCollKindUnbounded)
        return &collPairTestDefault;
    if (collIsTriList(row)) {
        if (column == kCollKindSphereSet)
            return kThunks<collDispatchSphereSetB>[kCollKindTriListAlt];
        return kThunks<collDispatchTriangleListA>[PartnerIndex(column)];
    }
    if (row == kCollKindSphereSet)
        return kThunks<collDispatchSphereSetA>[PartnerIndex(column)];
    if (collIsTriList(column))
        return kThunks<collDispatchTriangleListB>[row];
    if (column == kCollKindSphereSet)
        return kThunks<collDispatchSphereSetB>[row];
    return kinds.pair[row][column];
}

} // namespace coll_table_detail

constexpr CollisionPairTable collBuildPairTable(const CollKindTests& kinds)
{
    using namespace coll_table_detail;
    CollisionPairTable table{};
    for (int32_t row = 0; row < kCollKindCount; ++row)
        for (int32_t column = 0; column < kCollTableColumns; ++column)
            table.pair[row][column] = MainEntry(kinds, row, column);

    for (int32_t k = 0; k < kCollTableColumns; ++k) {
        table.triangleColumn[k] = k < kCollKindCount ? table.pair[k][kCollKindTriangle] : nullptr;
        table.triangleRow[k] = table.pair[kCollKindTriangle][k];
        table.sphereColumn[k] = k < kCollKindCount ? table.pair[k][kCollKindSphere] : nullptr;
        table.sphereRow[k] = table.pair[kCollKindSphere][k];
        table.sweptBounds[k] = k < kCollKindCount ? kinds.sweptBounds[k] : nullptr;
        table.bounds[k] = k < kCollKindCount ? kinds.bounds[k] : nullptr;
    }
    // A plane is never shape A in the main block, but the triangle column holds its test.
    table.triangleColumn[kCollKindPlane] = kinds.pair[kCollKindPlane][kCollKindTriangle];
    table.sweptBounds[kCollKindPlane] = &collPlaneSweptBounds;
    table.sweptBounds[kCollKindTriList] = &collTriListSweptBounds;
    table.sweptBounds[kCollKindTriListAlt] = &collTriListSweptBounds;
    table.sweptBounds[kCollKindSphereSet] = &collSphereSetSweptBounds;
    table.bounds[kCollKindPlane] = nullptr;
    table.bounds[kCollKindTriList] = nullptr;
    table.bounds[kCollKindTriListAlt] = nullptr;
    table.bounds[kCollKindSphereSet] = &collSphereSetBounds;
    for (int32_t kind : {int32_t(kCollKindCompound), int32_t(kCollKindUser), int32_t(kCollKindNone),
                         int32_t(kCollKindUnbounded)}) {
        table.sweptBounds[kind] = nullptr;
        table.bounds[kind] = nullptr;
    }
    return table;
}

namespace coll_table_detail {
// The table in use: the program's, unless a test installed its own.
extern std::atomic<const CollisionPairTable*> g_tableInUse;

inline void ClearMeshSide(CollContact* c, bool sideA)
{
    if (sideA) {
        c->meshA = nullptr;
        c->triangleA = 0;
        c->materialA = 0;
        c->attributesA = nullptr;
    } else {
        c->meshB = nullptr;
        c->triangleB = 0;
        c->materialB = 0;
        c->attributesB = nullptr;
    }
}

// A fraction kept to [0, 1].
inline void ClampFraction(CollContact* c)
{
    float f = c->fraction;
    f = f < 0.0f ? 0.0f : f;
    c->fraction = f > 1.0f ? 1.0f : f;
}
} // namespace coll_table_detail

// The table CollidePair and the dispatchers read.
inline const CollisionPairTable& collPairTable()
{
    return *coll_table_detail::g_tableInUse.load(std::memory_order_relaxed);
}
// The program's table, built from the kinds' tests.
const CollisionPairTable& collBuiltPairTable();
// Test seam: makes `table` the one CollidePair and the dispatchers read (null: the program's)
// and returns the previous one. Install before the threads that collide start.
const CollisionPairTable* collInstallPairTable(const CollisionPairTable* table);

// The number of contacts between two shapes given by kind and data record (0 to maximum).
// Kinds outside 0..20, an empty cell and a maximum below 1 write nothing. Otherwise the
// contacts' flag words are cleared, fractions clamped to 0..1 when asked for, and the mesh
// fields cleared on each side that is not a mesh; the feature and child fields pass through.
// Inline: every pair of every step comes through here, and the call would cost a good part
// of a cheap pair test.
inline int32_t CollidePair(int32_t kindA, const void* dataA, int32_t kindB, const void* dataB,
                           const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum,
                           CollMeshNodeCache* nodeCache)
{
    // Kinds come from records other code filled: one outside the table reads nothing.
    if (uint32_t(kindA) >= uint32_t(kCollKindCount) || uint32_t(kindB) >= uint32_t(kCollKindCount) || maximum <= 0)
        return 0;
    const CollPairTest test = collPairTable().pair[kindA][kindB];
    if (!test)
        return 0;
    for (int32_t i = 0; i < maximum; ++i)
        contacts[i].contactFlags = 0;
    int32_t count = test(dataA, dataB, displacement, flags, contacts, maximum, nodeCache);
    // A test never reports more than its room; the walk below stays inside the array even if
    // one did.
    count = count < 0 ? 0 : (count > maximum ? maximum : count);
    const bool clamp = (flags & kCollPairFraction) != 0;
    const bool clearA = kindA != kCollKindMesh;
    const bool clearB = kindB != kCollKindMesh;
    if (clearA && clearB) {
        // Most pairs have no mesh: both sides' fields are cleared together, neighbours stored
        // as one.
        for (int32_t i = 0; i < count; ++i) {
            CollContact& c = contacts[i];
            if (clamp)
                coll_table_detail::ClampFraction(&c);
            coll_table_detail::ClearMeshSide(&c, true);
            coll_table_detail::ClearMeshSide(&c, false);
        }
        return count;
    }
    for (int32_t i = 0; i < count; ++i) {
        CollContact& c = contacts[i];
        if (clamp)
            coll_table_detail::ClampFraction(&c);
        if (clearA)
            coll_table_detail::ClearMeshSide(&c, true);
        if (clearB)
            coll_table_detail::ClearMeshSide(&c, false);
    }
    return count;
}

// Rows 25 and 26 for a kind: 1 with the box written, 0 when the kind has no such function.
int CollShapeSweptBounds(int32_t kind, const void* data, AABox* box, const Vector3* displacement);
int CollShapeBounds(int32_t kind, const void* data, AABox* box);
