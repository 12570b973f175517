#pragma once
// Which animation a player's body plays: the animation resource (a group whose members each
// carry one PlayerAnimDefinition for one of 17 slots) and the animation manager, which plays
// the definition of the slot each of the player's messages stands for. A default animation
// plays until another default replaces it; a temporary one plays over it until its end
// condition holds. The manager also mirrors the body by its motion and steps a flip-book
// frame by frame with a fade over its last frames.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "maths/dispatcher.h"

#include <cstdint>

class CQEntityClass;
struct ActorFlipBook;
class CWendralPlayer;
struct GameStartRecord;

constexpr int32_t kPlayerAnimSlots = 17;
constexpr char kCancelTemporaryTrace[] = "  canceling temporary anim add - meshCRC == 0\n";

enum PlayerAnimType : uint32_t { kAnimDefault = 1, kAnimTemporary = 2 };
enum PlayerAnimEnd : uint32_t {
    kAnimEndTimed = 1,
    kAnimEndFrameStepped = 2,
    kAnimEndNewDefault = 3,
    kAnimEndAttached = 4,
    kAnimEndStunOver = 5,
};
constexpr uint32_t kAnimInterruptAtOnce = 2;
constexpr uint32_t kAnimHoldLastFrame = 1;

// A PlayerAnimDefinition record's values.
struct PlayerAnimDefinition {
    uint32_t slot = 0;
    uint32_t actorHash = 0;
    uint32_t animHash = 0;
    uint32_t type = 0;
    uint32_t defaultInterrupt = 0;
    uint32_t endCondition = 0;
    float duration = 0.0f;
    uint32_t atEnd = 0;
    uint8_t fadeOutFrames = 0;
    uint32_t orientationPolicy = 0;
};
// The values of a record; false without one. A field the record lacks reads as 0.
bool ReadPlayerAnimDefinition(CQEntityClass* record, PlayerAnimDefinition* out);

struct AnimRequest {
    uint32_t control = 0;
    uint32_t orientation = 0;
    uint32_t type = 0;
    uint32_t actorHash = 0;
    uint32_t animHash = 0;
    float elapsed = 0.0f;
    float length = 0.0f;
    uint8_t frames = 0;
    uint8_t fps = 0;
    uint32_t endAction = 0;
    uint8_t fadeOut = 0;
};

// The first flip-book of the actor resource, when the package of the player's actor is loaded
// and the resource is found; false otherwise.
bool FindPlayerFlipBook(const CWendralPlayer* player, uint32_t actorHash, ActorFlipBook* out);

class CPlayerAnimResource : public CWendralGroup {
public:
    static constexpr char kClassName[] = "CPlayerAnimResource";
    explicit CPlayerAnimResource(CQWorldNode* node) : CWendralGroup(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // At stage 2: each slot takes the first member (in member order) whose definition names it.
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override {}

    void FillSlots();
    // The definition record of the slot, null for none or outside 0-16.
    CQEntityClass* GetDefinition(int32_t slot) const;

    CQEntityClass* slots[kPlayerAnimSlots] = {};
};

class CPlayerAnimManager : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CPlayerAnimManager";
    explicit CPlayerAnimManager(CQWorldNode* node) : CWendralBehaviour(node) {}
    ~CPlayerAnimManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    void JoinPlayer(CWendralPlayer* owner);
    void LeavePlayer();
    // The animation resource: the group on the node named by the player index's resources.
    void StartGame(const GameStartRecord* record);
    // Plays the slot's definition when the resource has one.
    void PlaySlot(int32_t slot);
    void PlayDefinition(const PlayerAnimDefinition& definition);
    void SetDefault(const AnimRequest& request);
    void PlayTemporary(const AnimRequest& request);
    void ReturnToDefault();
    // One frame: facing, then the temporary request's end condition.
    void Step(float dt);

    CWendralPlayer* player = nullptr;
    CPlayerAnimResource* resource = nullptr;
    AnimRequest defaultRequest;
    AnimRequest temporaryRequest;
    AnimRequest* current = nullptr;
    GameEventSubscription gameStart;
    CMessageDispatcher* dispatcher = nullptr;

private:
    void Face(const AnimRequest& request);
    void SetForcedFrame(int32_t frame);
};
