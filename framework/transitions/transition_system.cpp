#include "framework/transitions/transition_system.h"

#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/transitions/transition.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

using korvex::framework::transition::CTransition;
using korvex::framework::transition::kTransitionDataClass;

namespace {

TransitionSystem* g_liveTransitionSystem = nullptr;

// The sources the system's listener joins, in the order it joins them.
constexpr int32_t kListenedSources[] = {EventSourceTransitions, EventSourceUsers, EventSourceSuspend,
                                        EventSourceModeChanges, EventSourceFlow};

// The step of the boot's stack build after which the transitions are bound.
constexpr int32_t kBindStep = 3;

// The node's kind-31 behaviour when it is a transition.
CTransition* TransitionOf(CQWorldNode* node)
{
    return dynamic_cast<CTransition*>(node->GetBehaviour(kBehaviourKindRefPoint));
}

} // namespace

TransitionSystem* GetTransitionSystem()
{
    return g_liveTransitionSystem;
}

void SetTransitionSystem(TransitionSystem* system)
{
    g_liveTransitionSystem = system;
}

void MarkModeChange()
{
    if (g_liveTransitionSystem != nullptr && g_liveTransitionSystem->Current() != nullptr)
        g_liveTransitionSystem->Current()->MarkModeChange();
}

TransitionSystem::TransitionSystem(FrameworkMode* owner)
    : FrameworkSystem(owner), transitions_(*GetFrameworkAllocParams(kFrameworkAllocTransitions))
{
}

TransitionSystem::~TransitionSystem()
{
    if (listener_ != nullptr) {
        for (int32_t source : kListenedSources)
            RemoveFrameworkEventListener(source, listener_);
        delete listener_;
        listener_ = nullptr;
    }
    // The transitions are not touched: their nodes may have gone with the world already. A
    // system made anew binds them to its own private source when it is initialised.
    delete menuEvents_;
    menuEvents_ = nullptr;
    DiscardQueue();
    current_ = nullptr;
    transitions_.Clear();
    transitions_.Reserve(0);
    if (g_liveTransitionSystem == this)
        g_liveTransitionSystem = nullptr;
}

void TransitionSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    if (sectorList == nullptr || sectorList->count == 0)
        return;
    CollectTransitions(mainSector);
    for (uint32_t i = 0; i < transitions_.Count(); ++i)
        transitions_[i]->Initialise(sectorList);

    const AllocParams* params = GetFrameworkAllocParams(kFrameworkAllocTransitions);
    listener_ = new CMessageDispatcher(kListenerHandlers, params, 0);
    for (int32_t source : kListenedSources)
        AddFrameworkEventListener(source, listener_, 0);
    listener_->AddHandler(UserKickedMessage::TypeId(), &OnUserKicked, this);
    listener_->AddHandler(ExitGameMessage::TypeId(), &OnExitGame, this);
    listener_->AddHandler(TransitionRequestMessage::TypeId(), &OnRequest, this);
    listener_->AddHandler(ModeChangeDoneMessage::TypeId(), &OnModeChangeDone, this);
    listener_->AddHandler(TransitionExitMessage::TypeId(), &OnExitRequest, this);
    listener_->AddHandler(TransitionFinishingMessage::TypeId(), &OnFinishing, this);
    listener_->AddHandler(TransitionEndedMessage::TypeId(), &OnEnded, this);
    listener_->AddHandler(ModeStepMessage::TypeId(), &OnModeStep, this);
    listener_->AddHandler(FrameworkShutdownMessage::TypeId(), &OnShutdown, this);

    menuEvents_ = new FrameworkEventSource(kMenuEventsCapacity, *params);
    menuSystem_ = GetMenuSystemPort().Create(Owner(), sectorList, menuEvents_, kFrameworkAllocTransitions,
                                             kMenuSetName, kMenuPriority);
}

void TransitionSystem::CollectTransitions(CQSector* mainSector)
{
    if (mainSector == nullptr)
        return;
    CQWorldNode* first = FindNodeInSubtree(mainSector, nullptr, kTransitionDataClass, 0, 1);
    if (first == nullptr)
        return;
    // Two passes over the ring of siblings: count and reserve, then append.
    uint32_t count = 0;
    CQWorldNode* node = first;
    do {
        if (node->IsOfClass(kTransitionDataClass, 0) && TransitionOf(node) != nullptr)
            ++count;
        node = node->NextSibling().Resolve();
    } while (node != nullptr && node != first);
    transitions_.Reserve(count);
    node = first;
    do {
        if (node->IsOfClass(kTransitionDataClass, 0)) {
            if (CTransition* transition = TransitionOf(node))
                transitions_.PushBack(transition);
            else
                bkMessage("TransitionSystem::Initialise: transition node 0x%08x has no transition; skipped\n",
                          unsigned(node->NameHash()));
        }
        node = node->NextSibling().Resolve();
    } while (node != nullptr && node != first);
}

