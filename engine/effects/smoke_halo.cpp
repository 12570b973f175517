#include "engine/effects/smoke_halo.h"

#include "display/views/views.h"
#include "engine/core/frame_loop.h"
#include "engine/effects/effect_data.h"
#include "engine/world/render_items.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/vector.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kKeyTextureScale = 0x828A799A;
constexpr uint32_t kKeyScrollSpeed = 0x92E2951A;
constexpr uint32_t kKeyScrollDirection = 0x8FFEFA75;
constexpr uint32_t kKeyScaleWithDistance = 0x579D62CC;
constexpr uint32_t kKeyScrollWithDistance = 0x273A2700;
constexpr uint32_t kKeyHaloPercent = 0xCBF36211;
constexpr uint32_t kKeyBeamStartPercent = 0x7870CC7B;
constexpr uint32_t kKeyBeamEndPercent = 0xFDEB7080;

constexpr int kStageSettings = 9;
constexpr float kMostScale = 0.008f;
constexpr float kFixedScale = 0.0025f;
constexpr float kFollowStart = 300.0f;
constexpr float kFollowRange = 1200.0f;

EffectPlaceTable g_smokePlaces;

Vector3 Row(const Matrix44& m, int row)
{
    return Vector3{m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}
Vector3 Unit(const Vector3& v)
{
    Vector3 out = v;
    bVectorNormaliseFast(&out, v);
    out.w = 0.0f;
    return out;
}
// v with its part along the unit f taken out, normalised.
Vector3 Across(const Vector3& v, const Vector3& f)
{
    return Unit(bVectorSub(v, bVectorScaled(f, bVector3Dot(f, v), 0.0f), 0.0f));
}

void WriteByte(CQEntityClass* data, uint32_t key, uint8_t value)
{
    const int32_t at = data != nullptr ? EffectFieldOffset(data->typeHash, key) : -1;
    if (at >= 0)
        data->Attributes()[at] = value;
}

} // namespace

SmokeHaloSettings ReadSmokeHaloSettings(CQEntityClass* data)
{
    SmokeHaloSettings s;
    if (data == nullptr)
        return s;
    EffectFieldReader r(data, &g_smokePlaces);
    r.Field(kKeyTextureScale, &s.textureScale);
    r.Field(kKeyScrollSpeed, &s.scrollSpeed);
    r.Field(kKeyScrollDirection, &s.scrollDirection);
    r.Flag(kKeyScaleWithDistance, &s.scaleWithDistance);
    r.Flag(kKeyScrollWithDistance, &s.scrollWithDistance);
    r.Field(kKeyHaloPercent, &s.haloPercent);
    r.Field(kKeyBeamStartPercent, &s.beamStartPercent);
    r.Field(kKeyBeamEndPercent, &s.beamEndPercent);
    return s;
}

float SmokeHaloScale(float distance, float verticalFieldOfView)
{
    const float f = 1.0f / (distance * std::sin(verticalFieldOfView / 2.0f));
    // A halo at the camera or behind a zero field of view has no finite scale: the largest.
    return f < kMostScale ? f : kMostScale;
}

float SmokeHaloFollow(float distance)
{
    const float t = std::clamp((distance - kFollowStart) / kFollowRange, 0.0f, 1.0f);
    return 1.0f - (1.0f - t) * (1.0f - t);
}

CQBehaviourSmokeHaloEffect::CQBehaviourSmokeHaloEffect(CQWorldNode* owner) : CQBehaviourHaloEffect(owner)
{
    ExtraData1 = new Vector3[3]();
    ExtraData2 = new Vector3();
    ExtraData3 = new Vector3();
}

uint32_t CQBehaviourSmokeHaloEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSmokeHaloEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourHaloEffect::IsA(typeId);
}

int CQBehaviourSmokeHaloEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourHaloEffect::Notify(world, stage);
    if (stage == kStageSettings) {
        ScrollU = 0.0f;
        ScrollV = 0.0f;
    }
    return result;
}

