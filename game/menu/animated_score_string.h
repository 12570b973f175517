#pragma once
// The score text of the solo score page: a string overlay that shows a score in groups of three
// digits and, a short while after its animation starts (or at once when it is finished early),
// shows its first child node, the flourish the designers hang under it.

#include "engine/overlays/string_overlay.h"

#include <cstdint>

constexpr float kScoreAnimationSeconds = 0.4f;

class CWendralAnimatedScoreString : public korvex::overlay::BehaviourStringOverlay {
public:
    static constexpr char kClassName[] = "CWendralAnimatedScoreString";
    explicit CWendralAnimatedScoreString(CQWorldNode* node) : BehaviourStringOverlay(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Restarts the animation on the score.
    void StartScoreAnimation(uint32_t score);
    // Ends it now: the score shown whole and the child node shown.
    void FinishScoreAnimation();
    // While animating: the time runs on, the score is written and, after 0.4 s, the animation
    // ends with the child node shown; then the string overlay's own refresh.
    void Refresh() override;

    float elapsed = 0.0f;
    bool animating = false;
    uint32_t targetScore = 0;
    uint32_t shownScore = 0;
    bool finished = false;

private:
    void ShowScore(uint32_t score);
    void ShowFlourish();
};
