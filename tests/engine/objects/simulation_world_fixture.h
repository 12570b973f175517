#pragma once
// Worlds with simulation objects, written by our world writer and run through the real mode
// stack: a simulation node whose children carry bodies described by the designer classes,
// opened and run until the world is running, then stepped frame by frame.

#include "../world/world_modes_fixture.h"

#include "support/logging_behaviour.h"
#include "support/node_pools.h"
#include "support/simulation_data_writer.h"
#include "support/world_writer.h"

#include <memory>
#include <string>
#include <vector>

class CQBehaviourSimulation;
class CQSimulationObject;

namespace resource_tests {

// A plain node carrying a simulation object with a fresh description of the class (its
// defaults) at the position.
test_support::NodeRecord SimulationBodyNode(const std::string& name, const char* className, float x, float y,
                                            float z = 0.0f);
// A world file of one active sector holding one simulation node with the data and the nodes
// below it; with a package name, the sector loads that package of its own.
std::vector<uint8_t> SimulationWorldFile(bool binary, const std::string& simulationName,
                                         const test_support::SimulationDataRecord& data,
                                         const std::vector<test_support::NodeRecord>& bodies,
                                         const std::string& sectorPackage = {});

class SimulationWorldTest : public WorldModesTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the world file under the name and runs it until it is running; the simulation is
    // the behaviour of the node named `simulationName`.
    void Open(const std::string& name, const std::vector<uint8_t>& file, const std::string& simulationName);
    CQSimulationObject* Object(const char* name) const;
    // Runs `count` frames; each ends with a present, which counts the frame the objects
    // synchronise in.
    void Frames(int count);

    static constexpr float kFrame = 1.0f / 60.0f;
    test_support::ScopedNodePools pools_;
    std::unique_ptr<test_support::OwnBehaviourTable> table_;
    std::unique_ptr<test_support::BehaviourFixture> behaviours_;
    CQMode_World* world_ = nullptr;
    CQBehaviourSimulation* simulation_ = nullptr;
    float savedStep_ = 0.0f;
};

} // namespace resource_tests
