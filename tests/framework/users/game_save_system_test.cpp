// The game save system over a scripted save layer and over the real one with files in a temp
// folder: saves skipped when nothing changed, a failed save letting the same data through, the
// buffer the game must give, loads checked in a scratch buffer before they reach the game,
// the load rules, one pending request, the auto-save notice, the check once per run, the
// settings block, the storage warning, and the file the four slots share.

#include "framework/users/game_save_system.h"

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/screen_dialog_messages.h"
#include "framework/base/game_flow_requests.h"
#include "framework/base/flow_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/world_node.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"
#include "engine/designer/action_list.h"
#include "support/package_writer.h"
#include "framework/modes/default_colour.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_messages.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/save/save_game.h"
#include "platform/save/save_header.h"
#include "support/case_names.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::CancelOwnerDialogs;
using korvex::framework::menu::ShowCustomDialogRequest;

constexpr uint32_t kSaveSize = 34528;
constexpr uint32_t kSaveVersionNow = 12;

// A save layer that plays a script: each Update answers the next result (0 while running
// when the script is empty), a load copies the scripted file bytes into the buffer it is given.
class ScriptedSaveLayer : public SaveLayerPort {
public:
    struct Started {
        int32_t kind;
        std::string fileName;
        uint32_t size;
        uint32_t flags;
    };
    int Start(int32_t kind, const SaveLayerRequest& request, uint32_t flags) override
    {
        started.push_back({kind, request.fileName, request.size, flags});
        last = request;
        if (refuseStart)
            return 0;
        if (kind == kSaveLayerKindSave)
            written.assign(static_cast<const uint8_t*>(request.buffer),
                           static_cast<const uint8_t*>(request.buffer) + request.size);
        running = true;
        return 1;
    }
    int Update(int32_t a1, int32_t a2, int32_t a3) override
    {
        answers.push_back({a1, a2, a3});
        if (notifyOnUpdate != 0 && last.notify != nullptr) {
            last.notify(notifyOnUpdate, last.context);
            notifyOnUpdate = 0;
        }
        if (promptOnUpdate.kind != 0 && last.prompt != nullptr) {
            last.prompt(promptOnUpdate, last.context);
            promptOnUpdate = SavePrompt{};
        }
        if (results.empty())
            return kSaveUpdateRunning;
        const int result = results.front();
        results.pop_front();
        if (result == kSaveUpdateFinishedWell && started.back().kind == kSaveLayerKindLoad) {
            const uint32_t n = uint32_t(std::min<size_t>(file.size(), last.size));
            std::memcpy(last.buffer, file.data(), n);
            loaded = n;
        }
        if (result == kSaveUpdateFinishedWell || result == kSaveUpdateFailed)
            running = false;
        return result;
    }
    void Abort() override { ++aborts; running = false; }
    int32_t State() override { return state; }
    uint32_t LoadedSize() override { return loaded; }
    void SetTimes(float a, float b) override { times.push_back({a, b}); }
    uint32_t RequiredSpace() override { return requiredSpace; }

    std::vector<Started> started;
    std::deque<int> results;
    std::vector<uint8_t> file;
    std::vector<uint8_t> written;
    std::vector<std::vector<int32_t>> answers;
    std::vector<std::vector<float>> times;
    uint32_t requiredSpace = 0;
    SaveLayerRequest last;
    SavePrompt promptOnUpdate;
    int32_t notifyOnUpdate = 0;
    uint32_t loaded = 0;
    int32_t state = 0;
    int aborts = 0;
    bool running = false;
    bool refuseStart = false;
};

struct DoneRecord {
    int32_t kind;
    void* buffer;
    int32_t outcome;
    int32_t first;
};

class GameSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedData_ = FrameworkSaveData();
        savedDebug_ = *GetFrameworkDebugSettings();
        std::memcpy(&savedDefaults_, &GetFrameworkDefaults(), sizeof savedDefaults_);
        const float colour[4] = {1.0f, 0.5f, 0.0f, 0.2f};
        std::memcpy(GetFrameworkDefaults().colour, colour, sizeof colour);
        FrameworkSaveData() = FrameworkSaveDataRegistration{kSaveSize, kSaveVersionNow};
        GetFrameworkDebugSettings()->switches = 0;
        CreateFrameworkEventSources();
        colours_ = new (kFrameworkAllocColours) DefaultColourSystem(nullptr);
        listener_.AddHandler(GetSaveBuffer::TypeId(), &OnBuffer, this);
        listener_.AddHandler(SaveOperationDone::TypeId(), &OnDone, this);
        listener_.AddHandler(SaveBusyChanged::TypeId(), &OnBusy, this);
        listener_.AddHandler(StorageStateChanged::TypeId(), &OnStorage, this);
        listener_.AddHandler(ScreenDialogRequestMessage::TypeId(), &OnDialog, this);
        listener_.AddHandler(ShowCustomDialogRequest::TypeId(), &OnCustom, this);
        listener_.AddHandler(CancelOwnerDialogs::TypeId(), &OnCancelOwner, this);
        AddFrameworkEventListener(EventSourceMainMenus, &listener_, 0);
        AddFrameworkEventListener(EventSourceDialogs, &listener_, 0);
        previousLayer_ = SetSaveLayer(&layer);
        game.assign(kSaveSize, 0);
        for (uint32_t i = 32; i < kSaveSize; ++i)
            game[i] = uint8_t(i * 7);
        system = new (GetFrameworkSystemAllocId(kSystemGameSave)) GameSaveSystem(nullptr);
        system->Initialise(nullptr, nullptr);
    }
    void TearDown() override
    {
        delete system;
        SetSaveLayer(previousLayer_);
        RemoveFrameworkEventListener(EventSourceMainMenus, &listener_);
        RemoveFrameworkEventListener(EventSourceDialogs, &listener_);
        delete colours_;
        DestroyFrameworkEventSources();
        std::memcpy(&GetFrameworkDefaults(), &savedDefaults_, sizeof savedDefaults_);
        *GetFrameworkDebugSettings() = savedDebug_;
        FrameworkSaveData() = savedData_;
    }

    static void OnBuffer(const Delegate* m, void* c)
    {
        auto* self = static_cast<GameSaveTest*>(c);
        if (self->answerBuffer)
            static_cast<const GetSaveBuffer*>(m)->buffer = self->game.data();
    }
    static void OnDone(const Delegate* m, void* c)
    {
        const SaveOperationReport* r = static_cast<const SaveOperationDone*>(m)->report;
        static_cast<GameSaveTest*>(c)->done.push_back({r->kind, r->buffer, r->outcome, r->firstArgument});
    }
    static void OnBusy(const Delegate* m, void* c)
    {
        const auto* b = static_cast<const SaveBusyChanged*>(m);
        static_cast<GameSaveTest*>(c)->busy.push_back(b->kind * 10 + b->busy);
    }
    static void OnStorage(const Delegate*, void* c) { ++static_cast<GameSaveTest*>(c)->storageNotices; }
    static void OnDialog(const Delegate* m, void* c)
    {
        static_cast<GameSaveTest*>(c)->dialogs.push_back(static_cast<const ScreenDialogRequestMessage*>(m)->kind);
    }

    static void OnCustom(const Delegate* m, void* c)
    {
        const auto* show = static_cast<const ShowCustomDialogRequest*>(m);
        auto* self = static_cast<GameSaveTest*>(c);
        EXPECT_EQ(show->owner, self->system);
        EXPECT_EQ(show->customId, 1);
        EXPECT_EQ(show->priority, 2);
        EXPECT_EQ(show->defaultButton, 0);
        EXPECT_EQ(show->user, nullptr);
        self->customBodies.push_back(show->contents.body.attributeHash);
        self->customTables.push_back(show->contents.body.assetHash);
        self->formatter = show->formatter;
        self->formatterContext = show->formatterContext;
        self->customButtons.push_back(show->contents.buttons[0].attributeHash * 100 +
                                      show->contents.buttons[1].attributeHash * 10 +
                                      show->contents.buttons[2].attributeHash);
    }
    static void OnCancelOwner(const Delegate* m, void* c)
    {
        auto* self = static_cast<GameSaveTest*>(c);
        if (static_cast<const CancelOwnerDialogs*>(m)->owner == self->system)
            ++self->ownerCancels;
    }

    void RequestSave() { SendFrameworkEvent(EventSourceMainMenus, SaveGameRequest(nullptr)); }
    void RequestLoad(int32_t a = 0, int32_t b = 0)
    {
        SendFrameworkEvent(EventSourceMainMenus, LoadGameRequest(nullptr, a, b));
    }
    // Updates until the layer finishes (at most `frames` updates).
    void Run(int frames = 10)
    {
        for (int i = 0; i < frames && system->DeviceBusy(); ++i)
            system->Update();
    }
    // A file the system accepts: the marker, the version, and the rest from `fill`.
    std::vector<uint8_t> GoodFile(uint8_t fill) const
    {
        std::vector<uint8_t> file(kSaveSize, fill);
        file[0] = 8;
        file[1] = uint8_t(kSaveVersionNow);
        return file;
    }

    ScriptedSaveLayer layer;
    GameSaveSystem* system = nullptr;
    std::vector<uint8_t> game;
    bool answerBuffer = true;
    std::vector<DoneRecord> done;
    std::vector<int32_t> busy;
    std::vector<int32_t> dialogs;
    std::vector<uint32_t> customBodies;
    std::vector<uint32_t> customButtons;
    std::vector<uint32_t> customTables;
    ScreenDialogTextProvider formatter = nullptr;
    void* formatterContext = nullptr;
    int ownerCancels = 0;
    int storageNotices = 0;

private:
    CMessageDispatcher listener_{8, nullptr, 0};
    DefaultColourSystem* colours_ = nullptr;
    SaveLayerPort* previousLayer_ = nullptr;
    FrameworkSaveDataRegistration savedData_{};
    FrameworkDebugSettings savedDebug_{};
    FrameworkDefaults savedDefaults_{};
};

// ---- Saves ----

TEST_F(GameSaveTest, SaveWritesTheSettingsBlockAndTheWholeDataThroughOneFile)
{
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    ASSERT_EQ(layer.started.size(), 1u);
    EXPECT_EQ(layer.started[0].kind, kSaveLayerKindSave);
    EXPECT_EQ(layer.started[0].size, kSaveSize);
    EXPECT_EQ(layer.started[0].flags, 4u);
    // Saves carry no user, so every slot's save goes to the file of index 0.
    const std::string name = layer.started[0].fileName;
    ASSERT_GE(name.size(), 7u);
    EXPECT_EQ(name.substr(name.size() - 7), " 0.save");
    Run();
    ASSERT_EQ(layer.written.size(), size_t(kSaveSize));
    const uint8_t head[8] = {8, 12, 255, 127, 0, 51, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(layer.written[i], head[i]) << "byte " << i;
    for (uint32_t i = 8; i < 32; ++i)
        EXPECT_EQ(layer.written[i], 0) << "byte " << i;
    EXPECT_EQ(layer.written[1000], uint8_t(1000 * 7));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, kSaveOperationSave);
    EXPECT_EQ(done[0].outcome, kSaveOutcomeDone);
    EXPECT_EQ(done[0].buffer, game.data());
    EXPECT_EQ(busy, (std::vector<int32_t>{11, 10}));
}

TEST_F(GameSaveTest, UnchangedDataIsNotWrittenAgainButChangedDataIs)
{
    layer.results = {kSaveUpdateFinishedWell};
    RequestSave();
    Run();
    RequestSave();
    EXPECT_EQ(layer.started.size(), 1u);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].outcome, kSaveOutcomeDone);
    game[5000] ^= 1;
    layer.results = {kSaveUpdateFinishedWell};
    RequestSave();
    EXPECT_EQ(layer.started.size(), 2u);
}

TEST_F(GameSaveTest, AFailedSaveLetsTheSameDataThroughNextTime)
{
    layer.results = {kSaveUpdateFinishedWell};
    RequestSave();
    Run();
    game[700] ^= 0x40;
    layer.results = {kSaveUpdateFailed};
    RequestSave();
    Run();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].outcome, kSaveOutcomeFailed);
    layer.results = {kSaveUpdateFinishedWell};
    RequestSave();
    EXPECT_EQ(layer.started.size(), 3u);
}

TEST_F(GameSaveTest, WithoutTheGamesBufferSaveAndLoadAreRejectedAndNothingStarts)
{
    answerBuffer = false;
    RequestSave();
    RequestLoad();
    EXPECT_TRUE(layer.started.empty());
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].kind, kSaveOperationSave);
    EXPECT_EQ(done[0].outcome, kSaveOutcomeRejected);
    EXPECT_EQ(done[1].kind, kSaveOperationLoad);
    EXPECT_EQ(done[1].outcome, kSaveOutcomeRejected);
    EXPECT_TRUE(busy.empty());
}

