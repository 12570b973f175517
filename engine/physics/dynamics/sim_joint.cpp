// Joint groups: how many records a joint of each type has, and finding a record's head.

#include "engine/physics/dynamics/sim_joint.h"

int32_t simJointCount(int32_t type, const SimJointRecord* head)
{
    const uint32_t flags = head ? head->flags : 0;
    switch (type) {
    case 5:
    case 6:
    case 9:
        return 2;
    case 7:
    case 13:
    case 17:
    case 20:
        return 3;
    case 10:
        return (flags & kSimJointSuspension) ? 4 : 3;
    case 14:
        return (flags & kSimJointLevers) ? 2 : 3;
    case 15:
        return (flags & kSimJointLevers) ? 3 : 4;
    default:
        return 1;
    }
}

SimJointRecord* simJointHead(SimJointRecord* record)
{
    // The records of a joint lie in one block behind their head, which alone carries the flag.
    while (record && !(record->flags & kSimJointFirstRecord))
        --record;
    return record;
}
