#include "framework/menu/main_menu_system.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/menu_system_stand_in.h"
#include "maths/dispatcher.h"

namespace {

// The sources the listener joins, in order; the destructor also tries EventSourceMenuPages.
constexpr int32_t kListenedSources[] = {EventSourceMainMenus, EventSourceDialogs, EventSourceFlow,
                                        EventSourceMenuSystems, EventSourceColours, EventSourceTransitions};
constexpr int32_t kLeftSources[] = {EventSourceMainMenus,  EventSourceDialogs, EventSourceFlow, EventSourceMenuSystems,
                                    EventSourceColours,  EventSourceTransitions, EventSourceMenuPages};

MainMenuSystem* g_mainMenuSystem = nullptr;

} // namespace

MainMenuSystem* MainMenuSystem::Instance()
{
    return g_mainMenuSystem;
}

MainMenuSystem::MainMenuSystem(FrameworkMode* owner)
    : FrameworkSystem(owner), requests_(kFrameworkAllocMainMenu, kRequestCapacity, kRequestCapacity, kRequestCapacity)
{
    g_mainMenuSystem = this;
}

MainMenuSystem::~MainMenuSystem()
{
    if (g_mainMenuSystem == this)
        g_mainMenuSystem = nullptr;
    if (listener_ != nullptr) {
        for (int32_t source : kLeftSources)
            RemoveFrameworkEventListener(source, listener_);
        delete listener_;
        listener_ = nullptr;
    }
    requests_.Clear();
    state_ = 0;
}

void MainMenuSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    if (listener_ == nullptr) {
        listener_ = new CMessageDispatcher(kHandlerCapacity, GetFrameworkAllocParams(kFrameworkAllocMainMenu), 0);
        for (int32_t source : kListenedSources)
            AddFrameworkEventListener(source, listener_, 0);
        GetMainMenuPort().SubscribeHandlers(this, listener_);
    }
    if (menuSystem_ == nullptr)
        menuSystem_ = GetMenuSystemPort().Create(Owner(), sectorList, GetFrameworkEventSource(EventSourceMenuSystems),
                                                 kFrameworkAllocMainMenu, kMenuSetName, kMenuPriority);
}

void MainMenuSystem::DestroyMenus()
{
    if (menuSystem_ != nullptr)
        GetMenuSystemPort().Destroy(menuSystem_);
    menuSystem_ = nullptr;
}

void MainMenuSystem::Update()
{
    requests_.Process();
    if (menuSystem_ != nullptr)
        GetMenuSystemPort().Update(menuSystem_);
}
