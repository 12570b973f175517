#include "framework/modes/screen_fade.h"

#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <limits>

namespace korvex::framework::utils {
namespace {

constexpr float kInstantFade = std::numeric_limits<float>::infinity();
constexpr int kNotifyLoaded = 9;
constexpr float kAlphaUnit = 127.0f;
constexpr int kAtOnce = 0;
// The direct children looked at for the driven overlay, however their ring is linked.
constexpr int kChildLimit = 4096;

} // namespace

CScreenFade::~CScreenFade()
{
    fadeFlags = 0;
}

uint32_t CScreenFade::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CScreenFade::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlaySet::IsA(typeId);
}

int CScreenFade::BeginFade(bool rising, float duration, float level, bool keepLevel)
{
    fadeRising = rising ? 1 : 0;
    // No duration (zero, negative or not a number) makes no rate: the next advance ends it.
    fadeRate = duration > 0.0f ? 1.0f / duration : kInstantFade;
    // A level that is not a number would never be reached: the designer default stands.
    fadeTarget = std::isnan(level) ? kDefaultFadeLevel : level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    if (!keepLevel)
        fadeLevel = rising ? 0.0f : fadeTarget;
    fadeFlags |= kFadeRunning;
    return OnFadeBegin(duration);
}

int CScreenFade::StartFade(bool rising, bool keepLevel)
{
    CQEntityClass* record = GetEntityInstance(true);
    return BeginFade(rising, FrameworkFieldOr<float>(record, kFadeTimeKey, kDefaultFadeTime),
                     FrameworkFieldOr<float>(record, kFadeLevelKey, kDefaultFadeLevel), keepLevel);
}

void CScreenFade::AdvanceFade()
{
    if (!(fadeRate < kInstantFade)) {
        // Infinite rate times a zero step is not a number: go to the end level itself.
        fadeLevel = fadeRising != 0 ? fadeTarget : 0.0f;
        return;
    }
    const float step = fadeRate * timedelta;
    fadeLevel += fadeRising != 0 ? step : -step;
    if (fadeLevel >= fadeTarget)
        fadeLevel = fadeTarget;
    else if (fadeLevel <= 0.0f)
        fadeLevel = 0.0f;
}

void CScreenFade::CheckFadeDone()
{
    const float end = fadeRising != 0 ? fadeTarget : 0.0f;
    if (fadeLevel == end) {
        fadeFlags &= uint8_t(~kFadeRunning);
        OnFadeFinished();
    }
}

int CScreenFade::UpdateFade()
{
    if (!IsRunning())
        return 1;
    AdvanceFade();
    ApplyFade();
    CheckFadeDone();
    return 0;
}

uint32_t CScreenFade_FullFade::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CScreenFade_FullFade::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CScreenFade::IsA(typeId);
}

int CScreenFade_FullFade::Notify(CQMode_World* world, int stage)
{
    const int result = CScreenFade::Notify(world, stage);
    if (stage != kNotifyLoaded || node == nullptr || node->IsNone())
        return result;
    fadeOverlay = nullptr;
    CQWorldNode* first = node->FirstChild().Resolve();
    CQWorldNode* at = first;
    for (int i = 0; at != nullptr && !at->IsNone() && i < kChildLimit; ++i) {
        if (korvex::overlay::BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(at)) {
            fadeOverlay = overlay;
            break;
        }
        at = at->NextSibling().Resolve();
        if (at == first)
            break;
    }
    return result;
}

void CScreenFade_FullFade::ApplyFade()
{
    if (fadeOverlay != nullptr)
        fadeOverlay->AlterToAlpha(float(int32_t(fadeLevel * kAlphaUnit)), 0.0f, kAtOnce, 0);
}

CScreenFade* ScreenFadeOf(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(CScreenFade::GetTypeId()) ? static_cast<CScreenFade*>(behaviour)
                                                                             : nullptr;
}

} // namespace korvex::framework::utils

using korvex::framework::utils::CScreenFade;
using korvex::framework::utils::ScreenFadeOf;

void FrameworkOverlayCalls::BeginFade(CQBehaviour* fade, int32_t direction, float duration, float level,
                                      bool keepLevel)
{
    if (CScreenFade* f = ScreenFadeOf(fade))
        f->BeginFade(direction == 1, duration, level, keepLevel);
}

void FrameworkOverlayCalls::StartFade(CQBehaviour* fade, int32_t direction, int32_t keepLevel)
{
    if (CScreenFade* f = ScreenFadeOf(fade))
        f->StartFade(direction == 1, keepLevel != 0);
}

bool FrameworkOverlayCalls::IsFadeRunning(CQBehaviour* fade)
{
    const CScreenFade* f = ScreenFadeOf(fade);
    return f != nullptr && f->IsRunning();
}
