#include "support/simulation_data_writer.h"

namespace test_support {

void WriteSimulationData(DesignerDataWriter& w, const SimulationDataRecord& s)
{
    // Two words the behaviour reads and drops stand between the thresholds and the solver.
    constexpr int32_t kDroppedWords[2] = {11, 12};
    w.Float(s.gravity[0]).Float(s.gravity[1]).Float(s.gravity[2]).Float(s.parameter).Float(s.simulationRate);
    w.Float(s.updateRate).Int(s.adaptive).Int(s.type).Int(s.bodies).Int(s.contactMode).Int(s.with10).Int(s.with20);
    w.Int(s.secondWord).Int(s.lastArgument).Int(s.contacts).Int(s.joints).Float(s.dropped).Float(s.linear);
    w.Float(s.angular).Float(s.rest).Float(s.solverScale).Float(s.a).Float(s.b).Float(s.c).Float(s.d);
    w.Int(s.restSnapshots).Int(s.unscaled).Float(s.e).Float(s.f).Float(s.g).Int(kDroppedWords[0]).Int(kDroppedWords[1]);
    w.Int(s.iterations).Int(s.rows).Int(s.solverPresent);
    if (s.solverPresent != 0)
        w.Int(s.solverStored);
}

} // namespace test_support
