#include "framework/menu/menu_item.h"

#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/main_menu_system.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr const char* kAllocFile = "Unknown";
// The node-binding stage of Notify.
constexpr int kNotifyBinding = 0;
// The node state bit that asks for the sector update.
constexpr uint32_t kSectorUpdateRequest = 0x1;
// The behaviour kind the gatherer ignores (it gathers by class).
constexpr int kGatherByClass = 50;

// The lists the item's own operations run, in the order they are released first; the input
// and page groups follow.
constexpr uint32_t kOwnGroups[] = {12, 9, 13, 10, 11, 14, 19, 20};

} // namespace

void FrameworkObject::operator delete(void* block)
{
    bkFree(block, 1);
}

namespace korvex::framework::menu {

bool MenuItemState::SetBit(uint32_t bit, int value)
{
    if (bit > 7)
        return false;
    const uint8_t mask = uint8_t(1u << bit);
    const uint8_t before = flag;
    if (value == 1)
        flag |= mask;
    else
        flag &= uint8_t(~mask);
    return flag != before;
}

bool MenuItemState::SetLocked(int value)
{
    const bool changed = SetBit(0, value);
    if (changed)
        flag ^= kItemLockChanged;
    return changed;
}

MenuItemListState::MenuItemListState(int32_t allocId) : values(*GetFrameworkAllocParams(allocId)) {}

MenuItem::MenuItem(CQWorldNode* owner) : BehaviourOverlay(owner)
{
    SetCallbackFlags(kSectorUpdateRequest, kSectorUpdateRequest, 1, 0, 0);
}

MenuItem::~MenuItem()
{
    delete state;
    state = nullptr;
    DeleteCursorObjects();
}

uint32_t MenuItem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

int MenuItem::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourOverlay::Notify(world, stage);
    if (stage == kNotifyBinding) {
        itemId = FrameworkFieldOr<uint32_t>(Data(), kMenuItemIdKey, itemId);
        // The node read from a world takes its flags after the behaviour was made: ask again,
        // now that the node stands in its sector.
        SetCallbackFlags(kSectorUpdateRequest, kSectorUpdateRequest, 1, 0, 1);
    }
    return result;
}

void MenuItem::OnSectorUpdate()
{
    GetAnchorPosition();
}

void* MenuItem::AllocateObject(size_t size, int32_t allocId)
{
    return bkAlloc(size, GetFrameworkAllocSource(allocId), kAllocKindObject, 0, kAllocFile, 0);
}

CQEntityClass* MenuItem::Data() const
{
    return GetEntityInstance(true);
}

CQActionListEntry* MenuItem::GroupList(uint32_t group) const
{
    if (group >= kMenuItemGroups)
        return nullptr;
    const actions::MenuActionSlot slot = actions::FindMenuActionSlot(Data(), actions::MenuSlotKind::Item, group);
    return slot.list != nullptr ? *slot.list : nullptr;
}

int MenuItem::RunGroup(uint32_t group)
{
    CQActionListEntry* list = GroupList(group);
    if (list == nullptr || runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    return runner->Run(list, context, 0);
}

int32_t MenuItem::CursorMode() const
{
    return FrameworkFieldOr<int32_t>(Data(), kMenuItemCursorModeKey, kItemCursorNormal);
}

void MenuItem::Post(const Delegate& message)
{
    if (eventSource != nullptr)
        eventSource->Broadcast(&message, 1);
}

void MenuItem::MakeCursorObjects(int32_t heapId)
{
    void* block = AllocateObject(sizeof(CursorRegionSet), heapId);
    if (block == nullptr)
        return;
    cursorRegions = new (block) CursorRegionSet(heapId);
    GatheredNodes gathered;
    GatherNodes(&gathered, nullptr, nullptr, node, kMenuComponentClass, kGatherByClass);
    for (int32_t i = 0; i < gathered.count; ++i) {
        if (gathered.nodes[i] != node && ::NodeOverlay(gathered.nodes[i]) != nullptr)
            cursorRegions->AddNode(gathered.nodes[i], kCursorRegionSelection);
    }
    void* adapter = AllocateObject(sizeof(MenuItemCursorAdapter), heapId);
    if (adapter == nullptr) {
        DeleteCursorObjects();
        return;
    }
    cursorAdapter = new (adapter) MenuItemCursorAdapter(cursorRegions);
    if (CursorMode() == kItemCursorOnly)
        cursorOnly |= 1;
}

void MenuItem::DeleteCursorObjects()
{
    delete cursorAdapter;
    cursorAdapter = nullptr;
    if (cursorRegions != nullptr) {
        cursorRegions->~CursorRegionSet();
        bkFree(cursorRegions, 1);
        cursorRegions = nullptr;
    }
}

void MenuItem::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source, int32_t heapId)
{
    runner = listRunner;
    eventSource = source;
    menuSystem = system;
    if (state == nullptr)
        CreateState<MenuItemState>(heapId);
    if (cursorAdapter == nullptr && CursorMode() != kItemCursorNone && IsCursorSystemActive())
        MakeCursorObjects(heapId);
    if (state == nullptr)
        return;
    CQEntityClass* data = Data();
    state->SetLocked(FrameworkFieldOr<uint8_t>(data, kMenuItemInitiallyLockedKey, 0) != 0 ? 1 : 0);
    const bool hidden = FrameworkFieldOr<uint8_t>(data, kMenuItemInitiallyHiddenKey, 0) != 0;
    state->SetBit(2, hidden ? 1 : 0);
    if (hidden)
        Hide();
}

