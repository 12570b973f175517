#include "engine/animation/playback/queue_transitions.h"

#include "engine/animation/actor_data.h"
#include "engine/animation/playback/anim_event_actions.h"

#include <cstring>

namespace {

// The request PlayDefault starts the default animation with.
constexpr int32_t kDefaultPlayMode = kPlayModeRepeat;
constexpr float kDefaultStartPhase = 0.0f;
constexpr float kDefaultSpeed = 1.0f;
constexpr int32_t kDefaultRepeatCount = 1;

// PushQueued needs room for the current child, the waiting one and (with snapshots) the
// snapshot child.
constexpr int32_t kQueuedCapacityWithSnapshot = 2;
constexpr int32_t kQueuedCapacityWithoutSnapshot = 1;

CQPlaybackGraphNodeAnim* AsAnim(CQPlaybackGraphNode* node)
{
    return dynamic_cast<CQPlaybackGraphNodeAnim*>(node);
}

} // namespace

uint32_t TransitionBits(const CQPlaybackGraphNode* node)
{
    return (node->flags & kTransitionMask) >> kTransitionShift;
}

void SetTransitionBits(CQPlaybackGraphNode* node, uint32_t bits)
{
    node->flags = (node->flags & ~kTransitionMask) | ((bits << kTransitionShift) & kTransitionMask);
}

PlaybackListeningNode::PlaybackListeningNode()
{
    for (PlaybackListenerLink& link : listenerLinks)
        link.InitUnlinked();
}

PlaybackListeningNode::~PlaybackListeningNode()
{
    DetachListeners();
}

void PlaybackListeningNode::DetachListeners()
{
    for (int i = 0; i < 3; ++i) {
        if (listenerLists[i] != nullptr && listenerLinks[i].IsLinked())
            listenerLists[i]->RemoveListener(&listenerLinks[i]);
        listenerLinks[i].InitUnlinked();
        listenerLists[i] = nullptr;
    }
}

void PlaybackListeningNode::AttachListeners(const PlaybackListenerSet& set, AnimOverrideRecord* overrideRecord)
{
    PlaybackListenerList* third = set.lists[2];
    if (third != nullptr && !third->Head()->IsLinked() && overrideRecord != nullptr) {
        overrideRecord->phase.previous = 0.0f;
        overrideRecord->phase.phase = 0.0f;
    }
    // A node attached twice moves its links rather than leaving them in the old lists.
    DetachListeners();
    PlaybackListener* carried[3] = {firstListener, secondListener, firstListener};
    for (int i = 0; i < 3; ++i) {
        listenerLists[i] = set.lists[i];
        if (set.lists[i] != nullptr)
            set.lists[i]->AddListener(&listenerLinks[i], carried[i], this);
    }
}

void CQPlaybackGraphNodeAnim::StartPlay(const AnimPlayRequest& request, AnimOverrideRecord* overrideRecordIn,
                                       uint32_t valueWord, const char* transitionPoint)
{
    play = request;
    float found = 0.0f;
    if (transitionPoint != nullptr && FindTransitionPoint(&found, transitionPoint))
        play.startPhase = found;
    time.SetUp(play.animation, play.repeatCount, play.playMode);
    time.SetPhase(play.startPhase);
    wrapped = 0;
    overrideRecord = overrideRecordIn;
    phaseRecord.updated = 0;
    phaseRecord.previous = 0.0f;
    phaseRecord.phase = 0.0f;
    phaseRecord.wrapCount = 0;
    value = valueWord;
}

