#pragma once
// What shows a player's two gauges: a textured panel hanging from the player for each (the
// charge gauge's CPlayerBeamFeedback, the trick gauge's CPlayerUberBeamFeedback2) that scrolls
// its texture as the gauge fills, lights up while it is full and shrinks away when it is
// spent, and an emitter (CPlayerUberBeamFeedback) that follows the player and emits while the
// trick gauge is full.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "maths/dispatcher.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQEntityClass;
class CWendralPlayer;
class Transform;
struct GameStartRecord;
struct bdMaterialConstant;
struct bdMaterialInstance;

constexpr float kChargePanelFlash = 0.375f;  // 0.75 x 0.5
constexpr float kTrickPanelFlash = 0.75f;
constexpr uint8_t kSpentRenderByte = 110;
constexpr float kHeldEmission = 3.4028235e38f;
constexpr float kEmissionRestartAbove = 1000.0f;

class CGaugePanelProp : public CWendralProp {
public:
    // The charge gauge's panel, or the trick gauge's.
    CGaugePanelProp(CQWorldNode* node, bool trickGauge);
    ~CGaugePanelProp() override;
    // At stage 2: hangs from the player of the parent node.
    int Notify(CQMode_World* world, int stage) override;
    // At stage 0: the instance of the model's first material, "UVMulXYAddZW" and "TintColor".
    void OnWorldStage(int stage) override;
    void OnSectorRefresh() override;

    // Attached to the player's node through the attach offset, "OnGameStart" heard, the
    // handlers in the player's hub and the node's render byte saved.
    void SetUp(CWendralPlayer* owner);
    void LeavePlayer();
    // The colour record: the HUD resource named by the player index's resources.
    void StartGame(const GameStartRecord* record);
    // One frame: the flash counts down, then (with a colour record) the tint, scale, texture
    // offset and turn follow the gauge.
    void Refresh(float dt);
    void FindMaterialConstants();
    float Gauge() const;
    bool Lit() const;

    const bool trick;
    const float flashTime;
    CQEntityClass* colourRecord = nullptr;
    CWendralPlayer* player = nullptr;
    Transform* attachOffset = nullptr;
    bdMaterialInstance* materialInstance = nullptr;
    const bdMaterialConstant* tintHandle = nullptr;
    const bdMaterialConstant* uvHandle = nullptr;
    float flashTimer = 0.0f;
    uint8_t savedRenderByte = 0;
    GameEventSubscription gameStart;
    CMessageDispatcher* dispatcher = nullptr;
    // What the last refresh wrote (or would have written without the constants).
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float uvMulXYAddZW[4] = {1.0f, 1.0f, 0.0f, 0.0f};

private:
    static void OnActiveChanged(const Delegate* message, void* context);
    static void OnDied(const Delegate* message, void* context);
    static void OnSpawned(const Delegate* message, void* context);
    static void OnSpent(const Delegate* message, void* context);
    void ShowRestoring(bool shown);
    void SetRenderByte(uint8_t value);
    uint8_t RenderByte() const;
    void WriteTint();
};

class CPlayerBeamFeedback : public CGaugePanelProp {
public:
    static constexpr char kClassName[] = "CPlayerBeamFeedback";
    explicit CPlayerBeamFeedback(CQWorldNode* node) : CGaugePanelProp(node, false) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

class CPlayerUberBeamFeedback2 : public CGaugePanelProp {
public:
    static constexpr char kClassName[] = "CPlayerUberBeamFeedback2";
    explicit CPlayerUberBeamFeedback2(CQWorldNode* node) : CGaugePanelProp(node, true) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

// Emits while the trick gauge is full: restarted each time it becomes full, held silent
// otherwise (live particles finish their life); follows the player, turned along its way.
class CPlayerUberBeamFeedback : public CWendralParticleSystem {
public:
    static constexpr char kClassName[] = "CPlayerUberBeamFeedback";
    explicit CPlayerUberBeamFeedback(CQWorldNode* node);
    ~CPlayerUberBeamFeedback() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;
    void OnSectorRefresh() override;

    void JoinPlayer(CWendralPlayer* owner);
    void LeavePlayer();
    // The gauge's rule, before the particle system's own update.
    void FollowGauge();
    void HoldEmission() { EmissionTimer = kHeldEmission; }

    Transform* attachTransform = nullptr;
    CWendralPlayer* player = nullptr;
    CMessageDispatcher* dispatcher = nullptr;

private:
    static void OnHold(const Delegate* message, void* context);
};
