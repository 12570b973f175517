#include "game/player/beam_effect.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "maths/fast_maths.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kStageCreate = 0;
constexpr uint32_t kBeamRenderBits = 0x1 | 0x10 | 0x80;
constexpr uint32_t kBeamDroppedBit = 0x40;
constexpr float kBeamBounds = 3000.0f;
constexpr float kBurstTurn = 2.3561945f;  // three eighths of a turn
constexpr float kRingFall = 0.15f;         // seconds to fall from the ring into the player
constexpr float kFlight = 0.3f;            // seconds a unit of the clock lasts in flight
constexpr float kBurstFade = 0.15f;        // a burst particle fades over its last 0.15 s
constexpr int kFullChannel = 127;

struct VariantLook {
    int32_t count;
    float ring;
    float size;  // a flight square's half size, a burst square's corner distance
    float gravityShare;
    const char* texture;
};
constexpr VariantLook kVariants[kBeamVariantNone] = {
    {32, 62.0f, 16.0f, 0.0f, "m_TextureBeam"},
    {24, 68.5f, 20.503f, 0.2f, "m_TextureBeamBreak"},
    {32, 45.0f, 8.0f, 0.0f, "m_TextureUBeam"},
    {12, 29.0f, 42.42f, 0.1f, "m_TextureUBeamBreak"},
};

bool IsFlight(int32_t variant)
{
    return variant == 0 || variant == 2;
}
bool IsBurst(int32_t variant)
{
    return variant == 1 || variant == 3;
}

// r: a draw of the shared seed over [0, 1]; a bit: the lowest bit of a draw of its own.
float Draw()
{
    return bRandomFloatRange(0.0f, 1.0f);
}
float DrawBit()
{
    return float(bkRandomStep() & 1u);
}

int Alpha(float value)
{
    // Truncated towards zero, kept on the 0-127 scale.
    if (!(value > 0.0f))
        return 0;
    return value >= float(kFullChannel) ? kFullChannel : int(value);
}

Vector4 PlayerPosition(const CWendralPlayer* player)
{
    return player != nullptr ? player->WorldPosition() : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

bool NodePosition(CQWorldNode* node, float* x, float* y)
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr)
        return false;
    *x = t->position.x;
    *y = t->position.y;
    return true;
}

} // namespace

int32_t BeamParticleCount(int32_t variant)
{
    return variant >= 0 && variant < kBeamVariantNone ? kVariants[variant].count : 0;
}

int32_t FillBeamParticles(int32_t variant, float px, float py, BeamParticle* out)
{
    const int32_t n = BeamParticleCount(variant);
    for (int32_t i = 0; i < n; ++i) {
        const float a = float(i) * kTwoPi / float(n);
        const float c = bFastCos(a);
        const float s = bFastSin(a);
        const float ring = kVariants[variant].ring;
        BeamParticle& p = out[i];
        p = BeamParticle{};
        p.active = 1;
        if (IsFlight(variant)) {
            p.ringX = c * ring;
            p.ringY = s * ring;
            p.x = px + p.ringX;
            p.y = py + p.ringY;
            const float ex = 10.0f * Draw() + 5.0f;
            const float ey = 10.0f * Draw() + 5.0f;
            p.extraX = c * ex;
            p.extraY = s * ey;
            p.clock = Draw() - 2.0f;
            p.endPoint = p.clock + 3.0f;
        } else {
            p.x = px + c * ring;
            p.y = py + s * ring;
            const float s1 = variant == 1 ? 2.0f * (40.0f * Draw() + 60.0f) : 120.0f * Draw() + 180.0f;
            const float s2 = variant == 1 ? 2.0f * (40.0f * Draw() + 60.0f) : 120.0f * Draw() + 180.0f;
            p.vx = c * s1;
            p.vy = s * s2;
            p.life = (0.5f * Draw() + 0.75f) * 0.5f;
            p.u = 0.5f * DrawBit();
            p.v = 0.5f * DrawBit();
            p.angle = a + kBurstTurn;
            const float w1 = 2.0f * Draw() - 1.0f;
            const float w2 = 2.0f * Draw() - 1.0f;
            p.spin = w1 * w2 * kTwoPi * 1.5f;
        }
    }
    return n;
}

