#pragma once
// Writes a simulation node's designer data in the order the simulation behaviour reads it, in
// either encoding (through the designer data writer).

#include "support/designer_data_writer.h"

#include <cstdint>

namespace test_support {

// The designer values of one simulation, in the order they are stored.
struct SimulationDataRecord {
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
    // The world's maximum linear speed (times the unit scale) and maximum angular speed: every
    // acceleration is limited to 60 times them, so 0 holds every body still.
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
};

void WriteSimulationData(DesignerDataWriter& w, const SimulationDataRecord& data);

} // namespace test_support