struct RejectCase {
    const char* name;
    uint16_t debugSwitches;
    bool suspend;
    bool autoSaveOff;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class SaveRejections : public GameSaveTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SaveRejections, AreReportedWithoutAnOperation)
{
    const RejectCase& c = GetParam();
    GetFrameworkDebugSettings()->switches = c.debugSwitches;
    if (c.suspend)
        SendFrameworkEvent(EventSourceSuspend, SuspendRecording(1));
    if (c.autoSaveOff)
        system->SetAutoSaveState(nullptr, 0);
    RequestSave();
    EXPECT_TRUE(layer.started.empty());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].outcome, kSaveOutcomeRejected);
}

INSTANTIATE_TEST_SUITE_P(GameSave, SaveRejections,
                         ::testing::Values(RejectCase{"DisableGameSave", kDebugSwitchDisableGameSave, false, false},
                                           RejectCase{"RecordingSuspended", 0, true, false},
                                           RejectCase{"AutoSaveOff", 0, false, true}),
                         test_support::CaseNameFrom(&RejectCase::name));

TEST_F(GameSaveTest, BlockedSavingAnswersNothingUntilUnblocked)
{
    SendFrameworkEvent(EventSourceMainMenus, BlockSaving(1));
    RequestSave();
    EXPECT_TRUE(layer.started.empty());
    EXPECT_TRUE(done.empty());
    SendFrameworkEvent(EventSourceMainMenus, BlockSaving(0));
    RequestSave();
    EXPECT_EQ(layer.started.size(), 1u);
}

TEST_F(GameSaveTest, OneRequestWaitsWhileBusyAndStartsWhenTheDeviceFinishes)
{
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    game[900] ^= 1;
    RequestSave();
    RequestSave();
    RequestLoad();  // dropped: one request already waits
    EXPECT_EQ(system->PendingCount(), 1u);
    EXPECT_EQ(layer.started.size(), 1u);
    layer.results.push_back(kSaveUpdateRunning);
    layer.results.push_back(kSaveUpdateFinishedWell);
    system->Update();
    system->Update();
    EXPECT_EQ(layer.started.size(), 2u);
    EXPECT_EQ(system->PendingCount(), 0u);
    // Busy stays on from one save to the next.
    EXPECT_EQ(busy, (std::vector<int32_t>{11}));
    Run();
    EXPECT_EQ(layer.started.size(), 2u);
    EXPECT_EQ(busy, (std::vector<int32_t>{11, 10}));
}

TEST_F(GameSaveTest, SwitchingAutoSaveOffShowsTheNoticeOnlyTheFirstTime)
{
    int32_t answer = -1;
    SendFrameworkEvent(EventSourceMainMenus, SetAutoSave(nullptr, 0));
    SendFrameworkEvent(EventSourceMainMenus, SetAutoSave(nullptr, 1));
    SendFrameworkEvent(EventSourceMainMenus, SetAutoSave(nullptr, 0));
    EXPECT_EQ(dialogs, (std::vector<int32_t>{33}));
    EXPECT_EQ(system->AutoSave() & GameSaveSystem::kAutoSaveOn, 0);
    // The query answers the copy taken at the last load, still on.
    SendFrameworkEvent(EventSourceMainMenus, IsAutoSaveOn(&answer));
    EXPECT_EQ(answer, 1);
}

// ---- Loads ----

struct LoadCheckCase {
    const char* name;
    int32_t marker;   // byte 0 of the file
    int32_t version;  // byte 1
    int32_t trim;     // bytes missing at the end
    bool accepted;
};

void PrintTo(const LoadCheckCase& c, std::ostream* os) { *os << c.name; }

class LoadChecks : public GameSaveTest, public ::testing::WithParamInterface<LoadCheckCase> {};

TEST_P(LoadChecks, OnlyACheckedFileReachesTheGamesBuffer)
{
    const LoadCheckCase& c = GetParam();
    layer.file = GoodFile(0x5a);
    layer.file[0] = uint8_t(c.marker);
    layer.file[1] = uint8_t(c.version);
    layer.file.resize(layer.file.size() - size_t(c.trim));
    const std::vector<uint8_t> before = game;
    layer.results = {kSaveUpdateFinishedWell};
    RequestLoad();
    ASSERT_EQ(layer.started.size(), 1u);
    EXPECT_EQ(layer.started[0].kind, kSaveLayerKindLoad);
    EXPECT_EQ(layer.started[0].size, kSaveSize);
    Run();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, kSaveOperationLoad);
    EXPECT_EQ(done[0].buffer, game.data());
    if (c.accepted) {
        EXPECT_EQ(done[0].outcome, kSaveOutcomeDone);
        EXPECT_EQ(game[0], 8);
        EXPECT_EQ(game[kSaveSize - 1], 0x5a);
        EXPECT_EQ(game[40], 0x5a);
    } else {
        EXPECT_EQ(done[0].outcome, kSaveOutcomeFailed);
        EXPECT_TRUE(game == before);
    }
}

INSTANTIATE_TEST_SUITE_P(GameSave, LoadChecks,
                         ::testing::Values(LoadCheckCase{"Sound", 8, 12, 0, true},
                                           LoadCheckCase{"WrongMarker", 7, 12, 0, false},
                                           LoadCheckCase{"OlderVersion", 8, 11, 0, false},
                                           LoadCheckCase{"ShortFile", 8, 12, 1, false},
                                           LoadCheckCase{"HeadOnly", 8, 12, int32_t(kSaveSize - 32), false}),
                         test_support::CaseNameFrom(&LoadCheckCase::name));

TEST_F(GameSaveTest, AFailedLoadLeavesTheGamesDataAndAppliesTheDefaultColour)
{
    const std::vector<uint8_t> before = game;
    layer.results = {kSaveUpdateFailed};
    RequestLoad();
    Run();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].outcome, kSaveOutcomeFailed);
    EXPECT_TRUE(game == before);
}

