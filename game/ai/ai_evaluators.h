#pragma once
// The seventeen measurements of the arena the fuzzy models read, each clamped to its designer
// range. Most read the world view's lists; the trajectory ones read the caller's predicted
// path. Per-caller state comes from BuildRuleSet: a scratch list, a timer, or a timer reset
// by the player's messages.

#include "game/ai/ai_inputs.h"
#include "game/world/game_events.h"
#include "maths/array.h"
#include "maths/dispatcher.h"
#include "maths/maths_types.h"

#include <cstdint>

class CWendralPlayer;

// Evaluators with scratch lists serve at most this many callers.
constexpr int32_t kAIScratchListCount = 20;
constexpr uint32_t kAIAnglePointReserve = 20;
constexpr uint32_t kAIPickupScratchReserve = 200;
constexpr uint32_t kAIKillerScratchReserve = 50;
// Death spheres are seen by the AI as circles of this radius, whatever their size.
constexpr float kAIDeathSphereRadius = 80.0f;
// An attach point counts as near a path point within this distance.
constexpr float kAIEnemyPointDistance = 100.0f;
constexpr float kAIRadiansToDegrees = 57.29578f;
constexpr float kAIFullTurnDegrees = 360.0f;

#define AI_EVALUATOR_CLASS(Name, Base)                                                                               \
    static constexpr char kClassName[] = #Name;                                                                       \
    explicit Name(CQWorldNode* node);                                                                                 \
    static uint32_t GetTypeId();                                                                                      \
    bool IsA(uint32_t typeId) const override;                                                                         \
    float Evaluate(int32_t registration, CQWorldNode* player, CQWorldNode* attachPoint, int32_t verbose) override;    \
    float Measure(int32_t registration, CQWorldNode* player, CQWorldNode* attachPoint);

// ---- stateless ------------------------------------------------------------------------------

class CAIEvalAttachPointPickupProximity : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalAttachPointPickupProximity, CAIFixedInput)
};
class CAIEvalAttachPointEnemyProximity : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalAttachPointEnemyProximity, CAIFixedInput)
};
class CAIEvalAttachPointDeathZoneDistance : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalAttachPointDeathZoneDistance, CAIFixedInput)
};
class CAIEvalPlayerDeathZoneDistance : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalPlayerDeathZoneDistance, CAIFixedInput)
};
class CAIEvalAttachPointPlayerRotationSpeed : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalAttachPointPlayerRotationSpeed, CAIFixedInput)
};
class CAIEvalAttachPointPlayerDropSpeed : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalAttachPointPlayerDropSpeed, CAIFixedInput)
};
class CAIEvalPickupCountActive : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalPickupCountActive, CAIFixedInput)
};
class CAIEvalTrajectoryDeathZoneDistanceDelta : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalTrajectoryDeathZoneDistanceDelta, CAIFixedInput)
    int Notify(CQMode_World* world, int stage) override;
    float m_TrajectoryPredictionDuration = 0.0f;
};
class CAIEvalTrajectoryAttachPointWithEnemy : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalTrajectoryAttachPointWithEnemy, CAIFixedInput)
};
class CAIEvalTrajectoryAttachPointWithPickup : public CAIFixedInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalTrajectoryAttachPointWithPickup, CAIFixedInput)
    int Notify(CQMode_World* world, int stage) override;
    float m_Radius = 0.0f;
};

// ---- timers ---------------------------------------------------------------------------------

struct AITimerEntry {
    CQWorldNode* player;
    float seconds;
};

// Timers that run from each caller's registration, reset by the derived class's rule.
class CAITimerInput : public CAIFixedInput {
public:
    explicit CAITimerInput(CQWorldNode* node);
    int32_t BuildRuleSet(CQWorldNode* caller, int32_t difficulty) override;
    // Every timer runs by the frame's step, then the reset rule.
    void OnSectorUpdate() override;
    virtual bool ResetsNow(const AITimerEntry&) const { return false; }
    float TimerOf(int32_t registration) const;

