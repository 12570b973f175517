#include "game/world/node_kinds.h"

#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

bool IsKind(const CQWorldNode* node, uint32_t classHash)
{
    return node != nullptr && node->IsOfClass(classHash, 0);
}

} // namespace

const GameNodeClasses& GameClasses()
{
    static const GameNodeClasses classes = [] {
        GameNodeClasses c{};
        c.wendralPlayer = HashName("WendralPlayer");
        c.wall = HashName("Wall");
        c.wallWithFx = HashName("WallWithFX");
        c.breakerBrick = HashName("BreakerBrick");
        c.projectile = HashName("Projectile");
        c.rope = HashName("Rope");
        c.pickUp = HashName("PickUp");
        c.attachPoint = HashName("AttachPoint");
        c.gravityVortex = HashName("GravityVortex");
        c.playerDeathTrigger = HashName("WendralPlayerDeathTrigger");
        c.playerDeathSphereTrigger = HashName("WendralPlayerDeathSphereTrigger");
        c.playerIgnoreWallCollisionTrigger = HashName("WendralPlayerIgnoreWallCollisionTrigger");
        return c;
    }();
    return classes;
}

bool IsWallKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().wall) || IsKind(node, GameClasses().wallWithFx);
}

bool IsWendralPlayerKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().wendralPlayer);
}

bool IsBreakerBrickKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().breakerBrick);
}

bool IsProjectileKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().projectile);
}

bool IsRopeKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().rope);
}

bool IsPickUpKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().pickUp);
}

bool IsAttachPointKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().attachPoint);
}

bool IsGravityVortexKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().gravityVortex);
}

bool IsPlayerDeathTriggerKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().playerDeathTrigger);
}

bool IsPlayerDeathSphereTriggerKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().playerDeathSphereTrigger);
}

bool IsPlayerIgnoreWallCollisionTriggerKind(const CQWorldNode* node)
{
    return IsKind(node, GameClasses().playerIgnoreWallCollisionTrigger);
}

WorldNodeIterator::WorldNodeIterator(uint32_t classHash, CQMode_World* world) : classHash_(classHash), world_(world)
{
}

CQWorldNode* WorldNodeIterator::Next()
{
    if (world_ == nullptr)
        return nullptr;
    for (; sector_ < world_->SectorCount(); ++sector_, list_ = 0) {
        CQSector* sector = world_->SectorAt(sector_);
        for (; sector != nullptr && list_ < kSectorListCount; ++list_, inList_ = false) {
            CQNodeHandle at = inList_ ? next_ : sector->FirstHandleInList(list_, kNoNode, 0);
            inList_ = true;
            while (!at.IsNone()) {
                CQWorldNode* node = at.Resolve();
                if (node == nullptr)
                    break;
                // Step on before answering: the walk never reads the answered node again.
                at = sector->NextHandleInList(list_, at);
                if (node->IsOfClass(classHash_, 0)) {
                    next_ = at;
                    return node;
                }
            }
        }
    }
    return nullptr;
}
