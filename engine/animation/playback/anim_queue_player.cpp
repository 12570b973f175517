#include "engine/animation/playback/anim_queue_player.h"

#include "engine/animation/actor.h"
#include "engine/animation/morph_weights.h"
#include "engine/animation/playback/anim_events.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/pose_sampling.h"
#include "platform/kernel/log/messages.h"

#include <new>

int32_t gPlaybackGraphSwitch = 0;

namespace {

constexpr char kUnknownFile[] = "Unknown";
constexpr int32_t kExtraPresentAtConstruction = 2;
constexpr int32_t kMorphWeightBytes = 4;

const AllocParams* ParamsOrDefault(const AllocParams* params)
{
    return params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
}

int32_t ActorNodeCount(const Actor* actor)
{
    return actor != nullptr && actor->data != nullptr ? actor->data->nodeCount : 0;
}

} // namespace

CQAnimQueuePlayer::CQAnimQueuePlayer()
{
    animType_ = FindPlaybackNodeType(kAnimNodeClassName);
    config_ = AnimQueuePlaybackConfig();
    extra_.present = kExtraPresentAtConstruction;
    extra_.bytes = 0;
}

CQAnimQueuePlayer::~CQAnimQueuePlayer()
{
    Stop();
}

void CQAnimQueuePlayer::Bind(Actor* actor, uint32_t* flagsWord, const void* animationSet, void* actorInstance,
                             uint32_t word)
{
    actor_ = actor;
    flagsWord_ = flagsWord;
    animationSet_ = animationSet;
    actorInstance_ = actorInstance;
    bindWord_ = word;
}

void CQAnimQueuePlayer::SetUserCallbacks(void* user, AnimQueueCallback started, AnimQueueCallback stopped)
{
    user_ = user;
    started_ = started;
    stopped_ = stopped;
}

bool CQAnimQueuePlayer::Active() const
{
    return actor_ != nullptr && flagsWord_ != nullptr && (*flagsWord_ & kAnimQueueOwnerActive) != 0;
}

QueueSpawnArgs CQAnimQueuePlayer::SpawnArgs() const
{
    QueueSpawnArgs spawn{};
    spawn.layout = &childLayout_;
    spawn.nodeContext = nodeContext_;
    spawn.listeners = listeners_;
    spawn.allocator = context_ != nullptr ? context_->NodeAllocator() : nullptr;
    return spawn;
}

