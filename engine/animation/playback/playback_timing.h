#pragma once
// Time in the playback graph: steps are counted in 1/60-second frames (float), animation
// times in 1/1024 of a frame (61440 units a second), and a playing animation's progress as a
// phase from 0 at its start to 1 at its end. Clocks advance phases, the time state of a
// playing node sets its rate, and faders ramp the blend weights of queued children.

#include <cstdint>

struct ActorAnim;

constexpr int32_t kAnimUnitsPerFrame = 1024;
constexpr int32_t kAnimUnitsPerSecond = 61440;
constexpr int kAnimFrameShift = 10;
constexpr float kFramesPerSecond = 60.0f;
constexpr float kSecondsPerAnimUnit = 1.0f / 61440.0f;
constexpr float kSecondsPerFrame = 1.0f / 60.0f;
constexpr float kFaderMinimumRate = 0.0001f;

// The whole frame of an animation time (arithmetic shift: negative times round down).
constexpr int32_t AnimWholeFrame(int32_t time)
{
    return time >> kAnimFrameShift;
}
int32_t FloorToInt(float value);

float AnimSpanSeconds(int32_t start, int32_t end, float fraction);
float AnimSpanSeconds(const ActorAnim* animation, float fraction);
float SecondsToFrameRate(float seconds);
float AnimPhaseRate(const ActorAnim* animation, float fraction);
int32_t AnimTimeAtPhase(int32_t start, int32_t end, float phase);
int32_t AnimTimeAtPhase(const ActorAnim* animation, float phase);

// The result of one clock step.
struct PlaybackPhase {
    int32_t updated;
    float previous;
    float phase;
    float raw;  // previous + step, before wrapping or clamping
    int32_t wrapCount;
};

// Steps from `start` by `step` into the record; with `clamp` the phase stops at 1.
void WrapPhase(PlaybackPhase* record, float start, float step, bool clamp);

// The part of the last step that lay before the animation's end.
float WrapFractionBeforeEnd(const PlaybackPhase& record, int32_t playMode);

// A step within the tolerance of 1 (or else of 2) becomes exactly that; nothing in the
// system sets the tolerance, so it stays 0 and no step changes.
extern float gSnapTimeStepTolerance;
float SnapTimeStep(float step);

class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;
    virtual void SetPhase(float phase) = 0;
    virtual void Advance(PlaybackPhase* record, float step) = 0;
    virtual void CopyFrom(const PlaybackClock& other) = 0;
};

class FreeClock : public PlaybackClock {
public:
    void SetPhase(float phase) override { phase_ = phase; }
    void Advance(PlaybackPhase* record, float step) override;
    void CopyFrom(const PlaybackClock&) override {}
    float Phase() const { return phase_; }

private:
    float phase_ = 0.0f;
};

class PlaybackFader;

// A member of a sync clock: its weight comes from its fader, its length is in seconds.
struct SyncClockMember {
    SyncClockMember* next;
    SyncClockMember* prev;
    const PlaybackFader* fader;
    float length;
};

constexpr int32_t kSyncClockWrap = 0;
constexpr int32_t kSyncClockClamp = 1;

class SyncClock : public PlaybackClock {
public:
    SyncClock();
    ~SyncClock() override;
    SyncClock(const SyncClock&) = delete;
    SyncClock& operator=(const SyncClock&) = delete;

    void SetPhase(float phase) override { phase_ = phase; }
    // `step` is a frame count; the phase step comes from the members (Step).
    void Advance(PlaybackPhase* record, float frames) override;
    void CopyFrom(const PlaybackClock& other) override;

    void AddMember(SyncClockMember* member, const PlaybackFader* fader, float length);
    void RemoveMember(SyncClockMember* member);
    float Step(float frames) const;

    float Previous() const { return previous_; }
    float Phase() const { return phase_; }
    int32_t clampMode = kSyncClockWrap;

private:
    float previous_ = 0.0f;
    float phase_ = 0.0f;
    SyncClockMember members_;
};

constexpr int32_t kPlayModeOnce = 0;
constexpr int32_t kPlayModeHold = 1;
constexpr int32_t kPlayModeLoop = 2;
constexpr int32_t kPlayModeRepeat = 3;

class PlaybackTimeState {
public:
    virtual ~PlaybackTimeState() = default;
    virtual void SetPhase(float phase) { phase_ = phase; }

    void SetUp(const ActorAnim* anim, int32_t repeats, int32_t mode);

    const ActorAnim* animation = nullptr;
    uint32_t cleared[2] = {0, 0};
    float phaseRate = 0.0f;
    uint32_t cleared2 = 0;
    int32_t repeatCount = 0;
    int32_t playMode = 0;
    int32_t playing = 0;

protected:
    float phase_ = 0.0f;
};

enum PlaybackFaderState : int32_t {
    FadingIn = 0,
    Full = 1,
    FadingOut = 2,
    Off = 3,
    Pending = 4,
};

class PlaybackFader {
public:
    virtual ~PlaybackFader() { SetOff(); }
    virtual void Update(float frames);
    virtual float GetWeight() const { return weight; }

    void SetOff();
    void SetFull();
    void FadeIn(float seconds);
    void FadeOut(float seconds);
    float RemainingFadeOut() const;
    float StretchFadeOut(float seconds);
    void MergeFaders(const PlaybackFader& a, const PlaybackFader& b);
    void CopyFader(const PlaybackFader& other);

    float weight = 0.0f;
    float target = 0.0f;
    float duration = 0.0f;
    float rate = 0.0f;
    float elapsed = 0.0f;
    int32_t state = Off;

private:
    void ComputeRate();
};
