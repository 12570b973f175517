#pragma once
// The fifteen trick detectors: each watches its player every frame (or hears its messages and
// events) and performs its trick when the manoeuvre is complete. They read the player only.
// Their creators fill the trick list's table in slot order.

#include "game/player/trick.h"
#include "maths/dispatcher.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQBehaviourTriggerPlane;
class CQWorldNode;
class Delegate;

// Recognition constants.
constexpr float kGetItCrossMinimum = 0.98f;
constexpr float kRiskyPlaneDistance = 150.0f;
constexpr float kRiskyMinimumSpeed = 200.0f;
constexpr float kShowOffCosine = 0.9238795f;  // cos(pi / 8)
constexpr float kShowOffHoldTime = 0.8f;
constexpr float kShowOffSpentHold = -99999.0f;
constexpr int32_t kBounceRequiredCount = 2;
constexpr float kBounceWindow = 1.0f;
constexpr float kBounceIdle = -1.0f;
constexpr float kLoopCloseDistanceSquared = 90000.0f;  // 300 units
constexpr float kLoopCloseCosine = 0.94f;
constexpr float kSpongeLevelSlope = 0.1f;
constexpr float kSpongeSideRatio = 1.3f;
constexpr float kWendralReturnAngle = 0.7853982f;  // pi / 4
constexpr float kRopeBridgeLevel = 0.7f;
constexpr float kPancakeStraightTime = 0.5f;
constexpr float kPancakeLineCosine = 0.965f;
constexpr float kPancakeCatchDistance = 200.0f;
constexpr float kPancakeSwingDown = 0.9f;
constexpr float kMShapeTolerance = 1.4279966f;
constexpr float kMShapeWrapBand = 0.14279974f;
constexpr int32_t kLoopCornerSlots = 5;

class CTrickHit : public CTrick {
public:
    explicit CTrickHit(CWendralPlayer* owner);
    ~CTrickHit() override;
    const TrickDefinition* GetDefinition() const override { return &TrickHit; }
    void Update() override {}
    void Complete() override { OnPerformed(); }

private:
    static void OnHitPlayer(const Delegate* message, void* context);
    CMessageDispatcher dispatcher_;
};

class CTrickCut : public CTrick {
public:
    explicit CTrickCut(CWendralPlayer* owner);
    ~CTrickCut() override;
    const TrickDefinition* GetDefinition() const override { return &TrickCut; }
    void Update() override {}
    void Complete() override { OnPerformed(); }

private:
    static void OnCutRope(const Delegate* message, void* context);
    CMessageDispatcher dispatcher_;
};

class CTrickGetIt : public CTrick {
public:
    explicit CTrickGetIt(CWendralPlayer* owner);
    const TrickDefinition* GetDefinition() const override { return &TrickGetIt; }
    void Update() override;
    void Complete() override { OnPerformed(); }
};

class CTrickRisky : public CTrick {
public:
    explicit CTrickRisky(CWendralPlayer* owner);
    const TrickDefinition* GetDefinition() const override { return &TrickRisky; }
    void Update() override;
    void Complete() override { OnPerformed(); }

    // Found once, kept for the detector's life.
    CQBehaviourTriggerPlane* deathPlane = nullptr;
};

class CTrickShowOff : public CTrick {
public:
    explicit CTrickShowOff(CWendralPlayer* owner);
    const TrickDefinition* GetDefinition() const override { return &TrickShowOff; }
    void Update() override;
    void Reset() override;
    void Complete() override;

    CQWorldNode* watched = nullptr;
    float timeHeld = 0.0f;
};

class CTrickBounce : public CTrick {
public:
    explicit CTrickBounce(CWendralPlayer* owner);
    ~CTrickBounce() override;
    const TrickDefinition* GetDefinition() const override { return &TrickBounce; }
    void Update() override;
    void Reset() override;
    void Complete() override { OnPerformed(); }

    int32_t count = 0;
    CQWorldNode* lastNode = nullptr;
    uint32_t done = 0;
    float timer = kBounceIdle;
    const int32_t required = kBounceRequiredCount;
    GameEventSubscription attachSubscription;
    GameEventSubscription collideSubscription;
    GameEventSubscription deathSubscription;

private:
    static void OnAttachOrDeath(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnCollide(const char* eventName, const char* parameter, const void* data, void* context);
};

// Big0 and its family: a closed loop round N corners.
class CTrickBig0 : public CTrick {
public:
    explicit CTrickBig0(CWendralPlayer* owner, int32_t cornerCount = 2);
    const TrickDefinition* GetDefinition() const override { return &TrickBig0; }
    void Update() override;
    void Reset() override;
    void Complete() override;
    virtual bool IsShapeValid() const { return true; }