void CQBehaviourSmokeHaloEffect::ApplySettings()
{
    CQBehaviourHaloEffect::ApplySettings();
    CQEntityClass* data = Data();
    SmokeHaloSettings s = ReadSmokeHaloSettings(data);
    if (s.scaleWithDistance)
        WriteByte(data, kKeyScrollWithDistance, 0);
    Vector3 direction = s.scrollDirection;
    bVectorNormalise(&direction, s.scrollDirection);
    const int32_t at = data != nullptr ? EffectFieldOffset(data->typeHash, kKeyScrollDirection) : -1;
    if (at >= 0) {
        // Only x, y and z: the fourth word is the designer's.
        std::memcpy(data->Attributes() + at, &direction, 3 * sizeof(float));
    }
    ExtraData1[0].z = float(s.haloPercent) / 100.0f;
    ExtraData1[1].z = float(s.beamStartPercent) / 100.0f;
    ExtraData1[2].z = float(s.beamEndPercent) / 100.0f;
}

void CQBehaviourSmokeHaloEffect::ScrollStep(float f)
{
    const SmokeHaloSettings s = ReadSmokeHaloSettings(Data());
    // A scale of 0 has no scrolling texture to measure against: nothing scrolls.
    if (s.textureScale == 0)
        return;
    float x = float(s.scrollSpeed) * timedelta;
    if (!s.scaleWithDistance)
        x *= s.scrollWithDistance ? f : kFixedScale;
    else
        x /= float(s.textureScale);
    ScrollV -= x;
    ScrollV -= std::trunc(ScrollV);
}

void CQBehaviourSmokeHaloEffect::SubmitRender()
{
    const SmokeHaloSettings s = ReadSmokeHaloSettings(Data());
    bdSetRenderMode(kRenderMode3D, 0);
    bdResetObjectMatrix();
    const Vector3 p = NodePosition();
    Vector4 k;
    bdGetCameraPosition(&k);
    const float d = bVectorDistance(p, k);
    float fovH = 0.0f;
    float fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    const float f = SmokeHaloScale(d, fovV);

    FrameStamp = uint8_t(bkGetFrameCounter());
    if (CurrentRenderCallbackPass().kind == 0 && ScrolledStamp != FrameStamp) {
        ScrollStep(f);
        ScrolledStamp = FrameStamp;
    }

    const Matrix44& camera = bdGetCameraOrientation();
    const Vector3 forward = Row(camera, 2);
    const Vector3 up = Row(camera, 1);
    const Vector3 towards = Unit(bVectorSub(k, p, 0.0f));
    const Vector3 a = Across(Unit(bVectorCrossed(towards, s.scrollDirection)), forward);
    const Vector3 w = Across(s.scrollDirection, forward);
    Vector3 g{bVector3Dot(a, up), -bVector3Dot(w, up), 0.0f, 0.0f};
    bVector2Normalise(&g, g);
    float flow[2] = {0.0f, 0.0f};
    // A scale of 0 would make the flow infinitely long: no flow.
    if (s.textureScale != 0) {
        const float scale = s.scaleWithDistance ? f : kFixedScale;
        const float l = 1.0f / (float(s.textureScale) * scale);
        const float length = bVector2Length(g);
        if (length >= kZeroLengthThreshold) {
            g.x *= l / length;
            g.y *= l / length;
        }
        flow[0] = g.x;
        flow[1] = g.y;
    }
    ExtraData3->x = flow[0];
    ExtraData3->y = flow[1];

    bdSetRenderMode(kRenderMode3D, 0);
    bdResetObjectMatrix();
    Vector4 v;
    bMatrixTransformVector4(&v, bdGetViewMatrix(), Vector4{p.x, p.y, p.z, 1.0f});
    const float follow = SmokeHaloFollow(d);
    const float u = 0.5f + std::atan2(v.x, v.z) / fovH * follow;
    const float vv = 0.5f - std::atan2(v.y, v.z) / fovV * follow;
    for (int i = 0; i < 3; ++i) {
        ExtraData1[i].x = u;
        ExtraData1[i].y = vv;
    }
    ExtraData2->x = ScrollU;
    ExtraData2->y = ScrollV;
}
