#include "engine/overlays/overlay_set.h"

#include "engine/overlays/texture_overlay.h"

#include "engine/core/boot_settings.h"
#include "engine/registry/data_reader.h"
#include "engine/world/node_behaviour_block.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/euler.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>

namespace korvex::overlay {
namespace {

constexpr float kDegreesPerRadian = 57.295776f;
// Request bits of the set's callbacks: sector update, sector refresh, the late draw; and the
// render submission of sets placed in the world.
constexpr uint32_t kSetCallbacks = 0x13;
constexpr uint32_t kSetSubmitRender = 0x40;
constexpr int kNotifyJoined = 0;
constexpr int kNotifyPlaced = 2;
// The root overlay draws first: 128 in a signed byte.
constexpr int8_t kRootPriority = int8_t(-128);
constexpr uint8_t kPrivateSlot = 255;
constexpr float kPlacedHalfDepth = 0.001f;
// CullTest answers: drawn, culled.
constexpr int kCullVisible = 1;
constexpr int kCullHidden = 3;
// Engine render state 28: the 2-D overlay state the overlays switch on.
constexpr int kRenderStateOverlay = 28;
constexpr int kRenderMode3D = 1;
// Walks up a node chain stop after this many steps: designer data may close a loop.
constexpr int kWalkLimit = 65536;

bool OrdersBefore(const BehaviourOverlay* a, const BehaviourOverlay* b)
{
    return a->renderPriority != b->renderPriority ? a->renderPriority < b->renderPriority : a->serial < b->serial;
}

void LinkBefore(BehaviourOverlay* overlay, BehaviourOverlay* at)
{
    overlay->next = at;
    overlay->prev = at->prev;
    at->prev->next = overlay;
    at->prev = overlay;
}

void Unlink(BehaviourOverlay* overlay)
{
    overlay->prev->next = overlay->next;
    overlay->next->prev = overlay->prev;
    overlay->prev = overlay->next = overlay;
}

// The local bounds and radius of a set placed in the world.
void PlaceBounds(CQWorldNode* node, const BehaviourOverlay& root, bool facing)
{
    NodeBounds& b = node->Bounds();
    b.min[0] = -root.width * root.pivotX;
    b.max[0] = (1.0f - root.pivotX) * root.width;
    b.min[1] = -root.height * root.pivotY;
    b.max[1] = (1.0f - root.pivotY) * root.height;
    b.min[2] = -kPlacedHalfDepth;
    b.max[2] = kPlacedHalfDepth;
    const float m = std::max({-b.min[0], b.max[0], -b.min[1], b.max[1]});
    const Transform* t = node->TransformField();
    const bool scaled = t != nullptr && (t->flags & kTransformScaled) != 0;
    const float s = scaled ? std::max({t->scale.x, t->scale.y, t->scale.z}) : 1.0f;
    if (facing) {
        for (int i = 0; i < 3; ++i) {
            b.min[i] = -m;
            b.max[i] = m;
        }
        node->Radius() = std::sqrt(3.0f * m * m) * s;
    } else {
        node->Radius() = std::sqrt(2.0f * m * m) * s;
    }
}

} // namespace

BehaviourOverlaySet* NodeOverlaySet(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQBehaviour* b = node->GetBehaviour(kBehaviourKindOverlaySet);
    return b != nullptr && b->IsA(BehaviourOverlaySet::GetTypeId()) ? static_cast<BehaviourOverlaySet*>(b) : nullptr;
}

BehaviourOverlaySet::BehaviourOverlaySet(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindOverlaySet)
{
    privateNode.pageIndex = kPrivateSlot;
    privateNode.slot = kPrivateSlot;
    if (privateNode.Allocate(0) != 0) {
        rootOverlay = new BehaviourOverlay(&privateNode);
        if (rootOverlay != nullptr) {
            privateNode.AddBehaviour(rootOverlay);
            auto* transform = new Transform(kTransformChanged);
            if (transform != nullptr) {
                privateNode.SetTransform(transform, 0);
                transform->Release(0);
            }
            rootOverlay->set = this;
            rootOverlay->displayFlags &= ~kOverlayClippedByAncestor;
        }
    }
    SetCallbackFlags(kSetCallbacks, kSetCallbacks | kSetSubmitRender, 0, 0, 0);
    InstallWorldOverlaySetDraw();
}

BehaviourOverlaySet::~BehaviourOverlaySet()
{
    // Members leave first so none keeps a pointer to this set or its root.
    while (rootOverlay != nullptr && rootOverlay->next != rootOverlay)
        RemoveOverlay(rootOverlay->next);
    if (!privateNode.IsNone()) {
        privateNode.FirstChild() = kNoNode;
        if (rootOverlay != nullptr)
            privateNode.RemoveBehaviour(rootOverlay, 0, 0);
        privateNode.Destroy();
    }
    if (rootOverlay != nullptr) {
        rootOverlay->set = nullptr;
        delete rootOverlay;
        rootOverlay = nullptr;
    }
}

uint32_t BehaviourOverlaySet::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourOverlaySet::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == CQBehaviour::GetTypeId();
}

