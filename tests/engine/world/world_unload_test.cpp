// Unloading a world as it leaves the real mode stack: the deletion event, the stage walk
// down with one deactivation before it, the packages let go unless the world keeps its
// reservations, the sectors and world objects gone and the viewports left unused.

#include "world_modes_fixture.h"

#include "engine/designer/action_context.h"
#include "engine/designer/stock_events.h"
#include "engine/world/sector.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

const char kRiggedHarbour[] =
    "world\n"
    "sector World\n"
    "node - dummy Quay 0 0 0\n"
    "sector Dock\n"
    "node - dummy Bollard 5 0 0\n"
    "node Bollard dummy Rope\n"
    "object Bell\n";

struct DeletedEvent {
    uint32_t type;
    CQMode_World* world;
    CQWorldNode* node;
};

class RecordingSink : public StockEventSink {
public:
    void Receive(const StockEventMessage& message, int) override
    {
        events.push_back({message.eventType, message.context != nullptr ? message.context->world : nullptr,
                          message.node});
    }
    std::vector<DeletedEvent> events;
};

// A world that records the stages it is unloaded through.
class StageWorld : public CQMode_World {
public:
    explicit StageWorld(uint32_t flags = 0) : CQMode_World(flags, "StageWorld") {}
    void OnUnloadStage(int stage) override { stages.push_back(stage); }
    std::vector<int> stages;
};

std::vector<int> AllUnloadStages()
{
    std::vector<int> stages;
    for (int stage = kWorldUnloadFirstStage; stage <= kWorldLastStage; ++stage)
        stages.push_back(stage);
    return stages;
}

class WorldUnload : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        previousSink_ = SetStockEventSink(&sink_);
        AddWorld("harbour", kRiggedHarbour);
        test_support::PackageWriter extra;
        extra.Add("notes", "STAB", BuildStringTable({{1, u"Note", "note"}}));
        loader_->files["harbourextra"] = extra.Build();
        test_support::BehaviourLog().clear();
    }
    void TearDown() override
    {
        SetStockEventSink(previousSink_);
        test_support::BehaviourLog().clear();
        WorldModesTest::TearDown();
    }
    // A world of the class, named, pushed and run until it runs; the test keeps a reference.
    StageWorld* LoadHarbour(uint32_t flags)
    {
        auto* world = new StageWorld(flags);
        world->SetWorldName("harbour", nullptr, 0);
        world->AddRef();
        EXPECT_EQ(modeStack_->QueuePushMode(nullptr, world, kModePushAbove, 0), 1);
        EXPECT_TRUE(RunUntil([&] { return world->LoadState() == kWorldLoadRunning; }));
        return world;
    }

    RecordingSink sink_;
    StockEventSink* previousSink_ = nullptr;
};

TEST_F(WorldUnload, ALoadedWorldGoesDownThroughEveryStageAndKeepsNothing)
{
    StageWorld* world = LoadHarbour(0);
    ASSERT_EQ(world->SectorCount(), 2u);
    ASSERT_NE(world->FindNamedObject(HashName("Bell")), nullptr);
    CQWorldNode* quay = world->FindNodeByName("Quay", nullptr);
    ASSERT_NE(quay, nullptr);
    ASSERT_EQ(quay->AddBehaviour(new test_support::LoggingBehaviour(quay, kBehaviourKindUser, "quay")), 1);
    world->EnableViewport(0);
    world->EnableViewport(1);
    ASSERT_NE(world->viewports[1].displayContext, nullptr);
    world->currentViewport = 1;
    test_support::BehaviourLog().clear();
    test_support::MessageCapture messages;

    Remove(world);
    EXPECT_FALSE(OnStack(world));
    ASSERT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.events[0].type, kStockEventWorldDeleted);
    EXPECT_EQ(sink_.events[0].world, world);
    EXPECT_EQ(sink_.events[0].node, nullptr);
    EXPECT_EQ(world->stages, AllUnloadStages());
    // One deactivation, after the first stage's reset and before every other.
    std::vector<std::string> expected = {"quay:OnStageReset -2", "quay:Deactivate"};
    for (int stage = kWorldUnloadFirstStage + 1; stage <= kWorldLastStage; ++stage)
        expected.push_back("quay:OnStageReset " + std::to_string(stage));
    const std::vector<std::string>& log = test_support::BehaviourLog();
    ASSERT_GE(log.size(), expected.size()) << testing::PrintToString(log);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
    EXPECT_EQ(std::count(log.begin(), log.end(), "quay:Deactivate"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "quay:Deleted"), 1) << "the node went with its sector";

    EXPECT_EQ(world->SectorCount(), 0u);
    EXPECT_EQ(world->firstSector, nullptr);
    EXPECT_EQ(world->FindNamedObject(HashName("Bell")), nullptr);
    EXPECT_EQ(world->currentViewport, 4);
    EXPECT_EQ(world->viewportMask, 0);
    for (const WorldViewport& viewport : world->viewports)
        EXPECT_EQ(viewport.displayContext, nullptr) << "the viewports' display contexts are let go";
    EXPECT_EQ(world->LoadState(), kWorldLoadWaiting) << "popped";
    EXPECT_EQ(world->reader.flags & kWorldReadUnloaded, kWorldReadUnloaded);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World: world \"harbour\" unloaded"), 1);
    EXPECT_EQ(world->Release(), 0);
}

TEST_F(WorldUnload, AWorldThatNeverLoadedOnlyTellsAndWalksItsStageHooks)
{
    auto* world = new StageWorld(0);
    world->SetWorldName("nowhere", nullptr, 0);
    world->AddRef();
    ASSERT_EQ(modeStack_->QueuePushMode(nullptr, world, kModePushAbove, 0), 1);
    ASSERT_TRUE(RunUntil([&] { return world->LoadState() == kWorldLoadStopped; }));
    Remove(world);
    EXPECT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(world->stages, AllUnloadStages());
    EXPECT_EQ(world->SectorCount(), 0u);
    EXPECT_EQ(world->currentViewport, 4);
    EXPECT_EQ(world->Release(), 0);
}

struct ReservationCase {
    const char* name;
    uint32_t flags;
    bool released;
};

void PrintTo(const ReservationCase& c, std::ostream* out)
{
    *out << c.name << " (flags 0x" << std::hex << c.flags << ")";
}

class WorldUnloadPackages : public WorldUnload, public ::testing::WithParamInterface<ReservationCase> {};

TEST_P(WorldUnloadPackages, ListedPackagesAreHandedBackUnlessTheWorldKeepsItsReservations)
{
    const ReservationCase& c = GetParam();
    AddWorld("harbour", std::string("world harbourextra\n") + (kRiggedHarbour + 6));
    StageWorld* world = LoadHarbour(c.flags);
    PackageRecord* listed = world->listedPackages[0];
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->state, kPackageLoaded);
    listed->flags &= ~kRecReleaseWhenUnused;
    // The flag survives the load only when set again after it.
    world->worldFlags = (world->worldFlags & ~kWorldClosing) | c.flags;

    Remove(world);
    EXPECT_EQ((listed->flags & kRecReleaseWhenUnused) != 0, c.released);
    EXPECT_EQ(world->Release(), 0);
    Pump(4);
}

INSTANTIATE_TEST_SUITE_P(Flags, WorldUnloadPackages,
                         ::testing::Values(ReservationCase{"handed_back", 0, true},
                                           ReservationCase{"world_keeps_its_reservations", kWorldClosing, false}),
                         test_support::CaseNameFrom(&ReservationCase::name));

} // namespace
} // namespace resource_tests
