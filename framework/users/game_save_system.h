#pragma once
// The Global mode's game save system: saves and loads the players' progress through the save
// layer one operation at a time, writes the framework's settings block at the head of the data,
// checks a loaded file in a scratch buffer before the game's buffer sees it, and tells the rest
// of the program when it is busy and when an operation has finished (the save messages of
// framework/base/framework_messages.h). All four save slots share one file: saves carry no user,
// so the file name always carries the index 0; the game's GetSaveBuffer answer picks the slot.

#include "engine/registry/value_layout.h"
#include "framework/base/framework_system.h"
#include "framework/base/game_flow_requests.h"
#include "framework/users/save_names.h"
#include "maths/typed_message.h"

#include <cstdint>

class CActionListRunner;
class CMessageDispatcher;
class CQActionListEntry;
class CQWorldNode;
class CUser;
class Delegate;

// ---- Requests (on EventSourceMainMenus; SaveGameRequest and BlockSaving are framework/base/game_flow_requests.h's) ----

class LoadGameRequest : public TypedDelegate<LoadGameRequest> {
public:
    LoadGameRequest(CUser* u, int32_t a, int32_t b) : user(u), first(a), second(b) {}
    CUser* user;
    int32_t first;
    int32_t second;
};

class ChangeStorageDeviceRequest : public TypedDelegate<ChangeStorageDeviceRequest> {
public:
    explicit ChangeStorageDeviceRequest(CUser* u) : user(u) {}
    CUser* user;
};

class SetAutoSave : public TypedDelegate<SetAutoSave> {
public:
    SetAutoSave(CUser* u, int32_t o) : user(u), on(o) {}
    CUser* user;
    int32_t on;
};

// Writes 1 or 0 at the answer's address (full width).
class IsAutoSaveOn : public TypedDelegate<IsAutoSaveOn> {
public:
    explicit IsAutoSaveOn(int32_t* a) : answer(a) {}
    int32_t* answer;
};

class WaiveLoadCheck : public TypedDelegate<WaiveLoadCheck> {
public:
    explicit WaiveLoadCheck(int32_t f) : flag(f) {}
    int32_t flag;
};

// ---- Notices (on EventSourceMainMenus) ----

class SaveBusyChanged : public TypedDelegate<SaveBusyChanged> {
public:
    SaveBusyChanged(int32_t k, int32_t b) : kind(k), busy(b) {}
    int32_t kind;
    int32_t busy;
};

class StorageStateChanged : public TypedDelegate<StorageStateChanged> {
public:
    StorageStateChanged(CUser* u, int32_t s) : user(u), state(s) {}
    CUser* user;
    int32_t state;
};

// ---- The save layer under the system ----

constexpr int32_t kSaveLayerKindLoad = 0;
constexpr int32_t kSaveLayerKindSave = 1;
constexpr int32_t kSaveLayerKindCheck = 2;
// The layer's state while it waits on the storage after a notification it raised itself.
constexpr int32_t kSaveLayerStateNoWarning = 12;

constexpr int32_t kSavePromptOptions = 4;
// A question the layer asks: its state, its kind and up to four options, each a key of the
// prompt string table (0: no option).
struct SavePrompt {
    int32_t state = 0;
    int32_t kind = 0;
    uint32_t options[kSavePromptOptions] = {};
};
// Answers 1 when the question is taken (put to the player, now or once boot is over, or
// answered), 0 when it is not.
using SavePromptFn = int (*)(const SavePrompt& prompt, void* context);
using SaveNotifyFn = int (*)(int32_t kind, void* context);

// What an operation is started with (zero-filled first).
struct SaveLayerRequest {
    char fileName[kSaveFileNameSize] = {};
    void* buffer = nullptr;
    uint32_t size = 0;
    const wchar_t* displayName = nullptr;
    const wchar_t* description = nullptr;
    SavePromptFn prompt = nullptr;
    SaveNotifyFn notify = nullptr;
    void* context = nullptr;
    // The string ids of the platform's texts by number (kSaveTextIdCount), or null for its own.
    const uint32_t* textIds = nullptr;
};

