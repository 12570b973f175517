#include "engine/effects/trail_particles.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/views/views.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/effects/effect_data.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <new>

namespace {

constexpr uint32_t kKeyTrailTexture = 0x4d15bf9b;
constexpr uint32_t kKeyFramesX = 0xccf0aa00;
constexpr uint32_t kKeyFramesY = 0xc831b7b7;
constexpr uint32_t kKeyRandomFirstFrame = 0x209f7ad4;
constexpr uint32_t kKeyUseTextureFps = 0x6054dbff;
constexpr uint32_t kKeyTextureFps = 0x32e7b0b3;
constexpr uint32_t kKeyNoofAnimations = 0xe774fac0;
constexpr uint32_t kKeyRandomAnimation = 0xcad174a0;
constexpr uint32_t kKeyAnimationNumber = 0x4eae984d;
constexpr uint32_t kKeyFollowFactor = 0xb7f1d892;
constexpr uint32_t kKeyTrailWidth = 0x1842130d;

} // namespace

TrailParticleSettings ReadTrailParticleSettings(CQEntityClass* data)
{
    TrailParticleSettings s;
    ReadEffectField(data, kKeyTrailTexture, &s.texture);
    ReadEffectField(data, kKeyFramesX, &s.framesX);
    ReadEffectField(data, kKeyFramesY, &s.framesY);
    ReadEffectFlag(data, kKeyRandomFirstFrame, &s.randomFirstFrame);
    ReadEffectFlag(data, kKeyUseTextureFps, &s.useTextureFps);
    ReadEffectField(data, kKeyTextureFps, &s.textureFps);
    ReadEffectField(data, kKeyNoofAnimations, &s.noofAnimations);
    ReadEffectFlag(data, kKeyRandomAnimation, &s.randomAnimation);
    ReadEffectField(data, kKeyAnimationNumber, &s.animationNumber);
    ReadEffectField(data, kKeyFollowFactor, &s.followFactor);
    ReadEffectField(data, kKeyTrailWidth, &s.width);
    return s;
}

CQBehaviourTrailParticleSystem::CQBehaviourTrailParticleSystem(CQWorldNode* node) : CQBehaviourParticleSystem(node) {}

CQBehaviourTrailParticleSystem::~CQBehaviourTrailParticleSystem()
{
    TrailFrameAnimation.Clear();
    delete[] TrailPoints;
    TrailPoints = nullptr;
}

uint32_t CQBehaviourTrailParticleSystem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTrailParticleSystem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourParticleSystem::IsA(typeId);
}

void CQBehaviourTrailParticleSystem::CreateParticles()
{
    delete[] TrailPoints;
    TrailPoints = nullptr;
    CQBehaviourParticleSystem::CreateParticles();
    // One trail point a particle of the array the system made.
    if (Capacity > 0)
        TrailPoints = new (std::nothrow) TrailPointRecord[size_t(Capacity)]();
    if (TrailPoints == nullptr)
        CQBehaviourParticleSystem::ReleaseParticles();
}

void CQBehaviourTrailParticleSystem::ReleaseParticles()
{
    delete[] TrailPoints;
    TrailPoints = nullptr;
    CQBehaviourParticleSystem::ReleaseParticles();
}

void CQBehaviourTrailParticleSystem::RemoveParticle(int32_t index, int32_t last)
{
    CQBehaviourParticleSystem::RemoveParticle(index, last);
    if (TrailPoints != nullptr)
        TrailPoints[index] = TrailPoints[last];
}

