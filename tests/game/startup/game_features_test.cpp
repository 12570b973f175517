// The game's feature tables: every named feature found under the game's module key by the
// hash of its name, made with its parameters; the tables' order; tables out of order, with a
// repeated hash or without their empty record refused with a message and nothing registered;
// the user action without a user.

#include "game/startup/game_features.h"

#include "engine/core/video_manager.h"
#include "engine/registry/property_ref.h"
#include "framework/base/framework_events.h"
#include "framework/registration/framework_registration.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/registration_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <string>

namespace {

constexpr uint32_t kGameModule = 0x0BBDE358;

// The registries of the test's own, when none exists yet.
class GameFeaturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        owns_ = FeatureActionRegistry() == nullptr;
        if (owns_)
            CreateFeatureRegistries();
        else
            GTEST_SKIP() << "another scope holds the feature registries";
    }
    void TearDown() override
    {
        if (owns_)
            DeleteFeatureRegistries();
    }

private:
    bool owns_ = false;
};

struct NamedFeature {
    const char* name;
    uint32_t parameterCount;
};

void PrintTo(const NamedFeature& c, std::ostream* os)
{
    *os << c.name;
}

const NamedFeature kNamedFeatures[] = {
    {"faWendral_MenuPage_ScreenSize_ApplyCustomViewport", 0},
    {"faWendral_MenuPage_ScreenSize_SaveNewSettings", 0},
    {"faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration", 0},
    {"faWendral_ForceActiveInGame", 1},
    {"faWendralStopVideoGroup", 2},
    {"faTrickListDisableAllBut", 2},
    {"faChangeWallSpecificities", 6},
    {"faSetWallBouncingCoef", 2},
    {"faPlayerDetachFromGlueWall", 1},
    {"faSpawnPlayer", 1},
    {"faNotifyPlayerDeath", 1},
    {"faDesactiveAIPlayer", 1},
    {"faIgnoreWalllCollisionTriggerActive", 2},
    {"faWendralMoveToPosition", 5},
    {"faWendralMoveToPositionOffset", 5},
    {"faWendralRotateToAngle", 6},
    {"faWendralRotateToAngleOffset", 6},
    {"faWendralShake", 7},
    {"faWendralUpdateMovements", 1},
    {"faWendralForceMovementToStop", 2},
    {"faWendralPauseMovement", 3},
    {"faWendralMaterialAlterAlpha", 7},
    {"faWendralMaterialTranslateUV", 9},
    {"faWendralMaterialUpdate", 1},
    {"faWendralMaterialStop", 2},
    {"faWendralMaterialPause", 3},
    {"faWendralPlaySoundEmitter", 1},
    {"faWendralPlaySoundEmitterPositional", 2},
    {"faWendralPlaySoundPositional", 3},
    {"faWendralStartSoundEmitterPositional", 3},
    {"faWendralStartSoundPositional", 8},
    {"faWendralStopSoundEmitter", 2},
    {"faWendralStopSound", 1},
    {"faWendral_MenuPage_ModeFree_RetryCurrentLevel", 0},
    {"faWendral_MenuPage_ModeFree_ExitToModeFree", 0},
    {"faWendral_MenuPage_ModeFree_RequestNextLevel", 0},
};

class GameFeatureFound : public GameFeaturesTest, public ::testing::WithParamInterface<NamedFeature> {};

TEST_P(GameFeatureFound, UnderTheGamesKeyByTheHashOfItsName)
{
    ASSERT_TRUE(RegisterGameFeatureTables());
    const uint32_t hash = HashName(GetParam().name);
    const FeatureTableEntry* entry = FindFeatureAction(hash, kGameModule);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, GetParam().name);
    EXPECT_EQ(entry->nameHash, hash);
    EXPECT_EQ(FindFeatureAction(hash, 0), entry) << "a search of every module finds it too";
    EXPECT_EQ(FindFeatureFunction(hash, kGameModule), nullptr) << "it is an action, not a test";
    ASSERT_NE(entry->create, nullptr);
    ASSERT_NE(entry->execute, nullptr);
    CQFunctionActionParms* instance = entry->create(nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetName(), GetParam().name);
    uint32_t count = 0;
    PropertyRef ref = PropertyRef::Init();
    // The position is the caller's to advance.
    for (uint32_t position = 0;; ++position) {
        uint32_t index = position;
        if (instance->GetPropertyAt(&index, &ref) == 0)
            break;
        ++count;
    }
    EXPECT_EQ(count, GetParam().parameterCount);
    delete instance;
}

