#pragma once
// The small sound managers: six that listen to one level object's hub (breakable, breaker
// brick, projectile launcher, mechanical switch, switch, the breaker mode's effects manager),
// the jingle manager on game events, and the trick manager that has the announcer name its
// trick. Each names its sounds by Node fields of its designer record (a node carrying a game
// sound emitter) and plays them through the sound managers' output. A field that names no node,
// or a node without an emitter, plays nothing.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "maths/maths_types.h"

#include <cstdint>

class CMessageDispatcher;
class CQEntityClass;
class Delegate;
class MessageHub;

// The designer fields, by their names' hashes.
constexpr uint32_t kSoundNoHitLeftKey = 0xc8095bd1;
constexpr uint32_t kSoundOneHitLeftKey = 0xc54a7d08;
constexpr uint32_t kSoundHitsLeftKey = 0xc18b60bf;
constexpr uint32_t kSoundHitKey = 0x71c202b6;
constexpr uint32_t kSoundDamageKey = 0xf63afba5;
constexpr uint32_t kSoundFireKey = 0x6b6e450a;
constexpr uint32_t kSoundFireAtKey = 0x87490ff4;
constexpr uint32_t kSoundActivateKey = 0x6910e619;
constexpr uint32_t kSoundZoneBKey = 0xabaff9e8;
constexpr uint32_t kSoundZoneAKey = 0xca57de19;
constexpr uint32_t kSoundGoalKey = 0x07db6e6b;
constexpr uint32_t kTrickIdKey = 0xa7bc189f;
constexpr uint32_t kSoundTrickKey = 0x932f191d;
// The jingle manager's eight Node fields in designer order (offsets 0 to 84).
constexpr uint32_t kJingleSoundKeys[8] = {0xc5c003a9, 0x5a1b5524, 0x6d56874d, 0xf7c3bada,
                                          0x98cb9c04, 0x8784fadf, 0x22b315c2, 0xe9782254};

// What every manager here shares: its designer record, its fields' emitters and its place.
class CWendralFieldSoundManager : public CWendralBehaviour {
public:
    explicit CWendralFieldSoundManager(CQWorldNode* node) : CWendralBehaviour(node) {}
    // Stage 1 keeps the designer record.
    int Notify(CQMode_World* world, int stage) override;

    // The game sound emitter on the node a Node field names, or null.
    CQBehaviour* FieldEmitter(uint32_t fieldKey) const;
    // The position of the manager's own node.
    Vector3 OwnPosition() const;
    CQMode_World* World() const;
    // Plays a field's emitter: one-shot at the own node, by its handle there, or centred.
    void PlayField(uint32_t fieldKey) const;
    void PlayFieldAt(uint32_t fieldKey) const;
    void PlayFieldCentred(uint32_t fieldKey) const;
    // By its handle at the emitter node's own position.
    void PlayFieldAtItsNode(uint32_t fieldKey) const;
    void StopField(uint32_t fieldKey) const;

    CQEntityClass* record = nullptr;
};

// Listens to one object's hub; the object is found on the parent node (or, for the effects
// manager, in the world) at stage 2.
class CWendralObjectSoundManager : public CWendralFieldSoundManager {
public:
    explicit CWendralObjectSoundManager(CQWorldNode* node) : CWendralFieldSoundManager(node) {}
    // Leaves the hub and deletes the dispatcher.
    ~CWendralObjectSoundManager() override;
    int Notify(CQMode_World* world, int stage) override;

    // Listens to a hub with this manager's handlers (leaving an earlier one); null leaves.
    void Listen(MessageHub* hub);
    void Leave();

    MessageHub* objectHub = nullptr;
    CMessageDispatcher* dispatcher = nullptr;

protected:
    // The hub of the object this manager follows, or null.
    virtual MessageHub* FindObjectHub() const = 0;
    virtual void AddHandlers(CMessageDispatcher* handlers) = 0;
};

#define WENDRAL_OBJECT_SOUND_MANAGER(name)                                                                             \
    class name : public CWendralObjectSoundManager {                                                                   \
    public:                                                                                                            \
        static constexpr char kClassName[] = #name;                                                                    \
        explicit name(CQWorldNode* node) : CWendralObjectSoundManager(node) {}                                         \
        static uint32_t GetTypeId();                                                                                   \
        bool IsA(uint32_t typeId) const override;                                                                      \
                                                                                                                       \
    protected:                                                                                                         \
        MessageHub* FindObjectHub() const override;                                                                    \
        void AddHandlers(CMessageDispatcher* handlers) override;                                                       \
    };
WENDRAL_OBJECT_SOUND_MANAGER(CWendralBreakableSoundManager)
WENDRAL_OBJECT_SOUND_MANAGER(CWendralBreakerBrickSoundManager)
WENDRAL_OBJECT_SOUND_MANAGER(CWendralCanonSoundManager)
WENDRAL_OBJECT_SOUND_MANAGER(CWendralMecaSwitchObjectSoundManager)
WENDRAL_OBJECT_SOUND_MANAGER(CWendralSwitchObjectSoundManager)
#undef WENDRAL_OBJECT_SOUND_MANAGER

// Its dispatcher is removed at the stage reset with argument 0, not in its destructor.
class CWendralAttachPointBreakerSoundManager : public CWendralObjectSoundManager {
public:
    static constexpr char kClassName[] = "CWendralAttachPointBreakerSoundManager";
    explicit CWendralAttachPointBreakerSoundManager(CQWorldNode* node) : CWendralObjectSoundManager(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnStageReset(int argument) override;

protected:
    MessageHub* FindObjectHub() const override;
    void AddHandlers(CMessageDispatcher* handlers) override;
};

// The breakable's sound index: remaining hit points, plus 1 when its designer flag is clear.
int32_t BreakableSoundIndex(int32_t remainingHitPoints, uint8_t designerFlag);

class CWendralJingleSoundManager : public CWendralFieldSoundManager {
public:
    static constexpr char kClassName[] = "CWendralJingleSoundManager";
    explicit CWendralJingleSoundManager(CQWorldNode* node) : CWendralFieldSoundManager(node) {}
    ~CWendralJingleSoundManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;

    GameEventSubscription subscriptions[5];
};

// The announcer sound of a trick id (53 to 73).
int32_t TrickAnnouncerSound(int32_t trickId);

class CWendralTrickSoundManager : public CWendralFieldSoundManager {
public:
    static constexpr char kClassName[] = "CWendralTrickSoundManager";
    explicit CWendralTrickSoundManager(CQWorldNode* node) : CWendralFieldSoundManager(node) {}
    ~CWendralTrickSoundManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;

    int32_t trickId = 0;
    GameEventSubscription playerTrick;

private:
    static void OnPlayerTrick(const char*, const char*, const void* data, void* context);
};
