#include "engine/animation/anim_state_evaluation.h"

#include <cstring>

#include "engine/animation/actor.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_events.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr float kFramesPerSecond = 60.0f;
constexpr float kFullChannelWeight = 254.0f;
constexpr uint32_t kSkipFlags = kDataNodeExcluded;

AnimStateTree* Tree(Actor* actor)
{
    return &actor->animStates->tree;
}

int ActorNodeCount(const Actor* actor)
{
    if (actor->nodes == nullptr || actor->animStates == nullptr)
        return 0;
    const int n = int(actor->nodes[0].subtreeCount);
    const int weights = actor->animStates->tree.nodeCount;
    return n < weights ? n : weights;
}

// The track of an actor node in an animation's data, or null.
const ActorDataNode* TrackOf(const ActorData* data, const ActorNode& node)
{
    if (data == nullptr || node.dataIndex < 0 || node.dataIndex >= data->nodeCount)
        return nullptr;
    return data->nodeTable[node.dataIndex];
}

const ActorDataNode* MotionTrack(const Actor* actor, const ActorAnim* anim)
{
    if (actor->motionNode == nullptr || anim == nullptr)
        return nullptr;
    return TrackOf(anim->data, *actor->motionNode);
}

Vector3 PositionAt(const ActorAnim* anim, const ActorDataNode* track, KeyTime frame)
{
    Vector3 v;
    bDefaultNodePosition(&v, anim, track, frame);
    return v;
}

Quaternion TurnAt(const ActorAnim* anim, const ActorDataNode* track, KeyTime frame)
{
    Quaternion q;
    bDefaultNodeOrientation(&q, anim, track, frame);
    return q;
}

Quaternion Conjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

AnimPoseEntry* Entry(const Actor* actor, const AnimStateNode* node, int i)
{
    return reinterpret_cast<AnimPoseEntry*>(static_cast<uint8_t*>(node->pose) +
                                            size_t(i) * actor->animStates->entrySize);
}

bool Compact(const Actor* actor)
{
    return actor->animStates->entrySize == kPoseEntryCompact;
}

bool OffScreenMotionOnly(const Actor* actor)
{
    return actor->onScreen == 0 && (actor->flags & kActorSkipOffScreenPose) != 0;
}

bool VectorConstant(const ActorDataNode* dn, size_t header)
{
    return (bkReadU16(dn->bytes, header + kVectorHeaderFlags) & kTrackConstant) != 0;
}

bool TurnConstant(const ActorDataNode* dn)
{
    return (bkReadU16(dn->bytes, kNodeOrientHeader + kQuatHeaderFlags) & kTrackConstant) != 0;
}

void MarkDirty(AnimStateNode* node)
{
    bMarkAnimStateDirty(node);
}

int ChildrenOf(AnimStateNode* node, AnimStateNode** out)
{
    int n = 0;
    if (AnimStateNode* first = node->firstChild) {
        AnimStateNode* at = first;
        do {
            out[n++] = at;
            at = at->next;
        } while (at != first && n < kAnimStateMaxChildren);
    }
    return n;
}

// Takes a node out of its parent's ring (the parent's first child moves on).
void Unlink(AnimStateNode* node)
{
    AnimStateNode* parent = node->parent;
    if (parent != nullptr && parent->firstChild == node)
        parent->firstChild = node->next != node ? node->next : nullptr;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->previous = node;
    node->next = node;
    node->parent = nullptr;
}

void FreeNode(AnimStateNode* node)
{
    node->mode = kAnimStateFree;
    node->flags = 0;
    node->callback = nullptr;
    node->firstChild = nullptr;
    node->parent = nullptr;
    node->previous = node;
    node->next = node;
}

// The only child takes its group's place in the tree; the group is freed without callback 1.
void CollapseIntoChild(AnimStateTree* tree, AnimStateNode* node, AnimStateNode* child)
{
    AnimStateNode* parent = node->parent;
    child->parent = parent;
    if (node->next == node) {
        child->previous = child;
        child->next = child;
    } else {
        child->previous = node->previous;
        child->next = node->next;
        node->previous->next = child;
        node->next->previous = child;
    }
    if (parent != nullptr && parent->firstChild == node)
        parent->firstChild = child;
    if (tree->root == node)
        tree->root = child;
    FreeNode(node);
    MarkDirty(child);
}

// The channel weight resolved for each actor node: its byte, or the parent actor node's.
uint8_t Resolve(const Actor* actor, const AnimStateNode* node, int i, const uint8_t* resolved)
{
    const uint8_t own = node->channelWeights != nullptr ? node->channelWeights[i] : kChannelWeightInherit;
    if (own != kChannelWeightInherit)
        return own;
    const int parent = actor->nodes[i].parentIndex;
    return i > 0 && parent < i ? resolved[parent] : kChannelWeightInherit;
}

