// The joint behaviours' physics port finding a simulation object's actor by name: a system
// object built from simulation data our writer lays out answers with the part (or the single
// body) whose key is the name hash, and with nothing for a name no body carries or for an
// object that is not a system.

#include "engine/objects/joint_port_physics.h"

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/dynamics/sim_build.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_data_fixup.h"
#include "platform/kernel/base/name_hash.h"

#include "support/sim_data_writer.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_support::SimDataContent;
using test_support::SimDataNode;
using test_support::SimDataShape;

SimDataShape PortSphere(float radius, float mass)
{
    SimDataShape s{uint32_t(kCollKindSphere)};
    s.mass = mass;
    s.data = {0.0f, 0.0f, 0.0f, 1.0f, radius};
    return s;
}

// A root record keyed "hull" and three parts keyed "mast", "boom" and "keel", 2 apart along x.
SimDataContent NamedParts()
{
    SimDataContent c;
    c.type = kSimDescriptionRagdoll;
    c.flags = kSimDescriptionOneNodeParts | kSimDescriptionRootRecord;
    c.shapes.push_back(PortSphere(0.5f, 4.0f));
    SimDataNode root;
    root.firstShape = 0;
    root.partKey = HashName("hull");
    c.nodeRecords.push_back(root);
    const char* names[] = {"mast", "boom", "keel"};
    for (int i = 0; i < 3; ++i) {
        c.shapes.push_back(PortSphere(0.25f, 1.0f));
        SimDataNode n;
        n.firstShape = i + 1;
        n.position[0] = 2.0f * float(i + 1);
        n.partKey = HashName(names[i]);
        n.parent = -1;
        c.nodeRecords.push_back(n);
    }
    return c;
}

class PhysicsJointPortFind : public test_support::SimulationObjectTest {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        mode_ = simSetDefaultSystemMode(kSimSystemModeRagdoll);
        block_ = test_support::WriteSimData(NamedParts());
        ASSERT_EQ(simDataFixup(block_.data(), uint32_t(block_.size()), "named.sim", &tables_), 1);
        tables_.nameHash = HashName("named.sim");
        system_ = simCreateSystem(nullptr, &tables_, kSimSystemParts | kSimSystemSingleBody, 1.0f, nullptr, 0,
                                  nullptr, 1.0f);
        ASSERT_NE(system_, nullptr);
        systemObject_ = MakeObject();
        systemObject_->objectKind = kSimObjectSystem;
        systemObject_->system = system_;
    }
    void TearDown() override
    {
        if (systemObject_ != nullptr) {
            systemObject_->system = nullptr;
            systemObject_->objectKind = kSimObjectBody;
        }
        if (system_ != nullptr)
            simDestroySystem(system_);
        simSetDefaultSystemMode(mode_);
        SimulationObjectTest::TearDown();
    }

    PhysicsJointPort port_;
    SimSystemRecord* system_ = nullptr;
    CQSimulationObject* systemObject_ = nullptr;

private:
    int32_t mode_ = kSimSystemModeRagdoll;
    std::vector<unsigned char> block_;
    SimDataTables tables_{};
};

TEST_F(PhysicsJointPortFind, ASystemObjectAnswersWithTheBodyCarryingTheName)
{
    ASSERT_EQ(system_->bodyCount, 3);
    ASSERT_NE(system_->singleBody, nullptr);
    const struct {
        const char* name;
        SimActor* body;
    } cases[] = {
        {"mast", system_->bodies[0]},
        {"boom", system_->bodies[1]},
        {"keel", system_->bodies[2]},
        {"hull", system_->singleBody},
        {"rudder", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(port_.FindActor(systemObject_, HashName(c.name)), c.body) << c.name;
    // The bodies are the ones the data placed: "boom" is the second part, 4 along x.
    EXPECT_FLOAT_EQ(port_.FindActor(systemObject_, HashName("boom"))->position.x, 4.0f);
}

TEST_F(PhysicsJointPortFind, AnObjectThatIsNoSystemFindsNothingByName)
{
    CQSimulationObject* single = MakeObject();
    SimActor* body = GiveBody(single);
    ASSERT_NE(body, nullptr);
    body->key = HashName("mast");
    EXPECT_EQ(port_.FindActor(single, HashName("mast")), nullptr);
    EXPECT_EQ(port_.FindActor(nullptr, HashName("mast")), nullptr);
    // A system object whose system is gone finds nothing either.
    systemObject_->system = nullptr;
    EXPECT_EQ(port_.FindActor(systemObject_, HashName("mast")), nullptr);
    systemObject_->system = system_;
}

} // namespace
