#include "game/world/game_records.h"

#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

bool IsPlayerIndex(int32_t index)
{
    return index >= 0 && index < kGamePlayerCount;
}

} // namespace

int32_t GameStartPlayerCount(const GameStartRecord* record)
{
    if (record == nullptr)
        return 0;
    if (record->playerCount < 0 || record->playerCount > kGamePlayerCount) {
        bkMessage("GameStartPlayerCount: the record names %d players; a game has 0 to %d\n", record->playerCount,
                  kGamePlayerCount);
        return 0;
    }
    return record->playerCount;
}

CQEntityClass* GameStartResources(const GameStartRecord* record, int32_t playerIndex)
{
    if (record == nullptr)
        return nullptr;
    if (!IsPlayerIndex(playerIndex)) {
        bkMessage("GameStartResources: player index %d is outside 0-3\n", playerIndex);
        return nullptr;
    }
    return record->playerResources[playerIndex];
}

int32_t GameStartTeam(const GameStartRecord* record, int32_t playerIndex)
{
    if (record == nullptr)
        return 0;
    if (!IsPlayerIndex(playerIndex)) {
        bkMessage("GameStartTeam: player index %d is outside 0-3\n", playerIndex);
        return 0;
    }
    return record->teams[playerIndex];
}

CQWorldNode* GameStartPlayerNode(const GameStartRecord* record, int32_t i)
{
    if (record == nullptr)
        return nullptr;
    if (record->playerNodeCount < 0 || record->playerNodeCount > kGamePlayerCount) {
        bkMessage("GameStartPlayerNode: the player table holds %d nodes; it has room for %d\n",
                  record->playerNodeCount, kGamePlayerCount);
        return nullptr;
    }
    return i >= 0 && i < record->playerNodeCount ? record->playerNodes[i] : nullptr;
}

bool SetGameEndResults(GameEndResultsRecord* record, int32_t playerIndex, const GameEndSlotResults& results)
{
    if (record == nullptr)
        return false;
    if (!IsPlayerIndex(playerIndex)) {
        bkMessage("SetGameEndResults: player index %d is outside 0-3\n", playerIndex);
        return false;
    }
    record->slots[playerIndex] = results;
    return true;
}

bool GameEndRankValue(const GameEndResultsRecord* record, int32_t slot, int32_t* value)
{
    if (record == nullptr || value == nullptr)
        return false;
    if (!IsPlayerIndex(slot)) {
        bkMessage("GameEndRankValue: slot %d is outside 0-3\n", slot);
        return false;
    }
    // A column is a byte offset: one past 12 would read into the next row or the record's tail.
    constexpr uint8_t kLastColumn = sizeof(GameEndSlotResults) - sizeof(int32_t);
    if (record->rankColumn > kLastColumn) {
        bkMessage("GameEndRankValue: rank column %u reads past the 16-byte row\n", unsigned(record->rankColumn));
        return false;
    }
    const auto* row = reinterpret_cast<const uint8_t*>(&record->slots[slot]);
    std::memcpy(value, row + record->rankColumn, sizeof(int32_t));
    return true;
}
