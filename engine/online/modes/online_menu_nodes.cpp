#include "engine/online/modes/online_menu_nodes.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/modes/online_modes.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

using korvex::overlay::BehaviourStringOverlay;

namespace {

// OnlineMenuBase's fields.
constexpr uint32_t kControllerKey = 0x515a6fdf;
constexpr uint32_t kUpDownKey = 0xc5815c80;
constexpr uint32_t kLeftRightKey = 0x00750a62;
// The designer channel of each button slot (0: the slot has none).
constexpr uint32_t kSlotChannelKeys[kOnlineButtonSlots] = {
    0,          0x94462a6f, 0x76fb03e6, 0x95e95fac, 0x8bae0fa9, 0,          0,          0x72f29b8a,
    0x61f8a1f3, 0x9834b7b2, 0xcec146b0, 0x42934099, 0xa088f7de, 0x9cf3c3f3, 0x2fc8233b,
};
// OnlineMenu's and OnlineButton's fields.
constexpr uint32_t kItemOverlayKey = 0xff8094a5;
constexpr uint32_t kOverlaySetKey = 0x2bf85ff0;
constexpr uint32_t kChannelKey = 0x235b7f1c;
constexpr char kClonePattern[] = "CopyOf%s";
constexpr char16_t kNoText[] = u"..";
// The action pulses: primary select, primary cancel, two unused words, the extra-axis direction.
constexpr int kOnlineExtraDirectionPulse = 4;

uint8_t* FieldOf(CQEntityClass* data, uint32_t key)
{
    if (data == nullptr)
        return nullptr;
    const int32_t at = EngineCatalogueFieldOffset(data->typeHash, key, kNativePointerWidth);
    return at < 0 ? nullptr : data->Attributes() + at;
}

int32_t IntField(CQEntityClass* data, uint32_t key, int32_t fallback)
{
    const uint8_t* field = FieldOf(data, key);
    if (field == nullptr)
        return fallback;
    int32_t value = 0;
    std::memcpy(&value, field, sizeof value);
    return value;
}

CQWorldNode* NodeField(CQEntityClass* data, uint32_t key, CQWorldNode* context)
{
    uint8_t* field = FieldOf(data, key);
    return field != nullptr ? ResolveNodeValue(reinterpret_cast<NodeValue*>(field), context) : nullptr;
}

BehaviourStringOverlay* StringOverlayOf(CQWorldNode* node)
{
    CQBehaviour* behaviour = node != nullptr ? node->GetBehaviour(kBehaviourKindOverlay) : nullptr;
    if (behaviour == nullptr || !behaviour->IsA(BehaviourStringOverlay::GetTypeId()))
        return nullptr;
    return static_cast<BehaviourStringOverlay*>(behaviour);
}

CQBehaviour* OverlaySetOf(CQWorldNode* node)
{
    return node != nullptr ? node->GetBehaviour(kBehaviourKindOverlaySet) : nullptr;
}

// The node's own designer record.
CQEntityClass* NodeData(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->EntityInstance() : nullptr;
}

void SetActive(CQBehaviour* behaviour, int on)
{
    if (behaviour != nullptr)
        behaviour->SetNodeActive(on, on, 0, 0);
}

int32_t ControllerOf(int32_t controller)
{
    return controller < 4 ? controller : 0;
}

// Calls the current page's callback `which` (0 to 3) with the action controller set.
void PageCallback(int which, int32_t controller)
{
    OnlineMenuPage* page = OnlineMenu_CurrentPage();
    if (page == nullptr || page->callbacks[which] == nullptr)
        return;
    if (OnlineMenuState* menu = OnlineGetMenuState())
        menu->actionController = ControllerOf(controller);
    page->callbacks[which](page);
}

} // namespace

bool IsOnlineButtonNode(CQWorldNode* child)
{
    CQEntityClass* data = NodeData(child);
    if (data == nullptr || data->typeHash != kOnlineButtonDataClass)
        return false;
    return NodeField(data, kItemOverlayKey, child) != nullptr && NodeField(data, kOverlaySetKey, child) != nullptr;
}

// ---- The list node's base ----

CQWorldNodeOnlineMenuBase::CQWorldNodeOnlineMenuBase(CQWorldNode* owner) : CQWorldNodeOnline(owner)
{
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        dataSlot = &block->dataSlots[0];
}

