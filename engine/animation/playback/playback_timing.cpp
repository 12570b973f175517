#include "engine/animation/playback/playback_timing.h"

#include "engine/animation/actor_data.h"
#include "maths/scalar.h"

#include <cmath>

float gSnapTimeStepTolerance = 0.0f;

int32_t FloorToInt(float value)
{
    return int32_t(std::floor(value));
}

float AnimSpanSeconds(int32_t start, int32_t end, float fraction)
{
    const float units = std::trunc(fraction * float(end - start));
    return units * kSecondsPerAnimUnit;
}

float AnimSpanSeconds(const ActorAnim* animation, float fraction)
{
    return AnimSpanSeconds(animation->firstFrame, animation->lastFrame, fraction);
}

float SecondsToFrameRate(float seconds)
{
    const float frames = kFramesPerSecond * seconds;
    return frames > 0.0f ? 1.0f / frames : 0.0f;
}

float AnimPhaseRate(const ActorAnim* animation, float fraction)
{
    return SecondsToFrameRate(AnimSpanSeconds(animation, fraction));
}

int32_t AnimTimeAtPhase(int32_t start, int32_t end, float phase)
{
    return bOffsetIntClamped(start, phase * float(end - start));
}

int32_t AnimTimeAtPhase(const ActorAnim* animation, float phase)
{
    return AnimTimeAtPhase(animation->firstFrame, animation->lastFrame, phase);
}

void WrapPhase(PlaybackPhase* record, float start, float step, bool clamp)
{
    record->previous = start;
    float r = start + step;
    record->raw = r;
    if (clamp && r > 1.0f)
        r = 1.0f;
    if (r <= 1.0f) {
        record->phase = r;
        record->wrapCount = 0;
    } else if (r <= 2.0f) {
        record->phase = r - 1.0f;
        record->wrapCount = 1;
    } else {
        const float whole = std::floor(r);
        record->phase = r - whole;
        record->wrapCount = int32_t(whole);
    }
}

float WrapFractionBeforeEnd(const PlaybackPhase& record, int32_t playMode)
{
    const float before = 1.0f - record.previous;
    if (playMode == kPlayModeOnce) {
        if (record.wrapCount == 0)
            return 1.0f;
        const float total = before + record.phase;
        // A step that starts exactly at the end and wraps to 0 covers nothing: all of it
        // counts as before the end rather than dividing by zero.
        return total > 0.0f ? before / total : 1.0f;
    }
    if (playMode == kPlayModeHold) {
        const float overshoot = record.raw - 1.0f;
        if (overshoot > 0.0f)
            return before / (before + overshoot);
        return 1.0f;
    }
    return 1.0f;
}

float SnapTimeStep(float step)
{
    if (step == 1.0f)
        return step;
    if (std::fabs(step - 1.0f) <= gSnapTimeStepTolerance)
        return 1.0f;
    if (std::fabs(step - 2.0f) <= gSnapTimeStepTolerance)
        return 2.0f;
    return step;
}

void FreeClock::Advance(PlaybackPhase* record, float step)
{
    record->updated = 1;
    WrapPhase(record, phase_, step, false);
    phase_ = record->phase;
}

SyncClock::SyncClock()
{
    members_.next = members_.prev = &members_;
    members_.fader = nullptr;
    members_.length = 0.0f;
}

SyncClock::~SyncClock()
{
    while (members_.next != &members_)
        RemoveMember(members_.next);
}

void SyncClock::AddMember(SyncClockMember* member, const PlaybackFader* fader, float length)
{
    member->fader = fader;
    member->length = length;
    member->prev = members_.prev;
    member->next = &members_;
    members_.prev->next = member;
    members_.prev = member;
}

void SyncClock::RemoveMember(SyncClockMember* member)
{
    member->prev->next = member->next;
    member->next->prev = member->prev;
    member->next = member->prev = member;
}

