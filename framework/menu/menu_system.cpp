#include "framework/menu/menu_system.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/core/current_world.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/base/framework_system.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/highlight_manager.h"
#include "framework/menu/menu_button_bar.h"
#include "framework/menu/menu_cues.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace korvex::framework::menu;
using korvex::framework::actions::LoopItemSource;
using korvex::framework::actions::MenuSlotKind;

namespace {

constexpr int kNonExact = 0;
constexpr int kRecursive = 1;
constexpr int32_t kNoPageId = 1;

// A page's items as the default actions unroll its loops over them.
class PageLoopItems : public LoopItemSource {
public:
    explicit PageLoopItems(const MenuPage* page) : page_(page) {}
    uint32_t GetItemCount() const override { return page_->GetItemCount(); }
    CQWorldNode* GetItemNode(uint32_t index) const override
    {
        MenuItem* item = page_->GetItem(index);
        return item != nullptr ? item->node : nullptr;
    }

private:
    const MenuPage* page_;
};

CQEntityClass* SectorMenuRecord(CQSector* sector)
{
    if (sector == nullptr || sector->entityInstance == nullptr || !sector->IsOfClass(kMenuSectorClass, kNonExact))
        return nullptr;
    return sector->entityInstance;
}

// A menu system without an owner takes every sector it is given as its own.
bool OwnedBy(const CQSector* sector, const CQMode_World* owner)
{
    return owner == nullptr || sector->world == owner;
}

// The node is in one of the list's sectors.
bool InSectors(const CQWorldNode* node, const FrameworkSectorList* sectors)
{
    if (node == nullptr || sectors == nullptr)
        return false;
    for (uint32_t s = 0; s < sectors->count; ++s)
        if (node->Sector() == sectors->sectors[s])
            return true;
    return false;
}

uint32_t SectorHashOf(const MenuPage* page)
{
    const CQSector* sector = page->node != nullptr ? page->node->Sector() : nullptr;
    return sector != nullptr ? sector->sectorNameHash : 0;
}

// Pages visited in a sector: Framework_MenuPage nodes whose overlay set is a page with an id.
struct PageGather {
    CQArray<MenuPage*>* pages;
    uint32_t counted;
};

int CountPage(CQSector*, CQWorldNode* node, void* data)
{
    MenuPage* page = AsMenuPage(node->GetBehaviour(kBehaviourKindOverlaySet));
    if (page != nullptr && page->PageId() != 0)
        ++static_cast<PageGather*>(data)->counted;
    return 1;
}

int AppendPage(CQSector*, CQWorldNode* node, void* data)
{
    MenuPage* page = AsMenuPage(node->GetBehaviour(kBehaviourKindOverlaySet));
    auto* gather = static_cast<PageGather*>(data);
    if (page == nullptr || page->PageId() == 0)
        return 1;
    for (uint32_t i = 0; i < gather->pages->Count(); ++i)
        if ((*gather->pages)[i] == page)
            return 1;
    gather->pages->PushBack(page);
    return 1;
}

// The pages as a range.
struct PageRange {
    explicit PageRange(const CQArray<MenuPage*>& a) : array(a) {}
    MenuPage** begin() const { return array.Begin(); }
    MenuPage** end() const { return array.End(); }
    const CQArray<MenuPage*>& array;
};

void HideAndDisable(CQWorldNode* node)
{
    if (node == nullptr)
        return;
    node->Show(0, 1);
    node->Enable(0, 1);
}

} // namespace

namespace korvex::framework::menu {

void MenuFlowTable::Clear()
{
    entries_.Clear();
    pages_.Clear();
}

void MenuFlowTable::Add(int32_t flowId, const int32_t* pages, uint32_t count)
{
    entries_.PushBack({flowId, pages_.Count(), count});
    for (uint32_t i = 0; i < count; ++i)
        pages_.PushBack(pages[i]);
}

bool MenuFlowTable::HasFlow(int32_t flowId) const
{
    for (uint32_t i = 0; i < entries_.Count(); ++i)
        if (entries_[i].flowId == flowId)
            return true;
    return false;
}

const int32_t* MenuFlowTable::GetFlowPages(int32_t flowId, uint32_t* count) const
{
    for (uint32_t i = 0; i < entries_.Count(); ++i) {
        const Entry& entry = entries_[i];
        if (entry.flowId != flowId)
            continue;
        *count = entry.count;
        return entry.count != 0 ? &pages_[entry.first] : nullptr;
    }
    *count = 0;
    return nullptr;
}

} // namespace korvex::framework::menu

