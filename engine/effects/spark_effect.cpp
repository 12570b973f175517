#include "engine/effects/spark_effect.h"

#include "display/device/display_record.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/effects/effect_data.h"
#include "engine/effects/effect_physics.h"
#include "engine/physics/dynamics/sim_particles.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t kKeyNoofSparks = 0xE9B73C4D;
constexpr uint32_t kKeySparkLength = 0x991BBD29;
constexpr uint32_t kKeySparkTexture = 0xAF2EF4D6;
constexpr uint32_t kKeySparkColour = 0xD12DBC06;
constexpr uint32_t kKeyAlphaBlendMode = 0x40B32EA6;
constexpr uint32_t kKeyReleaseTime = 0x54EBE4CD;
constexpr uint32_t kKeyReleaseNumber = 0xBF67D163;
constexpr uint32_t kKeySpeedVar = 0xAE82352D;
constexpr uint32_t kKeySpeed = 0x347BCF6D;
constexpr uint32_t kKeyGravity = 0xD1FF6100;
constexpr uint32_t kKeySparkLife = 0x69AF4CB4;
constexpr uint32_t kKeySparkLifeVar = 0xE6AC6E67;
constexpr uint32_t kKeySparkSize = 0xA4EEFE9E;
constexpr uint32_t kKeySparkSizeSpread = 0x1146016E;
constexpr uint32_t kKeyUsePhysics = 0xBF70FF7C;
constexpr uint32_t kKeyEvenSpread = 0x42A1A4AA;
constexpr uint32_t kKeySpreadX = 0xA2497063;
constexpr uint32_t kKeySpreadY = 0xA6886DD4;
constexpr uint32_t kKeyMinStartDistance = 0x59513E26;
constexpr uint32_t kKeyMaxStartDistance = 0x532159F9;
constexpr uint32_t kKeyUseNodeVelocity = 0xEFF352FF;
constexpr uint32_t kKeyDamping = 0x70B9D9E1;
constexpr uint32_t kKeySparkFade = 0x82680650;

constexpr uint32_t kSparkCallbackRequests = 0x91;
constexpr uint32_t kSparkClearedRequest = 0x40;
constexpr int kStageCreate = 0;
constexpr float kRandomScale = 3.051851e-05f;
constexpr float kSixtieths = 60.0f;
constexpr float kReleaseRemainder = 0.05f;
constexpr int kFadeSteps = 256;
constexpr int kFadeShift = 8;
constexpr int32_t kBlendOpaque = 4;
constexpr int kDepthLessEqual = 3;

float Unit()
{
    return float(bkRandomStep()) * kRandomScale;
}

SparkVertex Vertex(float x, float y, float z, uint32_t colour, float u, float v)
{
    return SparkVertex{x, y, z, {0.0f, 0.0f, 0.0f}, colour, u, v};
}

} // namespace

SparkSettings ReadSparkSettings(CQEntityClass* data)
{
    SparkSettings s;
    ReadEffectField(data, kKeyNoofSparks, &s.noofSparks);
    ReadEffectField(data, kKeySparkLength, &s.sparkLength);
    ReadEffectField(data, kKeySparkTexture, &s.texture);
    ReadEffectField(data, kKeySparkColour, &s.colour);
    ReadEffectField(data, kKeyAlphaBlendMode, &s.alphaBlendMode);
    ReadEffectField(data, kKeyReleaseTime, &s.releaseTime);
    ReadEffectField(data, kKeyReleaseNumber, &s.releaseNumber);
    ReadEffectField(data, kKeySpeedVar, &s.speedVar);
    ReadEffectField(data, kKeySpeed, &s.speed);
    ReadEffectField(data, kKeyGravity, &s.gravity);
    ReadEffectField(data, kKeySparkLife, &s.life);
    ReadEffectField(data, kKeySparkLifeVar, &s.lifeVar);
    ReadEffectField(data, kKeySparkSize, &s.size);
    ReadEffectField(data, kKeySparkSizeSpread, &s.sizeSpread);
    ReadEffectFlag(data, kKeyUsePhysics, &s.usePhysics);
    ReadEffectFlag(data, kKeyEvenSpread, &s.evenSpread);
    ReadEffectField(data, kKeySpreadX, &s.spreadX);
    ReadEffectField(data, kKeySpreadY, &s.spreadY);
    ReadEffectField(data, kKeyMinStartDistance, &s.minStartDistance);
    ReadEffectField(data, kKeyMaxStartDistance, &s.maxStartDistance);
    ReadEffectFlag(data, kKeyUseNodeVelocity, &s.useNodeVelocity);
    ReadEffectField(data, kKeyDamping, &s.damping);
    ReadEffectField(data, kKeySparkFade, &s.fade);
    return s;
}

