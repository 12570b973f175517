#include "engine/overlays/pie_chart_overlay.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvex::overlay {
namespace {

constexpr uint32_t kMinAngleKey = 0x12827f55;  // m_minangle
constexpr uint32_t kMaxAngleKey = 0x8d0ae194;  // m_maxangle
constexpr float kQuadrant = 90.0f;
constexpr float kFullTurn = 360.0f;
// The corners lie at half the diagonal of the rectangle.
constexpr float kHalfDiagonal = 1.4142135f / 2.0f;
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;
constexpr int kClampBoth = 3;

float FieldFloat(CQEntityClass* data, uint32_t classHash, uint32_t key)
{
    const int32_t at = EngineCatalogueFieldOffset(classHash, key, kNativePointerWidth);
    float value = 0.0f;
    if (at >= 0)
        std::memcpy(&value, data->Attributes() + at, sizeof value);
    return value;
}

OverlayVertex PieVertex(float x, float y, float u, float v, uint32_t colour)
{
    OverlayVertex out{};
    out.x = x;
    out.y = y;
    out.z = 0.0f;
    out.colour = colour;
    out.u = u;
    out.v = v;
    return out;
}

} // namespace

int BuildPieTriangles(float startAngle, float endAngle, float width, float height, float pivotX, float pivotY,
                      uint32_t colour, OverlayVertex* out)
{
    const float cx = width * (0.5f - pivotX);
    const float cy = height * (pivotY - 0.5f);
    auto edge = [&](float degrees) {
        const float s = std::sin(degrees * kRadiansPerDegree) * kHalfDiagonal;
        const float c = std::cos(degrees * kRadiansPerDegree) * kHalfDiagonal;
        return PieVertex(cx + width * s, cy + height * c, 0.5f + s, 0.5f + c, colour);
    };
    int triangles = 0;
    for (float a = 0.0f; a < kFullTurn; a += kQuadrant) {
        if (a > endAngle)
            break;
        if (startAngle > a + kQuadrant)
            continue;
        OverlayVertex* at = out + triangles * 3;
        at[0] = PieVertex(cx, cy, 0.5f, 0.5f, colour);
        at[1] = edge(std::max(a, startAngle));
        at[2] = edge(std::min(a + kQuadrant, endAngle));
        ++triangles;
    }
    return triangles;
}

uint32_t BehaviourPieChartOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourPieChartOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourTextureOverlay::IsA(typeId);
}

bool BehaviourPieChartOverlay::ReadAngles(CQEntityClass* data, float* start, float* end)
{
    static const uint32_t dataClass = HashName(kDataClassName);
    if (data == nullptr || !data->IsKindOf(dataClass))
        return false;
    *start = FieldFloat(data, dataClass, kMinAngleKey);
    *end = FieldFloat(data, dataClass, kMaxAngleKey);
    return true;
}

void BehaviourPieChartOverlay::Render2D()
{
    float start = 0.0f;
    float end = 0.0f;
    // Without its angles the pie has nothing to cover.
    if (!ReadAngles(GetEntityInstance(true), &start, &end))
        return;
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr)
        return;
    uint32_t room = 0;
    auto* vertices = static_cast<OverlayVertex*>(world->GetVertexSpace(&room, kPieChartVertexSpace));
    if (vertices == nullptr || room < kPieChartVertexSpace)
        return;
    const int triangles =
        BuildPieTriangles(start, end, width, height, pivotX, pivotY, PackOverlayColour(colour), vertices);
    SetOverlayDrawMatrix(this);
    if (ApplyOverlayRenderStateBlock(this) == 0) {
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsAlphaBlend, blendMode != kTextureOverlayDefaultBlend ? 1 : 0, 0);
        bdSetRenderState(kRsBlendMode, blendMode, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRs2DObjectTransform, 1, 0);
        bdSetTextureStageState(0, kSamplerAddress, kClampBoth, 0);
    }
    bdTexture* first = texture != nullptr ? static_cast<bdTexture*>(texture->GetTexture()) : nullptr;
    if (first != nullptr) {
        int frames = 0;
        bdGetTextureInfo(first, nullptr, nullptr, nullptr, &frames, nullptr, nullptr);
        if (frames > 1) {
            if (frameIndex < 0) {
                const AnimatedFloat& time = channels.channel[kOverlayTime];
                pieValue = parent != nullptr
                               ? ApplyFloatModifier(&time, parent->channels.channel[kOverlayTime].value)
                               : time.value;
                texture->SetFrameTime(pieValue, 1);
            } else {
                texture->SetFrame(frameIndex, 1);
            }
        }
    }
    BindOverlayStageTexture(first);
    world->AppendVertices(uint32_t(triangles) * 3, kPrimitiveTriangles);
}

} // namespace korvex::overlay