int32_t CQWorldNodeOnlineMenuBase::ChannelOfSlot(int slot) const
{
    return slot >= 0 && slot < kOnlineButtonSlots ? channels[slot] : -1;
}

void CQWorldNodeOnlineMenuBase::BindSlot(int index)
{
    CQEntityClass* data = GetEntityInstance(true);
    controller = nullptr;
    if (uint8_t* field = FieldOf(data, kControllerKey)) {
        CQBehaviour* found =
            FindNodeValueBehaviour(reinterpret_cast<NodeValue*>(field), kBehaviourKindController, node);
        if (found != nullptr && found->IsA(CQBehaviourController::GetTypeId()))
            controller = static_cast<CQBehaviourController*>(found);
    }
    for (int slot = 0; slot < kOnlineButtonSlots; ++slot)
        channels[slot] = kSlotChannelKeys[slot] != 0 ? IntField(data, kSlotChannelKeys[slot], -1) : -1;
    navigationChannel = IntField(data, kUpDownKey, -1);
    extraChannel = IntField(data, kLeftRightKey, -1);

    boundIndex = index;
    OnlineStateBlock* block = OnlineGetStateBlock();
    dataSlot = block != nullptr && index >= 0 && index < kOnlineDataSlotCount ? &block->dataSlots[index] : nullptr;
    if (dataSlot != nullptr)
        dataSlot->bound = 1;
    selected = 0;
    shown = 0;
    for (CQWorldNodeOnlineButton*& button : actionButtons)
        button = nullptr;

    childButtonCount = 0;
    for (CQWorldNodeOnlineButton*& button : childButtons)
        button = nullptr;
    CQWorldNode* first = node != nullptr && !node->IsNone() ? node->FirstChild().Resolve() : nullptr;
    if (first != nullptr) {
        // The ring from the second child round to the first.
        CQWorldNode* child = first->NextSibling().Resolve();
        for (;;) {
            if (child == nullptr || childButtonCount >= kOnlineMenuChildButtons)
                break;
            CQBehaviour* behaviour = child->GetBehaviour(kBehaviourKindRefPoint);
            if (behaviour != nullptr && behaviour->IsA(CQWorldNodeOnlineButton::GetTypeId()) &&
                IsOnlineButtonNode(child)) {
                CQEntityClass* buttonData = NodeData(child);
                NodeField(buttonData, kItemOverlayKey, child)->SetActive(0, 0, 0, 0);
                NodeField(buttonData, kOverlaySetKey, child)->SetActive(0, 0, 0, 0);
                childButtons[childButtonCount++] = static_cast<CQWorldNodeOnlineButton*>(behaviour);
            }
            if (child == first)
                break;
            child = child->NextSibling().Resolve();
        }
    }
    Open(index);
}

void CQWorldNodeOnlineMenuBase::HideActionButtons()
{
    for (CQWorldNodeOnlineButton*& button : actionButtons) {
        if (button != nullptr)
            button->Hide();
        button = nullptr;
    }
}

void CQWorldNodeOnlineMenuBase::Hide()
{
    selected = 0;
    HideActionButtons();
}

void CQWorldNodeOnlineMenuBase::RefreshActionButtons()
{
    OnlineMenuState* menu = OnlineGetMenuState();
    if (menu == nullptr)
        return;
    if (menu->matchTypeMenu != 0) {
        if (controller != nullptr)
            controller->ResetChannel(-1, -1);
        menu->matchTypeMenu = 0;
    }
    if (menu->changed == 0) {
        for (CQWorldNodeOnlineButton* button : actionButtons)
            if (button != nullptr)
                button->OnSectorUpdate();
        return;
    }
    HideActionButtons();
    CQMode_PCOnline* mode = GetPCOnlineMode();
    for (int slot = 0; slot < kOnlineButtonSlots; ++slot) {
        const int32_t channel = ChannelOfSlot(slot);
        if (menu->buttonEnabled[slot] == 0 || channel < 0)
            continue;
        CQWorldNodeOnlineButton* found = nullptr;
        for (int i = 0; i < childButtonCount && found == nullptr; ++i)
            if (childButtons[i] != nullptr && childButtons[i]->ActionId() == channel)
                found = childButtons[i];
        for (int n = 13; n <= 16 && found == nullptr && mode != nullptr; ++n) {
            CQWorldNodeOnline* candidate = mode->menuNodes[n];
            if (candidate != nullptr && candidate->IsA(CQWorldNodeOnlineButton::GetTypeId()) &&
                static_cast<CQWorldNodeOnlineButton*>(candidate)->ActionId() == channel)
                found = static_cast<CQWorldNodeOnlineButton*>(candidate);
        }
        if (found == nullptr)
            continue;
        actionButtons[slot] = found;
        found->text = OnlineMenuText_Get(menu->buttonLabel[slot]);
        found->Show();
    }
    menu->changed = 0;
}

