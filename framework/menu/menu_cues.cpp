#include "framework/menu/menu_cues.h"

#include "engine/world/behaviour.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"

namespace korvex::framework::menu {

MenuCueNotifier::MenuCueNotifier(CMessageBroadcaster* eventSource, int32_t heapId) : eventSource_(eventSource)
{
    listener_ = new CMessageDispatcher(kHandlerCapacity, GetFrameworkAllocParams(heapId), 0);
    if (eventSource_ != nullptr)
        eventSource_->AddListener(listener_, 0);
    listener_->AddHandler(MenuPageChangeStartedMessage::TypeId(), &OnPageChangeStarted, this);
    listener_->AddHandler(MenuSelectionChangedMessage::TypeId(), &OnSelectionChanged, this);
    listener_->AddHandler(MenuLockedItemPressedMessage::TypeId(), &OnLockedPressed, this);
    listener_->AddHandler(MenuItemStateChangedMessage::TypeId(), &OnStateChanged, this);
    listener_->AddHandler(MenuItemValueChangedMessage::TypeId(), &OnValueChanged, this);
    listener_->AddHandler(MenuItemIndexChangedMessage::TypeId(), &OnIndexChanged, this);
    listener_->AddHandler(HandleHoverMessage::TypeId(), &OnHandleHover, this);
    listener_->AddHandler(HandleGrabMessage::TypeId(), &OnHandleGrab, this);
    listener_->AddHandler(HandleTriggeredMessage::TypeId(), &OnHandleTriggered, this);
    listener_->AddHandler(PageBecameCurrentMessage::TypeId(), &OnPageBecameCurrent, this);
    listener_->AddHandler(MenuStartedNotice::TypeId(), &OnStarted, this);
    listener_->AddHandler(MenuStoppedNotice::TypeId(), &OnStopped, this);
}

MenuCueNotifier::~MenuCueNotifier()
{
    if (eventSource_ != nullptr)
        eventSource_->RemoveListener(listener_);
    delete listener_;
    listener_ = nullptr;
}

void MenuCueNotifier::Cue(int32_t cue, CQWorldNode* subject)
{
    SendFrameworkEvent(EventSourceColours, MenuCueMessage(cue, 0, subject));
}

void MenuCueNotifier::ItemCue(int32_t cue, MenuItem* item)
{
    if (Silent() || item == nullptr || page_ == nullptr || !page_->IsHighlighted(item))
        return;
    Cue(cue, item->node);
}

void MenuCueNotifier::HandleCue(int32_t cue, CQBehaviour* handle)
{
    if (Silent() || handle == nullptr || page_ == nullptr || !page_->OwnsBehaviour(handle))
        return;
    Cue(cue, handle->node);
}

void MenuCueNotifier::OnPageChangeStarted(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuCueNotifier*>(context);
    if (self->Silent())
        return;
    MenuPage* target = static_cast<const MenuPageChangeStartedMessage*>(message)->page;
    if (target != nullptr) {
        self->Cue(kCuePageForward, target->node);
        self->flags_ |= kForwardChange;
    } else if (self->page_ != nullptr) {
        self->Cue(kCuePageBack, self->page_->node);
    }
    self->page_ = target;
}

void MenuCueNotifier::OnSelectionChanged(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuCueNotifier*>(context);
    if (self->Silent())
        return;
    if ((self->flags_ & kForwardChange) != 0) {
        // The new page's first highlight comes with the change's own cue.
        self->flags_ &= uint8_t(~kForwardChange);
        return;
    }
    MenuItem* item = static_cast<const MenuSelectionChangedMessage*>(message)->item;
    if (item != nullptr)
        self->Cue(kCueHighlightMoved, item->node);
}

void MenuCueNotifier::OnLockedPressed(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuCueNotifier*>(context);
    MenuItem* item = static_cast<const MenuLockedItemPressedMessage*>(message)->item;
    if (!self->Silent() && item != nullptr)
        self->Cue(kCueLockedPressed, item->node);
}

void MenuCueNotifier::OnStateChanged(const Delegate* message, void* context)
{
    static_cast<MenuCueNotifier*>(context)->ItemCue(kCueStateChanged, static_cast<const MenuItemStateChangedMessage*>(message)->item);
}

void MenuCueNotifier::OnValueChanged(const Delegate* message, void* context)
{
    static_cast<MenuCueNotifier*>(context)->ItemCue(kCueValueChanged, static_cast<const MenuItemValueChangedMessage*>(message)->item);
}

void MenuCueNotifier::OnIndexChanged(const Delegate* message, void* context)
{
    static_cast<MenuCueNotifier*>(context)->ItemCue(kCueIndexChanged, static_cast<const MenuItemIndexChangedMessage*>(message)->item);
}

void MenuCueNotifier::OnHandleHover(const Delegate* message, void* context)
{
    const auto* hover = static_cast<const HandleHoverMessage*>(message);
    if (hover->hovered != 0)
        static_cast<MenuCueNotifier*>(context)->HandleCue(kCueHandleHovered, hover->handle);
}

void MenuCueNotifier::OnHandleGrab(const Delegate* message, void* context)
{
    const auto* grab = static_cast<const HandleGrabMessage*>(message);
    if (grab->grabbed != 0)
        static_cast<MenuCueNotifier*>(context)->HandleCue(kCueHandleGrabbed, grab->handle);
}

void MenuCueNotifier::OnHandleTriggered(const Delegate* message, void* context)
{
    static_cast<MenuCueNotifier*>(context)->HandleCue(kCueHandleTriggered,
                                                      static_cast<const HandleTriggeredMessage*>(message)->handle);
}

void MenuCueNotifier::OnPageBecameCurrent(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuCueNotifier*>(context);
    if (!self->Silent())
        self->page_ = static_cast<const PageBecameCurrentMessage*>(message)->page;
}

void MenuCueNotifier::OnStarted(const Delegate*, void* context)
{
    auto* self = static_cast<MenuCueNotifier*>(context);
    self->flags_ &= uint8_t(~kSilent);
    self->page_ = nullptr;
}

void MenuCueNotifier::OnStopped(const Delegate*, void* context)
{
    auto* self = static_cast<MenuCueNotifier*>(context);
    self->flags_ |= kSilent | kForwardChange;
    if (self->page_ != nullptr)
        self->Cue(kCuePageBack, self->page_->node);
    self->page_ = nullptr;
}

} // namespace korvex::framework::menu
