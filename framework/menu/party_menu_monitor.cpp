#include "framework/menu/party_menu_monitor.h"

#include "framework/actions/action_list_runner.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_page.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

constexpr int32_t kPartyModeOwn = 2;

} // namespace

uint32_t MenuComponent_PartyMenuMonitor::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_PartyMenuMonitor::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent::IsA(typeId);
}

void MenuComponent_PartyMenuMonitor::OnSectorUpdate()
{
    const MenuPage* page = FindOwningMenuPage(this);
    if (page != nullptr && page->state == MenuPage::kStateCurrent && mode_ != kPartyModeOwn)
        SetMode(kPartyModeOwn);
}

void MenuComponent_PartyMenuMonitor::Activate(uint8_t flags)
{
    MenuComponent::Activate(flags);
    if ((flags & 1) != 0)
        return;
    mode_ = kPartyModeOwn;
    SetMode(kPartyModeOwn);
}

ButtonDisplayRecord* MenuComponent_PartyMenuMonitor::Mapping(uint32_t key) const
{
    // The record's fields are contiguous from its first used flag at both widths.
    return reinterpret_cast<ButtonDisplayRecord*>(FindFrameworkField(Data(), key));
}

void MenuComponent_PartyMenuMonitor::SetMode(int32_t mode)
{
    static constexpr uint32_t kListKeys[3] = {kPartyMode0ListKey, kPartyMode1ListKey, kPartyMode2ListKey};
    CQEntityClass* data = Data();
    if (mode >= 0 && mode <= kPartyModeOwn && runner != nullptr) {
        CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(data, kListKeys[mode], nullptr);
        if (list != nullptr) {
            const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
            runner->Run(list, context, 0);
        }
    }
    if (FrameworkFieldOr<uint8_t>(data, kPartyUseMappingsKey, 0) != 0) {
        MenuPage* page = FindOwningMenuPage(this);
        const ButtonDisplayRecord* mode1 = Mapping(kPartyMode1MappingKey);
        const ButtonDisplayRecord* mode0 = Mapping(kPartyMode0MappingKey);
        switch (mode) {
        case kPartyModeOwn:
            RemoveOverlayStyleSlots(page, mode1, 1, eventSource);
            RemoveOverlayStyleSlots(page, mode0, 1, eventSource);
            break;
        case 1:
            RemoveOverlayStyleSlots(page, mode0, 1, eventSource);
            MergeOverlayStyleSlots(page, mode1, 1, eventSource);
            break;
        case 0:
            RemoveOverlayStyleSlots(page, mode1, 1, eventSource);
            MergeOverlayStyleSlots(page, mode0, 1, eventSource);
            break;
        default:
            break;
        }
    }
    mode_ = mode;
}

} // namespace korvex::framework::menu
