// The framework modes as they are made: each mode's name, world and engine masks, with the
// settings that replace a world and the game's selected level; the shutdown mode's flags and
// its pending quit; the systems' allocation ids and orders; the field reader.

#include "framework/modes/framework_modes.h"

#include "engine/core/application.h"
#include "engine/core/mode_stack.h"
#include "engine/world/world_mode.h"
#include "engine/registry/class_registry.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::mode::BootLoad;
using korvex::framework::mode::FrontEnd;
using korvex::framework::mode::Game;
using korvex::framework::mode::GameLevel;
using korvex::framework::mode::Global;
using korvex::framework::mode::Menu;
using korvex::framework::mode::ShutdownMode;
using korvex::framework::mode::Transition;
using test_support::ScopedSettingsStore;

// What a mode is made with, written out by hand: input 1, update 2, render 8 and 0x80.
constexpr uint32_t kInputUpdateRender80 = 1 + 2 + 8 + 0x80;  // 139
constexpr uint32_t kUpdateRender80 = 2 + 8 + 0x80;           // 138
constexpr uint32_t kUpdate80 = 2 + 0x80;                     // 130
constexpr uint32_t kRenderBit = 8;
constexpr int32_t kUnchanged = -1;

struct ModeCase {
    const char* label;
    std::vector<std::string> settings;
    const char* selectedLevel;
    uint16_t projectFlags;
    CQMode_World* (*make)();
    const char* modeName;
    const char* world;   // lower-cased, as the world keeps it
    const char* folder;  // ends in the separator
    int64_t callbacks;   // kUnchanged: as a plain world mode makes them
    int64_t withheld;
    int32_t updateOption;  // callback mode of the update kind
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.label;
}

template <class T>
CQMode_World* Make()
{
    return new T();
}

const ModeCase kModeCases[] = {
    {"BootLoad", {}, "", 0, &Make<BootLoad>, "BootLoad", "w_bootload", "packages\\", kUnchanged, kUnchanged, 0},
    {"Global", {}, "", 0, &Make<Global>, "Global", "w_global", "packages\\", kInputUpdateRender80, 0, 1},
    {"Menu", {}, "", 0, &Make<Menu>, "Menu", "w_menu", "packages\\", kUpdateRender80, 0, 1},
    {"MenuFromSetting", {"menuPackage=MyMenus"}, "", 0, &Make<Menu>, "Menu", "mymenus", "packages\\", kUpdateRender80,
     0, 1},
    {"Transition", {}, "", 0, &Make<Transition>, "Transition", "w_transition", "packages\\", kUpdateRender80, 0, 0},
    {"FrontEnd", {}, "", 0, &Make<FrontEnd>, "FrontEnd", "w_frontend", "packages\\", kUpdateRender80, kRenderBit, 0},
    {"FrontEndFromSetting", {"frontendPackage=w_Title"}, "", 0, &Make<FrontEnd>, "FrontEnd", "w_title", "packages\\",
     kUpdateRender80, kRenderBit, 0},
    {"FrontEndInOtherFolder", {"frameworkworldpath=data\\fw"}, "", 0, &Make<FrontEnd>, "FrontEnd", "w_frontend",
     "data\\fw\\", kUpdateRender80, kRenderBit, 0},
    {"GameLevel", {}, "", 0, &Make<GameLevel>, "GameLevel", "w_gamelevel", "packages\\", kInputUpdateRender80,
     kRenderBit, 0},
    {"GameLevelSelected", {}, "w_Arena3", 0, &Make<GameLevel>, "GameLevel", "w_arena3", "packages\\",
     kInputUpdateRender80, kRenderBit, 0},
    {"GameLevelSettingBeatsSelected", {"gameLevelPackage=w_Test"}, "w_Arena3", 0, &Make<GameLevel>, "GameLevel",
     "w_test", "packages\\", kInputUpdateRender80, kRenderBit, 0},
    {"Game", {}, "", 0, &Make<Game>, "Game", "w_gamecommon", "packages\\", kUpdateRender80, kRenderBit, 0},
    {"GameFromSetting", {"gamePackage=w_Shared"}, "", 0, &Make<Game>, "Game", "w_shared", "packages\\",
     kUpdateRender80, kRenderBit, 0},
    {"GameEmptySettingNamesNoWorld", {"gamePackage="}, "", 0, &Make<Game>, "Game", "w_gamecommon", "packages\\",
     kUpdateRender80, kRenderBit, 0},
    {"GameLevelEmptySettingFallsToSelected", {"gameLevelPackage="}, "w_Arena3", 0, &Make<GameLevel>, "GameLevel",
     "w_arena3", "packages\\", kInputUpdateRender80, kRenderBit, 0},
    {"GameOverSeparateLevel", {}, "", kProjectFlagSeparateGameLevel, &Make<Game>, "Game", "w_gamecommon",
     "packages\\", kUpdate80, kUnchanged, 0},
    {"GameOtherProjectFlags", {}, "", 0xffff & ~kProjectFlagSeparateGameLevel, &Make<Game>, "Game", "w_gamecommon",
     "packages\\", kUpdateRender80, kRenderBit, 0},
};

