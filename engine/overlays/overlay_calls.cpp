#include "engine/overlays/overlay_calls.h"

#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using korvex::overlay::OverlayOf;

namespace {

constexpr int kLinear = 0;

BehaviourTextureOverlay* TextureOverlayOf(CQBehaviour* behaviour)
{
    BehaviourOverlay* overlay = OverlayOf(behaviour);
    return overlay != nullptr && overlay->IsA(BehaviourTextureOverlay::GetTypeId())
               ? static_cast<BehaviourTextureOverlay*>(overlay)
               : nullptr;
}

BehaviourStringOverlay* StringOverlayOf(CQBehaviour* behaviour)
{
    BehaviourOverlay* overlay = OverlayOf(behaviour);
    return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

} // namespace

void EngineOverlayCalls::SetText(CQBehaviour* behaviour, const uint16_t* text)
{
    if (BehaviourStringOverlay* overlay = StringOverlayOf(behaviour))
        overlay->SetText(reinterpret_cast<const char16_t*>(text));
}

bool EngineOverlayCalls::GetMetrics(CQBehaviour* behaviour, OverlayMetrics* out)
{
    BehaviourOverlay* overlay = OverlayOf(behaviour);
    if (overlay == nullptr)
        return false;
    out->width = overlay->width;
    out->height = overlay->height;
    out->scaleX = 1.0f;
    out->scaleY = 1.0f;
    out->font = nullptr;
    if (BehaviourStringOverlay* text = StringOverlayOf(behaviour)) {
        out->scaleX = text->scaleX;
        out->scaleY = text->scaleY;
        out->font = text->Font();
    }
    return true;
}

void EngineOverlayText::ShowInteger(CQBehaviour* behaviour, int32_t value)
{
    if (BehaviourStringOverlay* overlay = StringOverlayOf(behaviour))
        overlay->SetInt(value);
}

void EngineOverlayText::ShowNumber(CQBehaviour* behaviour, float value, int32_t decimals)
{
    if (BehaviourStringOverlay* overlay = StringOverlayOf(behaviour))
        overlay->SetFloat(value, decimals);
}

void EngineOverlayCalls::AlterToAlpha(CQBehaviour* behaviour, int32_t alpha, float duration)
{
    if (BehaviourOverlay* overlay = OverlayOf(behaviour))
        overlay->AlterToAlpha(float(alpha), duration, kLinear, 0);
}

void EngineOverlayCalls::AlterToPositionY(CQBehaviour* behaviour, float y, float duration)
{
    if (BehaviourOverlay* overlay = OverlayOf(behaviour))
        overlay->AlterToPosition_Y(y, duration, kLinear, 0);
}

void EngineOverlayCalls::AlterToScale(CQBehaviour* behaviour, float x, float y, float duration)
{
    if (BehaviourOverlay* overlay = OverlayOf(behaviour))
        overlay->AlterToScale(x, y, duration, kLinear, 0);
}

bool EngineOverlayCalls::GetPlacement(CQBehaviour* behaviour, OverlayPlacement* out)
{
    BehaviourOverlay* overlay = OverlayOf(behaviour);
    if (overlay == nullptr)
        return false;
    const korvex::overlay::OverlaySetScale s = overlay->SetScale();
    float w, h;
    korvex::overlay::OverlayRenderResolution(&w, &h);
    out->x = overlay->matrix.m[3][0] * s.sx;
    out->y = overlay->matrix.m[3][1] * s.sy;
    out->width = overlay->width * s.sx;
    out->height = overlay->height * s.sy;
    out->pivotX = overlay->pivotX;
    out->pivotY = overlay->pivotY;
    out->in3D = overlay->spaceMode != korvex::overlay::kOverlaySpaceScreen ? 1 : 0;
    out->world = overlay->matrix;
    out->contextWidth = int32_t(w);
    out->contextHeight = int32_t(h);
    return true;
}

void EngineOverlayCalls::UpdateNodeTransform(CQBehaviour* behaviour)
{
    if (BehaviourOverlay* overlay = OverlayOf(behaviour))
        overlay->UpdateNodeTransform();
}

void EngineOverlayCalls::AlterToPosition(CQBehaviour* behaviour, float x, float y, float duration)
{
    if (BehaviourOverlay* overlay = OverlayOf(behaviour))
        overlay->AlterToPosition(x, y, duration, kLinear, 0);
}

void EngineOverlayCalls::AlterToOrientation(CQBehaviour* behaviour, float angle, float duration)
{
    if (BehaviourOverlay* overlay = OverlayOf(behaviour))
        overlay->AlterToOrientation(angle, duration, kLinear, 0);
}

bool EngineOverlayCalls::AcceptsKind(CQBehaviour* behaviour, int32_t kind)
{
    BehaviourOverlay* overlay = OverlayOf(behaviour);
    return overlay != nullptr && overlay->AcceptsKind(kind);
}

void EngineOverlayCalls::SetTexture(CQBehaviour* behaviour, CQResource* texture)
{
    if (BehaviourTextureOverlay* overlay = TextureOverlayOf(behaviour))
        overlay->SetTexture(texture);
}

void EngineOverlayCalls::SetDisplayTexture(CQBehaviour* behaviour, bdTexture* texture)
{
    if (BehaviourTextureOverlay* overlay = TextureOverlayOf(behaviour))
        overlay->SetDisplayTexture(texture);
}

bool EngineOverlayCalls::GetLook(CQBehaviour* behaviour, OverlayLook* out)
{
    BehaviourOverlay* overlay = OverlayOf(behaviour);
    if (overlay == nullptr)
        return false;
    const AnimatedFloat* c = overlay->channels.channel;
    out->alpha = int32_t(c[kOverlayAlpha].value * kOverlayColourUnit);
    out->angle = c[kOverlayOrientationZ].value;
    out->scaleX = c[kOverlayScaleX].value;
    out->scaleY = c[kOverlayScaleY].value;
    return true;
}
