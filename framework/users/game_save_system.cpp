#include "framework/users/game_save_system.h"

#include "engine/core/port_slot.h"
#include "engine/resources/small_resources.h"
#include "framework/actions/action_list_runner.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/base/game_flow_requests.h"
#include "framework/modes/default_colour.h"
#include "framework/menu/screen_dialog.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/screen_dialog_messages.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_messages.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/save/save_game.h"

#include <cstdio>
#include <cstring>
#include <new>

using korvex::framework::menu::CancelOwnerDialogs;
using korvex::framework::menu::DialogTextRef;
using korvex::framework::menu::kDialogKeyCustom;
using korvex::framework::menu::ShowCustomDialogRequest;

// ---- The platform's save layer ----

namespace {

// The platform's texts by number as keys of the framework's own strings: each question's
// message and the answers it offers (yes, OK, cancel: the dialog buttons' own words), so that
// the question can be put to the player. The busy messages (looking, writing, reading) have
// none: nobody answers them, and no dialog comes and goes for them.
constexpr uint32_t kSaveAnswerYes = 0xd8b39be7;
constexpr uint32_t kSaveAnswerOk = 0x4930564e;
constexpr uint32_t kSaveAnswerCancel = 0x747610c8;

struct SaveTextKey {
    int number;
    uint32_t key;
};
constexpr SaveTextKey kSaveTextKeys[] = {
    {kSaveTextNoSpaceSave, 0x57d10048},  {kSaveTextNoSaveYet, 0x57d10040},   {kSaveTextOverwrite, 0x57d10041},
    {kSaveTextWritten, 0x57d10042},      {kSaveTextWriteFailed, 0x57d10043}, {kSaveTextRead, 0x57d10044},
    {kSaveTextReadFailed, 0x57d10045},   {kSaveTextNoSave, 0x57d10046},      {kSaveTextNoSpaceCheck, 0x57d10047},
    {kSaveTextDamaged, 0x57d10049},      {kSaveTextYesNo, kSaveAnswerYes},   {kSaveTextContinue, kSaveAnswerOk},
    {kSaveTextCancelSave, kSaveAnswerCancel}, {kSaveTextCancelLoad, kSaveAnswerCancel},
};

struct SaveTextIds {
    uint32_t ids[kSaveTextIdCount] = {};
};

constexpr SaveTextIds MakeSaveTextIds()
{
    SaveTextIds table;
    for (const SaveTextKey& text : kSaveTextKeys)
        table.ids[text.number] = text.key;
    return table;
}
constexpr SaveTextIds kGameSaveTextIds = MakeSaveTextIds();

// The platform keeps the request's texts by address for the whole operation.
SaveRequest g_platformRequest;

// The running operation's question callback, and whether the state the platform last reported
// was put to the player.
struct PlatformQuestions {
    SavePromptFn prompt = nullptr;
    void* context = nullptr;
    bool putToPlayer = false;
};
PlatformQuestions g_questions;

bool WaitsOnAnAnswer(const SaveQuestionTexts& texts)
{
    return texts.numbers[1] != kSaveNoText || texts.numbers[2] != kSaveNoText;
}

// The platform reports each new state once: it becomes the system's question {frames in the
// state, the state as the kind, the string ids of the message and the two answers}. One that
// waits on an answer with no text for either is not asked: no one could answer it.
void OnPlatformState(const SaveReport* report)
{
    g_questions.putToPlayer = false;
    SaveQuestionTexts texts{};
    bSaveGameGetQuestionTexts(&texts);
    if (g_questions.prompt == nullptr || report == nullptr ||
        (WaitsOnAnAnswer(texts) && texts.ids[1] == 0 && texts.ids[2] == 0))
        return;
    SavePrompt prompt;
    prompt.state = report->frames;
    prompt.kind = report->state;
    for (int i = 0; i < kSaveReportTexts; ++i)
        prompt.options[i] = texts.ids[i];
    g_questions.putToPlayer = g_questions.prompt(prompt, g_questions.context) != 0;
}

} // namespace

