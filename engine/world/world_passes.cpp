// The world's per-frame sector passes: each runs one sector pass over the active sectors in
// sector-list order, making inactive sectors dormant and waking active ones first.

#include "engine/core/settings.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"

namespace {

constexpr int32_t kConditionPassLoaded = 0;
constexpr int32_t kConditionPassEveryFrame = 1;

void Wake(CQSector* sector)
{
    if (sector->sectorFlags & kSectorDormant)
        sector->SetDormant(0);
}

void Sleep(CQSector* sector)
{
    if (!(sector->sectorFlags & kSectorDormant))
        sector->SetDormant(1);
}

} // namespace

bool CQMode_World::IsSectorActive(const CQSector* sector, bool packageRule)
{
    if (!(sector->sectorFlags & kSectorInActiveSet))
        return false;
    return !(packageRule && (sector->sectorFlags & kSectorInactiveUntilLoaded) && !sector->IsLoaded());
}

uint32_t CQMode_World::SectorSummaryFlags()
{
    uint32_t summary = 0;
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        sector->Refresh();
        summary |= sector->stateUnion;
    }
    return summary;
}

void CQMode_World::AllocateRenderLists()
{
    if (renderItems.items == nullptr)
        renderItems.Allocate(GetSettingInt("maxvisiblenodes", "maxvisn", kDefaultMaxVisibleNodes));
    if (renderCallbacks.entries == nullptr)
        renderCallbacks.Allocate(GetSettingInt("rendercallbacks", "rc", kDefaultRenderCallbacks));
    const uint32_t capacity = uint32_t(renderItems.capacity);
    if (actorPrepList.Capacity() < capacity)
        actorPrepList.Reserve(capacity);
    if (posePairs.Capacity() < capacity / 2)
        posePairs.Reserve(capacity / 2);
    if (animationList.Capacity() < capacity)
        animationList.Reserve(capacity);
}

void CQMode_World::BeginSectorUpdate()
{
    if (!(SectorSummaryFlags() & kNodeStateSectorUpdate))
        return;
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        if (!IsSectorActive(sector, true)) {
            Sleep(sector);
        } else if (sector->stateUnion & kNodeStateSectorUpdate) {
            Wake(sector);
            sector->UpdateNodes();
        }
    }
    // Models the node updates listed are prepared before the conditions read them.
    if (actorPrepList.Count() > 0 || posePairs.Count() > 0)
        ActorPrep();
}

void CQMode_World::UpdateSectorConditions()
{
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        if (!IsSectorActive(sector, false) || sector->KindCount(kBehaviourKindCondition) == 0)
            continue;
        sector->UpdateConditions(kConditionPassEveryFrame);
        if (sector->IsLoaded() && IsSectorActive(sector, true))
            sector->UpdateConditions(kConditionPassLoaded);
    }
}

void CQMode_World::UpdateNodes()
{
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        if (!IsSectorActive(sector, true))
            Sleep(sector);
        else if (sector->stateUnion & kNodeStateSectorUpdate)
            Wake(sector);
    }
}

void CQMode_World::LateSectorUpdate()
{
    if (!(SectorSummaryFlags() & kNodeStateSectorRefresh))
        return;
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        if (IsSectorActive(sector, true) && (sector->stateUnion & kNodeStateSectorRefresh)) {
            Wake(sector);
            sector->RefreshNodes();
        }
    }
}

void CQMode_World::PostSectorUpdate()
{
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        if (IsSectorActive(sector, true)) {
            Wake(sector);
            sector->StepSimulationObjects();
        }
    }
    for (uint32_t i = 0; i < SectorCount(); ++i)
        if (IsSectorActive(SectorAt(i), true))
            SectorAt(i)->StepSimulations();
    for (uint32_t i = 0; i < SectorCount(); ++i)
        if (IsSectorActive(SectorAt(i), true))
            SectorAt(i)->SyncSimulationObjects();
    for (uint32_t i = 0; i < SectorCount(); ++i)
        if (IsSectorActive(SectorAt(i), true))
            SectorAt(i)->UpdateTransforms();
    UpdateAttachmentPools();
    TrackCameraRoom();
}
