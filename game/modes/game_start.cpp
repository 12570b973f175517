#include "game/modes/game_start.h"

#include "engine/world/behaviour.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/player/wendral_player.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/node_kinds.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

CWendralPlayer* PlayerOnNode(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

bool MultiplayerGame()
{
    return GameType == kGameTypeMulti || GameType == kGameTypeMultiAlternate;
}

} // namespace

bool FillGameStartRecord(CQMode_World* world, GameStartRecord* record)
{
    if (record == nullptr)
        return false;
    *record = GameStartRecord{};
    if (world == nullptr)
        return false;
    WorldNodeIterator nodes(HashName("WendralPlayer"), world);
    for (CQWorldNode* node = nodes.Next(); node != nullptr; node = nodes.Next()) {
        CWendralPlayer* player = PlayerOnNode(node);
        if (player == nullptr)
            continue;
        const int32_t index = player->PlayerIndex();
        if (index < 0 || index >= kGamePlayerCount) {
            bkMessage("FillGameStartRecord: player index %d is outside 0-3; the player is left out\n", int(index));
            continue;
        }
        if (record->playerNodes[index] != nullptr) {
            bkMessage("FillGameStartRecord: two players have index %d; the first is kept\n", int(index));
            continue;
        }
        record->playerNodes[index] = node;
        record->playerResources[index] = player->look;
        if (index + 1 > record->playerNodeCount)
            record->playerNodeCount = index + 1;
    }
    for (int32_t i = 0; i < kGamePlayerCount; ++i)
        record->teams[i] = i;
    if (MultiplayerGame()) {
        for (int32_t i = 0; i < kGamePlayerCount; ++i)
            record->playerCount += IsPlayerSlotUsed(i) ? 1 : 0;
    } else {
        // A solo player takes part when its index lies below the count: a level whose indices
        // leave a gap still lets its highest player in. Player 0 counts even when absent.
        record->playerCount = record->playerNodeCount > 1 ? record->playerNodeCount : 1;
    }
    return true;
}

bool GameStartWatch::Update(CQMode_World* world, OnlineStartState online)
{
    if (started_ || world == nullptr || world->LoadState() != kWorldLoadRunning)
        return false;
    if (online == OnlineStartState::kStillLoading)
        return false;
    started_ = true;
    RefreshLocalUserSlots();
    FillGameStartRecord(world, &record_);
    bkMessage("GameStartWatch::Update: the game starts with %d players\n", int(record_.playerCount));
    PostGameEvent("OnGameStart", nullptr, &record_);
    return true;
}