OverlaySetScale BehaviourOverlaySet::ComputeSetScale() const
{
    return rootOverlay != nullptr ? rootOverlay->SetScale() : OverlaySetScale{1.0f, 1.0f};
}

void BehaviourOverlaySet::RenewPrivateLink()
{
    if (privateNode.IsNone())
        return;
    privateNode.FirstChild() = node != nullptr && !node->IsNone() ? node->FirstChild() : kNoNode;
}

void BehaviourOverlaySet::AddOverlay(BehaviourOverlay* overlay)
{
    if (overlay == nullptr || rootOverlay == nullptr || overlay == rootOverlay)
        return;
    if (overlay->set != nullptr)
        overlay->set->RemoveOverlay(overlay);
    BehaviourOverlay* parent = nullptr;
    int guard = 0;
    CQWorldNode* at = overlay->node != nullptr && !overlay->node->IsNone() ? overlay->node->Parent().Resolve() : nullptr;
    for (; at != nullptr && !at->IsNone() && guard < kWalkLimit; at = at->Parent().Resolve(), ++guard) {
        if (node != nullptr && at->Handle() == node->Handle()) {
            parent = rootOverlay;
            break;
        }
        if ((parent = NodeOverlay(at)) != nullptr)
            break;
    }
    overlay->parent = parent;
    overlay->set = this;
    BehaviourOverlay* place = rootOverlay->next;
    while (place != rootOverlay && OrdersBefore(place, overlay))
        place = place->next;
    LinkBefore(overlay, place);
    RenewPrivateLink();
}

void BehaviourOverlaySet::RemoveOverlay(BehaviourOverlay* overlay)
{
    if (overlay == nullptr || overlay->set != this)
        return;
    if (overlay == rootOverlay) {
        // The head goes only while the ring is torn down: its successor leads.
        BehaviourOverlay* successor = overlay->next != overlay ? overlay->next : nullptr;
        Unlink(overlay);
        rootOverlay = successor;
    } else {
        Unlink(overlay);
    }
    // Members placed from the leaving overlay take its parent: it may be about to be freed
    // while they are still drawn (a subtree's nodes go one after another).
    if (rootOverlay != nullptr) {
        BehaviourOverlay* at = rootOverlay;
        do {
            if (at->parent == overlay)
                at->parent = overlay->parent;
            at = at->next;
        } while (at != rootOverlay);
    }
    overlay->set = nullptr;
    overlay->parent = nullptr;
    if (rootOverlay != nullptr)
        RenewPrivateLink();
}