int SaveLayerPort::Start(int32_t kind, const SaveLayerRequest& request, uint32_t flags)
{
    g_platformRequest = SaveRequest{};
    g_platformRequest.baseName = request.fileName;
    g_platformRequest.data = request.buffer;
    g_platformRequest.dataSize = request.size;
    g_platformRequest.title = request.displayName;
    for (const wchar_t*& name : g_platformRequest.displayNames)
        name = request.displayName;
    g_platformRequest.textIds = request.textIds;
    g_platformRequest.stateCallback = &OnPlatformState;
    g_questions = PlatformQuestions{request.prompt, request.context, false};
    return bSaveGameStart(kind, &g_platformRequest, flags);
}

int SaveLayerPort::Update(int32_t answer1, int32_t answer2, int32_t /*answer3*/)
{
    // A question no one was asked answers itself, or the device would wait on it for ever: yes
    // where it offers one (replacing the game's own file, going on after a read or a write),
    // else giving up (a damaged, unreadable or missing file, a failed write, no room).
    SaveQuestionTexts texts{};
    bSaveGameGetQuestionTexts(&texts);
    int32_t confirm = answer1;
    int32_t cancel = answer2;
    if (!g_questions.putToPlayer) {
        if (texts.numbers[1] != kSaveNoText)
            confirm = 1;
        else if (texts.numbers[2] != kSaveNoText)
            cancel = 1;
    }
    return bSaveGameUpdate(confirm, cancel);
}

void SaveLayerPort::Abort() { bSaveGameAbort(); }
int32_t SaveLayerPort::State() { return bSaveGameGetState(); }
uint32_t SaveLayerPort::LoadedSize() { return bSaveGameGetLoadedSize(); }
void SaveLayerPort::SetTimes(float timeAMs, float /*timeBMs*/) { bSaveGameSetMinTimes(timeAMs); }
uint32_t SaveLayerPort::RequiredSpace() { return bSaveGameGetRequiredSize(); }
void SaveLayerPort::AllowSaving(int allowed) { bSaveGameSetEnabled(allowed); }

namespace {

constinit SeamSlot<SaveLayerPort> g_layer;

uint8_t ChannelByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return uint8_t(value * 255.0f);
}

} // namespace

SaveLayerPort& GetSaveLayer() { return g_layer.Get(); }
SaveLayerPort* SetSaveLayer(SaveLayerPort* layer) { return g_layer.Set(layer); }

void WriteFrameworkSettingsBlock(uint8_t* head, uint8_t version, const float colour[4], uint8_t controller,
                                 uint8_t options)
{
    std::memset(head, 0, kFrameworkSettingsBlockSize);
    head[0] = kFrameworkSettingsMarker;
    head[1] = version;
    for (int c = 0; c < 4; ++c)
        head[2 + c] = ChannelByte(colour[c]);
    head[6] = controller;
    head[7] = uint8_t(options & 0x7);
}

bool IsLoadedSaveAcceptable(const uint8_t* data, uint32_t loadedSize, uint32_t size, uint32_t version)
{
    return data != nullptr && size >= kFrameworkSettingsBlockSize && loadedSize == size &&
           data[0] == kFrameworkSettingsMarker && data[1] == uint8_t(version);
}

// ---- The system ----

GameSaveSystem::GameSaveSystem(FrameworkMode* owner) : FrameworkSystem(owner) {}

GameSaveSystem::~GameSaveSystem()
{
    if (device_.running != 0)
        GetSaveLayer().Abort();
    if (listener_ != nullptr) {
        for (int32_t source : {EventSourceMainMenus, EventSourceModeChanges, EventSourceOnline, EventSourceSignIn,
                               EventSourceSuspend, EventSourceUsers, EventSourceSpare, EventSourceDialogs,
                               EventSourceFlow})
            RemoveFrameworkEventListener(source, listener_);
        delete listener_;
        listener_ = nullptr;
    }
    delete[] scratch_;
    if (runner_ != nullptr) {
        for (CQActionListEntry* list : lists_)
            if (list != nullptr)
                runner_->Withdraw(list);
        delete runner_;
        runner_ = nullptr;
    }
}

void GameSaveSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    if (listener_ == nullptr) {
        listener_ = new CMessageDispatcher(5, GetFrameworkAllocParams(kFrameworkAllocGameSave), 2);
        // The device's dialogs and stage on the last two.
        for (int32_t source : {EventSourceMainMenus, EventSourceModeChanges, EventSourceOnline, EventSourceSignIn,
                               EventSourceSuspend, EventSourceUsers, EventSourceSpare, EventSourceDialogs,
                               EventSourceFlow})
            AddFrameworkEventListener(source, listener_, 2);
        listener_->AddHandler(SaveGameRequest::TypeId(), &OnSave, this);
        listener_->AddHandler(LoadGameRequest::TypeId(), &OnLoad, this);
        listener_->AddHandler(ChangeStorageDeviceRequest::TypeId(), &OnStorage, this);
        listener_->AddHandler(SetAutoSave::TypeId(), &OnSetAutoSave, this);
        listener_->AddHandler(IsAutoSaveOn::TypeId(), &OnIsAutoSaveOn, this);
        listener_->AddHandler(BlockSaving::TypeId(), &OnBlockSaving, this);
        listener_->AddHandler(SuspendRecording::TypeId(), &OnSuspendRecording, this);
        listener_->AddHandler(WaiveLoadCheck::TypeId(), &OnWaiveLoadCheck, this);
        listener_->AddHandler(OnlineSessionEndedMessage::TypeId(), &OnSessionEnded, this);
        listener_->AddHandler(ModeStepMessage::TypeId(), &OnModeStep, this);
        listener_->AddHandler(FrameworkStageMessage::TypeId(), &OnStage, this);
        listener_->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnDialogClosed, this);
    }
    // Without the designer's lists the device may ask questions of kind 18 itself.
    state_ |= kStateNoSaveLists;
    ReadProperties(mainSector);
    // The platform layer refuses every quiet save until it is told saving is allowed.
    GetSaveLayer().AllowSaving(1);
}

void GameSaveSystem::RunList(int32_t which)
{
    CQActionListEntry* list = which >= 0 && which < 3 ? lists_[which] : nullptr;
    if (list == nullptr || runner_ == nullptr || (state_ & kStateNoSaveLists) != 0)
        return;
    runner_->Run(list, CQFrameworkActionContext(runner_, nullptr, propertiesNode_, nullptr, nullptr), 0);
}

void GameSaveSystem::ReadProperties(CQSector* mainSector)
{
    CQWorldNode* node = mainSector != nullptr ? FindNodeInSubtree(mainSector, nullptr, kGameSavePropertiesClass, 0, 1)
                                              : nullptr;
    CQEntityClass* properties = node != nullptr ? node->EntityInstance() : nullptr;
    if (properties == nullptr)
        return;
    // An Asset field begins with its name hash; only the hash is taken, not the handle.
    promptTable_ = FrameworkFieldOr<uint32_t>(properties, kGameSavePromptStringsKey, 0);
    productTitle_ = FrameworkFieldOr<AssetAttributeValue>(properties, kGameSaveProductTitleKey, AssetAttributeValue{});
    propertiesNode_ = node;
    if (FrameworkFieldOr<uint8_t>(properties, kGameSaveNoListsKey, 1) == 0) {
        if (runner_ == nullptr)
            runner_ = new CActionListRunner(kFrameworkAllocGameSave);
        const uint32_t keys[3] = {kGameSaveStartedListKey, kGameSaveEndedListKey, kGameSaveIdleListKey};
        for (int32_t i = 0; i < 3; ++i) {
            if (lists_[i] != nullptr)
                runner_->Withdraw(lists_[i]);
            lists_[i] = FrameworkFieldOr<CQActionListEntry*>(properties, keys[i], nullptr);
        }
        state_ &= uint8_t(~kStateNoSaveLists);
        RunList(kListIdle);
    }
    const float timeA = FrameworkFieldOr<float>(properties, kGameSaveIndicatorTimeAKey, 1.0f);
    const float timeB = FrameworkFieldOr<float>(properties, kGameSaveIndicatorTimeBKey, 1.0f);
    GetSaveLayer().SetTimes(timeA * 1000.0f, timeB * 1000.0f);
}

