#pragma once
// The countdown of a timed game mode (the time deathmatch, Survival), kept on the mode's
// node: counted down by the frame time and stopped at 0, it posts "OnTimerNearEnd" once
// when 10 s or less are left and shows the time left as "m:ss" in the designer's text
// overlay. The text is rewritten only when the shown second changes, so a frame allocates
// and lays out nothing while the seconds stand still.

#include <cstdint>

class CQWorldNode;

// "OnTimerNearEnd": the mode's node first.
struct ModeTimerEventData {
    CQWorldNode* modeNode = nullptr;
};

constexpr float kModeTimerNearEndSeconds = 10.0f;
// "m:ss" of any 32-bit minute count fits with its terminator.
constexpr int32_t kModeTimerTextLength = 16;

class ModeTimer {
public:
    // Starts counting `seconds` (below 0 taken as 0) for the mode's node; `textNode` (may be
    // null) is the node of the string overlay that shows the time left. The time is shown at
    // once.
    void Start(CQWorldNode* modeNode, CQWorldNode* textNode, float seconds);
    // Stops without ending: Step does nothing until the next Start.
    void Stop() { running_ = false; }
    // Counts the frame time down. True on the one frame the time reaches 0; the timer stops
    // there.
    bool Step(float frameTime);

    bool Running() const { return running_; }
    // True once the time has run out, until the next Start.
    bool Ended() const { return ended_; }
    bool NearEndPosted() const { return nearEndPosted_; }
    float Remaining() const { return remaining_; }
    // The whole seconds shown for the time left: a started second counts as whole, so the
    // text reads 0:00 only when the time is out.
    static int32_t ShownSeconds(float remaining);
    // "%d:%02d" of the seconds into `out` (at least kModeTimerTextLength units); the length.
    static int32_t Format(int32_t seconds, char16_t* out);

private:
    void Show();
    void PostNearEnd();

    CQWorldNode* modeNode_ = nullptr;
    CQWorldNode* textNode_ = nullptr;
    float remaining_ = 0.0f;
    int32_t shownSeconds_ = -1;
    bool running_ = false;
    bool ended_ = false;
    bool nearEndPosted_ = false;
    ModeTimerEventData event_;
    char16_t text_[kModeTimerTextLength] = {};
};