float ChannelFactor(uint8_t resolved)
{
    return resolved == kChannelWeightInherit ? 1.0f : float(resolved) / kFullChannelWeight;
}

void SampleMorph(Actor* actor, ActorNode& node, const ActorAnim* anim, const ActorDataNode* dn, KeyTime frame)
{
    const int cubic = (bkReadU32(dn->morphTrack, kMorphFlags) & kMorphCubic) != 0 ? 1 : 0;
    (void)actor;
    if ((anim->flags & kAnimStepped) != 0)
        bSampleMorphKeysStepped(node.morphWeights, node.morphTargets, dn->morphTrack, dn->morphKeys, frame, cubic);
    else
        bSampleMorphKeys(node.morphWeights, node.morphTargets, dn->morphTrack, dn->morphKeys, frame, cubic);
    node.flags |= kNodeMorphSampled;
}

void SampleInto(Actor* actor, AnimStateNode* node, KeyTime frame, bool compact)
{
    const ActorAnim* anim = node->animation;
    if (anim == nullptr || node->pose == nullptr)
        return;
    const int count = ActorNodeCount(actor);
    const bool dirty = (node->flags & kAnimStateDirty) != 0;
    const bool morphsTaken = (actor->flags & kActorChannelState) != 0;
    uint8_t resolved[256];
    for (int i = 0; i < count;) {
        ActorNode& an = actor->nodes[i];
        const ActorDataNode* dn = TrackOf(anim->data, an);
        const uint32_t subtree = an.subtreeCount > 0 ? an.subtreeCount : 1;
        resolved[i] = Resolve(actor, node, i, resolved);
        if (dn == nullptr) {
            ++i;
            continue;
        }
        if ((dn->flags & kSkipFlags) != 0 ||
            (!dirty && (actor->flags & kActorSkipOptionalTracks) != 0 && (dn->flags & kDataNodeOptionalTrack) != 0)) {
            i += int(subtree);
            continue;
        }
        const bool morph = !morphsTaken && dn->morphTrack != nullptr && dn->morphKeys != nullptr;
        const bool constant = VectorConstant(dn, kNodePositionHeader) && TurnConstant(dn) &&
                              (compact || VectorConstant(dn, kNodeScaleHeader));
        // A constant track keeps the entry it has; its children may still move.
        if (!dirty && !morph && constant) {
            ++i;
            continue;
        }
        if (morph)
            SampleMorph(actor, an, anim, dn, frame);
        if (resolved[i] != 0) {
            AnimPoseEntry* e = Entry(actor, node, i);
            const bool motion = &an == actor->motionNode;
            if (compact) {
                if ((dn->flags & kDataNodePositionKeys) != 0)
                    bDefaultNodePosition(&e->position, anim, dn, frame);
                bDefaultNodeOrientation(&e->turn, anim, dn, frame);
            } else if (!motion) {
                bDefaultNodePosition(&e->position, anim, dn, frame);
                bDefaultNodeOrientation(&e->turn, anim, dn, frame);
                if ((dn->flags & kDataNodeScaleKeys) != 0)
                    bDefaultNodeScale(&e->scale, anim, dn, frame);
            }
            if ((compact || !motion) && (dn->flags & kDataNodeFloatTracks) != 0 && node->extraValues != nullptr)
                bSampleNodeFloatTracks(node->extraValues + size_t(i) * kAnimExtraValues, anim, dn, frame);
        }
        ++i;
    }
    // Later state nodes leave the morph weights this node took alone.
    if ((node->flags & kAnimStateMorphFlagged) != 0)
        actor->flags |= kActorChannelState;
}

struct Accum {
    float total;
    Vector3 position;
    Quaternion turn;
    Vector3 scale;
};

void AddWeighted(Accum* a, const AnimPoseEntry& e, float w, bool compact)
{
    a->position.x += e.position.x * w;
    a->position.y += e.position.y * w;
    a->position.z += e.position.z * w;
    // Keep the turns in one hemisphere so opposite signs of one turn do not cancel.
    const float dot = a->turn.x * e.turn.x + a->turn.y * e.turn.y + a->turn.z * e.turn.z + a->turn.w * e.turn.w;
    const float s = dot < 0.0f ? -w : w;
    a->turn.x += e.turn.x * s;
    a->turn.y += e.turn.y * s;
    a->turn.z += e.turn.z * s;
    a->turn.w += e.turn.w * s;
    if (!compact) {
        a->scale.x += e.scale.x * w;
        a->scale.y += e.scale.y * w;
        a->scale.z += e.scale.z * w;
    }
    a->total += w;
}

void FinishAccum(const Accum& a, AnimPoseEntry* out, bool compact)
{
    const float inv = 1.0f / a.total;
    out->position = {a.position.x * inv, a.position.y * inv, a.position.z * inv, 1.0f};
    bQuatNormalise(&out->turn, a.turn);
    if (!compact)
        out->scale = {a.scale.x * inv, a.scale.y * inv, a.scale.z * inv, 1.0f};
}

