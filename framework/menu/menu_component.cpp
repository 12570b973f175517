#include "framework/menu/menu_component.h"

#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_item.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace korvex::framework::menu {

namespace {

constexpr uint32_t kSectorUpdateRequest = 0x1;
constexpr int kNotifyBinding = 0;
constexpr int kGatherByClass = 50;
constexpr int kNonExact = 0;

using actions::MenuSlotKind;

} // namespace

MenuComponent::MenuComponent(CQWorldNode* owner) : BehaviourOverlay(owner)
{
    SetCallbackFlags(kSectorUpdateRequest, kSectorUpdateRequest, 1, 0, 0);
}

MenuComponent::~MenuComponent()
{
    delete cursorRegions;
    cursorRegions = nullptr;
    state = 0;
}

uint32_t MenuComponent::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

int MenuComponent::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourOverlay::Notify(world, stage);
    // The node read from a world takes its flags after the behaviour was made: ask again at
    // the binding stage, now that the node stands in its sector.
    if (stage == kNotifyBinding)
        SetCallbackFlags(kSectorUpdateRequest, kSectorUpdateRequest, 1, 0, 1);
    return result;
}

void MenuComponent::OnSectorUpdate()
{
    if (cursorRegions != nullptr)
        cursorRegions->Update();
}

CQEntityClass* MenuComponent::Data() const
{
    return GetEntityInstance(true);
}

CQActionListEntry* MenuComponent::SlotList(uint32_t slot) const
{
    const actions::MenuActionSlot found = actions::FindMenuActionSlot(Data(), MenuSlotKind::Component, slot);
    return found.list != nullptr ? *found.list : nullptr;
}

int MenuComponent::RunSlot(uint32_t slot)
{
    if (runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    return runner->Run(SlotList(slot), context, 0);
}

void MenuComponent::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source, int32_t)
{
    menuSystem = system;
    runner = listRunner;
    eventSource = source;
}

void MenuComponent::Shutdown()
{
    StopActionLists(runner);
    if (MainMenuSystem* mainMenus = MainMenuSystem::Instance())
        mainMenus->Requests().RemoveRequestsFor(this, MenuRequestQueue::kAllRequests);
}

void MenuComponent::HandleInput(CUser*, int32_t, float) {}

void MenuComponent::HandleCursors(CUser*, korvex::framework::cursor::CCursor*) {}

void MenuComponent::Activate(uint8_t flags)
{
    state |= kComponentActive;
    RunSlot((flags & 1) != 0 ? kComponentAlternateActivateSlot : kComponentActivateSlot);
}

void MenuComponent::Deactivate(uint8_t flags)
{
    state &= uint8_t(~kComponentActive);
    RunSlot((flags & 1) != 0 ? kComponentAlternateDeactivateSlot : kComponentDeactivateSlot);
}

void MenuComponent::StopActionLists(CActionListRunner* releaser)
{
    if (releaser == nullptr)
        return;
    for (uint32_t slot = 0; slot < kComponentSlots; ++slot)
        if (CQActionListEntry* list = SlotList(slot))
            releaser->Withdraw(list);
}

void MenuComponent::SetBlocked(int) {}

MenuComponent* AsMenuComponent(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(MenuComponent::GetTypeId())
               ? static_cast<MenuComponent*>(behaviour)
               : nullptr;
}

MenuComponentContainer::MenuComponentContainer(int32_t heapId)
    : params_(GetFrameworkAllocParams(heapId)), components_(*params_), heapId_(heapId)
{
}

void MenuComponentContainer::CollectComponents(CQWorldNode* pageNode)
{
    if (pageNode == nullptr)
        return;
    GatheredNodes gathered;
    GatherNodes(&gathered, nullptr, nullptr, pageNode, kMenuComponentClass, kGatherByClass);
    components_.Reserve(components_.Count() + uint32_t(gathered.count));
    for (int32_t i = 0; i < gathered.count; ++i) {
        CQWorldNode* at = gathered.nodes[i];
        MenuComponent* component = AsMenuComponent(at->GetBehaviourAt(0));
        if (component == nullptr || FindAncestorNode(at, kMenuComponentClass, kNonExact) != nullptr)
            continue;
        const uint8_t* joins = FindFrameworkField(component->Data(), kComponentJoinsPageKey);
        if (joins != nullptr && *joins != 0)
            components_.PushBack(component);
    }
}

void MenuComponentContainer::Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource)
{
    for (uint32_t i = 0; i < components_.Count(); ++i)
        components_[i]->Init(menuSystem, runner, eventSource, heapId_);
}

void MenuComponentContainer::ApplyDefaults(const actions::MenuDefaultActions& defaults)
{
    for (uint32_t i = 0; i < components_.Count(); ++i) {
        MenuComponent* component = components_[i];
        CQEntityClass* data = component->Data();
        defaults.ApplyToComponent(data, component->node, params_);
        if (component->node != nullptr && component->node->IsOfClass(kMenuComponentHandleClass, kNonExact))
            defaults.ApplyToHandle(data, component->node, params_);
    }
}

void MenuComponentContainer::HandleInput(CUser* controller, int32_t input, float value)
{
    for (uint32_t i = 0; i < components_.Count(); ++i)
        components_[i]->HandleInput(controller, input, value);
}

void MenuComponentContainer::HandleCursors(const korvex::framework::cursor::CursorList& cursors)
{
    if (components_.Count() == 0)
        return;
    for (int32_t c = 0; c < cursors.count; ++c) {
        korvex::framework::cursor::CCursor* cursor = cursors.cursors[c];
        CUser* user = cursor != nullptr ? cursor->owner : nullptr;
        for (uint32_t i = 0; i < components_.Count(); ++i)
            components_[i]->HandleCursors(user, cursor);
    }
}

void MenuComponentContainer::OnPageEnterExit(int entering, int alternate)
{
    const uint8_t flags = alternate == 1 ? 1 : 0;
    for (uint32_t i = 0; i < components_.Count(); ++i) {
        if (entering == 1)
            components_[i]->Activate(flags);
        else
            components_[i]->Deactivate(flags);
    }
}

void MenuComponentContainer::SetBlocked(int blocked)
{
    for (uint32_t i = 0; i < components_.Count(); ++i)
        components_[i]->SetBlocked(blocked);
}

void MenuComponentContainer::Shutdown()
{
    for (uint32_t i = 0; i < components_.Count(); ++i)
        components_[i]->Shutdown();
}

} // namespace korvex::framework::menu
