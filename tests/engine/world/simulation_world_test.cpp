// A world file with a simulation node, written by the world writer in both encodings and run
// through the real mode stack: the world starts running, its simulation behaviour has made and
// configured a real physics world from the node's data, and each frame the world's simulated
// time grows by whole step lengths.

#include "world_modes_fixture.h"

#include "engine/core/application.h"
#include "engine/core/frame_loop.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/node_pools.h"
#include "support/simulation_data_writer.h"
#include "support/world_writer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace resource_tests {
namespace {

std::vector<uint8_t> LabFile(bool binary, const test_support::SimulationDataRecord& data)
{
    test_support::WorldWriter writer(binary);
    writer.Header().World({});
    test_support::NodeRecord physics;
    physics.kind = "simulation";
    physics.name = "Physics";
    physics.behaviourData = [data](test_support::DesignerDataWriter& out) {
        test_support::WriteSimulationData(out, data);
    };
    test_support::NodeRecord crate;
    crate.name = "Crate";
    physics.children = {crate};
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;  // in the active set: its passes run
    sector.nodes = {physics};
    writer.Sector(sector).End();
    return writer.Bytes();
}

class SimulationWorldFile : public WorldModesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        table_ = std::make_unique<test_support::OwnBehaviourTable>(16);
        behaviours_ = std::make_unique<test_support::BehaviourFixture>(16);
        RegisterSimulationBehaviour();
        HashBehaviourKindTable();
        savedStep_ = timedelta;
    }
    void TearDown() override
    {
        if (world_ != nullptr)
            Remove(world_);
        timedelta = savedStep_;
        behaviours_.reset();
        table_.reset();
        WorldModesTest::TearDown();
    }

    // The world system makes the node pools the physics world's collision tree comes from.
    test_support::ScopedNodePools pools_;
    std::unique_ptr<test_support::OwnBehaviourTable> table_;
    std::unique_ptr<test_support::BehaviourFixture> behaviours_;
    CQMode_World* world_ = nullptr;
    float savedStep_ = 0.0f;
};

TEST_P(SimulationWorldFile, RunsAndAdvancesItsWorldByWholeSteps)
{
    test_support::SimulationDataRecord data;
    data.simulationRate = 120.0f;
    data.adaptive = 0;
    data.type = 1;
    // Frames of 1/60 s from the start: the load's own frames step the world too.
    timedelta = 1.0f / 60.0f;
    AddWorldFile("lab", LabFile(GetParam(), data));
    world_ = OpenWorld(nullptr, 0, "lab", nullptr, kWorldOpenBootSetting);
    ASSERT_NE(world_, nullptr);
    ASSERT_TRUE(RunUntil([&] { return world_->LoadState() == kWorldLoadRunning; }));

    CQWorldNode* node = world_->FindNodeByHash(HashName("Physics"));
    ASSERT_NE(node, nullptr);
    auto* simulation = static_cast<CQBehaviourSimulation*>(node->GetBehaviour(kBehaviourKindSimulation));
    ASSERT_NE(simulation, nullptr);
    ASSERT_TRUE(simulation->IsA(CQBehaviourSimulation::GetTypeId()));
    const SimWorld& world = simulation->world;
    ASSERT_NE(world.block, nullptr) << "the node's data made a real world";
    EXPECT_EQ(world.owner, simulation);
    EXPECT_EQ(world.pairCapacity, data.bodies);
    EXPECT_EQ(world.stageFlags, 0x258u) << "world type 1";
    const float step = world.stepLength;
    EXPECT_FLOAT_EQ(step, 1.0f / 120.0f);
    EXPECT_EQ(world_->FindNodeByHash(HashName("Crate"))->FindSimulation(0), simulation)
        << "the node below lives in this simulation";

    // Frames of 1/60 s: the world's time grows by two steps a frame, never by a part of one.
    timedelta = 1.0f / 60.0f;
    const float start = world.time;
    EXPECT_EQ(world.accumulator, 0.0f);
    int frames = 0;
    ASSERT_TRUE(RunUntil([&] { return frames++ == 10; }, 20));
    const float grown = world.time - start;
    const long steps = std::lround(grown / step);
    EXPECT_GE(steps, 2) << "the simulation pass ran";
    float whole = start;
    for (long i = 0; i < steps; ++i)
        whole += step;
    EXPECT_EQ(world.time, whole) << steps << " whole steps";
    EXPECT_EQ(steps % 2, 0) << "two steps in each frame of 1/60 s";
    EXPECT_EQ(world.accumulator, 0.0f) << "no time left over";
    EXPECT_EQ(world.lastFrameTime, 1.0f / 60.0f);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SimulationWorldFile, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

} // namespace
} // namespace resource_tests
