#include "engine/animation/playback/queue_nodes.h"

#include "engine/animation/actor.h"
#include "engine/animation/playback/anim_events.h"
#include "engine/animation/playback/anim_queue_player.h"
#include "engine/animation/playback/pose_sampling.h"
#include "maths/quaternion.h"

#include <cstring>

namespace {

constexpr float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};

size_t PoseBytes(const Actor* actor)
{
    if (actor == nullptr || actor->nodes == nullptr)
        return 0;
    const size_t entry = (actor->flags & kActorNoScale) != 0 ? sizeof(PoseEntryShort) : sizeof(PoseEntry);
    return size_t(actor->nodes[0].subtreeCount) * entry;
}

int32_t ExtraFloats(const CQPlaybackGraphNode* node)
{
    if (node->extraBlock == nullptr || node->extraDescription == nullptr || node->extraDescription->present == 0)
        return 0;
    return node->extraDescription->bytes / int32_t(sizeof(float));
}

bool gRegistered = false;

// The pool may be spent: a node without a pose block is then evaluated without a pose.
void EnsureBuffers(CQPlaybackGraphNode* node)
{
    if (node->poseBlock == nullptr)
        AcquireBuffers(node);
}

} // namespace

PlaybackAnimNode::PlaybackAnimNode()
{
    evaluation = this;
    preparation = this;
    firstListener = this;
    secondListener = this;
}

PlaybackAnimNode::~PlaybackAnimNode()
{
    ReleaseBuffers(this);
}

void PlaybackAnimNode::Receive(float frames)
{
    // A child waiting behind the current one starts when it is promoted, not before.
    if (TransitionBits(this) == kTransitionQueued)
        return;
    PlaybackPhase* record = PhaseRecord();
    const float from = time.Phase();
    if (time.playing == 0) {
        WrapPhase(record, from, 0.0f, true);
        record->updated = 1;
        return;
    }
    const float step = frames * time.phaseRate * play.speed;
    record->updated = 1;
    switch (time.playMode) {
    case kPlayModeHold:
        WrapPhase(record, from, step, true);
        break;
    case kPlayModeRepeat:
        WrapPhase(record, from, step, false);
        if (record->wrapCount > 0) {
            time.repeatCount -= record->wrapCount;
            if (time.repeatCount <= 0) {
                // Held at its end: the play stops there rather than wrapping.
                record->phase = 1.0f;
                record->wrapCount = 0;
                time.playing = 0;
            }
        }
        break;
    default:
        WrapPhase(record, from, step, false);
        break;
    }
    time.SetPhase(record->phase);
}

void PlaybackAnimNode::CollectEvents(CQPlaybackGraphNode* node, Actor* actor, CQArray<AnimEventRecord>* records,
                                     PlaybackFilterRing* filters)
{
    const ActorAnim* anim = play.animation;
    if (anim == nullptr)
        return;
    AnimNodeEventState state{};
    state.animation = anim;
    state.ownPhase = &phaseRecord;
    state.overridePhase = overrideRecord != nullptr ? &overrideRecord->phase : nullptr;
    state.previousTime = AnimTimeAtPhase(anim, phaseRecord.previous);
    state.currentTime = AnimTimeAtPhase(anim, phaseRecord.phase);
    state.playMode = time.playMode;
    state.startFlag = wrapped;
    CollectNodeEvents(records, node, filters, actor, state);
}

void PlaybackAnimNode::Evaluate(Actor* actor)
{
    flags |= kPlaybackNodeEvaluated;
    if (actor == nullptr || play.animation == nullptr)
        return;
    EnsureBuffers(this);
    if (poseBlock == nullptr)
        return;
    float* morphWeights = ExtraFloats(this) > 0 ? static_cast<float*>(extraBlock) : nullptr;
    if (morphWeights != nullptr)
        std::memset(morphWeights, 0, size_t(ExtraFloats(this)) * sizeof(float));
    SampleActorPose(actor, poseBlock, morphWeights, play.animation, AnimTimeAtPhase(play.animation, time.Phase()));
    // The play carries no motion of its own: the root stays where it is.
    std::memcpy(rootTranslation, kIdentity, sizeof(rootTranslation));
    std::memcpy(rootOrientation, kIdentity, sizeof(rootOrientation));
    flags |= kPlaybackNodePoseValid;
}

PlaybackQueueNode::PlaybackQueueNode()
{
    evaluation = this;
    preparation = this;
    firstListener = this;
}