bool CQPlaybackGraphNodeAnim::FindTransitionPoint(float* phase, const char* pointName) const
{
    const ActorAnim* anim = play.animation;
    if (phase == nullptr || pointName == nullptr || anim == nullptr || anim->data == nullptr)
        return false;
    const int32_t start = anim->firstFrame;
    const int32_t end = anim->lastFrame;
    const int32_t firstFrame = AnimWholeFrame(start);
    const int32_t lastFrame = AnimWholeFrame(end);
    bool found = false;
    const ActorData* data = anim->data;
    for (int32_t n = 0; n < data->nodeCount; ++n) {
        const ActorDataNode& node = data->nodes[n];
        for (int32_t k = 0; k < node.keyCount; ++k) {
            const AnimEventKey& key = node.keys[k];
            if (key.frame < firstFrame || key.frame > lastFrame)
                continue;
            if (AnimEventKindOf(&key) != kAnimEventActionTransitionPoint)
                continue;
            const char* keyName = AnimEventNameOf(&key);
            if (keyName == nullptr || std::strcmp(keyName, pointName) != 0)
                continue;
            // An animation of one instant has no span to place the point in: it is its start.
            *phase = end != start ? float(key.frame * kAnimUnitsPerFrame - start) / float(end - start) : 0.0f;
            found = true;
        }
    }
    return found;
}

void CQPlaybackGraphNodeSwitcher::InitChildren(int32_t count, void* bitmap, int32_t bitmapBytes,
                                               PlaybackNodeLink* records, void* perChild, int32_t recordBytes,
                                               int32_t perChildBytes)
{
    CQPlaybackGraphNode::InitChildren(count, bitmap, bitmapBytes, records, nullptr, recordBytes, 0);
    InitFaderWeights(records, count, perChild, perChildBytes);
    childCapacity = uint16_t(count);
}

int32_t CQPlaybackGraphNodeSwitcher::ChildCount() const
{
    int32_t n = 0;
    for (PlaybackNodeLink* link = FirstLink(); !IsEnd(link); link = link->next)
        ++n;
    return n;
}

bool CQPlaybackGraphNodeSwitcher::IsQueueFull() const
{
    int32_t c = ChildCount();
    int32_t limit = childCapacity;
    if (snapshotReservation != 0) {
        if (snapshotChild != nullptr)
            --c;
        limit = int32_t(childCapacity) - 1;
    }
    return c >= limit;
}

void CQPlaybackGraphNodeSwitcher::SetSnapshotReservation(int enabled, int32_t reservation)
{
    snapshotReservation = enabled != 0 ? reservation : 0;
}

void CQPlaybackGraphNodeSwitcher::DropFinishedChildren(PlaybackPoolAllocator* allocator)
{
    PlaybackNodeLink* link = FirstLink();
    while (!IsEnd(link)) {
        PlaybackNodeLink* next = link->next;
        const PlaybackFader* fader = LinkFader(link);
        if (fader != nullptr && fader->state == Off) {
            if (controller != nullptr) {
                controller->OnChildRemoved(this, link, allocator);
            } else {
                CQPlaybackGraphNode* child = link->child;
                if (child->refCount <= 1) {
                    child->Stop();
                    ReleaseChildren(child, allocator);
                }
                DetachAndRelease(this, link, allocator);
            }
        }
        link = next;
    }
}

void FadeInChild(PlaybackNodeLink* link, float seconds)
{
    PlaybackFaderWeight* weight = LinkFaderWeight(link);
    if (weight == nullptr)
        return;
    weight->leaving = 0;
    weight->fader.FadeIn(seconds);
}

void MarkChildPending(PlaybackNodeLink* link)
{
    PlaybackFaderWeight* weight = LinkFaderWeight(link);
    if (weight == nullptr)
        return;
    weight->fader.SetOff();
    weight->fader.state = Pending;
    weight->leaving = 0;
}

void AnimQueueController::CopyFrom(const AnimQueueController& other)
{
    current = other.current;
    snapshotEnabled = other.snapshotEnabled;
    spareWord = other.spareWord;
}