MenuSystem::MenuSystem(FrameworkMode* owner, FrameworkSectorList* sectors, CMessageBroadcaster* eventSource,
                       int32_t allocId, const char* /*name*/, int32_t priority)
    : flows_(*GetFrameworkAllocParams(allocId)),
      eventSource_(eventSource),
      pages_(*GetFrameworkAllocParams(allocId)),
      sectorEntries_(*GetFrameworkAllocParams(allocId)),
      allocId_(allocId)
{
    listener_ = new CMessageDispatcher(kHandlerCapacity, GetFrameworkAllocParams(allocId), 0);
    for (int32_t source : {EventSourceDialogs, EventSourceOnline, EventSourceMenuPages, EventSourceFlow,
                           EventSourceTransitions})
        AddFrameworkEventListener(source, listener_, 0);
    if (eventSource_ != nullptr)
        eventSource_->AddListener(listener_, 0);
    priority_ = uint8_t(priority);
    stopped_ = 1;
    if ((GetFrameworkProjectFlags() & kFrameworkOptionTrackItems) != 0)
        flags_ |= kTopPageWithoutItems;
    runner_ = NewInFrameworkHeap<CActionListRunner>(allocId, allocId);
    listener_->AddHandler(MenuMoveSelectionMessage::TypeId(), &OnMoveSelection, this);
    listener_->AddHandler(MenuSelectItemMessage::TypeId(), &OnSelectItem, this);
    listener_->AddHandler(MoveToPageMessage::TypeId(), &OnOpenPage, this);
    listener_->AddHandler(MenuResetMessage::TypeId(), &OnReset, this);
    listener_->AddHandler(CloseMenusRequest::TypeId(), &OnCloseMenus, this);
    listener_->AddHandler(PageBecameCurrentMessage::TypeId(), &OnPageBecameCurrent, this);
    listener_->AddHandler(MenuLeaveOnlinePagesMessage::TypeId(), &OnLeaveOnlinePages, this);
    listener_->AddHandler(InputTakenMessage::TypeId(), &OnInputTaken, this);
    owner_ = owner;
    if (owner_ != nullptr && !owner_->HasListener(this))
        owner_->AddListener(this);
    Start(sectors, priority, allocId);
}