void BehaviourOverlaySet::CollectOverlays(CQWorldNode* first)
{
    RenewPrivateLink();
    if (!privateNode.IsNone())
        privateNode.Show(1, 0);
    if (first == nullptr || first->IsNone() || rootOverlay == nullptr)
        return;
    const CQNodeHandle start = first->Handle();
    CQWorldNode* at = first;
    for (int guard = 0; at != nullptr && guard < kWalkLimit; ++guard) {
        BehaviourOverlay* overlay = NodeOverlay(at);
        if (overlay != nullptr && overlay->set == nullptr) {
            // The nearest overlay above, or the root of the nearest set above.
            BehaviourOverlay* parent = nullptr;
            int up = 0;
            for (CQWorldNode* p = at->Parent().Resolve(); p != nullptr && !p->IsNone() && up < kWalkLimit;
                 p = p->Parent().Resolve(), ++up) {
                if (BehaviourOverlay* o = NodeOverlay(p)) {
                    parent = o;
                    break;
                }
                if (BehaviourOverlaySet* s = NodeOverlaySet(p)) {
                    parent = s->rootOverlay;
                    break;
                }
            }
            overlay->set = this;
            overlay->parent = parent;
            LinkBefore(overlay, rootOverlay);
        }
        if (NodeOverlaySet(at) == nullptr) {
            if (CQWorldNode* child = at->FirstChild().Resolve())
                CollectOverlays(child);
        }
        at = at->NextSibling().Resolve();
        if (at == nullptr || at->Handle() == start)
            break;
    }
}

void BehaviourOverlaySet::SortRing()
{
    if (rootOverlay == nullptr)
        return;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (BehaviourOverlay* at = rootOverlay->next->next; at != rootOverlay && at->prev != rootOverlay;
             at = at->next) {
            BehaviourOverlay* before = at->prev;
            if (OrdersBefore(at, before)) {
                // Exchange the two neighbours.
                Unlink(at);
                LinkBefore(at, before);
                swapped = true;
                break;
            }
        }
    }
}

void BehaviourOverlaySet::RefreshSubtree(CQWorldNode* first)
{
    if (first == nullptr || first->IsNone())
        return;
    const CQNodeHandle start = first->Handle();
    CQWorldNode* at = first;
    for (int guard = 0; at != nullptr && guard < kWalkLimit; ++guard) {
        // Every behaviour of the node in chain order, up to the first empty entry.
        if (!at->IsNone()) {
            bool more = true;
            for (const NodeBehaviourBlock* block = &at->Behaviours(); block != nullptr && more; block = block->next) {
                for (int i = 0; i < kBehaviourBlockEntries; ++i) {
                    CQBehaviour* b = block->behaviours[i];
                    if (b == nullptr) {
                        more = false;
                        break;
                    }
                    b->Refresh();
                }
            }
        }
        // A set inside the tree refreshes its own subtree: entering it would advance its
        // overlays' tweens twice a frame. Only a node with children is asked.
        if (!at->FirstChild().IsNone()) {
            CQWorldNode* child = at->FirstChild().Resolve();
            if (child != nullptr && (at == &privateNode || NodeOverlaySet(at) == nullptr))
                RefreshSubtree(child);
        }
        if (at->NextSibling().IsNone())
            break;
        at = at->NextSibling().Resolve();
        if (at == nullptr || at->Handle() == start)
            break;
    }
}

void BehaviourOverlaySet::TakeNodePlacement()
{
    if (rootOverlay == nullptr || node == nullptr || node->IsNone())
        return;
    const Transform* t = node->TransformField();
    if (t == nullptr)
        return;
    AnimatedFloat* c = rootOverlay->channels.channel;
    float angles[3];
    bQuatToEulerAngles(t->rotation, &angles[0], &angles[1], &angles[2]);
    const float position[3] = {t->position.x, t->position.y, t->position.z};
    for (int i = 0; i < 3; ++i) {
        SetAnimatedFloat(&c[kOverlayPositionX + i], position[i], 0);
        SetAnimatedFloat(&c[kOverlayOrientationX + i], angles[i] * kDegreesPerRadian, 0);
    }
    SetAnimatedFloat(&c[kOverlayScaleX], t->scale.x, 0);
    SetAnimatedFloat(&c[kOverlayScaleY], t->scale.y, 0);
    rootOverlay->channels.tweenMask |= kOverlayPlacementMask;
}

