// The node's bounds, its per-view visibility test with fading by distance and projected
// size, and the show and enable switches over subtrees.

#include "engine/animation/render_pass.h"
#include "engine/core/display_seam.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_attachments.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/screen_space_cull.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/box.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kWorldPortalVisibility = 0x40;

// Children from the first along the previous-sibling links until back at the first.
template <typename F>
void EachChild(const CQWorldNode* node, F f)
{
    const CQNodeHandle first = node->FirstChild();
    CQNodeHandle at = first;
    while (!at.IsNone()) {
        CQWorldNode* child = at.Resolve();
        if (child == nullptr)
            return;
        at = child->PrevSibling();
        f(child);
        if (at == first)
            return;
    }
}

int PassIndex()
{
    return g_renderPassMode == 1 ? 1 : 0;
}

float LargestScaleAxis(const Transform& t)
{
    if (!(t.flags & kTransformScaled))
        return 1.0f;
    return std::max({std::fabs(t.scale.x), std::fabs(t.scale.y), std::fabs(t.scale.z)});
}

AABox LocalBox(const NodeBounds& b)
{
    return AABox{{b.min[0], b.min[1], b.min[2], 1.0f}, {b.max[0], b.max[1], b.max[2], 1.0f}};
}

float NodeDistanceSquared(const CQWorldNode* node, const Vector3& eye)
{
    const Transform* t = node->TransformField();
    if (node->Flags() & kNodeLarge)
        return t->DistanceSquared(eye, LocalBox(node->Bounds()));
    const float x = eye.x - t->position.x, y = eye.y - t->position.y, z = eye.z - t->position.z;
    return x * x + y * y + z * z;
}

// Attachment chains are short; the bound only stops a walk round a chain that closes on itself.
constexpr int kMostAttachmentChainSteps = 64;

// The node whose fade values and distance an attached node fades by: the topmost node of its
// attachment chain with a render item and a transform, else the node itself. A small light on a
// large vehicle fades with the vehicle instead of vanishing first.
const CQWorldNode* FadeSource(const CQWorldNode* node)
{
    const CQWorldNode* source = node;
    const CQWorldNode* at = node;
    for (int steps = 0; steps < kMostAttachmentChainSteps; ++steps) {
        const auto* record = static_cast<const NodeAttachment*>(at->Attachment());
        if (record == nullptr || record->parent == nullptr || record->parent == node)
            break;
        at = record->parent;
        if (at->RenderItem() != nullptr && at->TransformField() != nullptr)
            source = at;
    }
    return source;
}

} // namespace

void ScreenSpaceCull::Set(float global, float inner, float outer)
{
    globalCull = global;
    innerRadiusSquared = std::max(inner, 0.0f);
    outerRadiusSquared = std::max(outer, 0.0f);
    distanceFactor =
        outerRadiusSquared > innerRadiusSquared ? 1.0f / (innerRadiusSquared - outerRadiusSquared) : 0.0f;
}

ScreenSpaceCull& GetScreenSpaceCull()
{
    static ScreenSpaceCull cull = {0.0f, 0.0f, 0.0f, 0.0f};
    return cull;
}

bool CQWorldNode::IsUpdateCulled(const UpdateCullInputs& in) const
{
    const uint32_t f = Flags();
    if (!(f & kNodeEnabled))
        return true;
    if ((f & kNodeCullUntilLoaded) && !in.loaded)
        return true;
    if ((f & kNodeCullOutsideCurrentSector) && !in.current)
        return true;
    if ((f & kNodeCullOutsideCurrentRoom) && Room() != in.currentRoom)
        return true;
    if ((f & kNodeCullUnlessSectorShown) && !in.activeAndVisible)
        return true;
    if ((f & kNodeCullUnlessShownVisible) &&
        !((StateFlags() & kNodeStateVisible) && (f & kNodeShown)))
        return true;
    return false;
}

int CQWorldNode::UpdateBounds()
{
    bool answered = false;
    EachBehaviour(this, [&](CQBehaviour* behaviour) {
        float box[8] = {};
        float radius = 0.0f;
        if (!behaviour->GetLocalBounds(box, &radius))
            return;
        if (radius == 0.0f) {
            float sum = 0.0f;
            for (int axis = 0; axis < 3; ++axis) {
                const float reach = std::max(std::fabs(box[axis]), std::fabs(box[4 + axis]));
                sum += reach * reach;
            }
            radius = std::sqrt(sum);
        }
        NodeBounds& bounds = Bounds();
        if (!answered) {
            for (int i = 0; i < 4; ++i) {
                bounds.min[i] = box[i];
                bounds.max[i] = box[4 + i];
            }
            Radius() = radius;
        } else {
            for (int i = 0; i < 4; ++i) {
                bounds.min[i] = std::min(bounds.min[i], box[i]);
                bounds.max[i] = std::max(bounds.max[i], box[4 + i]);
            }
            Radius() = std::max(Radius(), radius);
        }
        answered = true;
    });
    UpdateRenderRadius();
    if (answered)
        NotifyPlacementChanged();
    return answered ? 1 : 0;
}