// The children of a group that hold a pose, in ring order.
int PosedChildren(AnimStateNode* group, AnimStateNode** out)
{
    AnimStateNode* all[kAnimStateMaxChildren];
    const int n = ChildrenOf(group, all);
    int m = 0;
    for (int c = 0; c < n; ++c)
        if (all[c]->mode != kAnimStateFree && all[c]->pose != nullptr)
            out[m++] = all[c];
    return m;
}

void BlendMotion(AnimStateNode* group, AnimStateNode* const* children, int n)
{
    Vector3 delta = {0.0f, 0.0f, 0.0f, 0.0f};
    Quaternion turn = {0.0f, 0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (int c = 0; c < n; ++c) {
        const float w = children[c]->weight > 0.0f ? children[c]->weight : 0.0f;
        const Quaternion& q = children[c]->motionTurn;
        const float dot = turn.x * q.x + turn.y * q.y + turn.z * q.z + turn.w * q.w;
        const float s = dot < 0.0f ? -w : w;
        delta.x += children[c]->motionDelta.x * w;
        delta.y += children[c]->motionDelta.y * w;
        delta.z += children[c]->motionDelta.z * w;
        turn.x += q.x * s;
        turn.y += q.y * s;
        turn.z += q.z * s;
        turn.w += q.w * s;
        total += w;
    }
    if (total <= 0.0f) {
        bResetNodeMotion(group);
        return;
    }
    group->motionDelta = {delta.x / total, delta.y / total, delta.z / total, 1.0f};
    bQuatNormalise(&group->motionTurn, turn);
}

void PushNode(AnimStateNode* node, void* data)
{
    bPushPtrList(static_cast<BoundedPtrList*>(data), node);
}

struct LeafData {
    BoundedPtrList* list;
};

void PushLeaf(AnimStateNode* node, void* data)
{
    if (node->mode == kAnimStateAnimation && node->firstChild == nullptr)
        bPushPtrList(static_cast<LeafData*>(data)->list, node);
}

bool Listed(const BoundedPtrList& list, const AnimStateNode* node)
{
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.items[i] == node)
            return true;
    return false;
}

// Runs one pass over the tree from the root, again with a zero step while callbacks ask.
void RunPass(Actor* actor, float step, int pass, const char* caller)
{
    AnimStateTree* tree = Tree(actor);
    for (int run = 0;; ++run) {
        tree->repeatWord = 0;
        bUpdateAnimState(actor, step, tree->root, pass);
        step = 0.0f;
        if (tree->repeatWord == 0)
            return;
        if (run + 1 >= kAnimMaxRepeatRuns) {
            bkMessage("%s: callbacks still ask for another run after %d runs; stopped\n", caller, kAnimMaxRepeatRuns);
            return;
        }
    }
}

// The end of a cross-fading node: a group under the old parent holds the frozen old node,
// fading out as the follow-on fades in.
void CrossFadeIntoFollowOn(Actor* actor, AnimStateNode* node, AnimStateNode* follow, int pass)
{
    AnimStateTree* tree = Tree(actor);
    AnimStateNode* group = bAllocAnimState(tree);
    if (group == nullptr) {
        // No node for the group: hand over at once rather than lose the follow-on.
        const float leftover = node->position;
        if (AnimStateNode* next = bPromoteFollowOn(tree, node))
            bUpdateAnimState(actor, next->rate != 0.0f ? (leftover - 1.0f) / next->rate : leftover - 1.0f, next,
                             pass);
        return;
    }
    group->mode = kAnimStateBlendGroup;
    group->flags = kAnimStateReleaseAtZero;
    group->sampledFrame = -1;
    group->priority = node->priority;
    AnimStateNode* parent = node->parent;
    if (parent == nullptr || bLinkAnimState(group, parent) == nullptr) {
        FreeNode(group);
        return;
    }
    bReparentAnimState(tree, node, group);
    const float position = node->position;
    const float rate = node->rate;
    node->mode = kAnimStateBlendGroup;
    node->animation = nullptr;
    node->targetWeight = 0.0f;
    node->weightStep = -follow->weightStep;
    node->flags |= kAnimStateReleaseAtZero;
    node->followOn = kAnimStateNoFollowOn;
    if (follow->parent != nullptr)
        Unlink(follow);
    follow->parent = group;
    follow->previous = node;
    follow->next = node->next;
    node->next->previous = follow;
    node->next = follow;
    MarkDirty(follow);
    bCallAnimStateCallback(tree, follow, kAnimStateBecameFollowOn);
    bUpdateAnimState(actor, rate != 0.0f ? (position - 1.0f) / rate : position - 1.0f, group, pass);
}

} // namespace

