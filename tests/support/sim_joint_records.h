#pragma once
// Joint records for world tests: a joint of n records in one block, the head flagged, factors 1
// and every link empty, as joint creation leaves them before the world takes them.

#include "engine/physics/dynamics/sim_joint.h"

#include <memory>

namespace test_support {

struct TestJoint {
    TestJoint(int32_t type, SimActor* a, SimActor* b, int32_t records = 1, uint32_t flags = 0)
        : records_(new SimJointRecord[size_t(records)]())
    {
        for (int32_t i = 0; i < records; ++i) {
            SimJointRecord& r = records_[size_t(i)];
            r.bodyA = a;
            r.bodyB = b;
            r.type = type;
            r.flags = flags | (i == 0 ? kSimJointFirstRecord : 0);
            r.stiffnessFactor = 1.0f;
            r.dampingFactor = 1.0f;
        }
    }
    SimJointRecord* head() { return &records_[0]; }
    SimJointRecord* record(int32_t i) { return &records_[size_t(i)]; }

private:
    std::unique_ptr<SimJointRecord[]> records_;
};

} // namespace test_support
