// The game's start-up and shutdown hooks run in the engine's order over the real framework
// registration, a mode stack of the test's own, a recording table for the later subsystems and
// a stand-in online layer: the package names, the game's features, modes and type module, the
// calls into the later subsystems in their order, the seven listeners, the boot mode on top,
// and nothing of the game left listening after shutdown.

#include "game/startup/game_hooks.h"
#include "game/world/level_player.h"

#include "engine/core/mode_stack.h"
#include "engine/core/settings.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/registry/class_registry.h"
#include "framework/modes/build_info.h"
#include "framework/modes/framework_modes.h"
#include "framework/users/achievements.h"
#include "game/startup/achievement_table.h"
#include "game/startup/game_listeners.h"
#include "game/startup/game_modes.h"
#include "game/world/game_save_block.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "maths/scalar.h"
#include "media/video/xiph_codecs.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "platform/save/save_game.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/game_calls_recorder.h"
#include "support/memory_system.h"
#include "support/online_layer_recorder.h"
#include "support/registration_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace modes = korvex::framework::mode;

class GameStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        ASSERT_EQ(bkInitEvents(), 1);
        seed_ = bkRandomSeed;
        registration_ = std::make_unique<test_support::OwnRegistrationState>();
        settings_ = std::make_unique<test_support::ScopedSettingsStore>();
        savedStack_ = g_modeStack;
        g_modeStack = &stack_;
    }
    void TearDown() override
    {
        stack_.PopAll(1, 0);
        g_modeStack = savedStack_;
        DeleteGameListeners();
        UnregisterGameEvents();
        settings_.reset();
        registration_.reset();
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot)
            memset(GameSaveSlot(slot)->Bytes(), 0, kGameSaveBlockSize);
        bSaveGameSetQuietMissingSave(0);
        bkRandomSeed = seed_;
        SetAchievementCount(0);
        SetAchievementHooks(nullptr, nullptr);
        ResetBuildInfo();
        bdClearXiphCodecs();
        bkShutdownEvents();
    }

    CQSettings& Settings() { return settings_->Store(); }

    GameStartupHooks hooks_;
    CQModeStack stack_;
    test_support::GameCallsRecorder calls_;
    test_support::OnlineLayerRecorder online_;

private:
    uint32_t seed_ = 0;
    std::unique_ptr<test_support::OwnRegistrationState> registration_;
    std::unique_ptr<test_support::ScopedSettingsStore> settings_;
    CQModeStack* savedStack_ = nullptr;
};

TEST_F(GameStartupTest, PreInitStoresThePackageNames)
{
    hooks_.PreInit(&Settings());
    EXPECT_STREQ(Settings().Get("frontendPackage"), "w_FrontEndWend");
    EXPECT_STREQ(Settings().Get("menuPackage"), "w_MenuWendral");
    EXPECT_STREQ(Settings().Get("gamePackage"), "w_GameCommonWendral");
}

// A package the command line names wins over the game's.
TEST_F(GameStartupTest, PreInitKeepsAPackageTheCommandLineNamed)
{
    ASSERT_EQ(Settings().Set("menuPackage", "w_MyMenus", 1), 1);
    hooks_.PreInit(&Settings());
    EXPECT_STREQ(Settings().Get("menuPackage"), "w_MyMenus");
    EXPECT_STREQ(Settings().Get("gamePackage"), "w_GameCommonWendral");
}

