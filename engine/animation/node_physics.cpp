#include "engine/animation/node_physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "maths/euler.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr Vector3 kRestVelocity = {0.0f, 0.0f, 0.0f, 1.0f};

Vector3 ScaledBy(const Vector3& v, const Vector3& s)
{
    return {v.x * s.x, v.y * s.y, v.z * s.z, 1.0f};
}

// The node's place in world space: its position under the parent's scale and model matrix,
// then the actor's world matrix when there is an actor.
Vector3 RestPoint(const ActorNode* node, const ActorNode* parent, const Actor* actor)
{
    Vector3 p;
    bMatrixTransformVector4(&p, parent->model, ScaledBy(node->position, parent->scale));
    if (actor != nullptr)
        bMatrixTransformVector4(&p, actor->world, p);
    p.w = 1.0f;
    return p;
}

bool HasSiblings(const ActorNode* node)
{
    return node->firstChild != nullptr && node->firstChild->nextSibling != node->firstChild;
}

void Initialise(NodePhysicsDriver* driver, ActorNode* node, const Actor* actor)
{
    driver->position = RestPoint(node, node->parent, actor);
    driver->velocity = kRestVelocity;
    driver->localPosition = node->position;
    driver->parentOrientation = node->parent->orientation;
    if ((driver->flags & kNodePhysicsSecondPart) != 0) {
        NodePhysicsDriver* second = driver + 1;
        second->velocity = kRestVelocity;
        second->position = driver->position;
        second->localPosition = driver->localPosition;
        second->parentOrientation = driver->parentOrientation;
    }
}

} // namespace

NodePhysicsDriver* bEnableNodePhysics(ActorNode* node, Actor* actor, int enable, float damping, float stiffness,
                                      float deviationAngle, float gravity, NodePhysicsCallback callback,
                                      uintptr_t callbackData, uint32_t flags, float firstMin, float firstMax,
                                      float secondMin, float secondMax)
{
    if (!enable) {
        node->flags &= ~kNodePhysicsActive;
        return node->physics;
    }
    // The driver swings about the parent: a root has nothing to swing from.
    if (node->parent == nullptr) {
        node->flags &= ~kNodePhysicsActive;
        return nullptr;
    }
    // The second-part mark says how big the record is, so only the library sets it.
    flags &= ~kNodePhysicsSecondPart;
    if (node->physics == nullptr) {
        const bool twoParts = node->firstChild == nullptr && (flags & kNodePhysicsWantSecondPart) != 0;
        const size_t size = sizeof(NodePhysicsDriver) * (twoParts ? 2 : 1);
        AllocParams params{};
        params.category = bkGetHeapCategory(nullptr);
        auto* driver = static_cast<NodePhysicsDriver*>(
            bkAlloc(size, &params, kAllocKindRaw, alignof(NodePhysicsDriver), __FILE__, __LINE__));
        if (driver == nullptr) {
            node->flags &= ~kNodePhysicsActive;
            return nullptr;
        }
        std::memset(driver, 0, size);
        if (twoParts)
            driver->flags = kNodePhysicsSecondPart;
        node->physics = driver;
    }
    NodePhysicsDriver* driver = node->physics;
    flags |= driver->flags & kNodePhysicsSecondPart;
    driver->damping = damping;
    driver->stiffness = stiffness;
    driver->deviationAngle = deviationAngle;
    driver->gravity = gravity;
    driver->firstLimits[0] = firstMin;
    driver->firstLimits[1] = firstMax;
    driver->secondLimits[0] = secondMin;
    driver->secondLimits[1] = secondMax;
    driver->flags = flags;
    driver->nodeKey = node->nameKey;
    driver->callbackData = callbackData;
    driver->callback = callback;
    if ((flags & kNodePhysicsSecondPart) != 0) {
        NodePhysicsDriver* second = driver + 1;
        *second = *driver;
        second->flags = flags & ~(kNodePhysicsWantSecondPart | kNodePhysicsSecondPart);
        second->nodeKey = 0;
        second->callbackData = 0;
        second->callback = nullptr;
    }
    node->flags |= kNodePhysicsActive;
    Initialise(driver, node, actor);
    return driver;
}

