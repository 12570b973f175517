#include "framework/menu/dialog_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/dialog_text.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

constexpr float kAtOnce = 0.0f;
constexpr float kShownAlpha = 127.0f;
constexpr int32_t kInsertDirection = 2;
constexpr int32_t kInsertNoRelayout = 0;
// The walk below a node stops after this many nodes, whatever a damaged tree holds.
constexpr int kSearchLimit = 4096;

BehaviourStringOverlay* AsTextOverlay(BehaviourOverlay* overlay)
{
    return overlay != nullptr && overlay->AcceptsKind(korvex::overlay::kOverlayKindString)
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

BehaviourOverlay* OverlayOfNode(CQWorldNode* node)
{
    return node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
}

// The first text overlay among the node's descendants, children in sibling order, depth first.
BehaviourStringOverlay* FindTextBelow(CQWorldNode* node, int* budget)
{
    if (node == nullptr)
        return nullptr;
    CQWorldNode* first = node->FirstChild().Resolve();
    for (CQWorldNode* at = first; at != nullptr && *budget > 0;) {
        --*budget;
        if (BehaviourStringOverlay* text = AsTextOverlay(OverlayOfNode(at)))
            return text;
        if (BehaviourStringOverlay* deeper = FindTextBelow(at, budget))
            return deeper;
        at = at->NextSibling().Resolve();
        if (at == first)
            break;
    }
    return nullptr;
}

} // namespace

MenuPage_DialogPage::MenuPage_DialogPage(CQWorldNode* owner) : MenuPage(owner) {}

MenuPage_DialogPage::~MenuPage_DialogPage() = default;

void MenuPage_DialogPage::Shutdown()
{
    // No overlay may keep asking a binding that goes with the page.
    BindDialogFormatter(title_, nullptr);
    BindDialogFormatter(body_, nullptr);
    for (Button& button : buttons_)
        BindDialogFormatter(button.textOverlay, nullptr);
    MenuPage::Shutdown();
}

uint32_t MenuPage_DialogPage::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_DialogPage::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void MenuPage_DialogPage::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                               CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
    CQEntityClass* data = Data();
    const bool itemsAreButtons = FrameworkFieldOr<uint8_t>(data, kDialogPageButtonsAreItemsKey, 0) == 1;
    const bool textNodes = FrameworkFieldOr<uint8_t>(data, kDialogPageUseButtonTextNodesKey, 0) == 1;
    for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
        Button& button = buttons_[b];
        button = Button{};
        CQWorldNode* itemNode =
            itemsAreButtons ? ResolveFrameworkNodeField(data, kDialogPageButtonItemKeys[b], node) : nullptr;
        CQWorldNode* plainNode =
            itemsAreButtons ? nullptr : ResolveFrameworkNodeField(data, kDialogPageButtonOverlayKeys[b], node);
        button.item = itemNode != nullptr ? NodeMenuItem(itemNode) : nullptr;
        button.plainOverlay = OverlayOfNode(plainNode);
        if (textNodes)
            button.textOverlay =
                AsTextOverlay(OverlayOfNode(ResolveFrameworkNodeField(data, kDialogPageButtonTextKeys[b], node)));
        if (button.textOverlay == nullptr) {
            int budget = kSearchLimit;
            button.textOverlay = FindTextBelow(button.item != nullptr ? button.item->node : plainNode, &budget);
        }
    }
}

void MenuPage_DialogPage::SetDialogKey(int32_t key, int32_t customId)
{
    key_ = key;
    customId_ = customId;
}

void MenuPage_DialogPage::SetContents(const DialogContents& contents, ScreenDialogTextProvider formatter,
                                      void* formatterContext, int32_t defaultButton, CUser* user)
{
    CQEntityClass* data = Data();
    formatter_.formatter = formatter;
    formatter_.context = formatterContext;
    title_ = AsTextOverlay(OverlayOfNode(ResolveFrameworkNodeField(data, kDialogPageTitleNodeKey, node)));
    body_ = AsTextOverlay(OverlayOfNode(ResolveFrameworkNodeField(data, kDialogPageBodyNodeKey, node)));
    SetDialogText(title_, contents.title.assetHash, contents.title.attributeHash, &formatter_);
    SetDialogText(body_, contents.body.assetHash, contents.body.attributeHash, &formatter_);
    for (Button& button : buttons_)
        if (button.item != nullptr && items != nullptr)
            items->RemoveItem(button.item, 0);
    MenuItem* previous = nullptr;
    bool anyShown = false;
    for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
        Button& button = buttons_[b];
        const DialogTextRef& text = contents.buttons[b];
        SetDialogText(button.textOverlay, text.assetHash, text.attributeHash, &formatter_);
        button.shown = button.textOverlay != nullptr && text.assetHash != 0 && text.attributeHash != 0 ? 1 : 0;
        anyShown = anyShown || button.shown != 0;
        if (button.item == nullptr) {
            if (button.plainOverlay != nullptr)
                button.plainOverlay->AlterToAlpha(button.shown != 0 ? kShownAlpha : 0.0f, kAtOnce, 0, 0);
            continue;
        }
        if (button.shown == 0 || items == nullptr)
            continue;
        items->InsertItem(button.item, previous, kInsertDirection, kInsertNoRelayout);
        previous = button.item;
    }
    // The hidden buttons stay items of the page: only the shown ones make it selectable.
    if (FrameworkFieldOr<uint8_t>(data, kDialogPageButtonsAreItemsKey, 0) == 1)
        SetHasSelectableItems(anyShown);
    if (MenuPointerMode() == kMenuPointerCursor || user == nullptr)
        return;
    int32_t chosen = -1;
    if (uint32_t(defaultButton) < kDialogButtonCount && buttons_[defaultButton].shown != 0)
        chosen = defaultButton;
    for (int32_t b = 0; chosen < 0 && b < int32_t(kDialogButtonCount); ++b)
        if (buttons_[b].shown != 0)
            chosen = b;
    if (chosen >= 0 && buttons_[chosen].item != nullptr)
        SetHighlightedItem(buttons_[chosen].item, user, kHighlightNoMove);
}

int32_t MenuPage_DialogPage::IsButtonShown(int32_t index) const
{
    return uint32_t(index) < kDialogButtonCount ? buttons_[index].shown : 0;
}

MenuPage_DialogPage* AsDialogPage(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(MenuPage_DialogPage::GetTypeId())
               ? static_cast<MenuPage_DialogPage*>(behaviour)
               : nullptr;
}

} // namespace korvex::framework::menu
