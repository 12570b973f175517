#include "support/simulation_objects.h"

#include "engine/physics/world/sim_world_setup.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/frame_state.h"
#include "maths/transform.h"

namespace test_support {

SimulationObjectTest::SimulationObjectTest()
{
    app_.unitScale = 1.0f;
    savedApp_ = g_application;
    g_application = &app_;
}

SimulationObjectTest::~SimulationObjectTest()
{
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
        (*it)->Release();
    g_application = savedApp_;
}

void SimulationObjectTest::SetUp()
{
    BodyTest::SetUp();
}

void SimulationObjectTest::TearDown()
{
    // The bodies are the body fixture's: the objects forget them first.
    for (CQSimulationObject* object : selfBuilt_)
        object->DestroyPhysics();
    for (CQSimulationObject* object : objects_) {
        object->body = nullptr;
        object->bodyB = nullptr;
        object->bodySlot = nullptr;
        object->SetListener(nullptr);
    }
    BodyTest::TearDown();
}

CQBehaviourSimulation* SimulationObjectTest::MakeSimulation(CQWorldNode* parent, uint32_t createFlags)
{
    CQWorldNode* node = MakeNode({0.0f, 0.0f, 0.0f, 1.0f}, parent);
    auto* simulation = new CQBehaviourSimulation(node);
    node->AddBehaviour(simulation);
    SimulationCreationRecord record;
    record.lastArgument = static_cast<int32_t>(createFlags);
    record.contactCapacity = 16;
    record.bodyCapacity = 64;
    record.stepRate = 60;
    simulation->ReadEntityData(&record, 0);
    simulation->world.createFlags |= createFlags;
    return simulation;
}

CQWorldNode* SimulationObjectTest::MakeNode(const Vector3& position, CQWorldNode* parent)
{
    CQWorldNode* node = nullptr;
    if (parent == nullptr) {
        node = AddTopLevelNode(sector_, kNodeEnabled);
    } else {
        node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled;
        sector_->AddNodeUnder(node, parent);
    }
    auto* t = new Transform(0);
    t->SetPosition(position);
    t->AddRef(0);
    node->TransformField() = t;
    node->BaseTransform() = t;
    nodes_.push_back(node);
    return node;
}

CQSimulationObject* SimulationObjectTest::MakeObject(CQWorldNode* node)
{
    if (node == nullptr)
        node = MakeNode();
    auto* object = new CQSimulationObject(node);
    node->AddBehaviour(object);
    node->SimulationObject() = object;
    objects_.push_back(object);
    return object;
}

SimActor* SimulationObjectTest::GiveBody(CQSimulationObject* object, uint32_t flags)
{
    const Vector3 at = object->node->GetTransform(0)->position;
    SimActor* body = Body(Sphere(1.0f, 1.0f), flags, at);
    body->worldNode = object->node;
    object->body = body;
    object->bodySlot = &object->body;
    return body;
}

void SteppedSimulationTest::SetUp()
{
    SimulationObjectTest::SetUp();
    frameStep_.emplace(kFrameStep);
    simulation_ = MakeFallingSimulation();
}

void SteppedSimulationTest::TearDown()
{
    frameStep_.reset();
    SimulationObjectTest::TearDown();
}

CQBehaviourSimulation* SteppedSimulationTest::MakeFallingSimulation(CQWorldNode* parent)
{
    CQBehaviourSimulation* simulation = MakeSimulation(parent);
    simWorldSetGravity(&simulation->world, {0.0f, -kDownwardGravity, 0.0f, 1.0f});
    return simulation;
}

void SteppedSimulationTest::Frames(int count)
{
    for (int i = 0; i < count; ++i) {
        for (CQSimulationObject* object : objects_)
            object->Step();
        simulation_->Step();
        bkAdvanceFrameCounter();
        for (CQSimulationObject* object : objects_)
            object->SyncTransforms();
    }
}

} // namespace test_support
