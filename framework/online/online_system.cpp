#include "framework/online/online_system.h"

#include "engine/online/state/online_state.h"
#include "framework/online/online_session_stand_in.h"

OnlineSystem::~OnlineSystem()
{
    // The online layer's events stop before the session system ends.
    OnlineClearEventCallback();
    GetOnlineSessionPort().Shutdown(this);
}

void OnlineSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    GetOnlineSessionPort().Initialise(this, mainSector, sectorList);
}

void OnlineSystem::Update()
{
    GetOnlineSessionPort().Update(this);
}

bool OnlineSystem::IsSessionInProgress() const
{
    return GetOnlineSessionPort().IsSessionInProgress(this);
}

uint32_t OnlineSystem::SessionIdentity() const
{
    return GetOnlineSessionPort().SessionIdentity(this);
}
