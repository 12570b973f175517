#include "framework/transitions/transition_kinds.h"

#include "engine/designer/entity_class.h"
#include "engine/resources/package_handler.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_system.h"
#include "framework/transitions/disc_video.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace korvex::framework::transition {

namespace {

constexpr uint32_t kSectorRequestFlags = kSectorInActiveSet | kSectorWanted;
constexpr uint32_t kSectorShownFlag = kSectorActive;

// Brings a hint or display sector in (requested) and shows it (shown), or releases and hides it.
void ShowSector(CQSector* sector, bool shown, bool requested)
{
    if (sector == nullptr)
        return;
    sector->SetWanted(requested ? 1 : 0, 0);
    sector->sectorFlags = requested ? (sector->sectorFlags | kSectorRequestFlags)
                                    : (sector->sectorFlags & ~kSectorRequestFlags);
    sector->sectorFlags = shown ? (sector->sectorFlags | kSectorShownFlag) : (sector->sectorFlags & ~kSectorShownFlag);
    sector->Refresh();
}

bool PackageBelongsTo(const void* package, const CQSector* sector)
{
    return package != nullptr && sector != nullptr &&
           static_cast<const PackageRecord*>(package)->id == uint32_t(sector->GetPackageId());
}

bool IsLoadEvent(int event)
{
    return event == kTransitionPackageLoaded || event == kTransitionPackageLoadedAgain;
}

int32_t HintTypeOf(CQEntityClass* data)
{
    int32_t type = kHintTypeGeneral;
    if (const uint8_t* field = FindFrameworkField(data, kHintTypeKey))
        std::memcpy(&type, field, sizeof type);
    return type;
}

} // namespace

// --- quick --------------------------------------------------------------------------------------

CTransition_Quick::CTransition_Quick(CQWorldNode* owner) : CTransition(owner) {}

uint32_t CTransition_Quick::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CTransition_Quick::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CTransition::IsA(typeId);
}

void CTransition_Quick::OnShown()
{
    SkipFadeWait();
    Exit();
}

// --- single hint --------------------------------------------------------------------------------

SingleHintPhase& GetSingleHintPhase()
{
    static SingleHintPhase phase;
    return phase;
}

CTransition_SingleHint::CTransition_SingleHint(CQWorldNode* owner)
    : CTransition(owner), hints(*GetFrameworkAllocParams(kFrameworkAllocTransitions))
{
}

uint32_t CTransition_SingleHint::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CTransition_SingleHint::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CTransition::IsA(typeId);
}

void CTransition_SingleHint::Initialise(FrameworkSectorList* sectorList)
{
    hints.Clear();
    chosen = -1;
    if (sectorList == nullptr)
        return;
    const uint32_t count = sectorList->count < FrameworkSectorList::kCapacity ? sectorList->count
                                                                               : FrameworkSectorList::kCapacity;
    auto hintData = [sectorList](uint32_t i) -> CQEntityClass* {
        CQSector* sector = sectorList->sectors[i];
        CQEntityClass* data = sector != nullptr ? sector->entityInstance : nullptr;
        return data != nullptr && data->IsKindOf(kSingleHintSectorClass) ? data : nullptr;
    };
    uint32_t found = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (hintData(i) != nullptr)
            ++found;
    hints.Reserve(found);
    for (uint32_t i = 0; i < count; ++i)
        if (CQEntityClass* data = hintData(i))
            hints.PushBack(Hint{sectorList->sectors[i], data});
}

int32_t CTransition_SingleHint::ChooseHint() const
{
    const SingleHintPhase& shared = GetSingleHintPhase();
    int32_t candidates[kMaxHintCandidates];
    uint32_t count = 0;
    for (uint32_t i = 0; i < hints.Count() && count < kMaxHintCandidates; ++i) {
        const int32_t type = HintTypeOf(hints[i].data);
        if (type == shared.phase && type != kHintTypeGeneral)
            candidates[count++] = int32_t(i);
    }
    if (shared.generalHints)
        for (uint32_t i = 0; i < hints.Count() && count < kMaxHintCandidates; ++i)
            if (HintTypeOf(hints[i].data) == kHintTypeGeneral)
                candidates[count++] = int32_t(i);
    if (count == 0)
        return -1;
    return candidates[bkRandomStep() % count];
}

