// The Global world the build writes from content/worlds/w_Global.world, read from the program
// folder's packages and run by the real Global mode with the real user, screen dialog and game
// save systems. Keys held on the (stand-in) keyboard reach the local users' menu channels and
// the input layer's pause input; every confirmation and dialog the menus ask for opens the
// dialog page with its buttons, and Return on the highlighted button answers it; the game save
// system finds its properties.

#include "../modes/framework_world_session.h"

#include "engine/animation/actor_asset_creators.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/resource_creator.h"
#include "engine/world/node_queries.h"
#include "engine/resources/string_table_data.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controllers.h"
#include "framework/menu/dialog_page.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/screen_dialog.h"
#include "framework/menu/screen_messages.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/framework_strings.h"
#include "framework/modes/screen_fade.h"
#include "framework/modes/state_reporter_system.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/game_save_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/input/input_map.h"
#include "platform/save/save_game.h"
#include "support/case_names.h"
#include "support/cursor_node_set_stand_in.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/menu_test_features.h"
#include "support/package_writer.h"
#include "support/message_capture.h"
#include "support/frame_step.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::controller::CController;
using korvex::framework::menu::MenuPage_DialogPage;
using korvex::framework::menu::ScreenDialog;
using korvex::framework::mode::Global;
using resource_tests::FrameworkWorldsTest;
using resource_tests::ScopedPlainSystems;

constexpr int32_t kBuiltDialogPage = 38;
constexpr float kBuiltFrameSeconds = 0.02f;

test_support::Bytes BuiltPackage(const std::string& name)
{
    const std::string text = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name + ".pc");
    return test_support::Bytes(text.begin(), text.end());
}