void bResetNodeMotion(AnimStateNode* node)
{
    node->motionDelta = {0.0f, 0.0f, 0.0f, 1.0f};
    node->motionTurn = {0.0f, 0.0f, 0.0f, 1.0f};
}

void bClearSampledFrame(AnimStateNode* node, void*)
{
    node->sampledFrame = -1;
}

void bComputeNodeMotion(AnimStateNode* node, const ActorAnim* animation, KeyTime frame, const ActorDataNode* track,
                        const Vector3& previousPosition, const Quaternion& inversePreviousTurn)
{
    const Vector3 p = PositionAt(animation, track, frame);
    node->motionDelta = {p.x - previousPosition.x, p.y - previousPosition.y, p.z - previousPosition.z, 1.0f};
    Quaternion q;
    bQuatMultiply(&q, TurnAt(animation, track, frame), inversePreviousTurn);
    bQuatNormalise(&node->motionTurn, q);
}

void bUpdateAnimState(Actor* actor, float step, AnimStateNode* node, int pass)
{
    AnimStateTree* tree = Tree(actor);
    if (node->weightStep != 0.0f && node->weight != node->targetWeight) {
        node->weight += node->weightStep * step;
        if ((node->weightStep > 0.0f && node->targetWeight <= node->weight) ||
            (node->weightStep < 0.0f && node->targetWeight >= node->weight)) {
            node->weight = node->targetWeight;
            bCallAnimStateCallback(tree, node, kAnimStateFadeFinished);
        }
    }
    if (node->weight == 0.0f && node->targetWeight == 0.0f && (node->flags & kAnimStateReleaseAtZero) != 0) {
        if (AnimStateNode* next = bPromoteFollowOn(tree, node))
            bUpdateAnimState(actor, 0.0f, next, pass);
        return;
    }
    bCallAnimStateCallback(tree, node, kAnimStateBeforeUpdate);
    switch (node->mode) {
    case kAnimStateAnimation:
        bUpdatePlayingState(actor, step, node, pass);
        break;
    case kAnimStateBlendGroup:
        bUpdateGroupState(actor, step, node, pass);
        break;
    case kAnimStatePhaseGroup:
        if (pass == kAnimPassAll || pass == kAnimPassBlend) {
            node->position += step / kFramesPerSecond * node->rate;
            while (node->position >= 1.0f)
                node->position -= 1.0f;
        }
        bUpdateGroupState(actor, step, node, pass);
        break;
    default:
        break;
    }
    // The mode update may have released the node or put another in its place.
    if (node->mode == kAnimStateFree)
        return;
    if (pass == kAnimPassAll || pass == kAnimPassBlend)
        node->flags &= ~kAnimStateDirty;
    if ((node->flags & kAnimStateReleaseAtZero) != 0) {
        AnimStateNode* children[kAnimStateMaxChildren];
        const int n = ChildrenOf(node, children);
        if (n == 0 && node->weight <= 0.0f) {
            bReleaseNodeTree(tree, node);
            return;
        }
        if (n == 1 && node != tree->root) {
            CollapseIntoChild(tree, node, children[0]);
            return;
        }
    }
    if ((node->flags & kAnimStateReleaseFaded) != 0) {
        if (node->weight <= 0.0f)
            bReleaseNodeTree(tree, node);
        return;
    }
    bCallAnimStateCallback(tree, node, kAnimStateAfterUpdate);
}

