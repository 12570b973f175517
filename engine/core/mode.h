#pragma once
// The mode base class: one entry of the mode stack, called each frame for the callback kinds
// it asks for, owning its contexts and a ring of controllers.

#include <cstdint>

class CQCameraContext;
class CQController;
class CQDisplayContext;
class CQLightingContext;
class CQModeStack;
class CQRefCounted;
struct ClassFactoryEntry;

// Callback kinds, used as bit numbers of the kind masks.
constexpr int kModeCallbackInput = 0;
constexpr int kModeCallbackUpdate = 1;
constexpr int kModeCallbackPostUpdate = 2;
constexpr int kModeCallbackRender = 3;
constexpr int kModeCallbackPostRender = 4;
constexpr int kModeCallbackKindCount = 5;
constexpr uint32_t kModeKindBit(int kind) { return 1u << kind; }
constexpr uint32_t kModeAllKinds = (1u << kModeCallbackKindCount) - 1;

// Callback modes of one kind.
constexpr int32_t kCallbackNormal = 0;
constexpr int32_t kCallbackBelowExclusive = 1;  // runs below an exclusive mode, never primary

// Mode flags.
constexpr uint32_t kModeFlagPersistent = 0x1;
constexpr uint32_t kModeFlagOwnedByStack = 0x2;
constexpr uint32_t kModeFlagNoPushByName = 0x4;
constexpr uint32_t kModeFlagWorld = 0x8;
constexpr uint32_t kModeFlagTakesPostProcess = 0x10;
constexpr uint32_t kModeFlagStereoOutput = 0x20;
constexpr uint32_t kModeFlagEye = 0x40;
constexpr uint32_t kModeFlagNeverPopped = 0x80;

constexpr uint32_t kModeDefaultPauseGroups = 0x2;
constexpr int8_t kModeDefaultPriorities[kModeCallbackKindCount] = {-60, -20, 20, 60, 100};

// The data handed with a package event.
struct ModePackageEventData {
    void* packageRecord;
    uintptr_t value;
};

class CQMode {
public:
    explicit CQMode(const char* name);
    virtual ~CQMode();
    CQMode(const CQMode&) = delete;
    CQMode& operator=(const CQMode&) = delete;

    virtual int OnPush(int argument);
    virtual void OnRemoveRequest(int argument);
    // A queued removal waits while this answers 0.
    virtual int IsReadyToRemove(int argument);
    virtual void OnPop(int argument);
    virtual void OnPopped(int argument);
    virtual void Update();
    virtual void PausedUpdate();
    virtual void PostUpdate();
    virtual void Render();
    virtual void PostRender();
    virtual void Input(void* inputState);
    virtual void OnBecomePrimary(uint32_t kinds);
    virtual void OnLosePrimary(uint32_t kinds);
    virtual void EnableControllers(uint32_t kinds);
    virtual void DisableControllers(uint32_t kinds);
    virtual void PackageCallback(int event, const ModePackageEventData* data);
    virtual void ResetInput();
    virtual CQCameraContext* CreateCameraContext();
    virtual CQLightingContext* CreateLightingContext();
    virtual CQDisplayContext* CreateDisplayContext();
    virtual CQRefCounted* CreateSoundContext();

    // kinds = (kinds without bits) with (values within bits); the order is rebuilt.
    void SetCallbackMask(uint32_t values, uint32_t bits);
    void SetExclusiveMask(uint32_t values, uint32_t bits);
    // A kind outside 0-4 or a priority outside a signed byte is refused with a message.
    int SetCallbackPriority(int kind, int priority);
    int SetCallbackMode(int kind, int32_t mode);
    void RequestRemove(int argument);

    // Null creates a controller by class name; answers the controller (null when none could be made).
    CQController* AddController(CQController* controller);
    void RemoveController(CQController* controller);
    void RemoveAllControllers();
    // Takes the controller out of the ring and clears its owner, without releasing it.
    void UnlinkController(CQController* controller);
    CQController* FirstController() const { return controllers_; }

    void SetCameraContext(CQCameraContext* context) { cameraContext = context; }
    void SetDisplayContext(CQDisplayContext* context) { displayContext = context; }
    void SetLightingContext(CQLightingContext* context) { lightingContext = context; }
    void SetSoundContext(CQRefCounted* context);

    void AddRef() { ++refCount_; }
    // Destroys the mode at 0; answers the new count.
    int32_t Release();
    int32_t RefCount() const { return refCount_; }

    const char* Name() const { return name_; }
    uint32_t NameHash() const { return nameHash_; }
    const ClassFactoryEntry* ClassRecord() const { return classRecord_; }
    void SetClassRecord(const ClassFactoryEntry* record) { classRecord_ = record; }

    CQModeStack* stack = nullptr;
    int8_t priorities[kModeCallbackKindCount];
    int32_t callbackModes[kModeCallbackKindCount] = {};
    uint32_t exclusiveKinds = 0;
    uint32_t callbackKinds = 0;
    uint32_t primaryKinds = 0;
    uint32_t previousPrimaryKinds = 0;
    uint32_t runningKinds = 0;
    uint32_t previousRunningKinds = 0;
    uint32_t pauseGroups = kModeDefaultPauseGroups;
    uint32_t modeFlags = kModeFlagOwnedByStack;
    CQCameraContext* cameraContext = nullptr;
    CQDisplayContext* displayContext = nullptr;
    CQLightingContext* lightingContext = nullptr;
    CQRefCounted* soundContext = nullptr;
    float modeTimeSixtieths = 0.0f;
    float modeTime = 0.0f;
    void* savedPostProcess = nullptr;

private:
    void MarkOrderDirty();

    const char* name_;
    CQController* controllers_ = nullptr;
    int32_t refCount_ = 1;
    uint32_t nameHash_;
    const ClassFactoryEntry* classRecord_ = nullptr;
};
