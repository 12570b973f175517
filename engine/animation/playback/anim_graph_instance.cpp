#include "engine/animation/playback/anim_graph_instance.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/morph_weights.h"
#include "engine/animation/playback/anim_graph_creation.h"
#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/playback_nodes.h"
#include "engine/animation/playback/pose_sampling.h"
#include "maths/transform.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <new>

namespace {

constexpr char kUnknownFile[] = "Unknown";
constexpr int32_t kExtraPresentAtConstruction = 2;
constexpr int32_t kMorphWeightBytes = 4;

const AllocParams* ParamsOrDefault(const AllocParams* params)
{
    return params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
}

const ActorData* ActorDataOf(const Actor* actor)
{
    return actor != nullptr ? actor->data : nullptr;
}

constexpr int16_t kAnimGraphResourceType = 22;

} // namespace

CQAnimGraphInstance::CQAnimGraphInstance(const AllocParams* params)
    : recorder_(*ParamsOrDefault(params))
{
    CopyAllocationDescriptor(&allocParams_, ParamsOrDefault(params));
    ResetState();
}

CQAnimGraphInstance::~CQAnimGraphInstance()
{
    Stop();
    ResetState();
}

void CQAnimGraphInstance::ResetState()
{
    running_ = 0;
    topDefinition_ = nullptr;
    topGraph_ = nullptr;
    recordGraph_ = nullptr;
    currentGraph_ = nullptr;
    topWorkspace_ = nullptr;
    recordWorkspace_ = nullptr;
    binding_ = AnimGraphActorBinding{};
    binding_.instance = this;
    currentEvent_ = nullptr;
    user_ = nullptr;
    started_ = nullptr;
    stopped_ = nullptr;
    config_ = AnimGraphPlaybackConfig();
    buildFlag_ = kAnimGraphBuildTableFlag;
    channelLayout_ = nullptr;
    extra_.present = kExtraPresentAtConstruction;
    extra_.bytes = 0;
    postedTextUsed_ = 0;
    transformPosted_ = 0;
}

void CQAnimGraphInstance::Bind(Actor* actor, uint32_t* flagsWord, const void* animationSet, void* actorInstance,
                               uint32_t word)
{
    binding_.actor = actor;
    binding_.flagsWord = flagsWord;
    binding_.animationSet = animationSet;
    binding_.actorInstance = actorInstance;
    binding_.word = word;
}

void CQAnimGraphInstance::SetUserCallbacks(void* user, AnimGraphCallback started, AnimGraphCallback stopped)
{
    user_ = user;
    started_ = started;
    stopped_ = stopped;
}

bool CQAnimGraphInstance::Active() const
{
    return binding_.actor != nullptr && binding_.flagsWord != nullptr &&
           (*binding_.flagsWord & kAnimGraphOwnerActive) != 0;
}

bool CQAnimGraphInstance::HasTop() const
{
    return currentGraph_ != nullptr && currentGraph_->top != nullptr;
}

PlaybackContext* CQAnimGraphInstance::Context() const
{
    return topWorkspace_ != nullptr ? topWorkspace_->context : nullptr;
}

int CQAnimGraphInstance::PreUpdate()
{
    if (running_ == 0 || !Active())
        return 1;
    // The event listeners are handed the actor with every collection they make, so they need
    // no word of it beforehand.
    if (PlaybackContext* context = Context())
        context->posePending = 1;
    return 1;
}

int CQAnimGraphInstance::UpdateTime(float timeStep)
{
    if (running_ == 0)
        return 1;
    float t = SnapTimeStep(timeStep);
    if (!Active())
        return 1;
    if (!HasTop()) {
        WriteRestPoseToActor(binding_.actor);
        return 1;
    }
    CQPlaybackGraphNode* top = currentGraph_->top->playbackNode;
    if (top != nullptr)
        EvaluateWalk(top, currentGraph_->context, binding_.actor);
    if (RecorderMode() == kRecorderReplaying)
        t = ReplayStep();
    binding_.actor->lastStep = t;
    return 1;
}

