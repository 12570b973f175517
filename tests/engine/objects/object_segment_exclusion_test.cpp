// A simulation object takes its bodies out of the sector's segment tests while one runs for it
// (the exclusion flag on every collision node of its system, or on its body's), and a system
// object moved by velocity moves as a whole.

#include "engine/objects/simulation_object.h"

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"

#include "support/memory_system.h"
#include "support/sim_test_world.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t FirstWord(const collNodeRef& node)
{
    return node.block->stateFlags[collHandleSlot(node.handle)][0];
}

collNodeRef NodeOf(const SimActor* body)
{
    return {body->node.handle, body->node.block};
}

// A simulation of the sector whose segment test notes the first flag words of the nodes it
// watches while it runs.
class WatchingSimulation : public BehaviourSimulationBase {
public:
    explicit WatchingSimulation(CQWorldNode* node) : BehaviourSimulationBase(node) {}
    int RayTest(const Vector3&, const Vector3&, SimQueryParams*, SimRayCallback*, void*) override
    {
        seen.clear();
        for (const collNodeRef& node : watched)
            seen.push_back(FirstWord(node));
        return 0;
    }
    std::vector<collNodeRef> watched;
    std::vector<uint32_t> seen;
};

class ObjectSegmentExclusion : public test_support::SimulationObjectTest {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        test_support::EnsureMemorySystem();
        system_ = simAllocSystem(nullptr, kSimSystemRagdoll, simSystemRecordSize(kSimSystemRagdoll, sizeof(void*)), 0,
                                 2, 0, 0, kSimSystemParts, nullptr);
        ASSERT_NE(system_, nullptr);
        for (int i = 0; i < 2; ++i)
            system_->bodies[i] = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, {float(i), 0.0f, 0.0f, 1.0f});
        system_->singleBody = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, {0.0f, 2.0f, 0.0f, 1.0f});
        object_ = MakeObject();
        object_->objectKind = kSimObjectSystem;
        object_->system = system_;
    }
    void TearDown() override
    {
        if (object_) {
            object_->system = nullptr;
            object_->objectKind = kSimObjectBody;
        }
        if (system_) {
            // The parts are the body fixture's: the system lets go of them first.
            system_->bodies[0] = nullptr;
            system_->bodies[1] = nullptr;
            system_->singleBody = nullptr;
            simDestroySystem(system_);
        }
        SimulationObjectTest::TearDown();
    }
    std::vector<collNodeRef> SystemNodes() const
    {
        return {NodeOf(system_->bodies[0]), NodeOf(system_->bodies[1]), NodeOf(system_->singleBody), system_->node};
    }

    SimSystemRecord* system_ = nullptr;
    CQSimulationObject* object_ = nullptr;
};

TEST_F(ObjectSegmentExclusion, ASuspendedSystemCarriesTheFlagOnEveryNodeInATreeOrNot)
{
    object_->SetCollisionSuspended(true);
    for (const collNodeRef& node : SystemNodes())
        EXPECT_EQ(FirstWord(node) & kSimQueryExcluded, kSimQueryExcluded);
    object_->SetCollisionSuspended(false);
    for (const collNodeRef& node : SystemNodes())
        EXPECT_EQ(FirstWord(node) & kSimQueryExcluded, 0u);

    test_support::SimTestWorld world;
    simWorldAddSystem(&world.world, system_, kCollNullNode);
    object_->SetCollisionSuspended(true);
    for (const collNodeRef& node : {NodeOf(system_->bodies[0]), system_->node})
        EXPECT_EQ(FirstWord(node) & kSimQueryExcluded, kSimQueryExcluded);
    object_->SetCollisionSuspended(false);
    for (const collNodeRef& node : {NodeOf(system_->bodies[0]), system_->node})
        EXPECT_EQ(FirstWord(node) & kSimQueryExcluded, 0u);
    simWorldRemoveSystem(&world.world, system_);
}

TEST_F(ObjectSegmentExclusion, TheSectorsSegmentTestIgnoresTheSystemOnlyWhileItRuns)
{
    CQWorldNode* simulationNode = MakeNode();
    auto* watching = new WatchingSimulation(simulationNode);
    simulationNode->AddBehaviour(watching);
    ASSERT_GT(sector_->KindCount(kBehaviourKindSimulation), 0u);
    watching->watched = SystemNodes();

    SimQueryParams query;
    simInitQueryParams(&query);
    EXPECT_EQ(sector_->CollideSegment({0, 0, 0, 1}, {10, 0, 0, 0}, &query, nullptr, nullptr, object_->node), 0);
    ASSERT_EQ(watching->seen.size(), watching->watched.size());
    for (uint32_t word : watching->seen)
        EXPECT_EQ(word & kSimQueryExcluded, kSimQueryExcluded);
    for (const collNodeRef& node : SystemNodes())
        EXPECT_EQ(FirstWord(node) & kSimQueryExcluded, 0u) << "cleared afterwards";

    EXPECT_EQ(sector_->CollideSegment({0, 0, 0, 1}, {10, 0, 0, 0}, &query, nullptr, nullptr, nullptr), 0);
    for (uint32_t word : watching->seen)
        EXPECT_EQ(word & kSimQueryExcluded, 0u) << "no object ignored";
}

TEST_F(ObjectSegmentExclusion, ABodyObjectFlagsItsOwnBody)
{
    CQSimulationObject* bodyObject = MakeObject();
    SimActor* body = GiveBody(bodyObject);
    bodyObject->SetCollisionSuspended(true);
    EXPECT_EQ(FirstWord(NodeOf(body)) & kSimQueryExcluded, kSimQueryExcluded);
    EXPECT_EQ(FirstWord(system_->node) & kSimQueryExcluded, 0u);
    bodyObject->SetCollisionSuspended(false);
    EXPECT_EQ(FirstWord(NodeOf(body)) & kSimQueryExcluded, 0u);
}

TEST_F(ObjectSegmentExclusion, ASystemObjectsVelocityMovesEveryPartUnspun)
{
    for (int i = 0; i < 2; ++i)
        simActorSetAngularVelocity(system_->bodies[i], {0.0f, 1.0f, 0.0f, 1.0f}, kSimFrameWorld);
    object_->SetVelocity({0.0f, 0.0f, 6.0f, 1.0f});
    for (SimActor* body : {system_->bodies[0], system_->bodies[1], system_->singleBody}) {
        EXPECT_FLOAT_EQ(body->velocity.z, 6.0f);
        EXPECT_FLOAT_EQ(body->angularVelocity.y, 0.0f);
    }
}

} // namespace
