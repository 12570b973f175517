#pragma once
// Contact records and the signature every pair test shares. A contact's normal points from
// shape B towards shape A (the way A must move to leave B); depth is positive when the shapes
// overlap; fraction is the time of impact along the displacement, 0 for a contact present at
// the start. Contacts are expressed with shape B at rest.

#include "engine/collision/record_pointers.h"
#include "maths/maths_types.h"

#include <cstdint>

// Pair flags: what a test computes, and options.
constexpr uint32_t kCollPairFraction = 0x1;
constexpr uint32_t kCollPairPoint = 0x2;
constexpr uint32_t kCollPairNormal = 0x4;
constexpr uint32_t kCollPairDepth = 0x10;
constexpr uint32_t kCollPairPointOption = 0x200;        // read by the point tests
constexpr uint32_t kCollPairRawNormal = 0x400;           // leave difference normals unnormalised
constexpr uint32_t kCollPairInnerTest = 0x1000;          // set by composite tests on their parts
constexpr uint32_t kCollPairFromTriangle = 0x2000;       // a triangle test calls a point or segment test
constexpr uint32_t kCollPairSingleOption = 0x4000;       // read by single point and segment tests
constexpr uint32_t kCollPairBothSides = 0x20000;         // ignore one-sided mesh triangles
constexpr uint32_t kCollPairPhysicsPass = 0x800000;      // set on every pair of the physics pass
constexpr uint32_t kCollPairNoEdge01 = 0x10000000;
constexpr uint32_t kCollPairNoEdge12 = 0x20000000;
constexpr uint32_t kCollPairNoEdge20 = 0x40000000;
constexpr uint32_t kCollPairOneSided = 0x80000000;
// Bits 24 to 31 carry a triangle's flag byte; a triangle list merges its flag word there.
constexpr uint32_t kCollPairTriangleByte = 0xFF000000;

// contactFlags bits.
constexpr uint32_t kCollContactStartedTouching = 0x1;
constexpr uint32_t kCollContactRedundant = 0x4;

// Which part of a triangle a contact lies on (featureA, featureB).
enum CollTriangleFeature : uint16_t {
    kCollFeatureNone = 0,
    kCollFeatureCorner0 = 1,
    kCollFeatureCorner1 = 2,
    kCollFeatureCorner2 = 3,
    kCollFeatureEdge01 = 4,
    kCollFeatureEdge12 = 5,
    kCollFeatureEdge20 = 6,
    kCollFeatureFace = 7,
    kCollFeatureSwappedPartner = 8,
};

template <template <class> class P>
struct CollContactRecord {
    float fraction;
    uint32_t contactFlags;
    alignas(16) Vector3 point;
    alignas(16) Vector3 normal;
    float depth;
    float extra;
    // The feature fields: each A/B pair describes shape A and shape B.
    P<const CollMesh> meshA;
    P<const CollMesh> meshB;
    int32_t materialA;
    int32_t materialB;
    uint16_t triangleA;
    uint16_t triangleB;
    uint16_t featureA;
    uint16_t featureB;
    int16_t childA;
    int16_t childB;
    P<const void> attributesA;
    P<const void> attributesB;
};

using CollContact = CollContactRecord<CollPtr>;

static_assert(sizeof(CollContactRecord<CollPointer32>) == 96);

// A pair test: (shape A's data record, shape B's, displacement of A relative to B or null for
// a static test, pair flags, contacts, room, a mesh partner's node cache or null) -> the
// number of contacts written, never more than the room.
using CollPairTest = int32_t (*)(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// Turns a contact of the pair (B, A) into one of (A, B): the normal is negated and the A and
// B feature fields are exchanged.
void collContactFlip(CollContact* contact);

// Carries the points (kCollPairPoint) and normals (kCollPairNormal) of `count` contacts from
// index `first` through a matrix, for tests that worked in a shape's local frame.
void collContactsToFrame(const Matrix44& matrix, uint32_t flags, CollContact* contacts, int32_t first, int32_t count);

// Answers the pair (A, B) through testBA, the test of (B, A): it gets the negated displacement
// and no node cache, and each contact is turned back: with a displacement and kCollPairPoint
// the point moves by fraction x displacement (testBA is then asked for the fraction too), and
// with kCollPairNormal the normal is negated; with exchangeFeatures the contact is flipped whole
// (collContactFlip).
int32_t collPairTestSwapped(CollPairTest testBA, const void* shapeA, const void* shapeB, const Vector3* displacement,
                            uint32_t flags, CollContact* contacts, int32_t maximum, bool exchangeFeatures);
