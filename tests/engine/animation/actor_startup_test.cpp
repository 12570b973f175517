// The library's start-up makes the lock, the light rings, the view records and the item lists
// in that order and, when a step fails, undoes exactly the steps before it, newest first;
// shutdown takes all four down in reverse. The real start-up leaves the registries empty, the
// CPU-skinning buffer cleared and the drawing installed.

#include "engine/animation/actor.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/item_lists.h"
#include "engine/animation/view_records.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
std::string g_failing;

int RecordStep(const char* name)
{
    g_calls.push_back(name);
    return g_failing == name ? 0 : 1;
}
int CreateLock() { return RecordStep("lock"); }
void DestroyLock() { g_calls.push_back("~lock"); }
int InitLights() { return RecordStep("lights"); }
void ShutdownLights() { g_calls.push_back("~lights"); }
int InitViews() { return RecordStep("views"); }
void ShutdownViews() { g_calls.push_back("~views"); }
int InitLists() { return RecordStep("lists"); }
void ShutdownLists() { g_calls.push_back("~lists"); }

constexpr ActorStartupSteps kRecorded = {CreateLock, DestroyLock,   InitLights, ShutdownLights,
                                         InitViews,  ShutdownViews, InitLists,  ShutdownLists};

struct StartupCase {
    const char* name;
    const char* failing;
    int result;
    std::vector<std::string> calls;
};
void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActorStartup : public ::testing::TestWithParam<StartupCase> {
protected:
    void SetUp() override
    {
        g_calls.clear();
        saved = bSetActorStartupSteps(&kRecorded);
    }
    void TearDown() override
    {
        bSetActorStartupSteps(&saved);
        g_failing.clear();
        g_calls.clear();
    }
    ActorStartupSteps saved{};
};

TEST_P(ActorStartup, AFailedStepUndoesTheStepsBeforeItNewestFirst)
{
    const StartupCase& c = GetParam();
    g_failing = c.failing;
    EXPECT_EQ(bInitActors(), c.result);
    EXPECT_EQ(g_calls, c.calls);
    if (c.result == 1) {
        g_calls.clear();
        bShutdownActors();
        const std::vector<std::string> down = {"~lists", "~views", "~lights", "~lock"};
        EXPECT_EQ(g_calls, down);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActorStartup,
    ::testing::Values(StartupCase{"all_steps", "", 1, {"lock", "lights", "views", "lists"}},
                      StartupCase{"lock_fails", "lock", 0, {"lock"}},
                      StartupCase{"lights_fail", "lights", 0, {"lock", "lights", "~lock"}},
                      StartupCase{"views_fail", "views", 0, {"lock", "lights", "views", "~lights", "~lock"}}),
    test_support::CaseNameFrom(&StartupCase::name));

TEST(ActorLibraryStartup, StartsWithEmptyRegistriesAndNoCpuSkinningBuffer)
{
    bSetCpuSkinningBuffer(reinterpret_cast<bdVertexBuffer*>(uintptr_t(0x40)));
    bBeginStencilShadows();
    ASSERT_EQ(bInitActors(), 1);
    EXPECT_EQ(bStencilShadowsOn(), 0) << "a pass left on is ended";
    EXPECT_NE(bActorLibraryLock(), nullptr);
    EXPECT_EQ(bGetCpuSkinningBuffer(), nullptr);
    EXPECT_EQ(bViewRecordCount(), 0);
    EXPECT_EQ(bItemListCount(), 0);
    EXPECT_EQ(bGetCurrentView(), nullptr);
    // The drawing is in the actor draw services while the library runs.
    ActorDrawServices services = bSetActorDrawServices(nullptr);
    bSetActorDrawServices(&services);
    EXPECT_NE(services.drawNodeTree(nullptr, nullptr, nullptr), 1) << "the node-mesh walk, not the default";
    bShutdownActors();
    EXPECT_EQ(bActorLibraryLock(), nullptr);
    services = bSetActorDrawServices(nullptr);
    bSetActorDrawServices(&services);
    EXPECT_EQ(services.drawNodeTree(nullptr, nullptr, nullptr), 1) << "the default is back";
}

} // namespace