uint32_t GameSaveSystem::FormatPrompt(char16_t* out, uint32_t capacity, uint32_t placeholder, const char16_t*,
                                      void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    if (out == nullptr || capacity == 0 || self == nullptr)
        return 0;
    out[0] = 0;
    static const uint32_t titleHash = HashName(kSavePlaceholderProductTitle);
    static const uint32_t spaceHash = HashName(kSavePlaceholderFreeSpace);
    uint32_t n = 0;
    if (placeholder == titleHash) {
        const auto* table =
            dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(self->productTitle_.assetHash));
        const char16_t* title = table != nullptr ? table->FindString(self->productTitle_.attributeHash, 0) : nullptr;
        const uint32_t limit = capacity - 1 < kSaveProductTitleLength ? capacity - 1 : kSaveProductTitleLength;
        for (; title != nullptr && title[n] != 0 && n < limit; ++n)
            out[n] = title[n];
    } else if (placeholder == spaceHash) {
        char digits[16];
        const uint32_t kilobytes = uint32_t((uint64_t(GetSaveLayer().RequiredSpace()) + 1023) / 1024);
        std::snprintf(digits, sizeof digits, "%d", int(kilobytes));
        for (; digits[n] != 0 && n + 1 < capacity; ++n)
            out[n] = char16_t(digits[n]);
    }
    out[n] = 0;
    return n;
}

bool GameSaveSystem::CanUseSaves(const CUser* /*user*/) const
{
    // Profiles carry no save permission yet: every user may save.
    return true;
}

bool GameSaveSystem::StorePending(int32_t kind, CUser* user, int32_t first, int32_t second)
{
    if (pendingCount_ != 0)
        return false;
    pending_ = Pending{kind, user, first, second};
    pendingCount_ = 1;
    return true;
}

void* GameSaveSystem::AskBuffer(int32_t kind)
{
    const GetSaveBuffer ask(kind);
    SendFrameworkEvent(EventSourceMainMenus, ask);
    return ask.buffer;
}

bool GameSaveSystem::DeviceStart(int32_t layerKind, int32_t running, void* buffer, uint32_t size, uint32_t flags)
{
    device_.request = SaveLayerRequest{};
    SaveDescription description{};
    // No user: the one file every slot shares carries the index 0.
    if (saveInfo_.BuildSaveName(&description, nullptr, nullptr, 0, 0) != 0 && description.fileName != nullptr)
        std::strncpy(device_.request.fileName, description.fileName, kSaveFileNameSize - 1);
    device_.request.buffer = buffer;
    device_.request.size = size;
    device_.request.displayName = L"SaveName";
    device_.request.description = L"SaveDescription";
    device_.request.prompt = &OnPrompt;
    device_.request.notify = &OnNotify;
    device_.request.context = this;
    // The keys name texts of the prompt table; without one the platform keeps its own, and its
    // questions, which no one could read, answer themselves.
    if (promptTable_ != 0)
        device_.request.textIds = kGameSaveTextIds.ids;
    device_.answers[0] = device_.answers[1] = device_.answers[2] = 0;
    device_.flags &= uint8_t(~0x4);
    device_.flags = uint8_t((state_ & kStateNoSaveLists) != 0 ? (device_.flags | 0x2) : (device_.flags & ~0x2));
    if (GetSaveLayer().Start(layerKind, device_.request, flags) == 0)
        return false;
    device_.running = running;
    return true;
}

void GameSaveSystem::SetBusy(int32_t kind, bool busy)
{
    if (((state_ & kStateBusy) != 0) == busy)
        return;
    SendFrameworkEvent(EventSourceMainMenus, SaveBusyChanged(kind, busy ? 1 : 0));
    if (busy)
        state_ |= kStateBusy;
    else
        state_ &= uint8_t(~kStateBusy);
    if ((state_ & kStateNoSaveLists) != 0)
        return;
    if (busy && kind == kSaveOperationSave) {
        RunList(kListStarted);
    } else {
        RunList(kListEnded);
        state_ |= kStateIdleListDue;
    }
}