INSTANTIATE_TEST_SUITE_P(GameFeatures, GameFeatureFound, ::testing::ValuesIn(kNamedFeatures),
                         test_support::CaseNameFrom(&NamedFeature::name));

TEST_F(GameFeaturesTest, TablesAreSortedBehindAnEmptyRecord)
{
    uint32_t actions = 0;
    const FeatureTableEntry* table = GameFeatureActions(&actions);
    EXPECT_EQ(actions, uint32_t(std::size(kNamedFeatures)) + 1);
    EXPECT_EQ(table[0].nameHash, 0u);
    EXPECT_EQ(table[0].execute, nullptr);
    for (uint32_t i = 2; i < actions; ++i)
        EXPECT_LT(table[i - 1].nameHash, table[i].nameHash) << i;
    for (uint32_t i = 1; i < actions; ++i)
        EXPECT_EQ(table[i].nameHash, HashName(table[i].name)) << table[i].name;
    uint32_t functions = 0;
    const FeatureTableEntry* tests = GameFeatureFunctions(&functions);
    ASSERT_EQ(functions, 5u) << "the empty record, the three movement tests and the phase test";
    EXPECT_EQ(tests[0].nameHash, 0u);
    const char* const names[] = {"ffWendralMovementIsMovingTo", "ffWendralMovementIsRotating",
                                 "ffWendralMovementIsShaking", "ffTrickTestPhase"};
    for (uint32_t i = 1; i < functions; ++i) {
        EXPECT_STREQ(tests[i].name, names[i - 1]);
        EXPECT_EQ(tests[i].nameHash, HashName(names[i - 1])) << names[i - 1];
    }
}

// The phase test is a feature function with its node, id, value and comparison.
TEST_F(GameFeaturesTest, ThePhaseTestIsAFunctionWithFourParameters)
{
    ASSERT_TRUE(RegisterGameFeatureTables());
    const uint32_t hash = HashName("ffTrickTestPhase");
    const FeatureTableEntry* entry = FindFeatureFunction(hash, kGameModule);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(FindFeatureAction(hash, kGameModule), nullptr);
    CQFunctionActionParms* instance = entry->create(nullptr);
    ASSERT_NE(instance, nullptr);
    for (const char* key : {"node", "trickid", "value", "comparison"}) {
        PropertyRef ref = PropertyRef::Init();
        EXPECT_NE(instance->FindProperty(HashName(key), &ref), 0) << key;
    }
    delete instance;
}

TEST_F(GameFeaturesTest, TheUserParameterIsFoundByName)
{
    CQFunctionActionParms* instance = faWendral_ForceActiveInGame::Create(nullptr);
    ASSERT_NE(instance, nullptr);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_NE(instance->FindProperty(HashName("user"), &ref), 0);
    *static_cast<int32_t*>(ref.address) = 3;
    EXPECT_EQ(static_cast<faWendral_ForceActiveInGame*>(instance)->params.user, 3);
    delete instance;
}

// Without a user system there is no local user to make active.
TEST_F(GameFeaturesTest, ForceActiveWithoutTheUserSaysSo)
{
    auto* instance = static_cast<faWendral_ForceActiveInGame*>(faWendral_ForceActiveInGame::Create(nullptr));
    ASSERT_NE(instance, nullptr);
    instance->params.user = 2;
    test_support::MessageCapture messages;
    EXPECT_EQ(ExecuteForceActiveInGame(instance), 0);
    EXPECT_EQ(messages.CountStartingWith("faWendral_ForceActiveInGame: no local user 2"), 1);
    delete instance;
}