int32_t StepFlightParticles(BeamParticle* particles, int32_t count, float dt, float px, float py, float tx, float ty)
{
    int32_t live = 0;
    for (int32_t i = 0; i < count; ++i) {
        BeamParticle& p = particles[i];
        if (!p.active)
            continue;
        if (p.clock < 1.0f) {
            p.clock += dt / kRingFall;
            const float k = std::min(1.0f - p.clock, 1.0f);
            p.x = px + k * (p.ringX + p.extraX);
            p.y = py + k * (p.ringY + p.extraY);
        }
        if (p.clock >= 1.0f) {
            p.clock += dt / kFlight;
            if (p.clock > p.endPoint + 1.0f) {
                p.active = 0;
                continue;
            }
            const float e = std::min(p.clock, p.endPoint) - 1.0f;
            p.x = (1.0f - e) * px + e * tx + p.extraX;
            p.y = (1.0f - e) * py + e * ty + p.extraY;
        }
        ++live;
    }
    return live;
}

int32_t StepBurstParticles(BeamParticle* particles, int32_t count, float dt, float share, const Vector4& gravity)
{
    int32_t live = 0;
    for (int32_t i = 0; i < count; ++i) {
        BeamParticle& p = particles[i];
        if (!p.active)
            continue;
        p.life -= dt;
        p.angle += p.spin * dt;
        if (p.life > 0.0f) {
            p.vx += gravity.x * share * dt;
            p.vy += gravity.y * share * dt;
            p.x += p.vx * dt;
            p.y += p.vy * dt;
            ++live;
        } else {
            p.active = 0;
        }
    }
    return live;
}

uint32_t WriteBeamQuads(int32_t variant, const BeamParticle* particles, int32_t count, TrailVertex* out, uint32_t room)
{
    if (!IsFlight(variant) && !IsBurst(variant))
        return 0;
    const float size = kVariants[variant].size;
    uint32_t written = 0;
    for (int32_t i = 0; i < count && room - written >= 6; ++i) {
        const BeamParticle& p = particles[i];
        if (!p.active)
            continue;
        auto put = [&](float x, float y, uint32_t colour, float u, float v) {
            out[written++] = TrailVertex{x, y, 0.0f, 0.0f, 0.0f, 0.0f, colour, u, v};
        };
        if (IsFlight(variant)) {
            const uint32_t colour =
                bdPackColour7(kFullChannel, kFullChannel, kFullChannel, Alpha((p.endPoint - p.clock + 1.0f) * 254.0f));
            const float h = size;
            put(p.x - h, p.y + h, colour, 0.0f, 0.0f);
            put(p.x + h, p.y + h, colour, 1.0f, 0.0f);
            put(p.x + h, p.y - h, colour, 1.0f, 1.0f);
            put(p.x + h, p.y - h, colour, 1.0f, 1.0f);
            put(p.x - h, p.y + h, colour, 0.0f, 0.0f);
            put(p.x - h, p.y - h, colour, 0.0f, 1.0f);
        } else {
            const uint32_t colour = bdPackColour7(kFullChannel, kFullChannel, kFullChannel,
                                                  Alpha(p.life * float(kFullChannel) / kBurstFade));
            const float c = size * bFastCos(p.angle);
            const float s = size * bFastSin(p.angle);
            put(p.x - s, p.y + c, colour, p.u, p.v + 0.5f);
            put(p.x + c, p.y + s, colour, p.u + 0.5f, p.v + 0.5f);
            put(p.x + s, p.y - c, colour, p.u + 0.5f, p.v);
            put(p.x + s, p.y - c, colour, p.u + 0.5f, p.v);
            put(p.x - s, p.y + c, colour, p.u, p.v + 0.5f);
            put(p.x - c, p.y - s, colour, p.u, p.v);
        }
    }
    return written;
}

CWendralBeamEffect::CWendralBeamEffect(CQWorldNode* node) : CQBehaviourEffect(node)
{
    SetCallbackFlags(kBeamRenderBits, kBeamRenderBits | kBeamDroppedBit, 1, 0, 0);
    // It ends itself when no particle is live, not by the effect timer.
    EffectFlags |= kEffectEndless;
}

uint32_t CWendralBeamEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralBeamEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

int CWendralBeamEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage == kStageCreate && node != nullptr && !node->IsNone() && (node->Flags() & kNodeFixedBounds) == 0) {
        // Never culled: the particles fly across the arena.
        NodeBounds& bounds = node->Bounds();
        for (int i = 0; i < 3; ++i) {
            bounds.min[i] = -kBeamBounds;
            bounds.max[i] = kBeamBounds;
        }
        bounds.min[3] = bounds.max[3] = 1.0f;
    }
    return result;
}