// The save layer as the system drives it; the fallback is platform/save's state machine.
class SaveLayerPort {
public:
    virtual ~SaveLayerPort() = default;
    // 1 when the operation started.
    virtual int Start(int32_t kind, const SaveLayerRequest& request, uint32_t flags);
    // One step with the three answers of the last question: 1 finished well, 2 failed, else running.
    virtual int Update(int32_t answer1, int32_t answer2, int32_t answer3);
    virtual void Abort();
    virtual int32_t State();
    // The data bytes the last finished load read.
    virtual uint32_t LoadedSize();
    virtual void SetTimes(float timeAMs, float timeBMs);
    // The bytes the layer asks for on the storage (its free-space question).
    virtual uint32_t RequiredSpace();
    // Whether the layer may write quiet saves at all; the system allows them as it starts.
    virtual void AllowSaving(int allowed);
};
SaveLayerPort& GetSaveLayer();
// Installs a layer (null: the platform's); answers the previous one.
SaveLayerPort* SetSaveLayer(SaveLayerPort* layer);

// Operation kinds of the system.
constexpr int32_t kSaveOpCheck = 0;
constexpr int32_t kSaveOpSave = 1;
constexpr int32_t kSaveOpLoad = 2;
constexpr int32_t kSaveOpStorage = 3;
constexpr int32_t kSaveOpNone = 4;

// Bytes of the data's head that belong to the framework.
constexpr uint32_t kFrameworkSettingsBlockSize = 32;
constexpr uint8_t kFrameworkSettingsMarker = 8;

// The settings block written at the head of the data: the marker, the version, the colour
// (each channel times 255), the controller byte and the option bits. Bytes 8-31 are cleared.
void WriteFrameworkSettingsBlock(uint8_t* head, uint8_t version, const float colour[4], uint8_t controller,
                                 uint8_t options);

// The settings-block check a loaded file passes before it reaches the game's buffer: the
// registered size, the marker and the registered version.
bool IsLoadedSaveAcceptable(const uint8_t* data, uint32_t loadedSize, uint32_t size, uint32_t version);

// Framework_GameSave_Properties, read by key.
constexpr uint32_t kGameSavePropertiesClass = 0xd35a2c12;
constexpr uint32_t kGameSaveNoListsKey = 0x17710d44;
constexpr uint32_t kGameSaveStartedListKey = 0xb67a35c1;
constexpr uint32_t kGameSaveEndedListKey = 0xfeaa7492;
constexpr uint32_t kGameSaveIdleListKey = 0xedab914f;
constexpr uint32_t kGameSavePromptStringsKey = 0xdbb1e130;
constexpr uint32_t kGameSaveProductTitleKey = 0x59e11641;
constexpr uint32_t kGameSaveIndicatorTimeAKey = 0xd600cd8c;
constexpr uint32_t kGameSaveIndicatorTimeBKey = 0x436f255d;
// The placeholders the prompts' texts may hold, and the longest product title put in.
constexpr char kSavePlaceholderProductTitle[] = "save.producttitle";
constexpr char kSavePlaceholderFreeSpace[] = "save.freespace";
constexpr uint32_t kSaveProductTitleLength = 128;

class GameSaveSystem : public FrameworkSystem {
public:
    static constexpr uint8_t kStateBusy = 0x01;
    static constexpr uint8_t kStateIdleListDue = 0x02;
    static constexpr uint8_t kStateNoSaveLists = 0x04;
    static constexpr uint8_t kStateRecordingSuspended = 0x08;
    static constexpr uint8_t kStateSavingBlocked = 0x10;

    static constexpr uint8_t kAutoSaveOn = 0x01;
    static constexpr uint8_t kAutoSaveNoticeShown = 0x02;
    static constexpr uint8_t kAutoSaveStorageUnusable = 0x04;

    static constexpr int32_t kAutoSaveOffDialogKey = 33;
    static constexpr int32_t kCheckStepTarget = 4;
    static constexpr int32_t kCheckStep = 3;

    explicit GameSaveSystem(FrameworkMode* owner);
    ~GameSaveSystem() override;

    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    void Update() override;

    uint8_t StateFlags() const { return state_; }
    uint8_t AutoSave() const { return autoSave_; }
    int32_t Operation() const { return operation_; }
    uint32_t PendingCount() const { return pendingCount_; }
    bool HasStashedPrompt() const { return hasStash_; }
    // Custom dialogs the device shows carry this id, with the system as their owner.
    static constexpr int32_t kPromptCustomId = 1;
    bool DeviceBusy() const { return device_.running != 0; }
    uint32_t PromptTable() const { return promptTable_; }
    // The prompts' placeholder texts: the product title, the space the layer asks for in
    // kilobytes (rounded up), nothing for any other placeholder. Answers the units written.
    static uint32_t FormatPrompt(char16_t* out, uint32_t capacity, uint32_t placeholder, const char16_t* textTemplate,
                                 void* context);

