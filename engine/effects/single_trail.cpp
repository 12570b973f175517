#include "engine/effects/single_trail.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/frame_loop.h"
#include "engine/effects/effect_data.h"
#include "engine/resources/small_resources.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <new>

namespace {

constexpr uint32_t kKeyColour = 0x4cdb57f0;
constexpr uint32_t kKeyTexture = 0x4d15bf9b;
constexpr uint32_t kKeyWrapU = 0x1a2b6f95;
constexpr uint32_t kKeyWrapV = 0x1768494c;
constexpr uint32_t kKeyAlphaBlend = 0xc1e8ee27;
constexpr uint32_t kKeyWidth = 0x1842130d;
constexpr uint32_t kKeyWidthDelta = 0xcbf0f2c8;
constexpr uint32_t kKeySegmentTime = 0xe8947a66;
constexpr uint32_t kKeyLife = 0xb0f70417;
constexpr uint32_t kKeyFadeOut = 0xff3eddf3;
constexpr uint32_t kKeyAcceleration = 0xd71bcc5f;
constexpr uint32_t kKeyRandomVelocity = 0x137097d5;
constexpr uint32_t kKeyUseNodeVelocity = 0xeff352ff;

constexpr uint32_t kTrailCallbackRequests = 0x51;
constexpr uint32_t kTrailClearedRequest = 0x40;
constexpr int kStageCreate = 0;
constexpr float kTrailBoundsReach = 256.0f;
constexpr float kSixtieths = 60.0f;
constexpr int32_t kBlendOpaque = 4;

Vector3 Sub(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3 Scaled(const Vector3& v, float s)
{
    return Vector3{v.x * s, v.y * s, v.z * s, v.w};
}

Vector3 Normalised(const Vector3& v)
{
    const float length = Length(v);
    return length > 0.0f ? Scaled(v, 1.0f / length) : v;
}

Vector3 Blend(const Vector3& a, const Vector3& b, float t)
{
    return Vector3{a.x * t + b.x * (1.0f - t), a.y * t + b.y * (1.0f - t), a.z * t + b.z * (1.0f - t), a.w};
}

} // namespace

SingleTrailSettings ReadSingleTrailSettings(CQEntityClass* data)
{
    SingleTrailSettings s;
    ReadEffectField(data, kKeyColour, &s.colour);
    ReadEffectField(data, kKeyTexture, &s.texture);
    ReadEffectField(data, kKeyWrapU, &s.wrapU);
    ReadEffectField(data, kKeyWrapV, &s.wrapV);
    ReadEffectField(data, kKeyAlphaBlend, &s.alphaBlend);
    ReadEffectField(data, kKeyWidth, &s.width);
    ReadEffectField(data, kKeyWidthDelta, &s.widthDelta);
    ReadEffectField(data, kKeySegmentTime, &s.segmentTime);
    ReadEffectField(data, kKeyLife, &s.life);
    ReadEffectField(data, kKeyFadeOut, &s.fadeOut);
    ReadEffectField(data, kKeyAcceleration, &s.acceleration);
    ReadEffectField(data, kKeyRandomVelocity, &s.randomVelocity);
    ReadEffectFlag(data, kKeyUseNodeVelocity, &s.useNodeVelocity);
    return s;
}

int32_t SingleTrailRingSize(float life, float segmentTime)
{
    // No segment time would make the emission endless.
    if (!(segmentTime > 0.0f))
        return 1;
    const float segments = life / segmentTime;
    // A damaged life asks for an absurd ring: keep it to what an int holds, and at least one.
    constexpr float kMostSegments = 65536.0f;
    if (!(segments >= 0.0f))
        return 1;
    return int32_t(segments < kMostSegments ? segments : kMostSegments) + 1;
}

CQBehaviourSingleTrailEffect::CQBehaviourSingleTrailEffect(CQWorldNode* node) : CQBehaviourEffect(node)
{
    SetCallbackFlags(kTrailCallbackRequests, kTrailCallbackRequests, 1, 0, 0);
    SetCallbackFlags(0, kTrailClearedRequest, 1, 0, 0);
    EffectFlags |= kEffectRunsDown;
}

CQBehaviourSingleTrailEffect::~CQBehaviourSingleTrailEffect()
{
    delete[] Segments;
}

uint32_t CQBehaviourSingleTrailEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSingleTrailEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

Vector3 CQBehaviourSingleTrailEffect::NodePosition() const
{
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    Vector3 p = t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    p.w = 1.0f;
    return p;
}

TrailSegment& CQBehaviourSingleTrailEffect::At(int32_t index) const
{
    const int32_t wrapped = ((index % SegmentCount) + SegmentCount) % SegmentCount;
    return Segments[wrapped];
}

int CQBehaviourSingleTrailEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage != kStageCreate)
        return result;
    const SingleTrailSettings s = ReadSingleTrailSettings(CurrentData);
    RandomVelocity = (s.randomVelocity.x != 0.0f || s.randomVelocity.y != 0.0f || s.randomVelocity.z != 0.0f) ? 1 : 0;
    delete[] Segments;
    SegmentCount = SingleTrailRingSize(s.life, s.segmentTime);
    Segments = new (std::nothrow) TrailSegment[size_t(SegmentCount)];
    if (Segments == nullptr)
        SegmentCount = 0;
    Head = 0;
    for (int32_t i = 0; i < SegmentCount; ++i)
        Segments[i] = TrailSegment{NodePosition(), Vector3{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f};
    if (node != nullptr && !(node->Flags() & kNodeFixedBounds)) {
        NodeBounds& bounds = node->Bounds();
        for (int i = 0; i < 3; ++i) {
            bounds.min[i] = -kTrailBoundsReach;
            bounds.max[i] = kTrailBoundsReach;
        }
        bounds.min[3] = bounds.max[3] = 1.0f;
    }
    return result;
}