float SyncClock::Step(float frames) const
{
    float lengths = 0.0f;
    int members = 0;
    for (const SyncClockMember* m = members_.next; m != &members_; m = m->next) {
        ++members;
        if (m->fader->GetWeight() > 0.0f)
            lengths += m->length;
    }
    float blended = 0.0f;
    if (members > 0 && lengths > 0.0f)
        for (const SyncClockMember* m = members_.next; m != &members_; m = m->next)
            blended += m->fader->GetWeight() * (m->length / lengths);
    return SecondsToFrameRate(blended) * frames / 2.0f;
}

void SyncClock::Advance(PlaybackPhase* record, float frames)
{
    record->updated = 1;
    previous_ = phase_;
    WrapPhase(record, phase_, Step(frames), clampMode == kSyncClockClamp);
    phase_ = record->phase;
}

void SyncClock::CopyFrom(const PlaybackClock& other)
{
    const auto& clock = static_cast<const SyncClock&>(other);
    previous_ = clock.previous_;
    phase_ = clock.phase_;
    clampMode = clock.clampMode;
}

void PlaybackTimeState::SetUp(const ActorAnim* anim, int32_t repeats, int32_t mode)
{
    cleared[0] = cleared[1] = 0;
    cleared2 = 0;
    phase_ = 0.0f;
    playing = 1;
    animation = anim;
    phaseRate = anim != nullptr ? AnimPhaseRate(anim, 1.0f) : 0.0f;
    switch (mode) {
    case kPlayModeHold:
        repeatCount = 1;
        break;
    case kPlayModeRepeat:
        repeatCount = repeats;
        break;
    default:
        repeatCount = 0;
        break;
    }
    playMode = mode;
}

void PlaybackFader::ComputeRate()
{
    rate = (target - weight) / (duration * kFramesPerSecond);
    if (rate != 0.0f && std::fabs(rate) < kFaderMinimumRate)
        rate = rate > 0.0f ? kFaderMinimumRate : -kFaderMinimumRate;
}

void PlaybackFader::SetOff()
{
    state = Off;
    weight = target = duration = rate = elapsed = 0.0f;
}

void PlaybackFader::SetFull()
{
    state = Full;
    weight = target = 1.0f;
    duration = rate = elapsed = 0.0f;
}

void PlaybackFader::FadeIn(float seconds)
{
    if (!(seconds > 0.0f)) {
        SetFull();
        return;
    }
    state = FadingIn;
    weight = 0.0f;
    target = 1.0f;
    duration = seconds;
    elapsed = 0.0f;
    ComputeRate();
}

void PlaybackFader::FadeOut(float seconds)
{
    if (!(seconds > 0.0f)) {
        SetOff();
        return;
    }
    state = FadingOut;
    target = 0.0f;
    duration = seconds;
    elapsed = 0.0f;
    ComputeRate();
}

void PlaybackFader::Update(float frames)
{
    if (rate != 0.0f && weight != target) {
        weight += rate * frames;
        if (target == 1.0f && weight >= 1.0f)
            SetFull();
        else if (target == 0.0f && weight <= 0.0f)
            SetOff();
    }
    elapsed += frames * kSecondsPerFrame;
}

float PlaybackFader::RemainingFadeOut() const
{
    if (!(rate < 0.0f))
        return 0.0f;
    return float(FloorToInt(-(weight / rate))) * kSecondsPerFrame;
}

float PlaybackFader::StretchFadeOut(float seconds)
{
    if (!(rate < 0.0f))
        return 0.0f;
    const float remaining = RemainingFadeOut();
    if (seconds > remaining) {
        duration = seconds;
        elapsed = 0.0f;
        ComputeRate();
    }
    return remaining;
}

void PlaybackFader::MergeFaders(const PlaybackFader& a, const PlaybackFader& b)
{
    const float wa = a.GetWeight();
    const float wb = b.GetWeight();
    weight = wa + wb < 1.0f ? wa + wb : 1.0f;
    target = 0.0f;
    duration = wa * a.RemainingFadeOut() + wb * b.RemainingFadeOut();
    elapsed = 0.0f;
    if (duration > 0.0f)
        ComputeRate();
    else
        SetOff();
}

void PlaybackFader::CopyFader(const PlaybackFader& other)
{
    weight = other.GetWeight();
    target = other.target;
    rate = other.rate;
    duration = other.duration;
    elapsed = other.elapsed;
    state = other.state;
}
