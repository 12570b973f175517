#include "framework/menu/menu_button_bar.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"

#include <cstring>
#include <string>

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

constexpr int kNonExact = 0;
constexpr uint32_t kQueueFades = 16;
constexpr uint32_t kQueueTexts = 8;
constexpr uint32_t kQueueTextures = 8;
constexpr uint32_t kLiteralMax = 1023;

MenuButtonRequestsMaker g_requestsMaker = nullptr;

// Without the request queue: a change is applied at once, and content an overlay already shows
// is left alone.
class ImmediateButtonRequests : public MenuButtonRequests {
public:
    void QueueTexture(BehaviourOverlay* overlay, CQResource* texture, float, int32_t alpha) override
    {
        if (overlay == nullptr || !overlay->IsA(BehaviourTextureOverlay::GetTypeId()))
            return;
        Shown& shown = Find(overlay);
        if (shown.set && shown.texture == texture)
            return;
        shown = {overlay, true, texture, 0, 0, {}};
        static_cast<BehaviourTextureOverlay*>(overlay)->SetTexture(texture);
        overlay->AlterToAlpha(float(alpha), 0.0f, 0, 0);
    }
    void QueueText(BehaviourOverlay* overlay, uint32_t tableHash, uint32_t stringId, float, int32_t alpha) override
    {
        if (overlay == nullptr || !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
            return;
        Shown& shown = Find(overlay);
        if (shown.set && shown.tableHash == tableHash && shown.stringId == stringId && shown.literal.empty())
            return;
        shown = {overlay, true, nullptr, tableHash, stringId, {}};
        static_cast<BehaviourStringOverlay*>(overlay)->SetStringRef(tableHash, stringId);
        overlay->AlterToAlpha(float(alpha), 0.0f, 0, 0);
    }
    void QueueLiteralText(BehaviourOverlay* overlay, const char* text, float, int32_t alpha) override
    {
        if (overlay == nullptr || !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
            return;
        std::u16string wide;
        for (const char* at = text; at != nullptr && *at != 0 && wide.size() < kLiteralMax; ++at)
            wide.push_back(char16_t(static_cast<unsigned char>(*at)));
        Shown& shown = Find(overlay);
        if (shown.set && shown.stringId == 0 && shown.literal == wide)
            return;
        shown = {overlay, true, nullptr, 0, 0, wide};
        static_cast<BehaviourStringOverlay*>(overlay)->SetText(wide.empty() ? nullptr : wide.c_str());
        overlay->AlterToAlpha(float(alpha), 0.0f, 0, 0);
    }
    void Process() override {}

private:
    struct Shown {
        BehaviourOverlay* overlay = nullptr;
        bool set = false;
        CQResource* texture = nullptr;
        uint32_t tableHash = 0;
        uint32_t stringId = 0;
        std::u16string literal;
    };
    Shown& Find(BehaviourOverlay* overlay)
    {
        for (Shown& s : shown_)
            if (s.overlay == overlay)
                return s;
        for (Shown& s : shown_)
            if (s.overlay == nullptr) {
                s.overlay = overlay;
                return s;
            }
        return spare_;
    }
    Shown shown_[2 * kButtonBarSlots];
    Shown spare_;
};

BehaviourOverlay* NodeOverlay(CQWorldNode* node)
{
    return node != nullptr ? korvex::overlay::OverlayOf(node->GetBehaviour(kBehaviourKindOverlay)) : nullptr;
}

struct ButtonCollect {
    MenuButtonBar::Slot* slots;
    BehaviourOverlay** banner;
};

int CollectButton(CQSector*, CQWorldNode* node, void* data)
{
    auto* collect = static_cast<ButtonCollect*>(data);
    CQEntityClass* record = node->EntityInstance();
    const uint32_t slot = FrameworkFieldOr<uint32_t>(record, kMenuButtonSlotKey, kButtonBarSlots);
    if (slot >= kButtonBarSlots)
        return 1;  // a slot the bar does not have
    MenuButtonBar::Slot& into = collect->slots[slot];
    into.text = NodeOverlay(ResolveFrameworkNodeField(record, kMenuButtonTextNodeKey, node));
    into.image = NodeOverlay(ResolveFrameworkNodeField(record, kMenuButtonImageNodeKey, node));
    for (BehaviourOverlay* overlay : {into.text, into.image})
        if (overlay != nullptr)
            overlay->AlterToAlpha(0.0f, 0.0f, 0, 0);
    return 1;
}

int CollectBanner(CQSector*, CQWorldNode* node, void* data)
{
    auto* collect = static_cast<ButtonCollect*>(data);
    if (*collect->banner == nullptr)
        *collect->banner = korvex::overlay::OverlayOf(node->GetBehaviourAt(0));
    return 0;
}

const char* LiteralOf(CQEntityClass* record, uint32_t slot)
{
    const uint8_t* field = FindFrameworkField(record, kButtonLiteralKeys[slot]);
    if (field == nullptr)
        return nullptr;
    const char* text = nullptr;
    std::memcpy(&text, field, sizeof text);
    return text;
}

} // namespace

MenuButtonRequestsMaker SetMenuButtonRequestsMaker(MenuButtonRequestsMaker maker)
{
    MenuButtonRequestsMaker previous = g_requestsMaker;
    g_requestsMaker = maker;
    return previous;
}

MenuButtonBar::MenuButtonBar(korvex::overlay::BehaviourOverlaySet* set, CQBehaviourDataTable* imageList,
                             CMessageBroadcaster* eventSource, int32_t heapId)
    : imageList_(imageList), eventSource_(eventSource)
{
    if (g_requestsMaker != nullptr)
        requests_ = g_requestsMaker(heapId, kQueueFades, kQueueTexts, kQueueTextures);
    if (requests_ == nullptr)
        requests_ = new ImmediateButtonRequests();
    if (set != nullptr && set->node != nullptr) {
        ButtonCollect collect{slots_, &banner_};
        VisitSubtreeNodesOfClass(&CollectButton, &collect, set->node, kMenuButtonClass, kNonExact, nullptr);
        VisitSubtreeNodesOfClass(&CollectBanner, &collect, set->node, kMenuButtonBannerClass, kNonExact, nullptr);
        if (banner_ != nullptr)
            banner_->AlterToAlpha(0.0f, 0.0f, 0, 0);
    }
    listener_ = new CMessageDispatcher(kHandlerCapacity, GetFrameworkAllocParams(heapId), 0);
    if (eventSource_ != nullptr)
        eventSource_->AddListener(listener_, 0);
    listener_->AddHandler(PageBecameCurrentMessage::TypeId(), &OnPageBecameCurrent, this);
    listener_->AddHandler(MenuSelectionChangedMessage::TypeId(), &OnChanged, this);
    listener_->AddHandler(ButtonDisplayChangedMessage::TypeId(), &OnChanged, this);
    listener_->AddHandler(MenuStoppedNotice::TypeId(), &OnStopped, this);
}

MenuButtonBar::~MenuButtonBar()
{
    if (eventSource_ != nullptr)
        eventSource_->RemoveListener(listener_);
    delete listener_;
    listener_ = nullptr;
    delete requests_;
    requests_ = nullptr;
}

void MenuButtonBar::Update()
{
    requests_->Process();
}

void MenuButtonBar::FillFrom(CQEntityClass* record, uint8_t flags)
{
    const ButtonDisplayRecord* display = FindButtonDisplayRecord(record);
    if (display == nullptr)
        return;
    for (uint32_t s = 0; s < kButtonBarSlots; ++s) {
        if (display->used[s] == 0)
            continue;
        entries_[s] = {display->prompt[s].assetHash, display->prompt[s].attributeHash, display->value[s],
                       LiteralOf(record, s), flags};
    }
}

void MenuButtonBar::Refresh()
{
    if (page_ == nullptr)
        return;
    for (MenuButtonEntry& entry : entries_)
        entry = MenuButtonEntry{};
    FillFrom(page_->Data(), 0);
    MenuItem* item = page_->Items() != nullptr ? page_->Items()->Selected() : nullptr;
    if (item != nullptr)
        FillFrom(item->Data(), kFromItem);
}

CQResource* MenuButtonBar::ImageTexture(uint32_t index) const
{
    if (index == kButtonImageNone || imageList_ == nullptr)
        return nullptr;
    for (uint32_t r = 0; r < imageList_->RowCount(); ++r) {
        CQEntityClass* row = imageList_->RowAt(r);
        if (row == nullptr || FrameworkFieldOr<uint32_t>(row, kMenuButtonImageIndexKey, kButtonImageNone) != index)
            continue;
        const auto* asset = reinterpret_cast<const AssetValue*>(FindFrameworkField(row, kMenuButtonImageTextureKey));
        if (asset == nullptr || asset->handle == nullptr || asset->handle->IsMissing())
            return nullptr;
        return asset->handle;
    }
    return nullptr;
}

void MenuButtonBar::Apply()
{
    for (uint32_t s = 0; s < kButtonBarSlots; ++s) {
        const MenuButtonEntry& entry = entries_[s];
        if (slots_[s].image != nullptr)
            requests_->QueueTexture(slots_[s].image, ImageTexture(entry.image), kButtonFadeSeconds, kButtonFullAlpha);
        if (slots_[s].text == nullptr)
            continue;
        if (entry.tableHash != 0 && entry.stringId != 0)
            requests_->QueueText(slots_[s].text, entry.tableHash, entry.stringId, kButtonFadeSeconds,
                                 kButtonFullAlpha);
        else
            requests_->QueueLiteralText(slots_[s].text, entry.literal, kButtonFadeSeconds, kButtonFullAlpha);
    }
}

void MenuButtonBar::Clear()
{
    page_ = nullptr;
    for (uint32_t s = 0; s < kButtonBarSlots; ++s) {
        entries_[s] = MenuButtonEntry{};
        if (slots_[s].image != nullptr)
            requests_->QueueTexture(slots_[s].image, nullptr, kButtonFadeSeconds, kButtonFullAlpha);
        if (slots_[s].text != nullptr)
            requests_->QueueLiteralText(slots_[s].text, nullptr, kButtonFadeSeconds, kButtonFullAlpha);
    }
}

void MenuButtonBar::OnPageBecameCurrent(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuButtonBar*>(context);
    self->page_ = static_cast<const PageBecameCurrentMessage*>(message)->page;
    self->Refresh();
    self->Apply();
}

void MenuButtonBar::OnChanged(const Delegate*, void* context)
{
    auto* self = static_cast<MenuButtonBar*>(context);
    self->Refresh();
    self->Apply();
}

void MenuButtonBar::OnStopped(const Delegate*, void* context)
{
    static_cast<MenuButtonBar*>(context)->Clear();
}

} // namespace korvex::framework::menu
