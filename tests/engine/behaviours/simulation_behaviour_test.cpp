// The simulation behaviour: how it configures its world from designer data and creation
// records, how a copy's world is made, and the step it takes each frame: the step limit, the
// application's time scale and the adaptive substeps, through a recording world port.

#include "engine/behaviours/simulation_behaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/behaviours/data_reader.h"
#include "engine/core/application.h"
#include "engine/core/frame_loop.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/sim_world_port_recorder.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::OwnBehaviourTable;
using test_support::SimWorldCall;
using test_support::SimWorldPortRecorder;
using test_support::TestWorld;

constexpr float kScale = 2.0f;

// The designer values of one simulation, in the order they are stored.
struct SimulationData {
    float gravity[3] = {0.0f, -9.0f, 1.0f};
    float parameter = 0.25f;
    float simulationRate = 60.0f;
    float updateRate = 15.0f;
    int32_t adaptive = 1;
    int32_t type = 3;
    int32_t bodies = 100;
    int32_t contactMode = 0;
    int32_t with10 = 0;
    int32_t with20 = 0;
    int32_t secondWord = 0;
    int32_t lastArgument = 77;
    int32_t contacts = 2;
    int32_t joints = 40;
    float dropped = 123.0f;
    float linear = 0.5f;
    float angular = 0.25f;
    float rest = 0.0f;
    float solverScale = 1.0f;
    float a = 1.0f, b = 2.0f, c = 3.0f, d = 4.0f;
    int32_t restSnapshots = 0;
    int32_t unscaled = 0;
    float e = 5.0f, f = 6.0f, g = 7.0f;
    int32_t iterations = 0;
    int32_t rows = 0;
    int32_t solverPresent = 0;
    int32_t solverStored = 0;

    void Write(DesignerDataWriter& w) const
    {
        w.Float(gravity[0]).Float(gravity[1]).Float(gravity[2]).Float(parameter).Float(simulationRate).Float(updateRate);
        w.Int(adaptive).Int(type).Int(bodies).Int(contactMode).Int(with10).Int(with20).Int(secondWord);
        w.Int(lastArgument).Int(contacts).Int(joints).Float(dropped).Float(linear).Float(angular).Float(rest);
        w.Float(solverScale).Float(a).Float(b).Float(c).Float(d).Int(restSnapshots).Int(unscaled);
        w.Float(e).Float(f).Float(g).Int(11).Int(12).Int(iterations).Int(rows).Int(solverPresent);
        if (solverPresent != 0)
            w.Int(solverStored);
    }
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
        recorder_.calls.clear();
        simulation->ReadData(&world_);
        return simulation;
    }

    SimWorldPortRecorder recorder_;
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
        ASSERT_EQ(recorder_.calls.size(), 5u) << "create, parameters, gravity, thresholds, value";
        const SimWorldCall& create = recorder_.calls[0];
        EXPECT_EQ(create.kind, SimWorldCall::Create);
        EXPECT_EQ(create.world, &simulation->world);
        EXPECT_EQ(create.ints[0], 100);
        EXPECT_EQ(uint32_t(create.ints[1]), 0x400u | 0x40u | 0x4u | 0x8u);
        EXPECT_EQ(create.ints[2], 40);
        EXPECT_EQ(create.ints[3], 2);
        EXPECT_EQ(create.ints[5], 77);
        const SimWorldCall& parameters = recorder_.calls[1];
        EXPECT_EQ(parameters.kind, SimWorldCall::Parameters);
        EXPECT_EQ(parameters.ints[0], 3);
        EXPECT_EQ(parameters.floats[0], kScale);
        EXPECT_EQ(parameters.floats[1], 0.25f);
        EXPECT_FLOAT_EQ(parameters.floats[2], 1.0f / 15.0f);
        EXPECT_FLOAT_EQ(parameters.floats[3], 1.0f / 60.0f);
        const SimWorldCall& gravity = recorder_.calls[2];
        EXPECT_EQ(gravity.kind, SimWorldCall::Gravity);
        EXPECT_EQ(gravity.floats[1], -9.0f * kScale);
        EXPECT_EQ(gravity.floats[2], 1.0f * kScale);
        const SimWorldCall& thresholds = recorder_.calls[3];
        EXPECT_EQ(thresholds.kind, SimWorldCall::Thresholds);
        const float expected[7] = {1.0f * kScale, 2.0f, 3.0f * kScale, 4.0f, 5.0f, 6.0f * kScale, 7.0f};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(thresholds.floats[i], expected[i]) << i;
        EXPECT_EQ(recorder_.calls[4].kind, SimWorldCall::Value);
        EXPECT_EQ(recorder_.calls[4].floats[0], 2000.0f * 1.5f) << "the contact stiffness the parameters set, scaled";

        const SimWorld& world = simulation->world;
        EXPECT_EQ(world.maximumLinearSpeed, 0.5f * kScale);
        EXPECT_EQ(world.maximumAngularSpeed, 0.25f);
        EXPECT_EQ(world.mediumViscosity, 0.75f);
        EXPECT_EQ(world.contactStiffness, 3000.0f);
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
    const std::vector<SimWorldCall> created = recorder_.Of(SimWorldCall::Create);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(uint32_t(created[0].ints[1]), c.flags);
    EXPECT_EQ(created[0].ints[4], c.expectedRows);
    EXPECT_EQ(simulation->world.planeLock, c.solverMode);
    EXPECT_EQ(simulation->world.flags, c.flagsAfter);
    EXPECT_EQ((simulation->world.collisionOptions & 0x10u) != 0, c.secondWord == 0);
    // Unscaled keeps a, c and f as stored.
    const std::vector<SimWorldCall> thresholds = recorder_.Of(SimWorldCall::Thresholds);
    ASSERT_EQ(thresholds.size(), 1u);
    EXPECT_EQ(thresholds[0].floats[0], c.unscaled != 0 ? 1.0f : kScale);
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
    recorder_.calls.clear();
    simulation->ReadEntityData(&record, 0);
    ASSERT_EQ(recorder_.calls.size(), 2u);
    const SimWorldCall& create = recorder_.calls[0];
    const int32_t expected[6] = {64, 0x40C, 16, 30, -1, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(create.ints[i], expected[i]) << i;
    const SimWorldCall& parameters = recorder_.calls[1];
    EXPECT_EQ(parameters.ints[0], 1);
    EXPECT_EQ(parameters.floats[0], kScale);
    EXPECT_EQ(parameters.floats[1], 1.0f);
    EXPECT_EQ(parameters.floats[2], 0.033333335f);
    EXPECT_FLOAT_EQ(parameters.floats[3], 0.02f);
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
    recorder_.calls.clear();
    source->CopyTo(copy, sector_, copy->node, nullptr);
    ASSERT_GE(recorder_.calls.size(), 2u);
    const SimWorldCall& create = recorder_.calls[0];
    EXPECT_EQ(create.kind, SimWorldCall::Create);
    EXPECT_EQ(create.world, &copy->world);
    const int32_t expected[6] = {100, int32_t(source->world.createFlags & ~0xC0000000u), 40, 2, 33, 77};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(create.ints[i], expected[i]) << i;
    EXPECT_EQ(recorder_.calls[1].kind, SimWorldCall::Gravity);
    EXPECT_EQ(recorder_.calls[1].floats[1], -9.0f * kScale);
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

TEST_F(SimulationTest, DestructionDestroysTheWorld)
{
    CQBehaviourSimulation* simulation = Attach();
    const SimWorld* world = &simulation->world;
    recorder_.calls.clear();
    simulation->node->Behaviours().Remove(simulation);
    delete simulation;
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].kind, SimWorldCall::Destroy);
    EXPECT_EQ(recorder_.calls[0].world, world);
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
    int stepSizeCalls;
};
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}
class SimulationStep : public SimulationTest, public testing::WithParamInterface<StepCase> {};