void CQBehaviourSingleTrailEffect::Reset()
{
    CQBehaviourEffect::Reset();
    for (int32_t i = 0; i < SegmentCount; ++i)
        Segments[i].Life = -1.0f;
}

void CQBehaviourSingleTrailEffect::OnSectorUpdate()
{
    if (Segments != nullptr && SegmentCount > 0) {
        const SingleTrailSettings s = ReadSingleTrailSettings(CurrentData);
        const float dt = timedelta;
        int32_t n = 0;
        if (EffectFlags & kEffectStopping)
            EmitTimer = 0.0f;
        else
            EmitTimer -= dt;
        if (s.segmentTime > 0.0f) {
            // Bounded by the ring: more segments than it holds would only overwrite each other
            // (and a huge frame over a tiny segment time would loop for ever).
            while (EmitTimer < 0.0f && n < SegmentCount) {
                EmitTimer += s.segmentTime;
                ++n;
            }
        }
        if (EmitTimer < 0.0f)
            EmitTimer = 0.0f;
        if (n > 0) {
            TrailSegment& fresh = At(Head + n - 1);
            fresh.position = NodePosition();
            fresh.Life = s.life;
            fresh.Width = s.width;
            fresh.velocity = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
            if (RandomVelocity) {
                fresh.velocity.x = bkRandomSigned() * s.randomVelocity.x;
                fresh.velocity.y = bkRandomSigned() * s.randomVelocity.y;
                fresh.velocity.z = bkRandomSigned() * s.randomVelocity.z;
            }
            const Transform* t = node != nullptr ? node->TransformField() : nullptr;
            if (s.useNodeVelocity && t != nullptr && (t->flags & kTransformMoving)) {
                const Vector3& motion = static_cast<const MovingTransform*>(t)->positionA;
                fresh.velocity.x = motion.x * kSixtieths;
                fresh.velocity.y = motion.y * kSixtieths;
                fresh.velocity.z = motion.z * kSixtieths;
            }
            bool between = false;
            if (n > 1) {
                const TrailSegment& p = At(Head - 1);
                const TrailSegment& q = At(Head - 2);
                if (p.Life > 0.0f && q.Life > 0.0f) {
                    between = true;
                    Vector3 h = Normalised(Sub(p.position, q.position));
                    Vector3 g = Sub(fresh.position, p.position);
                    const float length = Length(g);
                    g = Normalised(g);
                    const float a = (g.x * h.x + g.y * h.y + g.z * h.z + 1.0f) / 2.0f;
                    h = Scaled(h, a);
                    const TrailSegment pCopy = p;
                    const TrailSegment nCopy = fresh;
                    for (int32_t j = 0; j + 1 < n; ++j) {
                        const float tj = float(j + 1) / float(n);
                        TrailSegment& m = At(Head + j);
                        m.Life = nCopy.Life * tj + pCopy.Life * (1.0f - tj);
                        m.Width = nCopy.Width * tj + pCopy.Width * (1.0f - tj);
                        m.velocity = Blend(nCopy.velocity, pCopy.velocity, tj);
                        const Vector3 bend = Blend(g, h, tj);
                        const float reach = tj * length;
                        m.position = Vector3{pCopy.position.x + bend.x * reach, pCopy.position.y + bend.y * reach,
                                             pCopy.position.z + bend.z * reach, 1.0f};
                    }
                }
            }
            Head = ((between ? Head + n : Head + 1) % SegmentCount + SegmentCount) % SegmentCount;
        }
        bool live = false;
        for (int32_t i = 0; i < SegmentCount; ++i) {
            TrailSegment& seg = Segments[i];
            if (!(seg.Life > 0.0f))
                continue;
            seg.Life -= dt;
            seg.position.x += seg.velocity.x * dt;
            seg.position.y += seg.velocity.y * dt;
            seg.position.z += seg.velocity.z * dt;
            seg.velocity.x += s.acceleration.x * dt;
            seg.velocity.y += s.acceleration.y * dt;
            seg.velocity.z += s.acceleration.z * dt;
            seg.Width += s.widthDelta * dt;
            live = true;
        }
        if ((EffectFlags & kEffectStopping) && !live)
            EffectFlags |= kEffectFinished;
    }
    CQBehaviourEffect::OnSectorUpdate();
}