void CQWorldNodeOnlineMenuBase::HandleInput()
{
    selectedAction = kOnlineActionNone;
    navigationDirection = 0;
    extraDirection = 0;
    if (selected == 0 || GetPCOnlineMode() == nullptr || controller == nullptr)
        return;
    OnlineMenuState* menu = OnlineGetMenuState();
    if (menu == nullptr)
        return;
    int32_t channel = -1;
    for (int slot = 0; slot < kOnlineButtonSlots; ++slot) {
        const int32_t c = ChannelOfSlot(slot);
        if (menu->buttonEnabled[slot] == 0 || c < 0 || controller->GetChannelState(c, -1) == 0)
            continue;
        selectedAction = slot;
        channel = c;
        break;
    }
    const auto direction = [&](int32_t axis) {
        if (axis < 0 || controller->GetChannelState(axis, -1) == 0)
            return 0;
        const float v = controller->GetChannelValue(axis, -1);
        return v > kOnlineMenuAxisDeadZone ? 1 : v < -kOnlineMenuAxisDeadZone ? -1 : 0;
    };
    if (selectedAction == kOnlineActionNone) {
        navigationDirection = direction(navigationChannel);
        if (navigationDirection != 0) {
            selectedAction = kOnlineActionNavigate;
            channel = navigationChannel;
        } else {
            extraDirection = direction(extraChannel);
            if (extraDirection != 0) {
                selectedAction = kOnlineActionExtra;
                channel = extraChannel;
            }
        }
    }
    int32_t pad = 0;
    if (selectedAction != kOnlineActionNone) {
        pad = controller->GetMostRecentPad(channel);
        if (pad < 0)
            pad = 0;
        const OnlineStateBlock* block = OnlineGetStateBlock();
        const uint32_t mask = block != nullptr ? block->menuControllerMask : 0;
        if (pad >= 32 || (mask & (1u << pad)) == 0) {
            selectedAction = kOnlineActionNone;
            pad = 0;
        }
    }
    menu->actionController = pad;
    if (selectedAction != kOnlineActionNone)
        ActivateAction(pad);
}

void CQWorldNodeOnlineMenuBase::ActivateAction(int32_t pad)
{
    OnlineMenuState* menu = OnlineGetMenuState();
    if (menu == nullptr)
        return;
    switch (selectedAction) {
    case kOnlineActionPrimarySelect:
        menu->actionPulses[0] = 1;
        OnlineMenu_PrimarySelect(pad);
        break;
    case kOnlineActionPrimaryCancel:
        menu->actionPulses[1] = 1;
        OnlineMenu_PrimaryCancel(pad);
        break;
    case kOnlineActionNavigate:
        menu->navigationDirection = navigationDirection;
        OnlineMenu_Navigate(pad);
        break;
    case kOnlineActionExtra:
        menu->actionPulses[kOnlineExtraDirectionPulse] = extraDirection;
        OnlineMenu_ExtraAction(pad);
        break;
    case kOnlineActionInvite:
        OnlineShowInviteOverlay();
        break;
    default:
        // The slot's callbacks are the page's (secondary select and cancel among them), which
        // read their page: they get the current one rather than none.
        if (selectedAction > 0 && selectedAction < kOnlineButtonSlots && menu->buttonCallback[selectedAction] != nullptr)
            menu->buttonCallback[selectedAction](OnlineMenu_CurrentPage());
        break;
    }
}

// ---- The list node ----

CQWorldNodeOnlineMenu::CQWorldNodeOnlineMenu(CQWorldNode* owner) : CQWorldNodeOnlineMenuBase(owner) {}

CQWorldNodeOnlineMenu::~CQWorldNodeOnlineMenu()
{
    // The clones belong to the world: they are let go with it, not here.
    for (CQWorldNode*& item : items)
        item = nullptr;
}