void bStepNodePhysicsDriver(NodePhysicsDriver* driver, ActorNode* node, ActorNode* parent, Actor* actor, int steps)
{
    driver->localPosition = node->position;
    driver->parentOrientation = parent->orientation;
    const Vector3 a = RestPoint(node, parent, actor);
    Matrix44 frame = parent->model;
    if (actor != nullptr)
        bMatrixMultiply(&frame, actor->world, parent->model);
    bMatrixScaleRows(&frame, frame, parent->scale.x, parent->scale.y, parent->scale.z);
    const Vector3 pivot = {frame.m[3][0], frame.m[3][1], frame.m[3][2], 1.0f};
    const Vector3 scaledLocal = ScaledBy(node->position, parent->scale);
    const float rest = bFastSqrt(bVector3Dot(scaledLocal, scaledLocal)) * (actor != nullptr ? actor->scale.x : 1.0f);
    // The chord of the deviation angle; its length whatever the angle's sign.
    const float chord = std::fabs(2.0f * std::sin(driver->deviationAngle / 2.0f) * rest);

    Vector3 x = driver->position;
    Vector3 v = driver->velocity;
    for (int i = 0; i < steps; ++i) {
        const Vector3 d = {a.x - x.x, a.y - x.y, a.z - x.z, x.w};
        bVectorLerp(&v, v, d, driver->stiffness);
        v.y -= driver->gravity * kNodePhysicsGravityStep;
        if (i + 1 < steps) {
            x.x += v.x;
            x.y += v.y;
            x.z += v.z;
        } else {
            const Vector3 e = {v.x - d.x, v.y - d.y, v.z - d.z, 1.0f};
            Vector3 direction;
            if ((driver->flags & kNodePhysicsAngleLimits) == 0 && bVectorNormalise(&direction, e) > chord) {
                x.x = a.x + direction.x * chord;
                x.y = a.y + direction.y * chord;
                x.z = a.z + direction.z * chord;
            } else {
                x.x += v.x;
                x.y += v.y;
                x.z += v.z;
            }
            if (driver->callback != nullptr)
                driver->callback(actor, node, driver, &x, &v, pivot);
            // Back to the rest length from the pivot.
            Vector3 out = {x.x - pivot.x, x.y - pivot.y, x.z - pivot.z, 1.0f};
            bVectorNormaliseFast(&out, out);
            x.x = pivot.x + out.x * rest;
            x.y = pivot.y + out.y * rest;
            x.z = pivot.z + out.z * rest;
        }
        v.x *= 1.0f - driver->damping;
        v.y *= 1.0f - driver->damping;
        v.z *= 1.0f - driver->damping;
    }
    driver->velocity = v;
    driver->position = x;

    // A frame flattened by a zero scale has no inverse: the results stay the animated pose.
    if (bMatrix3x3Determinant(&frame.m[0][0]) == 0.0f)
        return;
    Matrix44 inverse;
    bMatrixInverseAffineUnchecked(&inverse, frame);
    Vector3 q;
    bMatrixTransformVector4(&q, inverse, x);
    q.w = 1.0f;
    if (parent != node && HasSiblings(parent)) {
        driver->localPosition = q;
        return;
    }
    Vector3 axis;
    bVectorCross(&axis, q, node->position);
    if (bVectorNormalise(&axis, axis) == 0.0f)
        return;
    Quaternion turn;
    bQuatFromAxisAngle(&turn, axis, bVectorAngleBetween(q, node->position));
    if ((driver->flags & kNodePhysicsAngleLimits) != 0) {
        float first = 0.0f;
        float second = 0.0f;
        float third = 0.0f;
        bQuatToEulerAngles(turn, &first, &second, &third);
        second = std::clamp(second, driver->firstLimits[0], std::max(driver->firstLimits[0], driver->firstLimits[1]));
        third = std::clamp(third, driver->secondLimits[0], std::max(driver->secondLimits[0], driver->secondLimits[1]));
        bQuatFromEulerAngles(&turn, 0.0f, second, third);
    }
    bQuatMultiply(&driver->parentOrientation, turn, parent->orientation);
}

void bApplyNodePhysics(ActorNode* node, Actor* actor, ActorNode* pivot)
{
    const NodePhysicsDriver* driver = node->physics;
    if (driver == nullptr)
        return;
    if (pivot == nullptr)
        pivot = node->parent;
    const bool self = pivot == node;
    // The node itself turns by the second part's results; the first part never moves it so.
    if (self) {
        if ((driver->flags & kNodePhysicsSecondPart) == 0)
            return;
        driver = driver + 1;
    }
    if (self || !HasSiblings(pivot)) {
        // The node turns where the first part put it (its pose when the first part stored
        // nothing, or turned the parent instead).
        const Vector3* at = self ? &node->physics->localPosition : nullptr;
        bSetNodeLocal(actor, pivot, at, &driver->parentOrientation, 0, 0);
        if ((driver->flags & kNodePhysicsStoreLocal) != 0)
            pivot->orientation = driver->parentOrientation;
    } else if ((driver->flags & kNodePhysicsStoreLocal) != 0) {
        node->position = driver->localPosition;
    }
    if (!self)
        bSetNodeLocal(actor, node, &driver->localPosition, nullptr, 0, 0);
}

void bApplyNodePhysicsResults(ActorNode* node, Actor* actor)
{
    bApplyNodePhysics(node, actor, node->parent);
    const NodePhysicsDriver* driver = node->physics;
    if (driver != nullptr && (driver->flags & (kNodePhysicsWantSecondPart | kNodePhysicsSecondPart)) ==
                                 (kNodePhysicsWantSecondPart | kNodePhysicsSecondPart))
        bApplyNodePhysics(node, actor, node);
}

void bStepNodePhysics(ActorNode* node, Actor* actor, int steps)
{
    NodePhysicsDriver* driver = node->physics;
    if (driver == nullptr || node->parent == nullptr)
        return;
    bStepNodePhysicsDriver(driver, node, node->parent, actor, steps);
    bApplyNodePhysics(node, actor, node->parent);
    const uint32_t both = kNodePhysicsWantSecondPart | kNodePhysicsSecondPart;
    if ((driver->flags & both) == both) {
        bStepNodePhysicsDriver(driver + 1, node, node, actor, steps);
        bApplyNodePhysics(node, actor, node);
    }
}