void BehaviourOverlaySet::OnSectorRefresh()
{
    if (node != nullptr && !node->IsNone() && node->Attachment() != nullptr)
        TakeNodePlacement();
    if (!privateNode.IsNone()) {
        RenewPrivateLink();
        RefreshSubtree(&privateNode);
    }
}

void BehaviourOverlaySet::Render2D()
{
    DrawRing();
}

void BehaviourOverlaySet::DrawRing()
{
    if (rootOverlay == nullptr)
        return;
    if (sortPending != 0) {
        SortRing();
        sortPending = 0;
    }
    OverlayDrawWalk walk;
    walk.Begin();
    BehaviourOverlay* member = rootOverlay;
    do {
        walk.Draw(member);
        member = member->next;
    } while (member != rootOverlay);
    walk.End();
}

void OverlayDrawWalk::Begin()
{
    float fx, fy, fw, fh;
    bdGetViewport(&fx, &fy, &fw, &fh);
    full_[0] = int(fx);
    full_[1] = int(fy);
    full_[2] = int(fw);
    full_[3] = int(fh);
    clipOwner_ = nullptr;
    ForgetOverlayStageTexture();
    bdResetObjectMatrix();
}

bool OverlayDrawWalk::Drawn(const BehaviourOverlay* member)
{
    const CQWorldNode* n = member->node;
    return member->colour[3] != 0 && n != nullptr && !n->IsNone() && (n->StateFlags() & kNodeStateVisible) != 0 &&
           (n->Flags() & kNodeShown) != 0;
}

void OverlayDrawWalk::Draw(BehaviourOverlay* member)
{
    if (!Drawn(member))
        return;
    if ((member->displayFlags & kOverlayClippedByAncestor) != 0 || member->clipMode != 0) {
        BehaviourOverlay* owner = nullptr;
        if (member->clipMode == 1) {
            owner = member;
        } else {
            int guard = 0;
            for (BehaviourOverlay* up = member;
                 up != nullptr && (up->displayFlags & kOverlayClippedByAncestor) != 0 && guard < kWalkLimit; ++guard) {
                up = up->parent;
                if (up != nullptr && up->clipMode != 0) {
                    owner = up;
                    break;
                }
            }
        }
        if (owner != nullptr) {
            if (owner != clipOwner_) {
                owner->ApplyClipRect();
                clipOwner_ = owner;
            }
        } else {
            // Clipped by nothing above: drawn over the full rectangle.
            RestoreFullRectangle();
        }
    } else {
        RestoreFullRectangle();
    }
    member->Render2D();
}

void OverlayDrawWalk::End()
{
    ForgetOverlayStageTexture();
    RestoreFullRectangle();
    bdSetRenderMode(kRenderMode3D, 0);
    bdSetRenderState(kRenderStateOverlay, 0, 0);
}

void OverlayDrawWalk::RestoreFullRectangle()
{
    if (clipOwner_ == nullptr)
        return;
    bdSetViewportScaled(full_[0], full_[1], full_[2], full_[3]);
    clipOwner_ = nullptr;
}

int BehaviourOverlaySet::CullTest(void* /*view*/, int, int)
{
    const bool onScreen = rootOverlay != nullptr && rootOverlay->IsOnScreen();
    if (node != nullptr && !node->IsNone()) {
        if (NodeRenderItem* item = node->RenderItem()) {
            CQMode_World* world = node->GetWorld();
            const uint32_t bit = 1u << (world != nullptr ? world->currentViewport : 0);
            if (onScreen)
                item->viewportMask |= bit;
            else
                item->viewportMask &= ~bit;
        }
    }
    return onScreen ? kCullVisible : kCullHidden;
}