void MenuSystem::Start(FrameworkSectorList* sectors, int32_t priority, int32_t allocId)
{
    CQWorldNode* properties = nullptr;
    for (uint32_t s = 0; sectors != nullptr && s < sectors->count; ++s) {
        CQWorldNode* found = FindNodeInSubtree(sectors->sectors[s], nullptr, kMenuPropertiesClass, kNonExact, kRecursive);
        if (found != nullptr)
            properties = found;  // the last one found wins
    }
    if (properties == nullptr) {
        // Nothing of the set can be found without its properties: no pages, no registry entry.
        bkMessage("MenuSystem::Start: no Framework_Menu_Properties node in the %u sectors; the menu set does not "
                  "start\n",
                  unsigned(sectors != nullptr ? sectors->count : 0));
        return;
    }
    started_ = true;
    if (MenuPointerMode() == kMenuPointerUndecided)
        SetMenuPointerMode(IsCursorSystemActive() ? kMenuPointerCursor : kMenuPointerPad);

    CQEntityClass* record = properties->EntityInstance();
    const uint32_t sectorCapacity = FrameworkFieldOr<uint32_t>(record, kPropertiesSectorCapacityKey, 0);
    const uint32_t pageCapacity = FrameworkFieldOr<uint32_t>(record, kPropertiesPageCapacityKey, 0);
    if (sectorCapacity != 0)
        sectorEntries_.Reserve(sectorCapacity);
    if (pageCapacity != 0)
        pages_.Reserve(pageCapacity);

    CQWorldNode* defaultsNode = ResolveFrameworkNodeField(record, kPropertiesDefaultActionsKey, properties);
    defaults_.Read(defaultsNode != nullptr ? defaultsNode->EntityInstance() : nullptr, defaultsNode);
    CQWorldNode* buttonBarNode = ResolveFrameworkNodeField(record, kPropertiesButtonBarKey, properties);
    if (buttonBarNode != nullptr)
        buttonBarSet_ = static_cast<korvex::overlay::BehaviourOverlaySet*>(
            buttonBarNode->GetBehaviour(kBehaviourKindOverlaySet));
    imageListNode_ = FindNodeInSubtree(properties->Sector(), properties, kMenuButtonImageListClass, kNonExact,
                                       kRecursive);
    highlightRoot_ = ResolveFrameworkNodeField(record, kPropertiesHighLightKey, properties);
    menuFlowRoot_ = ResolveFrameworkNodeField(record, kPropertiesMenuFlowKey, properties);

    AddPages(sectors);

    navigator_ = NewInFrameworkHeap<MenuPageNavigator>(allocId, kStackCapacity, runner_, eventSource_, allocId);
    highlights_ = NewInFrameworkHeap<HighLightManager>(allocId, sectors, &defaults_, highlightRoot_, runner_,
                                                       eventSource_, allocId);
    cues_ = NewInFrameworkHeap<MenuCueNotifier>(allocId, eventSource_, allocId);
    router_ = NewInFrameworkHeap<MenuInputRouter>(allocId, eventSource_, allocId);
    if (buttonBarSet_ != nullptr) {
        if (ButtonBarEnabled() != 0) {
            auto* imageList = imageListNode_ != nullptr ? static_cast<CQBehaviourDataTable*>(
                                                              imageListNode_->GetBehaviour(kBehaviourKindDataTable))
                                                        : nullptr;
            buttonBar_ = NewInFrameworkHeap<MenuButtonBar>(allocId, buttonBarSet_, imageList, eventSource_, allocId);
        } else {
            HideAndDisable(buttonBarSet_->node);
        }
    }
    if (commonItemSet_ != nullptr)
        HideAndDisable(commonItemSet_->node);
    FillFlowTable();
    if (MenuSystemRegistry* registry = MenuSystemRegistry::Acquire(allocId))
        registered_ = registry->Add(this, uint8_t(priority), FrameworkFieldOr<uint8_t>(record, kPropertiesExclusiveKey, 1) == 1);
}

void MenuSystem::FillFlowTable()
{
    flows_.Clear();
    if (menuFlowRoot_ == nullptr || menuFlowRoot_->Sector() == nullptr)
        return;
    GatheredNodes* gathered = static_cast<GatheredNodes*>(
        bkAlloc(sizeof(GatheredNodes), GetFrameworkAllocParams(allocId_), kAllocKindObject, alignof(GatheredNodes),
                __FILE__, __LINE__));
    if (gathered == nullptr)
        return;
    new (gathered) GatheredNodes();
    GatherNodes(gathered, nullptr, menuFlowRoot_->Sector(), nullptr, kMenuFlowClass, 0);
    for (int32_t n = 0; n < gathered->count; ++n) {
        CQWorldNode* node = gathered->nodes[n];
        const int32_t flowId = FrameworkFieldOr<int32_t>(node->EntityInstance(), kMenuFlowIdKey, 0);
        auto* table = static_cast<CQBehaviourDataTable*>(node->GetBehaviour(kBehaviourKindDataTable));
        int32_t ids[MenuSystem::kStackCapacity * 4];
        uint32_t count = 0;
        const uint32_t rows = table != nullptr ? table->RowCount() : 0;
        for (uint32_t r = 0; r < rows && count < sizeof ids / sizeof ids[0]; ++r) {
            CQEntityClass* row = table->RowAt(r);
            if (row == nullptr)
                continue;
            int32_t id = 0;
            std::memcpy(&id, row->Attributes(), sizeof id);
            // A flow never lists itself: starting at it would push it under itself.
            if (id != flowId)
                ids[count++] = id;
        }
        flows_.Add(flowId, ids, count);
    }
    bkFree(gathered, 0);
}