CQBehaviourSparkEffect::CQBehaviourSparkEffect(CQWorldNode* node) : CQBehaviourEffect(node)
{
    EffectFlags |= kEffectRunsDown;
    EventCallback = nullptr;
    EventUserValue = 0;
    SetCallbackFlags(kSparkCallbackRequests, kSparkCallbackRequests, 1, 0, 1);
    SetCallbackFlags(0, kSparkClearedRequest, 1, 0, 1);
}

CQBehaviourSparkEffect::~CQBehaviourSparkEffect()
{
    DestroyEffectPhysics(&PhysicsSystem);
    delete[] reinterpret_cast<uint8_t*>(Sparks);
}

uint32_t CQBehaviourSparkEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSparkEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

Vector3 CQBehaviourSparkEffect::NodePosition() const
{
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    Vector3 p = t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    p.w = 1.0f;
    return p;
}

void CQBehaviourSparkEffect::PushTrailPoint(Spark& spark, int index) const
{
    Vector4 projected;
    bdProjectPoints(&projected, &spark.Position, 1);
    float radius = 0.0f;
    bdSphereScreenRadius(spark.Position, 1.0f, &radius);
    spark.Trail[index] = SparkTrailPoint{projected.x, projected.y, projected.z, radius};
}

int CQBehaviourSparkEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage != kStageCreate)
        return result;
    const SparkSettings s = ReadSparkSettings(CurrentData);
    // The pool's particles point into the old physics pool.
    DestroyEffectPhysics(&PhysicsSystem);
    delete[] reinterpret_cast<uint8_t*>(Sparks);
    Sparks = nullptr;
    SparkCount = 0;
    TrailLength = std::clamp(s.sparkLength, kShortestSparkTrail, kLongestSparkTrail);
    if (s.noofSparks > 0) {
        // Designer data asks for dozens; a damaged count must not ask for gigabytes.
        constexpr int32_t kMostSparks = 4096;
        const size_t count = size_t(std::min(s.noofSparks, kMostSparks));
        const size_t bytes = count * sizeof(Spark) + count * size_t(TrailLength) * sizeof(SparkTrailPoint);
        auto* block = new (std::nothrow) uint8_t[bytes]();
        if (block != nullptr) {
            Sparks = reinterpret_cast<Spark*>(block);
            SparkCount = int32_t(count);
            auto* trails = reinterpret_cast<SparkTrailPoint*>(block + count * sizeof(Spark));
            for (int32_t i = 0; i < SparkCount; ++i) {
                Sparks[i].Life = 0.0f;
                Sparks[i].Trail = trails + size_t(i) * size_t(TrailLength);
                Sparks[i].Size = s.size + s.sizeSpread * Unit();
            }
        }
    }
    PreviousEmitterPosition = NodePosition();
    if (s.usePhysics && Sparks != nullptr)
        PhysicsSystem = CreateEffectPhysics(node, SparkCount);
    return result;
}

void CQBehaviourSparkEffect::OnStageReset(int stage)
{
    if (stage == kStageCreate) {
        DestroyEffectPhysics(&PhysicsSystem);
        for (int32_t i = 0; i < SparkCount; ++i)
            Sparks[i].PhysicsParticle = nullptr;
    }
    CQBehaviourEffect::OnStageReset(stage);
}

void CQBehaviourSparkEffect::Reset()
{
    CQBehaviourEffect::Reset();
    ReleaseTimer = 0.0f;
    for (int32_t i = 0; i < SparkCount; ++i)
        Sparks[i].Life = 0.0f;
}