void TransitionSystem::Update()
{
    if (current_ != nullptr)
        current_->OnSectorUpdate();
    if (menuSystem_ != nullptr)
        GetMenuSystemPort().Update(menuSystem_);
}

bool TransitionSystem::HasTransitionOfType(int32_t transitionType) const
{
    for (uint32_t i = 0; i < transitions_.Count(); ++i)
        if (transitions_[i]->GetTransitionType() == transitionType)
            return true;
    return false;
}

bool TransitionSystem::Start(int32_t transitionType, CUser* user, int32_t)
{
    CTransition* selected = nullptr;
    for (uint32_t i = 0; i < transitions_.Count(); ++i)
        if (transitions_[i]->GetTransitionType() == transitionType)
            selected = transitions_[i];
    if (selected == nullptr) {
        bkMessage("TransitionSystem::Start: no transition of type %d; the request runs without one\n",
                  int(transitionType));
        return false;
    }
    if (current_ != nullptr) {
        if (queueCount_ < kQueueCapacity) {
            queue_[queueCount_].user = user;
            queue_[queueCount_].transition = selected;
            ++queueCount_;
        }
        if (current_->active != 0 && current_->state != CTransition::kStateFinishing)
            return true;
        current_->FinishNow();
        // FinishNow ends it through TransitionEndedMessage; one that was not finishing is
        // forgotten here so the front entry still starts.
        current_ = nullptr;
        if (queueCount_ == 0)
            return true;
        const QueuedRequest front = TakeFront();
        selected = front.transition;
        user = front.user;
    }
    SendFrameworkEvent(EventSourceTransitions, TransitionStartingMessage());
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageInTransition));
    current_ = selected;
    selected->Start(user);
    return true;
}

void TransitionSystem::OnPackageEvent(int event, void* package)
{
    for (uint32_t i = 0; i < transitions_.Count(); ++i)
        transitions_[i]->OnPackageEvent(event, package);
}

void TransitionSystem::BindTransitions()
{
    FrameworkEventSource* source = GetFrameworkEventSource(EventSourceTransitions);
    for (uint32_t i = 0; i < transitions_.Count(); ++i)
        transitions_[i]->Bind(source, menuEvents_);
    bound_ = true;
}

void TransitionSystem::DiscardQueue()
{
    for (uint32_t i = 0; i < kQueueCapacity; ++i)
        queue_[i] = QueuedRequest{};
    queueCount_ = 0;
}

TransitionSystem::QueuedRequest TransitionSystem::TakeFront()
{
    const QueuedRequest front = queue_[0];
    for (uint32_t i = 1; i < queueCount_; ++i)
        queue_[i - 1] = queue_[i];
    --queueCount_;
    queue_[queueCount_] = QueuedRequest{};
    return front;
}

void TransitionSystem::OnUserKicked(const Delegate*, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    self->DiscardQueue();
    if (self->current_ != nullptr)
        self->current_->MarkWorkDone();
}

void TransitionSystem::OnExitGame(const Delegate*, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    if (self->current_ == nullptr || self->runningGame_ == nullptr || !self->runningGame_())
        return;
    self->DiscardQueue();
    self->current_->MarkWorkDone();
}

void TransitionSystem::OnRequest(const Delegate* message, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    const auto* request = static_cast<const TransitionRequestMessage*>(message);
    self->Start(request->kind, request->user, request->value2);
}

void TransitionSystem::OnModeChangeDone(const Delegate*, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    if (self->current_ != nullptr)
        self->current_->Stop();
}

void TransitionSystem::OnExitRequest(const Delegate*, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    if (self->current_ != nullptr)
        self->current_->Exit();
}

void TransitionSystem::OnFinishing(const Delegate*, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    if (self->queueCount_ == 0) {
        SendFrameworkEvent(EventSourceTransitions, TransitionIdleMessage());
        return;
    }
    if (self->current_ != nullptr)
        self->current_->FinishNow();
    const QueuedRequest front = self->TakeFront();
    self->current_ = front.transition;
    front.transition->Start(front.user);
}

void TransitionSystem::OnEnded(const Delegate* message, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    // Only the current transition's end clears it: the one that ends while the queued one
    // takes its place must not take the new one with it.
    const auto* ended = static_cast<const TransitionEndedMessage*>(message);
    if (ended->transition == self->current_)
        self->current_ = nullptr;
}

void TransitionSystem::OnModeStep(const Delegate* message, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    const auto* step = static_cast<const ModeStepMessage*>(message);
    if (step->target == kChangeTargetBoot && step->step == kBindStep)
        self->BindTransitions();
}

void TransitionSystem::OnShutdown(const Delegate*, void* context)
{
    auto* self = static_cast<TransitionSystem*>(context);
    if (self->menuSystem_ != nullptr)
        GetMenuSystemPort().Destroy(self->menuSystem_);
    self->menuSystem_ = nullptr;
}