int DoNothing(CQFunctionActionParms*)
{
    return 0;
}

struct BadTableCase {
    const char* name;
    FeatureTableEntry records[4];
    uint32_t count;
    const char* message;  // what the message says
};

void PrintTo(const BadTableCase& c, std::ostream* os)
{
    *os << c.name;
}

const BadTableCase kBadTables[] = {
    {"OutOfOrder",
     {{nullptr, 0, nullptr, ""}, {DoNothing, 0x20, nullptr, "b"}, {DoNothing, 0x10, nullptr, "a"}, {}},
     3,
     "is out of order"},
    {"RepeatedHash",
     {{nullptr, 0, nullptr, ""}, {DoNothing, 0x10, nullptr, "a"}, {DoNothing, 0x10, nullptr, "b"}, {}},
     3,
     "repeats the hash before it"},
    {"SignedOrderIsNotUnsigned",
     {{nullptr, 0, nullptr, ""}, {DoNothing, 0x80000000u, nullptr, "high"}, {DoNothing, 0x1, nullptr, "low"}, {}},
     3,
     "is out of order"},
    {"LaterRecordOutOfOrder",
     {{nullptr, 0, nullptr, ""}, {DoNothing, 0x1, nullptr, "a"}, {DoNothing, 0x5, nullptr, "c"},
      {DoNothing, 0x3, nullptr, "b"}},
     4,
     "is out of order"},
    {"NoEmptyRecord", {{DoNothing, 0x10, nullptr, "a"}, {DoNothing, 0x20, nullptr, "b"}, {}, {}}, 2, "record 0"},
    {"NoRecords", {{}, {}, {}, {}}, 0, "without its empty record"},
};

class BadFeatureTable : public GameFeaturesTest, public ::testing::WithParamInterface<BadTableCase> {};

