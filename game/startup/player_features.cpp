// The game's player, trick and wall features: each finds what it acts on from its node
// parameter (none: the acting node) and says once, by its name, when the node lacks it.

#include "game/player/trick.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_features.h"
#include "game/world/game_records.h"
#include "game/world/player_triggers.h"
#include "game/world/walls.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/world_node.h"
#include "platform/kernel/log/messages.h"

namespace {

CWendralPlayer* PlayerOn(CQWorldNode* node, const char* caller)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    if (prop == nullptr || !prop->IsA(CWendralPlayer::GetTypeId())) {
        bkMessage("%s: the node has no player\n", caller);
        return nullptr;
    }
    return static_cast<CWendralPlayer*>(prop);
}

CTrick* TrickOf(CQFunctionActionParms* instance, NodeValue* value, int32_t id, const char* caller, CTrickList** list)
{
    CWendralPlayer* player = PlayerOn(GameFeatureTargetNode(instance, value), caller);
    *list = TrickListOf(player);
    if (player == nullptr)
        return nullptr;
    if (*list == nullptr) {
        bkMessage("%s: the player has no trick list\n", caller);
        return nullptr;
    }
    CTrick* trick = (*list)->FindById(id);
    if (trick == nullptr)
        bkMessage("%s: no trick of id %d\n", caller, int(id));
    return trick;
}

} // namespace

bool TrickPhaseComparison(int32_t phase, int32_t value, int32_t comparison)
{
    switch (comparison) {
    case 0:
        return value >= phase;
    case 1:
        return phase < value;
    case 2:
        return phase >= value;
    case 3:
        return value < phase;
    case 4:
        return phase == value;
    case 5:
        return phase != value;
    default:
        return false;
    }
}

int ExecuteTrickListDisableAllBut(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faTrickListDisableAllBut>(instance);
    CTrickList* list = nullptr;
    CTrick* trick = TrickOf(instance, &p.node, p.trickId, faTrickListDisableAllBut::kName, &list);
    const TrickDefinition* definition = trick != nullptr ? trick->GetDefinition() : nullptr;
    if (definition != nullptr)
        list->enabledMask = definition->bitMask;
    return 0;
}

int ExecuteTrickTestPhase(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<ffTrickTestPhase>(instance);
    CTrickList* list = nullptr;
    const CTrick* trick = TrickOf(instance, &p.node, p.trickId, ffTrickTestPhase::kName, &list);
    if (trick == nullptr)
        return 0;
    return TrickPhaseComparison(trick->Phase(), p.value, p.comparison) ? 1 : 0;
}

void faChangeWallSpecificities::SetDefaults(ChangeWallSpecificitiesParams* p)
{
    const CWall wall;
    *p = {};
    p->kill = wall.m_Kill;
    p->bounces = wall.m_Bounces;
    p->bounceCoef = wall.m_BounceCoef;
    p->jumpSpeed = wall.m_JumpSpeed;
    p->slideSpeed = wall.m_SlideSpeed;
}

int ExecuteChangeWallSpecificities(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faChangeWallSpecificities>(instance);
    WallChanges changes;
    changes.kill = &p.kill;
    changes.bounces = &p.bounces;
    changes.bounceCoef = &p.bounceCoef;
    changes.jumpSpeed = &p.jumpSpeed;
    changes.slideSpeed = &p.slideSpeed;
    if (!WriteWall(GameFeatureTargetNode(instance, &p.node), changes))
        bkMessage("%s: the node is not a wall\n", faChangeWallSpecificities::kName);
    return 0;
}

void faSetWallBouncingCoef::SetDefaults(SetWallBouncingCoefParams* p)
{
    *p = {};
    p->bounceCoef = CWall().m_BounceCoef;
}

int ExecuteSetWallBouncingCoef(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faSetWallBouncingCoef>(instance);
    WallChanges changes;
    changes.bounceCoef = &p.bounceCoef;
    if (!WriteWall(GameFeatureTargetNode(instance, &p.node), changes))
        bkMessage("%s: the node is not a wall\n", faSetWallBouncingCoef::kName);
    return 0;
}

int ExecutePlayerDetachFromGlueWall(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faPlayerDetachFromGlueWall>(instance);
    if (CWendralPlayer* player = PlayerOn(GameFeatureTargetNode(instance, &p.node), faPlayerDetachFromGlueWall::kName))
        player->detachRequest = 1;
    return 0;
}

int ExecuteSpawnPlayer(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faSpawnPlayer>(instance);
    if (CWendralPlayer* player = PlayerOn(GameFeatureTargetNode(instance, &p.node), faSpawnPlayer::kName))
        player->Spawn();
    return 0;
}

int ExecuteNotifyPlayerDeath(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faNotifyPlayerDeath>(instance);
    if (CWendralPlayer* player = PlayerOn(GameFeatureTargetNode(instance, &p.node), faNotifyPlayerDeath::kName))
        player->Die();
    return 0;
}

int ExecuteDesactiveAIPlayer(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faDesactiveAIPlayer>(instance);
    if (CWendralPlayer* player = PlayerOn(GameFeatureTargetNode(instance, &p.node), faDesactiveAIPlayer::kName))
        player->deactivated = 1;
    return 0;
}

int ExecuteIgnoreWallTriggerActive(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faIgnoreWalllCollisionTriggerActive>(instance);
    CQWorldNode* node = GameFeatureTargetNode(instance, &p.node);
    CQBehaviour* trigger = nullptr;
    if (node != nullptr && !node->IsNone())
        EachBehaviour(node, [&](CQBehaviour* behaviour) {
            if (trigger == nullptr && behaviour->IsA(CWendralPlayerIgnoreWallCollisionTrigger::GetTypeId()))
                trigger = behaviour;
        });
    if (trigger == nullptr) {
        bkMessage("%s: the node has no wall pass\n", faIgnoreWalllCollisionTriggerActive::kName);
        return 0;
    }
    auto* pass = static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(trigger);
    // A pass for no player could never open for anyone.
    if (p.active != 0 && pass->PlayerNumber() >= uint32_t(kGamePlayerCount)) {
        bkMessage("%s: player number %u is outside 0-%d\n", faIgnoreWalllCollisionTriggerActive::kName,
                  unsigned(pass->PlayerNumber()), int(kGamePlayerCount - 1));
        return 0;
    }
    pass->active = p.active != 0;
    return 0;
}
