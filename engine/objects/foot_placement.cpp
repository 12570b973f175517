#include "engine/objects/foot_placement.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/core/frame_loop.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/collision/collision_tree.h"
#include "maths/matrix.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

namespace {

constexpr float kSpringDamping = 9.0f;
constexpr float kSpringStiffness = 60.0f;
constexpr float kPelvisMin = -30.0f;
constexpr float kPelvisMax = 10.0f;
constexpr float kAdjustSpeed = 90.0f;      // largest change of a leg offset per second
constexpr float kLegRange = 30.0f;
constexpr float kIkWeight = 1.0f;
constexpr float kSpeedLimit = 200.0f;      // node speed in units a second from which feet relax

constexpr float kRelaxFactor = 0.2f;
constexpr float kRaisedFootHeight = 5.0f;  // a foot this far above the lowest adjusts slowly
constexpr float kRaisedFootFactor = 0.1f;
constexpr float kNoGround = 3.4028235e38f;

constexpr uint32_t kProbeFlags = 0x107;    // nearest hit only; shape-test flags 0x1, 0x2 and 0x4
constexpr float kProbeDrop = -100.0f;
constexpr float kProbeRadius = 10.0f;

constexpr uint32_t kInstanceTransformCopied = 0x4000;
constexpr uint32_t kInstanceTransformDirtyOnce = 0x10;
constexpr uint32_t kInstanceAnimating = 0x1;

float Clamp(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

Vector3 Row3(const Matrix44& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

} // namespace

void SpringValue::Update(float dt)
{
    velocity += ((target - position) * stiffness - velocity * damping) * dt;
    position += velocity * dt;
}

float MoveTowards(float value, float target, float step)
{
    if (value > target + step)
        return value - step;
    if (value < target - step)
        return value + step;
    return target;
}

FootPlacement::FootPlacement()
    : legCount(0),
      footPositions{},
      footTargets{},
      pelvisSpring{0.0f, 0.0f, 0.0f, kSpringDamping, kSpringStiffness},
      pelvisMin(kPelvisMin),
      pelvisMax(kPelvisMax),
      legOffsets{},
      adjustSpeed(kAdjustSpeed),
      legRange(kLegRange),
      active(1),
      actor(nullptr),
      rootBone(nullptr),
      footBones{},
      middleBones{},
      upperBones{},
      groundHeights{},
      ikWeight(kIkWeight),
      speedLimit(kSpeedLimit),
      queryCategory(0),
      queryIgnore(0),
      excludedBody(nullptr),
      poseSource(nullptr)
{
}

bool FootPlacement::LegReady(int32_t i) const
{
    return footBones[i] && middleBones[i] && upperBones[i];
}

void FootPlacement::SetupLegs(uint32_t rootKey, const uint32_t* footKeys, const uint32_t* middleKeys,
                              const uint32_t* upperKeys, int32_t count)
{
    ActorNode* const nodes = actor ? actor->nodes : nullptr;
    // The leg arrays hold four legs: more would be written past them.
    if (count < 0 || count > kFootPlacementMaxLegs) {
        bkMessage("FootPlacement::SetupLegs: %d legs, at most %d\n", count, kFootPlacementMaxLegs);
        legCount = 0;
        active = 0;
        return;
    }
    legCount = count;
    rootBone = nodes ? bFindActorNode(nodes, rootKey) : nullptr;
    bool valid = rootBone != nullptr;
    const uint32_t* const keys[3] = {footKeys, middleKeys, upperKeys};
    ActorNode** const bones[3] = {footBones, middleBones, upperBones};
    for (int32_t i = 0; i < count; ++i) {
        for (int role = 0; role < 3; ++role) {
            if (keys[role] && keys[role][i] != 0)
                bones[role][i] = nodes ? bFindActorNode(nodes, keys[role][i]) : nullptr;
        }
        if (!LegReady(i))
            valid = false;
    }
    if (!valid) {
        bkMessage("FootPlacement::SetupLegs: a bone of the root or the legs is missing; foot placement is off\n");
        active = 0;
    }
}

void FootPlacement::ProbeGround(SimWorld* world, float defaultHeight, const Vector3* starts)
{
    CollContact contact{};
    SimQueryParams params;
    simInitQueryParams(&params);
    params.flags = kProbeFlags;
    params.category = queryCategory;
    params.ignore = queryIgnore;
    params.contacts = &contact;
    params.maximum = 1;

    const Vector3 motion = {0.0f, kProbeDrop, 0.0f, 1.0f};
    const float lift = 2.0f * pelvisMax - pelvisMin;

    collNodeRef node = kCollNullNode;
    const bool haveNode = world && collNodeCreate(&node, "CollisionNode", 0);
    if (haveNode)
        simInitQueryNode(world, node, queryCategory, queryIgnore);
    for (int32_t i = 0; i < legCount; ++i) {
        groundHeights[i] = defaultHeight;
        if (!haveNode || !LegReady(i))
            continue;
        CollSphere sphere{};
        sphere.centre = {starts[i].x, starts[i].y + lift, starts[i].z, 1.0f};
        sphere.radius = kProbeRadius;
        Vector3 sweep = motion;
        if (simWorldShapeQueryNode(world, node, kCollKindSphere, &sphere, &sweep, &params, nullptr, nullptr,
                                   excludedBody) > 0)
            groundHeights[i] = contact.point.y;
    }
    if (haveNode)
        collNodeFree(&node, "CollisionNode");
}

void FootPlacement::Solve(int supported, float defaultHeight, float speed, SimWorld* world)
{
    const float dt = timedelta;
    float step[kFootPlacementMaxLegs];
    for (int32_t i = 0; i < legCount; ++i)
        step[i] = adjustSpeed * dt;

    bool relax = supported == 0 || active == 0 || speed >= speedLimit;
    if (relax) {
        for (int32_t i = 0; i < legCount; ++i)
            step[i] *= kRelaxFactor;
    } else {
        ProbeGround(world, defaultHeight, footTargets);
        for (int32_t i = 0; i < legCount && !relax; ++i) {
            for (int32_t j = i + 1; j < legCount; ++j) {
                if (LegReady(i) && LegReady(j) && std::fabs(groundHeights[i] - groundHeights[j]) > legRange) {
                    relax = true;
                    break;
                }
            }
        }
    }
    if (relax) {
        pelvisSpring.target = 0.0f;
        pelvisSpring.Update(dt);
        for (int32_t i = 0; i < legCount; ++i)
            legOffsets[i] = MoveTowards(legOffsets[i], 0.0f, step[i]);
        return;
    }

    float lowestFoot = kNoGround;
    for (int32_t i = 0; i < legCount; ++i) {
        if (LegReady(i) && footPositions[i].y < lowestFoot)
            lowestFoot = footPositions[i].y;
    }
    for (int32_t i = 0; i < legCount; ++i) {
        if (LegReady(i) && footPositions[i].y > lowestFoot + kRaisedFootHeight)
            step[i] *= kRaisedFootFactor;
    }
    const float base = actor ? actor->position.y : 0.0f;
    float ground[kFootPlacementMaxLegs];
    float low = kNoGround;
    for (int32_t i = 0; i < legCount; ++i) {
        ground[i] = groundHeights[i] - base;
        if (LegReady(i) && groundHeights[i] < low)
            low = groundHeights[i];
    }
    // Without a leg to place the pelvis has nothing to follow.
    low = low == kNoGround ? 0.0f : low - base;
    pelvisSpring.target = Clamp(low, pelvisMin, pelvisMax);
    pelvisSpring.Update(dt);
    for (int32_t i = 0; i < legCount; ++i) {
        if (!LegReady(i)) {
            legOffsets[i] = MoveTowards(legOffsets[i], 0.0f, step[i]);
            continue;
        }
        const float current = legOffsets[i] + pelvisSpring.position;
        const float change = Clamp(ground[i] - current, -step[i], step[i]);
        legOffsets[i] = Clamp(legOffsets[i] + change, -legRange, legRange);
    }
}

int footPlacementAddRequest(ActorConstraint* items, int32_t capacity, int32_t* count, const Vector3& target,
                            ActorNode* upper, ActorNode* middle, ActorNode* foot, float weight)
{
    if (!items || *count >= capacity)
        return 0;
    ActorConstraint& request = items[*count];
    request.target = target;
    request.first = upper;
    request.second = middle;
    request.third = foot;
    request.weight = Clamp(weight, 0.0f, 1.0f);
    request.worldTarget = 0;
    request.spare[0] = 0;
    request.spare[1] = 0;
    request.spare[2] = 0;
    ++*count;
    return 1;
}

void FootPlacement::Update(int supported, float defaultHeight, float speed, SimWorld* world)
{
    if (!actor)
        return;
    Matrix44 inverse;
    bMatrixInverseAffine(&inverse, actor->world);
    if (poseSource)
        poseSource->count = 0;
    else
        actor->constraintCount = 0;

    for (int32_t i = 0; i < legCount; ++i) {
        const Vector3 local = LegReady(i) ? Row3(footBones[i]->model) : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
        bMatrixTransformVector4(&footPositions[i], actor->world, local);
        footTargets[i] = footPositions[i];
    }
    Solve(supported, defaultHeight, speed, world);

    if (rootBone)
        rootBone->position.y += pelvisSpring.position;
    for (int32_t i = 0; i < legCount; ++i) {
        if (!LegReady(i))
            continue;
        Vector4 target = footTargets[i];
        target.y += legOffsets[i] + pelvisSpring.position;
        bmTransformPoint4(inverse, &target);
        if (poseSource)
            footPlacementAddRequest(poseSource->items, poseSource->capacity, &poseSource->count, target,
                                    upperBones[i], middleBones[i], footBones[i], ikWeight);
        else
            footPlacementAddRequest(actor->constraints, actor->constraintCapacity, &actor->constraintCount, target,
                                    upperBones[i], middleBones[i], footBones[i], ikWeight);
    }
}

FootPlacement* footPlacementEnable(FootPlacement** slot, int enable, Actor* actor, uint32_t rootKey,
                                   const uint32_t* footKeys, const uint32_t* middleKeys, const uint32_t* upperKeys,
                                   int32_t legCount, uint32_t category, uint32_t ignore, SimActor* excludedBody)
{
    FootPlacement* created = nullptr;
    if (enable && !*slot) {
        created = new FootPlacement();
        *slot = created;
    }
    FootPlacement* const module = *slot;
    if (!module)
        return nullptr;
    module->active = enable ? 1 : 0;
    if (enable) {
        module->actor = actor;
        if (rootKey != 0)
            module->SetupLegs(rootKey, footKeys, middleKeys, upperKeys, legCount);
    }
    module->queryCategory = category;
    module->queryIgnore = ignore;
    module->excludedBody = excludedBody;
    return created;
}

void footPlacementDelete(FootPlacement** slot)
{
    delete *slot;
    *slot = nullptr;
}

void footPlacementDriveFrame(FootPlacement** slot, CQActorInstance* instance, int supported, float defaultHeight,
                             float speed, SimWorld* world)
{
    FootPlacement* const module = *slot;
    if (!module || !instance)
        return;
    // The model changed: the bones the module holds belong to an actor that is gone.
    if (module->actor != reinterpret_cast<Actor*>(instance->actor)) {
        footPlacementDelete(slot);
        return;
    }
    if (!(instance->stateFlags & kInstanceAnimating))
        return;
    FootPlacementPoseSource* const source = module->poseSource;
    if (source && source->useEntryPose)
        source->useEntryPose(source);
    instance->stateFlags &= ~kInstanceTransformCopied;
    instance->stateFlags |= kInstanceTransformDirtyOnce;
    instance->SyncTransform(0, 1);
    module->Update(supported, defaultHeight, speed, world);
    instance->MarkDirty();
    if (source) {
        if (source->useOwnPose)
            source->useOwnPose(source);
        if (source->notify)
            source->notify(source, 1);
    }
}