void MenuItem::Shutdown()
{
    delete state;
    state = nullptr;
    DeleteCursorObjects();
    CollectActionLists(runner);
    if (MainMenuSystem* mainMenus = MainMenuSystem::Instance())
        mainMenus->Requests().RemoveRequestsFor(this, MenuRequestQueue::kAllRequests);
}

int MenuItem::HandleInput(CUser*, int32_t, float)
{
    return 0;
}

int MenuItem::HandleCursors(CUser*, korvex::framework::cursor::CCursor*)
{
    return 0;
}

const MenuItemAnchorRecord* MenuItem::GetAnchorPosition()
{
    const float px = channels.channel[kOverlayPositionX].value;
    const float py = channels.channel[kOverlayPositionY].value;
    anchor[0] = px + (0.5f - pivotX) * width;
    anchor[1] = py - (0.5f - pivotY) * height;
    anchorRecord.width = width;
    anchorRecord.height = height;
    return &anchorRecord;
}

void MenuItem::OnPageEnter(uint32_t flags)
{
    RunGroup((flags & 1) != 0 ? kGroupPageEnterAlternate : kGroupPageEnter);
}

void MenuItem::OnPageExit(uint32_t flags)
{
    RunGroup((flags & 1) != 0 ? kGroupPageExitAlternate : kGroupPageExit);
}

int MenuItem::Select(uint32_t)
{
    if (state == nullptr || !state->SetBit(3, 1))
        return 0;
    RunGroup(IsLocked() ? kGroupLockedSelected : kGroupSelected);
    Post(MenuItemSelectedMessage(this));
    return 1;
}

void MenuItem::Deselect(uint32_t)
{
    if (state == nullptr || !state->SetBit(3, 0))
        return;
    RunGroup(IsLocked() ? kGroupLockedDeselected : kGroupDeselected);
    Post(MenuItemDeselectedMessage(this));
}

void MenuItem::RefreshItem()
{
    RunGroup(IsLocked() ? kGroupLockedRefresh : kGroupRefresh);
}

void MenuItem::OnLocked()
{
    RunGroup(kGroupBecomesLocked);
}

void MenuItem::OnUnlocked()
{
    RunGroup(kGroupBecomesUnlocked);
}

void MenuItem::Hide()
{
    if (node != nullptr && !node->IsNone())
        node->Show(0, 0);
}

void MenuItem::Show()
{
    if (node != nullptr && !node->IsNone())
        node->Show(1, 0);
}

void MenuItem::SetStateValue(int flag, uintptr_t value)
{
    if (state == nullptr)
        return;
    state->word = value;
    state->SetBit(4, flag == 1 ? 1 : 0);
}

void MenuItem::SetUser(CUser*) {}

void MenuItem::CollectActionLists(CActionListRunner* releaser)
{
    if (releaser == nullptr)
        return;
    bool released[kMenuItemGroups] = {};
    for (uint32_t group : kOwnGroups) {
        released[group] = true;
        if (CQActionListEntry* list = GroupList(group))
            releaser->Withdraw(list);
    }
    for (uint32_t group = 0; group < kMenuItemGroups; ++group) {
        if (released[group])
            continue;
        if (CQActionListEntry* list = GroupList(group))
            releaser->Withdraw(list);
    }
}

int MenuItem::SetLockedState(int locked)
{
    if (state == nullptr || !state->SetLocked(locked == 1 ? 1 : 0))
        return 0;
    if (locked == 1)
        OnLocked();
    else
        OnUnlocked();
    const MenuItemLockChangedMessage message(this);
    return eventSource != nullptr && eventSource->Broadcast(&message, 1) ? 1 : 0;
}

void MenuItem::SetHidden(int hidden)
{
    if (state == nullptr || !state->SetBit(2, hidden == 1 ? 1 : 0))
        return;
    if (hidden == 1) {
        Hide();
        Post(MenuItemHiddenMessage(this));
    } else {
        Show();
        Post(MenuItemShownMessage(this));
    }
}

bool MenuItem::GetStateValue(uintptr_t* out) const
{
    if (state == nullptr)
        return false;
    if (out != nullptr)
        *out = state->word;
    return state->Has(kItemValuePending);
}

void MenuItem::SetPressDisabled(int flag)
{
    if (state != nullptr)
        state->SetBit(6, flag == 1 ? 1 : 0);
}

void MenuItem::MarkCommonItem()
{
    if (state != nullptr)
        state->SetBit(5, 1);
}

MenuItem* AsMenuItem(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(MenuItem::GetTypeId()) ? static_cast<MenuItem*>(behaviour)
                                                                          : nullptr;
}

MenuItem* NodeMenuItem(const CQWorldNode* node)
{
    return AsMenuItem(korvex::overlay::NodeOverlay(node));
}

} // namespace korvex::framework::menu
