#include "engine/overlays/moving_string_overlays.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour_entity_class.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvex::overlay {
namespace {

constexpr uint32_t kTurnSpeedKey = 0x0c24fb7f;     // the circle's turn speed, revolutions a minute
constexpr uint32_t kArcKey = 0xb4831939;           // m_angle
constexpr uint32_t kXSpeedKey = 0xa9e22815;        // m_xspeed
constexpr uint32_t kYSpeedKey = 0xb2ca256d;        // m_yspeed
constexpr uint32_t kFadeDistanceKey = 0x6f349485;  // m_fadedistance
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kSecondsPerMinute = 60.0f;

float FieldFloat(CQEntityClass* data, int32_t at)
{
    float value = 0.0f;
    if (at >= 0)
        std::memcpy(&value, data->Attributes() + at, sizeof value);
    return value;
}

uint32_t CircularDataClass()
{
    static const uint32_t id = HashName(BehaviourCircularStringOverlay::kDataClassName);
    return id;
}

uint32_t ScrollingDataClass()
{
    static const uint32_t id = HashName(BehaviourScrollingStringOverlay::kDataClassName);
    return id;
}

// The distance travelled reduced into 0..period; a period of 0 or less, or a distance that is not
// a number, gives none. Done by remainder: a long-running mode must not cost a loop per period.
bool ReduceIntoPeriod(float distance, float period, float* out)
{
    if (!(period > 0.0f) || !std::isfinite(distance) || !std::isfinite(period))
        return false;
    float d = std::fmod(distance, period);
    if (d < 0.0f)
        d += period;
    if (d >= period)
        d -= period;
    *out = d;
    return true;
}

void ScaleMainAlpha(StringGlyphQuad& q, float scale)
{
    if (!(scale > 0.0f))
        scale = 0.0f;  // NaN too
    else if (scale > 1.0f)
        scale = 1.0f;
    q.main[3] = uint8_t(float(q.main[3]) * scale);
}

// One axis's edge rule: `low` and `high` the glyph's extent on it, `lowEdge` and `highEdge` the
// rectangle's, `band` the fade band (0: hide only what lies wholly outside).
void FadeAtEdges(StringGlyphQuad& q, float low, float high, float lowEdge, float highEdge, float band)
{
    if (band != 0.0f) {
        if (high > highEdge || low < lowEdge)
            q.main[3] = 0;
        else if (high > highEdge - band)
            ScaleMainAlpha(q, (highEdge - high) / band);
        else if (low < lowEdge + band)
            ScaleMainAlpha(q, (low - lowEdge) / band);
    } else if (low > highEdge || high < lowEdge) {
        q.main[3] = 0;
    }
}

// The fields' places in this program's catalogue layout, looked up once.
struct MovingFields {
    int32_t turnSpeed, arc, xSpeed, ySpeed, fade;
};

const MovingFields& Fields()
{
    static const MovingFields fields = {
        EngineCatalogueFieldOffset(CircularDataClass(), kTurnSpeedKey, kNativePointerWidth),
        EngineCatalogueFieldOffset(CircularDataClass(), kArcKey, kNativePointerWidth),
        EngineCatalogueFieldOffset(ScrollingDataClass(), kXSpeedKey, kNativePointerWidth),
        EngineCatalogueFieldOffset(ScrollingDataClass(), kYSpeedKey, kNativePointerWidth),
        EngineCatalogueFieldOffset(ScrollingDataClass(), kFadeDistanceKey, kNativePointerWidth)};
    return fields;
}

void CallTransformCircular(BehaviourStringOverlay* overlay, uintptr_t, StringGlyphQuad* quads, int count)
{
    static_cast<BehaviourCircularStringOverlay*>(overlay)->TransformGlyphs(quads, count);
}

void CallTransformScrolling(BehaviourStringOverlay* overlay, uintptr_t, StringGlyphQuad* quads, int count)
{
    static_cast<BehaviourScrollingStringOverlay*>(overlay)->TransformGlyphs(quads, count);
}

} // namespace

void BendGlyphQuads(StringGlyphQuad* quads, int count, float arcDegrees, float textWidth, float turnsPerMinute,
                    float seconds)
{
    if (textWidth == 0.0f)
        return;
    const float perUnit = arcDegrees * kPi / 180.0f / textWidth;
    const float turn = seconds / kSecondsPerMinute * turnsPerMinute * kTwoPi;
    if (!std::isfinite(perUnit) || !std::isfinite(turn))
        return;
    // A glyph's bottom corners mostly share their angle with the top ones above them, and a
    // glyph's edge often lies where the one before it ended: the cosine and sine are worked out
    // again only for an angle other than the last two (compared bit for bit, so every corner gets
    // exactly what working its own out would give).
    float keptAngle[2] = {}, keptCos[2] = {}, keptSin[2] = {};
    bool kept[2] = {};
    for (int i = 0; i < count; ++i) {
        StringGlyphQuad& q = quads[i];
        for (int c = 0; c < 4; ++c) {
            const float angle = turn + perUnit * q.x[c];
            if (!std::isfinite(angle))
                continue;
            float cosine, sine;
            if (kept[0] && std::memcmp(&keptAngle[0], &angle, sizeof angle) == 0) {
                cosine = keptCos[0];
                sine = keptSin[0];
            } else if (kept[1] && std::memcmp(&keptAngle[1], &angle, sizeof angle) == 0) {
                cosine = keptCos[1];
                sine = keptSin[1];
            } else {
                cosine = std::cos(angle);
                sine = std::sin(angle);
                keptAngle[1] = keptAngle[0];
                keptCos[1] = keptCos[0];
                keptSin[1] = keptSin[0];
                kept[1] = kept[0];
                keptAngle[0] = angle;
                keptCos[0] = cosine;
                keptSin[0] = sine;
                kept[0] = true;
            }
            const float radius = q.y[c];
            q.x[c] = radius * cosine;
            q.y[c] = radius * sine;
        }
    }
}

