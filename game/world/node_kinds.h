#pragma once
// What a world node is to the game, told by the designer class of its data: the kind tests
// the player and the computer players make, and a walk over the nodes of one class.

#include "engine/world/node_data_pools.h"

#include <cstdint>

class CQMode_World;
class CQWorldNode;

// The designer classes the game recognises nodes by (name hashes of the class names,
// computed once).
struct GameNodeClasses {
    uint32_t wendralPlayer;
    uint32_t wall;
    uint32_t wallWithFx;
    uint32_t breakerBrick;
    uint32_t projectile;
    uint32_t rope;
    uint32_t pickUp;
    uint32_t attachPoint;
    uint32_t gravityVortex;
    uint32_t playerDeathTrigger;
    uint32_t playerDeathSphereTrigger;
    uint32_t playerIgnoreWallCollisionTrigger;
};
const GameNodeClasses& GameClasses();

// Each true when the node's designer data is of the class or of a class derived from it;
// false for no node and for a node without designer data.
bool IsWallKind(const CQWorldNode* node);  // Wall or WallWithFX
bool IsWendralPlayerKind(const CQWorldNode* node);
bool IsBreakerBrickKind(const CQWorldNode* node);
bool IsProjectileKind(const CQWorldNode* node);
bool IsRopeKind(const CQWorldNode* node);
bool IsPickUpKind(const CQWorldNode* node);
bool IsAttachPointKind(const CQWorldNode* node);
bool IsGravityVortexKind(const CQWorldNode* node);
bool IsPlayerDeathTriggerKind(const CQWorldNode* node);
bool IsPlayerDeathSphereTriggerKind(const CQWorldNode* node);
bool IsPlayerIgnoreWallCollisionTriggerKind(const CQWorldNode* node);

// The world's nodes of one designer class (or a class derived from it), sector by sector in
// world order and, in a sector, list by list in list order. Nothing is gathered up front, so
// the walk has no limit on the number of nodes.
class WorldNodeIterator {
public:
    WorldNodeIterator(uint32_t classHash, CQMode_World* world);

    // The next node of the class, or null once the walk is over (and on every call after).
    CQWorldNode* Next();

private:
    uint32_t classHash_;
    CQMode_World* world_;
    uint32_t sector_ = 0;
    int list_ = 0;
    bool inList_ = false;
    CQNodeHandle next_ = kNoNode;
};
