// Bad framework worlds and debug keys, mutated from fixed seeds: settings records missing,
// doubled or of the wrong class, boot-state nodes with and without a boot screen, worlds with
// more than 200 sectors or an empty main sector, and debug keys with odd values. Each boot
// ends with the framework's stack built, or with a message at the step that could not go on;
// nothing crashes.

#include "framework_world_session.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/world_mode.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/boot_load_state.h"
#include "framework/modes/boot_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::FrameworkNodeRecord;
using test_support::FrameworkSectorRecord;
using test_support::FrameworkWorldRecord;
namespace mode = korvex::framework::mode;

constexpr int kFuzzFrames = 600;

class QuickScreen : public BootLoadState {
public:
    explicit QuickScreen(CQWorldNode* node) : BootLoadState(node) {}
    void Setup(FrameworkSectorList*) override {}
    void OnPackageEvent(int, void*) override {}
    void Update() override
    {
        if ((stateFlags & kStateWaitForEnd) == 0 || (stateFlags & kStateEndRequested) != 0)
            active = 0;
    }
    void OnBegin() override { active = 1; }
    void OnEndRequested() override {}
};

// The debug keys of a seed: a few of the switches, some with odd values.
std::vector<std::string> KeysFor(uint32_t seed)
{
    std::mt19937 rng(seed * 7919u + 1u);
    const char* const keys[] = {"SkipBoot=1", "SkipFrontEnd=1", "DisableAchievements=1", "SkipPlayerCount=-3",
                                "SkipPlayerCount=99999999999", "ControlAllUsersFromOnePad", "DisableKick=0",
                                "SkipFrontEnd=", "ForceCursorRegions=yes"};
    std::vector<std::string> out;
    for (const char* key : keys)
        if (rng() % 3 == 0)
            out.push_back(key);
    return out;
}

std::vector<FrameworkWorldRecord> WorldsFor(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    FrameworkSectorRecord& boot = worlds[0].sectors[0];
    std::vector<FrameworkNodeRecord> nodes;
    for (const FrameworkNodeRecord& node : boot.nodes) {
        switch (rng() % 4) {
        case 0:  // missing
            break;
        case 1: {  // doubled
            nodes.push_back(node);
            FrameworkNodeRecord twin = node;
            twin.name += "Twin";
            nodes.push_back(twin);
            break;
        }
        case 2: {  // of another class
            FrameworkNodeRecord wrong = node;
            wrong.data.className = rng() % 2 == 0 ? "Framework_Menu_Mode" : "Framework_BootState";
            nodes.push_back(wrong);
            break;
        }
        default:
            nodes.push_back(node);
        }
    }
    boot.nodes = nodes;
    const int screens = int(rng() % 4);
    for (int i = 0; i < screens; ++i)
        boot.nodes.push_back(test_support::BootStateNode("Screen" + std::to_string(i), rng() % 2 == 0,
                                                         rng() % 3 == 0 ? "dummy" : "refpoint"));
    if (rng() % 3 == 0)
        boot.data.className = rng() % 2 == 0 ? "" : "Framework_Global_Mode";
    // Another world: many sectors, or an empty main sector.
    FrameworkWorldRecord& other = worlds[1 + rng() % (worlds.size() - 1)];
    if (rng() % 2 == 0) {
        const int extra = 190 + int(rng() % 70);
        for (int i = 0; i < extra; ++i) {
            FrameworkSectorRecord sector;
            sector.name = "S" + std::to_string(i);
            other.sectors.push_back(sector);
        }
    } else {
        other.sectors[0].nodes.clear();
        other.sectors[0].data.className.clear();
    }
    return worlds;
}

class FrameworkBootFuzz : public FrameworkWorldsTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    FrameworkBootFuzz() : FrameworkWorldsTest(KeysFor(GetParam())) {}
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedDebug_ = *GetFrameworkDebugSettings();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        savedProject_ = GetFrameworkProjectValues();
        savedDefaults_ = GetFrameworkDefaults();
        HashBehaviourKindTable();
        RegisterBehaviourClass<QuickScreen>("CQBehaviourRefPoint", 0);
        RegisterModeRows(FrameworkModeRows(), "FrameworkBootFuzz");
    }
    void TearDown() override
    {
        FrameworkWorldsTest::TearDown();
        *GetFrameworkDebugSettings() = savedDebug_;
        GetFrameworkProjectValues() = savedProject_;
        GetFrameworkDefaults() = savedDefaults_;
    }

    test_support::OwnBehaviourTable behaviours_{64};
    FrameworkDebugSettings savedDebug_{};
    FrameworkProjectValues savedProject_{};
    FrameworkDefaults savedDefaults_{};
};

TEST_P(FrameworkBootFuzz, EachBootEndsBuiltOrWithAMessageAtTheStepThatStopped)
{
    AddWorlds(WorldsFor(GetParam()));
    test_support::MessageCapture messages;
    ASSERT_NE(StartBootLoadMode(), nullptr);
    auto finished = [] {
        const BootSystem* boot = dynamic_cast<BootSystem*>(GetFrameworkSystem(kSystemBoot));
        return boot != nullptr && (boot->BootFlags() & BootSystem::kBootFinished) != 0;
    };
    RunUntil(finished, kFuzzFrames);
    if (finished()) {
        // Built: the Global, Menu and Transition modes are live, and on the stack in that order.
        ASSERT_NE(mode::Global::Live(), nullptr);
        ASSERT_NE(mode::Menu::Live(), nullptr);
        ASSERT_NE(mode::Transition::Live(), nullptr);
        EXPECT_TRUE(OnStack(mode::Global::Live()));
        const std::vector<std::string> names = StackNames();
        std::vector<std::string> core;
        for (const std::string& name : names)
            if (name == "Transition" || name == "Menu" || name == "Global")
                core.push_back(name);
        EXPECT_EQ(core, (std::vector<std::string>{"Transition", "Menu", "Global"}));
        return;
    }
    // Not built: some step said why.
    bool said = false;
    for (const std::string& line : messages.Messages())
        said = said || line.find("stopped loading") != std::string::npos ||
               line.rfind("ModeStackBuilder", 0) == 0 || line.rfind("BootSystem", 0) == 0;
    EXPECT_TRUE(said) << ::testing::PrintToString(StackNames()) << ::testing::PrintToString(messages.Messages());
}

INSTANTIATE_TEST_SUITE_P(Seeds, FrameworkBootFuzz, ::testing::Range(1u, 13u));

} // namespace
} // namespace resource_tests
