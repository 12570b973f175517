#include "framework/modes/boot_load_states.h"

#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_system.h"
#include "media/video/video.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>
#include <cstring>

namespace korvex::framework::boot {

namespace {

constexpr uint32_t kSectorShownFlags = kSectorInActiveSet | kSectorWanted;
constexpr int kFadeIn = 0;
constexpr int kFadeOut = 1;
// Overlay kind of the texture overlays, and the package priority of the warnings' images.
constexpr int kTextureOverlayKind = 1;
constexpr int kWarningPackagePriority = 4;
constexpr int kVideoEventEnded = 1;
constexpr int kVideoEventDeclined = 6;
constexpr int kVideoVolume = 255;
constexpr char kVideoPathFormat[] = "videos\\%s";
constexpr char kPackagePathFormat[] = "packages\\%s";
constexpr float kDefaultDisplaySeconds = 3.0f;
constexpr float kDefaultCycleSeconds = 5.0f;
constexpr float kDefaultMinimumSeconds = 1.0f;
constexpr float kDefaultMaximumSeconds = 20.0f;

template <class T>
T ReadField(CQEntityClass* record, uint32_t key, T fallback)
{
    const uint8_t* field = record != nullptr ? FindFrameworkField(record, key) : nullptr;
    if (field == nullptr)
        return fallback;
    T value{};
    std::memcpy(&value, field, sizeof value);
    return value;
}

bool ReadFlag(CQEntityClass* record, uint32_t key, bool fallback)
{
    const uint8_t* field = record != nullptr ? FindFrameworkField(record, key) : nullptr;
    return field != nullptr ? *field != 0 : fallback;
}

// A designer text buffer copied out, terminated within the room.
void ReadText(const uint8_t* field, char* out, int room)
{
    int i = 0;
    for (; field != nullptr && i + 1 < room && field[i] != 0; ++i)
        out[i] = char(field[i]);
    out[i] = 0;
}

// A sector that loads with its world has no package of its own: no load or unload event will
// ever name it, so it counts as loaded while shown and as gone as soon as it is released.
bool SectorHasOwnPackage(const CQSector* sector)
{
    return sector != nullptr && sector->homeWorld != nullptr &&
           (sector->homeWorld->worldFlags & kWorldPerSectorPackages) != 0;
}

bool SectorMatches(const CQSector* sector, const void* package)
{
    return sector != nullptr && package != nullptr && sector->packageRecord == package;
}

// Requests (or releases) the sector and sets its shown and requested flags.
void ShowSector(CQSector* sector, bool shown, bool requested)
{
    if (sector == nullptr)
        return;
    sector->SetWanted(requested ? 1 : 0, 0);
    if (requested)
        sector->sectorFlags |= kSectorShownFlags;
    else
        sector->sectorFlags &= ~kSectorShownFlags;
    if (shown)
        sector->sectorFlags |= kSectorActive;
    else
        sector->sectorFlags &= ~kSectorActive;
    sector->Refresh();
}

// The sector a record's node reference names: the node's own sector when the reference still
// points at one, else the world's sector of that name.
CQSector* ReferencedSector(CQEntityClass* record, CQWorldNode* context)
{
    CQNodeReference reference{};
    if (record == nullptr || FrameworkNodeFieldReference(record, kBootScreenSectorKey, &reference) == 0 ||
        reference.nameHash == 0)
        return nullptr;
    CQMode_World* world = context != nullptr ? context->GetWorld() : nullptr;
    return world != nullptr ? world->FindSectorByHash(reference.nameHash) : nullptr;
}

void StartFade(CQBehaviour* fade, int direction)
{
    if (fade != nullptr)
        GetOverlayCallsPort().StartFade(fade, direction, 0);
}

bool FadeRunning(CQBehaviour* fade)
{
    return fade != nullptr && GetOverlayCallsPort().IsFadeRunning(fade);
}

bool Reached(const CStopwatch& watch, float seconds)
{
    return watch.IsRunning() && watch.GetElapsedSeconds() >= seconds;
}

// The video's owner key is its file name's hash.
const void* VideoOwner(uint32_t nameHash)
{
    return reinterpret_cast<const void*>(uintptr_t(nameHash));
}

} // namespace

// ---- Identification screens ----

BootLoadState_Idents::BootLoadState_Idents(CQWorldNode* owner)
    : BootLoadState(owner), entries(*GetFrameworkAllocParams(kFrameworkAllocBoot))
{
}

BootLoadState_Idents::~BootLoadState_Idents()
{
    // A video still open would call back into a state that is gone.
    if (video != 0) {
        if (bdVideoInstance* instance = bdVideoFind(VideoOwner(video))) {
            if (instance->userValue == reinterpret_cast<uintptr_t>(this))
                instance->callback = nullptr;
            bdVideoClose(instance);
        }
        video = 0;
    }
    entries.Clear();
    entries.Reserve(0);
}

void BootLoadState_Idents::Setup(FrameworkSectorList* sectors)
{
    if (sectors == nullptr)
        return;
    const uint32_t identClass = HashName("Framework_BootSector_Ident");
    uint32_t count = 0;
    for (uint32_t i = 0; i < sectors->count; ++i)
        if (sectors->sectors[i] != nullptr && sectors->sectors[i]->IsOfClass(identClass, 0))
            ++count;
    entries.Reserve(count);
    for (uint32_t i = 0; i < sectors->count; ++i) {
        CQSector* sector = sectors->sectors[i];
        if (sector == nullptr || !sector->IsOfClass(identClass, 0))
            continue;
        ShowSector(sector, false, false);
        entries.PushBack(Entry{sector, sector->entityInstance, 0, 0, 0});
    }
    current = 0;
}

void BootLoadState_Idents::OnBegin()
{
    if (current >= entries.Count())
        return;
    active = 1;
    ShowEntry();
}

void BootLoadState_Idents::ShowEntry()
{
    Entry& entry = entries[current];
    ShowSector(entry.sector, false, true);
    if (!SectorHasOwnPackage(entry.sector))
        entry.loaded = 1;
    videoOverlay = nullptr;
    if (ReadFlag(entry.record, kBootIdentIsVideoKey, false)) {
        CQNodeReference reference{};
        if (FrameworkNodeFieldReference(entry.record, kBootIdentOverlayKey, &reference) != 0)
            videoOverlay = reference.FindBehaviour(kBehaviourKindOverlay, node);
    }
}

void BootLoadState_Idents::OnPackageEvent(int event, void* package)
{
    if (active != 1)
        return;
    if (event == kBootPackageLoaded || event == kBootPackageReady) {
        for (uint32_t i = 0; i < entries.Count(); ++i)
            if (SectorMatches(entries[i].sector, package))
                entries[i].loaded = 1;
    } else if (event == kBootPackageUnloaded) {
        for (uint32_t i = 0; i < entries.Count(); ++i)
            if (SectorMatches(entries[i].sector, package))
                entries[i].loaded = 0;
        if (current < entries.Count() && SectorMatches(entries[current].sector, package)) {
            identFlags = uint8_t(identFlags | kIdentReleased);
            releaseWatch.Start(true);
        }
    }
}

void BootLoadState_Idents::Update()
{
    if (current >= entries.Count())
        return;
    Entry& entry = entries[current];
    if (ReadFlag(entry.record, kBootIdentIsVideoKey, false))
        PlayVideo(entry);
    else
        PlayStill(entry);
    if ((identFlags & kIdentReleased) != 0 && Reached(releaseWatch, kBootReleaseSeconds)) {
        identFlags = uint8_t(identFlags & ~kIdentReleased);
        NextEntry();
    }
}

bool BootLoadState_Idents::AllowsSkip()
{
    return ReadFlag(GetEntityInstance(true), kBootIdentsAllowSkipKey, true);
}

void BootLoadState_Idents::PlayVideo(Entry& entry)
{
    if (entry.loaded == 0)
        return;
    if (video == 0 && (identFlags & kIdentVideoEnded) == 0) {
        char file[kBootVideoFileChars + 1];
        ReadText(entry.record != nullptr ? FindFrameworkField(entry.record, kBootIdentVideoFileKey) : nullptr, file,
                 sizeof file);
        char path[kVideoNameChars];
        std::snprintf(path, sizeof path, kVideoPathFormat, file);
        video = HashName(file);
        // The instance's user value carries this state back into the event callback.
        if (bdVideoOpen(VideoOwner(video), path, 0, &OnVideoEvent, reinterpret_cast<uintptr_t>(this), kVideoVolume, 0, 0,
                        nullptr) == nullptr) {
            bkMessage("BootLoadState_Idents::Update: video \"%s\" did not open; the next screen follows\n", path);
            identFlags = uint8_t(identFlags | kIdentVideoEnded);
            video = 0;
        }
        SendFrameworkEvent(EventSourceBoot,
                           BootIdentShownMessage(ReadField<int32_t>(entry.record, kBootIdentIdentifierKey, 0)));
    }
    if (video != 0) {
        bdVideoInstance* instance = bdVideoFind(VideoOwner(video));
        if (instance == nullptr) {
            // The layer let the instance go without a word: it has ended all the same.
            HideVideoOverlay();
            identFlags = uint8_t(identFlags | kIdentVideoEnded);
            video = 0;
        } else {
            if (instance->state == kVideoStatePlaying) {
                bdTexture* texture = bdVideoGetTexture(instance);
                if (texture != nullptr && videoOverlay != nullptr) {
                    if (videoOverlay->node != nullptr && (videoOverlay->node->Flags() & kNodeShown) == 0)
                        videoOverlay->node->Show(1, 0);
                    GetOverlayCallsPort().SetDisplayTexture(videoOverlay, texture);
                }
            }
            if (AllowsSkip() && AnySkipInput()) {
                bdVideoClose(instance);
                video = 0;
            }
        }
    }
    if ((identFlags & kIdentVideoEnded) != 0) {
        NextEntry();
        video = 0;
        identFlags = uint8_t(identFlags & ~kIdentVideoEnded);
    }
}

void BootLoadState_Idents::HideVideoOverlay()
{
    if (videoOverlay == nullptr)
        return;
    if (videoOverlay->node != nullptr)
        videoOverlay->node->Show(0, 0);
    GetOverlayCallsPort().SetDisplayTexture(videoOverlay, nullptr);
}

int BootLoadState_Idents::OnVideoEvent(int event, int, void*, uintptr_t user)
{
    auto* self = reinterpret_cast<BootLoadState_Idents*>(user);
    if (self != nullptr &&
        (event == kVideoEventEnded || event == kVideoEventReopenSpent || event == kVideoEventClosing)) {
        self->HideVideoOverlay();
        self->identFlags = uint8_t(self->identFlags | kIdentVideoEnded);
    }
    return event == kVideoEventDeclined ? 0 : 1;
}

void BootLoadState_Idents::PlayStill(Entry& entry)
{
    if (entry.loaded == 0 || entry.released != 0)
        return;
    if (entry.started == 0) {
        ShowSector(entry.sector, true, true);
        StartFade(screenFade, kFadeIn);
        entry.started = 1;
        identFlags = uint8_t(identFlags | kIdentFadingIn);
        SendFrameworkEvent(EventSourceBoot,
                           BootIdentShownMessage(ReadField<int32_t>(entry.record, kBootIdentIdentifierKey, 0)));
        return;
    }
    if (FadeRunning(screenFade))
        return;
    if ((identFlags & kIdentFadingIn) != 0) {
        identFlags = uint8_t(identFlags & ~kIdentFadingIn);
        displayWatch.Start(true);
        return;
    }
    if ((identFlags & kIdentFadingOut) != 0) {
        identFlags = uint8_t(identFlags & ~kIdentFadingOut);
        ShowSector(entry.sector, false, false);
        entry.released = 1;
        if (!SectorHasOwnPackage(entry.sector)) {
            entry.loaded = 0;
            identFlags = uint8_t(identFlags | kIdentReleased);
            releaseWatch.Start(true);
        }
        return;
    }
    const bool last = current + 1 >= entries.Count();
    if (last && !CanEnd())
        return;
    const float displaySeconds = ReadField<float>(entry.record, kBootIdentDisplayTimeKey, kDefaultDisplaySeconds);
    if (Reached(displayWatch, displaySeconds) || (AllowsSkip() && AnySkipInput())) {
        StartFade(screenFade, kFadeOut);
        identFlags = uint8_t(identFlags | kIdentFadingOut);
    }
}

void BootLoadState_Idents::NextEntry()
{
    ++current;
    if (current >= entries.Count()) {
        active = 0;
        return;
    }
    ShowEntry();
}

// ---- Static screen ----

BootLoadState_Static::BootLoadState_Static(CQWorldNode* owner) : BootLoadState(owner) {}

void BootLoadState_Static::Setup(FrameworkSectorList*)
{
    sector = ReferencedSector(GetEntityInstance(true), node);
    if (sector != nullptr)
        ShowSector(sector, false, false);
}

void BootLoadState_Static::OnBegin()
{
    if (sector == nullptr)
        return;
    active = 1;
    ShowSector(sector, false, true);
    if (!SectorHasOwnPackage(sector))
        OnSectorLoaded();
}

void BootLoadState_Static::OnPackageEvent(int event, void* package)
{
    // A sector without a package of its own hears of nothing here: the calls above and below
    // stand for its load and unload.
    if (active != 1 || !SectorHasOwnPackage(sector) || !SectorMatches(sector, package))
        return;
    if (event == kBootPackageLoaded || event == kBootPackageReady)
        OnSectorLoaded();
    else if (event == kBootPackageUnloaded)
        OnSectorUnloaded();
}

void BootLoadState_Static::OnSectorLoaded()
{
    ShowSector(sector, true, true);
    StartFade(screenFade, kFadeIn);
    staticFlags = uint8_t(staticFlags | kStaticFadingIn);
    SendFrameworkEvent(EventSourceBoot,
                       BootStaticShownMessage(ReadField<int32_t>(GetEntityInstance(true), kBootStaticIdentifierKey, 1)));
}

void BootLoadState_Static::OnSectorUnloaded()
{
    releaseWatch.Start(true);
    staticFlags = uint8_t(staticFlags | kStaticReleased);
}

void BootLoadState_Static::Release()
{
    ShowSector(sector, false, false);
    if (!SectorHasOwnPackage(sector))
        OnSectorUnloaded();
}

void BootLoadState_Static::Update()
{
    if ((staticFlags & kStaticReleased) != 0) {
        if (Reached(releaseWatch, kBootReleaseSeconds))
            active = 0;
        return;
    }
    if (FadeRunning(screenFade))
        return;
    if ((staticFlags & kStaticFadingIn) != 0) {
        displayWatch.Start(true);
        staticFlags = uint8_t(staticFlags & ~kStaticFadingIn);
        return;
    }
    if ((staticFlags & kStaticFadingOut) != 0) {
        // Every frame until the unload arrives.
        Release();
        return;
    }
    if (!displayWatch.IsRunning())
        return;  // not shown yet: its sector is still loading
    CQEntityClass* data = GetEntityInstance(true);
    const float displaySeconds = ReadField<float>(data, kBootStaticDisplayTimeKey, kDefaultDisplaySeconds);
    if (CanEnd() && (Reached(displayWatch, displaySeconds) ||
                     (ReadFlag(data, kBootStaticAllowSkipKey, true) && AnySkipInput()))) {
        StartFade(screenFade, kFadeOut);
        staticFlags = uint8_t(staticFlags | kStaticFadingOut);
    }
}

// ---- Warnings screen ----

BootLoadState_StrapsWarning::BootLoadState_StrapsWarning(CQWorldNode* owner) : BootLoadState(owner) {}

BootLoadState_StrapsWarning::~BootLoadState_StrapsWarning()
{
    ReleaseTextures();
}

float BootLoadState_StrapsWarning::RecordSeconds(uint32_t key, float fallback) const
{
    return ReadField<float>(record, key, fallback);
}

void BootLoadState_StrapsWarning::Setup(FrameworkSectorList*)
{
    record = GetEntityInstance(true);
    sector = ReferencedSector(record, node);
    if (sector == nullptr)
        return;
    overlay = FindOverlayInSubtree(sector, nullptr, kTextureOverlayKind, 1, 0);
    if (overlay == nullptr)
        return;
    char name[kNameTextLength + 1];
    const uint8_t* field = FindFrameworkField(record, kBootWarningPackageKey);
    ReadText(field != nullptr ? field + AssetLayout(kNativePointerWidth, kAssetFlagName).name : nullptr, name,
             sizeof name);
    char path[kPackageNameCapacity];
    std::snprintf(path, sizeof path, kPackagePathFormat, name);
    if (g_packageHandler != nullptr) {
        imagePackage = g_packageHandler->RequestPackage(path, kWarningPackagePriority, sector->homeWorld, 0, 1, nullptr);
        if (imagePackage != nullptr)
            imagePackage->SetLanguage(1, bGetSystemLanguage(), 1);
    }
    sector->SetWanted(1, 0);
    sector->sectorFlags |= kSectorShownFlags;
    sector->Refresh();
    // A sector that loads with its world is there already.
    if (!SectorHasOwnPackage(sector))
        warningFlags = uint8_t(warningFlags | kWarningSectorLoaded);
}

void BootLoadState_StrapsWarning::OnBegin()
{
    active = 1;
    // Until the screen shows, the total time counts from the begin.
    totalWatch.Start(true);
    // Both may have loaded before the state began.
    if ((warningFlags & (kWarningImagesReady | kWarningSectorLoaded)) ==
            (kWarningImagesReady | kWarningSectorLoaded) &&
        (warningFlags & kWarningFadingIn) == 0)
        Show();
}

void BootLoadState_StrapsWarning::OnPackageEvent(int event, void* package)
{
    if (event != kBootPackageLoaded && event != kBootPackageReady)
        return;
    if (package != nullptr && package == imagePackage && (warningFlags & kWarningImagesReady) == 0) {
        for (int i = 0; i < kMaxTextures && textureCount < kMaxTextures; ++i) {
            const uint8_t* field = FindFrameworkField(record, kBootWarningTextureKeys[i]);
            uint32_t nameHash = 0;
            if (field != nullptr)
                std::memcpy(&nameHash, field, sizeof nameHash);
            if (nameHash == 0)
                continue;
            CQResource* handle = new CQTextureResource(int32_t(imagePackage->id), nameHash);
            // Textures are found in any package unless bound to the images' own.
            handle->SetPackage(int32_t(imagePackage->id), 0, 1);
            if (g_resourceManager != nullptr)
                handle = g_resourceManager->RegisterResource(handle, 0, 1);
            if (handle != nullptr)
                textures[textureCount++] = handle;
        }
        warningFlags = uint8_t(warningFlags | kWarningImagesReady);
    }
    if (SectorMatches(sector, package))
        warningFlags = uint8_t(warningFlags | kWarningSectorLoaded);
    if ((warningFlags & (kWarningImagesReady | kWarningSectorLoaded)) ==
            (kWarningImagesReady | kWarningSectorLoaded) &&
        (warningFlags & (kWarningFadingIn | kWarningRunning | kWarningFadingOut)) == 0 && active == 1)
        Show();
}

void BootLoadState_StrapsWarning::Show()
{
    sector->sectorFlags |= kSectorActive;
    sector->Refresh();
    currentTexture = 0;
    if (textureCount > 0)
        GetOverlayCallsPort().SetTexture(overlay, textures[0]);
    StartFade(screenFade, kFadeIn);
    warningFlags = uint8_t(warningFlags | kWarningFadingIn);
}

void BootLoadState_StrapsWarning::OnEndRequested()
{
    StartFade(screenFade, kFadeOut);
    warningFlags = uint8_t((warningFlags | kWarningFadingOut) & ~kWarningRunning);
}

void BootLoadState_StrapsWarning::Update()
{
    // Not shown yet. Without a sector or an overlay nothing ever will, and images that never
    // arrive hold it as long: unless it waits for the end request, it ends at once in the first
    // case and at its maximum time in the second, rather than hold the boot for ever.
    if ((warningFlags & (kWarningFadingIn | kWarningRunning | kWarningFadingOut)) == 0) {
        const bool nothingToShow = sector == nullptr || overlay == nullptr;
        if (CanEnd() && (nothingToShow || totalWatch.GetElapsedSeconds() > RecordSeconds(kBootWarningMaximumKey,
                                                                                          kDefaultMaximumSeconds)))
            Close();
        return;
    }
    if ((warningFlags & kWarningFadingOut) != 0) {
        if (!FadeRunning(screenFade))
            Close();
        return;
    }
    if ((warningFlags & kWarningFadingIn) != 0) {
        if (!FadeRunning(screenFade)) {
            cycleWatch.Start(true);
            totalWatch.Start(true);
            warningFlags = uint8_t((warningFlags & ~kWarningFadingIn) | kWarningRunning);
        }
        return;
    }
    if ((warningFlags & kWarningRunning) == 0)
        return;
    if (textureCount > 0 && Reached(cycleWatch, RecordSeconds(kBootWarningCycleKey, kDefaultCycleSeconds))) {
        currentTexture = (currentTexture + 1) % textureCount;
        GetOverlayCallsPort().SetTexture(overlay, textures[currentTexture]);
        cycleWatch.Start(true);
    }
    const float total = totalWatch.GetElapsedSeconds();
    if (total > RecordSeconds(kBootWarningMaximumKey, kDefaultMaximumSeconds) ||
        (total > RecordSeconds(kBootWarningMinimumKey, kDefaultMinimumSeconds) && AnySkipInput()))
        RequestEnd();
}

void BootLoadState_StrapsWarning::ReleaseTextures()
{
    for (int i = 0; i < textureCount; ++i) {
        if (textures[i] != nullptr)
            textures[i]->Release();
        textures[i] = nullptr;
    }
    textureCount = 0;
}

void BootLoadState_StrapsWarning::Close()
{
    if (overlay != nullptr)
        GetOverlayCallsPort().SetTexture(overlay, nullptr);
    ReleaseTextures();
    ShowSector(sector, false, false);
    if (imagePackage != nullptr && g_packageHandler != nullptr && sector != nullptr)
        g_packageHandler->RequestPackageRecord(imagePackage, 0, sector->homeWorld, 0, nullptr);
    imagePackage = nullptr;
    active = 0;
    warningFlags = 0;
}

} // namespace korvex::framework::boot
