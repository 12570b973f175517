#pragma once
// The records the game's events carry and the modes fill: the game-start record handed out
// with "OnGameStart", the results record of "OnGameEnd", the trick data of "OnPlayerTrick" and
// "OnTrickFx", and the small payloads whose first field is the node that posts them. They live
// in memory only and go by address, so pointers keep their full width; the results record
// holds no pointer and keeps its 16-byte rows.

#include "engine/core/node_reference.h"

#include <cstddef>
#include <cstdint>

class CQEntityClass;
class CQWorldNode;
class CTrick;

// Players of one game: indices 0 to 3.
constexpr int32_t kGamePlayerCount = 4;

// The data of "OnGameStart", filled by the game manager as the game begins.
struct GameStartRecord {
    int32_t playerCount = 0;
    // Team of each player index.
    int32_t teams[kGamePlayerCount] = {};
    // The `PlayerResources` designer record of each player index: its character's list of
    // designer node references (the first names the HUD resource node, the fifth the sound
    // resource node).
    CQEntityClass* playerResources[kGamePlayerCount] = {};
    // The game manager's player table: the nodes of the players taking part, in player order.
    CQWorldNode* playerNodes[kGamePlayerCount] = {};
    int32_t playerNodeCount = 0;
};

// The number of players, or 0 (with a message) when the record says more than four or fewer
// than none: a reader must not walk past the four entries.
int32_t GameStartPlayerCount(const GameStartRecord* record);
// The resources and team of a player index; null / 0 (with a message) outside 0-3.
CQEntityClass* GameStartResources(const GameStartRecord* record, int32_t playerIndex);
int32_t GameStartTeam(const GameStartRecord* record, int32_t playerIndex);
// Entry i of the player table; null past its count (a count above 4 is refused).
CQWorldNode* GameStartPlayerNode(const GameStartRecord* record, int32_t i);

// One player's results, as the end-of-game screens rank them: four 32-bit columns.
struct GameEndSlotResults {
    int32_t score = 0;
    int32_t frags = 0;
    int32_t pickupsTaken = 0;
    int32_t statisticsWord0 = 0;  // the statistics block's first word
};
static_assert(sizeof(GameEndSlotResults) == 16);
static_assert(offsetof(GameEndSlotResults, score) == 0 && offsetof(GameEndSlotResults, frags) == 4 &&
              offsetof(GameEndSlotResults, pickupsTaken) == 8 && offsetof(GameEndSlotResults, statisticsWord0) == 12);

// Rank column offsets: a column is a byte offset into a slot's 16 bytes.
constexpr uint8_t kRankByScore = 0;
constexpr uint8_t kRankByFrags = 4;
constexpr uint8_t kRankByPickups = 8;

// The data of "OnGameEnd": the ranking page hands its record by address and the running
// mode fills it before the post returns.
struct GameEndResultsRecord {
    int32_t word0 = 0;
    GameEndSlotResults slots[kGamePlayerCount];
    uint8_t rankColumn = kRankByScore;
    // Above 0 descending, below 0 ascending, 0 unsorted.
    int8_t sortDirection = 0;
};
static_assert(offsetof(GameEndResultsRecord, slots) == 4);

// Writes a player's row; a player index outside 0-3 writes nothing (with a message).
bool SetGameEndResults(GameEndResultsRecord* record, int32_t playerIndex, const GameEndSlotResults& results);
// The 32-bit value of the rank column in a slot's row; false (with a message) for a slot
// outside 0-3 or a column that would read past the row.
bool GameEndRankValue(const GameEndResultsRecord* record, int32_t slot, int32_t* value);

// The data of "OnPlayerTrick" and "OnTrickFx".
struct TrickEventData {
    CQWorldNode* playerNode = nullptr;
    CTrick* detector = nullptr;
    uint8_t phase = 0;
    float gauge = 0.0f;
};

// "OnPlayerSpawn", "OnPlayerDeath", "OnBeamCollisionFx": the player's node first.
struct PlayerNodeEventData {
    CQWorldNode* playerNode = nullptr;
};

// "OnPlayerAttach".
struct PlayerAttachEventData {
    CQWorldNode* playerNode = nullptr;
    CQWorldNode* attachPointNode = nullptr;
};

// "OnChangeRotationDirection": {player node, 0}.
struct RotationDirectionEventData {
    CQWorldNode* playerNode = nullptr;
    int32_t value = 0;
};

// "OnPlayerCollide": the touched node by its checked handle and the contact record the
// player's collision response made (its layout belongs to the player).
struct PlayerCollideEventData {
    CQWorldNode* playerNode = nullptr;
    CQCheckedNodeHandle touchedNode = kNoNodeHandle;
    const void* contact = nullptr;
};

// "OnSpeakerSound": {sender node, announcer sound id}.
struct SpeakerSoundEventData {
    CQWorldNode* senderNode = nullptr;
    int32_t speakerId = 0;
};

// "OnWorldUnlock": {node, user index, world number}.
struct WorldUnlockEventData {
    CQWorldNode* node = nullptr;
    int32_t userIndex = 0;
    int32_t world = 0;
};

// "OnCharacterSelect": {node, character code}.
struct CharacterSelectEventData {
    CQWorldNode* node = nullptr;
    int32_t characterCode = 0;
};

// "OnAudioStreamPlay", "OnAudioStreamStop", "OnAudioStreamStopAllExceptOne": {node, stream id}.
struct AudioStreamEventData {
    CQWorldNode* node = nullptr;
    int32_t streamId = 0;
};

// "OnStopSoundsById": {emitter id, immediate}.
struct StopSoundsEventData {
    int32_t emitterId = 0;
    int32_t immediate = 0;
};

// "OnBGMPause": word 1 is the pause flag.
struct MusicPauseEventData {
    int32_t word0 = 0;
    int32_t paused = 0;
};

// "OnKillInARow", "OnFastKillInARow", "OnRevenge", "OnMyBestVictim": the killer's node and the
// announcement number.
struct AnnouncementEventData {
    CQWorldNode* killerNode = nullptr;
    int32_t announcement = 0;
};