void GameSaveSystem::Save(CUser* user)
{
    const uint32_t size = FrameworkSaveData().size;
    if ((GetFrameworkDebugSettings()->switches & kDebugSwitchDisableGameSave) != 0 ||
        (state_ & kStateRecordingSuspended) != 0 || (autoSave_ & kAutoSaveStorageUnusable) != 0 ||
        !CanUseSaves(user) || (autoSave_ & kAutoSaveOn) == 0) {
        Report(kSaveOperationSave, user, nullptr, kSaveOutcomeRejected, 0, 0);
        return;
    }
    if (device_.running != 0) {
        if (!(pendingCount_ != 0 && pending_.kind == kSaveOperationSave && pending_.user == user))
            StorePending(kSaveOperationSave, user, 0, 0);
        return;
    }
    auto* buffer = static_cast<uint8_t*>(AskBuffer(kSaveOperationSave));
    // The system's own 32 bytes could never hold the registered data.
    if (buffer == nullptr || size < kFrameworkSettingsBlockSize) {
        bkMessage("GameSaveSystem::Save: no save buffer was given, nothing is saved\n");
        Report(kSaveOperationSave, user, nullptr, kSaveOutcomeRejected, 0, 0);
        return;
    }
    float colour[4] = {};
    const GetDefaultColourMessage ask(colour);
    SendFrameworkEvent(EventSourceColours, ask);
    WriteFrameworkSettingsBlock(buffer, uint8_t(FrameworkSaveData().version), colour, 0, 0);
    const uint32_t checksum = bkCrc32(buffer, size, 0);
    if (savedOnce_ && checksum == lastChecksum_) {
        Report(kSaveOperationSave, user, buffer, kSaveOutcomeDone, 0, 0);
        return;
    }
    if (!DeviceStart(kSaveLayerKindSave, 1, buffer, size, kSaveFlagQuiet)) {
        Report(kSaveOperationSave, user, buffer, kSaveOutcomeFailed, 0, GetSaveLayer().State());
        return;
    }
    previousChecksum_ = lastChecksum_;
    previousSavedOnce_ = savedOnce_;
    lastChecksum_ = checksum;
    savedOnce_ = true;
    operation_ = kSaveOpSave;
    opUser_ = user;
    opFirst_ = 0;
    opSecond_ = 0;
    opBuffer_ = buffer;
    SetBusy(kSaveOperationSave, true);
}

void GameSaveSystem::Load(CUser* user, int32_t first, int32_t second)
{
    if ((GetFrameworkDebugSettings()->switches & kDebugSwitchDisableGameSave) != 0 || first == 1) {
        Report(kSaveOperationLoad, user, nullptr, kSaveOutcomeRejected, first, 0);
        return;
    }
    if (!waiveLoadCheck_) {
        if (loadedSinceStart_) {
            Report(kSaveOperationLoad, user, nullptr, kSaveOutcomeDone, first, 0);
            return;
        }
        if (second == 1 || !CanUseSaves(user)) {
            autoSave_ = uint8_t((autoSave_ | kAutoSaveOn) & ~kAutoSaveNoticeShown);
            Report(kSaveOperationLoad, user, nullptr, kSaveOutcomeRejected, first, 0);
            if (first == 0)
                loadedSinceStart_ = false;
            return;
        }
    }
    waiveLoadCheck_ = false;
    if (device_.running != 0) {
        StorePending(kSaveOperationLoad, user, first, second);
        return;
    }
    const uint32_t size = FrameworkSaveData().size;
    void* buffer = AskBuffer(kSaveOperationLoad);
    // Loaded bytes go to a scratch buffer first; the game's buffer only sees checked data.
    if (buffer == nullptr || size < kFrameworkSettingsBlockSize) {
        bkMessage("GameSaveSystem::Load: no save buffer was given, nothing is loaded\n");
        Report(kSaveOperationLoad, user, nullptr, kSaveOutcomeRejected, first, 0);
        return;
    }
    delete[] scratch_;
    scratch_ = new (std::nothrow) uint8_t[size];
    if (scratch_ == nullptr) {
        Report(kSaveOperationLoad, user, buffer, kSaveOutcomeFailed, first, 0);
        return;
    }
    std::memset(scratch_, 0, size);
    if (!DeviceStart(kSaveLayerKindLoad, 2, scratch_, size, kSaveFlagQuiet)) {
        Report(kSaveOperationLoad, user, buffer, kSaveOutcomeFailed, first, GetSaveLayer().State());
        return;
    }
    operation_ = kSaveOpLoad;
    opUser_ = user;
    opFirst_ = first;
    opSecond_ = second;
    opBuffer_ = buffer;
    SetBusy(kSaveOperationLoad, true);
    if (first == 0)
        loadedSinceStart_ = true;
}

