#include "engine/physics/collision/collision_query.h"

#include "engine/physics/collision/collision_pairs.h"

#include "engine/collision/contact_ops.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "engine/physics/sim_world.h"
#include "maths/box.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

using namespace coll_tree_detail;

namespace {

// A nearest-hit ray shortened to this length or less has hit at its start: it stops.
constexpr float kShortestRay = 0.0002f;
constexpr float kUnboundedDistance = 1e18f;
constexpr uint32_t kPlaneClipFlags = 0x2;
constexpr int32_t kPlaneClip = 4;
constexpr uint32_t kQueryShapeDefaultFlags = 0x80;
// A nearest-hit shape query touching this early has hit at its start: it stops.
constexpr float kTouchingAtStart = 1e-6f;
// A motion shorter than this makes the node swept but not moving.
constexpr float kMovingLength = 0.0002f;
// A point query's sphere.
constexpr float kPointRadius = 0.01f;

bool StrictlyInside(const Vector3& p, const AABox& box)
{
    return p.x > box.min.x && p.x < box.max.x && p.y > box.min.y && p.y < box.max.y && p.z > box.min.z &&
           p.z < box.max.z;
}

bool InsideInclusive(const Vector3& p, const Vector3& lo, const Vector3& hi)
{
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// The category word a query meets, and the node's own words.
bool WordsCompatible(const collNodeRef& node, const SimQuerySegment& segment)
{
    const uint32_t* words = Words(node);
    return (words[0] & segment.ignore) == 0 && (segment.category & words[1]) == 0;
}

using QueryContext = SimQueryContext;

// Bit 0x2000 on the excluded body's subtree while a query runs. A body whose own category
// already carries the bit keeps it (and its subtree keeps what it had): the bit is a category
// of its own that other queries ignore by.
class Exclusion {
public:
    Exclusion(SimActor* body, uint32_t* ignore)
    {
        if (body == nullptr)
            return;
        const collNodeRef node = {body->node.handle, body->node.block};
        if (!collNodeExists(node))
            return;
        node_ = node;
        if (Words(node_)[0] & kSimQueryExcluded) {
            *ignore |= kSimQueryExcluded;
            return;
        }
        Set(kSimQueryExcluded);
        *ignore |= kSimQueryExcluded;
        active_ = true;
    }
    ~Exclusion()
    {
        if (active_)
            Set(0);
    }
    Exclusion(const Exclusion&) = delete;
    Exclusion& operator=(const Exclusion&) = delete;

private:
    void Set(uint32_t value)
    {
        if (TreeOf(node_) != nullptr)
            collNodeSetFlags(node_, kSimQueryExcluded, value, 0, 0, 0, 1);
        else
            collNodeSetFlagWords(node_, kSimQueryExcluded, value, 0, 0);
    }

    collNodeRef node_ = kCollNullNode;
    bool active_ = false;
};

// The flag adjustments a query makes in its caller's record: without a callback or an array
// nothing reads contact details, and a nearest-hit query needs fractions.
void AdjustFlags(SimQueryParams* params, bool hasCallback)
{
    if (!hasCallback && params->contacts == nullptr)
        params->flags &= ~kSimQueryTestFlags;
    if (params->flags & kSimQueryNearest)
        params->flags |= kSimQuerySwept;
}

void PrepareContext(QueryContext* ctx, SimWorld* world, const SimQueryParams& params, CollContact* store, void* data)
{
    ctx->world = world;
    ctx->rayCallback = nullptr;
    ctx->shapeCallback = nullptr;
    ctx->data = data;
    ctx->flags = params.flags;
    ctx->contacts = params.contacts != nullptr ? params.contacts : store;
    ctx->maximum = params.maximum;
    // The query's own store holds 8: a larger maximum would write past it.
    if (params.contacts == nullptr && ctx->maximum > kSimQueryStore)
        ctx->maximum = kSimQueryStore;
    ctx->count = 0;
    ctx->hit = nullptr;
    ctx->triangleMask = params.triangleMask;
    for (int32_t i = 0; i < ctx->maximum; ++i)
        ctx->contacts[i].contactFlags = 0;
}

void TestFlagsFor(const SimActor* body, uint32_t queryFlags, uint32_t* flags, int32_t* clip)
{
    *flags = queryFlags & kSimQueryTestFlags;
    *clip = 0;
    if (int32_t(body->kind) == kCollKindPlane) {
        *flags |= kPlaneClipFlags;
        *clip = kPlaneClip;
    }
}

int RayHitStep(CollTree*, const collNodeRef& node, SimQuerySegment* segment, void* context)
{
    auto* ctx = static_cast<QueryContext*>(context);
    auto* body = static_cast<SimActor*>(Object(node));
    if (body == nullptr)
        return 0;
    uint32_t flags;
    int32_t clip;
    TestFlagsFor(body, ctx->flags, &flags, &clip);
    const int32_t count =
        simActorQuerySegment(body, *segment, flags, ctx->contacts, ctx->maximum, clip, ctx->triangleMask);
    if (count == 0)
        return 0;
    ctx->count = count;
    ctx->hit = body;
    int result = 1;
    if (!(ctx->flags & kSimQueryNearest)) {
        if (ctx->rayCallback != nullptr) {
            const Vector3 delta = {segment->direction.x * segment->length, segment->direction.y * segment->length,
                                   segment->direction.z * segment->length, 1.0f};
            if (ctx->rayCallback(ctx->world, body, &segment->start, &delta, ctx->contacts, count, ctx->data) == 0)
                result = -1;
        }
        return result;
    }
    const float f = ctx->contacts[0].fraction;
    for (int32_t i = 0; i < count; ++i)
        ctx->contacts[i].fraction *= segment->fractionScale;
    const float shortened = segment->length * f;
    if (shortened > kShortestRay) {
        segment->length = shortened;
        segment->fractionScale *= f;
        segment->inverseDelta.x /= f;
        segment->inverseDelta.y /= f;
        segment->inverseDelta.z /= f;
    } else {
        result = -1;
    }
    return result;
}

float Length3(const Vector3& v)
{
    return std::sqrt(bVector3Dot(v, v));
}

// The radius and half length of the cylinders and capsules, whose records differ in layout.
void RadiusAndHalfLength(int32_t kind, const void* shape, float* radius, float* halfLength)
{
    switch (kind) {
    case kCollKindCylinder: {
        const auto* c = static_cast<const CollCylinder*>(shape);
        *radius = c->radius;
        *halfLength = c->height * 0.5f;
        break;
    }
    case kCollKindCylinderFrame: {
        const auto* c = static_cast<const CollCylinderFrame*>(shape);
        *radius = c->radius;
        *halfLength = c->height * 0.5f;
        break;
    }
    case kCollKindCapsule: {
        const auto* c = static_cast<const CollCapsule*>(shape);
        *radius = c->radius;
        *halfLength = c->height * 0.5f;
        break;
    }
    default: {
        const auto* c = static_cast<const CollCapsuleFrame*>(shape);
        *radius = c->radius;
        *halfLength = c->height * 0.5f;
        break;
    }
    }
}

} // namespace

SimQueryParams* simInitQueryParams(SimQueryParams* params)
{
    params->flags = kQueryShapeDefaultFlags;
    params->maximum = 1;
    params->category = 0;
    params->ignore = 0;
    params->contacts = nullptr;
    params->hit = nullptr;
    params->triangleMask = 0;
    return params;
}

void simInitSegment(SimQuerySegment* segment, const Vector3& start, const Vector3& delta, uint32_t category,
                    uint32_t ignore)
{
    segment->start = start;
    const float length = std::sqrt(bVector3Dot(delta, delta));
    segment->length = length;
    if (length < kZeroLengthThreshold) {
        segment->direction = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        segment->direction = {delta.x / length, delta.y / length, delta.z / length, 1.0f};
    }
    segment->inverseDelta = {delta.x != 0.0f ? 1.0f / delta.x : 0.0f, delta.y != 0.0f ? 1.0f / delta.y : 0.0f,
                             delta.z != 0.0f ? 1.0f / delta.z : 0.0f, 1.0f};
    segment->category = category | kSimQueryCategory;
    segment->ignore = ignore;
    segment->fractionScale = 1.0f;
    const Vector3 end = {start.x + delta.x, start.y + delta.y, start.z + delta.z, 1.0f};
    bVectorMin(&segment->box.min, start, end);
    bVectorMax(&segment->box.max, start, end);
}

bool bSegmentOverlapsBox(const SimQuerySegment& segment, const AABox& box)
{
    if (!bAABoxOverlap(segment.box, box))
        return false;
    const Vector3& s = segment.start;
    if (StrictlyInside(s, box))
        return true;
    const float starts[3] = {s.x, s.y, s.z};
    const float inverse[3] = {segment.inverseDelta.x, segment.inverseDelta.y, segment.inverseDelta.z};
    const float lows[3] = {box.min.x, box.min.y, box.min.z};
    const float highs[3] = {box.max.x, box.max.y, box.max.z};
    float enter = -INFINITY;
    float exit = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        if (inverse[axis] == 0.0f)
            continue;
        float t0 = (lows[axis] - starts[axis]) * inverse[axis];
        float t1 = (highs[axis] - starts[axis]) * inverse[axis];
        if (t0 > t1) {
            const float t = t0;
            t0 = t1;
            t1 = t;
        }
        enter = std::fmax(enter, t0);
        exit = std::fmin(exit, t1);
    }
    return enter <= exit && exit >= 0.0f && enter <= 1.0f;
}