class BuiltGlobalWorld : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        RegisterModeRows(FrameworkModeRows(), "BuiltGlobalWorld");
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<CQBehaviourDataTable>(CQBehaviourDataTable::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourController>(CQBehaviourController::kClassName, 0);
        RegisterBehaviourClass<korvex::framework::menu::MenuItem>(korvex::framework::menu::MenuItem::kClassName, 0);
        RegisterBehaviourClass<MenuPage_DialogPage>(MenuPage_DialogPage::kClassName, 0);
        RegisterBehaviourRows(FrameworkScreenFadeRows(), "BuiltGlobalWorld");
        RegisterRefCountedRows(FrameworkUserRows(), "BuiltGlobalWorld");
        RegisterRefCountedRows(ControllerAndCursorRows(0), "BuiltGlobalWorld");
        RegisterFrameworkFeatureActions();
        // The creators make the handles the world's assets name (the prompts' table), as the
        // world system's start makes them in the program.
        CreateAssetCreatorRegistry();
        RegisterEngineAssetCreators();
        InstallMenuPorts();
        bkSetResourceFixup(kResourceTypeStringTable, FixupStringTableResource);
        bkSetResourceRelease(kResourceTypeStringTable, ReleaseStringTableResource);
    }
    void TearDown() override
    {
        if (answers_ != nullptr)
            RemoveFrameworkEventListener(EventSourceDialogs, answers_.get());
        // The started dialog set leaves the menu registry before its mode goes.
        if (ScreenDialog* dialog = Dialog())
            dialog->DestroyMenus();
        // A dialog's words are looked up in the framework's strings, which stay cached: let the
        // table go with the world, or later tests would find it.
        ReleaseFrameworkStrings();
        FrameworkWorldsTest::TearDown();
        DeleteAssetCreatorRegistry();
        RemoveMenuPorts();
        bkSetResourceFixup(kResourceTypeStringTable, nullptr);
        bkSetResourceRelease(kResourceTypeStringTable, nullptr);
    }

    // The built packages under the names the Global mode asks for; the mode runs once loaded.
    void StartGlobal()
    {
        const std::string folder = GetFrameworkWorldPath();
        const std::string prefix = folder.empty() ? folder : folder + "\\";
        for (bool references : {false, true}) {
            const std::string asked = references ? test_support::WorldReferencePackageName(prefix, "w_Global")
                                                 : test_support::WorldPackageName(prefix, "w_Global");
            const std::string built = references ? test_support::WorldReferencePackageName("", "w_Global")
                                                 : test_support::WorldPackageName("", "w_Global");
            const test_support::Bytes bytes = BuiltPackage(built);
            ASSERT_FALSE(bytes.empty()) << built;
            loader_->files[asked] = bytes;
        }
        test_support::MessageCapture messages;
        global_ = new Global();
        Push(global_);
        ASSERT_TRUE(RunUntil([&] { return global_->IsReady(); }))
            << "load state " << global_->LoadState() << ": " << testing::PrintToString(messages.Messages());
        UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
        ASSERT_NE(locals, nullptr);
        ASSERT_GT(locals->Count(), 0u);
        user_ = AsLocalUser((*locals)[0]);
        ASSERT_NE(user_, nullptr);
        answers_ = std::make_unique<CMessageDispatcher>(2u, nullptr, 0);
        answers_->AddHandler(ConfirmationAnsweredNotice::TypeId(), &OnAnswered, &answered_);
        AddFrameworkEventListener(EventSourceDialogs, answers_.get(), 0);
    }
    // The input layer's update, then the framework's frame.
    void KeyFrame()
    {
        clock_.AdvanceMs(uint32_t(kBuiltFrameSeconds * 1000.0f));
        biUpdate(kBuiltFrameSeconds);
        Frame();
    }
    // Holds the key for a frame and lets it go for another.
    void Tap(uint8_t scanCode)
    {
        devices_.Press(scanCode, true);
        KeyFrame();
        devices_.Press(scanCode, false);
        KeyFrame();
    }
    ScreenDialog* Dialog() const
    {
        auto* system = static_cast<ScreenDialogSystem*>(GetFrameworkSystem(kSystemScreenDialog));
        return system != nullptr ? system->Dialog() : nullptr;
    }
    MenuPage_DialogPage* DialogPage() const
    {
        ScreenDialog* dialog = Dialog();
        MenuSystem* menus = dialog != nullptr ? dialog->Menus() : nullptr;
        return menus != nullptr ? korvex::framework::menu::AsDialogPage(menus->FindPageById(kBuiltDialogPage)) : nullptr;
    }
    // Frames until the dialog page is current and takes input.
    bool DialogShown()
    {
        for (int i = 0; i < 60; ++i) {
            MenuPage_DialogPage* page = DialogPage();
            MenuSystem* menus = Dialog() != nullptr ? Dialog()->Menus() : nullptr;
            if (page != nullptr && menus != nullptr && menus->GetCurrentPage() == page && menus->CanNavigate())
                return true;
            KeyFrame();
        }
        return false;
    }
    static void OnAnswered(const Delegate* message, void* context)
    {
        static_cast<std::vector<int32_t>*>(context)->push_back(
            static_cast<const ConfirmationAnsweredNotice*>(message)->key);
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::ScopedMenuTestFeatures features_;
    ScopedPlainSystems systems_{{kSystemUser, kSystemScreenDialog, kSystemGameSave, kSystemStateReporter}};
    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    Global* global_ = nullptr;
    korvex::framework::user::CUserLocal* user_ = nullptr;
    std::unique_ptr<CMessageDispatcher> answers_;
    std::vector<int32_t> answered_;
};

// DirectInput scan codes of the keys the content binds.
struct BuiltKeyCase {
    const char* name;
    uint8_t scanCode;
    int32_t channel;
    float value;  // the channel's value while held (an axis's sign)
};

class BuiltGlobalKeys : public BuiltGlobalWorld, public ::testing::WithParamInterface<BuiltKeyCase> {};

TEST_P(BuiltGlobalKeys, AHeldKeyIsItsMenuChannelOnTheUsersControllerAndNoOther)
{
    const BuiltKeyCase& c = GetParam();
    StartGlobal();
    ASSERT_NE(user_, nullptr);
    CController* controller = user_->controllerA;
    ASSERT_NE(controller, nullptr);
    KeyFrame();
    devices_.Press(c.scanCode, true);
    KeyFrame();
    for (int32_t channel = 0; channel < 16; ++channel) {
        const bool active = controller->IsChannelActive(channel, CController::kPassInactiveUser);
        EXPECT_EQ(active, channel == c.channel) << "channel " << channel;
    }
    EXPECT_FLOAT_EQ(controller->GetChannelAnalogue(c.channel, CController::kPassInactiveUser), c.value);
    EXPECT_EQ(biIsEscapeActive() != 0, c.channel == 5) << "only Escape is the pause input";
    devices_.Press(c.scanCode, false);
    KeyFrame();
    EXPECT_FALSE(controller->IsChannelActive(c.channel, CController::kPassInactiveUser)) << "released";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BuiltGlobalKeys,
    ::testing::Values(BuiltKeyCase{"space starts", 0x39, 0, 1.0f}, BuiltKeyCase{"z starts", 0x2C, 0, 1.0f},
                      BuiltKeyCase{"backspace goes back", 0x0E, 1, 1.0f}, BuiltKeyCase{"x goes back", 0x2D, 1, 1.0f},
                      BuiltKeyCase{"down arrow", 0xD0, 2, 1.0f}, BuiltKeyCase{"up arrow", 0xC8, 2, -1.0f},
                      BuiltKeyCase{"right arrow", 0xCD, 3, 1.0f}, BuiltKeyCase{"left arrow", 0xCB, 3, -1.0f},
                      BuiltKeyCase{"return accepts", 0x1C, 4, 1.0f}, BuiltKeyCase{"escape", 0x01, 5, 1.0f}),
    test_support::CaseNameFrom(&BuiltKeyCase::name));