void GameSaveSystem::ChangeStorage(CUser* user)
{
    if ((GetFrameworkDebugSettings()->switches & kDebugSwitchDisableGameSave) != 0 || !CanUseSaves(user))
        return;
    // This platform has one storage: nothing starts, and the change is reported at the next update.
    operation_ = kSaveOpStorage;
    opUser_ = user;
    opFirst_ = 0;
    opBuffer_ = nullptr;
}

void GameSaveSystem::SetAutoSaveState(CUser* user, int32_t on)
{
    if ((autoSave_ & kAutoSaveNoticeShown) == 0 && on == 0) {
        SendFrameworkEvent(EventSourceDialogs,
                           ScreenDialogRequestMessage(user, kAutoSaveOffDialogKey, nullptr, nullptr, nullptr, 0));
        autoSave_ |= kAutoSaveNoticeShown;
    }
    autoSave_ = uint8_t(on != 0 ? (autoSave_ | kAutoSaveOn) : (autoSave_ & ~kAutoSaveOn));
}

void GameSaveSystem::Check()
{
    if ((GetFrameworkDebugSettings()->switches & kDebugSwitchDisableGameSave) != 0 || device_.running != 0 ||
        (device_.flags & 0x1) != 0)
        return;
    const uint32_t size = FrameworkSaveData().size;
    device_.flags |= 0x1;
    if (DeviceStart(kSaveLayerKindCheck, 3, nullptr, size, 0)) {
        operation_ = kSaveOpCheck;
        opUser_ = nullptr;
        opBuffer_ = nullptr;
    }
}

void GameSaveSystem::Report(int32_t kind, CUser* user, void* buffer, int32_t outcome, int32_t first,
                            int32_t platformState)
{
    if ((device_.flags & 0x4) != 0) {
        device_.flags &= uint8_t(~0x4);
        autoSave_ |= kAutoSaveStorageUnusable;
        SendFrameworkEvent(EventSourceMainMenus, StorageStateChanged(kind == kSaveOpCheck ? nullptr : user, 0));
    }
    if (kind == kSaveOpCheck)
        return;
    if (kind != kSaveOperationSave) {
        ApplySettings(user, outcome == kSaveOutcomeDone ? static_cast<const uint8_t*>(buffer) : nullptr, outcome,
                      first);
        if (first == 0)
            autoSaveCopy_ = autoSave_;
    }
    SaveOperationReport report;
    report.kind = kind == kSaveOperationSave ? kSaveOperationSave : kSaveOperationLoad;
    report.buffer = buffer;
    report.outcome = outcome;
    report.firstArgument = first;
    report.platformState = platformState;
    SendFrameworkEvent(EventSourceMainMenus, SaveOperationDone(&report));
}

void GameSaveSystem::ApplySettings(CUser* /*user*/, const uint8_t* block, int32_t outcome, int32_t first)
{
    if ((outcome == kSaveOutcomeDone && block == nullptr) || first == 1)
        return;
    float colour[4];
    if (block != nullptr) {
        for (int c = 0; c < 4; ++c)
            colour[c] = float(block[2 + c]) / 255.0f;
    } else {
        for (int c = 0; c < 4; ++c)
            colour[c] = GetFrameworkDefaults().colour[c];
    }
    SendFrameworkEvent(EventSourceColours, SetDefaultColourMessage(colour));
}

bool GameSaveSystem::StartPending()
{
    if (pendingCount_ == 0)
        return false;
    const Pending next = pending_;
    pendingCount_ = 0;
    if (next.kind == kSaveOperationSave)
        Save(next.user);
    else
        Load(next.user, next.first, next.second);
    return device_.running != 0;
}