bool bSegmentOverlapsSphere(const SimQuerySegment& segment, const Vector3& centre, float radiusSquared)
{
    const Vector3 toCentre = bVectorSub(centre, segment.start, 1.0f);
    const float distanceSquared = bVector3Dot(toCentre, toCentre);
    if (distanceSquared < radiusSquared)
        return true;
    const float along = bVector3Dot(toCentre, segment.direction);
    if (along < 0.0f)
        return false;
    if (distanceSquared - along * along > radiusSquared)
        return false;
    if (along > segment.length) {
        const Vector3 end = {segment.start.x + segment.direction.x * segment.length,
                             segment.start.y + segment.direction.y * segment.length,
                             segment.start.z + segment.direction.z * segment.length, 1.0f};
        const Vector3 fromEnd = bVectorSub(centre, end, 1.0f);
        return bVector3Dot(fromEnd, fromEnd) <= radiusSquared;
    }
    return true;
}

bool collNodeSegmentOverlap(const collNodeRef& node, const SimQuerySegment& segment)
{
    const uint32_t kind = Kind(node);
    const CollAABox* box = BoxOf(node);
    if (kind & kCollNodeKindShapeData) {
        const auto* plane = static_cast<const CollPlane*>(collNodeGetShapeData(node));
        if (plane != nullptr) {
            const Vector3 n = {plane->normal[0], plane->normal[1], plane->normal[2], 1.0f};
            const float m = bVector3Dot(n, bVectorSub(segment.start, Centre(node), 1.0f));
            if (m >= 0.0f && m + segment.length * bVector3Dot(n, segment.direction) >= 0.0f)
                return false;
            return box == nullptr || bSegmentOverlapsBox(segment, *box);
        }
    }
    if (box != nullptr && !bSegmentOverlapsBox(segment, *box))
        return false;
    const float r = Radius(node);
    if (r >= kUnboundedDistance)
        return true;
    return bSegmentOverlapsSphere(segment, Centre(node), r * r);
}

