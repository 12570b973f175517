#include "engine/physics/collision/collision_detect.h"

#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/shape.h"
#include "engine/collision/shape_setup.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_lookup.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_update.h"
#include "platform/kernel/base/frame_state.h"

#include <cmath>

namespace {

using simbody::NodeOf;

// Second flag word bits of the contact cache.
constexpr uint32_t kSimStateTouching = 0x80;
constexpr uint32_t kSimStateTouchingDynamic = 0x100;

// Body flags.
constexpr uint32_t kSimActorJointGroupRule = 0x4;
constexpr uint32_t kSimActorNoSystemPairs = 0x8;
constexpr uint32_t kSimActorNoKindPairs = 0x10;

// System flag: pairs joined by one of the system's joints are not tested.
constexpr uint32_t kSimSystemJointsExclude = 0x4;
// Animation link flag: both linked bodies follow their actor.
constexpr uint32_t kSimLinkFollowing = 0x2;

constexpr int16_t kSimNoChild = -1;

// Contact record flags set on a carried contact: refreshed in this pass, confirmed.
constexpr uint32_t kSimContactCarried = 0x1002;

// Every joint record of a system begins with its two bodies.
struct JointEnds {
    SimActor* bodyA;
    SimActor* bodyB;
};

SimCollisionSettings g_settings = {1, 0, 1};

void DefaultSubmit(const char*, int pool, SimPairRequest* requests, int count, int itemSize, TaskJobFunction callback,
                   int, int callerHelps, TaskJob** job)
{
    bkSubmitTask(pool, requests, count, itemSize, callback, 0, 0, callerHelps, job);
}

SimBatchSubmit g_submit = DefaultSubmit;

// The double-buffered batches: the search fills one while a job tests the other.
struct BatchBuffers {
    SimPairRequest requests[2][kSimBatchRequests];
    CollContact slots[2][kSimBatchSlots];
    int current;
    int32_t requestCount[2];
    int32_t reservedSlots;
    bool pending;
    TaskJob* job;
};
BatchBuffers g_batch = {};

// The pair table's index for the search running on this thread; the table does not change
// while the search runs, so its look-ups share one reading of it.
thread_local SimPairIndex* t_searchIndex = nullptr;

inline bool IsMesh(const SimActor* body)
{
    return body->kind == uint32_t(kCollKindMesh);
}

inline bool IsRound(uint32_t kind)
{
    return kind == uint32_t(kCollKindSphere) || kind == uint32_t(kCollKindCapsule) ||
           kind == uint32_t(kCollKindCapsuleFrame);
}

inline const CollMesh* MeshOf(const SimActor* body)
{
    return &static_cast<const CollMeshInstance*>(body->placedShape)->mesh;
}

// The system's cache when it holds B's mesh (B a mesh), else null.
CollMeshNodeCache* CacheFor(const SimActor* a, const SimActor* b)
{
    if (!g_settings.meshCache || !IsMesh(b) || !b->placedShape || !a->system || !a->system->meshCache)
        return nullptr;
    return a->system->meshCache;
}

inline AABox BoxOf(const SimActor* body)
{
    return {body->boundsMin, body->boundsMax};
}

inline float LengthOf(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Copies `count` contacts as events of the pair while the array has room; the count grows
// only up to the capacity.
void RecordBatchContacts(SimWorld* world, const SimPairRequest& request)
{
    for (int32_t i = 0; i < request.found && world->eventCount < world->pairCapacity; ++i) {
        SimCollisionEvent& event = world->events[world->eventCount++];
        event.contact = request.slots[i];
        event.relativeVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
        event.handledFlags = request.swept ? kSimEventSwept : 0;
        event.actorA = request.actorA;
        event.actorB = request.actorB;
        event.cachedContact = request.cachedContact;
    }
}

// Pairs with a compound on either side: child by child, the remaining room shared out.
int32_t CollideCompounds(SimActor* a, SimActor* b, const Vector3* sweep, uint32_t flags, CollContact* contacts,
                         int32_t maximum, CollMeshNodeCache* argument)
{
    const bool compoundA = a->kind == uint32_t(kCollKindCompound);
    const bool compoundB = b->kind == uint32_t(kCollKindCompound);
    int32_t remaining = maximum;
    int32_t total = 0;
    auto collide = [&](int32_t kindA, const void* dataA, int32_t kindB, const void* dataB, int16_t childA,
                       int16_t childB) {
        const int32_t n =
            CollidePair(kindA, dataA, kindB, dataB, sweep, flags, contacts + total, remaining, argument);
        for (int32_t k = 0; k < n; ++k) {
            contacts[total + k].childA = childA;
            contacts[total + k].childB = childB;
        }
        total += n;
        remaining -= n;
    };
    // A compound against an unturned tree-form mesh first gathers the mesh's part near its box:
    // nothing there is no contact, and its children's tests start from what was gathered.
    CollMeshNodeCache nearby;
    if (compoundA && !compoundB && !argument && IsMesh(b)) {
        const CollMesh* mesh = MeshOf(b);
        if (mesh->form == kCollMeshTree && (mesh->flags & kCollMeshPlacedCopy) && !(mesh->flags & kCollMeshRotated)) {
            nearby = CollMeshNodeCache{};
            collMeshBuildNodeCache(mesh, BoxOf(a), &nearby, 0);
            if (nearby.count == 0)
                return 0;
            argument = &nearby;
        }
    }
    void* const* copiesA = compoundA ? static_cast<void* const*>(a->placedShape) : nullptr;
    void* const* copiesB = compoundB ? static_cast<void* const*>(b->placedShape) : nullptr;
    if (compoundA) {
        int16_t i = 0;
        for (const CollShape* child = collShapeFirstChild(a->shape); child && remaining > 0;
             child = collShapeNextChild(a->shape, child), ++i) {
            if (!compoundB) {
                collide(child->kind, copiesA[i], int32_t(b->kind), b->placedShape, i, kSimNoChild);
                continue;
            }
            int16_t j = 0;
            for (const CollShape* other = collShapeFirstChild(b->shape); other && remaining > 0;
                 other = collShapeNextChild(b->shape, other), ++j)
                collide(child->kind, copiesA[i], other->kind, copiesB[j], i, j);
        }
        return total;
    }
    int16_t j = 0;
    for (const CollShape* child = collShapeFirstChild(b->shape); child && remaining > 0;
         child = collShapeNextChild(b->shape, child), ++j)
        collide(int32_t(a->kind), a->placedShape, child->kind, copiesB[j], kSimNoChild, j);
    return total;
}

// The rules for two bodies that both belong to systems.
bool SystemsMayCollide(const SimActor* p, const SimActor* q, uint32_t f, const SimSystemRecord* sp,
                       const SimSystemRecord* sq)
{
    if (sp->kind != sq->kind)
        return true;
    if (f & kSimActorNoKindPairs)
        return false;
    if (sp != sq)
        return true;
    if (f & kSimActorNoSystemPairs)
        return false;
    if (!p->animLink || !q->animLink)
        return true;
    if ((p->animLink->flags & kSimLinkFollowing) && (q->animLink->flags & kSimLinkFollowing))
        return false;
    if (!(sp->flags & kSimSystemJointsExclude))
        return true;
    for (int32_t i = 0; i < sp->jointCount; ++i) {
        const auto* ends = static_cast<const JointEnds*>(sp->joints[i]);
        if (!ends)
            continue;
        if ((ends->bodyA == p && ends->bodyB == q) || (ends->bodyA == q && ends->bodyB == p))
            return false;
    }
    return true;
}

// Whether the pair may collide. Inline: the search's visit asks it of every pair it finds, and
// most pairs are decided by the first tests.
inline bool MayCollide(const SimActor* p, const SimActor* q)
{
    const uint32_t f = p->flags | q->flags;
    if ((f & kSimActorJointGroupRule) && p->jointGroup != 0 && p->jointGroup == q->jointGroup)
        return false;
    const SimSystemRecord* sp = p->system;
    const SimSystemRecord* sq = q->system;
    if (!sp || !sq)
        return true;
    return SystemsMayCollide(p, q, f, sp, sq);
}

// The node of the body's system when it holds the body's node directly, else the null node: it
// takes the body's mark against pairing with sleepers, so that the search, which meets the
// system's node first, passes the resting geometry by for it too.
collNodeRef SystemNodeAbove(const SimActor* body, const collNodeRef& node)
{
    const SimSystemRecord* system = body->system;
    if (system == nullptr || !collNodeExists(node) || !collNodeExists(system->node) ||
        !coll_tree_detail::Same(coll_tree_detail::Parent(node), system->node))
        return kCollNullNode;
    return system->node;
}

// A body resting on one cached contact: in 3 passes of 4 its contact's depth follows the
// body's predicted motion along the normal, and its node (with its system's node above it) is
// kept from pairing with sleepers.
void CarrySingleContact(SimWorld* world, SimActor* body, const collNodeRef& node)
{
    constexpr uint32_t kWanted = kSimActorNeverSleeps | kSimActorNoRotation;
    if (kSimCarryPeriod <= 1 || (body->flags & (kWanted | kSimActorNoCollision)) != kWanted)
        return;
    if ((body->state & (kSimStateTouching | kSimStateTouchingDynamic)) != kSimStateTouching)
        return;
    int used = 0;
    int32_t index = -1;
    for (const auto& link : body->contactSlots) {
        if (link.body) {
            ++used;
            index = link.index;
        }
    }
    if (used != 1 || index < 0 || index >= world->pairCapacity || !world->contactCache)
        return;
    SimContact* contact = &world->contactCache[index];
    const Vector3 d = {body->targetPosition.x - body->position.x, body->targetPosition.y - body->position.y,
                       body->targetPosition.z - body->position.z, 0.0f};
    if (!(d.x * d.x + d.y * d.y + d.z * d.z < kSimCarryDistanceSquared) || contact->ringCount != 1 ||
        contact->age % kSimCarryPeriod == 0)
        return;
    const Vector3& n = contact->contact.normal;
    const float e = d.x * n.x + d.y * n.y + d.z * n.z;
    if (!(contact->contact.depth > e))
        return;
    contact->contact.depth -= e;
    contact->flags |= kSimContactCarried;
    simRelativeVelocity(&contact->relativeVelocity, world, contact->actorA, contact->actorB, contact->contact.point,
                        contact->contact.featureA, nullptr);
    contact->age += 1;
    if (collNodeExists(node))
        collNodeKind(node) |= kCollNodeSkipSleepers;
    const collNodeRef above = SystemNodeAbove(body, node);
    if (collNodeExists(above))
        collNodeKind(above) |= kCollNodeSkipSleepers;
}

// Prepares one awake body's node for the pass.
void PrepareActor(SimWorld* world, SimActor* body)
{
    const collNodeRef node = NodeOf(body);
    const bool hasNode = collNodeExists(node);
    if (hasNode)
        collNodeKind(node) &= ~kCollNodeSkipSleepers;
    const collNodeRef above = SystemNodeAbove(body, node);
    if (collNodeExists(above))
        collNodeKind(above) &= ~kCollNodeSkipSleepers;
    CarrySingleContact(world, body, node);
    body->previousPosition = body->position;
    body->previousOrientation = body->orientation;
    body->sweepRadius = LengthOf(body->displacement);
    body->state &= ~(kSimStateKeptAwake | kSimStateJustWoken);
    if ((body->flags & kSimActorNoCollision) || !hasNode || !body->shape || !body->placedShape)
        return;
    // A swept body is tested along its motion from where it starts; the others where they
    // will be.
    const bool fromStart = (body->flags & kSimActorSwept) && !(world->flags & kSimWorldOnePass);
    const Vector3& at = fromStart ? body->position : body->targetPosition;
    const Quaternion& turn = fromStart ? body->orientation : body->targetOrientation;
    collShapeSetupByKind(body, body->shape, body->placedShape, at, turn, nullptr, nullptr);
    collNodeSetMotion(node, body->position, body->displacement, body->sweepRadius);
    if (body->kind == uint32_t(kCollKindPlane))
        collNodeSetBounds(node, kCollUnbounded, nullptr, body->placedShape);
    else
        collNodeSetBounds(node, body->shape->radius, reinterpret_cast<CollAABox*>(body), nullptr);
}

} // namespace

SimCollisionSettings simGetCollisionSettings()
{
    return g_settings;
}

SimCollisionSettings simSetCollisionSettings(const SimCollisionSettings& settings)
{
    const SimCollisionSettings previous = g_settings;
    g_settings = settings;
    return previous;
}

SimBatchSubmit simSetBatchSubmit(SimBatchSubmit submit)
{
    const SimBatchSubmit previous = g_submit;
    g_submit = submit ? submit : DefaultSubmit;
    return previous;
}

int simActorsMayCollide(const SimActor* p, const SimActor* q)
{
    return MayCollide(p, q) ? 1 : 0;
}

int32_t simMaximumContacts(const SimWorld* world, const SimActor* a, const SimActor* b)
{
    int32_t maximum;
    if (IsMesh(b)) {
        if (a->meshContactLimit != 0)
            maximum = a->meshContactLimit;
        else if (a->kind == uint32_t(kCollKindSphere))
            maximum = kSimSphereMeshContacts;
        else if (a->kind == uint32_t(kCollKindCapsule) || a->kind == uint32_t(kCollKindCapsuleFrame))
            maximum = kSimCapsuleMeshContacts;
        else
            maximum = kSimMostContacts;
    } else if (IsMesh(a)) {
        maximum = kSimMostContacts;
    } else if (IsRound(a->kind) && IsRound(b->kind)) {
        maximum = 1;
    } else {
        maximum = 4;
    }
    if (world->contactCapacity < maximum)
        maximum = world->contactCapacity;
    // A request's count is a byte and a batch holds no more slots than this.
    if (maximum > kSimMostContacts)
        maximum = kSimMostContacts;
    return maximum;
}

int32_t simCollideActors(SimActor* a, SimActor* b, const Vector3* sweep, uint32_t flags, CollContact* contacts,
                         int32_t maximum)
{
    // A body whose shape has no placed data (none yet, or a kind without a record) meets nothing.
    if (!a || !b || !a->placedShape || !b->placedShape)
        return 0;
    flags |= kCollPairPhysicsPass;
    CollMeshNodeCache* argument = nullptr;
    if (CollMeshNodeCache* cache = CacheFor(a, b)) {
        const CollMesh* mesh = MeshOf(b);
        if (cache->mesh == mesh) {
            if (cache->count > 0)
                argument = cache;
            else if (bAABoxContains(collMeshBoxToLocal(mesh, BoxOf(a)), AABox{cache->boxMin, cache->boxMax}))
                return 0;  // A lies in the region the cache found empty
        }
    }
    const int32_t kindA = int32_t(a->kind);
    const int32_t kindB = int32_t(b->kind);
    if ((kindA == kCollKindOrientedBox && kindB == kCollKindPlane) ||
        (kindA == kCollKindPlane && kindB == kCollKindOrientedBox))
        return CollidePair(kindA, a->placedShape, kindB, b->placedShape, sweep, flags | kSimPairBoxPlane, contacts,
                           maximum, argument);
    if (kindA == kCollKindUser || kindB == kCollKindUser) {
        const SimActor* owner = kindA == kCollKindUser ? a : b;
        const auto* user = static_cast<const CollUserShape*>(owner->placedShape);
        if (!user || !user->pairTest)
            return 0;
        return user->pairTest(a, b, sweep, flags, contacts, maximum, argument);
    }
    if (kindA == kCollKindCompound || kindB == kCollKindCompound)
        return CollideCompounds(a, b, sweep, flags, contacts, maximum, argument);
    return CollidePair(kindA, a->placedShape, kindB, b->placedShape, sweep, flags, contacts, maximum, argument);
}

void simCollisionBatchJob(void* requests, int count, int, uintptr_t, uintptr_t)
{
    auto* request = static_cast<SimPairRequest*>(requests);
    for (int i = 0; i < count; ++i, ++request) {
        // The bodies were queued a while ago and have left the near caches since: while this
        // pair is tested, the bodies two requests on and the placed shape of the next are fetched.
        // A request without a body finds nothing, and nothing is fetched for it.
        if (i + 2 < count) {
            if (const SimActor* a = request[2].actorA)
                __builtin_prefetch(&a->placedShape);
            if (const SimActor* b = request[2].actorB)
                __builtin_prefetch(&b->placedShape);
        }
        if (i + 1 < count && request[1].actorA)
            __builtin_prefetch(request[1].actorA->placedShape);
        const int32_t found = simCollideActors(request->actorA, request->actorB, request->sweep, request->testFlags,
                                               request->slots, request->maximum);
        request->found = uint8_t(found);
    }
}

namespace {

// Waits for the job testing the other buffer and records its contacts in request order.
void CollectPendingBatch(SimWorld* world)
{
    BatchBuffers& b = g_batch;
    if (!b.pending)
        return;
    if (b.job)
        bkWaitTask(b.job);
    b.job = nullptr;
    const int other = b.current ^ 1;
    for (int32_t i = 0; i < b.requestCount[other]; ++i)
        RecordBatchContacts(world, b.requests[other][i]);
    b.requestCount[other] = 0;
    b.pending = false;
}

} // namespace

void simFlushCollisionBatch(SimWorld* world)
{
    BatchBuffers& b = g_batch;
    CollectPendingBatch(world);
    const int current = b.current;
    if (b.requestCount[current] > 0) {
        const bool full = b.requestCount[current] == kSimBatchRequests || b.reservedSlots >= kSimBatchFullSlots;
        b.pending = true;
        g_submit(kSimBatchJobName, kSimBatchPool, b.requests[current], b.requestCount[current],
                 int(sizeof(SimPairRequest)), simCollisionBatchJob, full ? kSimBatchSlotFull : kSimBatchSlotPartial,
                 0, &b.job);
    }
    b.current = current ^ 1;
    b.requestCount[b.current] = 0;
    b.reservedSlots = 0;
}

int simRefreshSystemMeshCache(SimWorld* world, SimActor* a, SimActor* b)
{
    CollMeshNodeCache* cache = CacheFor(a, b);
    if (!cache)
        return 0;
    const CollMesh* mesh = MeshOf(b);
    if (mesh->triangleCount <= kSimMeshCacheMinTriangles)
        return 0;
    // The caches are stamped with the count of presented frames; compared as a difference so
    // that the count may wrap.
    const int32_t age = int32_t(bkGetFrameCounter() - cache->frame);
    if (!(age > 2 || (age > 1 && cache->mesh == mesh)))
        return 0;
    // A queued test of the pending job may be reading this cache.
    if (world)
        CollectPendingBatch(world);
    collMeshBuildNodeCache(mesh, BoxOf(a), cache, 0);
    return 1;
}

namespace {

// The pair test of an ordered pair, its contacts queued or recorded as events. `index` is the
// running search's reading of the pair table (null outside a search).
void CollideOrderedPair(SimWorld* world, SimPairIndex* index, SimActor* a, SimActor* b)
{
    if (world->eventCount >= world->pairCapacity)
        return;
    SimContact* cached = nullptr;
    const bool bothDynamic = (a->flags & b->flags & kSimActorDynamic) != 0;
    if ((a->state & b->state & kSimStateTouching) &&
        (!bothDynamic || (a->state & b->state & kSimStateTouchingDynamic)))
        cached = index != nullptr && index->world == world ? simContactFindIndexed(index, a, b)
                                                           : simContactFind(world, a, b);
    uint32_t flags = cached ? kSimPairTestFlags : kSimPairTestFlagsUncached;
    Vector3 v = {0.0f, 0.0f, 0.0f, 0.0f};
    bool swept = false;
    const collNodeRef nodeA = NodeOf(a);
    if (collNodeExists(nodeA) && (collNodeKind(nodeA) & kCollNodeSweptTest)) {
        v = {a->displacement.x - b->displacement.x, a->displacement.y - b->displacement.y,
             a->displacement.z - b->displacement.z, 0.0f};
        swept = !(std::fabs(v.x) < kSimSweepThreshold && std::fabs(v.y) < kSimSweepThreshold &&
                  std::fabs(v.z) < kSimSweepThreshold);
        if (swept)
            flags |= kSimPairTestSwept;
    }
    simRefreshSystemMeshCache(world, a, b);
    if (g_settings.batching && (IsMesh(b) || g_settings.batchAllPairs)) {
        const int32_t maximum = simMaximumContacts(world, a, b);
        if (maximum <= 0)
            return;
        BatchBuffers& batch = g_batch;
        if (batch.requestCount[batch.current] == kSimBatchRequests ||
            batch.reservedSlots > kSimBatchSlots - maximum)
            simFlushCollisionBatch(world);
        SimPairRequest& r = batch.requests[batch.current][batch.requestCount[batch.current]++];
        r.actorA = a;
        r.actorB = b;
        r.sweepVector = v;
        r.sweep = swept ? &r.sweepVector : nullptr;
        r.testFlags = flags;
        r.cachedContact = cached;
        r.slots = &batch.slots[batch.current][batch.reservedSlots];
        r.maximum = uint8_t(maximum);
        r.found = 0;
        r.swept = swept ? 1 : 0;
        batch.reservedSlots += maximum;
        return;
    }
    const int32_t n = simCollideActors(a, b, swept ? &v : nullptr, flags, world->contacts, world->contactCapacity);
    for (int32_t i = 0; i < n; ++i) {
        if (world->eventCount < world->pairCapacity) {
            SimCollisionEvent& event = world->events[world->eventCount];
            event.contact = world->contacts[i];
            event.relativeVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
            event.handledFlags = swept ? kSimEventSwept : 0;
            event.actorA = a;
            event.actorB = b;
            event.cachedContact = cached;
        }
        ++world->eventCount;
    }
}

// The search's visit of a pair of nodes: orders the pair and tests it.
int VisitPair(SimWorld* world, SimPairIndex* index, const collNodeRef& node1, const collNodeRef& node2)
{
    // A system's own node (and its group nodes) holds the system, not a body: nothing to test
    // there, and the search must go on into the parts below it.
    if ((coll_tree_detail::Kind(node1) | coll_tree_detail::Kind(node2)) & kCollNodeKeepWhole)
        return 1;
    auto* p = static_cast<SimActor*>(coll_tree_detail::Object(node1));
    auto* q = static_cast<SimActor*>(coll_tree_detail::Object(node2));
    if (!p || !q || !MayCollide(p, q))
        return 0;
    const bool dynamicP = (p->flags & kSimActorDynamic) != 0;
    const bool dynamicQ = (q->flags & kSimActorDynamic) != 0;
    SimActor* a;
    SimActor* b;
    if (dynamicP != dynamicQ) {
        a = dynamicP ? p : q;
        b = dynamicP ? q : p;
    } else if (dynamicP) {
        // Never by address: the order must be the same in every run.
        const bool inOrder = simPairInOrder(p, q);
        a = inOrder ? p : q;
        b = inOrder ? q : p;
    } else {
        a = q, b = p;
    }
    CollideOrderedPair(world, index, a, b);
    return 0;
}

// What the visits of one search share: its world and its reading of the pair table, carried
// through the search's user pointer rather than read from a thread-local for every pair.
struct SearchVisit {
    SimWorld* world;
    SimPairIndex* index;
};

int SearchVisitPair(CollTree*, const collNodeRef& node1, const collNodeRef& node2, void* user)
{
    const auto* visit = static_cast<const SearchVisit*>(user);
    return VisitPair(visit->world, visit->index, node1, node2);
}

} // namespace

void simCollideActorPair(SimWorld* world, SimActor* a, SimActor* b)
{
    CollideOrderedPair(world, t_searchIndex, a, b);
}

int simTreePairCallback(CollTree*, const collNodeRef& node1, const collNodeRef& node2, void* user)
{
    return VisitPair(static_cast<SimWorld*>(user), t_searchIndex, node1, node2);
}

void simCollisionDetect(SimWorld* world)
{
    auto* tree = static_cast<CollTree*>(world->collisionTree);
    SimActor* sentinel = world->awakeRings[0];
    for (SimActor* body = sentinel->nextActive; body && body != sentinel; body = body->nextActive)
        PrepareActor(world, body);
    if (!tree)
        return;
    if (world->flags & kSimWorldOnePass)
        tree->options |= kCollTreeNoSweeps;
    else
        tree->options &= ~kCollTreeNoSweeps;
    collTreeRefitAwake(tree);
    const int32_t recorded = world->eventCount < world->pairCapacity ? world->eventCount : world->pairCapacity;
    world->eventCount = 0;
    SimPairIndex* const outer = t_searchIndex;
    SimPairIndex nested;
    // The world's own index, kept from pass to pass; a search started inside another takes its own.
    SimPairIndex* const index = outer == nullptr ? simWorldPairIndex(world) : &nested;
    simPairIndexReset(index, world);
    // Still published on the thread: a search started inside this one (from a pair test, say)
    // must know that it is nested.
    t_searchIndex = index;
    SearchVisit visit = {world, index};
    // The visits only read and queue pair tests, and a test may run on a worker while the
    // search goes on, so none may change a node.
    collTreeForEachPair(tree, SearchVisitPair, &visit, kCollSearchVisitsKeepNodes);
    t_searchIndex = outer;
    if (g_batch.requestCount[g_batch.current] > 0)
        simFlushCollisionBatch(world);
    simFlushCollisionBatch(world);
    // The earlier pass's events that this one did not write over lose their flags. Every event
    // written has its flags set, so only the slots past the new ones are cleared, after the
    // search, instead of a walk over all of them before it.
    const int32_t written = world->eventCount < world->pairCapacity ? world->eventCount : world->pairCapacity;
    for (int32_t i = written; i < recorded; ++i)
        world->events[i].handledFlags = 0;
}
