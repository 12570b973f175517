#pragma once
// The objective page (page id 44) as the game modes call it: the solo modes fill it and slide
// in its introduction at the start of a level, the multiplayer modes show its panel. The page
// itself answers these calls; while the main menus hold no page 44 that answers them, a call
// does nothing with one message.

#include <cstdint>

class CQResource;
class MenuSystem;

constexpr uint32_t kObjectivePageId = 44;
// Mode information indices 0 to 15 name a mode's description; 16 names none.
constexpr int32_t kModeInformationCount = 16;

// What a page of id 44 implements to take the modes' calls.
class ObjectivePageCalls {
public:
    virtual ~ObjectivePageCalls() = default;
    // The mode's description (information index 0-15) and its target.
    virtual void FillObjective(int32_t modeInformation, int32_t target) = 0;
    // Shows the panel with the picture, sliding the title and the panel in.
    virtual void ShowObjectiveIntro(CQResource* picture) = 0;
    // Shows the panel.
    virtual void ShowObjectivePanel() = 0;
};

// Page 44 of the menu system (the main menus' when null) when it takes the modes' calls.
ObjectivePageCalls* FindObjectivePage(MenuSystem* system = nullptr);


// Fills page 44 and shows its introduction; false (one message while the page is absent, one
// for an information index outside 0-15, which is not shown) when nothing was shown.
bool ShowSoloObjective(int32_t modeInformation, int32_t target, CQResource* picture, MenuSystem* system = nullptr);
// Shows page 44's panel; false (one message while the page is absent) when there is none.
bool ShowObjectivePanel(MenuSystem* system = nullptr);