int collRingQuerySegment(CollTree* tree, SimQuerySegment* segment, collNodeRef first, collNodeRef head,
                         CollSegmentHitStep step, void* context)
{
    int hits = 0;
    for (collNodeRef node = first; !IsNull(node) && !Same(node, head);) {
        const collNodeRef next = Next(node);
        const uint32_t kind = Kind(node);
        if (!(kind & kCollNodeHasObjects) || !WordsCompatible(node, *segment) ||
            !collNodeSegmentOverlap(node, *segment)) {
            node = next;
            continue;
        }
        bool descend = true;
        if (!(kind & kCollNodeIsGroup)) {
            const int result = step(tree, node, segment, context);
            if (result == -1)
                return -1;
            if (result != 0)
                ++hits;
            else
                descend = false;
        }
        const collNodeRef children = ChildRing(node);
        if (descend && !IsNull(children)) {
            const int below = collRingQuerySegment(tree, segment, Next(children), children, step, context);
            if (below == -1)
                return -1;
            hits += below;
        }
        node = next;
    }
    return hits;
}

int collTreeQuerySegment(CollTree* tree, SimQuerySegment* segment, CollSegmentHitStep step, void* context)
{
    if (tree == nullptr || IsNull(tree->rings.root))
        return 0;
    const collNodeRef root = tree->rings.root;
    return collRingQuerySegment(tree, segment, Next(root), root, step, context);
}

