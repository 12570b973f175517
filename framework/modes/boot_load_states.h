#pragma once
// The boot screens: a run of identification screens (videos or stills, one sector each), a
// static screen shown for a time, and a warnings screen whose image cycles through up to four
// textures. Each fades its content in and out with the BootLoad mode's screen fade, may be
// skipped with the skip controller, and follows the loads and releases of its sector through
// the package events the boot system hands it.

#include "framework/modes/boot_load_state.h"
#include "maths/array.h"
#include "maths/typed_message.h"
#include "media/video/video_instance.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CQEntityClass;
class CQResource;
class CQSector;
class PackageRecord;

// On EventSourceBoot when an identification screen starts: the identifier of its ident record.
class BootIdentShownMessage : public TypedDelegate<BootIdentShownMessage> {
public:
    explicit BootIdentShownMessage(int32_t i) : identifier(i) {}
    int32_t identifier;
};

// On EventSourceBoot when the static screen's sector has loaded and is shown.
class BootStaticShownMessage : public TypedDelegate<BootStaticShownMessage> {
public:
    explicit BootStaticShownMessage(int32_t i) : identifier(i) {}
    int32_t identifier;
};

// Field keys of the boot screens' designer records.
constexpr uint32_t kBootIdentIdentifierKey = 0xea9e8f1f;    // Framework_BootSector_Ident
constexpr uint32_t kBootIdentIsVideoKey = 0x2ae5b119;
constexpr uint32_t kBootIdentOverlayKey = 0xac4f57e0;
constexpr uint32_t kBootIdentVideoFileKey = 0x97c121f2;
constexpr uint32_t kBootIdentDisplayTimeKey = 0xb99b0efd;
constexpr uint32_t kBootIdentsAllowSkipKey = 0xdaa4a065;    // Framework_BootState_Idents
constexpr uint32_t kBootStaticIdentifierKey = 0xf10c9f57;   // Framework_BootState_Static
constexpr uint32_t kBootStaticAllowSkipKey = 0x2dee0747;
constexpr uint32_t kBootScreenSectorKey = 0xfd5a27ee;       // Static and StrapsWarning
constexpr uint32_t kBootStaticDisplayTimeKey = 0x6ebd31ed;
constexpr uint32_t kBootWarningCycleKey = 0x282c3435;       // Framework_BootState_StrapsWarning
constexpr uint32_t kBootWarningMinimumKey = 0x2d297807;
constexpr uint32_t kBootWarningMaximumKey = 0x1914e25e;
constexpr uint32_t kBootWarningPackageKey = 0x08a7447d;
constexpr uint32_t kBootWarningTextureKeys[4] = {0x09bd4d97, 0x04fe6b4e, 0x003f76f9, 0x1e7826fc};

// Package events the boot screens follow.
constexpr int kBootPackageLoaded = 1;
constexpr int kBootPackageReady = 9;
constexpr int kBootPackageUnloaded = 11;

// A released screen stays this long after its unload before the next one begins.
constexpr float kBootReleaseSeconds = 0.2f;
constexpr int kBootVideoFileChars = 32;

namespace korvex::framework::boot {

class BootLoadState_Idents : public BootLoadState {
public:
    static constexpr uint8_t kIdentFadingIn = 0x1;
    static constexpr uint8_t kIdentFadingOut = 0x2;
    static constexpr uint8_t kIdentVideoEnded = 0x4;
    static constexpr uint8_t kIdentReleased = 0x8;

    struct Entry {
        CQSector* sector;
        CQEntityClass* record;
        uint8_t loaded;
        uint8_t started;
        // Released and waiting for its unload: nothing more is played on it.
        uint8_t released;
    };

    explicit BootLoadState_Idents(CQWorldNode* node);
    ~BootLoadState_Idents() override;

    void Setup(FrameworkSectorList* sectors) override;
    void OnPackageEvent(int event, void* package) override;
    void Update() override;
    void OnBegin() override;
    void OnEndRequested() override {}

    // The video layer's events for the open video; the user value carries the state.
    static int OnVideoEvent(int event, int value, void* data, uintptr_t user);

    uint32_t EntryCount() const { return entries.Count(); }
    const Entry* CurrentEntry() const { return current < entries.Count() ? &entries[current] : nullptr; }

    CQArray<Entry> entries;
    uint32_t current = 0;
    CQBehaviour* videoOverlay = nullptr;
    uint32_t video = 0;
    uint8_t identFlags = 0;
    CStopwatch displayWatch;
    CStopwatch releaseWatch;

private:
    void ShowEntry();
    void NextEntry();
    void PlayVideo(Entry& entry);
    void PlayStill(Entry& entry);
    void HideVideoOverlay();
    bool AllowsSkip();
};

class BootLoadState_Static : public BootLoadState {
public:
    static constexpr uint8_t kStaticFadingIn = 0x1;
    static constexpr uint8_t kStaticFadingOut = 0x2;
    static constexpr uint8_t kStaticReleased = 0x4;

    explicit BootLoadState_Static(CQWorldNode* node);

    void Setup(FrameworkSectorList* sectors) override;
    void OnPackageEvent(int event, void* package) override;
    void Update() override;
    void OnBegin() override;
    void OnEndRequested() override {}

    CQSector* sector = nullptr;
    uint8_t staticFlags = 0;
    CStopwatch displayWatch;
    CStopwatch releaseWatch;

private:
    void Release();
    void OnSectorLoaded();
    void OnSectorUnloaded();
};

class BootLoadState_StrapsWarning : public BootLoadState {
public:
    static constexpr uint8_t kWarningImagesReady = 0x1;
    static constexpr uint8_t kWarningSectorLoaded = 0x2;
    static constexpr uint8_t kWarningFadingIn = 0x4;
    static constexpr uint8_t kWarningFadingOut = 0x8;
    static constexpr uint8_t kWarningRunning = 0x10;
    static constexpr int kMaxTextures = 4;

    explicit BootLoadState_StrapsWarning(CQWorldNode* node);
    ~BootLoadState_StrapsWarning() override;

    void Setup(FrameworkSectorList* sectors) override;
    void OnPackageEvent(int event, void* package) override;
    void Update() override;
    void OnBegin() override;
    void OnEndRequested() override;

    CQSector* sector = nullptr;
    PackageRecord* imagePackage = nullptr;
    CQBehaviour* overlay = nullptr;
    CQEntityClass* record = nullptr;
    CQResource* textures[kMaxTextures] = {};
    int32_t textureCount = 0;
    int32_t currentTexture = 0;
    CStopwatch cycleWatch;
    CStopwatch totalWatch;
    uint8_t warningFlags = 0;

private:
    void Show();
    void Close();
    void ReleaseTextures();
    float RecordSeconds(uint32_t key, float fallback) const;
};

} // namespace korvex::framework::boot
