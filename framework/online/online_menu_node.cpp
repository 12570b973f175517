#include "framework/online/online_menu_node.h"

#include "platform/kernel/base/name_hash.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/online/online_system.h"

namespace korvex::framework::online {

namespace {

// The menus' opened and closed messages go to the online menu watcher on this source.
constexpr int32_t kMenuEventSource = EventSourceSpare;

CurrentMenuPageQuery g_pageQuery = nullptr;

} // namespace

CurrentMenuPageQuery SetCurrentMenuPageQuery(CurrentMenuPageQuery query)
{
    const CurrentMenuPageQuery previous = g_pageQuery;
    g_pageQuery = query;
    return previous;
}

int32_t CurrentMainMenuPageId()
{
    if (g_pageQuery != nullptr)
        return g_pageQuery();
    MainMenuSystem* main = MainMenuSystem::Instance();
    const auto* page = main != nullptr && main->Menus() != nullptr ? main->Menus()->GetCurrentPage() : nullptr;
    return page != nullptr ? int32_t(page->PageId()) : -1;
}

COnlineMenuNode::COnlineMenuNode(CQWorldNode* node) : CQWorldNodeOnlineMenuBase(node), pageId_(kNoOnlinePage) {}

COnlineMenuNode::~COnlineMenuNode() = default;

uint32_t COnlineMenuNode::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool COnlineMenuNode::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourRefPoint::IsA(typeId);
}

void COnlineMenuNode::OnSectorUpdate()
{
    data_ = GetEntityInstance(true);
}

bool COnlineMenuNode::DrivesWhenCurrent() const
{
    const uint8_t* flag = FindFrameworkField(data_, kDriveWhenCurrentKey);
    return flag != nullptr && *flag != 0;
}

void COnlineMenuNode::Open(int index)
{
    menuIndex_ = index;
    shown = 1;
    HideActionButtons();
    OnMenuOpened(index);
}

void COnlineMenuNode::OnMenuOpened(int32_t menuIndex)
{
    pageId_ = OnlinePageIdForMenu(menuIndex);
    if (pageId_ == kDrivenPage)
        if (uint8_t* flag = FindFrameworkField(data_, kDriveWhenCurrentKey))
            *flag = 1;
    SendFrameworkEvent(kMenuEventSource, OnlineMenuOpenedMessage(menuIndex));
}

void COnlineMenuNode::OnMenuClosed()
{
    shown = 0;
    HideActionButtons();
    SendFrameworkEvent(kMenuEventSource, OnlineMenuClosedMessage(menuIndex_));
}

void COnlineMenuNode::UpdateMenu()
{
    // A menu without a page (42) is never driven, whatever page is current.
    if (data_ == nullptr || pageId_ == kNoOnlinePage || pageId_ < 0 || !DrivesWhenCurrent() ||
        CurrentMainMenuPageId() != pageId_)
        return;
    CUser* user = CurrentOnlineUser();
    if (user != nullptr) {
        const int32_t pad = GetFlowUserHooks().PadIndex(user);
        auto* record = const_cast<OnlineStateBlock*>(GetOnlineLayerPort().GetStateBlock());
        if (record != nullptr && pad >= 0 && pad < 32)
            record->menuControllerMask = 1u << uint32_t(pad);
    }
    HandleInput();
}

} // namespace korvex::framework::online
