#pragma once
// The AI's inputs: behaviours that each answer one number about the arena from one player's
// point of view. A fuzzy model names them as the sources of its input variables; a model is
// an input itself, so models nest. Every caller first registers (BuildRuleSet) and then asks
// with its registration index, so that per-caller state never mixes.

#include "game/world/game_behaviours.h"

#include <cstdint>

class CAIWorldView;
class CQEntityClass;

// Answers of the AI's decisions are floats 0-100, taken at this value or more.
constexpr float kAIDecisionThreshold = 50.0f;
// A BuildRuleSet that could not register its caller.
constexpr int32_t kAIRegistrationRefused = -1;
constexpr float kAINoDistance = 3.4028235e38f;

class CAIGenericInput : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CAIGenericInput";
    explicit CAIGenericInput(CQWorldNode* node) : CWendralBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The measurement for a registered caller; attachPoint is the caller's current point when
    // attached, the nearest one when flying, or null.
    virtual float Evaluate(int32_t registration, CQWorldNode* player, CQWorldNode* attachPoint, int32_t verbose);
    // 0 for measurements, 1 for fuzzy inputs and models.
    virtual int32_t IsFuzzyInput() const { return 0; }
    // Registers a caller: its index, or kAIRegistrationRefused.
    virtual int32_t BuildRuleSet(CQWorldNode* caller, int32_t difficulty);
};

class CAIFuzzyInput : public CAIGenericInput {
public:
    static constexpr char kClassName[] = "CAIFuzzyInput";
    explicit CAIFuzzyInput(CQWorldNode* node) : CAIGenericInput(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int32_t IsFuzzyInput() const override { return 1; }
};

// The AI input behaviour of a node (its kind-31 behaviour when that is an AI input), or null.
CAIGenericInput* AIInputOf(CQWorldNode* node);

// A measurement clamped to its designer range, seen through the world view two levels up.
class CAIFixedInput : public CAIGenericInput {
public:
    static constexpr char kClassName[] = "CAIFixedInput";
    explicit CAIFixedInput(CQWorldNode* node) : CAIGenericInput(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;

    // m_RangeMax above it, x above m_RangeMin, else m_RangeMin.
    float ClampToRange(float x) const;
    // A Float of the node's designer record by field name, or the fallback.
    float DesignerFloat(const char* field, float fallback) const;

    float rangeMin = 0.0f;
    float rangeMax = 0.0f;
    CQEntityClass* fields = nullptr;
    CAIWorldView* worldView = nullptr;
};
