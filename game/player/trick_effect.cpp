#include "game/player/trick_effect.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/effects/effect_data.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/player/trick.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "maths/fast_maths.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStageCreate = 0;
constexpr uint32_t kTrickEffectRenderBits = 0x1 | 0x10 | 0x80;
constexpr uint32_t kTrickEffectDroppedBit = 0x40;
constexpr float kDefaultDuration = 1.0f;
constexpr float kDefaultSpriteSize = 8.0f;
constexpr float kGlowAlphaStep = 31.75f;
constexpr int kFullChannel = 127;

} // namespace

int32_t ResampleTrickPath(const int16_t* path, int32_t pathCount, const PlayerTrailSample* history, TrickEffectPoint* out,
                          int32_t room)
{
    int32_t n = 0;
    float carry = kTrickEffectSpacing;
    for (int32_t i = pathCount - 1; i >= 1 && n < room; --i) {
        const int16_t later = path[i];
        const int16_t earlier = path[i - 1];
        if (later == kTrickPathBreak || earlier == kTrickPathBreak || later < 0 || earlier < 0 ||
            later >= kPlayerTrailSamples || earlier >= kPlayerTrailSamples) {
            carry = kTrickEffectSpacing;
            continue;
        }
        const float ax = history[later].x, ay = history[later].y;
        const float bx = history[earlier].x, by = history[earlier].y;
        const float g = std::hypot(bx - ax, by - ay);
        float d = kTrickEffectSpacing - carry;
        float last = -1.0f;
        while (d <= g && n < room) {
            const float q = g > 0.0f ? d / g : 0.0f;
            const float x = ax + (bx - ax) * q;
            const float y = ay + (by - ay) * q;
            out[n++] = TrickEffectPoint{x, y, x, y, 1, 0.0f, 0.0f, 0.0f};
            last = d;
            d += kTrickEffectSpacing;
        }
        carry = last >= 0.0f ? g - last : carry + g;
    }
    for (int32_t i = 0; i < n; ++i)
        out[i].delay = (float(n) - float(i) - 0.5f) / float(n);
    return n;
}

int32_t StepTrickPoints(TrickEffectPoint* points, int32_t count, float dt, float duration)
{
    int32_t live = 0;
    for (int32_t i = 0; i < count; ++i) {
        TrickEffectPoint& p = points[i];
        if (!p.alive)
            continue;
        p.age += dt;
        const float start = p.delay * duration;
        const float since = p.age - start;
        if (since < 0.0f)
            p.scale = kTrickEffectRestScale;
        else if (since < kTrickEffectPulseHalf)
            p.scale = kTrickEffectRestScale + (kTrickEffectPeakScale - kTrickEffectRestScale) * since / kTrickEffectPulseHalf;
        else if (since < 2.0f * kTrickEffectPulseHalf)
            p.scale = kTrickEffectPeakScale -
                      (kTrickEffectPeakScale - kTrickEffectRestScale) * (since - kTrickEffectPulseHalf) / kTrickEffectPulseHalf;
        else
            p.scale = kTrickEffectRestScale;
        if (p.age > duration + 2.0f * kTrickEffectPulseHalf)
            p.alive = 0;
        else
            ++live;
    }
    return live;
}

uint32_t WriteTrickSquares(const TrickEffectPoint* points, int32_t count, int pass, float angle, float size,
                           TrailVertex* out, uint32_t room)
{
    const float cosine = bFastCos(angle);
    const float sine = bFastSin(angle);
    const float u0 = pass == 0 ? 0.0f : 0.5f;
    const float u1 = pass == 0 ? 0.5f : 1.0f;
    uint32_t written = 0;
    for (int32_t i = 0; i < count && room - written >= 6; ++i) {
        const TrickEffectPoint& p = points[i];
        if (!p.alive)
            continue;
        int alpha = kFullChannel;
        if (pass != 0) {
            alpha = ClampedWhole((p.scale - kTrickEffectRestScale) * kGlowAlphaStep, 0, kFullChannel);
            if (alpha == 0)
                continue;
        }
        const uint32_t colour = bdPackColour7(kFullChannel, kFullChannel, kFullChannel, alpha);
        const float h = size * p.scale;
        const float a = h * cosine;
        const float b = h * sine;
        const TrailVertex c0{p.x - b, p.y + a, 0.0f, 0.0f, 0.0f, 0.0f, colour, u0, 0.0f};
        const TrailVertex c1{p.x + a, p.y + b, 0.0f, 0.0f, 0.0f, 0.0f, colour, u1, 0.0f};
        const TrailVertex c2{p.x + b, p.y - a, 0.0f, 0.0f, 0.0f, 0.0f, colour, u1, 1.0f};
        const TrailVertex c3{p.x - a, p.y - b, 0.0f, 0.0f, 0.0f, 0.0f, colour, u0, 1.0f};
        out[written++] = c0;
        out[written++] = c1;
        out[written++] = c2;
        out[written++] = c2;
        out[written++] = c0;
        out[written++] = c3;
    }
    return written;
}

