#include "framework/menu/menu_page.h"

#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursor_nodes.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace {

// The node-binding stage of Notify.
constexpr int kNotifyBinding = 0;
constexpr int kNonExact = 0;
constexpr const char kCommonItemPattern[] = "CommonItem";

using korvex::framework::actions::FindMenuActionSlot;
using korvex::framework::actions::kPageSlots;
using korvex::framework::actions::MenuActionSlot;
using korvex::framework::actions::MenuSlotKind;

korvex::framework::menu::MenuItem* NodeItemOrNull(CQWorldNode* node)
{
    return node != nullptr ? korvex::framework::menu::NodeMenuItem(node) : nullptr;
}

} // namespace

namespace korvex::framework::menu {

MenuPage::MenuPage(CQWorldNode* owner) : BehaviourOverlaySet(owner) {}


MenuPage::~MenuPage()
{
    if (listener != nullptr && eventSource != nullptr)
        eventSource->RemoveListener(listener);
    DeleteFromFrameworkHeap(items);
    DeleteFromFrameworkHeap(components);
    DeleteFromFrameworkHeap(listener);
    pageFlags = 0;
}

uint32_t MenuPage::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlaySet::IsA(typeId);
}

int MenuPage::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourOverlaySet::Notify(world, stage);
    if (stage == kNotifyBinding) {
        CQEntityClass* data = Data();
        pageId = FrameworkFieldOr<uint32_t>(data, kPageIdKey, pageId);
        if (FrameworkFieldOr<uint8_t>(data, kPageCloseWhenLeftKey, 0) != 0)
            pageFlags |= kCloseWhenLeft;
        else
            pageFlags &= uint8_t(~kCloseWhenLeft);
    }
    return result;
}

CQEntityClass* MenuPage::Data() const
{
    return GetEntityInstance(true);
}

CQActionListEntry* MenuPage::SlotList(uint32_t slot) const
{
    if (slot >= kPageSlots)
        return nullptr;
    const MenuActionSlot found = FindMenuActionSlot(Data(), MenuSlotKind::Page, slot);
    return found.list != nullptr ? *found.list : nullptr;
}

int MenuPage::RunSlot(uint32_t slot)
{
    CQActionListEntry* list = SlotList(slot);
    if (list == nullptr || runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    return runner->Run(list, context, 0);
}

void MenuPage::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                    CQWorldNode* commonItems, int32_t heapId)
{
    runner = listRunner;
    eventSource = source;
    allocId = heapId;
    menuSystem = system;
    if (items == nullptr)
        items = NewInFrameworkHeap<MenuItemContainer>(allocId, allocId);
    if (components == nullptr)
        components = NewInFrameworkHeap<MenuComponentContainer>(allocId, allocId);
    CQEntityClass* data = Data();
    if (commonItems != nullptr && FrameworkFieldOr<uint8_t>(data, kPageUseCommonItemsKey, 0) != 0)
        CopyCommonItems(commonItems);
    else
        commonCopies_.Clear();
    if (items != nullptr) {
        CQWorldNode* defaultNode = ResolveFrameworkNodeField(data, kPageDefaultItemNodeKey, node);
        items->CollectItems(node, NodeItemOrNull(defaultNode));
    }
    if (components != nullptr)
        components->CollectComponents(node);
    if (items != nullptr) {
        items->Init(menuSystem, runner, eventSource);
        // An item has its state only once initialised: the copies are marked then, so that the
        // mark is not lost and an item class still makes a state of its own kind.
        for (uint32_t i = 0; i < commonCopies_.Count(); ++i)
            commonCopies_[i]->MarkCommonItem();
        commonCopies_.Clear();
        if (FrameworkFieldOr<uint8_t>(data, kPageLayoutItemsKey, 0) != 0) {
            CQWorldNode* start = ResolveFrameworkNodeField(data, kPageLayoutStartNodeKey, node);
            items->LayoutChain(NodeItemOrNull(start), FrameworkFieldOr<float>(data, kPageLayoutStepXKey, 0.0f),
                               FrameworkFieldOr<float>(data, kPageLayoutStepYKey, 0.0f));
        }
    }
    if (components != nullptr)
        components->Init(menuSystem, runner, eventSource);
    RegisterEventListener();
}

void MenuPage::CopyCommonItems(CQWorldNode* source)
{
    // The copies join the page's children, so the walk takes the source's children first.
    CQWorldNode* originals[kMenuItemsMax];
    uint32_t count = 0;
    CQWorldNode* first = source->FirstChild().Resolve();
    // The children form a ring: the walk ends when it comes round to the first.
    int guard = 0;
    for (CQWorldNode* at = first; at != nullptr && count < kMenuItemsMax && guard < 65536; ++guard) {
        if (at->IsOfClass(kMenuItemClass, kNonExact) && NodeMenuItem(at) != nullptr)
            originals[count++] = at;
        at = at->NextSibling().Resolve();
        if (at != nullptr && at->Handle() == first->Handle())
            break;
    }
    for (uint32_t i = 0; i < count; ++i) {
        CQWorldNode* copy = originals[i]->Clone(node, node->Sector(), 0, kCommonItemPattern, 1, 0, 0,
                                                GetFrameworkAllocParams(allocId));
        if (MenuItem* item = NodeItemOrNull(copy))
            commonCopies_.PushBack(item);
    }
}

