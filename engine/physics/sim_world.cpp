#include "engine/physics/sim_world.h"

#include "engine/collision/sim_actor.h"

void simWorldRefileActor(SimWorld* world, SimActor* body)
{
    if (!world || !body)
        return;
    if (body->animLink)
        body->flags |= kSimActorAnimated;
    else
        body->flags &= ~kSimActorAnimated;
}
