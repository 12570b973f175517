// The framework worlds fixture as the modes meet it: each of the seven worlds loads into a
// framework mode through the real stack and package handler, its main sector carries its
// mode's settings class, the BootLoad world's settings nodes are found by class, and the
// stand-in transition answers a request with the cover message.

#include "framework_world_session.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::FrameworkWorldRecord;

class WorldTestMode : public FrameworkMode {
public:
    explicit WorldTestMode(const char* world) : FrameworkMode(0, "WorldTestMode")
    {
        SetWorldName(world, GetFrameworkWorldPath(), 0);
    }
};

struct WorldCase {
    const char* name;
    FrameworkWorldRecord (*make)();
    const char* world;
    const char* settingsClass;
};

void PrintTo(const WorldCase& c, std::ostream* os)
{
    *os << c.name;
}

const WorldCase kWorldCases[] = {
    {"BootLoad", &test_support::BootLoadWorld, "w_BootLoad", "Framework_BootLoad_Mode"},
    {"Global", &test_support::GlobalWorld, "w_Global", "Framework_Global_Mode"},
    {"Menu", &test_support::MenuWorld, "w_Menu", "Framework_Menu_Mode"},
    {"Transition", &test_support::TransitionWorld, "w_Transition", "Framework_Transition_Mode"},
    {"FrontEnd", &test_support::FrontEndWorld, "w_FrontEnd", "Framework_FrontEnd_Mode"},
    {"GameLevel", &test_support::GameLevelWorld, "w_GameLevel", "Framework_GameLevel_Mode"},
    {"GameCommon", &test_support::GameCommonWorld, "w_GameCommon", "Framework_Game_Mode"},
};

class FrameworkWorlds : public FrameworkWorldsTest, public ::testing::WithParamInterface<WorldCase> {};

TEST_P(FrameworkWorlds, LoadsIntoAReadyModeWhoseMainSectorCarriesItsSettings)
{
    const WorldCase& c = GetParam();
    AddWorlds({c.make()});
    auto* mode = new WorldTestMode(c.world);
    Push(mode);
    ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); })) << "load state " << mode->LoadState();
    EXPECT_TRUE(mode->IsActivated());
    ASSERT_EQ(mode->SectorCount(), 1u);
    CQSector* settings = mode->FindSettingsSector();
    ASSERT_EQ(settings, mode->MainSector());
    ASSERT_NE(settings->entityInstance, nullptr);
    EXPECT_EQ(settings->entityInstance->typeHash, HashName(c.settingsClass));
    EXPECT_TRUE(settings->entityInstance->IsKindOf(kFrameworkBaseModeClass));
}

INSTANTIATE_TEST_SUITE_P(Seven, FrameworkWorlds, ::testing::ValuesIn(kWorldCases),
                         test_support::CaseNameFrom(&WorldCase::name));

TEST_F(FrameworkWorldsTest, BootLoadWorldCarriesItsSettingsNodesAndBootStates)
{
    FrameworkWorldRecord boot = test_support::BootLoadWorld();
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Ident", false));
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Warnings", true));
    test_support::DesignerValue kind;
    kind.key = test_support::kBootTransitionKindKey;
    kind.type = kPropEnum;
    kind.intValue = 2;
    boot.sectors[0].data.values.push_back(kind);
    AddWorlds({boot});
    auto* mode = new WorldTestMode("w_BootLoad");
    Push(mode);
    ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); }));
    CQSector* main = mode->MainSector();
    for (const char* name : {"Framework_ProjectSettings", "Framework_DefaultSettings", "Framework_DebugSettings"}) {
        CQWorldNode* node = FindNodeInSubtree(main, nullptr, HashName(name), 0, 1);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->EntityInstance()->typeHash, HashName(name));
    }
    CQWorldNode* first = FindNodeInSubtree(main, nullptr, HashName("Framework_BootState"), 0, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->NameHashField(), HashName("Ident"));
    CQWorldNode* second = main->FindNodeByHash(HashName("Warnings"));
    ASSERT_NE(second, nullptr);
    // The flag for building the stack is the record's first byte.
    EXPECT_EQ(first->EntityInstance()->Attributes()[0], 0);
    EXPECT_EQ(second->EntityInstance()->Attributes()[0], 1);
}

TEST_F(FrameworkWorldsTest, CoverResponderAnswersEachRequestOnTheSameSource)
{
    test_support::TransitionCoverResponder responder;
    EXPECT_FALSE(responder.Attach()) << "no sources yet";
    CreateFrameworkEventSources();
    ASSERT_TRUE(responder.Attach());

    struct Seen {
        int covered = 0;
    } seen;
    CMessageDispatcher listener(1, nullptr, 0);
    listener.AddHandler(
        TransitionCoveredMessage::TypeId(),
        [](const Delegate* m, void* context) {
            EXPECT_EQ(static_cast<const TransitionCoveredMessage*>(m)->transition, nullptr);
            ++static_cast<Seen*>(context)->covered;
        },
        &seen);
    AddFrameworkEventListener(EventSourceTransitions, &listener, 0);
    SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(3, 0, 0));
    SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(0, 0, 0));
    EXPECT_EQ(seen.covered, 2);
    EXPECT_EQ(responder.Requests(), (std::vector<int32_t>{3, 0}));

    responder.Detach();
    SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(1, 0, 0));
    EXPECT_EQ(seen.covered, 2);
    RemoveFrameworkEventListener(EventSourceTransitions, &listener);
}

TEST(FrameworkWorldFiles, PackagesAreWrittenUnderTheNamesTheWorldsAskFor)
{
    test_support::TempFolder folder;
    const std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    ASSERT_TRUE(test_support::WriteFrameworkWorldPackages(worlds, folder.Path(), true));
    const auto packages = test_support::FrameworkWorldPackages(worlds, "", true);
    ASSERT_EQ(packages.size(), 14u);
    for (const char* world : {"w_bootload", "w_global", "w_menu", "w_transition", "w_frontend", "w_gamelevel",
                              "w_gamecommon"}) {
        for (const char* suffix : {"_zvtm", "_refm"}) {
            const std::string name = std::string(world) + suffix;
            ASSERT_EQ(packages.count(name), 1u) << name;
            const test_support::Bytes& bytes = packages.at(name);
            EXPECT_EQ(test_support::ReadFileBytes(folder.File(name + ".pc")), std::string(bytes.begin(), bytes.end()))
                << name;
        }
    }
    // Under a folder the names carry it, as the framework world path gives it.
    const auto inFolder = test_support::FrameworkWorldPackages({test_support::MenuWorld()}, "packages", false);
    EXPECT_EQ(inFolder.count("packages\\w_menu_zvtm"), 1u);
    EXPECT_EQ(inFolder.count("packages\\w_menu_refm"), 1u);
}

} // namespace
} // namespace resource_tests
