#include "support/transition_worlds.h"

#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/transitions/transition_system.h"
#include "maths/dispatcher.h"

#include <algorithm>

namespace test_support {

using korvex::framework::transition::CTransition;

std::vector<std::string>& TestTransitionLog()
{
    static std::vector<std::string> log;
    return log;
}

TestTransition::TestTransition(CQWorldNode* owner) : CTransition(owner) {}

std::string TestTransition::Name() const
{
    return TransitionName(this);
}

void TestTransition::Initialise(FrameworkSectorList* sectorList)
{
    TestTransitionLog().push_back(Name() + ":Initialise" + (sectorList != nullptr ? "" : " none"));
}

void TestTransition::OnPackageEvent(int, void*)
{
    ++packageEvents;
}

void TestTransition::OnBegin()
{
    TestTransitionLog().push_back(Name() + ":Begin");
}

void TestTransition::OnEnd()
{
    TestTransitionLog().push_back(Name() + ":End");
}

void TestTransition::OnStopped()
{
    TestTransitionLog().push_back(Name() + ":Stopped");
}

void TestTransition::OnExit()
{
    TestTransitionLog().push_back(Name() + ":Exit");
}

void TestTransition::OnShown()
{
    TestTransitionLog().push_back(Name() + ":Shown");
}

void TestTransition::OnFinishing()
{
    TestTransitionLog().push_back(Name() + ":Finishing");
}

void RegisterTestTransitionKind()
{
    RegisterBehaviourClass<TestTransition>(CTransition::kClassName, 0);
}

FrameworkNodeRecord TransitionNode(const std::string& name, const TransitionData& data)
{
    namespace t = korvex::framework::transition;
    FrameworkNodeRecord node;
    node.name = name;
    node.data.className = "Framework_Transition";
    node.className = CTransition::kClassName;
    node.data.values = {
        WordValue(t::kTransitionTypeKey, kPropEnum, data.type),
        FloatValue(t::kMinimumDisplayTimeKey, data.minimumDisplayTime),
        WordValue(t::kStopAtMinimumDisplayTimeKey, kPropByteBool, data.stopAtMinimumDisplayTime ? 1 : 0),
        WordValue(t::kExitWhenStoppedKey, kPropByteBool, data.exitWhenStopped ? 1 : 0),
        WordValue(t::kMenuPageKey, kPropEnum, data.menuPage),
        WordValue(t::kFadeTransitionKey, kPropByteBool, data.fadeTransition ? 1 : 0),
        FloatValue(t::kFadeSpeedKey, data.fadeSpeed),
        FloatValue(t::kTransitionDelayKey, data.transitionDelay),
    };
    return node;
}

FrameworkWorldRecord TransitionWorldWith(const std::vector<FrameworkNodeRecord>& nodes)
{
    FrameworkWorldRecord world = TransitionWorld();
    for (const FrameworkNodeRecord& node : nodes)
        world.sectors[0].nodes.push_back(node);
    return world;
}

FadeServiceStandIn::FadeServiceStandIn() : listener_(std::make_unique<CMessageDispatcher>(1, nullptr, 0))
{
    listener_->AddHandler(ScreenFadeRequestMessage::TypeId(), &OnRequest, this);
}

FadeServiceStandIn::~FadeServiceStandIn()
{
    Detach();
}

bool FadeServiceStandIn::Attach()
{
    return AddFrameworkEventListener(EventSourceFades, listener_.get(), 0);
}

void FadeServiceStandIn::Detach()
{
    RemoveFrameworkEventListener(EventSourceFades, listener_.get());
}

void FadeServiceStandIn::AnswerPending()
{
    if (pending == 0)
        return;
    pending = 0;
    SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
}

void FadeServiceStandIn::OnRequest(const Delegate* message, void* context)
{
    auto* self = static_cast<FadeServiceStandIn*>(context);
    const auto* request = static_cast<const ScreenFadeRequestMessage*>(message);
    self->requests.push_back({request->direction, request->duration, request->selector});
    ++self->pending;
}

std::string TransitionName(const CTransition* transition)
{
    if (transition == nullptr)
        return "none";
    if (const TransitionSystem* system = GetTransitionSystem())
        for (uint32_t i = 0; i < system->TransitionCount(); ++i)
            if (system->TransitionAt(i) == transition)
                return "T" + std::to_string(i);
    return "T?";
}

TransitionMessageLog::TransitionMessageLog()
    : listener_(std::make_unique<CMessageDispatcher>(12, nullptr, 0)),
      menuListener_(std::make_unique<CMessageDispatcher>(2, nullptr, 0))
{
    for (DelegateTypeId type :
         {TransitionRequestMessage::TypeId(), TransitionStartingMessage::TypeId(), TransitionIdleMessage::TypeId(),
          TransitionBeganMessage::TypeId(), TransitionCoveredMessage::TypeId(), TransitionStoppedMessage::TypeId(),
          TransitionExitingMessage::TypeId(), TransitionFinishingMessage::TypeId(), TransitionEndedMessage::TypeId(),
          FrameworkStageMessage::TypeId(), ModeChangeDoneMessage::TypeId()})
        listener_->AddHandler(type, &OnMessage, this);
    menuListener_->AddHandler(MoveToPageMessage::TypeId(), &OnMessage, this);
    menuListener_->AddHandler(korvex::framework::menu::CloseMenusRequest::TypeId(), &OnMessage, this);
}

TransitionMessageLog::~TransitionMessageLog()
{
    Detach();
}

bool TransitionMessageLog::Attach()
{
    const bool joined = AddFrameworkEventListener(EventSourceTransitions, listener_.get(), 0) &&
                        AddFrameworkEventListener(EventSourceFlow, listener_.get(), 0);
    if (const TransitionSystem* system = GetTransitionSystem()) {
        menuSource_ = system->MenuEvents();
        if (menuSource_ != nullptr)
            menuSource_->AddListener(menuListener_.get(), 0);
    }
    return joined;
}

void TransitionMessageLog::Detach()
{
    RemoveFrameworkEventListener(EventSourceTransitions, listener_.get());
    RemoveFrameworkEventListener(EventSourceFlow, listener_.get());
    const TransitionSystem* system = GetTransitionSystem();
    if (menuSource_ != nullptr && system != nullptr && system->MenuEvents() == menuSource_)
        menuSource_->RemoveListener(menuListener_.get());
    menuSource_ = nullptr;
}

int64_t TransitionMessageLog::FrameOf(const std::string& text) const
{
    for (const Line& line : lines)
        if (line.text == text)
            return line.frame;
    return -1;
}

int TransitionMessageLog::Count(const std::string& text) const
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const Line& line) { return line.text == text; }));
}