void bUpdatePlayingState(Actor* actor, float step, AnimStateNode* node, int pass)
{
    if ((pass != kAnimPassAll && pass != kAnimPassAdvance) || node->animation == nullptr)
        return;
    AnimStateTree* tree = Tree(actor);
    const ActorAnim* anim = node->animation;
    const float p0 = bClampFloat(node->position, 0.0f, 1.0f);
    KeyTime f0 = bAnimFrameAtFraction(anim, p0);
    const ActorDataNode* motion = MotionTrack(actor, anim);
    Vector3 P = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion Q = kQuatIdentity;
    if (motion != nullptr) {
        P = PositionAt(anim, motion, f0);
        Q = TurnAt(anim, motion, f0);
    }
    const float before = node->position;
    node->position += node->rate * step;
    const bool dirty = (node->flags & kAnimStateDirty) != 0;
    bool ended = false;
    while (node->position > 1.0f) {
        if ((anim->flags & kAnimHasEvents) != 0 && node->parent != nullptr && node->parent->weight > kAnimAudibleWeight)
            bScanAnimEvents(actor, anim->data, anim, node, f0, anim->lastFrame, dirty);
        if (node->loopsLeft >= 0) {
            --node->loopsLeft;
            if (node->loopsLeft == 0) {
                ended = true;
                break;
            }
        }
        if ((node->flags & kAnimStateEndReached) != 0) {
            ended = true;
            break;
        }
        if ((node->flags & kAnimStateHoldLast) != 0) {
            node->position = 1.0f;
            break;
        }
        if (motion != nullptr) {
            const Vector3 last = PositionAt(anim, motion, anim->lastFrame);
            P = {P.x - last.x, P.y - last.y, P.z - last.z, 1.0f};
            bQuatMultiply(&Q, Q, Conjugate(TurnAt(anim, motion, anim->lastFrame)));
        }
        if ((node->flags & kAnimStateRandomVariant) != 0 && anim->groupCount > 1) {
            int d = int(bkRandomStep() % anim->groupCount);
            if ((node->flags & kAnimStateNoRepeatVariant) != 0 && d == anim->groupIndex)
                d = (d + 1) % anim->groupCount;
            const int64_t at = int64_t(anim->index) - anim->groupIndex + d;
            if (at >= 0 && at < int64_t(anim->data->animCount)) {
                anim = &anim->data->anims[at];
                node->animation = anim;
            }
        }
        f0 = anim->firstFrame;
        MarkDirty(node);
        if (motion != nullptr) {
            const Vector3 first = PositionAt(anim, motion, anim->firstFrame);
            P = {P.x + first.x, P.y + first.y, P.z + first.z, 1.0f};
            bQuatMultiply(&Q, Q, TurnAt(anim, motion, anim->firstFrame));
        }
        bCallAnimStateCallback(tree, node, kAnimStateLooped);
        node->position -= 1.0f;
    }
    if (!ended) {
        while (node->position < 0.0f)
            node->position += 1.0f;
        if (node->weight > kAnimAudibleWeight) {
            const KeyTime f = bAnimFrameAtFraction(anim, node->position);
            if ((anim->flags & kAnimHasEvents) != 0 && node->parent != nullptr &&
                node->parent->weight > kAnimAudibleWeight)
                bScanAnimEvents(actor, anim->data, anim, node, f0, f, dirty);
            node->sampledFrame = f;
            if (pass == kAnimPassAll)
                bSampleStateNode(node, actor);
            if (motion != nullptr)
                bComputeNodeMotion(node, anim, f, motion, P, Conjugate(Q));
        } else if (motion != nullptr) {
            bResetNodeMotion(node);
        }
        return;
    }
    const bool endFlag = (node->flags & kAnimStateEndReached) != 0;
    const bool hasFollowOn = node->followOn != kAnimStateNoFollowOn && node->followOn < tree->capacity;
    if (endFlag || hasFollowOn)
        bCallAnimStateCallback(tree, node, kAnimStateEnded);
    if (node->mode != kAnimStateAnimation)
        return;  // the callback changed the node
    if (!hasFollowOn) {
        if (before >= 1.0f || endFlag) {
            node->flags &= ~kAnimStateEndReached;
            if ((node->flags & kAnimStateHoldLast) != 0)
                return;
            if (node->fadeOutTime == 0.0f || node->weight == 0.0f) {
                bPromoteFollowOn(tree, node);
                return;
            }
            node->mode = kAnimStateBlendGroup;
            node->animation = nullptr;
            bCallAnimStateCallback(tree, node, kAnimStateFadeOutBegan);
            node->targetWeight = 0.0f;
            node->weightStep = -node->weight / (node->fadeOutTime * kFramesPerSecond);
            node->flags |= kAnimStateReleaseAtZero;
            return;
        }
        if (node->pose != nullptr) {
            node->sampledFrame = anim->lastFrame;
            bSampleStateNode(node, actor);
            if (motion != nullptr)
                bComputeNodeMotion(node, anim, anim->lastFrame, motion, P, Conjugate(Q));
        }
        node->flags |= kAnimStateEndReached;
        return;
    }
    AnimStateNode* follow = &tree->pool[node->followOn];
    if (follow->weightStep == 0.0f) {
        const float leftover = node->position;
        if (AnimStateNode* next = bPromoteFollowOn(tree, node))
            bUpdateAnimState(actor, next->rate != 0.0f ? (leftover - 1.0f) / next->rate : leftover - 1.0f, next,
                             pass);
        return;
    }
    CrossFadeIntoFollowOn(actor, node, follow, pass);
}

