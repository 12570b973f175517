#include "engine/overlays/moving_string_overlays.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour_entity_class.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace korvex::overlay {
namespace {

constexpr uint32_t kTurnSpeedKey = 0x0c24fb7f;     // the circle's turn speed, revolutions a minute
constexpr uint32_t kArcKey = 0xb4831939;           // m_angle
constexpr uint32_t kXSpeedKey = 0xa9e22815;        // m_xspeed
constexpr uint32_t kYSpeedKey = 0xb2ca256d;        // m_yspeed
constexpr uint32_t kFadeDistanceKey = 0x6f349485;  // m_fadedistance
constexpr float kPi = 3.1415927f;
constexpr double kTwoPiDouble = 6.283185307179586;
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

// One axis's edge rule: the rectangle's edges and the fade band inside them (0: hide only what
// lies wholly outside).
struct EdgeRule {
    float lowEdge, highEdge, band, innerLow, innerHigh;
};

EdgeRule MakeEdgeRule(float lowEdge, float highEdge, float band)
{
    return {lowEdge, highEdge, band, lowEdge + band, highEdge - band};
}

// `low` and `high` the glyph's extent on the rule's axis.
inline void FadeAtEdges(StringGlyphQuad& q, float low, float high, const EdgeRule& r)
{
    if (r.band != 0.0f) {
        if (high > r.highEdge || low < r.lowEdge)
            q.main[3] = 0;
        else if (high > r.innerHigh)
            ScaleMainAlpha(q, (r.highEdge - high) / r.band);
        else if (low < r.innerLow)
            ScaleMainAlpha(q, (low - r.lowEdge) / r.band);
    } else if (low > r.highEdge || high < r.lowEdge) {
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

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The corners' angles along the arc, before the turn.
void AlongTheArc(const float (&x)[4], float perUnit, BendCorners* out)
{
    std::memcpy(out->x, x, sizeof out->x);
    out->unbent = 0;
    for (int c = 0; c < 4; ++c) {
        const float angle = perUnit * x[c];
        if (!std::isfinite(angle)) {
            out->cosine[c] = 1.0f;
            out->sine[c] = 0.0f;
            out->unbent |= 1u << c;
            continue;
        }
        out->cosine[c] = std::cos(angle);
        out->sine[c] = std::sin(angle);
    }
}

// The four corners at their radii (their y), at their angles along the arc turned by the
// string's turn, worked out together; a corner whose angle is not a number keeps its place.
inline void TurnCorners(StringGlyphQuad& q, const BendCorners& k, __m128 turnCosine, __m128 turnSine)
{
    const __m128 alongCosine = _mm_loadu_ps(k.cosine);
    const __m128 alongSine = _mm_loadu_ps(k.sine);
    const __m128 radius = _mm_loadu_ps(q.y);
    const __m128 cosine = _mm_sub_ps(_mm_mul_ps(alongCosine, turnCosine), _mm_mul_ps(alongSine, turnSine));
    const __m128 sine = _mm_add_ps(_mm_mul_ps(alongSine, turnCosine), _mm_mul_ps(alongCosine, turnSine));
    if (k.unbent == 0) {
        _mm_storeu_ps(q.x, _mm_mul_ps(radius, cosine));
        _mm_storeu_ps(q.y, _mm_mul_ps(radius, sine));
        return;
    }
    float x[4], y[4];
    _mm_storeu_ps(x, _mm_mul_ps(radius, cosine));
    _mm_storeu_ps(y, _mm_mul_ps(radius, sine));
    for (int c = 0; c < 4; ++c) {
        if ((k.unbent & (1u << c)) == 0) {
            q.x[c] = x[c];
            q.y[c] = y[c];
        }
    }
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

bool ReserveBendMemo(BendMemo* memo, int count)
{
    if (memo->capacity >= count)
        return true;
    auto* corners = static_cast<BendCorners*>(
        bkAlloc(size_t(count) * sizeof(BendCorners), nullptr, kAllocKindRaw, alignof(BendCorners), __FILE__, __LINE__));
    if (corners == nullptr)
        return false;
    FreeBendMemo(memo);
    memo->corners = corners;
    memo->capacity = count;
    return true;
}

void FreeBendMemo(BendMemo* memo)
{
    if (memo->corners != nullptr)
        bkFree(memo->corners, 0);
    memo->corners = nullptr;
    memo->capacity = 0;
    memo->filled = 0;
}

void BendGlyphQuads(StringGlyphQuad* quads, int count, float arcDegrees, float textWidth, float turnsPerMinute,
                    float seconds, BendMemo* memo)
{
    if (textWidth == 0.0f)
        return;
    const float perUnit = arcDegrees * kPi / 180.0f / textWidth;
    // The turn is reduced to one revolution in double first: a mode that has run for hours
    // would otherwise turn the text in visible steps.
    const double revolutions = double(seconds) / double(kSecondsPerMinute) * double(turnsPerMinute);
    if (!std::isfinite(perUnit) || !std::isfinite(revolutions))
        return;
    const float turn = float((revolutions - std::floor(revolutions)) * kTwoPiDouble);
    if (memo != nullptr && (memo->corners == nullptr || memo->capacity < count))
        memo = nullptr;
    float turnCosine, turnSine;
    if (memo != nullptr && memo->turnKnown && SameBits(memo->turn, turn)) {
        turnCosine = memo->turnCosine;
        turnSine = memo->turnSine;
    } else {
        turnCosine = std::cos(turn);
        turnSine = std::sin(turn);
        if (memo != nullptr) {
            memo->turn = turn;
            memo->turnCosine = turnCosine;
            memo->turnSine = turnSine;
            memo->turnKnown = true;
        }
    }
    if (memo != nullptr && !SameBits(memo->perUnit, perUnit)) {
        memo->perUnit = perUnit;
        memo->filled = 0;
    }
    const __m128 turnCosines = _mm_set1_ps(turnCosine);
    const __m128 turnSines = _mm_set1_ps(turnSine);
    BendCorners fresh;
    for (int i = 0; i < count; ++i) {
        StringGlyphQuad& q = quads[i];
        BendCorners* k = memo != nullptr ? &memo->corners[i] : &fresh;
        if (memo == nullptr || i >= memo->filled || std::memcmp(k->x, q.x, sizeof q.x) != 0)
            AlongTheArc(q.x, perUnit, k);
        TurnCorners(q, *k, turnCosines, turnSines);
    }
    if (memo != nullptr && count > memo->filled)
        memo->filled = count;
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
    const EdgeRule acrossRule = MakeEdgeRule(left, right, std::min(fade, w / 2.0f));
    const EdgeRule upRule = MakeEdgeRule(bottom, top, std::min(fade, h / 2.0f));
    const __m128 shiftXs = _mm_set1_ps(shiftX);
    const __m128 shiftYs = _mm_set1_ps(shiftY);
    // Each glyph moves and fades across first, then up, as one glyph's alpha scales on both axes.
    for (int i = 0; i < count; ++i) {
        StringGlyphQuad& q = quads[i];
        // The extents are taken from the moved corners as held, not read back from the quad.
        if (horizontal) {
            const __m128 x = _mm_add_ps(_mm_loadu_ps(q.x), shiftXs);
            _mm_storeu_ps(q.x, x);
            FadeAtEdges(q, _mm_cvtss_f32(x), _mm_cvtss_f32(_mm_shuffle_ps(x, x, 1)), acrossRule);
        }
        if (vertical) {
            const __m128 y = _mm_add_ps(_mm_loadu_ps(q.y), shiftYs);
            _mm_storeu_ps(q.y, y);
            FadeAtEdges(q, _mm_cvtss_f32(_mm_shuffle_ps(y, y, 2)), _mm_cvtss_f32(y), upRule);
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

BehaviourCircularStringOverlay::~BehaviourCircularStringOverlay()
{
    FreeBendMemo(&bend_);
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
    // Room for as many quads as the text's capacity can give (two glyph records a unit with an
    // outline), so that only a text longer than the capacity allocates.
    ReserveBendMemo(&bend_, std::max(count, std::min(2 * int(capacity), GlyphQuadCapacity())));
    BendGlyphQuads(quads, count, FieldFloat(data, Fields().arc), textWidth,
                   FieldFloat(data, Fields().turnSpeed), MovingTextSeconds(), &bend_);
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