int CQAnimGraphInstance::WritePose()
{
    if (running_ == 0 || !HasTop()) {
        if (binding_.actor != nullptr)
            bUpdateActorNodes(binding_.actor);
        return 1;
    }
    PlaybackContext* context = currentGraph_->context;
    if (context == nullptr || context->posePending == 0)
        return 1;
    CQPlaybackGraphNode* top = currentGraph_->top->playbackNode;
    CQPlaybackGraphNode* current = currentGraph_->current;
    if (top != nullptr) {
        EvaluateWalk(top, context, binding_.actor);
        if (current == top && top->Evaluated())
            context->posePending = 0;
    }
    if (current == nullptr || !current->Evaluated() || binding_.actor == nullptr)
        return 1;
    WriteNodePose(current, binding_.actor, context->rootMotion);
    if (context->posePending == 0) {
        if (averageRootMotion != nullptr)
            averageRootMotion(binding_.actorInstance);
        current->PoseWritten();
    }
    return 1;
}

void CQAnimGraphInstance::AfterPose()
{
    if (binding_.flagsWord == nullptr)
        return;
    const PlaybackContext* context = HasTop() ? currentGraph_->context : nullptr;
    if (running_ == 0 || context == nullptr || context->posePending == 0)
        *binding_.flagsWord |= kAnimGraphNoPosePending;
}

void CQAnimGraphInstance::PostEvent(const char* name)
{
    if (running_ == 0 || name == nullptr || currentGraph_ == nullptr || currentGraph_->postedEvents == nullptr)
        return;
    CQArray<const char*>* posted = currentGraph_->postedEvents;
    if (int32_t(posted->Count()) >= kAnimGraphPostedNamesMax)
        return;
    const size_t length = std::strlen(name) + 1;
    if (length > size_t(kAnimGraphPostedTextBytes - postedTextUsed_)) {
        bkMessage("CQAnimGraphInstance::PostEvent: no room for \"%.32s\" before the next update\n", name);
        return;
    }
    char* copy = postedText_ + postedTextUsed_;
    std::memcpy(copy, name, length);
    postedTextUsed_ += int32_t(length);
    posted->PushBack(copy);
}

void CQAnimGraphInstance::SendEvent(const char* name)
{
    if (RecorderMode() != kRecorderReplaying)
        PostEvent(name);
}

void CQAnimGraphInstance::PostTransform(const Vector3& position, const Quaternion& orientation, const Vector3& scale)
{
    if (running_ == 0)
        return;
    postedTransform_ = AnimGraphTransformMessage{position, orientation, scale};
    transformPosted_ = 1;
}

void CQAnimGraphInstance::SetPlaybackLimits(int32_t nodeSlots, int32_t nodeSlotBytes, int32_t poseBuffers)
{
    if (nodeSlots > 0)
        config_.nodeSlots = nodeSlots;
    if (nodeSlotBytes > 0)
        config_.nodeSlotBytes = nodeSlotBytes;
    if (poseBuffers > 0)
        config_.poseBuffers = poseBuffers;
}

namespace {

void DeliverTransform(const AnimGraphRuntime* graph, const AnimGraphTransformMessage& message)
{
    for (uint32_t l = 0; l < graph->layerInstances.Count(); ++l) {
        const AnimGraphLayerInstance* layer = graph->layerInstances[l];
        for (uint32_t i = 0; layer != nullptr && i < layer->nodes.Count(); ++i)
            if (DesignerGraphNode* node = layer->nodes[i])
                node->ReceiveTransform(message);
    }
}

} // namespace

void CQAnimGraphInstance::SetRootMotion(int32_t flag)
{
    if (running_ != 0 && Context() != nullptr)
        Context()->rootMotion = flag;
}

void CQAnimGraphInstance::SetCurrentNode(DesignerGraphNode* node)
{
    if (running_ == 0 || currentGraph_ == nullptr)
        return;
    currentGraph_->current = node != nullptr ? node->playbackNode : nullptr;
}

void CQAnimGraphInstance::ResetCurrentNode()
{
    if (running_ == 0 || !HasTop())
        return;
    currentGraph_->current = currentGraph_->top->playbackNode;
}