class FrameworkModeSetup : public ::testing::TestWithParam<ModeCase> {
protected:
    void TearDown() override
    {
        SetSelectedLevelWorldBuffer(nullptr);
        GetFrameworkProjectValues().flags = savedFlags_;
    }
    uint16_t savedFlags_ = GetFrameworkProjectValues().flags;
    // The game's selected-level buffer as the game registers it.
    char selected_[kSelectedLevelWorldNameLength] = {};
};

TEST_P(FrameworkModeSetup, NamesWorldAndMasks)
{
    const ModeCase& c = GetParam();
    ScopedSettingsStore settings(c.settings);
    std::snprintf(selected_, sizeof selected_, "%s", c.selectedLevel);
    SetSelectedLevelWorldBuffer(selected_);
    GetFrameworkProjectValues().flags = c.projectFlags;
    // The masks a world mode has before a framework mode changes them.
    CQMode_World plain(0, "Plain");

    CQMode_World* mode = c.make();
    EXPECT_STREQ(mode->Name(), c.modeName);
    EXPECT_STREQ(mode->worldName, c.world);
    EXPECT_STREQ(mode->folder, c.folder);
    EXPECT_EQ(mode->callbackKinds, c.callbacks == kUnchanged ? plain.callbackKinds : uint32_t(c.callbacks));
    EXPECT_EQ(mode->exclusiveKinds, c.withheld == kUnchanged ? plain.exclusiveKinds : uint32_t(c.withheld));
    EXPECT_EQ(mode->callbackModes[kModeCallbackUpdate], c.updateOption);
    for (int k = 0; k < kModeCallbackKindCount; ++k)
        if (k != kModeCallbackUpdate) {
            EXPECT_EQ(mode->callbackModes[k], 0) << "kind " << k;
        }
    // No mode halts its own world's running step: a level whose world never ran would stand
    // still and, its camera never set, draw nothing.
    EXPECT_EQ(mode->worldFlags & kWorldUpdateHalted, 0u);
    mode->Release();
}

INSTANTIATE_TEST_SUITE_P(FrameworkModes, FrameworkModeSetup, ::testing::ValuesIn(kModeCases),
                         test_support::CaseNameFrom(&ModeCase::label));

// The game's buffer is read up to its last byte whether or not it is terminated: 63
// characters at most; an empty name or no buffer counts as none.
TEST(FrameworkModeSetupLevel, SelectedLevelNameIsBoundedAndEmptyMeansNone)
{
    ScopedSettingsStore settings;
    char buffer[kSelectedLevelWorldNameLength];
    std::memset(buffer, 'a', sizeof buffer);
    buffer[0] = 'w';
    buffer[1] = '_';
    SetSelectedLevelWorldBuffer(buffer);
    const std::string expected = "w_" + std::string(kSelectedLevelWorldNameLength - 3, 'a');
    EXPECT_EQ(std::string(GetSelectedLevelWorldName()), expected);
    GameLevel* named = new GameLevel();
    EXPECT_EQ(std::string(named->worldName).substr(0, 8), "w_aaaaaa");
    named->Release();
    buffer[0] = 0;
    GameLevel* level = new GameLevel();
    EXPECT_STREQ(level->worldName, "w_gamelevel");
    level->Release();
    SetSelectedLevelWorldBuffer(nullptr);
    EXPECT_STREQ(GetSelectedLevelWorldName(), "");
}

// The game's own Global class, registered under Global's name.
class GameGlobal : public Global {
public:
    GameGlobal() = default;
};

TEST(FrameworkModeSetupLevel, LiveModePointersFollowTheLastMadeOfEachClass)
{
    ScopedSettingsStore settings;
    EXPECT_EQ(Global::Live(), nullptr);
    auto* global = new Global();
    auto* menu = new Menu();
    EXPECT_EQ(Global::Live(), global);
    EXPECT_EQ(Menu::Live(), menu);
    EXPECT_EQ(FrontEnd::Live(), nullptr);
    // The game's class registered under Global's name is the live Global.
    auto* derived = new GameGlobal();
    EXPECT_EQ(Global::Live(), derived);
    derived->Release();
    global->Release();
    menu->Release();
    EXPECT_EQ(Global::Live(), nullptr);
    EXPECT_EQ(Menu::Live(), nullptr);
}

// The shutdown mode: mode flag bit 1 set, bits 0, 3, 7 and 8 cleared, its update callback on,
// and one pending quit while it lives.
TEST(ShutdownModeSetup, SetsItsFlagsAndHoldsOnePendingQuit)
{
    CQApplication app;
    CQApplication* saved = g_application;
    g_application = &app;
    app.pendingQuit = 2;
    auto* mode = new ShutdownMode();
    EXPECT_STREQ(mode->Name(), "ShutdownMode");
    EXPECT_EQ(app.pendingQuit, 3);
    EXPECT_EQ(mode->modeFlags & 0x2u, 0x2u);
    EXPECT_EQ(mode->modeFlags & (0x1u | 0x8u | 0x80u | 0x100u), 0u);
    EXPECT_NE(mode->callbackKinds & kModeKindBit(kModeCallbackUpdate), 0u);
    mode->Release();
    EXPECT_EQ(app.pendingQuit, 2);
    g_application = saved;
}