int AnimQueueController::OnChildRemoved(CQPlaybackGraphNodeSwitcher* queue, PlaybackNodeLink* link,
                                        PlaybackPoolAllocator* allocator)
{
    if (queue == nullptr || link == nullptr)
        return 0;
    const int wasCurrent = link == current ? 1 : 0;
    if (wasCurrent != 0)
        current = nullptr;
    if (link == queue->overflowChild)
        queue->overflowChild = nullptr;
    if (link == queue->snapshotChild) {
        // The slot's nodes belong to the snapshot object: the queue lets go of the root and
        // gives the slot back, but never releases the nodes themselves.
        queue->snapshotChild = nullptr;
        if (snapshot != nullptr)
            snapshot->ReleaseSlot(snapshot->FindSlot(queue));
        RemoveChild(queue, link);
        return wasCurrent;
    }
    CQPlaybackGraphNode* child = link->child;
    if (child->refCount <= 1) {
        child->Stop();
        ReleaseChildren(child, allocator);
    }
    DetachAndRelease(queue, link, allocator);
    return wasCurrent;
}

PlaybackNodeLink* AnimQueueController::Push(CQPlaybackGraphNodeSwitcher* queue, const PlaybackNodeLayout* layout,
                                            const char* name, int32_t kind, float blendSeconds,
                                            const PlaybackProviderTriple& nodeContext,
                                            PlaybackPoolAllocator* allocator)
{
    if (kind == 0)
        return PushBlend(queue, layout, name, blendSeconds, nodeContext, allocator);
    return PushQueued(queue, layout, name, kind, blendSeconds, nodeContext, allocator);
}

PlaybackNodeLink* AnimQueueController::PushBlend(CQPlaybackGraphNodeSwitcher* queue, const PlaybackNodeLayout* layout,
                                                 const char* name, float blendSeconds,
                                                 const PlaybackProviderTriple& nodeContext,
                                                 PlaybackPoolAllocator* allocator)
{
    if (queue == nullptr)
        return nullptr;
    const int32_t n = queue->ChildCount();
    if (n > 0)
        MakeRoomAndFadeOut(queue, blendSeconds, nodeContext, allocator);
    PlaybackNodeLink* link = CreateChild(queue, layout, allocator, kPlaybackMaskMode);
    current = link;
    if (link == nullptr)
        return nullptr;
    link->child->name = name;
    // The first child of an empty queue has nothing to blend from.
    FadeInChild(link, n > 0 ? blendSeconds : 0.0f);
    return link;
}

PlaybackNodeLink* AnimQueueController::PushQueued(CQPlaybackGraphNodeSwitcher* queue,
                                                  const PlaybackNodeLayout* layout, const char* name, int32_t kind,
                                                  float blendSeconds, const PlaybackProviderTriple& nodeContext,
                                                  PlaybackPoolAllocator* allocator)
{
    if (queue == nullptr || queue->layout == nullptr)
        return nullptr;
    const int32_t n = queue->ChildCount();
    const int32_t capacity = queue->layout->childCount;
    const int32_t needed = snapshotEnabled != 0 ? kQueuedCapacityWithSnapshot : kQueuedCapacityWithoutSnapshot;
    if (n != 0 && capacity <= needed)
        return nullptr;
    if (kind == 1) {
        // A newer request of this kind replaces what still waits.
        PlaybackNodeLink* link = queue->FirstLink();
        while (!queue->IsEnd(link)) {
            PlaybackNodeLink* next = link->next;
            const PlaybackFader* fader = LinkFader(link);
            if (fader != nullptr && fader->state == Pending)
                OnChildRemoved(queue, link, allocator);
            link = next;
        }
    }
    if (n > 0)
        EvictIfFull(queue, blendSeconds, nodeContext, allocator);
    PlaybackNodeLink* link = CreateChild(queue, layout, allocator, kPlaybackMaskMode);
    if (link == nullptr)
        return nullptr;
    link->child->name = name;
    MarkChildPending(link);
    return link;
}