void MenuSystem::AddPages(FrameworkSectorList* sectors)
{
    if (sectors == nullptr || !started_)
        return;
    CQMode_World* ownerWorld = owner_;
    // 1. The qualifying sectors: the owner's with ForOwnMode set, another mode's with it clear.
    uint32_t qualifying = 0;
    for (uint32_t s = 0; s < sectors->count; ++s) {
        CQEntityClass* record = SectorMenuRecord(sectors->sectors[s]);
        if (record == nullptr)
            continue;
        const bool forOwn = FrameworkFieldOr<uint8_t>(record, kMenuSectorForOwnModeKey, 1) == 1;
        if (OwnedBy(sectors->sectors[s], ownerWorld) == forOwn)
            ++qualifying;
    }
    sectorEntries_.Reserve(sectorEntries_.Count() + qualifying);
    const uint32_t firstNew = sectorEntries_.Count();
    for (uint32_t s = 0; s < sectors->count; ++s) {
        CQSector* sector = sectors->sectors[s];
        CQEntityClass* record = SectorMenuRecord(sector);
        if (record == nullptr || SectorEntryIndex(sector) >= 0)
            continue;
        const bool forOwn = FrameworkFieldOr<uint8_t>(record, kMenuSectorForOwnModeKey, 1) == 1;
        if (OwnedBy(sector, ownerWorld) != forOwn)
            continue;
        sectorEntries_.PushBack({sector, record, sector->world});
        sector->SetWanted(1, 0);
        sector->sectorFlags |= kSectorInActiveSet | kSectorActive | kSectorWanted;
        sector->Refresh();
    }
    // 2. Another mode's sectors move into the owner.
    for (uint32_t e = firstNew; e < sectorEntries_.Count(); ++e)
        if (ownerWorld != nullptr && sectorEntries_[e].mode != ownerWorld)
            sectorEntries_[e].sector->MoveToWorld(ownerWorld, nullptr, nullptr);

    // 3. The owner's world is current for the rest.
    CQMode* previousWorld = g_currentWorld;
    if (ownerWorld != nullptr)
        g_currentWorld = ownerWorld;

    // 4. Pages come only from the owner's own menu sectors; one that moved in from another
    // mode brings its entry and lists but none of its pages.
    const auto ownPageSector = [&](CQSector* sector) {
        if (SectorMenuRecord(sector) == nullptr)
            return false;
        const int32_t entry = SectorEntryIndex(sector);
        if (entry >= 0)
            return sectorEntries_[uint32_t(entry)].mode == ownerWorld || ownerWorld == nullptr;
        return OwnedBy(sector, ownerWorld);
    };
    PageGather gather{&pages_, 0};
    for (uint32_t s = 0; s < sectors->count; ++s)
        if (ownPageSector(sectors->sectors[s]))
            VisitSectorNodesOfClass(&CountPage, &gather, sectors->sectors[s], kMenuPageClass, kNonExact, nullptr);
    pages_.Reserve(pages_.Count() + gather.counted);
    for (uint32_t s = 0; s < sectors->count; ++s)
        if (ownPageSector(sectors->sectors[s]))
            VisitSectorNodesOfClass(&AppendPage, &gather, sectors->sectors[s], kMenuPageClass, kNonExact, nullptr);
    // 5. Sorted by the name hash of each page's sector (stable, so a sector keeps its order).
    std::stable_sort(pages_.Begin(), pages_.End(),
                     [](const MenuPage* a, const MenuPage* b) { return SectorHashOf(a) < SectorHashOf(b); });

    // 6. The pages of the given sectors start.
    CQWorldNode* commonItems = commonItemSet_ != nullptr ? commonItemSet_->node : nullptr;
    const AllocParams* params = GetFrameworkAllocParams(allocId_);
    for (MenuPage* page : PageRange(pages_)) {
        if (!InSectors(page->node, sectors) || page->menuSystem == this)
            continue;
        page->Init(this, runner_, eventSource_, commonItems, allocId_);
        const PageLoopItems loopItems(page);
        defaults_.ApplyToPage(page->Data(), page->node, &loopItems, params);
        page->ApplyDefaults(&defaults_);
        page->RunSlot(kPageOnPageAdded);
    }
    // 7. The sectors' own lists.
    for (uint32_t e = 0; e < sectorEntries_.Count(); ++e) {
        bool given = false;
        for (uint32_t s = 0; s < sectors->count && !given; ++s)
            given = sectorEntries_[e].sector == sectors->sectors[s];
        if (!given)
            continue;
        defaults_.ApplyToSector(sectorEntries_[e].record, params);
        RunSectorList(sectorEntries_[e].record, kSectorOnPagesAdded, false);
    }
    // 8, 9.
    if (highlights_ != nullptr)
        highlights_->PagesAdded(sectors);
    for (MenuPage* page : PageRange(pages_))
        page->SetBlocked(flags_ & kBlocked);
    // 10.
    g_currentWorld = previousWorld;
}