void CQWorldNode::UpdateRenderRadius()
{
    NodeRenderItem* item = RenderItem();
    if (item == nullptr)
        return;
    const NodeBounds& b = Bounds();
    const Transform* t = TransformField();
    const float scale[3] = {t != nullptr ? t->scale.x : 1.0f, t != nullptr ? t->scale.y : 1.0f,
                            t != nullptr ? t->scale.z : 1.0f};
    float largest = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        largest = std::max(largest, (b.max[axis] - b.min[axis]) * std::fabs(scale[axis]));
    item->radius = largest * 0.5f;
}

void CQWorldNode::GetBoundsCentre(Vector3* out) const
{
    const Transform* t = IsNone() ? nullptr : TransformField();
    if (t == nullptr) {
        *out = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const NodeBounds& b = Bounds();
    Vector4 centre = {(b.min[0] + b.max[0]) * 0.5f, (b.min[1] + b.max[1]) * 0.5f, (b.min[2] + b.max[2]) * 0.5f, 1.0f};
    Matrix44 m;
    t->GetMatrix(&m);
    bmTransformPoint4(m, &centre);
    *out = centre;
}

float* CQWorldNode::GetWorldBounds(float* out) const
{
    OrientedBox oriented;
    TransformField()->TransformBounds(&oriented, LocalBox(Bounds()));
    AABox world;
    bOrientedBoxBounds(oriented, &world);
    out[0] = world.min.x;
    out[1] = world.min.y;
    out[2] = world.min.z;
    out[3] = world.max.x;
    out[4] = world.max.y;
    out[5] = world.max.z;
    return out;
}

bool CQWorldNode::Overlaps(const CQWorldNode* other) const
{
    const Transform* mine = TransformField();
    const Transform* theirs = other->TransformField();
    if (!(mine->flags & kTransformScaled) && !(theirs->flags & kTransformScaled) &&
        !mine->IsWithinDistance(theirs->position, Radius() + other->Radius()))
        return false;
    float a[6], b[6];
    GetWorldBounds(a);
    other->GetWorldBounds(b);
    const AABox boxA = {{a[0], a[1], a[2], 1.0f}, {a[3], a[4], a[5], 1.0f}};
    const AABox boxB = {{b[0], b[1], b[2], 1.0f}, {b[3], b[4], b[5], 1.0f}};
    return bAABoxOverlap(boxA, boxB) != 0;
}

void CQWorldNode::Show(uint32_t show, int recursive)
{
    EachBehaviour(this, [show](CQBehaviour* b) { b->OnShow(show != 0); });
    const bool on = show != 0;
    if (on != ((Flags() & kNodeShown) != 0)) {
        if (on)
            Flags() |= kNodeShown;
        else
            Flags() &= ~kNodeShown;
        if (Sector() != nullptr)
            Sector()->Refile(this, 0);
    }
    if (recursive)
        EachChild(this, [show](CQWorldNode* child) { child->Show(show, 1); });
}

void CQWorldNode::Enable(int enable, int recursive)
{
    const bool wasDormant = (Flags() & kNodeDormant) != 0;
    EachBehaviour(this, [enable](CQBehaviour* b) { b->OnEnable(enable != 0); });
    const bool on = enable != 0;
    if (on != ((Flags() & kNodeEnabled) != 0)) {
        if (on)
            Flags() |= kNodeEnabled;
        else
            Flags() &= ~kNodeEnabled;
        if (Sector() != nullptr)
            Sector()->Refile(this, 0);
        // An attached node is placed at once, whatever this frame's update did.
        if (on) {
            if (auto* record = static_cast<NodeAttachment*>(Attachment())) {
                --record->frameStamp;
                UpdateAttachment(0);
            }
        }
    }
    if (!on && !wasDormant) {
        EachBehaviour(this, [](CQBehaviour* b) { b->SetDormant(true); });
        Flags() |= kNodeDormant;
    }
    if (recursive)
        EachChild(this, [enable](CQWorldNode* child) { child->Enable(enable, 1); });
}

bool CQWorldNode::IsReady(const CQWorldNode* node)
{
    if (node == nullptr || node->Sector() == nullptr || node->Sector()->world == nullptr)
        return true;
    // Rooms list the sectors they need only in worlds with portal visibility.
    if (node->Room() != nullptr && (node->Sector()->world->worldFlags & kWorldPortalVisibility))
        return node->Sector()->IsLoaded();
    return node->Sector()->IsLoaded();
}

bool CQWorldNode::UpdateRenderDistance(const Vector3& eye)
{
    NodeRenderItem* item = RenderItem();
    const int k = PassIndex();
    item->alpha[k] = 1.0f;
    const float d2 = NodeDistanceSquared(this, eye);
    if (k == 1)
        item->viewDepth = d2;
    if (item->maxDistance > 0.0f && d2 > item->maxDistance)
        return false;
    const CQWorldNode* source = FadeSource(this);
    const NodeRenderItem* fades = source->RenderItem();
    const float fadeD2 = source == this ? d2 : NodeDistanceSquared(source, eye);
    const ScreenSpaceCull& cull = GetScreenSpaceCull();
    const float s = GetDisplayPort().ScaleByInverseSqrt(fades->radius, fadeD2);
    float& alpha = item->alpha[k];
    if (s < cull.globalCull * 0.01f || s < fades->fadeEnd) {
        if (fadeD2 >= cull.outerRadiusSquared) {
            alpha = 0.0f;
            return false;
        }
        alpha = (fadeD2 - cull.outerRadiusSquared) * cull.distanceFactor * alpha;
    } else {
        if (s >= fades->fadeStart)
            return true;
        alpha = (s - fades->fadeEnd) * fades->fadeFactor;
        if (fadeD2 < cull.outerRadiusSquared) {
            const float t = (fadeD2 - cull.outerRadiusSquared) * cull.distanceFactor;
            alpha = t + (1.0f - t) * alpha;
        }
    }
    return alpha > 0.0f;
}

int CQWorldNode::UpdateVisibility(const Frustum* view, const Vector3& eye, const void* viewRecord)
{
    NodeRenderItem* item = RenderItem();
    if (item == nullptr)
        return 0;
    CQMode_World* world = GetWorld();
    const uint32_t bit = 1u << ((world != nullptr ? world->currentViewport : 0) & 31);
    item->viewportBits = uint8_t(item->viewportBits & ~bit);
    const Transform* t = TransformField();
    if (t == nullptr) {
        item->visibility = 0;
        return 0;
    }
    if (PassIndex() == 1)
        item->viewDepth = -1.0f;
    if (StateFlags() & kNodeStateCullTest) {
        const int answer = Behaviours().CallCullTest(const_cast<Frustum*>(view), 0, 0);
        if (answer == 1 || answer == 2) {
            item->viewportBits = uint8_t(item->viewportBits | bit);
            item->visibility = uint8_t(answer);
            return 1;
        }
        if (answer == 3) {
            item->visibility = 0;
            return 0;
        }
    }
    (void)viewRecord;
    const float radius = Radius() * LargestScaleAxis(*t);
    const int sphere = view->ClassifySphere(t->position, radius);
    item->visibility = uint8_t(sphere);
    if (sphere == 0 || !UpdateRenderDistance(eye)) {
        item->visibility = 0;
        return 0;
    }
    if (sphere != 1) {
        const NodeBounds& b = Bounds();
        Vector3 half = {(b.max[0] - b.min[0]) * 0.5f, (b.max[1] - b.min[1]) * 0.5f, (b.max[2] - b.min[2]) * 0.5f, 0.0f};
        Vector4 centre = {b.min[0] + half.x, b.min[1] + half.y, b.min[2] + half.z, 1.0f};
        Matrix44 m;
        t->GetMatrix(&m);
        bmTransformPoint4(m, &centre);
        if (t->flags & kTransformScaled) {
            half.x *= std::fabs(t->scale.x);
            half.y *= std::fabs(t->scale.y);
            half.z *= std::fabs(t->scale.z);
        }
        Matrix44 axes;
        bQuatToMatrixTransposed(&axes, t->rotation);
        const int box = view->TestOrientedBox(centre, half, axes);
        item->visibility = uint8_t(box);
        if (box == 0)
            return 0;
    }
    item->viewportBits = uint8_t(item->viewportBits | bit);
    return 1;
}
