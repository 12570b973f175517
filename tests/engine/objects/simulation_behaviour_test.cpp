// The simulation behaviour: how it configures its real world from designer data and creation
// records, how a copy's world is made, and the update it runs each frame: the step limit, the
// application's time scale and the adaptive substeps, seen in the world's own fields.

#include "engine/objects/simulation_behaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/frame_loop.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/node_pools.h"
#include "support/simulation_data_writer.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::OwnBehaviourTable;
using test_support::TestWorld;

constexpr float kScale = 2.0f;

// The designer values of one simulation, in the order they are stored.
struct SimulationData : test_support::SimulationDataRecord {
    void Write(DesignerDataWriter& w) const { test_support::WriteSimulationData(w, *this); }
};

class SimulationTest : public testing::Test {
protected:
    SimulationTest() : fixture_(64)
    {
        app_.unitScale = kScale;
        savedApp_ = g_application;
        g_application = &app_;
        savedStep_ = timedelta;
    }
    ~SimulationTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        timedelta = savedStep_;
        g_application = savedApp_;
    }

    CQBehaviourSimulation* Attach()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        nodes_.push_back(node);
        auto* simulation = new CQBehaviourSimulation(node);
        node->AddBehaviour(simulation);
        return simulation;
    }
    CQBehaviourSimulation* Read(const SimulationData& data, bool binary = true)
    {
        DesignerDataWriter w(binary);
        data.Write(w);
        bytes_.push_back(w.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        CQBehaviourSimulation* simulation = Attach();
        simulation->ReadData(&world_);
        return simulation;
    }

    // Worlds make their collision tree from the node pools.
    test_support::ScopedNodePools pools_;
    BehaviourFixture fixture_;
    CQApplication app_;
    CQApplication* savedApp_ = nullptr;
    float savedStep_ = 0.0f;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(SimulationTest, DesignerDataConfiguresTheWorldInOrder)
{
    SimulationData data;
    data.solverScale = 1.5f;
    data.rest = 0.75f;
    data.restSnapshots = 1;
    for (bool binary : {true, false}) {
        CQBehaviourSimulation* simulation = Read(data, binary);
        const SimWorld& world = simulation->world;
        ASSERT_NE(world.block, nullptr) << "a real world was made";
        // Created: 100 pairs, flags 0x400 with contact mode 0 (0x40) and neither pair switch
        // (0x4 | 0x8), in the behaviour's own storage; the two counts as the data orders them.
        EXPECT_EQ(world.pairCapacity, 100);
        EXPECT_EQ(world.createFlags, 0x80000000u | 0x400u | 0x40u | 0x4u | 0x8u);
        EXPECT_EQ(world.contactCapacity, 40);
        EXPECT_EQ(world.jointCapacity, 2);
        EXPECT_EQ(world.lastArgument, 77);
        EXPECT_EQ(world.solverRowCapacity, 12) << "6 x the two contacts";
        EXPECT_EQ(world.solverRows, 12);
        // Parameters: world type 3, the unit scale, the value and a step of 1/60.
        EXPECT_EQ(world.stageFlags, 0x3d9u);
        EXPECT_EQ(world.unitScale, kScale);
        EXPECT_EQ(world.baseValue, 0.25f);
        EXPECT_FLOAT_EQ(world.stepLength, 1.0f / 60.0f);
        EXPECT_EQ(world.jointStiffnessRate, 800.0f) << "a step of 1/60 is past every bound";
        // Gravity, scaled.
        EXPECT_EQ(world.gravity.x, 0.0f);
        EXPECT_EQ(world.gravity.y, -9.0f * kScale);
        EXPECT_EQ(world.gravity.z, 1.0f * kScale);
        // Rest thresholds: a, b, c, d squared, the delay, the drift squared and the tolerance;
        // a, c and the drift scaled.
        EXPECT_EQ(world.restLinearSquared, (1.0f * kScale) * (1.0f * kScale));
        EXPECT_EQ(world.restAngularSquared, 4.0f);
        EXPECT_EQ(world.restLinearAccelerationSquared, (3.0f * kScale) * (3.0f * kScale));
        EXPECT_EQ(world.restAngularAccelerationSquared, 16.0f);
        EXPECT_EQ(world.restDelay, 5.0f);
        EXPECT_EQ(world.restDistanceSquared, (6.0f * kScale) * (6.0f * kScale));
        EXPECT_EQ(world.restAngleLimit, 7.0f);
        EXPECT_EQ(world.contactStiffness, 2000.0f * 1.5f) << "the stiffness the parameters set, scaled";

        EXPECT_EQ(world.maximumLinearSpeed, 0.5f * kScale);
        EXPECT_EQ(world.maximumAngularSpeed, 0.25f);
        EXPECT_EQ(world.mediumViscosity, 0.75f);
        EXPECT_EQ(world.flags & 0x200u, 0u);
        EXPECT_NE(world.flags & 0x100000u, 0u);
        EXPECT_EQ(world.flags & 0x200000u, 0u);
        EXPECT_NE(world.collisionOptions & 0x10u, 0u) << "set when the stored switch is 0";
        EXPECT_EQ(world.owner, simulation);
        EXPECT_FLOAT_EQ(simulation->maximumStep, 1.0f / 15.0f);
        EXPECT_EQ(simulation->adaptiveSubsteps, 1);
        EXPECT_EQ(world_.LoadState(), 0);
    }
}

struct ConfigCase {
    const char* name;
    int32_t contactMode, with10, with20;
    int32_t iterations, rows, contacts;
    int32_t solverPresent, solverStored;
    int32_t unscaled;
    int32_t secondWord;
    float rest;
    uint32_t flags;  // as created
    int32_t expectedRows;
    int32_t solverMode;
    uint32_t flagsAfter;  // the world's flags once configured (world type 3 starts them at 0)
};
void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}
class SimulationConfig : public SimulationTest, public testing::WithParamInterface<ConfigCase> {};

