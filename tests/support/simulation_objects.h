#pragma once
// A fixture for tests of simulation objects: a test world with one sector whose first node
// carries a real simulation (its own physics world), nodes with one transform each, objects on
// them and bodies made through the body fixture and handed to the objects. At the end the
// objects let go of their bodies before the body fixture destroys them, then the nodes go.

#include "engine/core/application.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/sim_bodies.h"
#include "support/test_world.h"

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Hears everything an object tells its listener, in order, into a shared log.
class RecordingListener : public SimulationObjectListener {
public:
    RecordingListener(std::vector<std::string>* log, std::string label) : log_(log), label_(std::move(label)) {}
    ~RecordingListener() override { Log("deleted"); }

    bool FilterPair(SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t side) override
    {
        Log("filter " + std::to_string(side));
        return acceptFilter;
    }
    bool Contact(SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t side) override
    {
        Log("contact " + std::to_string(side));
        return acceptContact;
    }
    void OnWorldChanged(SimWorld*, int entering) override { Log(entering ? "enter" : "leave"); }
    void OnBodyReady() override { Log("ready"); }
    void OnResourceBound() override { Log("bound"); }
    void OnBodyPlaced(int moved, int turned, float) override
    {
        Log("placed " + std::to_string(moved) + std::to_string(turned));
    }
    void OnNodeFollowed() override { Log("followed"); }
    void OnTransformsSynchronised() override { Log("synced"); }
    void OnMotionCleared() override { Log("cleared"); }

    bool acceptFilter = true;
    bool acceptContact = true;

private:
    void Log(const std::string& what) { log_->push_back(label_ + ":" + what); }
    std::vector<std::string>* log_;
    std::string label_;
};

class SimulationObjectTest : public BodyTest {
protected:
    SimulationObjectTest();
    ~SimulationObjectTest() override;
    void SetUp() override;
    void TearDown() override;

    // A simulation node at the sector's top level with its world made (no sleeping with
    // createFlags carrying it); the first one made is the sector's default simulation.
    CQBehaviourSimulation* MakeSimulation(CQWorldNode* parent = nullptr, uint32_t createFlags = 0);
    // A node with one transform at the position, at the top level or under the parent.
    CQWorldNode* MakeNode(const Vector3& position = {0.0f, 0.0f, 0.0f, 1.0f}, CQWorldNode* parent = nullptr);
    // A body object on the node (a new node when none is given).
    CQSimulationObject* MakeObject(CQWorldNode* node = nullptr);
    // A sphere body of radius 1 and mass 1 given to the object as its main body, at its node.
    SimActor* GiveBody(CQSimulationObject* object, uint32_t flags = kSimActorDynamic);

    BehaviourFixture fixture_{64};
    CQApplication app_;
    CQApplication* savedApp_ = nullptr;
    TestWorld world_{"Physics"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQSimulationObject*> objects_;
    // Objects that built their own bodies: they destroy them themselves before the fixture's go.
    std::vector<CQSimulationObject*> selfBuilt_;
    // What recording listeners hear; it outlives every listener.
    std::vector<std::string> told_;
};

// The fixture of tests that run a simulation frame by frame: from SetUp to TearDown the frame
// step is a sixtieth of a second and `simulation_` is a simulation with gravity 980 down.
class SteppedSimulationTest : public SimulationObjectTest {
protected:
    static constexpr float kFrameStep = 1.0f / 60.0f;
    static constexpr float kDownwardGravity = 980.0f;

    void SetUp() override;
    void TearDown() override;

    // A simulation as MakeSimulation makes it, with the gravity above.
    CQBehaviourSimulation* MakeFallingSimulation(CQWorldNode* parent = nullptr);
    // `count` frames of `simulation_`: every object steps, the simulation steps, the frame
    // counter advances, then every object synchronises its transforms.
    void Frames(int count);

    CQBehaviourSimulation* simulation_ = nullptr;

private:
    std::optional<ScopedTimeDelta> frameStep_;
};

} // namespace test_support