void CWendralBeamEffect::Reset()
{
    CQBehaviourEffect::Reset();
    particleCount = 0;
    liveCount = 0;
    variant = kBeamVariantNone;
}

void CWendralBeamEffect::Begin(CWendralPlayer* starter, int32_t startedVariant)
{
    if (node != nullptr && !node->IsNone())
        node->SetActive(1, 1, 0, 0);
    RestartEffect();
    SwitchOnEffect();
    player = starter;
    variant = startedVariant;
}

void CWendralBeamEffect::StartFlight(CWendralPlayer* starter, int32_t flightVariant)
{
    float tx = 0.0f, ty = 0.0f;
    if (starter == nullptr || !IsFlight(flightVariant) || !NodePosition(starter->nearestAttachPoint, &tx, &ty))
        return;
    Begin(starter, flightVariant);
    targetX = tx;
    targetY = ty;
    const Vector4 at = PlayerPosition(player);
    particleCount = FillBeamParticles(variant, at.x, at.y, particles);
    liveCount = particleCount;
}

void CWendralBeamEffect::StartBurst(CWendralPlayer* starter, int32_t burstVariant)
{
    if (starter == nullptr || !IsBurst(burstVariant))
        return;
    Begin(starter, burstVariant);
    PlayerNodeEventData event;
    event.playerNode = player->node;
    PostGameEvent("OnBeamCollisionFx", nullptr, &event);
    const Vector4 at = PlayerPosition(player);
    particleCount = FillBeamParticles(variant, at.x, at.y, particles);
    liveCount = particleCount;
}

void CWendralBeamEffect::OnSectorUpdate()
{
    CQBehaviourEffect::OnSectorUpdate();
    if (variant == kBeamVariantNone)
        return;
    liveCount = 0;
    const Vector4 at = PlayerPosition(player);
    if (IsFlight(variant)) {
        if (player != nullptr && player->attachPoint != nullptr)
            NodePosition(player->attachPoint, &targetX, &targetY);
        liveCount = StepFlightParticles(particles, particleCount, timedelta, at.x, at.y, targetX, targetY);
    } else {
        Vector4 gravity{0.0f, 0.0f, 0.0f, 0.0f};
        if (player != nullptr)
            player->GetGravity(&gravity);
        liveCount = StepBurstParticles(particles, particleCount, timedelta, kVariants[variant].gravityShare, gravity);
    }
    if (liveCount == 0)
        SwitchOffEffect();
}

bdTexture* CWendralBeamEffect::VariantTexture() const
{
    if (variant < 0 || variant >= kBeamVariantNone)
        return nullptr;
    CQEntityClass* data = CurrentData;
    if (data == nullptr && node != nullptr && !node->IsNone())
        data = node->EntityInstance();
    AssetValue asset{0, nullptr, 0};
    if (!ReadDesignerField(data, HashName(kVariants[variant].texture), kTypeAsset, &asset, sizeof asset) ||
        asset.handle == nullptr || asset.handle->type != kResourceTypeTexture || !asset.handle->IsBound())
        return nullptr;
    return static_cast<bdTexture*>(static_cast<CQTextureResource*>(asset.handle)->GetTexture());
}

void CWendralBeamEffect::DrawStage2(void*)
{
    if (liveCount == 0 || player == nullptr || player->waitingForRespawn || player->dying)
        return;
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr)
        return;
    // Room for one quad is enough to draw: the first particles take what the world gives.
    uint32_t room = 0;
    auto* vertices = static_cast<TrailVertex*>(world->GetVertexSpace(&room, 6));
    if (vertices == nullptr || room == 0)
        return;
    bdResetObjectMatrix();
    bdSetTexture(0, VariantTexture());
    const uint32_t written = WriteBeamQuads(variant, particles, std::min(particleCount, kBeamParticleRoom), staging,
                                            std::min(room, kBeamStagingVertices));
    std::memcpy(vertices, staging, written * sizeof(TrailVertex));
    if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsDepthCompare, 3, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, 0, 0);
    }
    bdSetRenderMode(kRenderMode3D, 0);
    world->AppendVertices(written, kPrimitiveTriangles);
}