TEST_P(SimulationConfig, FlagsRowsAndSolverMode)
{
    const ConfigCase& c = GetParam();
    SimulationData data;
    data.contactMode = c.contactMode;
    data.with10 = c.with10;
    data.with20 = c.with20;
    data.iterations = c.iterations;
    data.rows = c.rows;
    data.contacts = c.contacts;
    data.solverPresent = c.solverPresent;
    data.solverStored = c.solverStored;
    data.unscaled = c.unscaled;
    data.secondWord = c.secondWord;
    data.rest = c.rest;
    data.e = 0.0f;
    CQBehaviourSimulation* simulation = Read(data);
    EXPECT_EQ(simulation->world.createFlags, c.flags | 0x80000000u);
    EXPECT_EQ(simulation->world.solverRowCapacity, c.expectedRows);
    EXPECT_EQ(simulation->world.solverRows, (c.expectedRows + 3) / 4 * 4) << "rounded up to a multiple of 4";
    EXPECT_EQ(simulation->world.planeLock, c.solverMode);
    EXPECT_EQ(simulation->world.flags, c.flagsAfter);
    EXPECT_EQ((simulation->world.collisionOptions & 0x10u) != 0, c.secondWord == 0);
    // Unscaled keeps a, c and f as stored.
    const float a = c.unscaled != 0 ? 1.0f : kScale;
    EXPECT_EQ(simulation->world.restLinearSquared, a * a);
    // With the stream fully read nothing is left over and the world runs on.
    EXPECT_EQ(world_.LoadState(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulationConfig,
    testing::Values(
        // contactMode, 10, 20, iterations, rows, contacts, solver?, stored, unscaled, second, rest
        ConfigCase{"IterationsFromTwoContacts", 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.0f, 0x44C, 12, 0, 0},
        ConfigCase{"OneContactGivesTheFloor", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.0f, 0x48C, 10, 0, 0},
        ConfigCase{"Flag10DropsTheFloor", 2, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1.0f, 0x41C, 6, 3, 0},
        ConfigCase{"BothPairFlags", 2, 1, 1, 3, 0, 50, 1, 1, 0, 0, 1.0f, 0x430, 18, 2, 0},
        ConfigCase{"RowsAsStored", 0, 0, 1, 0, 25, 1, 1, 2, 1, 0, 1.0f, 0x46C, 25, 1, 0x200000},
        ConfigCase{"NegativeIterationsTakeContacts", 0, 0, 0, -2, -1, 4, 1, 7, 0, 0, 0.0f, 0x44C, 24, 0, 0x200}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST_F(SimulationTest, CreationRecordWordsMakeTheWorld)
{
    CQBehaviourSimulation* simulation = Attach();
    SimulationCreationRecord record;
    record.lastArgument = 9;
    record.contactCapacity = 30;
    record.bodyCapacity = 64;
    record.stepRate = 50;
    simulation->ReadEntityData(&record, 0);
    const SimWorld& world = simulation->world;
    ASSERT_NE(world.block, nullptr);
    EXPECT_EQ(world.pairCapacity, 64);
    EXPECT_EQ(world.createFlags, 0x80000000u | 0x40Cu);
    EXPECT_EQ(world.jointCapacity, 30);
    EXPECT_EQ(world.solverRowCapacity, -1);
    // Automatic rows with 0x4 | 0x8: 6 x 30 joints + 64 pairs, at most 200.
    EXPECT_EQ(world.solverRows, 200);
    EXPECT_EQ(world.lastArgument, 9);
    EXPECT_EQ(world.unitScale, kScale);
    EXPECT_EQ(world.baseValue, 1.0f);
    EXPECT_FLOAT_EQ(world.stepLength, 1.0f / 50.0f);
    EXPECT_EQ(simulation->world.flags, 0x108000u) << "world type 1 starts the flags at 0";
    EXPECT_EQ(simulation->world.stageFlags, 0x258u);
    EXPECT_EQ(simulation->world.contactCapacity, 16);
    EXPECT_EQ(simulation->world.owner, simulation);
    EXPECT_EQ(simulation->maximumStep, kSimulationDefaultMaximumStep);
    EXPECT_EQ(simulation->adaptiveSubsteps, 0);
}

TEST_F(SimulationTest, CopyMakesItsOwnWorldLikeTheSource)
{
    SimulationData data;
    data.rows = 33;
    data.solverPresent = 1;
    data.solverStored = 1;
    CQBehaviourSimulation* source = Read(data);
    CQBehaviourSimulation* copy = Attach();
    source->CopyTo(copy, sector_, copy->node, nullptr);
    const SimWorld& to = copy->world;
    ASSERT_NE(to.block, nullptr);
    EXPECT_EQ(to.pairCapacity, 100);
    EXPECT_EQ(to.contactCapacity, 40);
    EXPECT_EQ(to.jointCapacity, 2);
    EXPECT_EQ(to.solverRowCapacity, 33);
    EXPECT_EQ(to.solverRows, 36);
    EXPECT_EQ(to.lastArgument, 77);
    EXPECT_EQ(to.gravity.y, -9.0f * kScale);
    EXPECT_EQ(to.gravity.z, 1.0f * kScale);
    EXPECT_EQ(copy->world.planeLock, 2);
    EXPECT_EQ(copy->world.maximumLinearSpeed, source->world.maximumLinearSpeed);
    EXPECT_EQ(copy->world.restAngleLimit, source->world.restAngleLimit);
    EXPECT_EQ(copy->world.jointStiffnessRate, source->world.jointStiffnessRate);
    EXPECT_NE(copy->world.block, source->world.block) << "a world of its own";
    EXPECT_EQ(copy->world.createFlags, source->world.createFlags);
    EXPECT_EQ(copy->world.stepLength, source->world.stepLength);
    EXPECT_EQ(copy->world.owner, copy);
    EXPECT_EQ(copy->maximumStep, source->maximumStep);
}

TEST_F(SimulationTest, DestructionAndReadingAgainGiveTheBlockBack)
{
    CQBehaviourSimulation* simulation = Attach();
    test_support::EnsureMemorySystem();
    test_support::ScopedHeap heap(4u << 20, true, 0);
    const uint32_t before = bkGetHeapFreeSize(nullptr, heap.get(), 16, 0);
    test_support::RedirectDefaultHeap redirect(heap.get());
    SimulationCreationRecord record;
    record.contactCapacity = 8;
    record.bodyCapacity = 32;
    record.stepRate = 120;
    simulation->ReadEntityData(&record, 0);
    ASSERT_NE(simulation->world.block, nullptr);
    const uint32_t holding = bkGetHeapFreeSize(nullptr, heap.get(), 16, 0);
    EXPECT_LT(holding, before);
    simulation->ReadEntityData(&record, 0);
    EXPECT_EQ(bkGetHeapFreeSize(nullptr, heap.get(), 16, 0), holding) << "the first block was let go";
    simulation->node->Behaviours().Remove(simulation);
    delete simulation;
    EXPECT_EQ(bkGetHeapFreeSize(nullptr, heap.get(), 16, 0), before);
}

struct StepCase {
    const char* name;
    float frame;        // timedelta
    float maximumStep;
    bool timeScaleOn;
    float timeScale;
    int32_t adaptive;
    float worldStep;
    float expectedDt;
    float stepSizeDuring;
    int substeps;
};
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}
class SimulationStep : public SimulationTest, public testing::WithParamInterface<StepCase> {};

// The step length of each substep the world ran.
std::vector<float> g_substepLengths;

TEST_P(SimulationStep, LimitsAndFitsTheFrameStep)
{
    const StepCase& c = GetParam();
    CQBehaviourSimulation* simulation = Attach();
    SimulationCreationRecord record;
    record.contactCapacity = 8;
    record.bodyCapacity = 16;
    record.stepRate = 60;
    simulation->ReadEntityData(&record, 0);
    ASSERT_NE(simulation->world.block, nullptr);
    simulation->maximumStep = c.maximumStep;
    simulation->adaptiveSubsteps = c.adaptive;
    SimWorld& world = simulation->world;
    world.stepLength = c.worldStep;
    world.collisionOptions = 0x18;
    const float damping = world.contactDampingRate;
    g_substepLengths.clear();
    world.afterSubstep = [](SimWorld* w) { g_substepLengths.push_back(w->stepLength); };
    app_.timeScaleOn = c.timeScaleOn;
    app_.timeScale = c.timeScale;
    timedelta = c.frame;
    simulation->Step();
    EXPECT_NEAR(world.lastFrameTime, c.expectedDt, 1e-7);
    ASSERT_EQ(int(g_substepLengths.size()), c.substeps);
    float simulated = 0.0f;
    for (float length : g_substepLengths) {
        EXPECT_NEAR(length, c.stepSizeDuring, 1e-7);
        simulated += length;
    }
    EXPECT_EQ(world.time, simulated) << "whole steps of the length in force";
    EXPECT_EQ(world.collisionOptions, 0x18u) << "the world's own options were passed";
    EXPECT_EQ(world.stepLength, c.worldStep) << "the world's own step size afterwards";
    EXPECT_FLOAT_EQ(world.contactDampingRate, damping) << "and its rates";
    world.afterSubstep = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SimulationStep,
    testing::Values(StepCase{"ThirtyFramesNoClamp", 1.0f / 30, 1.0f / 15, false, 1.0f, 0, 1.0f / 60, 1.0f / 30, 1.0f / 60, 2},
                    StepCase{"TenFramesClamped", 0.1f, 1.0f / 15, false, 1.0f, 0, 1.0f / 60, 1.0f / 15, 1.0f / 60, 4},
                    StepCase{"TimeScaleHalves", 0.1f, 1.0f / 15, true, 0.5f, 0, 1.0f / 60, 1.0f / 30, 1.0f / 60, 2},
                    StepCase{"TimeScaleAboveFrame", 0.1f, 1.0f / 15, true, 2.0f, 0, 1.0f / 60, 0.1f, 1.0f / 60, 6},
                    StepCase{"UpdateRateZero", 1.0f / 60, 0.0f, false, 1.0f, 0, 1.0f / 60, 0.0f, 1.0f / 60, 0},
                    StepCase{"UpdateRateZeroScaled", 1.0f / 60, 0.0f, true, 3.0f, 0, 1.0f / 60, 0.0f, 1.0f / 60, 0},
                    StepCase{"AdaptiveTwoSubsteps", 1.0f / 30, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 1.0f / 30, 1.0f / 60, 2},
                    StepCase{"AdaptiveFitsOneStep", 1.0f / 45, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 1.0f / 45, 1.0f / 45, 1},
                    StepCase{"AdaptiveAfterClamp", 0.1f, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 1.0f / 15, 1.0f / 60, 4},
                    StepCase{"AdaptiveWithinTolerance", 0.0168f, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 0.0168f, 1.0f / 60, 1},
                    StepCase{"AdaptiveZeroStepNotFitted", 1.0f / 60, 0.0f, false, 1.0f, 1, 1.0f / 60, 0.0f, 1.0f / 60, 0}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(SimulationTest, ABehaviourWithoutAWorldStepsNothing)
{
    CQBehaviourSimulation* simulation = Attach();
    timedelta = 1.0f / 30;
    test_support::MessageCapture messages;
    simulation->Step();
    EXPECT_EQ(simulation->world.time, 0.0f);
    EXPECT_EQ(simulation->world.block, nullptr);
    EXPECT_TRUE(messages.Messages().empty()) << "nothing to report either";
}

TEST_F(SimulationTest, RegisteredUnderTheBaseNameMakesTheSimulation)
{
    OwnBehaviourTable table(8);
    RegisterSimulationBehaviour();
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    nodes_.push_back(node);
    CQBehaviour* made =
        CQBehaviour::Create(HashName("korvex::engine::BehaviourSimulationBase"), node, "Unknown", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 42);
    EXPECT_TRUE(made->IsA(HashName("CQBehaviourSimulation")));
    EXPECT_TRUE(made->IsA(HashName("korvex::engine::BehaviourSimulationBase")));
    EXPECT_TRUE(made->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(made->IsA(HashName("CQBehaviourSpline")));
    EXPECT_EQ(static_cast<CQBehaviourSimulation*>(made)->maximumStep, kSimulationDefaultMaximumStep);
    delete made;
}

TEST_F(SimulationTest, TruncatedStreamsStopTheWorld)
{
    SimulationData data;
    data.solverPresent = 1;
    for (bool binary : {true, false}) {
        DesignerDataWriter w(binary);
        data.Write(w);
        const std::vector<uint8_t> whole = w.Bytes();
        for (size_t length = binary ? 0 : 17; length + 1 < whole.size(); length += 3) {
            std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(length));
            world_.reader = CQDataReader();
            world_.reader.StartStream(bytes.data(), bytes.size());
            CQBehaviourSimulation simulation(nullptr);
            simulation.ReadData(&world_);
            EXPECT_EQ(world_.LoadState(), kWorldLoadStopped) << binary << " " << length;
        }
    }
}

} // namespace