void MenuPage::ApplyDefaults(const korvex::framework::actions::MenuDefaultActions* defaults)
{
    if (items != nullptr) {
        items->ApplyDefaults(defaults, this, FrameworkFieldOr<uint8_t>(Data(), kPageItemsKeepLockedSelectableKey, 0));
        items->RefreshItems(1);
    }
    if (components != nullptr && defaults != nullptr)
        components->ApplyDefaults(*defaults);
}

void MenuPage::Shutdown()
{
    if (listener != nullptr && eventSource != nullptr)
        eventSource->RemoveListener(listener);
    DeleteFromFrameworkHeap(listener);
    WithdrawActionLists(runner);
    if (items != nullptr)
        items->Shutdown();
    if (components != nullptr)
        components->Shutdown();
    if (MainMenuSystem* mainMenus = MainMenuSystem::Instance())
        mainMenus->Requests().RemovePageRequests(this);
}

void MenuPage::SetBlocked(int blocked)
{
    // The item base has no blocked state of its own: only the components hear of it.
    if (components != nullptr)
        components->SetBlocked(blocked);
}

int MenuPage::HandleInput(CUser* controller, int32_t input, float value)
{
    if (controller == nullptr)
        return 0;
    if (items != nullptr && items->HandleInput(controller, input, value) == 1)
        return 1;
    if (components != nullptr)
        components->HandleInput(controller, input, value);
    return 0;
}

int MenuPage::HandleCursors(const korvex::framework::cursor::CursorList& cursors)
{
    if (items != nullptr && items->HandleCursors(cursors) == 1)
        return 1;
    if (components != nullptr)
        components->HandleCursors(cursors);
    return 0;
}

void MenuPage::Enter(int flags)
{
    state = kStateEntered;
    RunSlot((flags & 1) != 0 ? kPageOnReturn : kPageOnEnter);
    if (items != nullptr)
        items->OnPageEnterExit(1, flags & 1);
    if (components != nullptr)
        components->OnPageEnterExit(1, flags & 1);
}

void MenuPage::Exit(int flags)
{
    if ((flags & 1) != 0) {
        RunSlot(kPageOnCover);
    } else {
        // The highlight goes, but the container remembers it for the page's return.
        if (items != nullptr && items->Selected() != nullptr)
            items->Selected()->Deselect(0);
        RunSlot(kPageOnExit);
    }
    state = kStateExited;
    if (items != nullptr)
        items->OnPageEnterExit(0, flags & 1);
    if (components != nullptr)
        components->OnPageEnterExit(0, flags & 1);
}

void MenuPage::MakeCurrent(int32_t pointerMode)
{
    state = kStateCurrent;
    if (items != nullptr)
        items->MakeCurrent(pointerMode == kMenuPointerCursor ? 1 : 0, 1);
    if (eventSource != nullptr) {
        const MenuPageCurrentMessage message(this, pointerMode);
        eventSource->Broadcast(&message, 1);
    }
}

void MenuPage::Suspend(int keep, int refresh)
{
    if (keep != 0) {
        state = kStateSuspended;
        return;
    }
    state = kStateClosed;
    RunSlot(kPageOnClose);
    if (items != nullptr)
        items->RefreshItems(refresh);
}

void MenuPage::OnPushed(int) {}

void MenuPage::OnLeaveForward()
{
    RunSlot(kPageOnLeaveForward);
}

void MenuPage::OnLeaveBack()
{
    RunSlot(kPageOnLeaveBack);
}

void MenuPage::RegisterEventListener()
{
    if (listener != nullptr || eventSource == nullptr)
        return;
    listener = NewInFrameworkHeap<CMessageDispatcher>(allocId, kListenerHandlers, GetFrameworkAllocParams(allocId), 0);
    if (listener == nullptr)
        return;
    listener->AddHandler(MenuItemLockChangedMessage::TypeId(), &OnItemChanged, this);
    listener->AddHandler(MenuItemHiddenMessage::TypeId(), &OnItemChanged, this);
    listener->AddHandler(MenuItemDragMessage::TypeId(), &OnItemDrag, this);
    listener->AddHandler(SetPageInputModeMessage::TypeId(), &OnSetPageInputMode, this);
    eventSource->AddListener(listener, 0);
}

void MenuPage::WithdrawActionLists(CActionListRunner* releaser)
{
    if (releaser == nullptr)
        return;
    // Every slot the page has, the cover, return and input lists too: none may run on after
    // the page is gone.
    for (uint32_t slot = 0; slot < kPageSlots; ++slot)
        if (CQActionListEntry* list = SlotList(slot))
            releaser->Withdraw(list);
}