float AnimQueueController::Step(CQPlaybackGraphNodeSwitcher* queue, const QueueSpawnArgs& spawn,
                                CQPlaybackGraphNode** out)
{
    if (queue == nullptr)
        return 0.0f;
    PlaybackNodeLink* pending = nullptr;
    for (PlaybackNodeLink* link = queue->FirstLink(); !queue->IsEnd(link); link = link->next) {
        const PlaybackFader* fader = LinkFader(link);
        if (fader != nullptr && fader->state == Pending) {
            pending = link;
            break;
        }
    }
    float a = 1.0f;
    bool ended = false;
    if (current != nullptr) {
        CQPlaybackGraphNodeAnim* anim = AsAnim(current->child);
        if (anim != nullptr) {
            const PlaybackPhase* phase = anim->PhaseRecord();
            const bool wrappedWhileWaited =
                pending != nullptr && anim->time.playMode == kQueueWrappingPlayMode && phase->wrapCount > 0;
            ended = wrappedWhileWaited || anim->time.playing == 0;
            if (ended) {
                // A step that did not move has no part after the end: all of it is after.
                const float span = phase->raw - phase->previous;
                a = span != 0.0f ? (1.0f - phase->previous) / span : 0.0f;
                if (a > 1.0f)
                    a = 1.0f;
                if (a < 0.0f)
                    a = 0.0f;
            }
        }
    } else if (pending != nullptr || defaultAnimation != nullptr) {
        ended = true;
        a = 0.0f;
    }
    const float r = 1.0f - a;
    if (!ended)
        return r;
    PlaybackNodeLink* next = nullptr;
    if (pending != nullptr) {
        SetCurrent(queue, pending, r, 0.0f);
        next = pending;
    } else {
        next = PlayDefault(queue, spawn, r);
    }
    if (next != nullptr && out != nullptr)
        *out = next->child;
    return r;
}

void AnimQueueController::SetCurrent(CQPlaybackGraphNodeSwitcher* queue, PlaybackNodeLink* link, float startOffset,
                                     float blendSeconds)
{
    FadeOutAll(queue, blendSeconds);
    current = link;
    if (link == nullptr)
        return;
    FadeInChild(link, blendSeconds);
    SetTransitionBits(link->child, kTransitionPromoted);
    if (CQPlaybackGraphNodeAnim* anim = AsAnim(link->child))
        anim->startOffset = startOffset;
}

PlaybackNodeLink* AnimQueueController::PlayDefault(CQPlaybackGraphNodeSwitcher* queue, const QueueSpawnArgs& spawn,
                                                   float startOffset)
{
    if (defaultAnimation == nullptr)
        return nullptr;
    PlaybackNodeLink* link =
        PushBlend(queue, spawn.layout, kDefaultChildName, 0.0f, spawn.nodeContext, spawn.allocator);
    if (link == nullptr)
        return nullptr;
    if (CQPlaybackGraphNodeAnim* anim = AsAnim(link->child)) {
        AnimPlayRequest request{};
        request.animation = defaultAnimation;
        request.playMode = kDefaultPlayMode;
        request.startPhase = kDefaultStartPhase;
        request.speed = kDefaultSpeed;
        request.repeatCount = kDefaultRepeatCount;
        anim->StartPlay(request, nullptr, 0, nullptr);
        RegisterWithProvider(anim, spawn.nodeContext);
        anim->AttachListeners(spawn.listeners);
    }
    SetCurrent(queue, link, startOffset, 0.0f);
    return link;
}

int AnimQueueController::MakeRoomAndFadeOut(CQPlaybackGraphNodeSwitcher* queue, float blendSeconds,
                                            const PlaybackProviderTriple& nodeContext,
                                            PlaybackPoolAllocator* allocator)
{
    if (queue == nullptr)
        return 0;
    const int evictedCurrent = EvictIfFull(queue, blendSeconds, nodeContext, allocator);
    FadeOutAll(queue, blendSeconds);
    return evictedCurrent;
}

int AnimQueueController::EvictIfFull(CQPlaybackGraphNodeSwitcher* queue, float blendSeconds,
                                     const PlaybackProviderTriple&, PlaybackPoolAllocator* allocator)
{
    if (queue == nullptr || !queue->IsQueueFull())
        return 0;
    PlaybackNodeLink* victim = nullptr;
    if (snapshotEnabled != 0 && queue->overflowChild != nullptr) {
        victim = FoldIntoSnapshot(queue, blendSeconds, allocator);
        queue->overflowChild = nullptr;
    } else {
        victim = FindWeakestChild(queue);
    }
    if (victim == nullptr)
        return 0;
    return OnChildRemoved(queue, victim, allocator);
}

