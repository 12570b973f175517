#include "simulation_world_fixture.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_stream_values.h"

#include <gtest/gtest.h>

namespace resource_tests {
namespace {

// The sector's flag that has the world load its package.
constexpr int kSectorPackageWanted = 2;

} // namespace

test_support::NodeRecord SimulationBodyNode(const std::string& name, const char* className, float x, float y, float z)
{
    test_support::NodeRecord node;
    // A kind the world does not know: a plain node that reads its extra behaviours.
    node.kind = "nosuchkind";
    node.name = name;
    node.transformKind = 1;
    // Renderable: a node without render info is static, and physics never moves a static node.
    node.allocationFlag = 1;
    node.position[0] = x;
    node.position[1] = y;
    node.position[2] = z;
    node.simulationKind = 1;
    node.simulationData = [className](test_support::DesignerDataWriter& w) {
        w.EntityInstance(className, test_support::kModeNew, 0, 0, 0).Int(0);
    };
    return node;
}

std::vector<uint8_t> SimulationWorldFile(bool binary, const std::string& simulationName,
                                         const test_support::SimulationDataRecord& data,
                                         const std::vector<test_support::NodeRecord>& bodies,
                                         const std::string& sectorPackage)
{
    test_support::WorldWriter writer(binary);
    test_support::WorldSectionRecord section;
    section.perSectorPackages = !sectorPackage.empty();
    writer.Header().World(section);
    test_support::NodeRecord physics;
    physics.kind = "simulation";
    physics.name = simulationName;
    physics.behaviourData = [data](test_support::DesignerDataWriter& out) {
        test_support::WriteSimulationData(out, data);
    };
    physics.children = bodies;
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;  // in the active set: its passes run
    if (!sectorPackage.empty()) {
        sector.packageName = sectorPackage;
        sector.intFlags[kSectorPackageWanted] = 1;
    }
    sector.nodes = {physics};
    writer.Sector(sector).End();
    return writer.Bytes();
}

void SimulationWorldTest::SetUp()
{
    WorldModesTest::SetUp();
    table_ = std::make_unique<test_support::OwnBehaviourTable>(16);
    behaviours_ = std::make_unique<test_support::BehaviourFixture>(16);
    RegisterSimulationBehaviour();
    RegisterSimulationObject();
    HashBehaviourKindTable();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    savedStep_ = timedelta;
    timedelta = kFrame;
}

void SimulationWorldTest::TearDown()
{
    if (world_ != nullptr)
        Remove(world_);
    world_ = nullptr;
    timedelta = savedStep_;
    ClearTypeModules();
    behaviours_.reset();
    table_.reset();
    WorldModesTest::TearDown();
}

void SimulationWorldTest::Open(const std::string& name, const std::vector<uint8_t>& file,
                               const std::string& simulationName)
{
    AddWorldFile(name, file);
    world_ = OpenWorld(nullptr, 0, name.c_str(), nullptr, kWorldOpenBootSetting);
    ASSERT_NE(world_, nullptr);
    ASSERT_TRUE(RunUntil([&] { return world_->LoadState() == kWorldLoadRunning; }));
    CQWorldNode* physicsNode = world_->FindNodeByHash(HashName(simulationName.c_str()));
    ASSERT_NE(physicsNode, nullptr);
    simulation_ = static_cast<CQBehaviourSimulation*>(physicsNode->GetBehaviour(kBehaviourKindSimulation));
    ASSERT_NE(simulation_, nullptr);
}

CQSimulationObject* SimulationWorldTest::Object(const char* name) const
{
    CQWorldNode* node = world_->FindNodeByHash(HashName(name));
    return node != nullptr ? CQSimulationObject::Of(node) : nullptr;
}

void SimulationWorldTest::Frames(int count)
{
    int done = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (done == count)
                return true;
            bkAdvanceFrameCounter();
            ++done;
            return false;
        },
        count + 1));
}

} // namespace resource_tests