uint32_t CQBehaviourSingleTrailEffect::WriteStrip(const Vector3& forward, TrailVertex* out, uint32_t room) const
{
    if (Segments == nullptr || SegmentCount == 0)
        return 0;
    const SingleTrailSettings s = ReadSingleTrailSettings(CurrentData);
    uint32_t written = 0;
    Vector3 previous = At(Head).position;
    for (int32_t i = 1; i < SegmentCount; ++i) {
        if (room - written < 4)
            break;
        const TrailSegment& seg = At(Head + i);
        if (seg.Life > 0.0f) {
            const Vector3 d = Normalised(Sub(previous, seg.position));
            Vector3 side{d.y * forward.z - d.z * forward.y, d.z * forward.x - d.x * forward.z,
                         d.x * forward.y - d.y * forward.x, 0.0f};
            const float length = Length(side);
            if (length > 0.0f)
                side = Scaled(side, seg.Width / 2.0f / length);
            const float t = float(i) / float(SegmentCount);
            int c[4] = {s.colour[0], s.colour[1], s.colour[2], s.colour[3]};
            if (s.fadeOut > seg.Life) {
                for (int& channel : c)
                    channel = ClampedWhole(float(channel) * seg.Life / s.fadeOut, 0, channel);
            }
            const uint32_t colour = bdPackColour7(c[0], c[1], c[2], c[3]);
            const float v = 1.0f - t * s.wrapV;
            out[written++] = TrailVertex{seg.position.x + side.x, seg.position.y + side.y, seg.position.z + side.z,
                                         0.0f, 0.0f, 0.0f, colour, 0.0f, v};
            out[written++] = TrailVertex{seg.position.x - side.x, seg.position.y - side.y, seg.position.z - side.z,
                                         0.0f, 0.0f, 0.0f, colour, s.wrapU, v};
        }
        previous = seg.position;
    }
    return written;
}

void CQBehaviourSingleTrailEffect::DrawStage2(void*)
{
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || Segments == nullptr)
        return;
    uint32_t room = 0;
    auto* vertices = static_cast<TrailVertex*>(world->GetVertexSpace(&room, 2u * uint32_t(SegmentCount)));
    if (vertices == nullptr || room == 0)
        return;
    const Matrix44& camera = bdGetCameraOrientation();
    const Vector3 forward{camera.m[2][0], camera.m[2][1], camera.m[2][2], 0.0f};
    const uint32_t written = WriteStrip(forward, vertices, room);
    if (written < 3) {
        world->AppendVertices(0, kPrimitiveTriangleStrip);
        return;
    }
    const SingleTrailSettings s = ReadSingleTrailSettings(CurrentData);
    // Without a texture of its own the strip is drawn untextured, not with whatever an earlier
    // draw left on stage 0.
    auto* texture = static_cast<CQTextureResource*>(s.texture.handle);
    bdSetTexture(0, texture != nullptr && texture->IsBound() ? static_cast<bdTexture*>(texture->GetTexture()) : nullptr);
    bdSetRenderMode(kRenderMode3D, 0);
    bdSetObjectMatrix(kMatrixIdentity);
    if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        // The strip's winding follows the way the node went, so either face may be towards the view.
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsAlphaBlend, s.alphaBlend != kBlendOpaque ? 1 : 0, 0);
        bdSetRenderState(kRsBlendMode, s.alphaBlend, 0);
    }
    world->AppendVertices(written, kPrimitiveTriangleStrip);
}
