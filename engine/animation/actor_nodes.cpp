#include "engine/animation/actor.h"

#include "engine/animation/actor_node_matrices.h"
#include "engine/animation/node_physics.h"

#include <algorithm>
#include <cmath>

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/two_bone_reach.h"
#include "maths/vector.h"
#include "platform/kernel/base/lock.h"

namespace {

constexpr Matrix44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr float kConstraintMinWeight = 0.0001f;
constexpr int kAimPasses = 3;

int NodeCount(const Actor* actor)
{
    return actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
}

bool ParentScales(const Actor* actor, const ActorNode* node)
{
    return node->parent != nullptr && node->parent != actor->motionNode;
}

// The node's local matrix in the orientation form: no offset matrix.
void OrientationMatrix(Matrix44* out, const Actor* actor, const ActorNode* node, bool parentScale)
{
    bQuatToMatrix(out, node->orientation);
    Vector3 p = node->position;
    if (parentScale && ParentScales(actor, node)) {
        p.x *= node->parent->scale.x;
        p.y *= node->parent->scale.y;
        p.z *= node->parent->scale.z;
    }
    out->m[3][0] = p.x;
    out->m[3][1] = p.y;
    out->m[3][2] = p.z;
    out->m[3][3] = 1.0f;
}

void WritePalette(Actor* actor, const ActorNode* node)
{
    if (float* entry = NodePaletteEntry(actor, node))
        UpdatePaletteEntry(entry, node, node->dataNode->bind);
}

// Local matrix combined with the parent's model matrix (children of the motion node keep
// their local matrix: root motion never moves the drawn nodes).
void Compose(Actor* actor, ActorNode* node, bool offsetForm, bool parentScale)
{
    Matrix44 local;
    if (offsetForm)
        BuildNodeLocalMatrix(node, &local, parentScale && ParentScales(actor, node) ? 1 : 0);
    else
        OrientationMatrix(&local, actor, node, parentScale);
    SetNodeModelMatrix(actor, node, local);
}

bool Skipped(const Actor* actor, const ActorNode* node)
{
    return (node->flags & kNodeSkip) != 0 && (actor->flags & kActorUpdateAllNodes) == 0;
}

// Physics steps of this update: none when the actor did not advance (the drivers' last
// results are applied instead).
struct PhysicsSteps {
    bool due;
    int count;
};

// A node with an active driver is placed by it rather than by its pose. A mark without a
// driver (data flags copied into the node) leaves the node to its pose.
bool DrivenByPhysics(Actor* actor, ActorNode* node, const PhysicsSteps& steps)
{
    if ((node->flags & kNodePhysicsActive) == 0 || node->physics == nullptr || node->parent == nullptr)
        return false;
    if (steps.due)
        bStepNodePhysics(node, actor, steps.count);
    else
        bApplyNodePhysicsResults(node, actor);
    return true;
}

void GeneralPath(Actor* actor, const PhysicsSteps& steps)
{
    const int count = NodeCount(actor);
    for (int i = 0; i < count; ++i) {
        ActorNode* node = &actor->nodes[i];
        if (Skipped(actor, node) || DrivenByPhysics(actor, node, steps))
            continue;
        Compose(actor, node, true, true);
    }
}

void FastPath(Actor* actor, const PhysicsSteps& steps)
{
    const int count = NodeCount(actor);
    for (int i = 0; i < count; ++i) {
        ActorNode* node = &actor->nodes[i];
        if (Skipped(actor, node) || DrivenByPhysics(actor, node, steps))
            continue;
        Compose(actor, node, false, false);
    }
}

void ChildrenSubtrees(Actor* actor, ActorNode* node, int full)
{
    ActorNode* child = node->firstChild;
    if (child == nullptr)
        return;
    do {
        if (full) {
            bUpdateNodeSubtree(actor, child, 1, 1, 0);
        } else {
            Compose(actor, child, (actor->flags & kActorOrientForm) == 0, true);
            ChildrenSubtrees(actor, child, 0);
        }
        child = child->nextSibling;
    } while (child != node->firstChild);
}

void TransformOne(Actor* actor, ActorNode* node, const Matrix44& matrix)
{
    Matrix44 model;
    bMatrixMultiply(&model, matrix, node->model);
    node->model = model;
    WritePalette(actor, node);
    ActorNode* child = node->firstChild;
    if (child == nullptr)
        return;
    do {
        TransformOne(actor, child, matrix);
        child = child->nextSibling;
    } while (child != node->firstChild);
}

Vector3 Row3(const Matrix44& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

Vector3 TransformPoint(const Matrix44& m, const Vector3& p)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

Matrix44 ScaledRows(const Matrix44& m, const Vector3& s)
{
    Matrix44 out = m;
    const float f[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] *= f[r];
    return out;
}

void Normalise(Vector3* v)
{
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (length > kZeroLengthThreshold) {
        v->x /= length;
        v->y /= length;
        v->z /= length;
    }
}

} // namespace

void bComputeActorBounds(Actor* actor)
{
    const int count = NodeCount(actor);
    if (count == 0)
        return;
    Vector3 lo = {kNodeBoundsLimit, kNodeBoundsLimit, kNodeBoundsLimit, 1.0f};
    Vector3 hi = {-kNodeBoundsLimit, -kNodeBoundsLimit, -kNodeBoundsLimit, 1.0f};
    const bool noScale = (actor->flags & kActorNoScale) != 0;
    for (int i = 0; i < count; ++i) {
        const ActorNode& node = actor->nodes[i];
        if (&node == actor->motionNode)
            continue;
        float r = node.dataNode != nullptr ? node.dataNode->radius : 0.0f;
        if (!noScale)
            r *= std::max(node.scale.x, std::max(node.scale.y, node.scale.z));
        const Vector3 c = Row3(node.model);
        lo = {std::min(lo.x, c.x - r), std::min(lo.y, c.y - r), std::min(lo.z, c.z - r), 1.0f};
        hi = {std::max(hi.x, c.x + r), std::max(hi.y, c.y + r), std::max(hi.z, c.z + r), 1.0f};
    }
    actor->nodeBoundsMin = lo;
    actor->nodeBoundsMax = hi;
}

void bUpdateActorNodes(Actor* actor)
{
    if ((actor->flags & kActorInverseCurrent) == 0) {
        bMatrixInverseAffineUnchecked(&actor->inverse, actor->world);
        actor->flags |= kActorInverseCurrent;
    }
    if ((actor->data->flags & kActorDataPrepNeeded) != 0) {
        // The mesh is shared by every actor of the data, and node updates run on workers.
        bkScopedLock lock;
        if (bkLock* shared = bActorLibraryLock())
            lock.Acquire(shared);
        bGetActorMeshServices().applyMorphKeys(actor, 1);
    }
    PhysicsSteps steps{};
    steps.due = (actor->flags & kActorAdvanced) != 0 && actor->lastStep != 0.0f;
    steps.count = actor->lastStep > kNodePhysicsDoubleStep ? 2 : 1;
    actor->flags &= uint16_t(~kActorAdvanced);
    if (NodeCount(actor) > 0) {
        const bool fast = (actor->flags & kActorNoScale) != 0 && (actor->flags & kActorOrientForm) != 0 &&
                          actor->data->baseTable == nullptr;
        if (fast)
            FastPath(actor, steps);
        else
            GeneralPath(actor, steps);
        if (actor->motionNode != nullptr)
            actor->motionNode->model = kIdentity;
    }
    bComputeActorBounds(actor);
}

void bUpdateNodeSubtree(Actor* actor, ActorNode* node, int recurse, int full, int carry)
{
    ActorNode* c = node->firstChild;
    if (recurse && carry && c != nullptr) {
        const Matrix44 oldModel = c->model;
        bUpdateNodeSubtree(actor, node, 0, 1, 0);
        bUpdateNodeSubtree(actor, c, 0, 1, 0);
        Matrix44 inverseOld;
        bMatrixInverseAffineUnchecked(&inverseOld, oldModel);
        Matrix44 d;
        bMatrixMultiply(&d, c->model, inverseOld);
        for (ActorNode* other = c->nextSibling; other != c; other = other->nextSibling)
            TransformOne(actor, other, d);
        if (c->firstChild != nullptr) {
            ActorNode* g = c->firstChild;
            do {
                TransformOne(actor, g, d);
                g = g->nextSibling;
            } while (g != c->firstChild);
        }
        return;
    }
    if ((actor->flags & kActorNoScale) != 0 && (actor->flags & kActorOrientForm) != 0 &&
        actor->data->baseTable == nullptr) {
        Matrix44 local;
        OrientationMatrix(&local, actor, node, false);
        if (node->parent != nullptr)
            bMatrixMultiply(&node->model, node->parent->model, local);
        else
            node->model = local;
        WritePalette(actor, node);
        if (recurse && node->firstChild != nullptr) {
            ActorNode* child = node->firstChild;
            do {
                bUpdateNodeSubtree(actor, child, 1, full, 0);
                child = child->nextSibling;
            } while (child != node->firstChild);
        }
        return;
    }
    Compose(actor, node, (actor->flags & kActorOrientForm) == 0, true);
    if (node->firstChild == nullptr && (node->flags & kNodeKeepMatrices) == 0)
        return;
    if (node == actor->motionNode)
        node->model = kIdentity;
    if (recurse)
        ChildrenSubtrees(actor, node, full);
}

void bTransformNodeSubtree(Actor* actor, ActorNode* node, const Matrix44& matrix)
{
    TransformOne(actor, node, matrix);
}

void bUpdateNodeChain(Actor* actor, ActorNode* node, ActorNode* top)
{
    if (node->parent != nullptr && node != top)
        bUpdateNodeChain(actor, node->parent, top);
    bUpdateNodeSubtree(actor, node, 0, 1, 0);
}

void bSetNodeLocal(Actor* actor, ActorNode* node, const Vector3* position, const Quaternion* orientation,
                   int recurse, int store)
{
    if (store) {
        if (orientation != nullptr) {
            node->orientation = *orientation;
            node->flags |= kNodeOrientSet;
        }
        if (position != nullptr) {
            node->position = *position;
            node->flags |= kNodePositionSet;
        }
        if (recurse)
            bUpdateNodeSubtree(actor, node, 1, 1, 0);
        return;
    }
    const Vector3 p = position != nullptr ? *position : node->position;
    const Quaternion q = orientation != nullptr ? *orientation : node->orientation;
    Matrix44 local;
    bQuatToMatrix(&local, q);
    Vector3 at = p;
    if (ParentScales(actor, node)) {
        at.x *= node->parent->scale.x;
        at.y *= node->parent->scale.y;
        at.z *= node->parent->scale.z;
    }
    local.m[3][0] = at.x;
    local.m[3][1] = at.y;
    local.m[3][2] = at.z;
    local.m[3][3] = 1.0f;
    if (ParentScales(actor, node))
        bMatrixMultiply(&node->model, node->parent->model, local);
    else
        node->model = local;
    WritePalette(actor, node);
    if (recurse && node->firstChild != nullptr) {
        ActorNode* child = node->firstChild;
        do {
            bUpdateNodeSubtree(actor, child, 1, 1, 0);
            child = child->nextSibling;
        } while (child != node->firstChild);
    }
}

void bAimNode(Actor* actor, ActorNode* node, const Vector3& direction, const Vector3& target, int recurse)
{
    Matrix44 frame;
    if (node->parent != nullptr) {
        Matrix44 parentWorld;
        bMatrixMultiply(&parentWorld, actor->world, node->parent->model);
        frame = ScaledRows(parentWorld, node->parent->scale);
    } else {
        frame = actor->unscaled;
    }
    Matrix44 inverse;
    bMatrixInverseAffineUnchecked(&inverse, frame);
    const Vector3 local = TransformPoint(inverse, target);
    Vector3 wanted = {local.x - node->position.x, local.y - node->position.y, local.z - node->position.z, 1.0f};
    Normalise(&wanted);
    Vector3 current;
    bQuatRotateVector(&current, node->orientation, direction);
    Normalise(&current);
    Quaternion turn;
    bQuatFromTo(&turn, current, wanted, kAimPasses);
    Quaternion turned;
    bQuatMultiply(&turned, node->orientation, turn);
    bSetNodeLocal(actor, node, nullptr, &turned, recurse, 1);
}

void bAimNodeAt(Actor* actor, ActorNode* node, ActorNode* child, const Vector3& target, int recurse)
{
    Vector3 direction;
    if (child->parent == node) {
        direction = child->position;
    } else {
        Matrix44 inverse;
        bMatrixInverseAffineUnchecked(&inverse, ScaledRows(node->model, node->scale));
        direction = TransformPoint(inverse, Row3(child->model));
    }
    bAimNode(actor, node, direction, target, recurse);
}

void bApplyActorConstraints(Actor* actor)
{
    if (actor->constraintCount == 0 || actor->constraints == nullptr)
        return;
    Matrix44 inverse;
    if (!bMatrixInverseAffine(&inverse, actor->world))
        return;
    for (int i = 0; i < actor->constraintCount; ++i) {
        ActorConstraint& c = actor->constraints[i];
        if (c.weight < kConstraintMinWeight || c.first == nullptr || c.second == nullptr || c.third == nullptr)
            continue;
        const Vector3 saved = c.target;
        if (c.worldTarget != 0)
            c.target = TransformPoint(inverse, c.target);
        const Matrix44 remembered = c.third->model;
        const Vector3 a = Row3(c.first->model);
        const Vector3 b = Row3(c.second->model);
        const Vector3 e = Row3(c.third->model);
        const Vector3 goal = {e.x + (c.target.x - e.x) * c.weight, e.y + (c.target.y - e.y) * c.weight,
                              e.z + (c.target.z - e.z) * c.weight, 1.0f};
        Vector3 newMiddle{};
        Vector3 newEnd{};
        bSolveTwoBoneReach(a, b, e, goal, &newMiddle, &newEnd, nullptr);
        const Vector3 worldMiddle = TransformPoint(actor->world, newMiddle);
        const Vector3 worldEnd = TransformPoint(actor->world, newEnd);
        bAimNodeAt(actor, c.first, c.second, worldMiddle, 0);
        bUpdateNodeChain(actor, c.third, c.first);
        bAimNodeAt(actor, c.second, c.third, worldEnd, 0);
        bUpdateNodeChain(actor, c.third, c.second);
        // The end keeps its remembered model orientation.
        if (c.third->parent != nullptr) {
            Matrix44 parentInverse;
            bMatrixInverseAffineUnchecked(&parentInverse, ScaledRows(c.third->parent->model, c.third->parent->scale));
            Matrix44 rotation = remembered;
            rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
            parentInverse.m[3][0] = parentInverse.m[3][1] = parentInverse.m[3][2] = 0.0f;
            Matrix44 local;
            bMatrixMultiply(&local, parentInverse, rotation);
            bMatrixToQuat(&c.third->orientation, local);
        }
        bUpdateNodeSubtree(actor, c.third, 1, 1, 1);
        c.target = saved;
    }
}
