#pragma once
// Finishing a pass's collision events: each pair keeps only the contacts that matter (a few
// against meshes, those inside a bounded plane, the earliest of a swept pair), pairs with cached
// contacts refresh their cache instead, and the world's filter and the bodies' callbacks may
// reject a pair; rejected pairs and pairs that take no response leave the event array.

#include "engine/collision/contact.h"
#include "engine/physics/sim_world.h"

#include <cstdint>

// Pruning modes: 0x4 removes contacts outside a static B's bounds.
constexpr int32_t kSimPruneMode = 2;
constexpr int32_t kSimPrunePlaneMode = 6;
constexpr int32_t kSimPruneOutsideB = 0x4;

// Test flags of the reduction: point, normal and depth; 0x10 also sorts mesh contacts by
// depth; 0x1000 for a pair without cached contacts; 0x1 when swept.
constexpr uint32_t kSimReduceFlags = 0x16;
constexpr uint32_t kSimReduceDepthSort = 0x10;
constexpr uint32_t kSimReduceUncached = 0x1000;
constexpr uint32_t kSimReduceSwept = 0x1;

// Most contacts a sphere or a framed capsule keeps against a mesh unless it sets its own limit.
constexpr int32_t kSimMeshContactsSphere = 4;
constexpr int32_t kSimMeshContactsCapsule = 4;
// A swept pair keeps its contacts up to the first one later than this.
constexpr float kSimTouchingFraction = 0.001f;
// The callbacks of a cached pair compare at most this many events with the ring.
constexpr int32_t kSimMostMatchedEvents = 16;

// User flags: the body's contacts take no response.
constexpr uint32_t kSimUserNoResponse = 0x60000000;

void simReduceContacts(SimWorld* world);
// Removes contacts of the pair (a, b) in place; the count left.
int32_t simPruneContacts(const SimActor* a, const SimActor* b, uint32_t testFlags, CollContact* contacts,
                         int32_t count, int32_t mode);
void simContactCallbacks(SimWorld* world);
