// Simulation objects from first to last: descriptions of the designer classes given to objects
// on nodes over a floor; the objects build their bodies, join the sector's world, fall as the
// world steps and carry their nodes; frozen and dormant objects leave their world and rejoin it.

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/sim_designer_fields.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using test_support::SteppedSimulationTest;

// The catalogue's defaults: spheres of radius 50 and boxes of 100 a side, both moving; a plane
// facing +y that does not move.
constexpr float kDefaultHalfSize = 50.0f;

class EndToEnd : public SteppedSimulationTest {
protected:
    EndToEnd() { RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors()); }
    ~EndToEnd() override { ClearTypeModules(); }
    // A fresh description of the class with its defaults and the body flag word given.
    static CQEntityClass* Description(const char* className, uint32_t bodyFlags = 0)
    {
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
        EXPECT_NE(descriptor, nullptr) << className;
        CQEntityClass* description =
            descriptor != nullptr ? CreateEntityClassInstance(descriptor, nullptr, 1, nullptr) : nullptr;
        if (description != nullptr && bodyFlags != 0) {
            auto* word = const_cast<uint8_t*>(SimDesignerField(description, kKeySimBodyFlags));
            EXPECT_NE(word, nullptr);
            if (word != nullptr)
                std::memcpy(word, &bodyFlags, sizeof bodyFlags);
        }
        return description;
    }
    // An object on a new node at the position, given a fresh description of the class.
    CQSimulationObject* Described(const char* className, const Vector3& at, uint32_t bodyFlags = 0)
    {
        CQEntityClass* description = Description(className, bodyFlags);
        CQSimulationObject* object = MakeObject(MakeNode(at));
        selfBuilt_.push_back(object);
        object->SetDescription(description);
        return object;
    }
    static float NodeY(const CQSimulationObject* object) { return object->node->GetTransform(0)->position.y; }
    static float BodyY(const CQSimulationObject* object)
    {
        Vector3 at{};
        simActorGetPosition(object->body, &at, kSimRefShapeOrigin);
        return at.y;
    }
};

TEST_F(EndToEnd, SpheresAndBoxesFallOntoTheFloorAndCarryTheirNodes)
{
    CQSimulationObject* floor = Described(kSimBodyPlaneClassName, {0.0f, 0.0f, 0.0f, 1.0f});
    std::vector<CQSimulationObject*> falling = {
        Described(kSimBodySphereClassName, {0.0f, 300.0f, 0.0f, 1.0f}),
        Described(kSimBodyBoxClassName, {400.0f, 300.0f, 0.0f, 1.0f}),
        Described(kSimBodySphereClassName, {-400.0f, 500.0f, 200.0f, 1.0f}),
    };
    ASSERT_NE(floor->body, nullptr);
    EXPECT_FALSE(floor->IsDynamic());
    for (CQSimulationObject* object : falling) {
        ASSERT_NE(object->body, nullptr);
        EXPECT_TRUE(object->IsDynamic());
        EXPECT_TRUE(object->IsInWorld()) << "the new description filed the object";
        EXPECT_EQ(object->CurrentSimulation(), simulation_);
    }
    std::vector<float> start;
    for (CQSimulationObject* object : falling)
        start.push_back(NodeY(object));
    Frames(30);
    for (size_t i = 0; i < falling.size(); ++i) {
        EXPECT_LT(BodyY(falling[i]), start[i] - 10.0f) << "falling";
        EXPECT_NEAR(NodeY(falling[i]), BodyY(falling[i]), 1.0f) << "the node goes with the body";
    }
    Frames(240);
    for (CQSimulationObject* object : falling) {
        EXPECT_NEAR(BodyY(object), kDefaultHalfSize, 5.0f) << "resting on the floor";
        EXPECT_NEAR(NodeY(object), BodyY(object), 1.0f) << "the node shows the body";
    }
}

