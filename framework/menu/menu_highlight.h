#pragma once
// The menu highlight: a texture overlay that marks the highlighted menu item of the current
// page. Only its construction and type identity are here; the menu core's highlight manager
// moves, shows and hides it.

#include "engine/overlays/texture_overlay.h"

#include <cstdint>

class CActionListRunner;
class CQEntityClass;

namespace korvex::framework::menu {

class MenuItem;

class HighLight : public korvex::overlay::BehaviourTextureOverlay {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::HighLight";
    static constexpr uint8_t kFlagShown = 0x1;

    // The texture overlay, then no item, no runner and no flag.
    explicit HighLight(CQWorldNode* node);

    static uint32_t GetTypeId();
    // HighLight, the texture overlay, the overlay and CQBehaviour.
    bool IsA(uint32_t typeId) const override;

    CQEntityClass* record = nullptr;  // its Framework_Menu_HighLight record, taken at binding
    MenuItem* targetItem;
    CActionListRunner* runner;
    uint8_t highlightFlags;
};

} // namespace korvex::framework::menu
