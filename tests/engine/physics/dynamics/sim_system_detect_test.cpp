// Detection's preparation of a system's awake part: the part's mark against pairing with
// sleepers is taken off its node, and off its system's node when that node holds the part.

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_detect.h"
#include "engine/physics/collision/collision_pairs.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"

#include "support/contact_probe.h"
#include "support/sim_system_fixture.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

namespace {

using test_support::BodyNode;
using test_support::P;
using test_support::ParentOf;
using test_support::Same;

uint32_t KindOf(const collNodeRef& node)
{
    return collNodeKind(node);
}

class SystemNodeSkipMark : public test_support::SystemRecordTest {};

TEST_F(SystemNodeSkipMark, AnAwakePartClearsItOnTheSystemNodeThatHoldsIt)
{
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "parts under group nodes" : "parts under the system's node");
        test_support::SimTestWorld world;
        SimSystemRecord* system = Alloc(kSimSystemRagdoll, 2, 0, kSimSystemParts);
        ASSERT_NE(system, nullptr);
        for (int i = 0; i < 2; ++i) {
            system->bodies[i] = Part(P(float(4 * i), 10, 0));
            simActorSetSystem(system->bodies[i], system);
        }
        if (grouped) {
            system->groupNodes[0] = Group();
            system->groupNodes[1] = Group();
        }
        simWorldAddSystem(&world.world, system, kCollNullNode);
        const collNodeRef part = BodyNode(system->bodies[0]);
        ASSERT_EQ(Same(ParentOf(part), system->node), !grouped);

        collNodeKind(system->node) |= kCollNodeSkipSleepers;
        collNodeKind(part) |= kCollNodeSkipSleepers;
        simCollisionDetect(&world.world);

        EXPECT_EQ(KindOf(part) & kCollNodeSkipSleepers, 0u);
        // A system's node above group nodes is not the part's parent: it is left as it was.
        EXPECT_EQ((KindOf(system->node) & kCollNodeSkipSleepers) != 0, grouped);
        simWorldRemoveSystem(&world.world, system);
    }
}

} // namespace