void GameSaveSystem::FinishDevice(int update)
{
    const int32_t running = device_.running;
    device_.running = 0;
    SendFrameworkEvent(EventSourceDialogs, CancelOwnerDialogs(this));
    hasStash_ = false;
    device_.result = update == kSaveUpdateFinishedWell ? 1 : 2;
    const int32_t platformState = GetSaveLayer().State();
    int32_t outcome = device_.result == 1 ? kSaveOutcomeDone : kSaveOutcomeFailed;
    void* reported = opBuffer_;
    if (running == 2) {
        const uint32_t size = FrameworkSaveData().size;
        if (outcome == kSaveOutcomeDone &&
            IsLoadedSaveAcceptable(scratch_, GetSaveLayer().LoadedSize(), size, FrameworkSaveData().version)) {
            std::memcpy(opBuffer_, scratch_, size);
        } else if (outcome == kSaveOutcomeDone) {
            bkMessage("GameSaveSystem: the loaded save failed its check, the game's data is kept\n");
            outcome = kSaveOutcomeFailed;
        }
    }
    if (running == 1 && device_.result == 2) {
        // The data never reached the file: the next save of the same data must go through.
        lastChecksum_ = previousChecksum_;
        savedOnce_ = previousSavedOnce_;
    }
    const int32_t op = operation_;
    operation_ = kSaveOpNone;
    if (op == kSaveOpCheck)
        Report(kSaveOpCheck, nullptr, nullptr, outcome, 0, platformState);
    else
        Report(op == kSaveOpSave ? kSaveOperationSave : kSaveOperationLoad, opUser_, reported, outcome, opFirst_,
               platformState);
    const int32_t kind = op == kSaveOpSave ? kSaveOperationSave : kSaveOperationLoad;
    if (!StartPending())
        SetBusy(kind, false);
}

void GameSaveSystem::Update()
{
    if (runner_ != nullptr) {
        runner_->UpdateQueue();
        runner_->UpdateRunning();
        if ((state_ & kStateIdleListDue) != 0 && runner_->IsQueueEmpty() && runner_->IsRunningEmpty()) {
            state_ &= uint8_t(~kStateIdleListDue);
            RunList(kListIdle);
        }
    }
    if (operation_ == kSaveOpStorage && device_.running == 0) {
        operation_ = kSaveOpNone;
        Report(kSaveOpStorage, opUser_, nullptr, kSaveOutcomeDone, 0, 0);
        return;
    }
    if (device_.running == 0)
        return;
    // A question asked during this step is answered at the next one.
    const int32_t answers[3] = {device_.answers[0], device_.answers[1], device_.answers[2]};
    device_.answers[0] = device_.answers[1] = device_.answers[2] = 0;
    const int result = GetSaveLayer().Update(answers[0], answers[1], answers[2]);
    if (result == kSaveUpdateFinishedWell || result == kSaveUpdateFailed)
        FinishDevice(result);
}

int GameSaveSystem::OnPrompt(const SavePrompt& prompt, void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    if (self == nullptr || prompt.state >= 2)
        return 0;
    // Kind 25 needs no player: its first option is taken at once.
    if (prompt.kind == 25) {
        self->device_.answers[0] = 1;
        return 1;
    }
    if (prompt.kind == 1 || prompt.kind == 5 || (prompt.kind == 18 && (self->device_.flags & 0x2) == 0))
        return 0;
    bool anyText = false;
    for (uint32_t option : prompt.options)
        anyText = anyText || option != 0;
    if (!anyText)
        return 0;
    if (self->CurrentStage() == kFrameworkStageBoot) {
        self->stashed_ = prompt;
        self->hasStash_ = true;
        return 1;
    }
    self->RequestPrompt(prompt);
    return 1;
}

int32_t GameSaveSystem::CurrentStage() const
{
    // The flow's tracker knows the stage even when this system came after the last change.
    auto* flow = dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow));
    if (flow != nullptr && flow->StageTracker() != nullptr)
        return flow->StageTracker()->Stage();
    return stage_;
}

void GameSaveSystem::RequestPrompt(const SavePrompt& prompt)
{
    ShowCustomDialogRequest show;
    show.contents.body = DialogTextRef{promptTable_, prompt.options[0]};
    for (int b = 0; b < 3; ++b)
        show.contents.buttons[b] = DialogTextRef{prompt.options[b + 1] != 0 ? promptTable_ : 0, prompt.options[b + 1]};
    show.user = nullptr;
    show.formatter = &FormatPrompt;
    show.formatterContext = this;
    show.owner = this;
    show.priority = 2;
    show.defaultButton = 0;
    show.customId = kPromptCustomId;
    SendFrameworkEvent(EventSourceDialogs, show);
}

