#include "game/modes/mode_timer.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "game/world/game_events.h"

#include <cmath>

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

namespace {

constexpr int32_t kSecondsPerMinute = 60;

BehaviourStringOverlay* TextOverlay(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

// Decimal digits of a non-negative value, most significant first; the count.
int32_t WriteDecimal(int32_t value, char16_t* out)
{
    char16_t reversed[12];
    int32_t count = 0;
    do {
        reversed[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int32_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

} // namespace

void ModeTimer::Start(CQWorldNode* modeNode, CQWorldNode* textNode, float seconds)
{
    modeNode_ = modeNode;
    textNode_ = textNode;
    remaining_ = seconds > 0.0f ? seconds : 0.0f;
    running_ = true;
    ended_ = false;
    nearEndPosted_ = false;
    shownSeconds_ = -1;
    Show();
}

bool ModeTimer::Step(float frameTime)
{
    if (!running_)
        return false;
    if (frameTime > 0.0f)
        remaining_ -= frameTime;
    if (remaining_ < 0.0f)
        remaining_ = 0.0f;
    Show();
    if (!nearEndPosted_ && remaining_ <= kModeTimerNearEndSeconds)
        PostNearEnd();
    if (remaining_ > 0.0f)
        return false;
    running_ = false;
    ended_ = true;
    return true;
}

int32_t ModeTimer::ShownSeconds(float remaining)
{
    if (!(remaining > 0.0f))
        return 0;
    // Past the 32-bit range a designer's time is shown at the largest value.
    const float whole = std::ceil(remaining);
    return whole >= 2147483520.0f ? 2147483520 : int32_t(whole);
}

int32_t ModeTimer::Format(int32_t seconds, char16_t* out)
{
    if (seconds < 0)
        seconds = 0;
    int32_t length = WriteDecimal(seconds / kSecondsPerMinute, out);
    out[length++] = u':';
    const int32_t rest = seconds % kSecondsPerMinute;
    out[length++] = char16_t(u'0' + rest / 10);
    out[length++] = char16_t(u'0' + rest % 10);
    out[length] = 0;
    return length;
}

void ModeTimer::Show()
{
    const int32_t seconds = ShownSeconds(remaining_);
    if (seconds == shownSeconds_)
        return;
    shownSeconds_ = seconds;
    Format(seconds, text_);
    if (BehaviourStringOverlay* overlay = TextOverlay(textNode_))
        overlay->SetText(text_);
}

void ModeTimer::PostNearEnd()
{
    nearEndPosted_ = true;
    event_.modeNode = modeNode_;
    PostGameEvent("OnTimerNearEnd", nullptr, &event_);
}