int CQAnimQueuePlayer::Start(const AllocParams* params, int32_t capacity)
{
    if (running_ != 0)
        return 1;
    const PlaybackNodeType* switcherType = FindPlaybackNodeType(kSwitcherNodeClassName);
    if (switcherType == nullptr || animType_ == nullptr) {
        bkMessage("CQAnimQueuePlayer::Start: the node types \"%s\" and \"%s\" are not both registered\n",
                  kSwitcherNodeClassName, kAnimNodeClassName);
        return 0;
    }
    CopyAllocationDescriptor(&allocParams_, ParamsOrDefault(params));
    const int32_t nodes = ActorNodeCount(actor_);
    ComputeNodeLayout(&rootLayout_, switcherType, capacity, nodes);
    if (extra_.present != 0) {
        const ActorDataNode* top = actor_ != nullptr && actor_->data != nullptr ? actor_->data->root : nullptr;
        extra_.bytes = kMorphWeightBytes * int32_t(FindMorphTargetCount(top));
    }

    void* memory = bkAlloc(sizeof(PlaybackWorkspace), &allocParams_, kAllocKindObject, alignof(PlaybackWorkspace),
                           kUnknownFile, 0);
    if (memory == nullptr)
        return 0;  // the memory manager has said why
    workspace_ = new (memory) PlaybackWorkspace(allocParams_);
    context_ = workspace_->CreateContext(&allocParams_);
    if (context_ == nullptr ||
        context_->Init(&config_, nodes, 0, channelLayout_, &extra_, &allocParams_) == 0) {
        bkMessage("CQAnimQueuePlayer::Start: the playback memory could not be set aside\n");
        workspace_->~PlaybackWorkspace();
        bkFree(workspace_, 1);
        workspace_ = nullptr;
        context_ = nullptr;
        return 0;
    }
    workspace_->Init();
    context_->rootMotion = 1;

    CQPlaybackGraphNode* node = CreatePlaybackNode(&rootLayout_, context_->NodeAllocator(), kPlaybackMaskMode);
    root_ = dynamic_cast<CQPlaybackGraphNodeSwitcher*>(node);
    if (root_ == nullptr) {
        bkMessage("CQAnimQueuePlayer::Start: no queue node for %d children\n", capacity);
        if (node != nullptr)
            DestroyTree(node, context_->NodeAllocator());
        workspace_->ReleaseContext();
        workspace_->~PlaybackWorkspace();
        bkFree(workspace_, 1);
        workspace_ = nullptr;
        context_ = nullptr;
        return 0;
    }
    running_ = 1;
    nodeContext_.provider = &context_->provider;
    nodeContext_.listA = &context_->nodeListA;
    nodeContext_.listB = &context_->nodeListB;
    listeners_.lists[0] = &context_->timeListeners;
    listeners_.lists[1] = &context_->eventListeners;
    listeners_.lists[2] = nullptr;
    RegisterWithProvider(root_, nodeContext_);
    root_->owner = this;
    root_->ownerWord = &ownerWord_;
    root_->AttachListeners(listeners_);
    root_->SetSnapshotReservation(snapshotReservation, controller.snapshotEnabled);
    root_->name = kAnimQueueRootName;
    root_->controller = &controller;
    context_->root = root_;
    CQPlaybackGraphNodeSnapshot* snapshot = ContextSnapshot(context_);
    if (controller.snapshotEnabled != 0 && snapshot != nullptr) {
        controller.snapshot = snapshot;
        root_->snapshotRecord = snapshot;
    }
    ComputeNodeLayout(&childLayout_, animType_, 0, nodes);

    if (started_ != nullptr)
        started_(user_);
    QueueUpdate(&workspace_->eventRecords, SpawnArgs(), 0, 0.0f);
    return 1;
}

void CQAnimQueuePlayer::LetGoOfSnapshotChild()
{
    // The snapshot slot's nodes belong to the context's snapshot object: they leave the queue
    // before its children are released, never with them.
    if (root_ != nullptr && root_->snapshotChild != nullptr)
        controller.OnChildRemoved(root_, root_->snapshotChild, context_->NodeAllocator());
}

void CQAnimQueuePlayer::Stop()
{
    if (running_ == 0)
        return;
    LetGoOfSnapshotChild();
    controller.Reset();
    controller.snapshot = nullptr;
    ReleaseRootNode(context_, root_);
    root_ = nullptr;
    if (stopped_ != nullptr)
        stopped_(user_);
    context_ = nullptr;
    workspace_->ReleaseContext();
    workspace_->~PlaybackWorkspace();
    bkFree(workspace_, 1);
    workspace_ = nullptr;
    running_ = 0;
}

PlaybackNodeLink* CQAnimQueuePlayer::PlayAnim(const ActorAnim* animation, int32_t playMode, int32_t kind,
                                              float startPhase, float speed, int32_t repeatCount, const char* name,
                                              float blendSeconds)
{
    if (running_ == 0 || root_ == nullptr)
        return nullptr;
    PlaybackNodeLink* link = controller.Push(root_, &childLayout_, name, kind, blendSeconds, nodeContext_,
                                             context_->NodeAllocator());
    if (link == nullptr || link->child == nullptr)
        return link;
    auto* anim = dynamic_cast<CQPlaybackGraphNodeAnim*>(link->child);
    if (anim != nullptr) {
        AnimPlayRequest request{};
        request.animation = animation;
        request.playMode = playMode;
        request.startPhase = startPhase;
        request.speed = speed;
        request.repeatCount = repeatCount;
        anim->StartPlay(request, nullptr, 0, nullptr);
        RegisterWithProvider(anim, nodeContext_);
        anim->AttachListeners(listeners_);
    }
    if (kind != 0)
        SetTransitionBits(link->child, kTransitionQueued);
    return link;
}