// Each request the menus make shows the page with as many buttons as it has texts.
struct BuiltDialogCase {
    const char* name;
    bool confirmation;
    int32_t key;
    int32_t buttons;
};

class BuiltGlobalDialogs : public BuiltGlobalWorld, public ::testing::WithParamInterface<BuiltDialogCase> {};

TEST_P(BuiltGlobalDialogs, OpenTheDialogPageWithTheirButtonsAndReturnAnswersTheFirst)
{
    const BuiltDialogCase& c = GetParam();
    StartGlobal();
    ScreenDialog* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->Menus(), nullptr) << "the Dialog Box Menus set was built";
    if (c.confirmation) {
        SendFrameworkEvent(EventSourceDialogs, ShowConfirmationRequest(user_, c.key, 0));
    } else {
        SendFrameworkEvent(EventSourceDialogs, ScreenDialogRequestMessage(user_, c.key, nullptr, nullptr, nullptr, 0));
    }
    ASSERT_EQ(dialog->QueueCount(), 1u) << "the key has an entry";
    test_support::MessageCapture messages;
    ASSERT_TRUE(DialogShown()) << "page " << DialogPage() << ", current " << dialog->Menus()->GetCurrentPage()
                               << ", navigates " << dialog->Menus()->CanNavigate() << ": "
                               << testing::PrintToString(messages.Messages());
    MenuPage_DialogPage* page = DialogPage();
    EXPECT_EQ(page->DialogKey(), c.confirmation ? korvex::framework::menu::kDialogKeyConfirmation : c.key);
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(page->IsButtonShown(b), b < c.buttons ? 1 : 0) << "button " << b;
    // Every text the dialog shows is in the framework's table.
    // Under the folded name continued over the language code, as the program asks for it; the
    // content's tables are in language 1 ("uk").
    const int language = bkGetLanguage();
    bkSetLanguage(kLanguageFirst);
    const uint32_t tableKey = bkHashNameInLanguage(HashName("Framework_Strings"));
    bkSetLanguage(language);
    const auto* strings =
        reinterpret_cast<const StringTableData*>(bkFindResource(tableKey, kResourceTypeStringTable, 0));
    ASSERT_NE(strings, nullptr);
    const korvex::framework::menu::DialogContents& shown = dialog->Current().contents;
    for (const auto* text : {&shown.title, &shown.body, &shown.buttons[0]})
        EXPECT_NE(bkFindById(&strings->table, text->attributeHash, 0), nullptr) << std::hex << text->attributeHash;

    Tap(0x1C);
    for (int i = 0; i < 40 && IsScreenDialogBusy(); ++i)
        KeyFrame();
    EXPECT_EQ(dialog->QueueCount(), 0u) << "Return on the first button closed it";
    EXPECT_FALSE(IsScreenDialogBusy());
    if (c.confirmation) {
        EXPECT_EQ(answered_, std::vector<int32_t>{c.key});
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, BuiltGlobalDialogs,
                         ::testing::Values(BuiltDialogCase{"confirmation without a profile", true, 6, 2},
                                           BuiltDialogCase{"confirmation before the exit", true, 12, 2},
                                           BuiltDialogCase{"auto save off notice", false, 33, 1},
                                           BuiltDialogCase{"locked world notice", false, 38, 1}),
                         test_support::CaseNameFrom(&BuiltDialogCase::name));