void bUpdateGroupState(Actor* actor, float step, AnimStateNode* node, int pass)
{
    if (node->firstChild == nullptr) {
        bResetNodeMotion(node);
        return;
    }
    AnimStateNode* children[kAnimStateMaxChildren];
    const int n = ChildrenOf(node, children);
    AnimStateNode* chosen[kAnimStateMaxChildren];
    int m = 0;
    bool allFull = true;
    for (int c = 0; c < n; ++c) {
        AnimStateNode* child = children[c];
        const bool silent =
            child->mode == kAnimStateAnimation && child->weight <= 0.0f && child->targetWeight <= 0.0f;
        if (!silent) {
            chosen[m++] = child;
            if ((child->weight > 0.0f && (child->flags & kAnimStateBlendAtZero) != 0) ||
                (child->flags & kAnimStateDefaultWeights) == 0)
                allFull = false;
        } else if ((child->flags & (kAnimStateReleaseAtZero | kAnimStateReleaseFaded)) != 0) {
            if ((child->firstChild == nullptr && child->weight <= 0.0f) || n == 1)
                chosen[m++] = child;
        } else if ((child->flags & kAnimStateKeepSilent) != 0) {
            child->flags |= kAnimStateReleaseAtZero;
            chosen[m++] = child;
        }
    }
    for (int c = 0; c < m; ++c)
        bUpdateAnimState(actor, step, chosen[c], pass);
    if (pass != kAnimPassAll && pass != kAnimPassBlend)
        return;
    AnimStateNode* posed[kAnimStateMaxChildren];
    const int k = PosedChildren(node, posed);
    if ((node->flags & kAnimStateAccumulateWeights) != 0) {
        for (int c = 0; c < k; ++c)
            node->weight += posed[c]->weight;
        if (node->weight > 1.0f)
            node->weight = 1.0f;
    }
    if (m > 0 && k > 0 && node->pose != nullptr && ((node->flags & kAnimStateBlendAtZero) != 0 || node->weight > 0.0f)) {
        if (OffScreenMotionOnly(actor))
            bBlendChildMotionOnly(actor, node);
        else if (k == 1)
            bCopyChildPose(actor, node, posed[0]);
        else
            bBlendChildPoses(actor, node, allFull);
    } else {
        bResetNodeMotion(node);
    }
}

void bSampleNodePose(Actor* actor, AnimStateNode* node, KeyTime frame)
{
    SampleInto(actor, node, frame, false);
}

void bSampleNodePoseCompact(Actor* actor, AnimStateNode* node, KeyTime frame)
{
    SampleInto(actor, node, frame, true);
}

void bSampleNodeMotionOnly(Actor* actor, AnimStateNode* node, KeyTime frame)
{
    const ActorNode* motion = actor->motionNode;
    if (motion == nullptr || node->pose == nullptr || node->animation == nullptr)
        return;
    const int i = int(motion - actor->nodes);
    if (i < 0 || i >= ActorNodeCount(actor))
        return;
    const ActorDataNode* dn = TrackOf(node->animation->data, *motion);
    AnimPoseEntry* e = Entry(actor, node, i);
    bDefaultNodePosition(&e->position, node->animation, dn, frame);
    bDefaultNodeOrientation(&e->turn, node->animation, dn, frame);
}

void bSampleStateNode(AnimStateNode* node, Actor* actor)
{
    if (node->sampledFrame == -1)
        return;
    if (OffScreenMotionOnly(actor))
        bSampleNodeMotionOnly(actor, node, node->sampledFrame);
    else if (Compact(actor))
        bSampleNodePoseCompact(actor, node, node->sampledFrame);
    else
        bSampleNodePose(actor, node, node->sampledFrame);
}

void bCopyChildPose(Actor* actor, AnimStateNode* group, AnimStateNode* child)
{
    const int count = ActorNodeCount(actor);
    if (group->pose != nullptr && child->pose != nullptr)
        std::memcpy(group->pose, child->pose, size_t(count) * actor->animStates->entrySize);
    if (group->extraValues != nullptr && child->extraValues != nullptr)
        std::memcpy(group->extraValues, child->extraValues, size_t(count) * kAnimExtraValues * sizeof(float));
    if ((group->flags & kAnimStateBlendAtZero) != 0 && group->channelWeights != nullptr &&
        child->channelWeights != nullptr)
        std::memcpy(group->channelWeights, child->channelWeights, size_t(count));
    group->motionDelta = child->motionDelta;
    group->motionTurn = child->motionTurn;
}

void bBlendChildPoses(Actor* actor, AnimStateNode* group, bool allFull)
{
    AnimStateNode* children[kAnimStateMaxChildren];
    const int n = PosedChildren(group, children);
    if (n == 0 || group->pose == nullptr)
        return;
    const int count = ActorNodeCount(actor);
    const bool compact = Compact(actor);
    uint8_t resolved[kAnimStateMaxChildren][256];
    for (int i = 0; i < count; ++i) {
        Accum a{};
        float extras[kAnimExtraValues] = {};
        for (int c = 0; c < n; ++c) {
            AnimStateNode* child = children[c];
            float w = child->weight > 0.0f ? child->weight : 0.0f;
            if (!allFull) {
                resolved[c][i] = Resolve(actor, child, i, resolved[c]);
                w *= ChannelFactor(resolved[c][i]);
            }
            if (w <= 0.0f)
                continue;
            AddWeighted(&a, *Entry(actor, child, i), w, compact);
            if (child->extraValues != nullptr)
                for (int v = 0; v < kAnimExtraValues; ++v)
                    extras[v] += child->extraValues[size_t(i) * kAnimExtraValues + v] * w;
        }
        // No child weighs on this node: the group's entry stays as it was.
        if (a.total <= 0.0f)
            continue;
        FinishAccum(a, Entry(actor, group, i), compact);
        if (group->extraValues != nullptr)
            for (int v = 0; v < kAnimExtraValues; ++v)
                group->extraValues[size_t(i) * kAnimExtraValues + v] = extras[v] / a.total;
    }
    BlendMotion(group, children, n);
}

