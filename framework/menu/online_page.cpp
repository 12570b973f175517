#include "framework/menu/online_page.h"

#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_display_records.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace korvex::framework::menu {

namespace {

// The online menu node and the session system talk to the pages here.
constexpr int32_t kOnlineMenusSource = EventSourceSpare;

} // namespace

MenuPage_OnlinePage::MenuPage_OnlinePage(CQWorldNode* node) : MenuPage(node) {}

MenuPage_OnlinePage::~MenuPage_OnlinePage()
{
    if (subscribed_ && Listener() != nullptr)
        RemoveFrameworkEventListener(kOnlineMenusSource, Listener());
}

uint32_t MenuPage_OnlinePage::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_OnlinePage::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void MenuPage_OnlinePage::FixSettings()
{
    if (MenuFlowRecord* flow = FindMenuFlowRecord(this)) {
        flow->target[0] = kFirstFlowTarget;
        flow->target[1] = kSecondFlowTarget;
    }
    if (uint8_t* mode = FindFrameworkField(Data(), kPageInputModeKey)) {
        const int32_t value = kOnlineInputMode;
        std::memcpy(mode, &value, sizeof value);
    }
}

void MenuPage_OnlinePage::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                               CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
    FixSettings();
    if (!subscribed_ && Listener() != nullptr)
        subscribed_ = AddFrameworkEventListener(kOnlineMenusSource, Listener(), 0);
}

void MenuPage_OnlinePage::Shutdown()
{
    // Off the source first: the page base's shutdown deletes the listener.
    if (subscribed_ && Listener() != nullptr)
        RemoveFrameworkEventListener(kOnlineMenusSource, Listener());
    subscribed_ = false;
    MenuPage::Shutdown();
}

void MenuPage_OnlinePage::OnMenuFlowChanged()
{
    FixSettings();
}

} // namespace korvex::framework::menu