TEST_F(BuiltGlobalWorld, TheGameSavePropertiesAndTheScreenMessageGroupAreWhereTheSystemsLook)
{
    StartGlobal();
    CQWorldNode* properties = FindNodeInSubtree(global_->MainSector(), nullptr, kGameSavePropertiesClass, 0, 1);
    ASSERT_NE(properties, nullptr) << "the node the game save system looks for";
    CQEntityClass* record = properties->EntityInstance();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FrameworkFieldOr<uint8_t>(record, kGameSaveNoListsKey, 0), 1) << "saves run without designer lists";
    const AssetAttributeValue title = FrameworkFieldOr<AssetAttributeValue>(record, kGameSaveProductTitleKey, {});
    EXPECT_EQ(title.assetHash, HashName("Framework_Strings"));
    EXPECT_EQ(title.attributeHash, 0x0da4aee7u);
    CQWorldNode* notice = global_->FindNodeByHash(HashName("Notice19"));
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice->EntityInstance(), nullptr);
    EXPECT_TRUE(notice->EntityInstance()->IsKindOf(korvex::framework::menu::kScreenMessageStringClass));
}

// A fade the framework is asked for runs on the built world's full-screen fade: its cover
// starts clear, rises with the time given and falls again, and the end is announced once each
// way, on the frame the cover reaches its end and not before.
struct BuiltFadeCase {
    const char* name;
    int32_t selector;
    uint8_t layer;  // the fade node's render layer while it runs
};

class BuiltGlobalFades : public BuiltGlobalWorld, public ::testing::WithParamInterface<BuiltFadeCase> {
protected:
    static void OnFadeDone(const Delegate*, void* context) { ++*static_cast<int*>(context); }
};

TEST_P(BuiltGlobalFades, TheCoverRisesAndFallsOverTheRequestedTime)
{
    const BuiltFadeCase& c = GetParam();
    // The composition root's overlay calls, through which the service starts and watches fades.
    FrameworkOverlayCalls calls;
    struct PortBack {
        OverlayCallsPort* previous;
        ~PortBack() { SetOverlayCallsPort(previous); }
    } portBack{SetOverlayCallsPort(&calls)};
    StartGlobal();
    auto* screen = dynamic_cast<StateReporterSystem*>(GetFrameworkSystem(kSystemStateReporter));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->Settings(), nullptr) << "the screen-render properties were found";
    auto* fade = korvex::framework::utils::ScreenFadeOf(screen->Fade());
    ASSERT_NE(fade, nullptr) << "the properties name a full-screen fade";
    CQWorldNode* coverNode = global_->FindNodeByHash(HashName("FadeCover"));
    ASSERT_NE(coverNode, nullptr);
    auto* full = static_cast<korvex::framework::utils::CScreenFade_FullFade*>(fade);
    ASSERT_NE(full->fadeOverlay, nullptr);
    EXPECT_EQ(full->fadeOverlay, korvex::overlay::NodeOverlay(coverNode)) << "the cover is what the fade drives";

    int done = 0;
    CMessageDispatcher listener(1u, nullptr, 0);
    listener.AddHandler(ScreenFadeDoneMessage::TypeId(), &BuiltGlobalFades::OnFadeDone, &done);
    AddFrameworkEventListener(EventSourceFades, &listener, 0);
    struct ListenerBack {
        CMessageDispatcher* listener;
        ~ListenerBack() { RemoveFrameworkEventListener(EventSourceFades, listener); }
    } listenerBack{&listener};

    constexpr float kStep = 0.1f;
    constexpr float kSeconds = 0.5f;
    constexpr int kFrames = 5;
    test_support::ScopedTimeDelta step(kStep);
    for (int i = 0; i < 3; ++i)
        KeyFrame();
    EXPECT_EQ(full->fadeOverlay->colour[3], 0) << "nothing is covered before a fade";
    EXPECT_EQ(done, 0);

    for (const int32_t direction : {kScreenFadeCover, kScreenFadeReveal}) {
        SCOPED_TRACE(direction == kScreenFadeCover ? "cover" : "reveal");
        SendFrameworkEvent(EventSourceFades, ScreenFadeRequestMessage(direction, kSeconds, c.selector));
        EXPECT_EQ(int(screen->FadeNode()->RenderItem()->layers[2]), int(c.layer));
        int previous = full->fadeOverlay->colour[3];
        for (int frame = 1; frame <= kFrames; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(done, 0) << "announced before the cover's end";
            KeyFrame();
            const int alpha = full->fadeOverlay->colour[3];
            const float share = float(frame) / float(kFrames);
            const float expected = 127.0f * (direction == kScreenFadeCover ? share : 1.0f - share);
            EXPECT_NEAR(alpha, expected, 1.5f) << "the cover follows the time gone";
            if (direction == kScreenFadeCover)
                EXPECT_GT(alpha, previous);
            else
                EXPECT_LT(alpha, previous);
            previous = alpha;
        }
        for (int i = 0; i < 3; ++i)
            KeyFrame();
        EXPECT_EQ(done, 1) << "one end a fade";
        EXPECT_EQ(full->fadeOverlay->colour[3], direction == kScreenFadeCover ? 127 : 0) << "held at its end";
        done = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, BuiltGlobalFades,
                         ::testing::Values(BuiltFadeCase{"under the overlays", 0, 79},
                                           BuiltFadeCase{"over the overlays", kScreenFadeLayerHigh, 96}),
                         test_support::CaseNameFrom(&BuiltFadeCase::name));