void MenuPage::RunMenuStartList()
{
    RunSlot(kPageOnMenuStart);
    if (items != nullptr)
        items->AnnounceLocks();
}

void MenuPage::RunMenuStopList()
{
    RunSlot(kPageOnMenuStop);
}

void MenuPage::MoveSelection(int32_t direction, CUser* controller)
{
    if (controller == nullptr || items == nullptr)
        return;
    items->MoveSelection(controller, direction);
}

int MenuPage::SetHighlightedItem(MenuItem* item, CUser* controller, int32_t kind)
{
    if (items == nullptr)
        return 0;
    if (controller != nullptr)
        return items->SetHighlight(item, controller, kind);
    if (MenuPointerMode() != kMenuPointerPad)
        return 0;
    MenuItem* const slots[1] = {item};
    items->SelectItems(slots);
    return 1;
}

MenuItem* MenuPage::GetHighlightedItem(CUser* controller) const
{
    return controller != nullptr && items != nullptr ? items->Selected() : nullptr;
}

uint32_t MenuPage::GetItemCount() const
{
    return items != nullptr ? items->Count() : 0;
}

bool MenuPage::HasSelectableItems() const
{
    if ((pageFlags & kSelectableItemsTold) != 0)
        return (pageFlags & kHasSelectableItems) != 0;
    return GetItemCount() != 0;
}

void MenuPage::SetHasSelectableItems(bool has)
{
    pageFlags = uint8_t((pageFlags | kSelectableItemsTold) & ~kHasSelectableItems);
    if (has)
        pageFlags |= kHasSelectableItems;
}

MenuItem* MenuPage::GetItem(uint32_t index) const
{
    return items != nullptr && index < items->Count() ? items->At(index) : nullptr;
}

MenuItem* MenuPage::FindItem(uint32_t itemId) const
{
    return items != nullptr ? items->FindItemById(itemId) : nullptr;
}

bool MenuPage::IsHighlighted(const MenuItem* item) const
{
    return items != nullptr && items->IsHighlighted(item);
}

bool MenuPage::IsLockedSelectable() const
{
    return items != nullptr && items->LockedSelectable();
}

bool MenuPage::OwnsBehaviour(CQBehaviour* behaviour) const
{
    return FindOwningMenuPage(behaviour) == this;
}

void MenuPage::OnItemChanged(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage*>(context);
    if (self->state != kStateCurrent || self->items == nullptr)
        return;
    // Both messages lead with their item.
    MenuItem* item = message->GetTypeId() == MenuItemLockChangedMessage::TypeId()
                         ? static_cast<const MenuItemLockChangedMessage*>(message)->item
                         : static_cast<const MenuItemHiddenMessage*>(message)->item;
    if (item == nullptr || !self->OwnsBehaviour(item))
        return;
    if (self->items->Selected() == item)
        self->items->RevalidateSelection();
}

void MenuPage::OnItemDrag(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage*>(context);
    const auto* drag = static_cast<const MenuItemDragMessage*>(message);
    if (self->state != kStateCurrent || self->items == nullptr || drag->item == nullptr ||
        !self->OwnsBehaviour(drag->item))
        return;
    // A drag starts only on the item its controller has highlighted; an end is always taken.
    if (drag->dragging == 1 && !self->items->IsHighlighted(drag->item))
        return;
    CUser* controller = drag->controller != nullptr ? GetMenuUserHooks().ValidOrNull(drag->controller) : nullptr;
    if (controller == nullptr)
        return;
    const int32_t dragging = drag->dragging == 1 ? 1 : 0;
    self->items->SetItemStateValue(drag->item, dragging, reinterpret_cast<uintptr_t>(controller));
    SendFrameworkEvent(EventSourceCursors, korvex::framework::cursor::CursorPressMessage(controller, dragging));
}

void MenuPage::OnSetPageInputMode(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage*>(context);
    const auto* change = static_cast<const SetPageInputModeMessage*>(message);
    if (change->pageId != self->pageId)
        return;
    if (uint8_t* field = FindFrameworkField(self->Data(), kPageInputModeKey))
        std::memcpy(field, &change->mode, sizeof change->mode);
}

MenuPage* AsMenuPage(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(MenuPage::GetTypeId()) ? static_cast<MenuPage*>(behaviour) : nullptr;
}

MenuPage* FindOwningMenuPage(CQBehaviour* behaviour)
{
    if (behaviour == nullptr || behaviour->node == nullptr)
        return nullptr;
    CQWorldNode* pageNode = FindAncestorNode(behaviour->node, kMenuPageClass, kNonExact);
    if (pageNode == nullptr)
        return nullptr;
    return AsMenuPage(pageNode->GetBehaviour(kBehaviourKindOverlaySet));
}

} // namespace korvex::framework::menu