void AnimQueueController::FadeOutAll(CQPlaybackGraphNodeSwitcher* queue, float seconds)
{
    if (queue == nullptr)
        return;
    for (PlaybackNodeLink* link = queue->FirstLink(); !queue->IsEnd(link); link = link->next) {
        PlaybackFaderWeight* weight = LinkFaderWeight(link);
        if (weight == nullptr || weight->fader.state == Pending)
            continue;
        if (link == current) {
            weight->fader.FadeOut(seconds);
            weight->leaving = 1;
        } else {
            weight->fader.StretchFadeOut(seconds);
        }
    }
}

PlaybackNodeLink* AnimQueueController::FindWeakestChild(CQPlaybackGraphNodeSwitcher* queue) const
{
    if (queue == nullptr)
        return nullptr;
    PlaybackNodeLink* weakest = nullptr;
    float lowest = 0.0f;
    for (PlaybackNodeLink* link = queue->FirstLink(); !queue->IsEnd(link); link = link->next) {
        if (link == queue->snapshotChild)
            continue;
        const PlaybackFader* fader = LinkFader(link);
        const float w = fader != nullptr ? fader->GetWeight() : 0.0f;
        if (weakest == nullptr || w < lowest) {
            weakest = link;
            lowest = w;
        }
    }
    return weakest;
}

PlaybackNodeLink* AnimQueueController::FoldIntoSnapshot(CQPlaybackGraphNodeSwitcher* queue, float blendSeconds,
                                                        PlaybackPoolAllocator*)
{
    if (queue == nullptr)
        return nullptr;
    PlaybackNodeLink* victim = queue->overflowChild;
    if (victim == nullptr || snapshot == nullptr)
        return victim;
    SnapshotSlot* slot = snapshot->FindSlot(queue);
    PlaybackNodeLink* snapshotLink = nullptr;
    bool fresh = false;
    if (slot != nullptr) {
        snapshotLink = queue->snapshotChild;
    } else {
        slot = snapshot->ClaimSlot(queue);
        if (slot == nullptr)
            return victim;
        if (slot->root == nullptr) {
            // A slot without nodes would stay in use for nothing.
            snapshot->ReleaseSlot(slot);
            return victim;
        }
        snapshotLink = AddChild(queue, slot->root);
        if (snapshotLink == nullptr) {
            // No child record left for the root: the slot goes back and the victim is
            // removed outright.
            snapshot->ReleaseSlot(slot);
            return victim;
        }
        queue->snapshotChild = snapshotLink;
        slot->snapshotChild = snapshotLink;
        fresh = true;
    }
    PlaybackFaderWeight* snapshotWeight = LinkFaderWeight(snapshotLink);
    PlaybackFaderWeight* victimWeight = LinkFaderWeight(victim);
    if (snapshotWeight == nullptr || victimWeight == nullptr)
        return victim;
    const float ws = snapshotWeight->fader.GetWeight();
    const float wv = victimWeight->fader.GetWeight();
    if (fresh) {
        if (victim == current)
            victimWeight->fader.FadeOut(blendSeconds);
        snapshotWeight->fader.CopyFader(victimWeight->fader);
        snapshotWeight->leaving = 1;
        return victim;
    }
    PlaybackFader held;
    held.CopyFader(snapshotWeight->fader);
    if (victim == current)
        victimWeight->fader.FadeOut(blendSeconds);
    snapshotWeight->fader.MergeFaders(held, victimWeight->fader);
    CQPlaybackGraphNode* root = slot->root;
    if (root != nullptr && !root->IsEnd(root->FirstLink()) && root->FirstLink()->weight != nullptr)
        root->FirstLink()->weight->weight = wv;
    if (auto* captured = dynamic_cast<PlaybackSnapshotNode*>(root)) {
        captured->captureFlag = 1;
        captured->storedWeight = ws;
    }
    return victim;
}
