#include "framework/menu/title_page.h"

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

MenuPage_TitlePage::MenuPage_TitlePage(CQWorldNode* owner) : MenuPage(owner) {}

MenuPage_TitlePage::~MenuPage_TitlePage()
{
    LeaveSources();
    titleFlags_ = 0;
}

uint32_t MenuPage_TitlePage::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_TitlePage::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void MenuPage_TitlePage::RegisterEventListener()
{
    MenuPage::RegisterEventListener();
    if (listener == nullptr || joined_)
        return;
    listener->AddHandler(ConfirmationAnsweredNotice::TypeId(), &OnConfirmationAnswered, this);
    listener->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnDialogClosed, this);
    listener->AddHandler(ControllerStartMessage::TypeId(), &OnControllerStart, this);
    AddFrameworkEventListener(EventSourceDialogs, listener, 0);
    AddFrameworkEventListener(EventSourceOnline, listener, 0);
    joined_ = true;
}

void MenuPage_TitlePage::LeaveSources()
{
    if (joined_ && listener != nullptr) {
        RemoveFrameworkEventListener(EventSourceDialogs, listener);
        RemoveFrameworkEventListener(EventSourceOnline, listener);
    }
    joined_ = false;
}

void MenuPage_TitlePage::Shutdown()
{
    // The base deletes the listener, which must leave the framework's sources first.
    LeaveSources();
    MenuPage::Shutdown();
}

bool MenuPage_TitlePage::IsReady(CUser* controller) const
{
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    if (debug != nullptr && (debug->switches & kDebugSwitchDisableSignInRequests) != 0)
        return true;
    if (controller != nullptr && GetMenuUserHooks().IsSignedIn(controller))
        return true;
    return (titleFlags_ & kAcceptedWithoutUser) != 0;
}

void MenuPage_TitlePage::Press(CUser* controller, int32_t mode)
{
    if (eventSource == nullptr)
        return;
    const MenuInputMessage press(controller, 0, 1.0f, mode);
    eventSource->Broadcast(&press, 1);
}

void MenuPage_TitlePage::AskAboutTheUser()
{
    SendFrameworkEvent(EventSourceDialogs, ShowConfirmationRequest(controller_, kTitleConfirmNoUser, 0));
    titleFlags_ |= kWaitingForDialog;
}

int MenuPage_TitlePage::HandleInput(CUser* controller, int32_t input, float value)
{
    if ((titleFlags_ & (kWaitingForUser | kWaitingForDialog)) != 0)
        return 1;
    if (input != kTitleInputStart && input != kTitleInputAccept)
        return MenuPage::HandleInput(controller, input, value);
    if ((titleFlags_ & kStartPressed) != 0) {
        SendFrameworkEvent(EventSourceOnline, SignInAllowedMessage(1));
        titleFlags_ = uint8_t((titleFlags_ | kAcceptAfterStart) & ~kStartPressed);
        if (!IsReady(controller)) {
            controller_ = controller;
            AskAboutTheUser();
            return 1;
        }
    } else {
        titleFlags_ &= uint8_t(~kAcceptAfterStart);
    }
    if (IsReady(controller))
        return 0;
    return RequestUser(controller);
}

int MenuPage_TitlePage::RequestUser(CUser* controller)
{
    controller_ = controller;
    request_.results[0] = 0;
    request_.results[1] = 0;
    request_.answer = nullptr;
    storedController_ = controller;
    request_.controllerSlot = &storedController_;
    SendFrameworkEvent(EventSourceSignIn, UserRequestMessage(0, &request_, -1));
    titleFlags_ |= kWaitingForUser;
    return 1;
}

void MenuPage_TitlePage::OnSectorUpdate()
{
    MenuPage::OnSectorUpdate();
    if (state != kStateCurrent || (titleFlags_ & kWaitingForUser) == 0 || request_.answer == nullptr)
        return;
    titleFlags_ &= uint8_t(~kWaitingForUser);
    if (IsReady(controller_)) {
        Press(controller_, 2);
        return;
    }
    if ((FrameworkOptionWord() & kTitleOptionScreenMessage) != 0) {
        SendFrameworkEvent(EventSourceDialogs, ScreenDialogRequestMessage(controller_, kTitleScreenMessageNoUser,
                                                                          nullptr, nullptr, nullptr, 0));
        titleFlags_ |= kWaitingForDialog;
        return;
    }
    AskAboutTheUser();
}

void MenuPage_TitlePage::OnConfirmationAnswered(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_TitlePage*>(context);
    if ((self->titleFlags_ & kWaitingForDialog) == 0)
        return;
    if (static_cast<const ConfirmationAnsweredNotice*>(message)->answer == 0) {
        self->titleFlags_ |= kAcceptedWithoutUser;
        self->Press(self->controller_, 2);
    }
    self->titleFlags_ &= uint8_t(~kWaitingForDialog);
}

void MenuPage_TitlePage::OnDialogClosed(const Delegate* message, void* context)
{
    if (static_cast<const ScreenDialogClosedMessage*>(message)->kind == kTitleScreenMessageNoUser)
        static_cast<MenuPage_TitlePage*>(context)->titleFlags_ &= uint8_t(~kWaitingForDialog);
}

void MenuPage_TitlePage::OnControllerStart(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_TitlePage*>(context);
    const auto* start = static_cast<const ControllerStartMessage*>(message);
    if (self->state != kStateCurrent || (self->titleFlags_ & kIgnoreStart) != 0 || start->controller == nullptr ||
        start->pressed == 0)
        return;
    self->titleFlags_ |= kStartPressed;
    // The press makes the pointer the menus' way of choosing only when there are cursors: without
    // them nothing could ever highlight an item again (a dialog raised next would show no button
    // to answer with), so a press of a pad or the keyboard keeps the highlight on the pad.
    self->Press(start->controller, IsCursorSystemActive() ? kMenuPointerCursor : kMenuPointerPad);
}

void MenuPage_TitlePage::Enter(int flags)
{
    MenuPage::Enter(flags);
    SendFrameworkEvent(EventSourceUsers, TitlePageEnteredMessage());
    titleFlags_ &= uint8_t(~kAcceptedWithoutUser);
    SendFrameworkEvent(EventSourceOnline, SignInAllowedMessage(0));
}

} // namespace korvex::framework::menu