// A question the platform's save layer puts, through the real game save system, screen dialog
// and dialog page over the built world: a new run's save over the file an earlier run wrote
// asks whether to replace it. The page shows the question and its two answers in the
// framework's words (the prompts' table and the text keys the system gives the platform), and
// the answer the player picks with the keys reaches the platform: yes replaces the file,
// cancel keeps it and the save fails.
constexpr uint32_t kBuiltSaveSize = 256;
constexpr uint32_t kBuiltSaveVersion = 12;
constexpr uint8_t kBuiltRightKey = 0xCD;
constexpr uint8_t kBuiltReturnKey = 0x1C;

struct BuiltSaveQuestionCase {
    const char* name;
    int rights;     // presses of the right arrow before Return
    bool replaced;  // the file holds the second run's data
    int32_t outcome;
};

void PrintTo(const BuiltSaveQuestionCase& c, std::ostream* os) { *os << c.name; }

class BuiltGlobalSaveQuestions : public BuiltGlobalWorld, public ::testing::WithParamInterface<BuiltSaveQuestionCase> {
protected:
    void SetUp() override
    {
        BuiltGlobalWorld::SetUp();
        // The program's game save system (the fixture's systems put their creators back).
        SetFrameworkSystemCreator(kSystemGameSave, &CreateGameSaveSystem);
        savedData_ = FrameworkSaveData();
        FrameworkSaveData() = FrameworkSaveDataRegistration{kBuiltSaveSize, kBuiltSaveVersion};
        previousLayer_ = SetSaveLayer(nullptr);
        ASSERT_EQ(bSaveGameCreateContext(), 1);
        StartRun();
        // The content's tables are in the game's one language.
        savedLanguage_ = bkGetLanguage();
        bkSetLanguage(kLanguageFirst);
        game_.assign(kBuiltSaveSize, 0x33);
        saves_.AddHandler(GetSaveBuffer::TypeId(), &OnBuffer, this);
        saves_.AddHandler(SaveOperationDone::TypeId(), &OnDone, this);
    }
    void TearDown() override
    {
        if (listening_)
            RemoveFrameworkEventListener(EventSourceMainMenus, &saves_);
        BuiltGlobalWorld::TearDown();
        bSaveGameFreeContext();
        SetSaveLayer(previousLayer_);
        FrameworkSaveData() = savedData_;
        bkSetLanguage(savedLanguage_);
    }
    // The platform's context over the folder, as each run's start-up makes it.
    void StartRun()
    {
        bSaveGameSetUserFolder(folder_.Path().c_str());
        bSaveGameSetMinTimes(0.0f);
        bSaveGameSetEnabled(1);
    }
    void NewRun()
    {
        bSaveGameFreeContext();
        ASSERT_EQ(bSaveGameCreateContext(), 1);
        StartRun();
    }
    GameSaveSystem* Saves() const { return dynamic_cast<GameSaveSystem*>(GetFrameworkSystem(kSystemGameSave)); }
    bool SaveDone(size_t count)
    {
        for (int i = 0; i < 100 && done_.size() < count; ++i)
            KeyFrame();
        return done_.size() >= count;
    }
    // The words the overlay shows, fetched from its table as it is drawn.
    static std::u16string Shown(korvex::overlay::BehaviourStringOverlay* overlay)
    {
        if (overlay == nullptr)
            return u"(no overlay)";
        overlay->RefreshText();
        return overlay->Text() != nullptr ? std::u16string(overlay->Text()) : u"(none)";
    }
    static void OnBuffer(const Delegate* m, void* c)
    {
        static_cast<const GetSaveBuffer*>(m)->buffer = static_cast<BuiltGlobalSaveQuestions*>(c)->game_.data();
    }
    static void OnDone(const Delegate* m, void* c)
    {
        static_cast<BuiltGlobalSaveQuestions*>(c)->done_.push_back(static_cast<const SaveOperationDone*>(m)->report->outcome);
    }

