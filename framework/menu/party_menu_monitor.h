#pragma once
// A menu component that switches its page between three modes, each with its own designer
// list, and (when its data asks) between two button mappings merged into and removed from the
// page's button display. On its own it only ever selects mode 2: when it is activated, and
// whenever its page is current while it is in another mode.

#include "framework/menu/menu_component.h"

#include <cstdint>

namespace korvex::framework::menu {

struct ButtonDisplayRecord;

// Designer fields of Framework_MenuComponent_PartyMenuMonitor.
constexpr uint32_t kPartyMode1ListKey = 0x3b90b4e5;
constexpr uint32_t kPartyMode0ListKey = 0x5315f6c3;
constexpr uint32_t kPartyMode2ListKey = 0x47cc08b3;
constexpr uint32_t kPartyUseMappingsKey = 0x64d66f07;
// The first fields (used flags) of the two button display records.
constexpr uint32_t kPartyMode1MappingKey = 0x7f6e98c1;
constexpr uint32_t kPartyMode0MappingKey = 0xf6b276d9;

class MenuComponent_PartyMenuMonitor : public MenuComponent {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_PartyMenuMonitor";

    explicit MenuComponent_PartyMenuMonitor(CQWorldNode* node) : MenuComponent(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    // Flags bit 0 (the page's alternate enter) leaves the mode as it is.
    void Activate(uint8_t flags) override;

    // Runs the mode's list with the component as context, then (with the mappings in use)
    // removes and merges the records on the owning page; the mode is stored last.
    void SetMode(int32_t mode);
    int32_t Mode() const { return mode_; }

private:
    ButtonDisplayRecord* Mapping(uint32_t key) const;

    int32_t mode_ = 0;
};

} // namespace korvex::framework::menu