// --- start and stop ----------------------------------------------------------------------------

AnimGraphDefinition* CQAnimGraphInstance::BuildDefinition(const bkResource* resource, const char* name,
                                                          int32_t recordFlag)
{
    void* memory = bkAlloc(sizeof(AnimGraphDefinition), &allocParams_, kAllocKindObject,
                           alignof(AnimGraphDefinition), kUnknownFile, 0);
    if (memory == nullptr)
        return nullptr;  // the memory manager has said why
    auto* definition = new (memory) AnimGraphDefinition();
    if (definition->Build(resource, ActorDataOf(binding_.actor), name, buildFlag_, recordFlag, &allocParams_) == 0) {
        DestroyDefinition(definition);
        return nullptr;
    }
    definitions_.PushBack(definition);
    return definition;
}

void CQAnimGraphInstance::DestroyDefinition(AnimGraphDefinition* definition)
{
    if (definition == nullptr)
        return;
    definitions_.RemoveValue(definition);
    definition->~AnimGraphDefinition();
    bkFree(definition, 1);
}

PlaybackWorkspace* CQAnimGraphInstance::CreateWorkspace(const AnimGraphDefinition* definition)
{
    void* memory = bkAlloc(sizeof(PlaybackWorkspace), &allocParams_, kAllocKindObject, alignof(PlaybackWorkspace),
                           kUnknownFile, 0);
    if (memory == nullptr)
        return nullptr;
    auto* workspace = new (memory) PlaybackWorkspace(allocParams_);
    PlaybackContext* context = workspace->CreateContext(&allocParams_);
    if (context == nullptr || context->Init(&config_, definition->actorNodeCount, 0, channelLayout_, &extra_,
                                            &allocParams_) == 0) {
        bkMessage("CQAnimGraphInstance::Start: the playback memory could not be set aside\n");
        DestroyWorkspace(workspace);
        return nullptr;
    }
    workspace->Init();
    return workspace;
}

void CQAnimGraphInstance::DestroyWorkspace(PlaybackWorkspace* workspace)
{
    if (workspace == nullptr)
        return;
    workspace->ReleaseContext();
    workspace->~PlaybackWorkspace();
    bkFree(workspace, 1);
}

AnimGraphRuntime* CQAnimGraphInstance::CreateGraph(AnimGraphDefinition* definition, PlaybackWorkspace* workspace)
{
    AnimGraphRuntime* graph =
        CreateRuntimeGraph(OwnerContext(), definition, binding_.actor, WorkspaceListsOf(workspace), &allocParams_);
    if (graph == nullptr)
        return nullptr;
    graph->LinkInto(&workspace->graphs);
    ConnectGraph(OwnerContext(), graph, definition);
    return graph;
}

AnimGraphRuntime* CQAnimGraphInstance::FindGraphOf(PlaybackWorkspace* workspace,
                                                   const AnimGraphDefinition* definition) const
{
    return workspace != nullptr ? FindRuntimeOfDefinition(&workspace->graphs, definition) : nullptr;
}