TEST_F(GameSaveTest, ALoadedColourBecomesTheDefaultColour)
{
    layer.file = GoodFile(0);
    layer.file[2] = 51;
    layer.file[3] = 102;
    layer.file[4] = 255;
    layer.file[5] = 0;
    layer.results = {kSaveUpdateFinishedWell};
    RequestLoad();
    Run();
    float colour[4] = {-1, -1, -1, -1};
    SendFrameworkEvent(EventSourceColours, GetDefaultColourMessage(colour));
    EXPECT_FLOAT_EQ(colour[0], 0.2f);
    EXPECT_FLOAT_EQ(colour[1], 0.4f);
    EXPECT_FLOAT_EQ(colour[2], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], 0.0f);
}

TEST_F(GameSaveTest, LoadRules)
{
    // First argument 1: rejected at once.
    RequestLoad(1, 0);
    EXPECT_TRUE(layer.started.empty());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].outcome, kSaveOutcomeRejected);
    // Second argument 1: rejected, auto-save switched back on.
    system->SetAutoSaveState(nullptr, 0);
    RequestLoad(0, 1);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].outcome, kSaveOutcomeRejected);
    EXPECT_NE(system->AutoSave() & GameSaveSystem::kAutoSaveOn, 0);
    // A real load, then a second one answers done with no buffer and no operation.
    layer.file = GoodFile(1);
    layer.results = {kSaveUpdateFinishedWell};
    RequestLoad();
    Run();
    RequestLoad();
    EXPECT_EQ(layer.started.size(), 1u);
    ASSERT_EQ(done.size(), 4u);
    EXPECT_EQ(done[3].outcome, kSaveOutcomeDone);
    EXPECT_EQ(done[3].buffer, nullptr);
    // The waiver lets one more load through.
    SendFrameworkEvent(EventSourceMainMenus, WaiveLoadCheck(1));
    layer.results = {kSaveUpdateFinishedWell};
    RequestLoad();
    EXPECT_EQ(layer.started.size(), 2u);
}

// ---- Check, storage, session ----

TEST_F(GameSaveTest, TheCheckRunsOnceAtItsModeStep)
{
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 2));
    EXPECT_TRUE(layer.started.empty());
    layer.results = {kSaveUpdateFinishedWell};
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 3));
    ASSERT_EQ(layer.started.size(), 1u);
    EXPECT_EQ(layer.started[0].kind, kSaveLayerKindCheck);
    EXPECT_EQ(layer.started[0].flags, 0u);
    Run();
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 3));
    EXPECT_EQ(layer.started.size(), 1u);
    // The check is no save, load or storage change: nothing is reported.
    EXPECT_TRUE(done.empty());
}

TEST_F(GameSaveTest, AStorageWarningDuringASaveMakesStorageUnusable)
{
    layer.notifyOnUpdate = 5;
    layer.state = 3;
    layer.results = {kSaveUpdateRunning, kSaveUpdateFailed};
    RequestSave();
    Run();
    EXPECT_EQ(storageNotices, 1);
    EXPECT_NE(system->AutoSave() & GameSaveSystem::kAutoSaveStorageUnusable, 0);
    game[100] ^= 1;
    RequestSave();
    EXPECT_EQ(layer.started.size(), 1u);
    EXPECT_EQ(done.back().outcome, kSaveOutcomeRejected);
}

TEST_F(GameSaveTest, NotificationFiveIsNoWarningInStateTwelveOrDuringALoad)
{
    layer.notifyOnUpdate = 5;
    layer.state = kSaveLayerStateNoWarning;
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    Run();
    layer.notifyOnUpdate = 5;
    layer.state = 3;
    layer.file = GoodFile(2);
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestLoad();
    Run();
    EXPECT_EQ(storageNotices, 0);
}

