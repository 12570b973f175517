#pragma once
// The level's start door, which lets the players into the level one after another once the
// game starts and tells when all of them are through; and a debugging prop through which
// each player's controller can kill another player.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"

#include <cstdint>

class CWendralPlayer;

constexpr int32_t kDoorPlayerCount = 4;
// The door node's flags: open, and everybody through.
constexpr uint32_t kDoorOpenFlag = 0x1;
constexpr uint32_t kDoorAllPassedFlag = 0x2;

class CAIStartLevelDoor : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CAIStartLevelDoor";
    explicit CAIStartLevelDoor(CQWorldNode* node) : CWendralBehaviour(node) {}
    ~CAIStartLevelDoor() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;
    static void OnGameStart(const char* eventName, const char* parameter, const void* data, void* context);

    float m_StartSpawnDelay = 0.0f;
    float m_SpawnInterval = 0.0f;
    CQWorldNode* wallPassTrigger = nullptr;
    CQWorldNode* passageTrigger = nullptr;

    GameEventSubscription subscription;
    CWendralPlayer* players[kDoorPlayerCount] = {};
    int32_t playerCount = 0;
    uint8_t passed[kDoorPlayerCount] = {};
    int32_t passedCount = 0;
    uint32_t active = 0;
    uint32_t opening = 0;
    float openingTimer = 0.0f;
    float spawnTimer = 0.0f;
    int32_t nextPlayer = 0;

private:
    void Release();
    void TestPassage();
};

class CDebugDeathInput : public CWendralProp {
public:
    static constexpr char kClassName[] = "CDebugDeathInput";
    explicit CDebugDeathInput(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;

    CWendralPlayer* players[kDoorPlayerCount] = {};
    bool gathered = false;
};