TEST_P(BadFeatureTable, FailsRegistrationWithAMessageAndRegistersNothing)
{
    static const FeatureTableEntry kEmpty[] = {{nullptr, 0, nullptr, ""}};
    constexpr uint32_t kKey = 0x00C0FFEE;
    const BadTableCase& c = GetParam();
    for (bool asActions : {true, false}) {
        SCOPED_TRACE(asActions ? "actions" : "functions");
        test_support::MessageCapture messages;
        const bool registered =
            asActions ? RegisterCheckedFeatureTables(kKey, c.records, c.count, kEmpty, 1, "TestModule")
                      : RegisterCheckedFeatureTables(kKey, kEmpty, 1, c.records, c.count, "TestModule");
        EXPECT_FALSE(registered);
        EXPECT_EQ(messages.CountStartingWith("TestModule:"), 1);
        std::string all;
        for (const std::string& message : messages.Messages())
            all += message;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        EXPECT_EQ(FindFeatureAction(0x10, kKey), nullptr);
        EXPECT_EQ(FindFeatureFunction(0x10, kKey), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(GameFeatures, BadFeatureTable, ::testing::ValuesIn(kBadTables),
                         test_support::CaseNameFrom(&BadTableCase::name));

// A good table under another key registers both tables.
TEST_F(GameFeaturesTest, AGoodTableRegistersBothKinds)
{
    static const FeatureTableEntry kActions[] = {{nullptr, 0, nullptr, ""}, {DoNothing, 0x10, nullptr, "a"}};
    static const FeatureTableEntry kFunctions[] = {{nullptr, 0, nullptr, ""}, {DoNothing, 0x30, nullptr, "t"}};
    EXPECT_TRUE(RegisterCheckedFeatureTables(0x00C0FFEE, kActions, 2, kFunctions, 2, "TestModule"));
    EXPECT_EQ(FindFeatureAction(0x10, 0x00C0FFEE), &kActions[1]);
    EXPECT_EQ(FindFeatureFunction(0x30, 0x00C0FFEE), &kFunctions[1]);
}

// The group is found by the exact hash of the name the designer gave; stopping it clears its
// pauses. Another spelling stops nothing, and without a manager the action says so.
TEST_F(GameFeaturesTest, StopVideoGroupStopsTheNamedGroupOfTheVideoManager)
{
    CQVideoManager manager;
    CQVideoManager* saved = g_videoManager;
    g_videoManager = &manager;
    ASSERT_NE(manager.PushVideoStreamGroup("Intro", 0.0f, 0), nullptr);
    ASSERT_EQ(manager.PauseByName("Intro"), 1);
    auto* instance = static_cast<faWendralStopVideoGroup*>(faWendralStopVideoGroup::Create(nullptr));
    ASSERT_NE(instance, nullptr);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_NE(instance->FindProperty(HashName("fadetime"), &ref), 0);
    *static_cast<float*>(ref.address) = 0.5f;
    strncpy(instance->params.group, "intro", sizeof instance->params.group);
    EXPECT_EQ(ExecuteStopVideoGroup(instance), 0);
    EXPECT_EQ(manager.FindGroup(HashNameExact("Intro"))->pauseCount, 1) << "names are case-sensitive";
    // A name filling its whole field, with no terminator inside it, is read to the field's end.
    memset(instance->params.group, 'x', sizeof instance->params.group);
    EXPECT_EQ(ExecuteStopVideoGroup(instance), 0);
    strncpy(instance->params.group, "Intro", sizeof instance->params.group);
    EXPECT_EQ(ExecuteStopVideoGroup(instance), 0);
    EXPECT_EQ(manager.FindGroup(HashNameExact("Intro"))->pauseCount, 0);
    g_videoManager = nullptr;
    test_support::MessageCapture messages;
    EXPECT_EQ(ExecuteStopVideoGroup(instance), 0);
    EXPECT_EQ(messages.CountStartingWith("faWendralStopVideoGroup: no video manager"), 1);
    g_videoManager = saved;
    delete instance;
}

// With the framework's users made, the action makes the local user of the index take part:
// it joins the user manager's active users with its engaged bit, once however often it runs.
TEST(GameFeatureForceActive, TheLocalUserOfTheIndexBecomesActive)
{
    test_support::EnsureMemorySystem();
    test_support::OwnRegistrationState registration;
    CreateFrameworkEventSources();
    RegisterRefCountedRows(FrameworkUserRows(), "GameFeatureForceActive");
    RegisterRefCountedRows(ControllerAndCursorRows(0), "GameFeatureForceActive");
    auto* system = static_cast<UserSystem*>(CreateUserSystem(nullptr));
    ASSERT_NE(system, nullptr);
    system->Initialise(nullptr, nullptr);
    ASSERT_NE(system->Manager(), nullptr);
    ASSERT_EQ(system->Manager()->LocalUsers().Count(), 4u);
    EXPECT_EQ(system->Manager()->ActiveUsers().Count(), 0u);

    auto* instance = static_cast<faWendral_ForceActiveInGame*>(faWendral_ForceActiveInGame::Create(nullptr));
    ASSERT_NE(instance, nullptr);
    instance->params.user = 2;
    EXPECT_EQ(ExecuteForceActiveInGame(instance), 0);
    EXPECT_EQ(ExecuteForceActiveInGame(instance), 0);
    const UserList& active = system->Manager()->ActiveUsers();
    ASSERT_EQ(active.Count(), 1u);
    EXPECT_EQ(active[0], system->Manager()->LocalUsers()[2]);
    EXPECT_TRUE(active[0]->HasFlag(CUser::kFlagEngaged));
    test_support::MessageCapture messages;
    instance->params.user = 4;
    EXPECT_EQ(ExecuteForceActiveInGame(instance), 0);
    EXPECT_EQ(messages.CountStartingWith("faWendral_ForceActiveInGame: no local user 4"), 1);
    EXPECT_EQ(active.Count(), 1u);
    delete instance;
    delete system;
    DestroyFrameworkEventSources();
}

} // namespace
