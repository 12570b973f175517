#include "engine/animation/actor_startup.h"

int bInitActors()
{
    return 1;
}

void bShutdownActors() {}