TEST_F(GameSaveTest, PromptKind25IsAnsweredWithItsFirstOption)
{
    layer.promptOnUpdate = SavePrompt{0, 25, {1, 2, 0, 0}};
    layer.results = {kSaveUpdateRunning, kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    Run();
    ASSERT_GE(layer.answers.size(), 2u);
    EXPECT_EQ(layer.answers[0], (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(layer.answers[1], (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(layer.answers[2], (std::vector<int32_t>{0, 0, 0}));
}

struct PromptCase {
    const char* name;
    SavePrompt prompt;
    bool shown;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class SavePrompts : public GameSaveTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(SavePrompts, BecomeCustomDialogsUnlessTheirKindNeedsNone)
{
    const PromptCase& c = GetParam();
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(1));
    layer.promptOnUpdate = c.prompt;
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    system->Update();
    EXPECT_EQ(customBodies.size(), c.shown ? 1u : 0u);
    if (c.shown && !customBodies.empty()) {
        EXPECT_EQ(customBodies[0], c.prompt.options[0]);
        EXPECT_EQ(customButtons[0], c.prompt.options[1] * 100 + c.prompt.options[2] * 10 + c.prompt.options[3]);
    }
}

INSTANTIATE_TEST_SUITE_P(GameSave, SavePrompts,
                         ::testing::Values(PromptCase{"Overwrite", SavePrompt{0, 7, {4, 1, 2, 0}}, true},
                                           PromptCase{"NoSpaceWithKind18", SavePrompt{1, 18, {5, 3, 0, 0}}, true},
                                           PromptCase{"KindOne", SavePrompt{0, 1, {4, 1, 0, 0}}, false},
                                           PromptCase{"KindFive", SavePrompt{0, 5, {4, 1, 0, 0}}, false},
                                           PromptCase{"StateTwo", SavePrompt{2, 7, {4, 1, 0, 0}}, false},
                                           PromptCase{"NoText", SavePrompt{0, 7, {0, 0, 0, 0}}, false}),
                         test_support::CaseNameFrom(&PromptCase::name));

// The product title's table, found through the menus' hooks.
class ProductTitleHooks : public MenuUserHooks {
public:
    static constexpr uint32_t kTable = 0x4343;
    static constexpr uint32_t kTitleId = 7;
    explicit ProductTitleHooks(const std::u16string& title)
        : bytes_(test_support::StringTableRecord({{kTitleId, title, "title", {}}})),
          table_(new StringTableResource(0, kTable)), previous_(SetMenuUserHooks(this))
    {
        made_ = FixupStringTableResource(nullptr, "", kTable, nullptr, bytes_.data(), uint32_t(bytes_.size()));
        table_->table = reinterpret_cast<StringTableData*>(made_);
    }
    ~ProductTitleHooks() override
    {
        SetMenuUserHooks(previous_);
        table_->table = nullptr;
        table_->Release();
        if (made_ != nullptr)
            bkFreeResource(made_);
    }
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == kTable ? table_ : nullptr; }

private:
    test_support::Bytes bytes_;
    StringTableResource* table_;
    MenuUserHooks* previous_;
    bkResource* made_ = nullptr;
};

std::u16string Placeholder(ScreenDialogTextProvider formatter, void* context, const char* name, uint32_t capacity)
{
    std::vector<char16_t> out(capacity + 1, u'#');
    const uint32_t n = formatter(out.data(), capacity, HashName(name), u"", context);
    EXPECT_LT(n, capacity) << name << ": room for the terminator";
    EXPECT_EQ(out[n], 0) << name;
    return std::u16string(out.data(), n);
}

// The designer's properties name the prompts' string table, the product title the prompts put
// in and the indicator times; a question's dialog takes its texts from that table and fills
// its placeholders from the title and the space the layer asks for.
TEST_F(GameSaveTest, ThePropertiesGiveTheQuestionsTheirTableTitleAndTimes)
{
    ProductTitleHooks hooks(u"Rope Arena");
    test_support::MenuScene scene;
    CQWorldNode* node = scene.Node(nullptr, "SaveProperties", 0.0f, 0.0f, "Framework_GameSave_Properties");
    CQEntityClass* properties = node->EntityInstance();
    ASSERT_NE(properties, nullptr);
    test_support::MenuScene::Set<uint32_t>(properties, kGameSavePromptStringsKey, 0x4242u);
    test_support::MenuScene::Set<AssetAttributeValue>(properties, kGameSaveProductTitleKey,
                                                      AssetAttributeValue{ProductTitleHooks::kTable,
                                                                          ProductTitleHooks::kTitleId});
    test_support::MenuScene::Set<float>(properties, kGameSaveIndicatorTimeAKey, 0.5f);
    test_support::MenuScene::Set<float>(properties, kGameSaveIndicatorTimeBKey, 2.25f);
    system->Initialise(scene.Sector(), nullptr);
    EXPECT_EQ(system->PromptTable(), 0x4242u);
    ASSERT_EQ(layer.times.size(), 1u);
    EXPECT_EQ(layer.times[0], (std::vector<float>{500.0f, 2250.0f}));

    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(1));
    layer.promptOnUpdate = SavePrompt{0, 7, {4, 1, 2, 0}};
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    system->Update();
    ASSERT_EQ(customTables.size(), 1u);
    EXPECT_EQ(customTables[0], 0x4242u) << "the body is a key of the prompts' table";
    ASSERT_NE(formatter, nullptr);
    EXPECT_EQ(Placeholder(formatter, formatterContext, "save.producttitle", 64), u"Rope Arena");
    EXPECT_EQ(Placeholder(formatter, formatterContext, "save.producttitle", 5), u"Rope");
    const struct {
        uint32_t bytes;
        const char16_t* kilobytes;
    } spaces[] = {{0, u"0"}, {1, u"1"}, {1024, u"1"}, {1025, u"2"}, {34528, u"34"}, {0xFFFFFFFFu, u"4194304"}};
    for (const auto& space : spaces) {
        layer.requiredSpace = space.bytes;
        EXPECT_EQ(Placeholder(formatter, formatterContext, "save.freespace", 32), space.kilobytes) << space.bytes;
    }
    EXPECT_EQ(Placeholder(formatter, formatterContext, "save.other", 32), u"");
}

// With the designer's lists the saving indicator runs: the idle list at once, the started list
// when a save begins, the ended list when it ends and the idle list again once the runner has
// nothing left (the ended list here takes two frames); a load runs only the ended and idle
// lists. The lists also take the device's permission for questions of kind 18.
TEST_F(GameSaveTest, TheSavingIndicatorsListsRunAroundEachOperation)
{
    using test_support::Tag;
    test_support::MenuScene scene;
    CQEntityClass* properties =
        scene.Node(nullptr, "SaveProperties", 0.0f, 0.0f, "Framework_GameSave_Properties")->EntityInstance();
    ASSERT_NE(properties, nullptr);
    CQActionListEntry* started = test_support::MakeMenuTestList({Tag(1)});
    CQActionListEntry* ended = test_support::MakeMenuTestList({Tag(2), Tag(3, 1)});
    CQActionListEntry* idle = test_support::MakeMenuTestList({Tag(4)});
    test_support::MenuScene::Set<uint8_t>(properties, kGameSaveNoListsKey, 0);
    test_support::MenuScene::Set<CQActionListEntry*>(properties, kGameSaveStartedListKey, started);
    test_support::MenuScene::Set<CQActionListEntry*>(properties, kGameSaveEndedListKey, ended);
    test_support::MenuScene::Set<CQActionListEntry*>(properties, kGameSaveIdleListKey, idle);
    auto tags = [] { return test_support::TheMenuTestLog().Tags(); };
    test_support::TheMenuTestLog().fires.clear();
    {
        auto* own = new (GetFrameworkSystemAllocId(kSystemGameSave)) GameSaveSystem(nullptr);
        own->Initialise(scene.Sector(), nullptr);
        EXPECT_EQ(own->StateFlags() & GameSaveSystem::kStateNoSaveLists, 0);
        EXPECT_EQ(tags(), std::vector<int32_t>{4}) << "the idle list at once";
        delete system;
        system = own;
    }
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    EXPECT_EQ(tags(), (std::vector<int32_t>{4, 1}));
    for (int frame = 0; frame < 6; ++frame)
        system->Update();
    EXPECT_EQ(tags(), (std::vector<int32_t>{4, 1, 2, 3, 4})) << "ended, then idle once the runner is empty";

    test_support::TheMenuTestLog().fires.clear();
    layer.file = GoodFile(3);
    layer.results = {kSaveUpdateFinishedWell};
    SendFrameworkEvent(EventSourceMainMenus, WaiveLoadCheck(1));
    RequestLoad();
    for (int frame = 0; frame < 6; ++frame)
        system->Update();
    const std::vector<int32_t> loadTags = tags();
    EXPECT_EQ(std::count(loadTags.begin(), loadTags.end(), 1), 0) << "a load shows no saving indicator";
    EXPECT_GE(std::count(loadTags.begin(), loadTags.end(), 2), 1);
    ASSERT_FALSE(loadTags.empty());
    EXPECT_EQ(loadTags.back(), 4) << "the idle list last";

    // Kind 18 is the lists' to show, not the device's.
    test_support::TheMenuTestLog().fires.clear();
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(1));
    game[40] = uint8_t(game[40] + 1);
    layer.promptOnUpdate = SavePrompt{1, 18, {5, 3, 0, 0}};
    layer.results = {kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    system->Update();
    EXPECT_TRUE(customBodies.empty());
    delete system;
    system = nullptr;
    for (CQActionListEntry* list : {started, ended, idle})
        DestroyActionList(list);
    test_support::TheMenuTestLog().fires.clear();
}

TEST_F(GameSaveTest, AProductTitleIsCutAtItsLongestLength)
{
    ProductTitleHooks hooks(std::u16string(200, u'W'));
    test_support::MenuScene scene;
    CQEntityClass* properties =
        scene.Node(nullptr, "SaveProperties", 0.0f, 0.0f, "Framework_GameSave_Properties")->EntityInstance();
    test_support::MenuScene::Set<AssetAttributeValue>(properties, kGameSaveProductTitleKey,
                                                      AssetAttributeValue{ProductTitleHooks::kTable,
                                                                          ProductTitleHooks::kTitleId});
    system->Initialise(scene.Sector(), nullptr);
    EXPECT_EQ(GameSaveSystem::FormatPrompt(nullptr, 8, HashName("save.producttitle"), u"", system), 0u);
    EXPECT_EQ(Placeholder(&GameSaveSystem::FormatPrompt, system, "save.producttitle", 300),
              std::u16string(kSaveProductTitleLength, u'W'));
}

TEST_F(GameSaveTest, ABootQuestionWaitsForTheNextStageAndItsAnswerReachesTheLayer)
{
    layer.promptOnUpdate = SavePrompt{0, 7, {4, 1, 2, 3}};
    layer.results = {kSaveUpdateRunning, kSaveUpdateRunning, kSaveUpdateRunning, kSaveUpdateFinishedWell};
    RequestSave();
    system->Update();
    EXPECT_TRUE(customBodies.empty());
    EXPECT_TRUE(system->HasStashedPrompt());
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(0));
    EXPECT_TRUE(customBodies.empty());
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(2));
    ASSERT_EQ(customBodies.size(), 1u);
    EXPECT_EQ(customBodies[0], 4u);
    // Another owner's closing is not this device's answer.
    int other = 0;
    SendFrameworkEvent(EventSourceDialogs, ScreenDialogClosedMessage(2, nullptr, 1, &other, 1));
    SendFrameworkEvent(EventSourceDialogs, ScreenDialogClosedMessage(2, nullptr, 2, system, 1));
    system->Update();
    ASSERT_EQ(layer.answers.size(), 2u);
    EXPECT_EQ(layer.answers[1], (std::vector<int32_t>{0, 1, 0}));
    system->Update();
    EXPECT_EQ(layer.answers[2], (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(ownerCancels, 0);
    Run();
    EXPECT_EQ(ownerCancels, 1) << "a prompt still shown is taken down when the operation ends";
}

TEST_F(GameSaveTest, AnEndedSessionAbortsTheRunningOperation)
{
    RequestSave();
    SendFrameworkEvent(EventSourceSpare, OnlineSessionEndedMessage());
    EXPECT_EQ(layer.aborts, 1);
}

// ---- The real save layer ----

class GameSaveFileTest : public GameSaveTest {
protected:
    void SetUp() override
    {
        GameSaveTest::SetUp();
        SetSaveLayer(nullptr);
        ASSERT_EQ(bSaveGameCreateContext(), 1);
        bSaveGameSetUserFolder(folder.Path().c_str());
        bSaveGameSetMinTimes(0.0f);
        bSaveGameSetEnabled(1);
    }
    void TearDown() override
    {
        bSaveGameFreeContext();
        GameSaveTest::TearDown();
    }
    void RunReal()
    {
        for (int i = 0; i < 200 && system->DeviceBusy(); ++i)
            system->Update();
    }
    // Flips a bit of the file's header, so that it no longer loads.
    static void DamageHeader(const std::string& path)
    {
        std::string bytes = test_support::ReadFileBytes(path);
        ASSERT_GT(bytes.size(), 4u);
        bytes[4] = char(bytes[4] ^ 0x40);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    // The next run of the program: a new platform context over the same folder, as start-up
    // makes one.
    void NewRun()
    {
        bSaveGameFreeContext();
        ASSERT_EQ(bSaveGameCreateContext(), 1);
        bSaveGameSetUserFolder(folder.Path().c_str());
        bSaveGameSetMinTimes(0.0f);
        bSaveGameSetEnabled(1);
    }
    test_support::TempFolder folder;
};

// Every save file in the folder whose name ends with the ending.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& ending)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = data.cFileName;
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// The program's order: the platform's save layer exists (input start-up) before the Global
// mode's save system starts, and nothing else tells the layer that saving is allowed. The
// system does as it starts; before, the layer refused every save it was given (outcome 1) and
// no save file was ever written.
class GameSaveStartsOverThePlatformLayer : public GameSaveTest {
protected:
    void SetUp() override
    {
        GameSaveTest::SetUp();
        SetSaveLayer(nullptr);
        bSaveGameFreeContext();
        ASSERT_EQ(bSaveGameCreateContext(), 1);
        bSaveGameSetUserFolder(folder.Path().c_str());
        bSaveGameSetMinTimes(0.0f);
        delete system;
        system = new (GetFrameworkSystemAllocId(kSystemGameSave)) GameSaveSystem(nullptr);
        system->Initialise(nullptr, nullptr);
    }
    void TearDown() override
    {
        bSaveGameFreeContext();
        GameSaveTest::TearDown();
    }
    test_support::TempFolder folder;
};

TEST_F(GameSaveStartsOverThePlatformLayer, ItsFirstSaveWritesTheFile)
{
    RequestSave();
    for (int i = 0; i < 200 && system->DeviceBusy(); ++i)
        system->Update();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].outcome, kSaveOutcomeDone);
    const std::vector<std::string> files = FilesEndingWith(folder.Path(), " 0.save");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(test_support::ReadFileBytes(folder.Path() + files[0]).size(), size_t(80 + kSaveSize));
}

TEST_F(GameSaveFileTest, TheSaveFileHoldsTheDataAndLoadsBackIntoTheGamesBuffer)
{
    RequestSave();
    ASSERT_TRUE(system->DeviceBusy());
    RunReal();
    ASSERT_EQ(done.size(), 1u);
    ASSERT_EQ(done[0].outcome, kSaveOutcomeDone);
    const std::vector<uint8_t> saved = game;
    // One file for the slots, with the platform's 80-byte header in front of the data.
    const std::vector<std::string> files = FilesEndingWith(folder.Path(), ".save");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 7), " 0.save");
    const std::string bytes = test_support::ReadFileBytes(folder.Path() + files[0]);
    ASSERT_EQ(bytes.size(), size_t(80 + kSaveSize));
    EXPECT_EQ(std::memcmp(bytes.data() + 80, saved.data(), kSaveSize), 0);
    std::fill(game.begin(), game.end(), uint8_t(0xee));
    RequestLoad();
    RunReal();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].outcome, kSaveOutcomeDone);
    EXPECT_TRUE(game == saved);
}