TEST_P(SimulationStep, LimitsAndFitsTheFrameStep)
{
    const StepCase& c = GetParam();
    CQBehaviourSimulation* simulation = Attach();
    simulation->maximumStep = c.maximumStep;
    simulation->adaptiveSubsteps = c.adaptive;
    simulation->world.stepLength = c.worldStep;
    simulation->world.stepArgument = 5;
    app_.timeScaleOn = c.timeScaleOn;
    app_.timeScale = c.timeScale;
    timedelta = c.frame;
    recorder_.calls.clear();
    simulation->Step();
    const std::vector<SimWorldCall> steps = recorder_.Of(SimWorldCall::Step);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0].floats[0], c.expectedDt, 1e-7);
    EXPECT_NEAR(steps[0].floats[1], c.stepSizeDuring, 1e-7);
    EXPECT_EQ(steps[0].ints[0], kSimStepKeepFlags);
    EXPECT_EQ(steps[0].ints[1], 5);
    EXPECT_EQ(int(recorder_.Of(SimWorldCall::StepSize).size()), c.stepSizeCalls);
    EXPECT_EQ(simulation->world.stepLength, c.worldStep) << "the world's own step size afterwards";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SimulationStep,
    testing::Values(StepCase{"ThirtyFramesNoClamp", 1.0f / 30, 1.0f / 15, false, 1.0f, 0, 1.0f / 60, 1.0f / 30, 1.0f / 60, 0},
                    StepCase{"TenFramesClamped", 0.1f, 1.0f / 15, false, 1.0f, 0, 1.0f / 60, 1.0f / 15, 1.0f / 60, 0},
                    StepCase{"TimeScaleHalves", 0.1f, 1.0f / 15, true, 0.5f, 0, 1.0f / 60, 1.0f / 30, 1.0f / 60, 0},
                    StepCase{"TimeScaleAboveFrame", 0.1f, 1.0f / 15, true, 2.0f, 0, 1.0f / 60, 0.1f, 1.0f / 60, 0},
                    StepCase{"UpdateRateZero", 1.0f / 60, 0.0f, false, 1.0f, 0, 1.0f / 60, 0.0f, 1.0f / 60, 0},
                    StepCase{"UpdateRateZeroScaled", 1.0f / 60, 0.0f, true, 3.0f, 0, 1.0f / 60, 0.0f, 1.0f / 60, 0},
                    StepCase{"AdaptiveTwoSubsteps", 1.0f / 30, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 1.0f / 30, 1.0f / 60, 0},
                    StepCase{"AdaptiveFitsOneStep", 1.0f / 45, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 1.0f / 45, 1.0f / 45, 2},
                    StepCase{"AdaptiveAfterClamp", 0.1f, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 1.0f / 15, 1.0f / 60, 0},
                    StepCase{"AdaptiveWithinTolerance", 0.0168f, 1.0f / 15, false, 1.0f, 1, 1.0f / 60, 0.0168f, 1.0f / 60, 0},
                    StepCase{"AdaptiveZeroStepNotFitted", 1.0f / 60, 0.0f, false, 1.0f, 1, 1.0f / 60, 0.0f, 1.0f / 60, 0}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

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
