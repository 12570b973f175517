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
#include "framework/menu/menu_user_hooks.h"

#include <cstring>

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;

constexpr int kNonExact = 0;
constexpr int32_t kBarTween = 0;
constexpr int kBarUnforced = 0;

void QueueImage(MenuRequestQueue& queue, BehaviourOverlay* overlay, CQResource* texture)
{
    queue.QueueTexture(overlay, texture, kButtonFadeSeconds, kBarTween, kBarUnforced, uint8_t(kButtonFullAlpha));
}

// A prompt's table is found by its name hash; a literal is widened (the queue keeps its own
// copy), and no literal clears the text.
void QueueTextOf(MenuRequestQueue& queue, BehaviourOverlay* overlay, const MenuButtonEntry& entry)
{
    if (entry.tableHash != 0 && entry.stringId != 0) {
        queue.QueueText(overlay, GetMenuUserHooks().StringTable(entry.tableHash), entry.stringId, kButtonFadeSeconds,
                        kBarTween, kBarUnforced, uint8_t(kButtonFullAlpha));
        return;
    }
    if (entry.literal == nullptr) {
        queue.QueueLiteralText(overlay, nullptr, kButtonFadeSeconds, kBarTween, kBarUnforced,
                               uint8_t(kButtonFullAlpha));
        return;
    }
    char16_t wide[MenuRequestQueue::kMaxLiteral + 1];
    uint32_t length = 0;
    for (; length < MenuRequestQueue::kMaxLiteral && entry.literal[length] != 0; ++length)
        wide[length] = char16_t(static_cast<unsigned char>(entry.literal[length]));
    wide[length] = 0;
    queue.QueueLiteralText(overlay, wide, kButtonFadeSeconds, kBarTween, kBarUnforced, uint8_t(kButtonFullAlpha));
}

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

MenuButtonBar::MenuButtonBar(korvex::overlay::BehaviourOverlaySet* set, CQBehaviourDataTable* imageList,
                             CMessageBroadcaster* eventSource, int32_t heapId)
    : imageList_(imageList),
      eventSource_(eventSource),
      requests_(heapId, kButtonQueueFades, kButtonQueueTexts, kButtonQueueTextures)
{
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
}

void MenuButtonBar::Update()
{
    requests_.Process();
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
            QueueImage(requests_, slots_[s].image, ImageTexture(entry.image));
        if (slots_[s].text != nullptr)
            QueueTextOf(requests_, slots_[s].text, entry);
    }
}

void MenuButtonBar::Clear()
{
    page_ = nullptr;
    for (uint32_t s = 0; s < kButtonBarSlots; ++s) {
        entries_[s] = MenuButtonEntry{};
        if (slots_[s].image != nullptr)
            QueueImage(requests_, slots_[s].image, nullptr);
        if (slots_[s].text != nullptr)
            QueueTextOf(requests_, slots_[s].text, entries_[s]);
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