// A run that finds a save it cannot load (a damaged file, so the platform's load never reads
// one) still saves: the platform's question whether to replace the file has nobody to ask, and
// is answered yes, the file being the game's own; before, the save waited on it for ever and
// the device stayed busy for the rest of the run.
TEST_F(GameSaveFileTest, ANewRunReplacesASaveItCouldNotLoad)
{
    RequestSave();
    RunReal();
    ASSERT_EQ(done.size(), 1u);
    const std::vector<std::string> files = FilesEndingWith(folder.Path(), ".save");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = folder.Path() + files[0];
    DamageHeader(path);
    NewRun();
    SendFrameworkEvent(EventSourceMainMenus, WaiveLoadCheck(1));
    RequestLoad();
    RunReal();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].outcome, kSaveOutcomeFailed);
    game[100] = uint8_t(game[100] + 1);
    const std::vector<uint8_t> saved = game;
    RequestSave();
    RunReal();
    EXPECT_FALSE(system->DeviceBusy());
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].outcome, kSaveOutcomeDone);
    const std::string bytes = test_support::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), size_t(80 + kSaveSize));
    EXPECT_EQ(std::memcmp(bytes.data() + 80, saved.data(), kSaveSize), 0) << "the file holds the new data";
}

// The platform's questions through the save layer's adapter: each new state reaches the
// system's question callback as {frames, the state as the kind, the string ids of the message
// and its two answers}; a question taken waits for the player's answer, one not taken (or one
// whose answers have no text) answers itself: yes where it offers a yes, else giving up.
constexpr uint32_t kQuestionMessageId = 0x5100;
constexpr uint32_t kQuestionYesId = 0x5200;
constexpr uint32_t kQuestionGiveUpId = 0x5300;
// Platform text numbers: overwrite, damaged, yes/no, give up a save, give up a load.
constexpr int kTextOverwrite = 9;
constexpr int kTextDamaged = 39;
constexpr int kTextYesNo = 23;
constexpr int kTextGiveUpSave = 25;
constexpr int kTextGiveUpLoad = 27;