CTrickEffect::CTrickEffect(CQWorldNode* node) : CQBehaviourEffect(node)
{
    SetCallbackFlags(kTrickEffectRenderBits, kTrickEffectRenderBits | kTrickEffectDroppedBit, 1, 0, 0);
    // It ends itself when its last point dies, not by the effect timer.
    EffectFlags |= kEffectEndless;
}

uint32_t CTrickEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CTrickEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

int CTrickEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage == kStageCreate && node != nullptr && !node->IsNone()) {
        // Never culled: the points spread over the whole arena.
        NodeBounds& bounds = node->Bounds();
        for (int i = 0; i < 3; ++i) {
            bounds.min[i] = -kTrickEffectBounds;
            bounds.max[i] = kTrickEffectBounds;
        }
        bounds.min[3] = bounds.max[3] = 1.0f;
    }
    return result;
}

void CTrickEffect::Reset()
{
    CQBehaviourEffect::Reset();
    effectTime = 0.0f;
    pointCount = 0;
    liveCount = 0;
}

// The designer's two values by place: the duration, then the sprite size.
float CTrickEffect::Duration() const
{
    float value = kDefaultDuration;
    ReadDesignerValueAt(CurrentData, 0, kTypeFloat, &value, sizeof value);
    return value;
}

float CTrickEffect::SpriteSize() const
{
    float value = kDefaultSpriteSize;
    ReadDesignerValueAt(CurrentData, 1, kTypeFloat, &value, sizeof value);
    return value;
}

bdTexture* TrickSpriteOf(const CWendralPlayer* player)
{
    NodeValue reference{0, 0, nullptr};
    if (player == nullptr || player->look == nullptr ||
        !ReadDesignerField(player->look, HashName("m_GuiResource"), kTypeNode, &reference, sizeof reference))
        return nullptr;
    CQWorldNode* resourceNode = DesignerNodeOf(&reference, player->node);
    CQEntityClass* record =
        resourceNode != nullptr && !resourceNode->IsNone() ? resourceNode->EntityInstance() : nullptr;
    const uint32_t count = record != nullptr ? record->LiveTable().count : 0;
    for (uint32_t place = 0; place < count; ++place) {
        AssetValue asset{0, nullptr, 0};
        if (!ReadDesignerValueAt(record, place, kTypeAsset, &asset, sizeof asset) || asset.handle == nullptr ||
            asset.handle->type != kResourceTypeTexture)
            continue;
        // The first texture decides: not loaded yet, no sprite.
        if (!asset.handle->IsBound())
            return nullptr;
        return static_cast<bdTexture*>(static_cast<CQTextureResource*>(asset.handle)->GetTexture());
    }
    return nullptr;
}

void CTrickEffect::Start(CTrick* trick)
{
    if (trick == nullptr || trick->player == nullptr)
        return;
    if (node != nullptr && !node->IsNone())
        node->Show(1, 0);
    RestartEffect();
    SwitchOnEffect();
    player = trick->player;
    sprite = TrickSpriteOf(player);
    pointCount = ResampleTrickPath(trick->path, std::min(trick->pathCount, kTrickPathLength), player->trail, points,
                                   kTrickEffectPoints);
    liveCount = pointCount;
}

void CTrickEffect::OnSectorUpdate()
{
    CQBehaviourEffect::OnSectorUpdate();
    if (pointCount == 0)
        return;
    liveCount = StepTrickPoints(points, pointCount, timedelta, Duration());
    if (liveCount == 0)
        SwitchOffEffect();
}

void CTrickEffect::DrawStage2(void*)
{
    if (liveCount == 0 || player == nullptr || player->waitingForRespawn || player->dying)
        return;
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr)
        return;
    effectTime += timedelta;
    const float angle = kTwoPi * effectTime;
    bdSetTexture(0, sprite);
    bdResetObjectMatrix();
    bdSetRenderMode(kRenderMode3D, 0);
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t room = 0;
        auto* vertices = static_cast<TrailVertex*>(world->GetVertexSpace(&room, 6u * uint32_t(pointCount)));
        if (vertices == nullptr || room == 0)
            return;
        const uint32_t written = WriteTrickSquares(points, pointCount, pass, angle, SpriteSize(), vertices, room);
        if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
            bdSetRenderState(kRsDepthWrite, 0, 0);
            bdSetRenderState(kRsDepthCompare, 1, 0);
            bdSetRenderState(kRsLighting, 0, 0);
            bdSetRenderState(kRsCullMode, 0, 0);
            bdSetRenderState(kRsAlphaBlend, 1, 0);
            bdSetRenderState(kRsBlendMode, pass, 0);
        }
        world->AppendVertices(written, kPrimitiveTriangles);
    }
}
