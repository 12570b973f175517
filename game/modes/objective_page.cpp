#include "game/modes/objective_page.h"

#include "game/modes/objective_page_seam.h"

#include "engine/core/port_slot.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "platform/kernel/log/messages.h"

namespace {

constinit SeamSlot<ObjectivePageSeam> g_pageSeam;

ObjectivePageCalls* PageOrTell(MenuSystem* system, const char* call)
{
    ObjectivePageCalls* page = g_pageSeam.Get().Find(system);
    if (page == nullptr)
        bkMessage("%s: the menus hold no objective page (id %u); nothing is shown\n", call,
                  unsigned(kObjectivePageId));
    return page;
}

} // namespace

ObjectivePageSeam* SetObjectivePageSeam(ObjectivePageSeam* seam)
{
    return g_pageSeam.Set(seam);
}

ObjectivePageCalls* FindObjectivePage(MenuSystem* system)
{
    if (system == nullptr) {
        MainMenuSystem* mainMenus = MainMenuSystem::Instance();
        system = mainMenus != nullptr ? mainMenus->Menus() : nullptr;
    }
    korvex::framework::menu::MenuPage* page = system != nullptr ? system->FindPageById(kObjectivePageId) : nullptr;
    return dynamic_cast<ObjectivePageCalls*>(page);
}

bool ShowSoloObjective(int32_t modeInformation, int32_t target, CQResource* picture, MenuSystem* system)
{
    if (modeInformation < 0 || modeInformation >= kModeInformationCount) {
        bkMessage("ShowSoloObjective: mode information %d is outside 0-%d; the objective is not shown\n",
                  int(modeInformation), int(kModeInformationCount - 1));
        return false;
    }
    ObjectivePageCalls* page = PageOrTell(system, "ShowSoloObjective");
    if (page == nullptr)
        return false;
    page->FillObjective(modeInformation, target);
    page->ShowObjectiveIntro(picture);
    return true;
}

bool ShowObjectivePanel(MenuSystem* system)
{
    ObjectivePageCalls* page = PageOrTell(system, "ShowObjectivePanel");
    if (page == nullptr)
        return false;
    page->ShowObjectivePanel();
    return true;
}