struct QuestionCase {
    const char* name;
    bool damagedLoad;    // else a save over the existing file
    bool answerTexts;    // the text ids give the answers texts
    int taken;           // what the question callback answers
    int32_t answer1;     // the player's answers while the question is up
    int32_t answer2;
    int expectedPrompts; // of the question's kind
    int result;          // the layer's last update
    bool replaced;       // the file holds the new data
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

class PlatformQuestions : public GameSaveFileTest, public ::testing::WithParamInterface<QuestionCase> {
protected:
    static int Take(const SavePrompt& prompt, void* context)
    {
        auto* self = static_cast<PlatformQuestions*>(context);
        self->prompts.push_back(prompt);
        return self->taken;
    }
    // Runs the layer with the answers until it finishes: its result, or 0 after `frames`.
    int RunLayer(int32_t a1, int32_t a2, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            const int result = GetSaveLayer().Update(a1, a2, 0);
            if (result == kSaveUpdateFinishedWell || result == kSaveUpdateFailed)
                return result;
        }
        return 0;
    }
    SaveLayerRequest Request(std::vector<uint8_t>& data)
    {
        SaveLayerRequest request;
        std::strncpy(request.fileName, "Questions", kSaveFileNameSize - 1);
        request.buffer = data.data();
        request.size = uint32_t(data.size());
        request.displayName = L"Questions";
        request.prompt = &Take;
        request.context = this;
        return request;
    }
    std::vector<SavePrompt> prompts;
    int taken = 0;
};

TEST_P(PlatformQuestions, AreAskedOrAnswerThemselves)
{
    const QuestionCase& c = GetParam();
    std::vector<uint8_t> first(64, 0x11), second(64, 0x22);
    SaveLayerRequest request = Request(first);
    ASSERT_EQ(GetSaveLayer().Start(kSaveLayerKindSave, request, kSaveFlagQuiet), 1);
    ASSERT_EQ(RunLayer(0, 0, 20), kSaveUpdateFinishedWell) << "no file yet: written at once";
    prompts.clear();
    const std::string path = folder.Path() + "Questions";
    ASSERT_EQ(test_support::ReadFileBytes(path).size(), 80u + 64u);
    if (c.damagedLoad)
        DamageHeader(path);
    // A new run asks before replacing a save.
    NewRun();
    std::vector<uint32_t> ids(kSaveTextIdCount, 0);
    ids[kTextOverwrite] = ids[kTextDamaged] = kQuestionMessageId;
    if (c.answerTexts) {
        ids[kTextYesNo] = kQuestionYesId;
        ids[kTextGiveUpSave] = ids[kTextGiveUpLoad] = kQuestionGiveUpId;
    }
    taken = c.taken;
    std::vector<uint8_t> loaded(64, 0);
    request = Request(c.damagedLoad ? loaded : second);
    request.textIds = ids.data();
    ASSERT_EQ(GetSaveLayer().Start(c.damagedLoad ? kSaveLayerKindLoad : kSaveLayerKindSave, request, kSaveFlagQuiet),
              1);
    const int question = c.damagedLoad ? kSaveStateDamaged : kSaveStateReadyToWrite;
    const bool waits = c.taken != 0 && c.answerTexts;
    int result = RunLayer(0, 0, waits ? 10 : 20);
    if (waits) {
        EXPECT_EQ(result, 0) << "a question taken waits for the player";
        EXPECT_EQ(bSaveGameGetState(), question);
        result = RunLayer(c.answer1, c.answer2, 20);
    }
    EXPECT_EQ(result, c.result);
    int asked = 0;
    for (const SavePrompt& p : prompts) {
        if (p.kind != question)
            continue;
        ++asked;
        EXPECT_EQ(p.state, 0) << "the state's first frame";
        EXPECT_EQ(p.options[0], kQuestionMessageId);
        EXPECT_EQ(p.options[1], c.damagedLoad ? 0u : kQuestionYesId);
        EXPECT_EQ(p.options[2], kQuestionGiveUpId);
        EXPECT_EQ(p.options[3], 0u);
    }
    EXPECT_EQ(asked, c.expectedPrompts);
    const std::string now = test_support::ReadFileBytes(path);
    ASSERT_EQ(now.size(), 80u + 64u);
    EXPECT_EQ(now.compare(80, 64, std::string(64, char(0x22))) == 0, c.replaced);
    if (c.damagedLoad) {
        EXPECT_EQ(loaded, std::vector<uint8_t>(64, 0)) << "a damaged file reaches no buffer";
    }
}