void CQBehaviourSparkEffect::OnSectorUpdate()
{
    if (Sparks != nullptr) {
        const SparkSettings s = ReadSparkSettings(CurrentData);
        const float dt = timedelta;
        bdResetObjectMatrix();
        bdSetRenderMode(kRenderMode3D, 0);
        if (EffectFlags & kEffectStopping)
            ReleaseTimer = 0.0f;
        else
            ReleaseTimer -= dt;
        if (ReleaseTimer < 0.0f && s.releaseTime > 0.0f) {
            Matrix44 r;
            const Transform* t = node != nullptr ? node->TransformField() : nullptr;
            bQuatToMatrix(&r, t != nullptr ? t->rotation : Quaternion{0.0f, 0.0f, 0.0f, 1.0f});
            const Vector3 now = NodePosition();
            const float n = float(s.releaseNumber);
            int32_t i = 0;
            while (ReleaseTimer < 0.0f && i < SparkCount) {
                // A release of nobody would only spin the timer: catch it up at once.
                if (!(n > kReleaseRemainder)) {
                    ReleaseTimer += std::ceil(-ReleaseTimer / s.releaseTime) * s.releaseTime;
                    break;
                }
                ReleaseTimer += s.releaseTime;
                float left = n;
                const float sd = s.maxStartDistance <= s.minStartDistance
                                     ? s.minStartDistance
                                     : s.minStartDistance + (s.maxStartDistance - s.minStartDistance) * Unit();
                float ax = 0.0f;
                float ay = 0.0f;
                float dx = 0.0f;
                float dy = 0.0f;
                if (s.evenSpread) {
                    ax = -s.spreadX * kPi / 360.0f;
                    ay = -s.spreadY * kPi / 360.0f;
                    dx = s.spreadX * kPi / 180.0f / n;
                    dy = s.spreadY * kPi / 180.0f / n;
                }
                for (; i < SparkCount && left > kReleaseRemainder; ++i) {
                    Spark& spark = Sparks[i];
                    if (spark.Life > 0.0f)
                        continue;
                    const float share = left / n;
                    spark.Position = Vector3{now.x * share + PreviousEmitterPosition.x * (1.0f - share),
                                             now.y * share + PreviousEmitterPosition.y * (1.0f - share),
                                             now.z * share + PreviousEmitterPosition.z * (1.0f - share), 1.0f};
                    spark.TrailHead = 0;
                    spark.TrailTail = 0;
                    PushTrailPoint(spark, 0);
                    spark.Life = s.life + Unit() * s.lifeVar;
                    spark.InitialLife = spark.Life;
                    Matrix44 a;
                    if (s.evenSpread) {
                        bMatrixFromYawPitchFast(&a, ax, ay);
                        ax += dx;
                        ay += dy;
                    } else {
                        const float x = (Unit() - 0.5f) * s.spreadX * 2.0f * kPi / 360.0f;
                        const float y = (Unit() - 0.5f) * s.spreadY * 2.0f * kPi / 360.0f;
                        bMatrixFromYawPitchFast(&a, x, y);
                    }
                    Vector4 v{0.0f, 0.0f, 1.0f, 1.0f};
                    bmTransformPoint4(a, &v);
                    bmTransformPoint4(r, &v);
                    spark.Velocity = Vector3{v.x, v.y, v.z, 1.0f};
                    spark.Position.x += v.x * sd;
                    spark.Position.y += v.y * sd;
                    spark.Position.z += v.z * sd;
                    const float speed = s.speedVar * Unit() + s.speed;
                    spark.Velocity.x *= speed;
                    spark.Velocity.y *= speed;
                    spark.Velocity.z *= speed;
                    if (s.useNodeVelocity && t != nullptr && (t->flags & kTransformMoving)) {
                        const Vector3& motion = static_cast<const MovingTransform*>(t)->positionA;
                        spark.Velocity.x += motion.x * kSixtieths;
                        spark.Velocity.y += motion.y * kSixtieths;
                        spark.Velocity.z += motion.z * kSixtieths;
                    }
                    spark.PhysicsParticle = nullptr;
                    if (PhysicsSystem != nullptr) {
                        if (SimParticle* body = simParticleAlloc(PhysicsSystem, spark.Life); body != nullptr) {
                            body->position = Vector3{spark.Position.x, spark.Position.y, spark.Position.z, 1.0f};
                            body->previousPosition = body->position;
                            body->velocity = Vector3{spark.Velocity.x, spark.Velocity.y, spark.Velocity.z, 0.0f};
                            spark.PhysicsParticle = body;
                        }
                    }
                    left -= 1.0f;
                }
            }
        }
        SparkFlags |= kSparkAnyAlive;
        const float keep = 1.0f - s.damping * dt;
        bool alive = false;
        for (int32_t i = 0; i < SparkCount; ++i) {
            Spark& spark = Sparks[i];
            if (!(spark.Life > 0.0f))
                continue;
            alive = true;
            if (const SimParticle* body = spark.PhysicsParticle; body != nullptr) {
                spark.Position = Vector3{body->position.x, body->position.y, body->position.z, 1.0f};
            } else {
                // Also a spark the full physics pool had no particle for.
                spark.Velocity.x = (spark.Velocity.x + s.gravity.x * dt) * keep;
                spark.Velocity.y = (spark.Velocity.y + s.gravity.y * dt) * keep;
                spark.Velocity.z = (spark.Velocity.z + s.gravity.z * dt) * keep;
                spark.Position.x += spark.Velocity.x * dt;
                spark.Position.y += spark.Velocity.y * dt;
                spark.Position.z += spark.Velocity.z * dt;
            }
            spark.Life -= dt;
            // The ring advances for simulated sparks too: otherwise their trail never grows
            // past its first point and nothing of them is drawn.
            spark.TrailHead = uint8_t((spark.TrailHead + 1) % TrailLength);
            PushTrailPoint(spark, spark.TrailHead);
            if (spark.TrailTail == spark.TrailHead)
                spark.TrailTail = uint8_t((spark.TrailTail + 1) % TrailLength);
        }
        if (!alive)
            SparkFlags &= ~kSparkAnyAlive;
        if ((EffectFlags & kEffectStopping) && !alive)
            EffectFlags |= kEffectFinished;
        PreviousEmitterPosition = NodePosition();
    } else if (EffectFlags & kEffectStopping) {
        // No pool: nothing can run down.
        EffectFlags |= kEffectFinished;
    }
    CQBehaviourEffect::OnSectorUpdate();
}

