#pragma once
// The base of the player's trick detectors and the list that runs a player's fifteen of them.
// A detector watches its player each frame (Update), records the way the player went as
// indices into the player's position history, and tells the game when the trick is done
// (OnPerformed). The list owns the detectors, runs the enabled ones in slot order and resets
// the others when the player hits a wall or performs a trick that ends them.

#include "game/player/trick_definition.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"

#include <cstdint>

class CQWorldNode;
class CWendralPlayer;

constexpr int32_t kTrickPathLength = 100;
// A path entry that marks a break in the way (a let-go, a new attach point).
constexpr int16_t kTrickPathBreak = -1;
// The least game time between two path entries.
constexpr float kTrickPathSpacing = 0.1f;

class CTrick {
public:
    explicit CTrick(CWendralPlayer* owner);
    virtual const TrickDefinition* GetDefinition() const = 0;
    virtual void OnPerformed();
    virtual ~CTrick();
    virtual void Update() = 0;
    virtual void Reset();
    virtual void Complete() = 0;

    CTrick(const CTrick&) = delete;
    CTrick& operator=(const CTrick&) = delete;

    // Appends a break, or the newest history index once the spacing has passed; nothing when
    // the path is full or the player has no history yet.
    void RecordStep(bool isBreak);
    // Copies gauge and points from the global "TricksParameters" table's rows of this trick.
    void LoadParameters();

    int32_t PathCount() const { return pathCount; }

    int16_t path[kTrickPathLength] = {};
    int32_t pathCount = 0;
    float lastEntryTime = 0.0f;
    CWendralPlayer* player = nullptr;
    // player node, detector, phase, gauge: the data of "OnPlayerTrick" and "OnTrickFx".
    TrickEventData event;
    int32_t points = 0;
    uint32_t keepsOnWall = 0;
    uint32_t keepsOnReverse = 0;
    uint32_t keepsOthers = 0;

    uint8_t Phase() const { return event.phase; }
    void SetPhase(uint8_t phase) { event.phase = phase; }
    float Gauge() const { return event.gauge; }
};

// The detectors in their slots.
constexpr int32_t kTrickSlots = 32;
constexpr int32_t kTrickDetectorCount = 15;
constexpr int32_t kTrickListNameLength = 128;

// Makes one detector for the player; null when it cannot.
using TrickCreator = CTrick* (*)(CWendralPlayer* player);
// The creators in slot order (MShape, Centipede, Sponge, Square, Triangle, Pancake, RopeBridge,
// Wendral, Big0, Bounce, ShowOff, Risky, Cut, GetIt, Hit); an empty slot makes nothing.
TrickCreator* TrickCreators();
// Sets one slot's creator and returns the one it replaces; a slot outside 0-14 is refused
// (a message, null back).
TrickCreator SetTrickCreator(int32_t slot, TrickCreator creator);

class CTrickList {
public:
    CTrickList() = default;
    ~CTrickList();
    CTrickList(const CTrickList&) = delete;
    CTrickList& operator=(const CTrickList&) = delete;

    // Nothing when the list already has a player.
    void Build(CWendralPlayer* owner);
    CTrick* FindById(int32_t id) const;
    void ResetAll();
    // Those without keeps-on-reverse.
    void ResetIdle();
    // Deletes the detectors, drops the subscriptions and forgets the player.
    void Clear();
    void Update();

    static void OnPlayerTrick(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnPlayerCollide(const char* eventName, const char* parameter, const void* data, void* context);

    CWendralPlayer* player = nullptr;
    CTrick* slots[kTrickSlots] = {};
    uint8_t count = 0;
    GameEventSubscription trickSubscription;
    GameEventSubscription collideSubscription;
    uint32_t enabledMask = 0;
    char name[kTrickListNameLength] = {};
};

// The player's trick list (through its trick component), or null.
CTrickList* TrickListOf(const CWendralPlayer* player);

// The angle of the player round its attach point, 0 to 2 pi (0 unattached).
float AngleOnAttachPoint(const CWendralPlayer* player);
// 0 unattached, 1 turning one way, 2 (while the angle grows) the other.
int32_t AttachTurnDirection(const CWendralPlayer* player);
// The player's trick gauge is greater, or equal with a speed at least the other's.
bool IsBetterTrickPlayer(const CWendralPlayer* player, const CWendralPlayer* other);