uint32_t CQAnimGraphInstance::Start(const bkResource* graphResource, int32_t recordFlag)
{
    if (graphResource == nullptr)
        return 0;
    if (running_ != 0)
        Stop();
    if (extra_.present != 0) {
        const ActorData* data = ActorDataOf(binding_.actor);
        extra_.bytes = kMorphWeightBytes * int32_t(FindMorphTargetCount(data != nullptr ? data->root : nullptr));
    }

    topDefinition_ = BuildDefinition(graphResource, kAnimGraphTopLevelName, recordFlag);
    if (topDefinition_ == nullptr)
        return 0;
    topWorkspace_ = CreateWorkspace(topDefinition_);
    if (topWorkspace_ != nullptr)
        topGraph_ = CreateGraph(topDefinition_, topWorkspace_);
    if (topGraph_ == nullptr) {
        bkMessage("CQAnimGraphInstance::Start: the graph could not be created\n");
        DestroyWorkspace(topWorkspace_);
        topWorkspace_ = nullptr;
        DestroyDefinition(topDefinition_);
        topDefinition_ = nullptr;
        return 0;
    }
    running_ = 1;
    currentGraph_ = topGraph_;
    postedTextUsed_ = 0;
    transformPosted_ = 0;
    currentEvent_ = nullptr;
    if (recordFlag != 0)
        recorder_.mode = kRecorderRecording;
    if (started_ != nullptr)
        started_(user_);
    StartDesignerNode(topGraph_->context, topGraph_->top);
    topGraph_->Update(binding_.actor, 0, 0.0f);
    postedTextUsed_ = 0;

    if (recordFlag != 0) {
        recordWorkspace_ = CreateWorkspace(topDefinition_);
        if (recordWorkspace_ != nullptr)
            recordGraph_ = CreateGraph(topDefinition_, recordWorkspace_);
        if (recordGraph_ == nullptr) {
            // Plays on without a recording.
            bkMessage("CQAnimGraphInstance::Start: no memory for the recording pair; not recording\n");
            DestroyWorkspace(recordWorkspace_);
            recordWorkspace_ = nullptr;
            recorder_.mode = kRecorderOff;
        } else {
            StartDesignerNode(recordGraph_->context, recordGraph_->top);
            if (recorder_.BuildStateCaptures(*topDefinition_) == 0)
                bkMessage("CQAnimGraphInstance::Start: no memory for the state captures; states not recorded\n");
            RecordOwnerPlacement();
        }
    }
    currentGraph_ = topGraph_;
    if (binding_.flagsWord == nullptr)
        return kAnimGraphOwnerActive;
    *binding_.flagsWord |= kAnimGraphOwnerActive;
    return *binding_.flagsWord;
}

void CQAnimGraphInstance::StopPair(PlaybackWorkspace* workspace, AnimGraphRuntime* graph, bool callStopped)
{
    if (workspace == nullptr)
        return;
    if (graph != nullptr)
        StopDesignerNode(workspace->context, graph->top);
    if (callStopped && stopped_ != nullptr)
        stopped_(user_);
    // Every graph of the workspace goes, those AddGraph put there included.
    PlaybackFilterRing* head = &workspace->graphs;
    while (head->next != nullptr && head->next != head) {
        AnimGraphRuntime* each = AnimGraphRuntime::FromLink(head->next);
        each->Unlink();
        DestroyRuntimeGraph(each, const_cast<AnimGraphDefinition*>(each->definition), OwnerContext());
    }
    DestroyWorkspace(workspace);
}

void CQAnimGraphInstance::Stop()
{
    if (running_ == 0)
        return;
    StopPair(topWorkspace_, topGraph_, true);
    topWorkspace_ = nullptr;
    topGraph_ = nullptr;
    if (recordWorkspace_ != nullptr) {
        recorder_.ReleaseStateCaptures();
        recorder_.Reset();
        StopPair(recordWorkspace_, recordGraph_, false);
        recordWorkspace_ = nullptr;
        recordGraph_ = nullptr;
    }
    recorder_.mode = kRecorderOff;
    while (definitions_.Count() > 0)
        DestroyDefinition(definitions_[definitions_.Count() - 1]);
    topDefinition_ = nullptr;
    currentGraph_ = nullptr;
    currentEvent_ = nullptr;
    postedTextUsed_ = 0;
    if (binding_.flagsWord != nullptr)
        *binding_.flagsWord &= ~kAnimGraphOwnerActive;
    running_ = 0;
}

// --- per frame ---------------------------------------------------------------------------------

int32_t CQAnimGraphInstance::RecorderMode() const
{
    return recorder_.mode;
}

float CQAnimGraphInstance::ReplayStep() const
{
    return recorder_.currentFrame != nullptr ? recorder_.currentFrame->timeStep : 0.0f;
}

