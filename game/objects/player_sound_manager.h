#pragma once
// The player's sounds. A player sound resource (one per character) groups the character's
// player sound emitters and indexes them by player sound id; the player sound manager, on a
// child node of the player's node, takes its player's resource when the game starts and plays
// the matching emitter when the player's own messages and the game events about this player
// arrive. Every sound goes through the sound managers' output (the in-game master).

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "maths/maths_types.h"

#include <cstdint>

class CMessageDispatcher;
class CQBehaviour;
class CQWorldNode;
class CWendralPlayer;
class Delegate;

enum PlayerSoundId : int32_t {
    kPlayerSoundAttach = 0,
    kPlayerSoundBounce = 1,
    kPlayerSoundKill = 2,
    kPlayerSoundCut = 3,
    kPlayerSoundDetach = 4,
    kPlayerSoundKillVoc = 5,
    kPlayerSoundSlide = 6,
    kPlayerSoundSlideBounce = 7,
    kPlayerSoundStick = 8,
    kPlayerSoundStickBounce = 9,
    kPlayerSoundWarp = 10,
    kPlayerSoundTrickVoc = 11,
    kPlayerSoundHurtVoc = 12,
    kPlayerSoundEffortVoc = 13,
    kPlayerSoundIntroVoc = 14,
    kPlayerSoundDeathVoc = 15,
    kPlayerSoundTrick = 16,
    kPlayerSoundCollisionBeam = 17,
    kPlayerSoundIdCount = 18,
};

constexpr char kWendralPlayerSoundRessourceClass[] = "WendralPlayerSoundRessource";
constexpr char kWendralPlayerSoundManagerClass[] = "WendralPlayerSoundManager";
// The place of the sound resource among a character's node references (m_SoundResource).
constexpr uint32_t kPlayerResourcesSoundPlace = 4;
// Where a character's record names its contact sound emitter node, read by name.
constexpr char kPlayerContactSoundField[] = "m_ContactSound";
// The pickup sound's pitch: chain x 10 - 30, the chain kept within 1 to 5.
constexpr float kPickupPitchStep = 10.0f;
constexpr float kPickupPitchBase = -30.0f;

class CWendralPlayerSoundResource : public WendralBehaviourMixin<CQBehaviourGroup> {
public:
    static constexpr char kClassName[] = "CWendralPlayerSoundResource";
    explicit CWendralPlayerSoundResource(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 9 builds the table from the group's members.
    int Notify(CQMode_World* world, int stage) override;

    // For each id, the first of the nodes (in order) whose first behaviour is a player sound
    // emitter with that id; ids outside 0-17 are left out.
    void BuildTable(CQWorldNode* const* nodes, int32_t count);
    // The emitter of an id, or null (none, or an id outside 0-17).
    CQBehaviour* GetEmitter(int32_t id) const;

    CQBehaviour* table[kPlayerSoundIdCount] = {};

private:
    void Offer(CQWorldNode* member);
};

class CWendralPlayerSoundManager : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralPlayerSoundManager";
    explicit CWendralPlayerSoundManager(CQWorldNode* node) : CWendralBehaviour(node) {}
    // Leaves the player's hub, deletes the dispatcher, then drops the subscriptions.
    ~CWendralPlayerSoundManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2: the player on the parent node, the seven events and the message handlers.
    int Notify(CQMode_World* world, int stage) override;

    // Joins a player's hub with the handlers (leaving any earlier one first); null leaves only.
    void JoinPlayer(CWendralPlayer* owner);
    // Takes this player's resource and contact sound from a game-start record.
    void StartGame(const void* gameStartRecord);
    // Whether an event's player node is this manager's player (by player index).
    bool IsAboutOwnPlayer(const CQWorldNode* playerNode) const;
    // Plays the resource's emitter of an id at the player; false when there is none.
    bool PlayId(int32_t id);
    // The contact sound's emitter, or null.
    CQBehaviour* ContactEmitter() const;

    CWendralPlayer* player = nullptr;
    CWendralPlayerSoundResource* resource = nullptr;
    CQWorldNode* contactSoundNode = nullptr;
    GameEventSubscription subscriptions[7];
    CMessageDispatcher* dispatcher = nullptr;

private:
    CQMode_World* World() const;
    Vector3 PlayerPosition() const;
    void LeavePlayer();
    void StopSlide();
    static void OnGameStart(const char*, const char*, const void* data, void* context);
    static void OnPlayerTrick(const char*, const char*, const void* data, void* context);
    static void OnKillVoice(const char*, const char*, const void* data, void* context);
    static void OnBeamCollisionFx(const char*, const char*, const void* data, void* context);
    static void OnTrickFx(const char*, const char*, const void* data, void* context);
    static void OnAttachChanged(const Delegate* message, void* context);
    static void OnKilled(const Delegate* message, void* context);
    static void OnSliding(const Delegate* message, void* context);
    static void OnWallBounce(const Delegate* message, void* context);
    static void OnRopeCut(const Delegate* message, void* context);
    static void OnPickUpTaken(const Delegate* message, void* context);
    static void OnPlayerContact(const Delegate* message, void* context);
    static void OnStick(const Delegate* message, void* context);
    static void OnStickBounce(const Delegate* message, void* context);
    static void OnWarped(const Delegate* message, void* context);
    static void OnHurt(const Delegate* message, void* context);
};

// The pitch of the pickup sound for a pickup chain.
float PickupPitchForChain(int32_t chain);