uint32_t CQWorldNodeOnlineMenu::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQWorldNodeOnlineMenu::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourRefPoint::IsA(typeId);
}

void CQWorldNodeOnlineMenu::Open(int)
{
    CQEntityClass* data = GetEntityInstance(true);
    itemTemplate = NodeField(data, kItemOverlayKey, node);
    frame = NodeField(data, kOverlaySetKey, node);
    if (itemTemplate != nullptr)
        itemTemplate->SetActive(0, 0, 0, 0);
    if (frame != nullptr)
        frame->SetActive(0, 0, 0, 0);
    BehaviourStringOverlay* overlay = StringOverlayOf(itemTemplate);
    templateY = overlay != nullptr ? overlay->channels.channel[kOverlayPositionY].value : 0.0f;
    selected = 0;
}

BehaviourStringOverlay* CQWorldNodeOnlineMenu::ItemOverlay(int i) const
{
    return i >= 0 && i < kOnlineMenuItems ? StringOverlayOf(items[i]) : nullptr;
}

int CQWorldNodeOnlineMenu::ItemCount() const
{
    int count = 0;
    for (CQWorldNode* item : items)
        count += item != nullptr ? 1 : 0;
    return count;
}

void CQWorldNodeOnlineMenu::BuildItems()
{
    if (dataSlot == nullptr || itemTemplate == nullptr)
        return;
    OnlineMenuSlot* slot = dataSlot;
    if (slot->count > kOnlineMenuItems)
        slot->count = kOnlineMenuItems;
    const int count = slot->count > 0 ? slot->count : 0;
    float y = templateY;
    const bool wide = (slot->changeFlags & kOnlineSlotWide) != 0;
    for (int i = 0; i < count; ++i) {
        CQWorldNode* clone = itemTemplate->Clone(itemTemplate, itemTemplate->Sector(), 1, kClonePattern, 1, 0, 0,
                                                 nullptr);
        items[i] = clone;
        BehaviourStringOverlay* overlay = StringOverlayOf(clone);
        if (overlay == nullptr)
            continue;
        if (wide) {
            const uint16_t* text = slot->texts != nullptr ? slot->texts[i] : nullptr;
            if (text != nullptr)
                overlay->SetTextWithEntry(reinterpret_cast<const char16_t*>(text),
                                          reinterpret_cast<const uint8_t*>(slot->value));
            else
                overlay->SetText(kNoText);
        } else {
            uint32_t id = 0;
            if (slot->items != nullptr)
                std::memcpy(&id, static_cast<const uint8_t*>(slot->items) + i * sizeof id, sizeof id);
            if (id != 0)
                overlay->SetStringId(id, 0);
            else
                overlay->SetText(kNoText);
        }
        overlay->SetNodeActive(1, 1, 0, 0);
        overlay->AlterToPosition_Y(y, 0.0f, 0, 0);
        y -= overlay->height;
    }
    if (frame != nullptr)
        frame->SetActive(1, 1, 0, 0);
}

void CQWorldNodeOnlineMenu::ClearItems()
{
    for (CQWorldNode*& item : items) {
        if (item != nullptr)
            item->QueueDelete();
        item = nullptr;
    }
    if (itemTemplate != nullptr)
        itemTemplate->SetActive(0, 0, 0, 0);
}

void CQWorldNodeOnlineMenu::Show()
{
    ClearItems();
    if (itemTemplate != nullptr)
        BuildItems();
    if (dataSlot != nullptr)
        dataSlot->changeFlags |= kOnlineSlotSelection;
    shown = 1;
}

void CQWorldNodeOnlineMenu::Hide()
{
    selected = 0;
    HideActionButtons();
    ClearItems();
    SetActive(OverlaySetOf(frame), 0);
    shown = 0;
}

