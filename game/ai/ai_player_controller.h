#pragma once
// A computer player's decisions. The controller (one per player slot, placed by designers)
// names three fuzzy models, for flying, attached and reversing, and a difficulty; it turns
// their outputs into decisions 0-100 and times the player's respawn. The AI input component
// takes the human input's place on the player: at the AI's rate it refreshes the world view,
// asks the controller and writes the same two action states a human's buttons would.

#include "game/ai/ai_inputs.h"
#include "game/player/player_input.h"

#include <cstdint>

class CAIWorldView;
class CWendralPlayer;

constexpr int32_t kAIDifficultyCount = 3;
constexpr float kAIRespawnDelayBase = 1.0f;
constexpr float kAIRespawnDelaySpread = 1.5f;
constexpr float kAIRandomRange = 32767.0f;

// The controller's designer fields.
struct AIPlayerControllerFields {
    int32_t m_PlayerIndex = 0;
    uint8_t m_VerboseOnFlyInput = 0;
    uint8_t m_VerboseOnAttachInput = 0;
    uint8_t m_VerboseInverseRotation = 0;
    int32_t m_DefaultDifficulty = 0;
    float m_AttachDelay = 0.0f;
    float m_DetachGaugeThreshold = 0.0f;
};

class CAIPlayerController : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CAIPlayerController";
    explicit CAIPlayerController(CQWorldNode* node) : CWendralBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    CWendralPlayer* GetOwnerPlayer() const override { return player; }

    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    // One rule set on each model for the player; keeps the player.
    void AttachPlayer(CQWorldNode* playerNode);
    // A new delay of 1 to 2.5 seconds from the shared random state, and the timer from 0.
    void ResetRespawnDelay();
    float EvaluateRespawn(CQWorldNode* playerNode) const;
    float EvaluateAttachInput(CQWorldNode* playerNode);
    float EvaluateInverseRotation(CQWorldNode* playerNode);

    AIPlayerControllerFields fields;
    CWendralPlayer* player = nullptr;
    CAIGenericInput* flyModel = nullptr;
    CAIGenericInput* attachModel = nullptr;
    CAIGenericInput* reverseModel = nullptr;
    int32_t flyRuleSet = kAIRegistrationRefused;
    int32_t attachRuleSet = kAIRegistrationRefused;
    int32_t reverseRuleSet = kAIRegistrationRefused;
    int32_t difficulty = 0;
    float respawnTimer = 0.0f;
    float respawnDelay = kAIRespawnDelayBase;
};

class AIInputComponent : public PlayerInputComponent {
public:
    AIInputComponent() = default;
    const PlayerComponentType* GetTypeRecord() const override { return &kAIInputComponentType; }
    void Init() override;
    void PassA() override { Update(); }
    void OnAttached() override { ListenOnHub(); }
    void OnDetached() override { StopListeningOnHub(); }

    void Update();
    // The AI's update period: 1 / m_AIUpdateRate of the player's settings (0: no updates).
    float Period() const;

    CAIWorldView* worldView = nullptr;
    CAIPlayerController* controller = nullptr;
    float accumulator = 0.0f;
    float elapsed = 0.0f;
    // Decision updates run so far (the tests' count).
    uint32_t decisions = 0;

private:
    static void OnDied(const Delegate* message, void* context);
    static void OnKnockedOff(const Delegate* message, void* context);
    void Decide();
    bool warnedUnready_ = false;
};

// The maker the player's CreateAIInputComponent calls for a computer player's input.
PlayerInputComponent* MakeAIInputComponent();
