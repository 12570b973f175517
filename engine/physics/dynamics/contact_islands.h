#pragma once
// Contact islands: awake bodies that touch or are joined, labelled with one island number, with
// the island's cached contacts and joint records linked into rings through their island links.
// The constraint passes solve one island at a time; the sleep stage puts a whole island to sleep
// at once. The island state is the process's: one world at a time builds islands.

#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"

#include <cstdint>

// Island keys: one per constraint pass kind, and the key of the sleep stage.
constexpr int kSimIslandForcePass = 0;
constexpr int kSimIslandImpulsePass = 1;
constexpr int kSimIslandPositionPass = 2;
constexpr int kSimIslandSleep = 3;

// Joint record flags that keep a record out of the pass islands (it still counts for sleeping).
constexpr uint32_t kSimJointPassExcluded = kSimJointGrouped | kSimJointOutOfIslands | kSimJointSystemSolved;
// Collision option: joint islands never merge contact islands in the passes.
constexpr uint32_t kSimOptionSeparateJointIslands = 0x8;

// Numbers below this have a head entry; above it their rings are found by a search.
constexpr int32_t kSimIslandHeads = 256;
// Island numbers the sleep test remembers as awake.
constexpr int32_t kSimIslandAwakeBits = 1024;

// Labels the bodies, cached contacts and joint records of the world for the pass key (0 to 2)
// or for sleeping (3) and links each island's contacts and records into rings. Returns the
// count of numbers handed out (a freed number may leave a gap).
int32_t simBuildIslands(SimWorld* world, int key);

// Whether the key's contacts or joint records take part, by the world's stage flags.
bool simIslandContactsTakePart(const SimWorld* world, int key);
bool simIslandJointsTakePart(const SimWorld* world, int key);

// The sleep test's set of island numbers found not ready (numbers of 1024 and above are never in
// it).
void simIslandAwakeClear();
void simIslandAwakeAdd(int32_t number);
bool simIslandAwakeHas(int32_t number);