    const int32_t corners;
    CQWorldNode* corner[kLoopCornerSlots] = {};
    int32_t last = -1;  // the last corner's index, -1 when empty
    int16_t cornerHistory[kLoopCornerSlots] = {};

private:
    // false: the path crossed the segment and the detector was reset.
    bool WalkSegment(int32_t from, int32_t to, int32_t stretchStart, int32_t stretchEnd);
};

class CTrickTriangle : public CTrickBig0 {
public:
    explicit CTrickTriangle(CWendralPlayer* owner) : CTrickBig0(owner, 3) {}
    const TrickDefinition* GetDefinition() const override { return &TrickTriangle; }
};

class CTrickSquare : public CTrickBig0 {
public:
    explicit CTrickSquare(CWendralPlayer* owner) : CTrickBig0(owner, 4) {}
    const TrickDefinition* GetDefinition() const override { return &TrickSquare; }
};

class CTrickSponge : public CTrickBig0 {
public:
    explicit CTrickSponge(CWendralPlayer* owner) : CTrickBig0(owner, 4) {}
    const TrickDefinition* GetDefinition() const override { return &TrickSponge; }
    bool IsShapeValid() const override;
};

class CTrickWendral : public CTrick {
public:
    explicit CTrickWendral(CWendralPlayer* owner);
    const TrickDefinition* GetDefinition() const override { return &TrickWendral; }
    void Update() override;
    void Reset() override;
    void Complete() override;

    struct Point {
        CQWorldNode* node = nullptr;
        float startAngle = 0.0f;
        float currentAngle = 0.0f;
        int32_t direction = 0;
        float ropeLength = 0.0f;
    };
    Point points[3];
    int32_t step = 0;

private:
    void Take(Point* point, CQWorldNode* node);
};

class CTrickRopeBridge : public CTrick {
public:
    explicit CTrickRopeBridge(CWendralPlayer* owner, int32_t middleSide = 1);
    const TrickDefinition* GetDefinition() const override { return &TrickRopeBridge; }
    void Update() override;
    void Reset() override;
    void Complete() override;

    CQWorldNode* armedPoint = nullptr;
    CQWorldNode* armedBefore = nullptr;
    uint32_t armed = 0;
    Vector4 armingDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t crossings = 0;
    const int32_t sides[3];
};

class CTrickCentipede : public CTrickRopeBridge {
public:
    explicit CTrickCentipede(CWendralPlayer* owner) : CTrickRopeBridge(owner, -1) {}
    const TrickDefinition* GetDefinition() const override { return &TrickCentipede; }
};

class CTrickPancake : public CTrick {
public:
    explicit CTrickPancake(CWendralPlayer* owner);
    const TrickDefinition* GetDefinition() const override { return &TrickPancake; }
    void Update() override;
    void Reset() override;
    void Complete() override { OnPerformed(); }

    CQWorldNode* released = nullptr;
    float releaseSpeed = 0.0f;
    Vector4 releasePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    float straightTime = 0.0f;
};

class CTrickMShape : public CTrick {
public:
    explicit CTrickMShape(CWendralPlayer* owner);
    const TrickDefinition* GetDefinition() const override { return &TrickMShape; }
    void Update() override;
    void Reset() override;
    void Complete() override;

    int32_t state = 0;
    CQWorldNode* first = nullptr;
    CQWorldNode* second = nullptr;
    CQWorldNode* third = nullptr;
};

// The player has an attach point the trick list's previous update did not see (from flight,
// or straight from another point).
bool TrickJustAttached(const CWendralPlayer* player);
// The player has no attach point and the trick list's previous update saw one.
bool TrickJustLetGo(const CWendralPlayer* player);
// That point while just let go, else null.
CQWorldNode* TrickPointLetGo(const CWendralPlayer* player);

// The creators of the trick list's table, one per detector (null when out of memory).
CTrick* MakeTrickMShape(CWendralPlayer* player);
CTrick* MakeTrickCentipede(CWendralPlayer* player);
CTrick* MakeTrickSponge(CWendralPlayer* player);
CTrick* MakeTrickSquare(CWendralPlayer* player);
CTrick* MakeTrickTriangle(CWendralPlayer* player);
CTrick* MakeTrickPancake(CWendralPlayer* player);
CTrick* MakeTrickRopeBridge(CWendralPlayer* player);
CTrick* MakeTrickWendral(CWendralPlayer* player);
CTrick* MakeTrickBig0(CWendralPlayer* player);
CTrick* MakeTrickBounce(CWendralPlayer* player);
CTrick* MakeTrickShowOff(CWendralPlayer* player);
CTrick* MakeTrickRisky(CWendralPlayer* player);
CTrick* MakeTrickCut(CWendralPlayer* player);
CTrick* MakeTrickGetIt(CWendralPlayer* player);
CTrick* MakeTrickHit(CWendralPlayer* player);
