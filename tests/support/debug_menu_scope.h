#pragma once
// The debug menu's state for one test, put back as at start when the test ends.

#include "display/debug/debug_menu.h"

namespace test_support {

struct MenuState {
    MenuState() { bdDebugMenuReset(); }
    ~MenuState() { bdDebugMenuReset(); }
    MenuState(const MenuState&) = delete;
    MenuState& operator=(const MenuState&) = delete;
    DebugMenuState& operator*() const { return bdDebugMenuGetState(); }
    DebugMenuState* operator->() const { return &bdDebugMenuGetState(); }
};

} // namespace test_support