INSTANTIATE_TEST_SUITE_P(
    GameSave, PlatformQuestions,
    ::testing::Values(
        QuestionCase{"OverwriteConfirmed", false, true, 1, 1, 0, 1, kSaveUpdateFinishedWell, true},
        QuestionCase{"OverwriteRefused", false, true, 1, 0, 1, 1, kSaveUpdateFailed, false},
        QuestionCase{"OverwriteNotTakenAnswersYes", false, true, 0, 0, 0, 1, kSaveUpdateFinishedWell, true},
        QuestionCase{"OverwriteWithoutAnswerTextsIsNotAsked", false, false, 1, 0, 0, 0, kSaveUpdateFinishedWell,
                     true},
        QuestionCase{"DamagedGivenUpByThePlayer", true, true, 1, 0, 1, 1, kSaveUpdateFailed, false},
        QuestionCase{"DamagedNotTakenGivesUp", true, true, 0, 0, 0, 1, kSaveUpdateFailed, false},
        QuestionCase{"DamagedWithoutAnswerTextsIsNotAsked", true, false, 1, 0, 0, 0, kSaveUpdateFailed, false}),
    test_support::CaseNameFrom(&QuestionCase::name));

TEST_F(GameSaveFileTest, AFileOfAnotherVersionNeverReachesTheGame)
{
    RequestSave();
    RunReal();
    ASSERT_EQ(done.size(), 1u);
    FrameworkSaveData().version = kSaveVersionNow + 1;
    std::fill(game.begin(), game.end(), uint8_t(0x11));
    const std::vector<uint8_t> before = game;
    RequestLoad();
    RunReal();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].outcome, kSaveOutcomeFailed);
    EXPECT_TRUE(game == before);
}

// A file the platform finds damaged (its header's checksum, a cut, no file at all) waits on a
// message that only gives the load up; the load fails at once, the game's data stays, and the
// device is free for the next save.
TEST_F(GameSaveFileTest, ADamagedOrMissingFileFailsTheLoadAndFreesTheDevice)
{
    RequestSave();
    RunReal();
    ASSERT_EQ(done.size(), 1u);
    const std::vector<std::string> files = FilesEndingWith(folder.Path(), ".save");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = folder.Path() + files[0];
    const std::string good = test_support::ReadFileBytes(path);
    for (int damage = 0; damage < 3; ++damage) {
        std::string bytes = good;
        if (damage == 0)
            bytes[4] = char(bytes[4] ^ 0x40);
        else if (damage == 1)
            bytes.resize(bytes.size() / 2);
        if (damage == 2) {
            std::remove(path.c_str());
        } else {
            FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        std::fill(game.begin(), game.end(), uint8_t(0x5a + damage));
        const std::vector<uint8_t> before = game;
        SendFrameworkEvent(EventSourceMainMenus, WaiveLoadCheck(1));
        RequestLoad();
        RunReal();
        ASSERT_FALSE(system->DeviceBusy()) << "damage " << damage;
        EXPECT_EQ(done.back().outcome, kSaveOutcomeFailed) << "damage " << damage;
        EXPECT_TRUE(game == before) << "damage " << damage;
    }
    game[100] = uint8_t(game[100] + 1);
    RequestSave();
    RunReal();
    EXPECT_EQ(done.back().outcome, kSaveOutcomeDone) << "the device saves again";
}

// Files of the right frame but hostile contents, written with a sound platform header so they
// reach the system's own check: random sizes, markers and versions, fixed seeds. Only a file
// that passes the check may change the game's data, and then to exactly the file's bytes.
TEST_F(GameSaveFileTest, HostileFilesNeverReachTheGameUnchecked)
{
    uint32_t seed = 0x2468ace1u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    RequestSave();
    RunReal();
    ASSERT_EQ(done.size(), 1u);
    const std::vector<std::string> files = FilesEndingWith(folder.Path(), ".save");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = folder.Path() + files[0];
    for (int round = 0; round < 24; ++round) {
        const uint32_t sizes[] = {0, 1, 31, 32, kSaveSize - 1, kSaveSize};
        std::vector<uint8_t> data(sizes[next() % 6]);
        for (uint8_t& b : data)
            b = uint8_t(next());
        if (!data.empty() && next() % 2 == 0)
            data[0] = 8;
        if (data.size() > 1 && next() % 2 == 0)
            data[1] = uint8_t(kSaveVersionNow);
        uint8_t header[kSaveHeaderSize];
        SaveEncodeHeader(header, data.data(), uint32_t(data.size()), L"");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(header, 1, sizeof header, file);
        if (!data.empty())
            std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
        std::fill(game.begin(), game.end(), uint8_t(round));
        const std::vector<uint8_t> before = game;
        SendFrameworkEvent(EventSourceMainMenus, WaiveLoadCheck(1));
        RequestLoad();
        RunReal();
        ASSERT_FALSE(system->DeviceBusy()) << "round " << round;
        const bool acceptable = data.size() == kSaveSize && data[0] == 8 && data[1] == kSaveVersionNow;
        EXPECT_EQ(done.back().outcome, acceptable ? kSaveOutcomeDone : kSaveOutcomeFailed) << "round " << round;
        EXPECT_TRUE(acceptable ? game == data : game == before) << "round " << round;
    }
}

} // namespace