int CQAnimGraphInstance::Update(float timeStep)
{
    if (running_ == 0)
        return 1;
    const float t = SnapTimeStep(timeStep);
    if (!Active() || !HasTop())
        return 1;
    if (transformPosted_ != 0) {
        transformPosted_ = 0;
        DeliverTransform(currentGraph_, postedTransform_);
    }
    if (recorder_.mode == kRecorderRecording)
        recorder_.RecordFrame(topGraph_, t);
    if (recorder_.mode == kRecorderReplaying)
        recorder_.ReplayFrames(recordGraph_, binding_.actor, this);
    else
        currentGraph_->Update(binding_.actor, 0, t);
    // The posted names were used up by the update.
    postedTextUsed_ = 0;
    CQPlaybackGraphNode* top = currentGraph_->top->playbackNode;
    PlaybackContext* context = currentGraph_->context;
    if (kPlaybackMaskMode == 1 && top != nullptr && context != nullptr) {
        ++context->playbackStamp;
        RunBoneMaskPass(top, context->actorNodeCount, uint32_t(context->playbackStamp));
    }
    return 1;
}

int CQAnimGraphInstance::BeginReplay()
{
    if (running_ == 0 || recorder_.mode != kRecorderRecording || recordGraph_ == nullptr)
        return 0;
    recorder_.BeginReplay();
    currentGraph_ = recordGraph_;
    postedTextUsed_ = 0;
    return 1;
}

void CQAnimGraphInstance::ReplayPostEvent(const char* name)
{
    // The frame keeps the text for as long as the recording lives.
    CQArray<const char*>* posted = recordGraph_ != nullptr ? recordGraph_->postedEvents : nullptr;
    if (name != nullptr && posted != nullptr && int32_t(posted->Count()) < kAnimGraphPostedNamesMax)
        posted->PushBack(name);
}

void CQAnimGraphInstance::RecordOwnerPlacement()
{
    if (ownerTransform_ == nullptr)
        return;
    const float position[4] = {ownerTransform_->position.x, ownerTransform_->position.y,
                               ownerTransform_->position.z, 1.0f};
    const float orientation[4] = {ownerTransform_->rotation.x, ownerTransform_->rotation.y,
                                  ownerTransform_->rotation.z, ownerTransform_->rotation.w};
    const float scale[4] = {ownerTransform_->scale.x, ownerTransform_->scale.y, ownerTransform_->scale.z, 1.0f};
    recorder_.RecordTransform(position, orientation, scale);
}

// --- parameters and events ---------------------------------------------------------------------

void CQAnimGraphInstance::BindParameterNames(int32_t count, const char* const* names)
{
    if (running_ == 0 || topWorkspace_ == nullptr)
        return;
    PlaybackFilterRing* head = &topWorkspace_->graphs;
    for (PlaybackFilterRing* link = head->next; link != nullptr && link != head; link = link->next)
        AnimGraphRuntime::FromLink(link)->BindNames(count, names, &allocParams_);
}

float* CQAnimGraphInstance::GetParameter(int32_t index) const
{
    if (running_ == 0 || topWorkspace_ == nullptr)
        return nullptr;
    const PlaybackFilterRing* head = &topWorkspace_->graphs;
    for (PlaybackFilterRing* link = head->next; link != nullptr && link != head; link = link->next) {
        if (float* value = AnimGraphRuntime::FromLink(link)->GetParameter(index))
            return value;
    }
    return nullptr;
}

DesignerGraphNode* CQAnimGraphInstance::FindNode(int32_t index) const
{
    if (running_ == 0 || topWorkspace_ == nullptr)
        return nullptr;
    const PlaybackFilterRing* head = &topWorkspace_->graphs;
    for (PlaybackFilterRing* link = head->next; link != nullptr && link != head; link = link->next) {
        if (DesignerGraphNode* node = AnimGraphRuntime::FromLink(link)->GetBoundNode(index))
            return node;
    }
    return nullptr;
}

float* CQAnimGraphInstance::GetInputWeight(int32_t index, int32_t input) const
{
    DesignerGraphNode* node = FindNode(index);
    return node != nullptr ? node->InputWeight(input) : nullptr;
}