void ScrollGlyphQuads(StringGlyphQuad* quads, int count, const ScrollFrame& frame, float xSpeed, float ySpeed,
                      float fadeWidth, float seconds)
{
    const float w = frame.width;
    const float h = frame.height;
    const float left = -w * frame.pivotX;
    const float right = left + w;
    const float top = h * frame.pivotY;
    const float bottom = top - h;
    const float fade = fadeWidth;
    float across = 0.0f;
    const bool horizontal =
        xSpeed != 0.0f && ReduceIntoPeriod(xSpeed * seconds / kSecondsPerMinute, w + frame.textWidth, &across);
    float up = 0.0f;
    const bool vertical =
        ySpeed != 0.0f && ReduceIntoPeriod(ySpeed * seconds / kSecondsPerMinute, h + frame.textHeight, &up);
    float shiftX = across - frame.textWidth;
    if (frame.horizontalAlignment == 1)
        shiftX += (frame.textWidth - w) / 2.0f;
    else if (frame.horizontalAlignment == 2)
        shiftX += frame.textWidth - w;
    const float shiftY = up - frame.textHeight;
    const float bandX = std::min(fade, w / 2.0f);
    const float bandY = std::min(fade, h / 2.0f);
    for (int i = 0; i < count; ++i) {
        StringGlyphQuad& q = quads[i];
        if (horizontal) {
            for (float& x : q.x)
                x += shiftX;
            FadeAtEdges(q, q.x[0], q.x[1], left, right, bandX);
        }
        if (vertical) {
            for (float& y : q.y)
                y += shiftY;
            FadeAtEdges(q, q.y[2], q.y[0], bottom, top, bandY);
        }
    }
}

float MovingTextSeconds()
{
    const CQMode_World* world = GetCurrentWorld();
    return world != nullptr ? world->modeTime : 0.0f;
}

BehaviourCircularStringOverlay::BehaviourCircularStringOverlay(CQWorldNode* node) : BehaviourStringOverlay(node)
{
    glyphCallback = CallTransformCircular;
}

uint32_t BehaviourCircularStringOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourCircularStringOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourStringOverlay::IsA(typeId);
}

CQEntityClass* BehaviourCircularStringOverlay::DesignerData() const
{
    if (!IsBehaviourOfEntityClass(this, CircularDataClass(), 0, 1))
        return nullptr;
    CQEntityClass* data = GetEntityInstance(true);
    return data != nullptr && data->IsKindOf(CircularDataClass()) ? data : nullptr;
}

int BehaviourCircularStringOverlay::TransformGlyphs(StringGlyphQuad* quads, int count)
{
    CQEntityClass* data = DesignerData();
    if (data == nullptr)
        return count;
    BendGlyphQuads(quads, count, FieldFloat(data, Fields().arc), textWidth,
                   FieldFloat(data, Fields().turnSpeed), MovingTextSeconds());
    return count;
}

BehaviourScrollingStringOverlay::BehaviourScrollingStringOverlay(CQWorldNode* node) : BehaviourStringOverlay(node)
{
    glyphCallback = CallTransformScrolling;
}

uint32_t BehaviourScrollingStringOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourScrollingStringOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourStringOverlay::IsA(typeId);
}

CQEntityClass* BehaviourScrollingStringOverlay::DesignerData() const
{
    if (node == nullptr || !node->IsOfClass(ScrollingDataClass(), 0))
        return nullptr;
    // The values are read from the instance itself, so it has to be of the class too.
    CQEntityClass* data = GetEntityInstance(true);
    return data != nullptr && data->IsKindOf(ScrollingDataClass()) ? data : nullptr;
}

int BehaviourScrollingStringOverlay::TransformGlyphs(StringGlyphQuad* quads, int count)
{
    CQEntityClass* data = DesignerData();
    if (data == nullptr)
        return count;
    ScrollFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pivotX = pivotX;
    frame.pivotY = pivotY;
    frame.textWidth = textWidth;
    frame.textHeight = textHeight;
    frame.horizontalAlignment = horizontalAlignment;
    ScrollGlyphQuads(quads, count, frame, FieldFloat(data, Fields().xSpeed),
                     FieldFloat(data, Fields().ySpeed),
                     FieldFloat(data, Fields().fade), MovingTextSeconds());
    return count;
}

} // namespace korvex::overlay