void BehaviourOverlaySet::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    BehaviourOverlay* root = rootOverlay;
    const float w = reader.ReadFloat();
    const float h = reader.ReadFloat();
    const float px = reader.ReadFloat();
    const float py = reader.ReadFloat();
    const int32_t clip = reader.ReadInt();
    const int32_t anchored = reader.ReadInt();
    const int32_t anchorKind = anchored != 0 ? reader.ReadInt() : kOverlayAnchorCentre;
    const int32_t space = reader.ReadInt();
    if (root != nullptr) {
        root->width = w;
        root->height = h;
        root->pivotX = px;
        root->pivotY = py;
        root->clipMode = uint8_t(clip);
        root->anchored = anchored;
        root->anchorKind = anchorKind;
        root->spaceMode = space;
        if ((space == kOverlaySpaceWorld || space == kOverlaySpaceFacingCamera) && node != nullptr &&
            !node->IsNone()) {
            SetCallbackFlags(kSetSubmitRender, kSetSubmitRender, 0, 0, 0);
            PlaceBounds(node, *root, false);
        }
    }
    if (BootSettingInt("hideOverlays") != 0)
        SetNodeActive(0, 0, 0, 0);
}

void BehaviourOverlaySet::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    CQBehaviour::ReadEntityData(base, flag);
    if (base == nullptr || rootOverlay == nullptr)
        return;
    const auto& record = *static_cast<const OverlayCreationRecord*>(base);
    rootOverlay->spaceMode = record.spaceMode;
    rootOverlay->width = record.width;
    rootOverlay->height = record.height;
    rootOverlay->pivotX = record.pivotX;
    rootOverlay->pivotY = record.pivotY;
    rootOverlay->clipMode = record.clipMode;
    if ((record.spaceMode == kOverlaySpaceWorld || record.spaceMode == kOverlaySpaceFacingCamera) && node != nullptr &&
        !node->IsNone()) {
        SetCallbackFlags(kSetSubmitRender, kSetSubmitRender, 0, 0, 0);
        PlaceBounds(node, *rootOverlay, record.spaceMode == kOverlaySpaceFacingCamera);
    }
}

int BehaviourOverlaySet::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (rootOverlay == nullptr || node == nullptr || node->IsNone())
        return result;
    if (stage == kNotifyJoined) {
        if (!privateNode.IsNone())
            privateNode.NameHashField() = node->NameHash();
        rootOverlay->renderPriority = kRootPriority;
        CollectOverlays(node->FirstChild().Resolve());
    } else if (stage == kNotifyPlaced) {
        SortRing();
        TakeNodePlacement();
        for (int i = 0; i < 4; ++i) {
            AnimatedFloat& c = rootOverlay->channels.channel[kOverlayRed + i];
            SetAnimatedFloat(&c, 1.0f, 0);
            c.kind = 0;
        }
        if (rootOverlay->spaceMode == kOverlaySpaceWorld || rootOverlay->spaceMode == kOverlaySpaceFacingCamera)
            rootOverlay->displayFlags = 0;
        BehaviourOverlay* member = rootOverlay;
        do {
            member->UpdateNodeTransform();
            if (member->anchored != 0)
                member->SetAnchor(member->anchorKind, nullptr, false);
            member = member->next;
        } while (member != rootOverlay);
    }
    return result;
}

void BehaviourOverlaySet::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* toNode, const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, toNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourOverlaySet*>(target);
    copy->scaleMode = scaleMode;
    if (copy->rootOverlay == nullptr || rootOverlay == nullptr)
        return;
    copy->rootOverlay->spaceMode = rootOverlay->spaceMode;
    copy->rootOverlay->width = rootOverlay->width;
    copy->rootOverlay->height = rootOverlay->height;
    copy->rootOverlay->pivotX = rootOverlay->pivotX;
    copy->rootOverlay->pivotY = rootOverlay->pivotY;
    copy->rootOverlay->clipMode = rootOverlay->clipMode;
}

} // namespace korvex::overlay