TEST_F(EndToEnd, FrozenAndDormantObjectsLeaveTheirWorldAndRejoinIt)
{
    Described(kSimBodyPlaneClassName, {0.0f, 0.0f, 0.0f, 1.0f});
    CQSimulationObject* frozen = Described(kSimBodySphereClassName, {0.0f, 300.0f, 0.0f, 1.0f});
    CQSimulationObject* dormant = Described(kSimBodyBoxClassName, {400.0f, 300.0f, 0.0f, 1.0f});
    dormant->dormancyMode = 4;
    frozen->SetFrozen(1, 0, 0);
    dormant->SetDormant(true);
    EXPECT_FALSE(frozen->IsInWorld());
    EXPECT_FALSE(dormant->IsInWorld());
    Frames(30);
    EXPECT_FLOAT_EQ(BodyY(frozen), 300.0f) << "out of the world nothing moves it";
    EXPECT_FLOAT_EQ(BodyY(dormant), 300.0f);
    frozen->SetFrozen(0, 0, 0);
    dormant->SetDormant(false);
    EXPECT_TRUE(frozen->IsInWorld());
    EXPECT_TRUE(dormant->IsInWorld());
    EXPECT_EQ(dormant->state & (kSimObjFrozen | kSimObjFrozenByDormancy), 0u);
    Frames(240);
    EXPECT_NEAR(BodyY(frozen), kDefaultHalfSize, 5.0f);
    EXPECT_NEAR(BodyY(dormant), kDefaultHalfSize, 5.0f);
    EXPECT_NEAR(NodeY(dormant), BodyY(dormant), 1.0f);
}

TEST_F(EndToEnd, ADeferredBodyIsBuiltWhenItsSectorIsBoundAndGoesWhenItIsUnbound)
{
    CQSimulationObject* object = Described(kSimBodySphereClassName, {0.0f, 300.0f, 0.0f, 1.0f}, kSimBodyFlagDeferred);
    EXPECT_NE(object->state & kSimObjDeferred, 0u);
    EXPECT_EQ(object->body, nullptr) << "the sector is not loaded: nothing is built yet";
    EXPECT_NE(object->description, nullptr) << "the description waits for the sector";
    std::vector<std::string>& log = told_;
    object->SetListener(new test_support::RecordingListener(&log, "l"));
    log.clear();
    object->OnSectorBound();
    ASSERT_NE(object->body, nullptr);
    EXPECT_TRUE(object->IsInWorld());
    EXPECT_EQ(log, (std::vector<std::string>{"l:enter", "l:ready"}));
    object->OnSectorUnbound();
    EXPECT_EQ(object->body, nullptr);
    EXPECT_FALSE(object->IsInWorld());
    object->OnSectorBound();
    EXPECT_NE(object->body, nullptr) << "bound again, built again";
}

TEST_F(EndToEnd, ADescriptionOfAnotherBodyClassRebuildsTheBodyAndOneOfAnotherFamilyIsIgnored)
{
    CQSimulationObject* object = Described(kSimBodySphereClassName, {0.0f, 300.0f, 0.0f, 1.0f});
    ASSERT_NE(object->body, nullptr);
    int32_t kind = 0;
    simActorGetShape(object->body, nullptr, &kind, 0);
    EXPECT_EQ(kind, kCollKindSphere);
    object->SetDescription(Description(kSimBodyBoxClassName));
    ASSERT_NE(object->body, nullptr);
    simActorGetShape(object->body, nullptr, &kind, 0);
    EXPECT_EQ(kind, kCollKindOrientedBox) << "the new class built a new body";
    EXPECT_TRUE(object->IsInWorld());
    EXPECT_EQ(object->descriptionClass, HashName(kSimBodyBoxClassName));
    SimActor* built = object->body;
    // A system description on a built body object is not taken: the caller keeps it.
    CQEntityClass* system = Description("SimSystem");
    ASSERT_NE(system, nullptr);
    object->SetDescription(system);
    EXPECT_EQ(object->body, built);
    system->Release();
}

} // namespace
