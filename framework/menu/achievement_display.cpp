#include "framework/menu/achievement_display.h"

#include "framework/actions/action_list_runner.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "maths/dispatcher.h"

namespace korvex::framework::menu {

namespace {

constexpr uint32_t kAchievementListenerHandlers = 8;

} // namespace

MenuComponent_AchievementDisplay::MenuComponent_AchievementDisplay(CQWorldNode* node) : MenuComponent(node) {}

MenuComponent_AchievementDisplay::~MenuComponent_AchievementDisplay()
{
    if (listener_ != nullptr)
        RemoveFrameworkEventListener(EventSourceOnline, listener_.get());
}

void MenuComponent_AchievementDisplay::RunFieldList(uint32_t key)
{
    CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(Data(), key, nullptr);
    if (list == nullptr || runner == nullptr)
        return;
    const CQFrameworkActionContext context(runner, nullptr, node, nullptr, nullptr);
    runner->Run(list, context, 0);
}

void MenuComponent_AchievementDisplay::Init(MenuSystem* system, CActionListRunner* listRunner,
                                            CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent::Init(system, listRunner, source, heapId);
    listener_ = std::make_unique<CMessageDispatcher>(kAchievementListenerHandlers, nullptr, 0);
    listener_->AddHandler(AchievementsMessage::TypeId(), &OnListMessage, this);
    listener_->AddHandler(AchievementsClearedMessage::TypeId(), &OnClearedMessage, this);
    AddFrameworkEventListener(EventSourceOnline, listener_.get(), 0);
    RunFieldList(kAchievementIdleListKey);
}

void MenuComponent_AchievementDisplay::Shutdown()
{
    MenuComponent::Shutdown();
    if (listener_ != nullptr)
        RemoveFrameworkEventListener(EventSourceOnline, listener_.get());
    listener_.reset();
}

void MenuComponent_AchievementDisplay::Activate(uint8_t flags)
{
    MenuComponent::Activate(flags);
    if ((flags & 1) != 0)
        return;
    displayState_ |= kOpening;
    opening_.Start(true);
    RunFieldList(kAchievementOpenListKey);
}

void MenuComponent_AchievementDisplay::Deactivate(uint8_t flags)
{
    MenuComponent::Deactivate(flags);
    if ((flags & 1) != 0)
        return;
    closing_.Start(true);
    displayState_ = uint8_t((displayState_ | kClosing) & ~(kOpening | kListReceived));
}

void MenuComponent_AchievementDisplay::OnSectorUpdate()
{
    MenuComponent::OnSectorUpdate();
    if ((displayState_ & kOpening) != 0 && opening_.GetElapsedSeconds() >= kAchievementRequestDelaySeconds) {
        displayState_ |= kRequestPending;
        SendFrameworkEvent(EventSourceOnline, AchievementsRequestMessage());
        displayState_ &= uint8_t(~kOpening);
    }
    const float delay = FrameworkFieldOr<float>(Data(), kAchievementCloseDelayKey, kAchievementCloseDelayDefault);
    if ((displayState_ & kClosing) != 0 && closing_.GetElapsedSeconds() >= delay) {
        displayState_ &= uint8_t(~kClosing);
        RunFieldList(kAchievementIdleListKey);
        SendFrameworkEvent(EventSourceOnline, AchievementsClosedMessage());
        OnClosed();
    }
}

void MenuComponent_AchievementDisplay::OnAchievements(const AchievementsMessage&)
{
    RunFieldList(kAchievementReadyListKey);
    displayState_ = uint8_t((displayState_ | kListReceived) & ~kRequestPending);
}

void MenuComponent_AchievementDisplay::OnClosed()
{
    displayState_ &= uint8_t(~(kRequestPending | kListReceived));
}

void MenuComponent_AchievementDisplay::StopActionLists(CActionListRunner* releaser)
{
    MenuComponent::StopActionLists(releaser);
    if (releaser == nullptr)
        return;
    for (uint32_t key : {kAchievementOpenListKey, kAchievementIdleListKey, kAchievementReadyListKey})
        if (CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(Data(), key, nullptr))
            releaser->Withdraw(list);
}

void MenuComponent_AchievementDisplay::OnListMessage(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuComponent_AchievementDisplay*>(context);
    // A list nobody asked for (or one that came after the page closed) is not shown.
    if ((self->displayState_ & kRequestPending) != 0)
        self->OnAchievements(*static_cast<const AchievementsMessage*>(message));
}

void MenuComponent_AchievementDisplay::OnClearedMessage(const Delegate*, void* context)
{
    static_cast<MenuComponent_AchievementDisplay*>(context)->OnAchievementsCleared();
}

} // namespace korvex::framework::menu