int32_t simActorQueryShape(const SimActor* body, int32_t kind, const void* shape, const Vector3* sweep,
                           uint32_t flags, CollContact* contacts, int32_t maximum, int32_t planeClip,
                           uint32_t triangleMask)
{
    CollContact found[kSimQueryStore];
    for (CollContact& c : found)
        c.contactFlags = 0;
    const int32_t bodyKind = int32_t(body->kind);
    if (bodyKind == kCollKindUser || maximum <= 0)
        return 0;
    int32_t count = 0;
    if (bodyKind == kCollKindCompound) {
        if (body->shape == nullptr || body->placedShape == nullptr)
            return 0;
        void* const* placed = static_cast<void* const*>(static_cast<void*>(body->placedShape));
        CollContact scratch[kSimQueryStore];
        int32_t index = 0;
        for (const CollShape* child = collShapeFirstChild(body->shape); child != nullptr;
             child = collShapeNextChild(body->shape, child), ++index) {
            const int32_t n =
                CollidePair(kind, shape, child->kind, placed[index], sweep, flags, scratch, kSimQueryStore, nullptr);
            for (int32_t i = 0; i < n; ++i) {
                scratch[i].childA = int16_t(index);
                scratch[i].childB = int16_t(-1);
                count = collContactInsertByFraction(found, count, kSimQueryStore, scratch[i]);
            }
        }
    } else {
        count = CollidePair(kind, shape, bodyKind, body->placedShape, sweep, flags, found, kSimQueryStore, nullptr);
    }

    const bool clipToBody = !(body->flags & kSimActorDynamic) && planeClip == kPlaneClip;
    const float reach = body->shape != nullptr ? body->shape->radius : 0.0f;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CollContact& c = found[i];
        bool drop = false;
        if (triangleMask != 0 && bodyKind == kCollKindMesh) {
            drop = (uint32_t(c.materialB) & triangleMask) != 0;
        } else if (clipToBody) {
            const Vector3 away = bVectorSub(c.point, body->position, 1.0f);
            drop =
                ((body->flags & kSimActorTightBounds) && !InsideInclusive(c.point, body->boundsMin, body->boundsMax)) ||
                bVector3Dot(away, away) > reach * reach;
        }
        if (!drop)
            found[kept++] = c;
    }
    const int32_t n = kept < maximum ? kept : maximum;
    for (int32_t i = 0; i < n; ++i)
        contacts[i] = found[i];
    return n;
}

int32_t simActorQuerySegment(const SimActor* body, const SimQuerySegment& segment, uint32_t flags,
                             CollContact* contacts, int32_t maximum, int32_t planeClip, uint32_t triangleMask)
{
    const Vector3 sweep = {segment.direction.x * segment.length, segment.direction.y * segment.length,
                           segment.direction.z * segment.length, 1.0f};
    CollPoint point{};
    point.position = segment.start;
    return simActorQueryShape(body, kCollKindPoint, &point, &sweep, flags, contacts, maximum, planeClip,
                              triangleMask);
}

int32_t simActorRayTest(const SimActor* body, const Vector3& start, const Vector3& delta, uint32_t flags,
                        CollContact* contacts, int32_t maximum, uint32_t triangleMask)
{
    CollPoint point{};
    point.position = start;
    CollContact store[kSimQueryStore];
    if (contacts == nullptr) {
        contacts = store;
        if (maximum > kSimQueryStore)
            maximum = kSimQueryStore;
    }
    int32_t clip;
    TestFlagsFor(body, flags, &flags, &clip);
    return simActorQueryShape(body, kCollKindPoint, &point, &delta, flags, contacts, maximum, clip, triangleMask);
}