void bBlendChildMotionOnly(Actor* actor, AnimStateNode* group)
{
    AnimStateNode* children[kAnimStateMaxChildren];
    const int n = PosedChildren(group, children);
    if (n == 0)
        return;
    BlendMotion(group, children, n);
    const ActorNode* motion = actor->motionNode;
    if (motion == nullptr || group->pose == nullptr)
        return;
    const int i = int(motion - actor->nodes);
    if (i < 0 || i >= ActorNodeCount(actor))
        return;
    Accum a{};
    for (int c = 0; c < n; ++c)
        if (children[c]->weight > 0.0f)
            AddWeighted(&a, *Entry(actor, children[c], i), children[c]->weight, true);
    if (a.total > 0.0f)
        FinishAccum(a, Entry(actor, group, i), true);
}

void bBuildActorNodeTransforms(Actor* actor, AnimStateNode* root)
{
    if (root == nullptr || root->pose == nullptr)
        return;
    const int count = ActorNodeCount(actor);
    const bool compact = Compact(actor);
    const ActorData* data = actor->data;
    const uint8_t* baseTable = data != nullptr ? data->baseTable : nullptr;
    for (int i = 0; i < count;) {
        ActorNode& an = actor->nodes[i];
        const ActorDataNode* dn = TrackOf(data, an);
        if (dn != nullptr && (dn->flags & kDataNodeExcluded) != 0) {
            i += int(an.subtreeCount > 0 ? an.subtreeCount : 1);
            continue;
        }
        const AnimPoseEntry* e = Entry(actor, root, i);
        const uint8_t* base = baseTable != nullptr && dn != nullptr
                                  ? baseTable + size_t(an.dataIndex) * kActrBaseRecordSize
                                  : nullptr;
        an.position = e->position;
        an.orientation = e->turn;
        if (base != nullptr) {
            an.position.x += bkReadF32(base, 0);
            an.position.y += bkReadF32(base, 4);
            an.position.z += bkReadF32(base, 8);
            const Quaternion b = {bkReadF32(base, 16), bkReadF32(base, 20), bkReadF32(base, 24), bkReadF32(base, 28)};
            bQuatMultiply(&an.orientation, an.orientation, b);
        }
        an.flags |= kNodePositionSet | kNodeOrientSet;
        if (!compact) {
            if (dn != nullptr && (dn->flags & kDataNodeNoScaleMask) != 0) {
                an.flags &= ~kNodeScaleSet;
            } else {
                an.scale = e->scale;
                if (base != nullptr) {
                    an.scale.x *= bkReadF32(base, 32);
                    an.scale.y *= bkReadF32(base, 36);
                    an.scale.z *= bkReadF32(base, 40);
                }
                an.flags |= kNodeScaleSet;
            }
            if (dn != nullptr && (dn->flags & kDataNodeFloatTracks) != 0 && an.floatValues != nullptr &&
                root->extraValues != nullptr)
                std::memcpy(an.floatValues, root->extraValues + size_t(i) * kAnimExtraValues,
                            kAnimExtraValues * sizeof(float));
        }
        ++i;
    }
    bSetActorMotion(actor, root->motionDelta, root->motionTurn);
}

void bInitReferencePose(Actor* actor, AnimStateNode* node)
{
    if (node->pose == nullptr)
        return;
    KeyTime frame = 0;
    const ActorAnim* anim = bFindFirstActorAnim(actor->data, &frame);
    const int count = ActorNodeCount(actor);
    const bool compact = Compact(actor);
    for (int i = 0; i < count; ++i) {
        const ActorDataNode* dn = anim != nullptr ? TrackOf(anim->data, actor->nodes[i]) : nullptr;
        AnimPoseEntry* e = Entry(actor, node, i);
        bDefaultNodePosition(&e->position, anim, dn, frame);
        bDefaultNodeOrientation(&e->turn, anim, dn, frame);
        if (!compact)
            bDefaultNodeScale(&e->scale, anim, dn, frame);
    }
    if (node->extraValues != nullptr)
        std::memset(node->extraValues, 0, size_t(count) * kAnimExtraValues * sizeof(float));
}

