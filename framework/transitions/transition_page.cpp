#include "framework/transitions/transition_page.h"

#include "framework/actions/action_list_runner.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/transitions/transition.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

template <class Step>
constexpr uint32_t kListOf = 0;
template <>
constexpr uint32_t kListOf<TransitionBeganMessage> = kTransitionListStarted;
template <>
constexpr uint32_t kListOf<TransitionCoveredMessage> = kTransitionListDisplayed;
template <>
constexpr uint32_t kListOf<TransitionStoppedMessage> = kTransitionListReady;
template <>
constexpr uint32_t kListOf<TransitionExitingMessage> = kTransitionListLeaving;
template <>
constexpr uint32_t kListOf<TransitionFinishingMessage> = kTransitionListHidden;
template <>
constexpr uint32_t kListOf<TransitionEndedMessage> = kTransitionListFinished;

} // namespace

MenuPage_TransitionPage::MenuPage_TransitionPage(CQWorldNode* owner) : MenuPage(owner) {}

MenuPage_TransitionPage::~MenuPage_TransitionPage()
{
    LeaveTransitions();
}

uint32_t MenuPage_TransitionPage::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_TransitionPage::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void MenuPage_TransitionPage::RegisterEventListener()
{
    MenuPage::RegisterEventListener();
    if (listener == nullptr || joined_)
        return;
    listener->AddHandler(TransitionBeganMessage::TypeId(), &OnStep<TransitionBeganMessage>, this);
    listener->AddHandler(TransitionCoveredMessage::TypeId(), &OnStep<TransitionCoveredMessage>, this);
    listener->AddHandler(TransitionStoppedMessage::TypeId(), &OnStep<TransitionStoppedMessage>, this);
    listener->AddHandler(TransitionExitingMessage::TypeId(), &OnStep<TransitionExitingMessage>, this);
    listener->AddHandler(TransitionFinishingMessage::TypeId(), &OnStep<TransitionFinishingMessage>, this);
    listener->AddHandler(TransitionEndedMessage::TypeId(), &OnStep<TransitionEndedMessage>, this);
    AddFrameworkEventListener(EventSourceTransitions, listener, 0);
    joined_ = true;
}

void MenuPage_TransitionPage::LeaveTransitions()
{
    if (joined_ && listener != nullptr)
        RemoveFrameworkEventListener(EventSourceTransitions, listener);
    joined_ = false;
}

void MenuPage_TransitionPage::Shutdown()
{
    // The base deletes the listener, which must not stay on the transitions' source.
    LeaveTransitions();
    MenuPage::Shutdown();
}

CQActionListEntry* MenuPage_TransitionPage::StepList(uint32_t index) const
{
    if (index >= 6)
        return nullptr;
    const uint8_t* field = FindFrameworkField(Data(), kTransitionPageListKeys[index]);
    return field != nullptr ? *reinterpret_cast<CQActionListEntry* const*>(field) : nullptr;
}

void MenuPage_TransitionPage::WithdrawActionLists(CActionListRunner* releaser)
{
    MenuPage::WithdrawActionLists(releaser);
    if (releaser == nullptr)
        return;
    for (uint32_t i = 0; i < 6; ++i)
        if (CQActionListEntry* list = StepList(i))
            releaser->Withdraw(list);
}

void MenuPage_TransitionPage::RunStep(const korvex::framework::transition::CTransition* transition, uint32_t index)
{
    if (transition == nullptr || uint32_t(transition->GetPageId()) != pageId || runner == nullptr)
        return;
    CQActionListEntry* list = StepList(index);
    if (list == nullptr)
        return;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    runner->Run(list, context, 0);
}

template <class Step>
void MenuPage_TransitionPage::OnStep(const Delegate* message, void* context)
{
    static_cast<MenuPage_TransitionPage*>(context)->RunStep(static_cast<const Step*>(message)->transition,
                                                            kListOf<Step>);
}

} // namespace korvex::framework::menu