    CQArray<AITimerEntry> timers;
};

class CAIEvalTimeElapsedAttach : public CAITimerInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalTimeElapsedAttach, CAITimerInput)
    bool ResetsNow(const AITimerEntry& entry) const override;
};
class CAIEvalTimeElapsedFlying : public CAITimerInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalTimeElapsedFlying, CAITimerInput)
    ~CAIEvalTimeElapsedFlying() override;
    int Notify(CQMode_World* world, int stage) override;
    bool ResetsNow(const AITimerEntry& entry) const override;
    static void OnPlayerSpawn(const char* eventName, const char* parameter, const void* data, void* context);
    GameEventSubscription spawnSubscription;
};

// A timer reset by messages the caller's player receives, through a handler on its hub.
struct AIMessageTimer {
    CQWorldNode* playerNode;
    float seconds;
    CMessageDispatcher* handler;
    CWendralPlayer* player;
    int32_t playerIndex;
};

class CAIMessageTimerInput : public CAIFixedInput {
public:
    explicit CAIMessageTimerInput(CQWorldNode* node);
    ~CAIMessageTimerInput() override;
    int32_t BuildRuleSet(CQWorldNode* caller, int32_t difficulty) override;
    void OnSectorUpdate() override;
    float TimerOf(int32_t registration) const;
    virtual void RegisterResets(CMessageDispatcher* handler, AIMessageTimer* timer) = 0;
    static void Reset(const Delegate* message, void* context);

    CQArray<AIMessageTimer*> timers;
};

class CAIEvalTimeElapsedPlayerInFlyCollision : public CAIMessageTimerInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalTimeElapsedPlayerInFlyCollision, CAIMessageTimerInput)
    void RegisterResets(CMessageDispatcher* handler, AIMessageTimer* timer) override;
};
class CAIEvalTimeElapsedRopeCut : public CAIMessageTimerInput {
public:
    AI_EVALUATOR_CLASS(CAIEvalTimeElapsedRopeCut, CAIMessageTimerInput)
    void RegisterResets(CMessageDispatcher* handler, AIMessageTimer* timer) override;
};

// ---- scratch lists --------------------------------------------------------------------------

struct AIFlaggedObject {
    CQWorldNode* object;
    int32_t flag;
};

// Evaluators with one scratch list per caller, made with the evaluator.
template <typename T>
class CAIScratchInput : public CAIFixedInput {
public:
    CAIScratchInput(CQWorldNode* node, uint32_t reserve);
    int32_t BuildRuleSet(CQWorldNode* caller, int32_t difficulty) override;
    // The caller's list, or null for a registration not handed out.
    CQArray<T>* ListOf(int32_t registration);

    CQArray<T> lists[kAIScratchListCount];
    CQArray<CQArray<T>*> inUse;
};

class CAIEvalTrajectoryPickupProximity : public CAIScratchInput<AIFlaggedObject> {
public:
    AI_EVALUATOR_CLASS(CAIEvalTrajectoryPickupProximity, CAIScratchInput)
};
class CAIEvalTrajectoryObjTueurProximity : public CAIScratchInput<AIFlaggedObject> {
public:
    AI_EVALUATOR_CLASS(CAIEvalTrajectoryObjTueurProximity, CAIScratchInput)
};
class CAIEvalAttachPointObjTueurProximity : public CAIScratchInput<Vector4> {
public:
    AI_EVALUATOR_CLASS(CAIEvalAttachPointObjTueurProximity, CAIScratchInput)
};

#undef AI_EVALUATOR_CLASS

// The smallest distance from a position to the view's death zones: planes by the difference
// of y, spheres by distance; kAINoDistance without one.
class CAIWorldView;
float AIDeathZoneDistance(const CAIWorldView* view, const Vector4& from);