uint32_t CQBehaviourSparkEffect::WriteStreaks(SparkVertex* out, uint32_t room, float screenWidth,
                                              float screenHeight) const
{
    if (Sparks == nullptr || TrailLength < kShortestSparkTrail)
        return 0;
    const SparkSettings s = ReadSparkSettings(CurrentData);
    const float step = 1.0f / float(TrailLength - 2);
    const uint32_t perSpark = 2u * uint32_t(TrailLength);
    uint32_t written = 0;
    bool previousWrote = false;
    bool needLead = false;
    for (int32_t i = 0; i < SparkCount && room - written >= perSpark + 2; ++i) {
        const Spark& spark = Sparks[i];
        if (!(spark.Life > 0.0f))
            continue;
        const int fade =
            spark.Life < s.fade ? ClampedWhole(float(kFadeSteps) * spark.Life / s.fade, 0, kFadeSteps) : kFadeSteps;
        const uint32_t colour = bdPackColour7(s.colour[0], s.colour[1], s.colour[2], (s.colour[3] * fade) >> kFadeShift);
        const uint32_t clear = bdPackColour7(s.colour[0], s.colour[1], s.colour[2], 0);
        // Alpha-0 joints keep the degenerate triangles between streaks invisible.
        if (previousWrote) {
            SparkVertex joint = out[written - 1];
            joint.colour = clear;
            out[written++] = joint;
            needLead = true;
        }
        bool wrote = false;
        float t = 0.0f;
        for (int j = spark.TrailHead; j != spark.TrailTail;) {
            const int p = (j - 1 + TrailLength) % TrailLength;
            const SparkTrailPoint& a = spark.Trail[j];
            const SparkTrailPoint& b = spark.Trail[p];
            const bool depthOk = a.z >= 0.0f && a.z <= 1.0f && b.z >= 0.0f && b.z <= 1.0f;
            const bool onScreen = a.x >= -screenWidth && a.x <= screenWidth && a.y >= -screenHeight &&
                                  a.y <= screenHeight;
            if (depthOk && onScreen) {
                float dx = a.x - b.x;
                float dy = a.y - b.y;
                const float length = std::sqrt(dx * dx + dy * dy);
                if (length > 0.0f) {
                    dx /= length;
                    dy /= length;
                }
                const float reach = spark.Size * 0.5f * a.unitRadius;
                const float ox = dy * reach;
                const float oy = -dx * reach;
                if (needLead) {
                    out[written++] = Vertex(a.x + ox, a.y + oy, a.z, clear, 0.0f, 0.0f);
                    needLead = false;
                }
                out[written++] = Vertex(a.x + ox, a.y + oy, a.z, colour, 0.0f, t);
                out[written++] = Vertex(a.x - ox, a.y - oy, a.z, colour, 1.0f, t);
                wrote = true;
            }
            t += step;
            j = p;
        }
        if (wrote)
            previousWrote = true;
    }
    return written;
}

void CQBehaviourSparkEffect::DrawStage2(void*)
{
    CQMode_World* world = GetCurrentWorld();
    if (g_currentCamera == nullptr || !(SparkFlags & kSparkAnyAlive) || world == nullptr || Sparks == nullptr)
        return;
    const SparkSettings s = ReadSparkSettings(CurrentData);
    auto* texture = static_cast<CQTextureResource*>(s.texture.handle);
    bdSetTexture(0, texture != nullptr && texture->IsBound() ? static_cast<bdTexture*>(texture->GetTexture()) : nullptr);
    bdResetObjectMatrix();
    bdSetRenderMode(kRenderMode2D, 0);
    uint32_t room = 0;
    auto* vertices = static_cast<SparkVertex*>(world->GetVertexSpace(&room, 2u * uint32_t(TrailLength) + 2u));
    if (vertices == nullptr || room == 0)
        return;
    const uint32_t written = WriteStreaks(vertices, room, float(bdDisplay().width), float(bdDisplay().height));
    if (written < 3) {
        world->AppendVertices(0, kPrimitiveTriangleStrip);
        return;
    }
    if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsDepthCompare, kDepthLessEqual, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsAlphaBlend, s.alphaBlendMode != kBlendOpaque ? 1 : 0, 0);
        bdSetRenderState(kRsBlendMode, s.alphaBlendMode, 0);
    }
    world->AppendVertices(written, kPrimitiveTriangleStrip);
}
