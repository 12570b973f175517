#include "framework/online/online_message_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "maths/dispatcher.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/online/online_layer_stand_in.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace korvex::framework::menu {

namespace {

constexpr int kLinear = 0;

// An empty text counts as missing: a menu without a message and an emptied overlay agree, so
// that a missing message does not fade the page out and in over and over.
bool SameText(const char16_t* a, const char16_t* b)
{
    const char16_t none[] = u"";
    a = a != nullptr ? a : none;
    b = b != nullptr ? b : none;
    uint32_t i = 0;
    for (; a[i] != 0 && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

void AnnounceLegends(CMessageBroadcaster* eventSource)
{
    if (eventSource == nullptr)
        return;
    const ButtonDisplayChangedMessage message;
    eventSource->Broadcast(&message, 1);
}

} // namespace

MenuPage_OnlineMessage::MenuPage_OnlineMessage(CQWorldNode* node) : MenuPage_OnlinePage(node) {}

uint32_t MenuPage_OnlineMessage::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_OnlineMessage::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage_OnlinePage::IsA(typeId);
}

void MenuPage_OnlineMessage::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                  CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage_OnlinePage::Init(system, listRunner, source, commonItems, heapId);
    ClearLegends();
    CQWorldNode* textNode = ResolveFrameworkNodeField(Data(), kTextOverlayKey, node);
    korvex::overlay::BehaviourOverlay* overlay =
        textNode != nullptr && !textNode->IsNone() ? korvex::overlay::NodeOverlay(textNode) : nullptr;
    text_ = overlay != nullptr && overlay->AcceptsKind(korvex::overlay::kOverlayKindString)
                ? static_cast<korvex::overlay::BehaviourStringOverlay*>(overlay)
                : nullptr;
}

void MenuPage_OnlineMessage::Shutdown()
{
    text_ = nullptr;
    messageFlags_ = 0;
    MenuPage_OnlinePage::Shutdown();
}

void MenuPage_OnlineMessage::Enter(int flags)
{
    MenuPage_OnlinePage::Enter(flags);
    if (menu_ == nullptr) {
        if (PageId() == uint32_t(kFirstMessagePage))
            menu_ = GetOnlineLayerPort().GetMessageMenu(0);
        else if (PageId() == uint32_t(kSecondMessagePage))
            menu_ = GetOnlineLayerPort().GetMessageMenu(1);
    }
    SetText();
    BuildLegends();
}

void MenuPage_OnlineMessage::Exit(int flags)
{
    MenuPage_OnlinePage::Exit(flags);
    if (ClearLegends())
        AnnounceLegends(eventSource);
}

void MenuPage_OnlineMessage::Suspend(int keep, int refresh)
{
    MenuPage_OnlinePage::Suspend(keep, refresh);
    if (text_ != nullptr)
        text_->AlterToAlpha(0.0f, kSuspendFadeSeconds, kLinear, 0);
    messageFlags_ = 0;
}

bool MenuPage_OnlineMessage::CurrentText(char16_t (&text)[kTextLength + 1]) const
{
    text[0] = 0;
    if (menu_ == nullptr || menu_->messageId == 0)
        return false;
    const uint16_t* layerText = GetOnlineLayerPort().GetMenuText(menu_->messageId);
    if (layerText == nullptr)
        return false;
    uint32_t n = 0;
    for (; n < kTextLength && layerText[n] != 0; ++n)
        text[n] = char16_t(layerText[n]);
    text[n] = 0;
    return true;
}

void MenuPage_OnlineMessage::SetText()
{
    char16_t text[kTextLength + 1];
    if (text_ != nullptr && CurrentText(text))
        text_->SetText(text);
}

bool MenuPage_OnlineMessage::ClearLegends()
{
    ButtonDisplayRecord* legends = FindButtonDisplayRecord(Data());
    if (legends == nullptr)
        return false;
    bool changed = false;
    for (uint32_t slot = 0; slot < kButtonDisplaySlots; ++slot) {
        if (legends->locked[slot] != 0)
            continue;
        changed = changed || legends->used[slot] != 0 || legends->prompt[slot].attributeHash != 0;
        legends->used[slot] = 0;
        legends->prompt[slot].attributeHash = 0;
    }
    return changed;
}

void MenuPage_OnlineMessage::BuildLegends()
{
    ButtonDisplayRecord* legends = FindButtonDisplayRecord(Data());
    if (legends == nullptr)
        return;
    const ButtonDisplayRecord before = *legends;
    ClearLegends();
    if (menu_ != nullptr)
        for (const OnlineMessageMenuButton& button : menu_->buttons) {
            if (button.kind < kFirstLegendKind || button.kind > kLastLegendKind || button.textId == 0)
                continue;
            const uint32_t slot = uint32_t(button.kind - kFirstLegendKind);
            if (legends->locked[slot] != 0)
                continue;
            legends->used[slot] = 1;
            legends->prompt[slot].attributeHash = button.textId;
            legends->prompt[slot].assetHash = 0;
            legends->value[slot] = 0;
        }
    if (std::memcmp(&before, legends, sizeof before) != 0)
        AnnounceLegends(eventSource);
}

void MenuPage_OnlineMessage::OnSectorUpdate()
{
    MenuPage_OnlinePage::OnSectorUpdate();
    if (state != kStateCurrent || text_ == nullptr)
        return;
    if ((messageFlags_ & kFadingIn) != 0) {
        if (!IsOverlayFading(text_))
            messageFlags_ &= uint8_t(~kFadingIn);
        return;
    }
    if ((messageFlags_ & kFadedOutForChange) != 0) {
        if (IsOverlayFading(text_))
            return;
        text_->AlterToAlpha(kShownAlpha, kChangeFadeSeconds, kLinear, 0);
        // A message that went away leaves the overlay empty rather than showing the old one.
        char16_t text[kTextLength + 1];
        text_->SetText(CurrentText(text) ? text : nullptr);
        BuildLegends();
        messageFlags_ = uint8_t((messageFlags_ & ~kFadedOutForChange) | kFadingIn);
        return;
    }
    char16_t current[kTextLength + 1];
    CurrentText(current);
    if (!SameText(text_->Text(), current) && !IsOverlayFading(text_)) {
        text_->AlterToAlpha(0.0f, kChangeFadeSeconds, kLinear, 0);
        messageFlags_ |= kFadedOutForChange;
    }
}

} // namespace korvex::framework::menu