void MenuSystem::RemovePages(CQMode_World* mode)
{
    CQSector* removed[FrameworkSectorList::kCapacity];
    uint32_t removedCount = 0;
    for (uint32_t e = 0; e < sectorEntries_.Count(); ++e) {
        if (sectorEntries_[e].mode != mode)
            continue;
        // A sector that came from the mode goes back to it; the owner's own stay where they are.
        if (mode != nullptr && sectorEntries_[e].sector->world != mode)
            sectorEntries_[e].sector->MoveToWorld(mode, nullptr, nullptr);
        if (removedCount < FrameworkSectorList::kCapacity)
            removed[removedCount++] = sectorEntries_[e].sector;
    }
    const auto isRemoved = [&](const CQWorldNode* node) {
        for (uint32_t i = 0; i < removedCount; ++i)
            if (node != nullptr && node->Sector() == removed[i])
                return true;
        return false;
    };
    for (uint32_t p = 0; p < pages_.Count();) {
        MenuPage* page = pages_[p];
        if (!isRemoved(page->node)) {
            ++p;
            continue;
        }
        if (navigator_ != nullptr)
            navigator_->RemovePage(page);
        page->Shutdown();
        page->menuSystem = nullptr;
        pages_.EraseRange(&pages_[p], &pages_[p]);
    }
    for (uint32_t e = 0; e < sectorEntries_.Count();) {
        bool gone = false;
        for (uint32_t i = 0; i < removedCount && !gone; ++i)
            gone = sectorEntries_[e].sector == removed[i];
        if (!gone) {
            ++e;
            continue;
        }
        for (uint32_t slot : {kSectorOnPagesAdded, kSectorOnMenuStart, kSectorOnMenuStop}) {
            const auto found =
                korvex::framework::actions::FindMenuActionSlot(sectorEntries_[e].record, MenuSlotKind::Sector, slot);
            if (found.list != nullptr && *found.list != nullptr && runner_ != nullptr)
                runner_->Withdraw(*found.list);
        }
        sectorEntries_.EraseRange(&sectorEntries_[e], &sectorEntries_[e]);
    }
    if (highlights_ != nullptr) {
        FrameworkSectorList gone;
        for (uint32_t i = 0; i < removedCount; ++i)
            gone.sectors[gone.count++] = removed[i];
        highlights_->PagesRemoved(&gone);
    }
    if (router_ != nullptr) {
        CQWorldNode* roots[FrameworkSectorList::kCapacity];
        uint32_t rootCount = 0;
        for (uint32_t i = 0; i < removedCount; ++i)
            for (CQWorldNode* top = removed[i]->firstTopLevel; top != nullptr && rootCount < FrameworkSectorList::kCapacity;) {
                roots[rootCount++] = top;
                top = top->NextSibling().Resolve();
                if (top == removed[i]->firstTopLevel)
                    break;
            }
        router_->DropGrabRequestsUnder(roots, rootCount);
    }
}

MenuSystem::~MenuSystem()
{
    for (MenuPage* page : PageRange(pages_)) {
        page->Shutdown();
        page->menuSystem = nullptr;
    }
    pages_.Clear();
    for (int32_t source : {EventSourceDialogs, EventSourceOnline, EventSourceMenuPages, EventSourceFlow,
                           EventSourceTransitions})
        RemoveFrameworkEventListener(source, listener_);
    if (eventSource_ != nullptr)
        eventSource_->RemoveListener(listener_);
    delete listener_;
    listener_ = nullptr;
    DeleteFromFrameworkHeap(navigator_);
    DeleteFromFrameworkHeap(buttonBar_);
    DeleteFromFrameworkHeap(highlights_);
    DeleteFromFrameworkHeap(cues_);
    DeleteFromFrameworkHeap(router_);
    if (runner_ != nullptr) {
        for (uint32_t e = 0; e < sectorEntries_.Count(); ++e)
            for (uint32_t slot : {kSectorOnPagesAdded, kSectorOnMenuStart, kSectorOnMenuStop}) {
                const auto found =
                    korvex::framework::actions::FindMenuActionSlot(sectorEntries_[e].record, MenuSlotKind::Sector, slot);
                if (found.list != nullptr && *found.list != nullptr)
                    runner_->Withdraw(*found.list);
            }
    }
    DeleteFromFrameworkHeap(runner_);
    if (owner_ != nullptr)
        owner_->RemoveListener(this);
    if (registered_) {
        if (MenuSystemRegistry* registry = MenuSystemRegistry::Get()) {
            registry->Remove(this);
            MenuSystemRegistry::DeleteIfEmpty();
        }
    }
    sectorEntries_.Clear();
    flags_ &= uint8_t(~(kBlocked | kStopPending));
    defaults_.Clear();
    flows_.Clear();
}