void CQBehaviourTrailParticleSystem::OnSectorUpdate()
{
    CQBehaviourParticleSystem::OnSectorUpdate();
    if (Particles == nullptr || TrailPoints == nullptr)
        return;
    const TrailParticleSettings t = ReadTrailParticleSettings(CurrentData);
    // The same smoothing at any frame rate: the factor is a sixtieth of a second's.
    const float k = std::pow(1.0f - t.followFactor, g_frameStepSixtieths);
    const uint16_t frames = TrailFrameAnimation.FrameCount;
    for (int32_t i = 0; i < LiveCount; ++i) {
        ParticleRecord& p = Particles[i];
        TrailPointRecord& q = TrailPoints[i];
        if (p.state & kParticleBorn) {
            q.x = p.position.x;
            q.y = p.position.y;
            q.z = p.position.z;
            q.startFrame = 0;
            if (t.randomFirstFrame) {
                const uint32_t value = bkRandomStep();
                q.startFrame = frames != 0 ? uint8_t(value % frames) : 0;
            }
            if (t.randomAnimation) {
                const uint32_t value = bkRandomStep();
                q.animation = t.noofAnimations > 0 ? uint8_t(value % uint32_t(t.noofAnimations)) : 0;
            } else {
                q.animation = uint8_t(t.animationNumber);
            }
            q.frame = q.startFrame;
            p.state &= uint8_t(~kParticleBorn);
        } else {
            q.x = q.x * k + p.position.x * (1.0f - k);
            q.y = q.y * k + p.position.y * (1.0f - k);
            q.z = q.z * k + p.position.z * (1.0f - k);
        }
    }
}

uint32_t CQBehaviourTrailParticleSystem::WriteRibbons(const Vector3& forward, ParticleVertex* out, uint32_t room) const
{
    if (Particles == nullptr || TrailPoints == nullptr)
        return 0;
    const TrailParticleSettings t = ReadTrailParticleSettings(CurrentData);
    const bool constant = (ParticleFlags & kParticlesConstantColour) != 0;
    uint32_t written = 0;
    for (int32_t i = 0; i < LiveCount && room - written >= 4; ++i) {
        const ParticleRecord& p = Particles[i];
        const TrailPointRecord& q = TrailPoints[i];
        float dx = q.x - p.position.x;
        float dy = q.y - p.position.y;
        float dz = q.z - p.position.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (length > 0.0f) {
            dx /= length;
            dy /= length;
            dz /= length;
        } else {
            dx = dy = dz = 0.0f;
        }
        float bx = forward.y * dz - forward.z * dy;
        float by = forward.z * dx - forward.x * dz;
        float bz = forward.x * dy - forward.y * dx;
        const float b = std::sqrt(bx * bx + by * by + bz * bz);
        const float scale = b > 0.0f ? t.width / 2.0f / b : 0.0f;
        bx *= scale;
        by *= scale;
        bz *= scale;
        const uint32_t colour = ParticleColour(settings_, p, constant);
        const float corners[4][3] = {{p.position.x + bx, p.position.y + by, p.position.z + bz},
                                     {p.position.x - bx, p.position.y - by, p.position.z - bz},
                                     {q.x + bx, q.y + by, q.z + bz},
                                     {q.x - bx, q.y - by, q.z - bz}};
        const float uv[4][2] = {{1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        for (int c = 0; c < 4; ++c) {
            ParticleVertex& v = out[written++];
            v.x = corners[c][0];
            v.y = corners[c][1];
            v.z = corners[c][2];
            v.colour = colour;
            v.u = uv[c][0];
            v.v = uv[c][1];
        }
    }
    return written;
}

void CQBehaviourTrailParticleSystem::DrawStage2(void* view)
{
    CQBehaviourParticleSystem::DrawStage2(view);
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || g_currentCamera == nullptr || Particles == nullptr || !(ParticleFlags & kParticlesAlive))
        return;
    const TrailParticleSettings t = ReadTrailParticleSettings(CurrentData);
    auto* texture = static_cast<CQTextureResource*>(t.texture.handle);
    bdSetTexture(0, texture != nullptr && texture->IsBound() ? static_cast<bdTexture*>(texture->GetTexture()) : nullptr);
    const Matrix44& camera = bdGetCameraOrientation();
    Vector3 forward{camera.m[2][0], camera.m[2][1], camera.m[2][2], 0.0f};
    const Transform* own = node != nullptr ? node->TransformField() : nullptr;
    if (settings_.localSpace && own != nullptr) {
        const Quaternion inverse{-own->rotation.x, -own->rotation.y, -own->rotation.z, own->rotation.w};
        bQuatRotateVectorInPlace(inverse, &forward);
    }
    uint32_t room = 0;
    auto* vertices = static_cast<ParticleVertex*>(world->GetVertexSpace(&room, 4u * uint32_t(LiveCount)));
    const uint32_t written = vertices != nullptr ? WriteRibbons(forward, vertices, room) : 0;
    world->AppendVertices(written, written > 0 ? kPrimitiveQuadStrips : kPrimitiveTriangleStrip);
}