void CQWorldNodeOnlineMenu::OnSectorUpdate()
{
    if (itemTemplate == nullptr || dataSlot == nullptr)
        return;
    OnlineMenuSlot* slot = dataSlot;
    if ((slot->changeFlags & kOnlineSlotContents) != 0) {
        slot->changeFlags &= ~kOnlineSlotContents;
        ClearItems();
        BuildItems();
        if (slot->keepSelection != 0)
            slot->changeFlags |= kOnlineSlotSelection;
    }
    if ((slot->changeFlags & kOnlineSlotSelection) == 0)
        return;
    const BehaviourStringOverlay* look = StringOverlayOf(itemTemplate);
    const uint8_t full[4] = {127, 127, 127, 127};
    const uint8_t* colour = look != nullptr ? look->colour : full;
    const int count = ItemCount();
    for (int i = 0; i < kOnlineMenuItems; ++i) {
        BehaviourStringOverlay* overlay = ItemOverlay(i);
        if (overlay == nullptr)
            continue;
        const bool dim = count > 1 && slot->keepSelection != 0 && i != slot->selection;
        const auto channel = [&](int c) {
            return dim ? float(int(float(colour[c]) * kOnlineMenuDimming)) : float(colour[c]);
        };
        overlay->AlterToColour(channel(0), channel(1), channel(2), float(colour[3]), 0.0f, 0, 0);
    }
    slot->changeFlags &= ~kOnlineSlotSelection;
}

// ---- The button ----

uint32_t CQWorldNodeOnlineButton::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQWorldNodeOnlineButton::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourRefPoint::IsA(typeId);
}

int32_t CQWorldNodeOnlineButton::ActionId() const
{
    return IntField(GetEntityInstance(true), kChannelKey, -1);
}

void CQWorldNodeOnlineButton::ResolveParts()
{
    CQEntityClass* data = GetEntityInstance(true);
    label = StringOverlayOf(NodeField(data, kItemOverlayKey, node));
    background = OverlaySetOf(NodeField(data, kOverlaySetKey, node));
}

void CQWorldNodeOnlineButton::BindSlot(int value)
{
    ResolveParts();
    if (label != nullptr) {
        SetActive(background, 0);
        SetActive(label, 0);
    }
    text = nullptr;
    boundValue = value;
    Open(value);
}

void CQWorldNodeOnlineButton::Show()
{
    if (label == nullptr)
        ResolveParts();
    if (label != nullptr)
        label->SetText(reinterpret_cast<const char16_t*>(text));
    SetActive(label, 1);
    SetActive(background, 1);
    shown = 1;
}

void CQWorldNodeOnlineButton::Hide()
{
    if (label == nullptr)
        ResolveParts();
    SetActive(background, 0);
    SetActive(label, 0);
    shown = 0;
}

// ---- The button actions ----

void OnlineMenu_PrimarySelect(int32_t controller)
{
    PageCallback(0, controller);
}

void OnlineMenu_PrimaryCancel(int32_t controller)
{
    PageCallback(1, controller);
}

void OnlineMenu_SecondarySelect(int32_t controller)
{
    PageCallback(2, controller);
}

void OnlineMenu_SecondaryCancel(int32_t controller)
{
    PageCallback(3, controller);
}

void OnlineMenu_Navigate(int32_t controller)
{
    OnlineMenuPage* page = OnlineMenu_CurrentPage();
    OnlineMenuState* menu = OnlineGetMenuState();
    if (page == nullptr || menu == nullptr)
        return;
    menu->actionController = ControllerOf(controller);
    if (menu->navigationDirection <= 0) {
        if (page->selection != 0)
            --page->selection;
    } else if (page->selection != page->itemCount - 1) {
        ++page->selection;
    }
    if (page->selection > page->itemCount - 1)
        page->selection = page->itemCount - 1;
    if (page->selection < 0)
        page->selection = 0;
    menu->selection = page->selection;
}

void OnlineMenu_ExtraAction(int32_t controller)
{
    OnlineMenuPage* page = OnlineMenu_CurrentPage();
    if (page == nullptr || page->extra == nullptr)
        return;
    if (OnlineMenuState* menu = OnlineGetMenuState())
        menu->actionController = ControllerOf(controller);
    page->extra(page);
}

void RegisterOnlineMenuNodes()
{
    (void)FindBehaviourType(HashName(CQWorldNodeOnlineMenu::kClassName));
    RegisterBehaviourClass<CQWorldNodeOnlineMenu>(CQWorldNodeOnlineMenu::kClassName, 0);
    (void)FindBehaviourType(HashName(CQWorldNodeOnlineButton::kClassName));
    RegisterBehaviourClass<CQWorldNodeOnlineButton>(CQWorldNodeOnlineButton::kClassName, 0);
}