    // The request handlers, callable directly.
    void Save(CUser* user);
    void Load(CUser* user, int32_t first, int32_t second);
    void ChangeStorage(CUser* user);
    void SetAutoSaveState(CUser* user, int32_t on);
    void Check();

private:
    struct Device {
        SaveLayerRequest request;
        int32_t running = 0;  // 0 none, 1 save, 2 load, 3 check
        int32_t result = 0;   // 1 success, 2 failure
        int32_t answers[3] = {};
        uint8_t flags = 0;    // bit 0 the check ran, bit 1 prompts of kind 18 allowed, bit 2 storage warning
    };
    struct Pending {
        int32_t kind = 0;
        CUser* user = nullptr;
        int32_t first = 0;
        int32_t second = 0;
    };

    static void OnSave(const Delegate* message, void* context);
    static void OnLoad(const Delegate* message, void* context);
    static void OnStorage(const Delegate* message, void* context);
    static void OnSetAutoSave(const Delegate* message, void* context);
    static void OnIsAutoSaveOn(const Delegate* message, void* context);
    static void OnBlockSaving(const Delegate* message, void* context);
    static void OnSuspendRecording(const Delegate* message, void* context);
    static void OnWaiveLoadCheck(const Delegate* message, void* context);
    static void OnSessionEnded(const Delegate* message, void* context);
    static void OnModeStep(const Delegate* message, void* context);
    static void OnStage(const Delegate* message, void* context);
    static void OnDialogClosed(const Delegate* message, void* context);
    static int OnPrompt(const SavePrompt& prompt, void* context);
    static int OnNotify(int32_t kind, void* context);

    bool CanUseSaves(const CUser* user) const;
    bool StorePending(int32_t kind, CUser* user, int32_t first, int32_t second);
    void* AskBuffer(int32_t kind);
    bool DeviceStart(int32_t layerKind, int32_t running, void* buffer, uint32_t size, uint32_t flags);
    void SetBusy(int32_t kind, bool busy);
    void Report(int32_t kind, CUser* user, void* buffer, int32_t outcome, int32_t first, int32_t platformState);
    void ApplySettings(CUser* user, const uint8_t* block, int32_t outcome, int32_t first);
    bool StartPending();
    void FinishDevice(int update);
    void RequestPrompt(const SavePrompt& prompt);
    void ReadProperties(CQSector* mainSector);
    void RunList(int32_t which);
    int32_t CurrentStage() const;

    uint8_t state_ = 0;
    Pending pending_;
    uint32_t pendingCount_ = 0;
    uint8_t* scratch_ = nullptr;
    uint32_t lastChecksum_ = 0;
    uint32_t previousChecksum_ = 0;
    bool savedOnce_ = false;
    bool previousSavedOnce_ = false;
    int32_t operation_ = kSaveOpNone;
    CUser* opUser_ = nullptr;
    int32_t opFirst_ = 0;
    int32_t opSecond_ = 0;
    void* opBuffer_ = nullptr;
    uint8_t autoSave_ = kAutoSaveOn;
    uint8_t autoSaveCopy_ = kAutoSaveOn;
    bool loadedSinceStart_ = false;
    bool waiveLoadCheck_ = false;
    Device device_;
    // A question raised during boot waits here until the stage moves on.
    SavePrompt stashed_;
    bool hasStash_ = false;
    int32_t stage_ = 0;
    // The name hash of the prompt string table; 0 until the designer's properties name one.
    uint32_t promptTable_ = 0;
    AssetAttributeValue productTitle_ = {};
    // The saving indicator's lists (started, ended, idle) and the node they run for.
    static constexpr int32_t kListStarted = 0;
    static constexpr int32_t kListEnded = 1;
    static constexpr int32_t kListIdle = 2;
    CQActionListEntry* lists_[3] = {};
    CQWorldNode* propertiesNode_ = nullptr;
    CActionListRunner* runner_ = nullptr;
    GameSaveInfo saveInfo_;
    CMessageDispatcher* listener_ = nullptr;
};

// The creator the framework's registration installs for kSystemGameSave.
FrameworkSystem* CreateGameSaveSystem(FrameworkMode* owner);
