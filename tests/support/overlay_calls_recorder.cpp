#include "support/overlay_calls_recorder.h"

#include <cstdio>

namespace test_support {

RecordingOverlayCalls::RecordingOverlayCalls() : previous_(SetOverlayCallsPort(this)) {}

RecordingOverlayCalls::~RecordingOverlayCalls()
{
    SetOverlayCallsPort(previous_);
}

void RecordingOverlayCalls::SetText(CQBehaviour* overlay, const uint16_t* text)
{
    std::string narrow;
    for (const uint16_t* p = text; p != nullptr && *p != 0; ++p)
        narrow.push_back(*p < 0x80 ? char(*p) : '?');
    overlays[overlay].text = narrow;
    log.push_back("Text " + narrow);
}

void RecordingOverlayCalls::AlterToAlpha(CQBehaviour* overlay, int32_t alpha, float duration)
{
    overlays[overlay].alpha = alpha;
    overlays[overlay].alphaDuration = duration;
    char line[64];
    std::snprintf(line, sizeof line, "Alpha %d %.2f", int(alpha), double(duration));
    log.push_back(line);
}

void RecordingOverlayCalls::AlterToPositionY(CQBehaviour* overlay, float y, float duration)
{
    OverlayState& state = overlays[overlay];
    state.y = y;
    state.placed = true;
    char line[64];
    std::snprintf(line, sizeof line, "PositionY %.2f %.2f", double(y), double(duration));
    log.push_back(line);
}

void RecordingOverlayCalls::AlterToScale(CQBehaviour* overlay, float x, float y, float duration)
{
    OverlayState& state = overlays[overlay];
    state.scaleX = x;
    state.scaleY = y;
    state.scaled = true;
    char line[80];
    std::snprintf(line, sizeof line, "Scale %.2f %.2f %.2f", double(x), double(y), double(duration));
    log.push_back(line);
}

bool RecordingOverlayCalls::GetMetrics(CQBehaviour* overlay, OverlayMetrics* out)
{
    auto found = metrics.find(overlay);
    if (found == metrics.end())
        return false;
    *out = found->second;
    return true;
}

bool RecordingOverlayCalls::GetPlacement(CQBehaviour* overlay, OverlayPlacement* out)
{
    auto found = placements.find(overlay);
    if (found == placements.end())
        return false;
    *out = found->second;
    return true;
}

void RecordingOverlayCalls::UpdateNodeTransform(CQBehaviour* overlay)
{
    ++transformUpdates[overlay];
}

void RecordingOverlayCalls::BeginFade(CQBehaviour* fade, int32_t direction, float duration, float level,
                                      bool keepLevel)
{
    Fade& f = fades[fade];
    f.direction = direction;
    f.duration = duration;
    f.level = level;
    f.keepLevel = keepLevel;
    f.elapsed = 0.0f;
    f.running = true;
    char line[80];
    std::snprintf(line, sizeof line, "BeginFade %d %.2f %.2f%s", int(direction), double(duration), double(level),
                  keepLevel ? " keep" : "");
    log.push_back(line);
}

void RecordingOverlayCalls::StartFade(CQBehaviour* fade, int32_t direction, int32_t flag)
{
    Fade& f = fades[fade];
    f.direction = direction;
    f.duration = ownFadeDuration;
    f.elapsed = 0.0f;
    f.running = true;
    char line[64];
    std::snprintf(line, sizeof line, "StartFade %d %d", int(direction), int(flag));
    log.push_back(line);
}

bool RecordingOverlayCalls::IsFadeRunning(CQBehaviour* fade)
{
    auto found = fades.find(fade);
    return found != fades.end() && found->second.running;
}

void RecordingOverlayCalls::Tick(float seconds)
{
    for (auto& [fade, f] : fades) {
        if (!f.running)
            continue;
        f.elapsed += seconds;
        if (f.elapsed >= f.duration)
            f.running = false;
    }
}


void RecordingOverlayCalls::AlterToPosition(CQBehaviour* overlay, float x, float y, float duration)
{
    OverlayState& state = overlays[overlay];
    state.x = x;
    state.y = y;
    state.placed = true;
    char line[80];
    std::snprintf(line, sizeof line, "Position %.2f %.2f %.2f", double(x), double(y), double(duration));
    log.push_back(line);
}

void RecordingOverlayCalls::AlterToOrientation(CQBehaviour* overlay, float angle, float duration)
{
    overlays[overlay].angle = angle;
    char line[64];
    std::snprintf(line, sizeof line, "Orientation %.2f %.2f", double(angle), double(duration));
    log.push_back(line);
}

bool RecordingOverlayCalls::AcceptsKind(CQBehaviour* overlay, int32_t kind)
{
    return kind == 1 && textureOverlays.count(overlay) != 0;
}

void RecordingOverlayCalls::SetTexture(CQBehaviour* overlay, CQResource* texture)
{
    overlays[overlay].texture = texture;
    log.push_back("Texture");
}

void RecordingOverlayCalls::SetDisplayTexture(CQBehaviour* overlay, bdTexture* texture)
{
    overlays[overlay].displayTexture = texture;
    log.push_back(texture != nullptr ? "DisplayTexture" : "DisplayTexture none");
}

bool RecordingOverlayCalls::GetLook(CQBehaviour* overlay, OverlayLook* out)
{
    if (placements.count(overlay) == 0 && metrics.count(overlay) == 0 && textureOverlays.count(overlay) == 0)
        return false;
    const OverlayState& state = overlays[overlay];
    out->alpha = state.alpha < 0 ? 0 : state.alpha;
    out->angle = state.angle;
    out->scaleX = state.scaled ? state.scaleX : 1.0f;
    out->scaleY = state.scaled ? state.scaleY : 1.0f;
    return true;
}

} // namespace test_support
