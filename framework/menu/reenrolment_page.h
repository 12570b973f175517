#pragma once
// The page on which players take their places again after the set of users changed: a menu
// page like any other, told apart by its own type (designer lists ask for it by IsA). Its
// nine node references travel in its designer data for whatever reads them by name; the page
// reads none.

#include "framework/menu/menu_page.h"

namespace korvex::framework::menu {

class MenuPage_Reenrolment : public MenuPage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_Reenrolment";

    explicit MenuPage_Reenrolment(CQWorldNode* node) : MenuPage(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The page has no per-frame work of its own.
    void OnSectorUpdate() override {}
};

} // namespace korvex::framework::menu