// Both entry hooks push by class name on top of the stack; without a stack they make nothing.
TEST(FrameworkEntryHooks, PushBootLoadAndShutdownByClassNameOnTop)
{
    ScopedSettingsStore settings;
    EXPECT_EQ(StartBootLoadMode(), nullptr);
    EXPECT_EQ(PushShutdownMode(), nullptr);

    AllocModeFactoryTable(16);
    RegisterModeRows(FrameworkModeRows(), "FrameworkEntryHooks");
    CQModeStack stack;
    CQModeStack* savedStack = g_modeStack;
    g_modeStack = &stack;
    CQMode* boot = StartBootLoadMode();
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot, BootLoad::Live());
    stack.ProcessActions();
    CQMode* shutdown = PushShutdownMode();
    ASSERT_NE(shutdown, nullptr);
    EXPECT_STREQ(shutdown->Name(), "ShutdownMode");
    EXPECT_EQ(shutdown->ClassRecord(), FindModeType(HashName(ShutdownMode::kClassName)));
    stack.ProcessActions();
    ASSERT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.At(0), boot);
    EXPECT_EQ(stack.At(1), shutdown);
    stack.PopAll(1, 0);
    g_modeStack = savedStack;
    FreeModeFactoryTable();
    EXPECT_EQ(BootLoad::Live(), nullptr);
}

// The tables of the Global systems, checked against the orders written out here.
TEST(GlobalSystemOrders, CreationInitialisationAndDeletion)
{
    const std::vector<FrameworkSystemKind> creation = {kSystemFlow,   kSystemStrings,  kSystemDefaultColour,
                                                       kSystemGameSave, kSystemStateReporter, kSystemOnline,
                                                       kSystemUser,   kSystemScreenDialog, kSystemModeChange};
    const std::vector<FrameworkSystemKind> initialise = {kSystemFlow,     kSystemDefaultColour, kSystemUser,
                                                         kSystemOnline,   kSystemStateReporter, kSystemGameSave,
                                                         kSystemScreenDialog, kSystemStrings, kSystemModeChange};
    const std::vector<FrameworkSystemKind> deletion = {kSystemGameSave, kSystemOnline,        kSystemStateReporter,
                                                       kSystemUser,     kSystemScreenDialog,  kSystemDefaultColour,
                                                       kSystemStrings,  kSystemFlow,          kSystemModeChange};
    EXPECT_EQ(std::vector<FrameworkSystemKind>(std::begin(kGlobalCreationOrder), std::end(kGlobalCreationOrder)),
              creation);
    EXPECT_EQ(std::vector<FrameworkSystemKind>(std::begin(kGlobalInitialiseOrder), std::end(kGlobalInitialiseOrder)),
              initialise);
    EXPECT_EQ(std::vector<FrameworkSystemKind>(std::begin(kGlobalDeletionOrder), std::end(kGlobalDeletionOrder)),
              deletion);
}

struct AllocCase {
    const char* label;
    FrameworkSystemKind kind;
    int32_t allocId;
};

void PrintTo(const AllocCase& c, std::ostream* os)
{
    *os << c.label;
}

class FrameworkSystemAllocIds : public ::testing::TestWithParam<AllocCase> {};

TEST_P(FrameworkSystemAllocIds, EachKindHasItsId)
{
    EXPECT_EQ(GetFrameworkSystemAllocId(GetParam().kind), GetParam().allocId);
}

INSTANTIATE_TEST_SUITE_P(
    FrameworkModes, FrameworkSystemAllocIds,
    ::testing::Values(AllocCase{"Boot", kSystemBoot, 2}, AllocCase{"Flow", kSystemFlow, 6},
                      AllocCase{"Strings", kSystemStrings, 15}, AllocCase{"DefaultColour", kSystemDefaultColour, 1},
                      AllocCase{"GameSave", kSystemGameSave, 5}, AllocCase{"StateReporter", kSystemStateReporter, 11},
                      AllocCase{"Online", kSystemOnline, 9}, AllocCase{"User", kSystemUser, 14},
                      AllocCase{"ScreenDialog", kSystemScreenDialog, 11}, AllocCase{"ModeChange", kSystemModeChange, 7},
                      AllocCase{"MainMenu", kSystemMainMenu, 8}, AllocCase{"FrontEnd", kSystemFrontEnd, 3},
                      AllocCase{"Game", kSystemGame, 4}, AllocCase{"OutsideTheTable", kFrameworkSystemKindCount, 0}),
    test_support::CaseNameFrom(&AllocCase::label));

TEST(FrameworkWorldPath, ComesFromTheSettingElsePackages)
{
    {
        ScopedSettingsStore store;
        EXPECT_STREQ(GetFrameworkWorldPath(), "packages");
    }
    {
        ScopedSettingsStore store({"frameworkworldpath=worlds\\front"});
        EXPECT_STREQ(GetFrameworkWorldPath(), "worlds\\front");
    }
}

} // namespace
