#pragma once
// The ribbon each player drags behind it: the ribbon trail tied to its player, whose trail
// resource gives its colours, three textures and a scroll speed at game start; the trick gauge
// widens it, the player's speed scrolls its texture, a valuable trick makes it blink, and
// death, spawn and teleports stop or restart its emission.

#include "engine/registry/value_layout.h"
#include "game/player/trail.h"
#include "game/world/game_events.h"

#include <cstdint>

class CWendralPlayer;
struct GameStartRecord;

constexpr float kPlayerTrailBlinkStep = 0.07f;
constexpr int32_t kPlayerTrailBlinks = 10;
constexpr int32_t kPlayerTrailBlinkValue = 10;  // tricks worth more than this blink the trail
constexpr float kPlayerTrailResumeDelay = 0.05f;
constexpr float kPlayerTrailScrollUnit = 960.0f;
constexpr float kPlayerTrailLengthUnit = 256.0f;

// The player's `PlayerTrailResource` fields, where its record keeps them (none: null).
struct PlayerTrailResourceFields {
    uint8_t* colourCount = nullptr;
    uint8_t (*colours[kTrailColourKeys])[4] = {};
    float* scrollFactor = nullptr;
    AssetValue* maps[3] = {};  // shape, colour, alpha
};
PlayerTrailResourceFields ResolvePlayerTrailResource(CQEntityClass* record);

class CPlayerTrail : public CTrail {
public:
    static constexpr char kClassName[] = "CPlayerTrail";

    explicit CPlayerTrail(CQWorldNode* node);
    ~CPlayerTrail() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorRefresh() override;
    void BeginMaterialPass(bdMaterialInstance* instance) override;

    // The game-start record: the player of the parent node, its trail resource by its index.
    void StartGame(const GameStartRecord* record);
    // The trail resource's colours over the ribbon's, no more keys than either holds.
    void TakeResourceColours();
    void OnOwnDeath();
    void OnOwnSpawn();
    void OnOwnTeleport();
    void OnOwnTrick(int32_t value);
    // The frame's blink, scroll and resume steps and the width from the trick gauge, around
    // the ribbon's own update at the game time.
    void Refresh(float now, float dt);

    GameEventSubscription subscriptions[4];  // death, spawn, teleport, trick
    float resumeTimer = 0.0f;
    int32_t blinkCount = 0;
    float blinkTimer = 0.0f;
    float scrollOffset = 0.0f;
    float lastGauge = 3.4028235e38f;
    const Vector4* velocity = nullptr;
    PlayerTrailResourceFields resource;
    bool hasResource = false;
    GameEventSubscription gameStart;
    CWendralPlayer* player = nullptr;

private:
    bool IsOwn(const void* data) const;
};
