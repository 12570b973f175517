#pragma once
// Group sleeping: the sleep stage of a pass puts a whole island (or a whole system) to sleep at
// once, and only when every body of it is at rest, so that a resting stack never falls asleep
// from the bottom while its top still moves. Installed as the step's sleep hooks.

#include "engine/physics/sim_world.h"

// Puts to sleep every contact island whose bodies are all at rest, its bodies chained into a
// ring through their wake links, and every body at rest in no island.
void simSleepByIsland(SimWorld* world);
// Puts to sleep every body at rest that touches no dynamic body and belongs to no system and no
// joint group. (Systems solved as a unit come with the systems.)
void simSleepBySystem(SimWorld* world);
