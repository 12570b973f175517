#include "framework/online/online_game_list_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_list_box.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/online/online_system.h"
#include "framework/overlays/list_sources.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

constexpr int kLinear = 0;

const ButtonDisplayRecord* StyleOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? FindButtonDisplayRecord(node->EntityInstance()) : nullptr;
}

korvex::overlay::BehaviourOverlay* OverlayOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? korvex::overlay::NodeOverlay(node) : nullptr;
}

} // namespace

MenuPage_OnlineGameList::MenuPage_OnlineGameList(CQWorldNode* node) : MenuPage_OnlinePage(node) {}

MenuPage_OnlineGameList::~MenuPage_OnlineGameList()
{
    // The list box may already be gone with its node: Shutdown is where the page lets it go.
    DeleteFromFrameworkHeap(entries_);
}

uint32_t MenuPage_OnlineGameList::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_OnlineGameList::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage_OnlinePage::IsA(typeId);
}

void MenuPage_OnlineGameList::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                   CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage_OnlinePage::Init(system, listRunner, source, commonItems, heapId);
    if (entries_ == nullptr)
        entries_ = NewInFrameworkHeap<StringListSource>(heapId, heapId);
    CQEntityClass* data = Data();
    MenuItem* item = NodeMenuItem(ResolveFrameworkNodeField(data, kListBoxKey, node));
    listBox_ = item != nullptr && item->IsA(MenuItem_ListBox::GetTypeId()) ? static_cast<MenuItem_ListBox*>(item)
                                                                           : nullptr;
    searchingOverlay_ = OverlayOf(ResolveFrameworkNodeField(data, kSearchingOverlayKey, node));
    noneFoundOverlay_ = OverlayOf(ResolveFrameworkNodeField(data, kNoneFoundOverlayKey, node));
    searchingStyle_ = StyleOf(ResolveFrameworkNodeField(data, kSearchingStyleKey, node));
    foundStyle_ = StyleOf(ResolveFrameworkNodeField(data, kFoundStyleKey, node));
    noneFoundStyle_ = StyleOf(ResolveFrameworkNodeField(data, kNoneFoundStyleKey, node));
}

void MenuPage_OnlineGameList::Shutdown()
{
    // The list box must not read the entries once the page has stopped.
    if (listBox_ != nullptr && entries_ != nullptr && listBox_->Source().strings == entries_)
        listBox_->SetSource(MenuIndexSource{});
    listFlags_ = 0;
    matches_ = nullptr;
    listBox_ = nullptr;
    searchingOverlay_ = nullptr;
    noneFoundOverlay_ = nullptr;
    searchingStyle_ = foundStyle_ = noneFoundStyle_ = nullptr;
    MenuPage_OnlinePage::Shutdown();
}

void MenuPage_OnlineGameList::RegisterEventListener()
{
    const bool had = Listener() != nullptr;
    MenuPage_OnlinePage::RegisterEventListener();
    if (!had && Listener() != nullptr)
        Listener()->AddHandler(RefreshMatchListMessage::TypeId(), &OnRefresh, this);
}

void MenuPage_OnlineGameList::Fade(korvex::overlay::BehaviourOverlay* overlay, float alpha)
{
    if (overlay != nullptr)
        overlay->AlterToAlpha(alpha, kFadeSeconds, kLinear, 0);
}

void MenuPage_OnlineGameList::ApplyStyle(const ButtonDisplayRecord* style)
{
    if (style != nullptr)
        CopyOverlayStyleSlots(this, style, 0, nullptr, 1);
}

void MenuPage_OnlineGameList::Enter(int flags)
{
    MenuPage_OnlinePage::Enter(flags);
    matches_ = CurrentOnlineMatchList();
    if (entries_ != nullptr)
        entries_->Clear();
    Fade(searchingOverlay_, kShownAlpha);
    Fade(noneFoundOverlay_, 0.0f);
    TryToShow();
}

void MenuPage_OnlineGameList::Exit(int flags)
{
    MenuPage_OnlinePage::Exit(flags);
    if (listBox_ != nullptr)
        listBox_->SetSource(MenuIndexSource{});
    listFlags_ &= uint8_t(~kListShown);
    ApplyStyle(searchingStyle_);
}

void MenuPage_OnlineGameList::OnSectorUpdate()
{
    MenuPage_OnlinePage::OnSectorUpdate();
    if (state == kStateCurrent)
        TryToShow();
}

bool MenuPage_OnlineGameList::MatchesComplete() const
{
    if (matches_ == nullptr)
        return false;
    int32_t sessionState = 0;
    int32_t subState = 0;
    if (!GetOnlineLayerPort().GetSessionState(&sessionState, &subState) || subState == kGatheringSubState)
        return false;
    const int32_t count = matches_->GetCount();
    if (count <= 0)
        return false;
    // IsPending answers false past the list's entries, so a count past them reads nothing more.
    for (int32_t i = 0; i < count && i < kOnlineMatchEntryCount; ++i)
        if (matches_->IsPending(i))
            return false;
    return true;
}

void MenuPage_OnlineGameList::TryToShow()
{
    if (IsListShown() || !MatchesComplete())
        return;
    Show();
}

void MenuPage_OnlineGameList::Show()
{
    listFlags_ |= kListShown;
    Fade(searchingOverlay_, 0.0f);
    if (entries_ != nullptr)
        entries_->Clear();
    const int32_t ready = matches_ != nullptr ? matches_->GetReadyCount() : 0;
    if (ready > 0 && entries_ != nullptr) {
        entries_->Reserve(uint32_t(ready));
        for (int32_t n = 0; n < ready; ++n)
            entries_->AddLiteral(matches_->GetReadyLine(n));
        if (listBox_ != nullptr) {
            if (listBox_->Source().IsSet())
                listBox_->OnSourceChanged();
            else
                listBox_->SetSource(MenuIndexSource{entries_, nullptr});
        }
        ApplyStyle(foundStyle_);
        return;
    }
    Fade(noneFoundOverlay_, kShownAlpha);
    ApplyStyle(noneFoundStyle_);
}

void MenuPage_OnlineGameList::Refresh()
{
    if (!IsListShown())
        return;
    if (entries_ != nullptr)
        entries_->Clear();
    if (listBox_ != nullptr)
        listBox_->SetSource(MenuIndexSource{});
    listFlags_ &= uint8_t(~kListShown);
    Fade(searchingOverlay_, kShownAlpha);
    Fade(noneFoundOverlay_, 0.0f);
    if (matches_ != nullptr)
        matches_->Refresh();
    ApplyStyle(searchingStyle_);
}

void MenuPage_OnlineGameList::OnRefresh(const Delegate* /*message*/, void* context)
{
    static_cast<MenuPage_OnlineGameList*>(context)->Refresh();
}

} // namespace korvex::framework::menu
