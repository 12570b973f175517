#include "framework/menu/highlight_manager.h"

#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_system.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "maths/dispatcher.h"

namespace korvex::framework::menu {

namespace {

constexpr int kNonExact = 0;
constexpr uint32_t kPendingHideReserve = 4;

const AllocParams& HeapParams(int32_t heapId)
{
    return *GetFrameworkAllocParams(GetFrameworkAllocIndex(heapId));
}

int CollectHighLight(CQSector*, CQWorldNode* node, void* data)
{
    if (HighLight* highlight = NodeHighLight(node))
        static_cast<CQArray<HighLight*>*>(data)->PushBack(highlight);
    return 1;
}

// The highlights below a node, in the order the walk meets them.
void HighLightsBelow(CQWorldNode* node, CQArray<HighLight*>* out)
{
    VisitSubtreeNodesOfClass(&CollectHighLight, out, node, kMenuHighLightClass, kNonExact, nullptr);
}

bool InSectors(const CQWorldNode* node, const FrameworkSectorList* sectors)
{
    if (node == nullptr || sectors == nullptr)
        return false;
    for (uint32_t i = 0; i < sectors->count && i < FrameworkSectorList::kCapacity; ++i)
        if (sectors->sectors[i] != nullptr && node->Sector() == sectors->sectors[i])
            return true;
    return false;
}

} // namespace

HighLightManager::HighLightManager(const FrameworkSectorList* sectors,
                                   const korvex::framework::actions::MenuDefaultActions* defaults,
                                   CQWorldNode* highlightRoot, CActionListRunner* runner,
                                   CMessageBroadcaster* eventSource, int32_t heapId)
    : defaults_(defaults),
      runner_(runner),
      eventSource_(eventSource),
      heapId_(GetFrameworkAllocIndex(heapId)),
      params_(&HeapParams(heapId)),
      root_(highlightRoot),
      common_(*params_),
      pages_(*params_),
      hides_(*params_)
{
    if (root_ != nullptr)
        HighLightsBelow(root_, &common_);
    CollectPages(sectors);
    for (uint32_t i = 0; i < common_.Count(); ++i)
        Prepare(common_[i]);
    for (uint32_t i = 0; i < pages_.Count(); ++i)
        Prepare(pages_[i].highlight);
    hides_.Reserve(kPendingHideReserve);
    listener_ = NewInFrameworkHeap<CMessageDispatcher>(heapId_, kListenerHandlers, params_, 0);
    if (listener_ == nullptr)
        return;
    listener_->AddHandler(MenuSelectionSetChangedMessage::TypeId(), &OnSelectionSetChanged, this);
    listener_->AddHandler(MenuPageCurrentMessage::TypeId(), &OnPageCurrent, this);
    listener_->AddHandler(PageBecameCurrentMessage::TypeId(), &OnPageBecameCurrent, this);
    listener_->AddHandler(MenuPageChangeStartedMessage::TypeId(), &OnHideAll, this);
    listener_->AddHandler(MenuStoppedNotice::TypeId(), &OnHideAll, this);
    if (eventSource_ != nullptr)
        eventSource_->AddListener(listener_, 0);
}

HighLightManager::~HighLightManager()
{
    for (uint32_t i = 0; i < common_.Count(); ++i)
        if (root_ != nullptr && common_[i]->node != nullptr)
            common_[i]->node->Reparent(root_, nullptr, 0, nullptr);
    if (listener_ != nullptr && eventSource_ != nullptr)
        eventSource_->RemoveListener(listener_);
    DeleteFromFrameworkHeap(listener_);
    common_.Clear();
    pages_.Clear();
    hides_.Clear();
}

void HighLightManager::CollectPages(const FrameworkSectorList* sectors)
{
    if (sectors == nullptr)
        return;
    struct Gather {
        CQArray<PageHighLight>* pages;
        CQArray<HighLight*>* found;
    };
    CQArray<HighLight*> found(*params_);
    Gather gather{&pages_, &found};
    auto visitPage = [](CQSector*, CQWorldNode* pageNode, void* data) -> int {
        auto* g = static_cast<Gather*>(data);
        g->found->Clear();
        HighLightsBelow(pageNode, g->found);
        for (uint32_t i = 0; i < g->found->Count(); ++i)
            g->pages->PushBack(PageHighLight{pageNode, (*g->found)[i]});
        return 1;
    };
    for (uint32_t i = 0; i < sectors->count && i < FrameworkSectorList::kCapacity; ++i)
        VisitSectorNodesOfClass(visitPage, &gather, sectors->sectors[i], kMenuPageClass, kNonExact, nullptr);
}

void HighLightManager::Prepare(HighLight* highlight)
{
    if (defaults_ != nullptr)
        defaults_->ApplyToHighlight(highlight->Data(), highlight->node, params_);
    highlight->SetRunner(runner_);
    highlight->RunBindList();
}

void HighLightManager::PagesAdded(const FrameworkSectorList* sectors)
{
    const uint32_t before = pages_.Count();
    CollectPages(sectors);
    for (uint32_t i = before; i < pages_.Count(); ++i)
        Prepare(pages_[i].highlight);
}

void HighLightManager::PagesRemoved(const FrameworkSectorList* sectors)
{
    for (uint32_t i = 0; i < pages_.Count();) {
        if (!InSectors(pages_[i].pageNode, sectors)) {
            ++i;
            continue;
        }
        pages_[i].highlight->WithdrawActionLists(runner_);
        CancelHide(pages_[i].highlight);
        pages_.EraseRange(&pages_[i], &pages_[i]);
    }
    bool commonInSectors = false;
    for (uint32_t i = 0; i < common_.Count(); ++i)
        commonInSectors = commonInSectors || InSectors(common_[i]->node, sectors);
    if (commonInSectors && root_ != nullptr) {
        // Their items go with the sectors: they come back to the root with no item.
        for (uint32_t i = 0; i < common_.Count(); ++i) {
            common_[i]->node->Reparent(root_, nullptr, 0, nullptr);
            common_[i]->targetItem = nullptr;
        }
    }
    if (currentPage_ != nullptr && InSectors(currentPage_->node, sectors))
        currentPage_ = nullptr;
}

template <class F>
void HighLightManager::EachOfPage(const MenuPage* page, F f) const
{
    bool own = false;
    for (uint32_t i = 0; i < pages_.Count(); ++i) {
        if (page != nullptr && pages_[i].pageNode == page->node) {
            own = true;
            f(pages_[i].highlight);
        }
    }
    if (!own)
        for (uint32_t i = 0; i < common_.Count(); ++i)
            f(common_[i]);
}

HighLight* HighLightManager::FirstHighLightOf(const MenuPage* page) const
{
    HighLight* first = nullptr;
    EachOfPage(page, [&first](HighLight* h) {
        if (first == nullptr)
            first = h;
    });
    return first;
}

bool HighLightManager::HidePending(const HighLight* highlight) const
{
    for (uint32_t i = 0; i < hides_.Count(); ++i)
        if (hides_[i].highlight == highlight)
            return true;
    return false;
}

void HighLightManager::CancelHide(const HighLight* highlight)
{
    for (uint32_t i = 0; i < hides_.Count();) {
        if (hides_[i].highlight == highlight)
            hides_.EraseRange(&hides_[i], &hides_[i]);
        else
            ++i;
    }
}

void HighLightManager::Update()
{
    for (uint32_t i = 0; i < hides_.Count();) {
        if (hides_[i].requested.GetElapsedSeconds() < kHideDelaySeconds) {
            ++i;
            continue;
        }
        HighLight* highlight = hides_[i].highlight;
        hides_.EraseRange(&hides_[i], &hides_[i]);
        if (highlight->IsShown())
            highlight->SetShown(0);
    }
}

void HighLightManager::Refresh(int replace)
{
    if (currentPage_ == nullptr || (flags_ & kFlagManual) != 0)
        return;
    HighLight* highlight = FirstHighLightOf(currentPage_);
    if (highlight == nullptr)
        return;
    MenuItem* item = currentPage_->Items() != nullptr ? currentPage_->Items()->Selected() : nullptr;
    if (item != nullptr) {
        highlight->SetTarget(item);
        if (highlight->IsShown() && replace == 0) {
            highlight->RunMoveList();
        } else {
            highlight->UpdatePlacement(0.0f, 0);
            highlight->SetShown(1);
        }
        CancelHide(highlight);
    } else if (highlight->IsShown() && !HidePending(highlight)) {
        PendingHide hide{};
        hide.requested.Start(true);
        hide.highlight = highlight;
        hides_.PushBack(hide);
    }
}

void HighLightManager::HideAll()
{
    if (currentPage_ == nullptr || (flags_ & kFlagManual) != 0)
        return;
    EachOfPage(currentPage_, [](HighLight* h) { h->SetShown(0); });
    hides_.Clear();
}

void HighLightManager::OnSelectionSetChanged(const Delegate*, void* context)
{
    static_cast<HighLightManager*>(context)->Refresh(0);
}

void HighLightManager::OnPageCurrent(const Delegate* message, void* context)
{
    auto* self = static_cast<HighLightManager*>(context);
    MenuPage* page = AsMenuPage(static_cast<const MenuPageCurrentMessage*>(message)->page);
    const bool manual = page != nullptr && FrameworkFieldOr<uint8_t>(page->Data(), kPageManualHighLightKey, 0) != 0;
    self->flags_ = manual ? uint8_t(self->flags_ | kFlagManual) : uint8_t(self->flags_ & ~kFlagManual);
    self->currentPage_ = page;
    self->Refresh(1);
}

void HighLightManager::OnPageBecameCurrent(const Delegate*, void* context)
{
    static_cast<HighLightManager*>(context)->currentPage_ = nullptr;
}

void HighLightManager::OnHideAll(const Delegate*, void* context)
{
    static_cast<HighLightManager*>(context)->HideAll();
}

} // namespace korvex::framework::menu