void MenuSystem::Post(const Delegate& message)
{
    if (eventSource_ != nullptr)
        eventSource_->Broadcast(&message, 1);
}

void MenuSystem::RunSectorList(CQEntityClass* record, uint32_t slot, bool runnerOnly)
{
    const auto found = korvex::framework::actions::FindMenuActionSlot(record, MenuSlotKind::Sector, slot);
    if (found.list == nullptr || *found.list == nullptr || runner_ == nullptr)
        return;
    CQFrameworkActionContext context;
    if (runnerOnly)
        context.runner = runner_;
    runner_->Run(*found.list, context, 0);
}

int32_t MenuSystem::SectorEntryIndex(const CQSector* sector) const
{
    for (uint32_t e = 0; e < sectorEntries_.Count(); ++e)
        if (sectorEntries_[e].sector == sector)
            return int32_t(e);
    return -1;
}

bool MenuSystem::IsInputAllowed() const
{
    return (flags_ & kBlocked) == 0 && !GetMenuUserHooks().IsGlobalMonitorBusy();
}

int MenuSystem::Update(const MenuInputSet* inputs, int takeInput)
{
    CActionListRunner* previous = CActionListRunner::SetCurrent(runner_);
    if (runner_ != nullptr) {
        runner_->UpdateQueue();
        runner_->UpdateRunning();
    }
    CActionListRunner::SetCurrent(previous);
    if (navigator_ != nullptr && router_ != nullptr)
        navigator_->Update(MenuPointerMode());
    if (buttonBar_ != nullptr)
        buttonBar_->Update();
    if (highlights_ != nullptr)
        highlights_->Update();
    if (IsInputAllowed() && takeInput != 0 && navigator_ != nullptr && router_ != nullptr)
        SetMenuPointerMode(router_->ProcessInput(inputs, GetCurrentPage(), navigator_->IsTransitionDone(),
                                                 MenuPointerMode()));
    if ((GetFrameworkProjectFlags() & kFrameworkOptionTrackItems) != 0)
        UpdateHasItems();
    return FinishStop();
}

void MenuSystem::UpdateHasItems()
{
    MenuPage* top = GetCurrentPage();
    if (top == nullptr)
        return;
    const bool withoutItems = !top->HasSelectableItems();
    if (withoutItems == ((flags_ & kTopPageWithoutItems) != 0))
        return;
    if (withoutItems)
        flags_ |= kTopPageWithoutItems;
    else
        flags_ &= uint8_t(~kTopPageWithoutItems);
    SendFrameworkEvent(EventSourceCursors, MenuPageHasItemsMessage(withoutItems ? 0 : 1));
}

int MenuSystem::FinishStop()
{
    if ((flags_ & kStopPending) == 0)
        return 1;
    if (stopped_ == 0 || !CanNavigate())
        return 0;
    if (MenuSystemRegistry* registry = MenuSystemRegistry::Get())
        registry->SetActive(this, false);
    flags_ &= uint8_t(~kStopPending);
    return 1;
}

void MenuSystem::StartAtPage(int32_t pageId, CUser* controller)
{
    if (stopped_ == 0 || navigator_ == nullptr)
        return;
    SendFrameworkEvent(EventSourceUsers, MenuSystemStartedMessage(priority_));
    bool flowPushed = false;
    uint32_t flowCount = 0;
    if (const int32_t* flow = flows_.GetFlowPages(pageId, &flowCount)) {
        for (uint32_t i = 0; i < flowCount; ++i)
            if (MenuPage* page = FindPageById(uint32_t(flow[i])))
                navigator_->PushPageImmediate(page);
        flowPushed = true;
    }
    MenuPage* target = FindPageById(uint32_t(pageId));
    bool onTop = false;
    int32_t direction = MenuPageNavigator::kForward;
    if (!navigator_->IsEmpty()) {
        if (navigator_->GetTopPage() == target)
            onTop = true;
        else if (target != nullptr && navigator_->Contains(target))
            direction = MenuPageNavigator::kBack;
    }
    navigator_->RequestPage(target, direction, controller, 0, onTop ? 1 : 0, flowPushed ? 1 : 0);
    startPageId_ = pageId;
    startListsRan_ = 0;
    if (target != nullptr && target->node != nullptr) {
        const int32_t entry = SectorEntryIndex(target->node->Sector());
        if (entry >= 0) {
            RunSectorList(sectorEntries_[uint32_t(entry)].record, kSectorOnMenuStart, false);
            startListsRan_ = 1;
        }
    }
    for (MenuPage* page : PageRange(pages_))
        page->RunMenuStartList();
    Post(MenuStartedNotice());
    stopped_ = 0;
    if (MenuSystemRegistry* registry = MenuSystemRegistry::Get())
        registry->SetActive(this, true);
    flags_ &= uint8_t(~kStopPending);
}

