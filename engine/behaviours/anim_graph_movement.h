#pragma once
// A stock anim-graph character walked from a pad: the "PlayerController" node's sticks become
// a movement direction and speed relative to the camera, fed to groups of graph values; the
// graph's speed state decides which of "ToMove", "ToBreathe" and "ToSprint" it is sent; the
// node turns towards the first stick's heading, moves by the model's root motion, keeps the
// head looking at the ball and toggles between a fixed and a follow camera.

#include "engine/behaviours/anim_graph_behaviour.h"

#include <cstdint>

class CQBehaviourCamera;
class DesignerGraphNode;
class CQWorldNode;

class CQBehaviourAnimGraphMovementTest : public CQBehaviourAnimGraphCharacter {
public:
    static constexpr char kClassName[] = "CQBehaviourAnimGraphMovementTest";
    static constexpr char kControllerNodeName[] = "PlayerController";
    static constexpr char kFixedCameraName[] = "CameraFixed";
    static constexpr char kFollowCameraName[] = "CameraFollow";
    static constexpr char kBallName[] = "o_stock_KorvexBall";
    static constexpr int kSprintChannel = 7;
    static constexpr int kCameraChannelA = 6;
    static constexpr int kCameraChannelB = 8;
    static constexpr int kDirectionCount = 6;
    static constexpr int kSpeedCount = 4;
    static constexpr int kOrientationCount = 4;
    static constexpr int kSpeedStateCount = 9;
    // Speed states, as indices of the speed-state table.
    enum SpeedState {
        kBreathe = 0,
        kMove,
        kSprint,
        kBreatheToMove,
        kMoveToBreathe,
        kBreatheToSprint,
        kSprintToBreathe,
        kMoveToSprint,
        kSprintToMove,
    };

    explicit CQBehaviourAnimGraphMovementTest(CQWorldNode* node);
    ~CQBehaviourAnimGraphMovementTest() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    // Points the head at the ball.
    void OnSectorRefresh() override;
    // Binds at every build of the graph, then finds the two cameras (the fixed one current).
    void StartGraph() override;
    void StopGraph() override;

    virtual void BindGraph();
    void ResetMovement();
    // The index of the graph's current speed state in the speed-state table, -1 when absent.
    int32_t SpeedStateIndex() const;

    int32_t cameraMode = 0;  // 0: fixed camera current, 1: follow camera
    float speed = 0.0f;
    float previousSpeed = 0.0f;
    float angle = 0.0f;  // degrees
    float previousAngle = 0.0f;
    float savedAngle = 0.0f;
    float savedSpeed = 0.0f;
    float* directionValues[kDirectionCount] = {};
    float* speedValues[kSpeedCount] = {};
    float* orientationValues[kOrientationCount] = {};
    float* headLookAtValue = nullptr;  // floats 4 to 7: the look-at target
    float* footIKValue = nullptr;
    DesignerGraphNode* headLookAtNode = nullptr;
    DesignerGraphNode* footIKNode = nullptr;
    DesignerGraphNode* speedStatesNode = nullptr;
    CQBehaviourCamera* fixedCamera = nullptr;
    CQBehaviourCamera* followCamera = nullptr;
    CQBehaviourCamera* currentCamera = nullptr;
    CQWorldNode* ball = nullptr;

private:
    // The look-at target becomes the ball's position; false when there is nothing to aim at.
    bool AimHeadAtBall();
};

// Registers the class in the behaviour class table.
void RegisterAnimGraphMovementTest();