PlaybackQueueNode::~PlaybackQueueNode()
{
    ReleaseBuffers(this);
}

void PlaybackQueueNode::Receive(float frames)
{
    for (PlaybackNodeLink* link = FirstLink(); !IsEnd(link); link = link->next) {
        PlaybackFaderWeight* weight = LinkFaderWeight(link);
        if (weight == nullptr || weight->fader.state == Pending)
            continue;
        weight->fader.Update(frames);
        weight->weight = weight->fader.GetWeight();
    }
}

void PlaybackQueueNode::Evaluate(Actor* actor)
{
    flags |= kPlaybackNodeEvaluated;
    flags &= ~kPlaybackNodePoseValid;
    const size_t bytes = PoseBytes(actor);
    if (bytes == 0)
        return;
    EnsureBuffers(this);
    if (poseBlock == nullptr)
        return;
    const int32_t extra = ExtraFloats(this);
    auto* ownExtra = static_cast<float*>(extraBlock);
    float sum = 0.0f;
    for (PlaybackNodeLink* link = FirstLink(); !IsEnd(link); link = link->next) {
        const CQPlaybackGraphNode* child = link->child;
        const float w = link->weight != nullptr ? link->weight->weight : 1.0f;
        if (!(w > 0.0f) || child->poseBlock == nullptr || (child->flags & kPlaybackNodePoseValid) == 0)
            continue;
        sum += w;
        const auto* childExtra = ExtraFloats(child) >= extra ? static_cast<const float*>(child->extraBlock) : nullptr;
        if ((flags & kPlaybackNodePoseValid) == 0) {
            std::memcpy(poseBlock, child->poseBlock, bytes);
            std::memcpy(rootTranslation, child->rootTranslation, sizeof(rootTranslation));
            std::memcpy(rootOrientation, child->rootOrientation, sizeof(rootOrientation));
            for (int32_t i = 0; i < extra; ++i)
                ownExtra[i] = childExtra != nullptr ? childExtra[i] : 0.0f;
            flags |= kPlaybackNodePoseValid;
            continue;
        }
        // Progressive mean: the fraction of the weight so far that this child brings.
        const float t = w / sum;
        BlendPoseBlock(actor, poseBlock, child->poseBlock, t);
        for (int k = 0; k < 3; ++k)
            rootTranslation[k] += (child->rootTranslation[k] - rootTranslation[k]) * t;
        Quaternion mine = {rootOrientation[0], rootOrientation[1], rootOrientation[2], rootOrientation[3]};
        const Quaternion theirs = {child->rootOrientation[0], child->rootOrientation[1], child->rootOrientation[2],
                                   child->rootOrientation[3]};
        bQuatNlerp(&mine, mine, theirs, t);
        rootOrientation[0] = mine.x;
        rootOrientation[1] = mine.y;
        rootOrientation[2] = mine.z;
        rootOrientation[3] = mine.w;
        for (int32_t i = 0; i < extra; ++i)
            ownExtra[i] += ((childExtra != nullptr ? childExtra[i] : 0.0f) - ownExtra[i]) * t;
    }
}

const PlaybackNodeType& PlaybackAnimNodeType()
{
    static const PlaybackNodeType type = MakePlaybackNodeType<PlaybackAnimNode>(kAnimNodeClassName, 0);
    return type;
}

const PlaybackNodeType& PlaybackQueueNodeType()
{
    static const PlaybackNodeType type =
        MakePlaybackNodeType<PlaybackQueueNode>(kSwitcherNodeClassName, int32_t(sizeof(PlaybackFaderWeight)));
    return type;
}

void RegisterPlaybackGraphNodeTypes()
{
    if (gRegistered)
        return;
    gRegistered = true;
    RegisterPlaybackNodeType(&PlaybackAnimNodeType());
    RegisterPlaybackNodeType(&PlaybackQueueNodeType());
    RegisterPlaybackNodeType(&PlaybackSnapshotNodeType());
}

void UnregisterPlaybackGraphNodeTypes()
{
    if (!gRegistered)
        return;
    gRegistered = false;
    UnregisterPlaybackNodeType(&PlaybackSnapshotNodeType());
    UnregisterPlaybackNodeType(&PlaybackQueueNodeType());
    UnregisterPlaybackNodeType(&PlaybackAnimNodeType());
}

void SetPlaybackGraphSwitch(int32_t on)
{
    gPlaybackGraphSwitch = on != 0 ? 1 : 0;
}