void bGivePoseBuffer(Actor* actor, AnimStateNode* node)
{
    AnimStateActor* share = actor->animStates;
    node->pose = bTakeSlot(&share->poses);
    if (node->pose == nullptr)
        return;
    // Every new buffer starts from the reference pose: a slot keeps its last owner's values,
    // and entries that sampling skips (constant or unweighted tracks) would show them.
    bInitReferencePose(actor, node);
    bCallAnimStateCallback(&share->tree, node, kAnimStatePoseGiven);
}

void bUpdatePoseBuffers(Actor* actor)
{
    AnimStateActor* share = actor->animStates;
    bResetPtrList(&share->evaluated);
    bForEachActiveState(share->tree.root, PushNode, &share->evaluated);
    for (uint32_t i = 0; i < share->previous.count; ++i) {
        auto* node = static_cast<AnimStateNode*>(share->previous.items[i]);
        if (!Listed(share->evaluated, node) && node->pose != nullptr) {
            bGiveBackSlot(&share->poses, node->pose);
            node->pose = nullptr;
        }
    }
    for (uint32_t i = 0; i < share->evaluated.count; ++i) {
        auto* node = static_cast<AnimStateNode*>(share->evaluated.items[i]);
        if (node->pose == nullptr)
            bGivePoseBuffer(actor, node);
    }
    bResetPtrList(&share->previous);
    for (uint32_t i = 0; i < share->evaluated.count; ++i)
        bPushPtrList(&share->previous, share->evaluated.items[i]);
}

void bCollectPlayingLeaves(Actor* actor)
{
    AnimStateActor* share = actor->animStates;
    bResetPtrList(&share->leaves);
    LeafData data{&share->leaves};
    bForEachActiveState(share->tree.root, PushLeaf, &data);
}

int bAdvanceActorAnimation(Actor* actor, float step)
{
    if (actor == nullptr || actor->animStates == nullptr || actor->animStates->tree.root == nullptr)
        return 0;
    AnimStateTree* tree = Tree(actor);
    bResetAnimEventQueue(actor);
    bForEachChildState(tree->root, bClearSampledFrame, nullptr);
    RunPass(actor, step, kAnimPassAdvance, "bAdvanceActorAnimation");
    bUpdatePoseBuffers(actor);
    bCollectPlayingLeaves(actor);
    return 1;
}

int bSampleActorAnimation(Actor* actor)
{
    if (actor == nullptr || actor->animStates == nullptr || actor->animStates->tree.root == nullptr)
        return 0;
    const BoundedPtrList& leaves = actor->animStates->leaves;
    for (uint32_t i = 0; i < leaves.count; ++i)
        bSampleStateNode(static_cast<AnimStateNode*>(leaves.items[i]), actor);
    return 1;
}

int bBlendActorAnimation(Actor* actor, float step)
{
    if (actor == nullptr || actor->animStates == nullptr || actor->animStates->tree.root == nullptr ||
        step == 0.0f)
        return 0;
    actor->animStates->lastBlendStep = step;
    RunPass(actor, step, kAnimPassBlend, "bBlendActorAnimation");
    bBuildActorNodeTransforms(actor, Tree(actor)->root);
    return 1;
}

int bEvaluateActorStates(Actor* actor, float step)
{
    if (actor == nullptr || actor->animStates == nullptr || actor->animStates->tree.root == nullptr ||
        actor->animStates->tree.root->firstChild == nullptr)
        return 0;
    bAdvanceActorAnimation(actor, step);
    bSampleActorAnimation(actor);
    return bBlendActorAnimation(actor, step);
}

int bSkipEqualTimeKey(const uint8_t** key, const uint8_t* lastKey, uint16_t time)
{
    constexpr size_t kKey = 4;
    if (*key < lastKey && bkReadU16(*key, 0) == time && bkReadU16(*key + kKey, 0) == time) {
        *key += kKey;
        return 1;
    }
    return 0;
}

namespace {
int SkipCursor(KeyCursor16* c, uint16_t time, size_t valueBytes)
{
    if (c->index + 1 < c->count && bkReadU16(c->time, 0) == time && bkReadU16(c->time, 2) == time) {
        c->time += 2;
        c->value += valueBytes;
        ++c->index;
        return 1;
    }
    return 0;
}
} // namespace

int bSkipEqualTimeVectorKey(KeyCursor16* cursor, uint16_t time)
{
    return SkipCursor(cursor, time, 6);
}

int bSkipEqualTimeQuatKey(KeyCursor16* cursor, uint16_t time)
{
    return SkipCursor(cursor, time, 8);
}

int bSkipEqualTimeKey12(const uint8_t** key, const uint8_t* lastKey, uint32_t time)
{
    constexpr size_t kKey = 12;
    if (*key < lastKey && bkReadU32(*key, 0) == time && bkReadU32(*key + kKey, 0) == time) {
        *key += kKey;
        return 1;
    }
    return 0;
}