    test_support::TempFolder folder_;
    std::vector<uint8_t> game_;
    std::vector<int32_t> done_;
    CMessageDispatcher saves_{2u, nullptr, 0};
    FrameworkSaveDataRegistration savedData_;
    SaveLayerPort* previousLayer_ = nullptr;
    int savedLanguage_ = 0;
    bool listening_ = false;
};

TEST_P(BuiltGlobalSaveQuestions, ShowOnTheDialogPageWithTheirAnswersAndThePlayersAnswerDecides)
{
    const BuiltSaveQuestionCase& c = GetParam();
    StartGlobal();
    if (HasFatalFailure())
        return;
    GameSaveSystem* saves = Saves();
    ASSERT_NE(saves, nullptr);
    EXPECT_EQ(saves->PromptTable(), HashName("Framework_Strings")) << "the prompts' table";
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(2));
    // The game's part: its save buffer, and the reports of the operations.
    AddFrameworkEventListener(EventSourceMainMenus, &saves_, 0);
    listening_ = true;

    // The first run writes the file without a question.
    SendFrameworkEvent(EventSourceMainMenus, SaveGameRequest(nullptr));
    ASSERT_TRUE(SaveDone(1));
    ASSERT_EQ(done_[0], kSaveOutcomeDone);
    EXPECT_EQ(Dialog()->QueueCount(), 0u);
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        if (entry.path().extension() == ".save")
            path = entry.path().string();
    ASSERT_FALSE(path.empty()) << "the save file";
    ASSERT_EQ(test_support::ReadFileBytes(path).size(), size_t(80 + kBuiltSaveSize));

    // The next run asks before it replaces the file.
    NewRun();
    std::fill(game_.begin() + 32, game_.end(), uint8_t(0x77));
    SendFrameworkEvent(EventSourceMainMenus, SaveGameRequest(nullptr));
    test_support::MessageCapture messages;
    ASSERT_TRUE(DialogShown()) << testing::PrintToString(messages.Messages());
    MenuPage_DialogPage* page = DialogPage();
    EXPECT_EQ(page->DialogKey(), korvex::framework::menu::kDialogKeyCustom);
    EXPECT_EQ(page->IsButtonShown(0), 1);
    EXPECT_EQ(page->IsButtonShown(1), 1);
    EXPECT_EQ(page->IsButtonShown(2), 0);
    CQWorldNode* body = global_->FindNodeByHash(HashName("DialogBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Shown(dynamic_cast<korvex::overlay::BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(body))), u"Replace the saved progress?");
    EXPECT_EQ(Shown(page->ButtonAt(0).textOverlay), u"Yes");
    EXPECT_EQ(Shown(page->ButtonAt(1).textOverlay), u"Cancel");
    EXPECT_TRUE(saves->DeviceBusy()) << "the save waits on the answer";

    for (int i = 0; i < c.rights; ++i)
        Tap(kBuiltRightKey);
    Tap(kBuiltReturnKey);
    ASSERT_TRUE(SaveDone(2));
    EXPECT_EQ(done_[1], c.outcome);
    EXPECT_FALSE(saves->DeviceBusy());
    for (int i = 0; i < 40 && IsScreenDialogBusy(); ++i)
        KeyFrame();
    EXPECT_FALSE(IsScreenDialogBusy()) << "the dialog is closed";
    const std::string bytes = test_support::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), size_t(80 + kBuiltSaveSize));
    EXPECT_EQ(uint8_t(bytes[80 + kBuiltSaveSize - 1]) == 0x77, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(Answers, BuiltGlobalSaveQuestions,
                         ::testing::Values(BuiltSaveQuestionCase{"YesReplacesTheFile", 0, true, kSaveOutcomeDone},
                                           BuiltSaveQuestionCase{"CancelKeepsIt", 1, false, kSaveOutcomeFailed}),
                         test_support::CaseNameFrom(&BuiltSaveQuestionCase::name));

} // namespace