void CQAnimQueuePlayer::StopAll()
{
    if (running_ == 0 || root_ == nullptr)
        return;
    controller.Reset();
    LetGoOfSnapshotChild();
    StopAndReleaseChildren(root_, context_->NodeAllocator());
}

void CQAnimQueuePlayer::QueueUpdate(CQArray<AnimEventRecord>* records, const QueueSpawnArgs& spawn, int eventsOff,
                                    float timeStep)
{
    lastPasses_ = 0;
    if (root_ == nullptr || context_ == nullptr)
        return;
    BeginContextSnapshotUpdate(context_);
    context_->provider.handedOut = 0;
    if (records != nullptr)
        records->Clear();

    // Children that end at once must not spin the update: one pass per child the queue can
    // hold, plus the first.
    const int32_t maxPasses = rootLayout_.childCount + 1;
    float weight = 1.0f;
    CQPlaybackGraphNode* node = root_;
    while (node != nullptr && weight > 0.0f && lastPasses_ < maxPasses) {
        UpdatePlaybackTree(node, context_, actor_, eventsOff, timeStep, weight, records);
        ++lastPasses_;
        CQPlaybackGraphNode* next = nullptr;
        // The rest is a part of this pass's step, which was itself a part of the whole one.
        weight *= controller.Step(root_, spawn, &next);
        node = next;
    }

    if (records != nullptr)
        DeliverActorEvents(records, actor_);
    ClearEvaluatedWalk(root_, context_);
    // As after a graph's update: without the mask pass the root's mask lets no bone through,
    // and writing its pose would put every node back to the first animation's start.
    if (kPlaybackMaskMode == 1) {
        ++context_->playbackStamp;
        RunBoneMaskPass(root_, context_->actorNodeCount, uint32_t(context_->playbackStamp));
    }
    EndContextSnapshotUpdate(context_);
}

int CQAnimQueuePlayer::PreUpdate()
{
    if (running_ == 0 || !Active())
        return 1;
    context_->posePending = 1;
    return 1;
}

int CQAnimQueuePlayer::Update(float timeStep)
{
    if (running_ == 0)
        return 1;
    const float t = SnapTimeStep(timeStep);
    if (Active())
        QueueUpdate(&workspace_->eventRecords, SpawnArgs(), 0, t);
    return 1;
}

int CQAnimQueuePlayer::UpdateTime(float timeStep)
{
    if (running_ == 0)
        return 1;
    const float t = SnapTimeStep(timeStep);
    if (!Active())
        return 1;
    if (root_ == nullptr) {
        WriteRestPoseToActor(actor_);
        return 1;
    }
    EvaluateWalk(root_, context_, actor_);
    actor_->lastStep = t;
    return 1;
}

int CQAnimQueuePlayer::WritePose()
{
    if (running_ == 0 || root_ == nullptr) {
        if (actor_ != nullptr)
            bUpdateActorNodes(actor_);
        return 1;
    }
    if (context_->posePending == 0)
        return 1;
    // The root is the node whose pose is written: once it is evaluated nothing is pending.
    EvaluateWalk(root_, context_, actor_);
    if (!root_->Evaluated())
        return 1;
    context_->posePending = 0;
    WriteNodePose(root_, actor_, context_->rootMotion);
    if (averageRootMotion != nullptr)
        averageRootMotion(actorInstance_);
    root_->PoseWritten();
    return 1;
}

void CQAnimQueuePlayer::AfterPose()
{
    if (flagsWord_ == nullptr)
        return;
    if (running_ == 0 || context_ == nullptr || context_->posePending == 0)
        *flagsWord_ |= kAnimQueueNoPosePending;
}