void MenuSystem::Stop(int closeAll)
{
    if (stopped_ != 0 || navigator_ == nullptr)
        return;
    if (closeAll == 1)
        navigator_->CloseAll();
    else
        navigator_->ExitTop();
    if (startListsRan_ != 0) {
        MenuPage* start = FindPageById(uint32_t(startPageId_));
        const int32_t entry = start != nullptr ? SectorEntryIndex(start->node->Sector()) : -1;
        if (entry >= 0)
            RunSectorList(sectorEntries_[uint32_t(entry)].record, kSectorOnMenuStop, true);
        startListsRan_ = 0;
    }
    for (MenuPage* page : PageRange(pages_))
        page->RunMenuStopList();
    Post(MenuStoppedNotice());
    stopped_ = 1;
    SendFrameworkEvent(EventSourceUsers, MenuSystemStoppedMessage(priority_));
    if ((GetFrameworkProjectFlags() & kFrameworkOptionTrackItems) != 0 && (flags_ & kTopPageWithoutItems) == 0) {
        flags_ |= kTopPageWithoutItems;
        SendFrameworkEvent(EventSourceCursors, MenuPageHasItemsMessage(0));
    }
    flags_ |= kStopPending;
}

void MenuSystem::Reset(int32_t pageId)
{
    GetMenuUserHooks().OnlineLeaveSession();
    GetMenuUserHooks().OnlineResetSessionState();
    if (navigator_ == nullptr)
        return;
    navigator_->CloseAll();
    navigator_->RequestPage(FindPageById(uint32_t(pageId)), MenuPageNavigator::kForward, nullptr, 0, 0, 0);
}

void MenuSystem::SetActive(bool blocked)
{
    if (blocked == ((flags_ & kBlocked) != 0))
        return;
    if (blocked)
        flags_ |= kBlocked;
    else
        flags_ &= uint8_t(~kBlocked);
    for (MenuPage* page : PageRange(pages_))
        page->SetBlocked(blocked ? 1 : 0);
}

MenuSystem::MenuPage* MenuSystem::FindPageById(uint32_t id) const
{
    if (id == 0 || id == uint32_t(kNoPageId))
        return nullptr;
    for (MenuPage* page : PageRange(pages_))
        if (page->PageId() == id)
            return page;
    return nullptr;
}

MenuSystem::MenuItem* MenuSystem::FindItem(uint32_t itemId, MenuPage* page) const
{
    if (page != nullptr)
        return page->FindItem(itemId);
    for (MenuPage* each : PageRange(pages_))
        if (MenuItem* item = each->FindItem(itemId))
            return item;
    return nullptr;
}

MenuSystem::MenuPage* MenuSystem::GetCurrentPage() const
{
    return navigator_ != nullptr ? navigator_->GetTopPage() : nullptr;
}

MenuSystem::MenuPage* MenuSystem::ResolveFlowTarget(int32_t flowSlot, CUser* controller) const
{
    MenuPage* top = GetCurrentPage();
    if (top == nullptr || flowSlot < 0 || flowSlot >= int32_t(kMenuFlowSlots))
        return nullptr;
    const MenuFlowRecord* used = nullptr;
    MenuPage* found = nullptr;
    if (MenuItem* item = top->GetHighlightedItem(controller)) {
        used = FindMenuFlowRecord(item->Data());
        if (used != nullptr)
            found = FindPageById(uint32_t(used->target[flowSlot]));
    }
    if (found == nullptr) {
        if (const MenuFlowRecord* own = FindMenuFlowRecord(top->Data())) {
            used = own;
            found = FindPageById(uint32_t(own->target[flowSlot]));
        }
    }
    if (found != nullptr)
        return found;
    if (flowSlot == 0 && (used == nullptr || used->target[0] != kNoPageId))
        return navigator_->FindPreviousPage();
    return nullptr;
}

