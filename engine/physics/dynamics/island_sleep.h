#pragma once
// Group sleeping: the sleep stage of a pass puts a whole island (or a whole system) to sleep at
// once, and only when every body of it is at rest, so that a resting stack never falls asleep
// from the bottom while its top still moves. Installed as the step's sleep hooks.

#include "engine/physics/sim_world.h"

// Puts to sleep every contact island whose bodies are all at rest, its bodies chained into a
// ring through their wake links, and every body at rest in no island.
void simSleepByIsland(SimWorld* world);
// Puts to sleep every articulated system (kind 2, not in mode 0 or 1) whose parts are all awake,
// at rest, touching no dynamic body and in no joint group (parts 1 onwards, then part 0); then
// every body at rest that touches no dynamic body and belongs to no system and no joint group.
void simSleepBySystem(SimWorld* world);
