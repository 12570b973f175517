#pragma once
// Where the game's modes find the objective page (44): the seam's fallback is the lookup in the
// menus (FindObjectivePage); tests put a page of their own in its place.

#include "engine/core/port_slot.h"
#include "game/modes/objective_page.h"

class ObjectivePageSeam {
public:
    virtual ~ObjectivePageSeam() = default;
    virtual ObjectivePageCalls* Find(MenuSystem* system) { return FindObjectivePage(system); }
};

// Installs the seam (null puts the real lookup back); answers the previous one.
ObjectivePageSeam* SetObjectivePageSeam(ObjectivePageSeam* seam);
