#pragma once
// The third-person player driven through its model's anim graph: it moves and jumps like the
// third-person player, and feeds the graph: a smoothed speed picks the blend of the idle, walk
// and run inputs of the graph's "MoveSpeed" node, walk and run play on one shared phase, idle
// variants are drawn at random, and a small state machine reads the graph's states and sends
// it "Jump", "Land", "EndJump", "EndLand", "Throw" and "UseObject". It can carry the world's
// ball in its right hand and throw it. On its first update with physics it asks its bodies
// for contacts (to notice ceilings) and gives the physics world its own integration step.

#include "engine/animation/motion_blend.h"
#include "engine/behaviours/third_person_player.h"
#include "engine/core/node_reference.h"

#include <cstdint>

class CQAnimGraphInstance;
class CQController;
class DesignerGraphNode;
class Transform;
struct SimWorld;

class CQBehaviourPlayer3rdPersonGraph : public CQBehaviourPlayer3rdPerson {
public:
    static constexpr char kClassName[] = "CQBehaviourPlayer3rdPersonGraph";
    static constexpr char kGraphSettingsClassName[] = "KorvexRobot3rdPersonByGraph";
    static constexpr char kBallName[] = "o_stock_KorvexBall";
    static constexpr char kHandBone[] = "RWrist";
    static constexpr int kJumpChannel = 7;
    static constexpr int kUseChannelA = 6;
    static constexpr int kUseChannelB = 8;
    static constexpr int32_t kNodeCount = 19;
    static constexpr float kIdleSeconds = 5.0f;
    // Falling faster than this (units a second) without ground counts as a jump.
    static constexpr float kFallSpeed = 100.0f;
    // The throw, in the player's frame (units a second).
    static constexpr float kThrowUp = 750.0f;
    static constexpr float kThrowForward = -600.0f;

    // Indices of the graph nodes bound by name.
    enum GraphNode : int32_t {
        kTopLevel = 0,
        kMoveAndLook,
        kMovement,
        kTurn,
        kMoveSpeed,
        kIdle,
        kWalk,
        kRun,
        kLook,
        kLookUp,
        kLookDown,
        kLookLeft,
        kLookRight,
        kJumpSequence,
        kJump,
        kLand,
        kObject,
        kFootIK,
        kObjectRef,
    };

    explicit CQBehaviourPlayer3rdPersonGraph(CQWorldNode* node);
    ~CQBehaviourPlayer3rdPersonGraph() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    // The prop's model, listened to for its load state.
    CQActorInstance* CreateModel(int32_t packageId, const char* name) override;
    // Called back by the graph once it has been built.
    virtual void BindGraph();

    // Event 0 (loaded) starts the graph, 1 (unloading) stops it.
    static void OnModelEvent(int event, CQResource* resource, CQResource* other, uintptr_t user);
    void StartGraph();
    void StopGraph();
    // A contact whose normal points down marks the player of the body's node: it hit a ceiling.
    static int OnContact(SimWorld* world, SimActor* body, SimActor* other, void* records, intptr_t count,
                         int32_t side);
    // The world's default step for a body, except that the ball keeps its velocity undamped.
    static void IntegrateActor(SimWorld* world, SimActor* body, float step);

    void SetIdleVariant(int32_t variant);
    CQAnimGraphInstance* Graph() const;
    // The ball node, or null when there is none (or it has gone).
    CQWorldNode* Ball();

    int32_t graphBound = 0;
    int32_t hitCeiling = 0;
    int32_t graphStarted = 0;
    float* moveSpeedWeights[3] = {};
    float* jumpParam = nullptr;
    float* landParam = nullptr;
    float* idleParam = nullptr;
    float* walkParam = nullptr;
    float* runParam = nullptr;
    float* jumpSequenceParam = nullptr;
    DesignerGraphNode* walkNode = nullptr;
    DesignerGraphNode* runNode = nullptr;
    DesignerGraphNode* footIKNode = nullptr;
    DesignerGraphNode* topLevelNode = nullptr;
    DesignerGraphNode* jumpSequenceNode = nullptr;
    DesignerGraphNode* movementNode = nullptr;
    DesignerGraphNode* objectNode = nullptr;
    BlendSpace1D speedBlend;
    SmoothedValue speedSmoother;
    float walkLength = 0.0f;
    float runLength = 0.0f;
    PhaseAccumulator phase;
    Vector3 previousPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float previousStep = 0.0f;
    CQCheckedNodeHandle ball = kNoNodeHandle;
    uint32_t handHash = 0;
    // Shared with the ball's attachment, which keeps a reference of its own.
    Transform* carryOffset = nullptr;
    int32_t holding = 0;
    float idleThresholds[3] = {1.0f, 0.0f, 0.0f};
    float idleTimer = 0.0f;

private:
    struct Frame;
    void ClearBinding();
    void DriveGraph(float k, float dt, float share);
    void RunRules(Frame& f);
    bool TryJump(Frame& f);
    bool TryLand(Frame& f);
    bool TryEndJump(Frame& f);
    bool TryFall(Frame& f);
    bool TryThrow(Frame& f);
    bool TryUseObject(Frame& f);
    bool TryEndLand(Frame& f);
    void ReleaseThrownBall();
};

// Registers the class in the behaviour class table.
void RegisterThirdPersonGraphPlayer();