std::vector<std::string> TransitionMessageLog::Texts() const
{
    std::vector<std::string> out;
    for (const Line& line : lines)
        out.push_back(line.text);
    return out;
}

void TransitionMessageLog::OnMessage(const Delegate* message, void* context)
{
    auto* self = static_cast<TransitionMessageLog*>(context);
    if (message->IsType(TransitionRequestMessage::TypeId()))
        self->Add("Request " + std::to_string(static_cast<const TransitionRequestMessage*>(message)->kind));
    else if (message->IsType(TransitionStartingMessage::TypeId()))
        self->Add("Starting");
    else if (message->IsType(TransitionIdleMessage::TypeId()))
        self->Add("Idle");
    else if (message->IsType(ModeChangeDoneMessage::TypeId()))
        self->Add("ChangeDone");
    else if (message->IsType(FrameworkStageMessage::TypeId()))
        self->Add("Stage " + std::to_string(static_cast<const FrameworkStageMessage*>(message)->stage));
    else if (message->IsType(MoveToPageMessage::TypeId()))
        self->Add("Page " + std::to_string(static_cast<const MoveToPageMessage*>(message)->page));
    else if (message->IsType(korvex::framework::menu::CloseMenusRequest::TypeId()))
        self->Add("StopMenus");
    else if (message->IsType(TransitionBeganMessage::TypeId()))
        self->Add("Began " + TransitionName(static_cast<const TransitionBeganMessage*>(message)->transition));
    else if (message->IsType(TransitionCoveredMessage::TypeId()))
        self->Add("Covered " + TransitionName(static_cast<const TransitionCoveredMessage*>(message)->transition));
    else if (message->IsType(TransitionStoppedMessage::TypeId()))
        self->Add("Stopped " + TransitionName(static_cast<const TransitionStoppedMessage*>(message)->transition));
    else if (message->IsType(TransitionExitingMessage::TypeId()))
        self->Add("Exiting " + TransitionName(static_cast<const TransitionExitingMessage*>(message)->transition));
    else if (message->IsType(TransitionFinishingMessage::TypeId()))
        self->Add("Finishing " +
                  TransitionName(static_cast<const TransitionFinishingMessage*>(message)->transition));
    else if (message->IsType(TransitionEndedMessage::TypeId()))
        self->Add("Ended " + TransitionName(static_cast<const TransitionEndedMessage*>(message)->transition));
}

} // namespace test_support