int32_t CQAnimGraphInstance::GetParameterEntry(int32_t index, int32_t entry) const
{
    if (running_ == 0 || topWorkspace_ == nullptr || entry < 0)
        return 0;
    const PlaybackFilterRing* head = &topWorkspace_->graphs;
    for (PlaybackFilterRing* link = head->next; link != nullptr && link != head; link = link->next) {
        DesignerGraphNode* node = AnimGraphRuntime::FromLink(link)->GetBoundNode(index);
        if (node == nullptr)
            continue;
        // The entry's integer is the first word of the slot's per-child state.
        DesignerChildLink* child = entry < node->count ? ChildLinkAt(node, entry) : nullptr;
        const auto* extra = child != nullptr ? static_cast<const DesignerInputRecord*>(child->extra) : nullptr;
        int32_t value = 0;
        if (extra != nullptr && extra->childState != nullptr)
            std::memcpy(&value, extra->childState, sizeof value);
        return value;
    }
    return 0;
}

const char* CQAnimGraphInstance::GetCurrentEventName() const
{
    return running_ != 0 ? currentEvent_ : nullptr;
}

void CQAnimGraphInstance::SetCurrentEventName(const char* name)
{
    if (running_ != 0)
        currentEvent_ = name;
}

CQAnimGraphInstance* CQAnimGraphInstance::FromOwnerContext(void* ownerContext)
{
    return ownerContext != nullptr ? static_cast<AnimGraphActorBinding*>(ownerContext)->instance : nullptr;
}

// --- graphs added by feature actions -----------------------------------------------------------

int CQAnimGraphInstance::AddGraph(uint32_t resourceHash, const char* graphName)
{
    if (running_ == 0 || resourceHash == 0 || topWorkspace_ == nullptr)
        return 0;
    const bkResource* resource = bkFindResource(resourceHash, kAnimGraphResourceType, bkGetLanguage());
    if (resource == nullptr)
        return 0;
    AnimGraphDefinition* definition = BuildDefinition(resource, graphName != nullptr ? graphName : "", 0);
    if (definition == nullptr)
        return 0;
    AnimGraphRuntime* graph = CreateGraph(definition, topWorkspace_);
    if (graph == nullptr) {
        DestroyDefinition(definition);
        return 0;
    }
    return 1;
}

void CQAnimGraphInstance::RemoveGraph(uint32_t resourceHash, const char* /*graphName*/)
{
    if (running_ == 0 || topWorkspace_ == nullptr)
        return;
    for (uint32_t i = 0; i < definitions_.Count(); ++i) {
        AnimGraphDefinition* definition = definitions_[i];
        // The top graph goes only with Stop.
        if (definition == topDefinition_ || definition->resource == nullptr ||
            definition->resource->nameHash != resourceHash)
            continue;
        AnimGraphRuntime* graph = FindGraphOf(topWorkspace_, definition);
        if (graph == nullptr)
            continue;
        graph->Unlink();
        DestroyRuntimeGraph(graph, definition, OwnerContext());
        DestroyDefinition(definition);
        return;
    }
}

int CQAnimGraphInstance::AttachGraph(uint32_t a, uint32_t b, const char* graphName)
{
    if (graphName == nullptr)
        return 0;
    for (uint32_t i = 0; i < definitions_.Count(); ++i) {
        const AnimGraphNodeKey key = definitions_[i]->FindNodeByName(graphName);
        if (key.nodeId != 0 || key.instanceKey != 0)
            return definitions_[i]->AddGroupMember(a, b, key.nodeId, key.instanceKey) >= 0 ? 1 : 0;
    }
    return 0;
}

int CQAnimGraphInstance::DetachGraph(uint32_t a, uint32_t b, const char* graphName)
{
    if (graphName == nullptr)
        return 0;
    for (uint32_t i = 0; i < definitions_.Count(); ++i) {
        const AnimGraphNodeKey key = definitions_[i]->FindNodeByName(graphName);
        if (key.nodeId != 0 || key.instanceKey != 0)
            return definitions_[i]->RemoveGroupMember(a, b, key.nodeId, key.instanceKey) >= 0 ? 1 : 0;
    }
    return 0;
}
