#pragma once
// The physics particle systems the particle effects hand their particles' motion to: one pool
// per effect, in the simulation that governs the effect's node, destroyed with the effect's
// storage.

#include <cstdint>

class CQWorldNode;
struct SimSystemRecord;

// A pool of `count` physics particles whose body is a sphere about the node (its bounding
// radius times the largest of its scale factors), held from gravity, owned by the node and
// added to the node's simulation world. Null without such a world, for no particles, or when
// the physics cannot make the system.
SimSystemRecord* CreateEffectPhysics(CQWorldNode* node, int32_t count);

// Takes the system out of its world and destroys it; the pointer is cleared.
void DestroyEffectPhysics(SimSystemRecord** system);