void GameSaveSystem::OnStage(const Delegate* message, void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    self->stage_ = static_cast<const FrameworkStageMessage*>(message)->stage;
    if (self->stage_ != kFrameworkStageBoot && self->hasStash_) {
        self->hasStash_ = false;
        self->RequestPrompt(self->stashed_);
    }
}

void GameSaveSystem::OnDialogClosed(const Delegate* message, void* context)
{
    const auto* closed = static_cast<const ScreenDialogClosedMessage*>(message);
    auto* self = static_cast<GameSaveSystem*>(context);
    if (closed->kind != kDialogKeyCustom || closed->value != kPromptCustomId || closed->sender != self)
        return;
    if (closed->result >= 1 && closed->result <= 3)
        self->device_.answers[closed->result - 1] = 1;
}

int GameSaveSystem::OnNotify(int32_t kind, void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    if (self != nullptr && kind == 5 && self->device_.running != 0 && self->device_.running != 2 &&
        GetSaveLayer().State() != kSaveLayerStateNoWarning)
        self->device_.flags |= 0x4;
    return 1;
}

void GameSaveSystem::OnSave(const Delegate* message, void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    // Blocked saving answers nothing at all.
    if ((self->state_ & kStateSavingBlocked) != 0)
        return;
    self->Save(static_cast<const SaveGameRequest*>(message)->user);
}

void GameSaveSystem::OnLoad(const Delegate* message, void* context)
{
    const auto* load = static_cast<const LoadGameRequest*>(message);
    static_cast<GameSaveSystem*>(context)->Load(load->user, load->first, load->second);
}

void GameSaveSystem::OnStorage(const Delegate* message, void* context)
{
    static_cast<GameSaveSystem*>(context)->ChangeStorage(static_cast<const ChangeStorageDeviceRequest*>(message)->user);
}

void GameSaveSystem::OnSetAutoSave(const Delegate* message, void* context)
{
    const auto* set = static_cast<const SetAutoSave*>(message);
    static_cast<GameSaveSystem*>(context)->SetAutoSaveState(set->user, set->on);
}

void GameSaveSystem::OnIsAutoSaveOn(const Delegate* message, void* context)
{
    int32_t* answer = static_cast<const IsAutoSaveOn*>(message)->answer;
    if (answer != nullptr)
        *answer = static_cast<const GameSaveSystem*>(context)->autoSaveCopy_ & kAutoSaveOn;
}

void GameSaveSystem::OnBlockSaving(const Delegate* message, void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    if (static_cast<const BlockSaving*>(message)->block == 1)
        self->state_ |= kStateSavingBlocked;
    else
        self->state_ &= uint8_t(~kStateSavingBlocked);
}

void GameSaveSystem::OnSuspendRecording(const Delegate* message, void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    if (static_cast<const SuspendRecording*>(message)->flag == 1)
        self->state_ |= kStateRecordingSuspended;
    else
        self->state_ &= uint8_t(~kStateRecordingSuspended);
}

void GameSaveSystem::OnWaiveLoadCheck(const Delegate* message, void* context)
{
    static_cast<GameSaveSystem*>(context)->waiveLoadCheck_ = static_cast<const WaiveLoadCheck*>(message)->flag != 0;
}

void GameSaveSystem::OnSessionEnded(const Delegate* /*message*/, void* context)
{
    auto* self = static_cast<GameSaveSystem*>(context);
    if (self->device_.running != 0)
        GetSaveLayer().Abort();
}

void GameSaveSystem::OnModeStep(const Delegate* message, void* context)
{
    const auto* step = static_cast<const ModeStepMessage*>(message);
    if (step->target == kCheckStepTarget && step->step == kCheckStep)
        static_cast<GameSaveSystem*>(context)->Check();
}

FrameworkSystem* CreateGameSaveSystem(FrameworkMode* owner)
{
    return new (GetFrameworkSystemAllocId(kSystemGameSave)) GameSaveSystem(owner);
}