TEST_F(GameStartupTest, StartUpLeavesBootLoadOnTopAndShutdownLeavesNoListener)
{
    hooks_.PreInit(&Settings());
    hooks_.RegisterClasses();
    EXPECT_EQ(calls_.calls, std::vector<std::string>{"SetButtonBarEnabled(1)"}) << "while the classes register";
    calls_.calls.clear();

    const uint64_t before = bGetTicks();
    hooks_.Init();
    const uint64_t after = bGetTicks();
    stack_.ProcessActions();

    ASSERT_GE(stack_.Count(), 1);
    CQMode* top = stack_.At(stack_.Count() - 1);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->Name(), "BootLoad");
    EXPECT_EQ(top, modes::BootLoad::Live());
    EXPECT_EQ(top->ClassRecord(), FindModeType(HashName("korvex::framework::mode::BootLoad")));

    // The later subsystems hear the game in this order: the option word, the save data, the
    // statistics callbacks, then the 82 boards.
    ASSERT_EQ(calls_.calls.size(), 3u + 82u);
    EXPECT_EQ(calls_.calls[0], "SetFrameworkOptionWord(1)");
    EXPECT_EQ(calls_.calls[1], "RegisterSaveData(34528,12)");
    EXPECT_EQ(calls_.calls[2], "RegisterStatsCallbacks");
    EXPECT_EQ(calls_.Count("RegisterLeaderboard(82,"), 82);
    EXPECT_EQ(calls_.boardKeys[3], HashName("Global"));
    ASSERT_NE(calls_.stats.init, nullptr);
    ASSERT_NE(calls_.stats.stepHandler, nullptr);

    EXPECT_EQ(GameListenerCount(), 7);
    for (const char* event : kGameListenerEvents)
        EXPECT_EQ(bkCountEventClients(event, 1), 1) << event;
    ASSERT_NE(GetLevelPlayerPort(), nullptr) << "the level objects find the game's players";
    EXPECT_EQ(GetLevelPlayerPort()->PlayerCount(), 4);
    EXPECT_EQ(GetLevelPlayerPort()->PlayerAt(0), nullptr) << "no player built yet";
    EXPECT_NE(bkFindEvent(HashName("OnPlayerTrick")), nullptr) << "the game's events";
    EXPECT_EQ(GameSaveSlot(3)->WorldUnlockDue(), -1) << "the slots at their new-game values";
    EXPECT_FALSE(GameSaveSlot(0)->LevelLocked(10));
    if (uint32_t(before) <= uint32_t(after)) {
        EXPECT_GE(bkRandomSeed, uint32_t(before));
        EXPECT_LE(bkRandomSeed, uint32_t(after)) << "seeded from the timer during start-up";
    }

    hooks_.ProjectSettings(nullptr, nullptr);
    ASSERT_NE(bdXiphCodecEntry(XiphCodecSlot::th_decode_alloc), nullptr);
    hooks_.PreShutdown();
    stack_.PopAll(1, 0);
    hooks_.Shutdown();
    EXPECT_EQ(bdXiphCodecEntry(XiphCodecSlot::th_decode_alloc), nullptr) << "the codec table is cleared";
    EXPECT_EQ(stack_.Count(), 0);
    EXPECT_EQ(GetLevelPlayerPort(), nullptr);
    EXPECT_EQ(GameListenerCount(), 0);
    for (const char* event : kGameListenerEvents)
        EXPECT_EQ(bkCountEventClients(event, 1), -1) << event;
}

struct GameModeCase {
    const char* name;
    const char* builtClass;
};

void PrintTo(const GameModeCase& c, std::ostream* os)
{
    *os << c.builtClass;
}

class GameModeByName : public GameStartupTest, public ::testing::WithParamInterface<GameModeCase> {};

// The framework asks for its modes by name and gets the game's classes and records.
TEST_P(GameModeByName, MakesTheGamesClassWithItsRecord)
{
    hooks_.PreInit(&Settings());
    hooks_.RegisterClasses();
    const uint32_t hash = HashName(GetParam().name);
    const ClassFactoryEntry* record = FindModeType(hash);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->alignment, 16u);
    EXPECT_EQ(record->flag, 0u);
    auto* mode = static_cast<CQMode*>(CreateModeByHash(hash, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->ClassRecord(), record);
    const char* made = "";
    if (dynamic_cast<WendralGameMode*>(mode) != nullptr)
        made = WendralGameMode::kBuiltClass;
    else if (dynamic_cast<WendralGameLevelMode*>(mode) != nullptr)
        made = WendralGameLevelMode::kBuiltClass;
    else if (dynamic_cast<WendralFrontEndMode*>(mode) != nullptr)
        made = WendralFrontEndMode::kBuiltClass;
    else if (dynamic_cast<WendralGlobalMode*>(mode) != nullptr)
        made = WendralGlobalMode::kBuiltClass;
    EXPECT_STREQ(made, GetParam().builtClass);
    mode->Release();
}

INSTANTIATE_TEST_SUITE_P(GameStartup, GameModeByName,
                         ::testing::Values(GameModeCase{"korvex::framework::mode::Game", "WendralGameMode"},
                                           GameModeCase{"korvex::framework::mode::GameLevel", "WendralGameLevelMode"},
                                           GameModeCase{"korvex::framework::mode::FrontEnd", "WendralFrontEndMode"},
                                           GameModeCase{"korvex::framework::mode::Global", "WendralGlobalMode"}),
                         test_support::CaseNameFrom(&GameModeCase::builtClass));

TEST_F(GameStartupTest, TheGamesModulesComeAfterTheFrameworksOwn)
{
    hooks_.PreInit(&Settings());
    hooks_.RegisterClasses();
    FieldDescriptor* fields = nullptr;
    EXPECT_EQ(FindTypeDescriptor(kLevelDescriptionClassHash, &fields), &GameTypeDescriptors()[0]);
    EXPECT_EQ(fields, GameFieldDescriptors());
    EXPECT_NE(FindTypeDescriptor(HashName("Framework_MenuItem"), nullptr), nullptr) << "the framework's module too";
    EXPECT_NE(FindFeatureAction(HashName("faWendral_ForceActiveInGame"), 0x0BBDE358), nullptr);
    EXPECT_NE(FindFeatureAction(0x33489519, 0xEA9E9EDF), nullptr) << "faFramework_Wait";
    EXPECT_NE(FindBehaviourType(HashName("CAttachPoint")), nullptr) << "the game's behaviour classes";
}

// The languages the engine asks for before the display opens.
TEST_F(GameStartupTest, LanguageOneIsSupportedAndTheFallback)
{
    EXPECT_EQ(hooks_.SupportedLanguages(), 0x2u);
    EXPECT_EQ(hooks_.DefaultLanguage(), 1);
}

} // namespace