int CTransition_SingleHint::IsReadyToShow()
{
    if ((hintState & kSectorRequested) != 0)
        return hintState & kSectorPackageIn;
    SingleHintPhase& shared = GetSingleHintPhase();
    const int32_t previous = chosen;
    chosen = ChooseHint();
    if (chosen < 0) {
        shared.generalHints = true;
        chosen = ChooseHint();
    }
    if (chosen < 0) {
        // Nothing to request, so no package will ever come in: ready now, showing nothing.
        hintState = uint8_t(hintState | kSectorPackageIn);
    } else {
        // The loaded bit speaks for the hint chosen last; another hint's package must come in
        // before it is shown.
        if (chosen != previous)
            hintState = uint8_t(hintState & ~kSectorPackageIn);
        ShowSector(hints[uint32_t(chosen)].sector, false, true);
    }
    hintState = uint8_t(hintState | kSectorRequested);
    if (shared.phase == kHintTypeFirst) {
        shared.phase = kHintTypeGeneral;
        shared.generalHints = true;
    }
    return hintState & kSectorPackageIn;
}

void CTransition_SingleHint::OnPackageEvent(int event, void* package)
{
    if (active == 0 || chosen < 0)
        return;
    if (!IsLoadEvent(event) && event != kTransitionPackageUnloaded)
        return;
    if (!PackageBelongsTo(package, hints[uint32_t(chosen)].sector))
        return;
    if (IsLoadEvent(event))
        hintState = uint8_t(hintState | kSectorPackageIn);
    else
        hintState = uint8_t(hintState & ~kSectorPackageIn);
}

void CTransition_SingleHint::OnShown()
{
    if (const Hint* hint = Chosen())
        ShowSector(hint->sector, true, true);
}

void CTransition_SingleHint::OnFinishing()
{
    if (const Hint* hint = Chosen())
        ShowSector(hint->sector, false, false);
    hintState = uint8_t(hintState & ~kSectorRequested);
}

// --- static -------------------------------------------------------------------------------------

CTransition_Static::CTransition_Static(CQWorldNode* owner) : CTransition(owner) {}

uint32_t CTransition_Static::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CTransition_Static::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CTransition::IsA(typeId);
}

int CTransition_Static::Notify(CQMode_World* world, int stage)
{
    const int result = CTransition::Notify(world, stage);
    if (stage != kDisplaySectorNotification)
        return result;
    // The stored handle word is the data's, not a sector of ours: the sector is found by name.
    CQNodeReference reference{};
    displaySector = nullptr;
    if (world != nullptr && FrameworkNodeFieldReference(settings, kDisplaySectorKey, &reference) != 0 &&
        reference.nameHash != 0)
        displaySector = world->FindSectorByHash(reference.nameHash);
    return result;
}

int CTransition_Static::IsReadyToShow()
{
    if (displaySector == nullptr) {
        staticState = uint8_t(staticState | kSectorPackageIn | kSectorRequested);
    } else if ((staticState & kSectorRequested) == 0) {
        ShowSector(displaySector, false, true);
        staticState = uint8_t(staticState | kSectorRequested);
    }
    return staticState & kSectorPackageIn;
}

void CTransition_Static::OnPackageEvent(int event, void* package)
{
    // An unload is not followed: once its package has been in, the sector counts as loaded.
    if (active != 0 && IsLoadEvent(event) && PackageBelongsTo(package, displaySector))
        staticState = uint8_t(staticState | kSectorPackageIn);
}

void CTransition_Static::OnShown()
{
    ShowSector(displaySector, true, true);
}

void CTransition_Static::OnFinishing()
{
    ShowSector(displaySector, false, false);
    staticState = uint8_t(staticState & ~kSectorRequested);
}

// --- video --------------------------------------------------------------------------------------

CTransition_Video::CTransition_Video(CQWorldNode* owner) : CTransition(owner) {}

uint32_t CTransition_Video::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CTransition_Video::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CTransition::IsA(typeId);
}

void CTransition_Video::OnShown()
{
    char name[kTransitionVideoNameSize + 1] = {};
    if (const uint8_t* field = FindFrameworkField(settings, kVideoNameKey))
        std::memcpy(name, field, kTransitionVideoNameSize);
    bool flag = true;
    if (const uint8_t* field = FindFrameworkField(settings, kVideoFlagKey))
        flag = *field != 0;
    // Whether it played or not, the transition moves on.
    PlayDiscVideo(name, flag ? 1 : 0, nullptr);
    Exit();
}

} // namespace korvex::framework::transition