bool MenuSystem::CanNavigate() const
{
    return router_ != nullptr && router_->GetState() != 1 && navigator_ != nullptr && navigator_->IsTransitionDone();
}

bool MenuSystem::IsBusy() const
{
    return stopped_ == 0 || (navigator_ != nullptr && !navigator_->IsTransitionDone());
}

int32_t MenuSystem::GetNavigationState() const
{
    return router_ != nullptr ? router_->GetState() : 0;
}

void MenuSystem::SetMenuPointerMode(int32_t mode)
{
    if (MenuPointerMode() == mode)
        return;
    MenuPointerMode() = mode;
    SendFrameworkEvent(EventSourceOnline, MenuPointerActiveMessage(mode != 0 ? 1 : 0));
}

void MenuSystem::OnMoveSelection(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuSystem*>(context);
    const auto* move = static_cast<const MenuMoveSelectionMessage*>(message);
    MenuPage* top = self->GetCurrentPage();
    if (top != nullptr && move->controller != nullptr)
        top->MoveSelection(move->direction, move->controller);
}

void MenuSystem::OnSelectItem(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuSystem*>(context);
    const auto* select = static_cast<const MenuSelectItemMessage*>(message);
    if (MenuPage* top = self->GetCurrentPage())
        top->SetHighlightedItem(select->item, select->controller, kHighlightNoMove);
}

void MenuSystem::OnOpenPage(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuSystem*>(context);
    const auto* open = static_cast<const MoveToPageMessage*>(message);
    if (self->navigator_ == nullptr)
        return;
    MenuPage* page = self->FindPageById(uint32_t(open->page));
    if (self->stopped_ != 0 && page != nullptr) {
        self->StartAtPage(int32_t(page->PageId()), open->user);
        return;
    }
    const int32_t direction =
        page != nullptr && self->navigator_->Contains(page) ? MenuPageNavigator::kBack : MenuPageNavigator::kForward;
    self->navigator_->RequestPage(page, direction, GetMenuUserHooks().ValidOrNull(open->user), 1, open->word, 0);
}

void MenuSystem::OnReset(const Delegate* message, void* context)
{
    static_cast<MenuSystem*>(context)->Reset(static_cast<const MenuResetMessage*>(message)->pageId);
}

void MenuSystem::OnCloseMenus(const Delegate* message, void* context)
{
    static_cast<MenuSystem*>(context)->Stop(static_cast<const CloseMenusRequest*>(message)->closeAll);
}

void MenuSystem::OnPageBecameCurrent(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuSystem*>(context);
    const auto* became = static_cast<const PageBecameCurrentMessage*>(message);
    MenuPage* page = became->page;
    if (page == nullptr)
        return;
    SendFrameworkEvent(EventSourceUsers,
                       MenuPageShownMessage(became->controller,
                                            FrameworkFieldOr<int32_t>(page->Data(), kPageInputModeKey, 0),
                                            self->priority_));
    if (became->controller != nullptr && FrameworkFieldOr<uint8_t>(page->Data(), kPageUserNoticeKey, 0) == 1)
        SendFrameworkEvent(EventSourceSpare,
                           MenuPageUserMessage(became->controller,
                                               FrameworkFieldOr<int32_t>(page->Data(), kPageUserValueKey, 0)));
}

void MenuSystem::OnLeaveOnlinePages(const Delegate*, void* context)
{
    auto* self = static_cast<MenuSystem*>(context);
    if (self->navigator_ == nullptr)
        return;
    if (MenuPage* below = self->navigator_->FindBelowOnlinePages())
        self->navigator_->RequestPage(below, MenuPageNavigator::kBack, GetMenuUserHooks().CurrentController(), 1, 0, 0);
}

void MenuSystem::OnInputTaken(const Delegate* message, void* context)
{
    (void)context;
    const int32_t mode = static_cast<const InputTakenMessage*>(message)->mode;
    if (mode != MenuInputRouter::kNoMode)
        SetMenuPointerMode(mode);
}