void simInitQueryNode(SimWorld* world, const collNodeRef& node, uint32_t category, uint32_t ignore)
{
    Kind(node) = kSimQueryNodeKind;
    Words(node)[0] = category | kSimQueryCategory;
    Words(node)[1] = ignore;
    Count(node) = 1;
    Next(node) = kCollNullNode;
    Prev(node) = kCollNullNode;
    Parent(node) = kCollNullNode;
    ChildRing(node) = kCollNullNode;
    Target(node) = kCollNullNode;
    TreeOf(node) = world != nullptr ? world->collisionTree : nullptr;
    Object(node) = nullptr;
    Item(node) = nullptr;
    Radius(node) = 0.0f;
    Motion(node) = {0.0f, 0.0f, 0.0f, 0.0f};
}

bool simQueryShapeSupported(int32_t kind)
{
    return (kind >= kCollKindPoint && kind <= kCollKindTriangle) || (kind >= kCollKindCylinder && kind <= kCollKindCapsuleFrame);
}

int simQueryNodeSetShape(const collNodeRef& node, SimQueryShape* description, CollAABox* box)
{
    const int32_t kind = description->kind;
    if (!simQueryShapeSupported(kind))
        return 0;
    Object(node) = description;
    const CollBoundsFn bounds = collPairTable().bounds[kind];
    if (bounds != nullptr) {
        bounds(description->shape, box);
        collNodeSetBox(node, box);
    } else {
        collNodeSetBox(node, nullptr);
    }
    Vector3 centre = {0.0f, 0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
    switch (kind) {
    case kCollKindPoint:
        centre = static_cast<const CollPoint*>(description->shape)->position;
        radius = kPointRadius;
        break;
    case kCollKindSphere: {
        const auto* sphere = static_cast<const CollSphere*>(description->shape);
        centre = sphere->centre;
        radius = sphere->radius;
        break;
    }
    case kCollKindSegment:
    case kCollKindTriangle:
    case kCollKindAABox:
    case kCollKindOrientedBox: {
        const Vector3 half = {(box->max.x - box->min.x) * 0.5f, (box->max.y - box->min.y) * 0.5f,
                              (box->max.z - box->min.z) * 0.5f, 1.0f};
        centre = {box->min.x + half.x, box->min.y + half.y, box->min.z + half.z, 1.0f};
        radius = Length3(half);
        break;
    }
    default: {
        float halfLength = 0.0f;
        RadiusAndHalfLength(kind, description->shape, &radius, &halfLength);
        centre = {(box->min.x + box->max.x) * 0.5f, (box->min.y + box->max.y) * 0.5f,
                  (box->min.z + box->max.z) * 0.5f, 1.0f};
        radius += halfLength;
        break;
    }
    }
    Centre(node) = centre;
    Radius(node) = radius;
    uint32_t& nodeKind = Kind(node);
    if (description->motion != nullptr) {
        const Vector3& m = *description->motion;
        const float length = Length3(m);
        nodeKind |= kCollNodeIsSwept;
        if (length >= kMovingLength)
            nodeKind |= kCollNodeIsMoving;
        else
            nodeKind &= ~kCollNodeIsMoving;
        Motion(node) = {m.x, m.y, m.z, length};
        SweepEnd(node) = {centre.x + m.x, centre.y + m.y, centre.z + m.z, centre.w};
    } else {
        nodeKind &= ~(kCollNodeIsSwept | kCollNodeIsMoving);
        Motion(node) = {0.0f, 0.0f, 0.0f, 0.0f};
        SweepEnd(node) = centre;
    }
    return 1;
}

int simQueryShapeHit(CollTree*, const collNodeRef& queryNode, const collNodeRef& other, void* context)
{
    auto* ctx = static_cast<QueryContext*>(context);
    auto* description = static_cast<SimQueryShape*>(Object(queryNode));
    auto* body = static_cast<SimActor*>(Object(other));
    if (description == nullptr || body == nullptr)
        return 0;
    uint32_t flags;
    int32_t clip;
    TestFlagsFor(body, ctx->flags, &flags, &clip);
    const int32_t count = simActorQueryShape(body, description->kind, description->shape, description->motion, flags,
                                             ctx->contacts, ctx->maximum, clip, ctx->triangleMask);
    if (count == 0)
        return 0;
    ctx->count = count;
    ctx->hit = body;
    if (!(ctx->flags & kSimQueryNearest)) {
        if (ctx->shapeCallback != nullptr &&
            ctx->shapeCallback(ctx->world, body, description->kind, description->shape, description->motion,
                               ctx->contacts, count, ctx->data) == 0)
            return -1;
        return 1;
    }
    const float f = ctx->contacts[0].fraction;
    for (int32_t i = 0; i < count; ++i)
        ctx->contacts[i].fraction *= description->fractionScale;
    if (f < kTouchingAtStart)
        return -1;
    if (description->motion != nullptr) {
        Vector3& m = *description->motion;
        m.x *= f;
        m.y *= f;
        m.z *= f;
        description->fractionScale *= f;
        if (bVector3Dot(m, m) < kMovingLength * kMovingLength)
            return -1;
    }
    return 1;
}

int32_t simWorldRayTest(SimWorld* world, const Vector3& start, const Vector3& delta, SimQueryParams* params,
                        SimRayCallback* callback, void* data, SimActor* excluded)
{
    SimQuerySegment segment;
    simInitSegment(&segment, start, delta, params->category, params->ignore);
    QueryContext ctx{};
    CollContact store[kSimQueryStore];
    {
        Exclusion exclusion(excluded, &segment.ignore);
        AdjustFlags(params, callback != nullptr);
        PrepareContext(&ctx, world, *params, store, data);
        ctx.rayCallback = callback;
        collTreeQuerySegment(static_cast<CollTree*>(world->collisionTree), &segment, RayHitStep, &ctx);
    }
    if (ctx.count == 0) {
        params->hit = nullptr;
        return 0;
    }
    if (callback != nullptr && (ctx.flags & kSimQueryNearest))
        callback(world, ctx.hit, &start, &delta, ctx.contacts, ctx.count, data);
    params->hit = ctx.hit;
    return ctx.count;
}

int32_t simWorldShapeQueryNode(SimWorld* world, const collNodeRef& node, int32_t kind, const void* shape,
                               const Vector3* motion, SimQueryParams* params, SimShapeCallback* callback, void* data,
                               SimActor* excluded)
{
    AdjustFlags(params, callback != nullptr);
    if (!simQueryShapeSupported(kind) || !collNodeExists(node))
        return 0;
    // The hit step shortens the motion of a nearest-hit query: the caller's stays as given.
    Vector3 ownMotion = motion != nullptr ? *motion : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    SimQueryShape description = {kind, shape, motion != nullptr ? &ownMotion : nullptr, 1.0f};
    QueryContext ctx{};
    CollContact store[kSimQueryStore];
    CollAABox box;
    uint32_t& ignore = Words(node)[1];
    const uint32_t ignoreBefore = ignore;
    {
        PrepareContext(&ctx, world, *params, store, data);
        ctx.shapeCallback = callback;
        simQueryNodeSetShape(node, &description, &box);
        Exclusion exclusion(excluded, &ignore);
        collTreePairsWithNode(static_cast<CollTree*>(world->collisionTree), node, simQueryShapeHit, &ctx);
    }
    // The node may be used again: nothing of this query stays on it.
    ignore = ignoreBefore;
    Object(node) = nullptr;
    collNodeSetBox(node, nullptr);
    if (ctx.count == 0) {
        params->hit = nullptr;
        return 0;
    }
    if (callback != nullptr && (ctx.flags & kSimQueryNearest))
        callback(world, ctx.hit, kind, shape, motion, ctx.contacts, ctx.count, data);
    params->hit = ctx.hit;
    return ctx.count;
}

int32_t simWorldShapeQuery(SimWorld* world, int32_t kind, const void* shape, const Vector3* motion,
                           SimQueryParams* params, SimShapeCallback* callback, void* data, SimActor* excluded)
{
    if (!simQueryShapeSupported(kind)) {
        AdjustFlags(params, callback != nullptr);
        return 0;
    }
    collNodeRef node = kCollNullNode;
    if (!collNodeCreate(&node, "CollisionNode", 0)) {
        bkMessage("simWorldShapeQuery: no collision node for the query\n");
        return 0;
    }
    simInitQueryNode(world, node, params->category, params->ignore);
    const int32_t count = simWorldShapeQueryNode(world, node, kind, shape, motion, params, callback, data, excluded);
    collNodeFree(&node, "CollisionNode");
    return count;
}
