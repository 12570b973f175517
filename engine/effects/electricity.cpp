#include "engine/effects/electricity.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/node_reference.h"
#include "engine/effects/effect_data.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kKeyColour = 0x30eddda8;
constexpr uint32_t kKeyNumberOfSegments = 0x77c7d9f4;
constexpr uint32_t kKeyTexture = 0xae276118;
constexpr uint32_t kKeyAlphaBlendMode = 0x40b32ea6;
constexpr uint32_t kKeyStartWidth = 0x98c00735;
constexpr uint32_t kKeyMiddleWidth = 0x2e77f82b;
constexpr uint32_t kKeyEndWidth = 0x4578c17e;
constexpr uint32_t kKeyArcWaveLength = 0x035047e6;
constexpr uint32_t kKeyArcAmplitude = 0x3ef9f41c;
constexpr uint32_t kKeyArcTime = 0x69d0b29b;
constexpr uint32_t kKeyFlicker = 0x578eb341;
constexpr uint32_t kKeyFixedEnds = 0x2538b9e2;
constexpr uint32_t kKeyStartNode = 0x220a5df1;
constexpr uint32_t kKeyEndNode = 0x46684487;
constexpr char kSettingsClassName[] = "DefaultSingleElectricityEffect";

constexpr uint32_t kBoltCallbackRequests = 0x51;
constexpr int kStageCreate = 0;
constexpr int32_t kBlendOpaque = 4;
constexpr int32_t kFewestPoints = 2;

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vector3 Normalised(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length, 0.0f} : Vector3{0.0f, 0.0f, 0.0f, 0.0f};
}

CQWorldNode* ResolveValue(const NodeValue& value, CQWorldNode* context)
{
    if (value.nameHash == 0 && value.handle == nullptr)
        return nullptr;
    CQNodeReference reference{value.nameHash, uint32_t(value.scope), kNoNodeHandle};
    std::memcpy(&reference.handle, &value.handle, sizeof reference.handle);
    return reference.Resolve(context);
}

Vector3 PositionOf(const Transform* t)
{
    return t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace

ElectricitySettings ReadElectricitySettings(CQEntityClass* data)
{
    ElectricitySettings s;
    ReadEffectField(data, kKeyColour, &s.colour);
    ReadEffectField(data, kKeyNumberOfSegments, &s.numberOfSegments);
    ReadEffectField(data, kKeyTexture, &s.texture);
    ReadEffectField(data, kKeyAlphaBlendMode, &s.alphaBlendMode);
    ReadEffectField(data, kKeyStartWidth, &s.startWidth);
    ReadEffectField(data, kKeyMiddleWidth, &s.middleWidth);
    ReadEffectField(data, kKeyEndWidth, &s.endWidth);
    ReadEffectField(data, kKeyArcWaveLength, &s.arcWaveLength);
    ReadEffectField(data, kKeyArcAmplitude, &s.arcAmplitude);
    ReadEffectField(data, kKeyArcTime, &s.arcTime);
    ReadEffectField(data, kKeyFlicker, &s.flicker);
    ReadEffectFlag(data, kKeyFixedEnds, &s.fixedEnds);
    ReadEffectField(data, kKeyStartNode, &s.startNode);
    ReadEffectField(data, kKeyEndNode, &s.endNode);
    return s;
}

CQBehaviourElectricityEffect::CQBehaviourElectricityEffect(CQWorldNode* node) : CQBehaviourEffect(node)
{
    SetCallbackFlags(kBoltCallbackRequests, kBoltCallbackRequests, 1, 0, 0);
    EffectFlags &= ~kEffectRunsDown;
}

CQBehaviourElectricityEffect::~CQBehaviourElectricityEffect()
{
    if (StartTransform != nullptr)
        StartTransform->Release(0);
    if (EndTransform != nullptr)
        EndTransform->Release(0);
    delete[] reinterpret_cast<uint8_t*>(Offsets);
}

uint32_t CQBehaviourElectricityEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourElectricityEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

void CQBehaviourElectricityEffect::TakeEnd(Transform** end, const NodeValue& value, bool atLoad)
{
    CQWorldNode* found = ResolveValue(value, node);
    if (found != nullptr && found->TransformField() != nullptr) {
        if (atLoad && !(found->Flags() & kNodeStatic))
            found->Flags() |= kNodeDynamicBounds;
        Transform* taken = found->TransformField();
        if (taken == *end)
            return;
        taken->AddRef(0);
        if (*end != nullptr)
            (*end)->Release(0);
        *end = taken;
    } else if (atLoad && node != nullptr && !(node->Flags() & kNodeStatic)) {
        node->Flags() |= kNodeDynamicBounds;
    }
}

int CQBehaviourElectricityEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage != kStageCreate || node == nullptr)
        return result;
    CQEntityClass* own = node->EntityInstance();
    const ElectricitySettings s = ReadElectricitySettings(CurrentData);
    static const uint32_t settingsClass = HashName(kSettingsClassName);
    if (own != nullptr && own->IsKindOf(settingsClass)) {
        TakeEnd(&StartTransform, s.startNode, true);
        TakeEnd(&EndTransform, s.endNode, true);
    }
    for (Transform** end : {&StartTransform, &EndTransform}) {
        if (*end == nullptr && node->TransformField() != nullptr) {
            *end = node->TransformField();
            (*end)->AddRef(0);
        }
    }
    delete[] reinterpret_cast<uint8_t*>(Offsets);
    Offsets = nullptr;
    Widths = nullptr;
    PointCount = 0;
    if (s.numberOfSegments >= kFewestPoints) {
        // A bolt has a handful of points; a damaged count must not ask for gigabytes.
        constexpr int32_t kMostPoints = 4096;
        const int32_t points = std::min(s.numberOfSegments, kMostPoints);
        const size_t bytes = size_t(points) * (sizeof(Vector3) + sizeof(float));
        auto* block = new (std::nothrow) uint8_t[bytes]();
        if (block != nullptr) {
            Offsets = reinterpret_cast<Vector3*>(block);
            Widths = reinterpret_cast<float*>(block + size_t(points) * sizeof(Vector3));
            PointCount = points;
        }
    }
    return result;
}

bool CQBehaviourElectricityEffect::GetLocalBounds(float* box, float* radius)
{
    const Transform* own = node != nullptr ? node->TransformField() : nullptr;
    Matrix44 inverse = kMatrixIdentity;
    if (own != nullptr)
        own->GetInverseMatrix(&inverse);
    Vector3 ends[2];
    const Transform* transforms[2] = {StartTransform, EndTransform};
    for (int e = 0; e < 2; ++e) {
        if (transforms[e] == nullptr || transforms[e] == own) {
            ends[e] = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
        } else {
            ends[e] = transforms[e]->position;
            ends[e].w = 1.0f;
            bmTransformPoint4(inverse, &ends[e]);
        }
    }
    const float a[3] = {ends[0].x, ends[0].y, ends[0].z};
    const float b[3] = {ends[1].x, ends[1].y, ends[1].z};
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        box[k] = std::fmin(a[k], b[k]);
        box[4 + k] = std::fmax(a[k], b[k]);
        const float reach = std::fmax(std::fabs(box[k]), std::fabs(box[4 + k]));
        sum += reach * reach;
    }
    box[3] = box[7] = 1.0f;
    *radius = std::sqrt(sum);
    return true;
}

void CQBehaviourElectricityEffect::OnSectorUpdate()
{
    // Fewer than two points leave no segment to divide the bolt by: there is no shape.
    if (Offsets != nullptr && PointCount >= kFewestPoints) {
        const ElectricitySettings s = ReadElectricitySettings(CurrentData);
        TakeEnd(&StartTransform, s.startNode, false);
        TakeEnd(&EndTransform, s.endNode, false);
        const float step = 1.0f / float(PointCount - 1);
        const float phaseStep = s.arcWaveLength * step * kTwoPi;
        const float startPhase = Timer / s.arcTime * kTwoPi;
        const Vector3 start = PositionOf(StartTransform);
        const Vector3 end = PositionOf(EndTransform);
        const Vector3 dir{end.x - start.x, end.y - start.y, end.z - start.z, 0.0f};
        const Vector3 side = Normalised(Cross(dir, Vector3{0.0f, 1.0f, 0.0f, 0.0f}));
        const Vector3 up = Normalised(Cross(side, dir));
        const float k = s.fixedEnds ? 2.0f : 0.0f;
        float phase = startPhase + phaseStep;
        for (int32_t i = 0; i < PointCount; ++i) {
            const float g = 1.0f - k * std::fabs(float(i) * step - 0.5f);
            const float wave = g * std::cos(bWrapAngle(phase)) * s.arcAmplitude;
            Vector3& o = Offsets[i];
            o = Vector3{up.x * wave, up.y * wave, up.z * wave, 0.0f};
            phase += phaseStep;
            if (s.flicker > 0.0f) {
                o.x += bkRandomSigned() * s.flicker * g;
                o.y += bkRandomSigned() * s.flicker * g;
                o.z += bkRandomSigned() * s.flicker * g;
            }
        }
        const int32_t half = PointCount / 2;
        Widths[0] = s.startWidth;
        for (int32_t i = 1; i < PointCount - 1; ++i) {
            const float t = float(i) * step;
            Widths[i] = i < half ? 2.0f * (s.middleWidth * t + (0.5f - t) * s.startWidth)
                                 : 2.0f * ((1.0f - t) * s.middleWidth + (t - 0.5f) * s.endWidth);
        }
        Widths[PointCount - 1] = s.endWidth;
    }
    CQBehaviourEffect::OnSectorUpdate();
}

uint32_t CQBehaviourElectricityEffect::WriteRibbon(const Vector3& forward, bool textured, BoltVertex* out) const
{
    if (Offsets == nullptr || PointCount < kFewestPoints)
        return 0;
    const ElectricitySettings s = ReadElectricitySettings(CurrentData);
    const Vector3 start = PositionOf(StartTransform);
    const Vector3 end = PositionOf(EndTransform);
    const float n = float(PointCount - 1);
    const Vector3 step{(end.x - start.x) / n, (end.y - start.y) / n, (end.z - start.z) / n, 0.0f};
    // Without a texture the colour is doubled, as the texture would have doubled it.
    const uint32_t colour = textured ? bdPackColour7(s.colour[0], s.colour[1], s.colour[2], s.colour[3])
                                     : bdPackColour7(2 * s.colour[0], 2 * s.colour[1], 2 * s.colour[2], s.colour[3]);
    for (int32_t i = 0; i < PointCount; ++i) {
        const Vector3& o = Offsets[i];
        const Vector3 p{start.x + step.x * float(i) + o.x, start.y + step.y * float(i) + o.y,
                        start.z + step.z * float(i) + o.z, 1.0f};
        const Vector3& before = Offsets[i == 0 ? 0 : i - 1];
        const Vector3& after = Offsets[i == PointCount - 1 ? i : i + 1];
        const Vector3 tangent{before.x - after.x, before.y - after.y, before.z - after.z, 0.0f};
        const Vector3 across = Normalised(Cross(tangent, forward));
        const Vector3 w{across.x * Widths[i], across.y * Widths[i], across.z * Widths[i], 0.0f};
        const float v = i == 0 ? 0.0f : i == PointCount - 1 ? 1.0f : 0.5f;
        out[2 * i] = BoltVertex{p.x - w.x, p.y - w.y, p.z - w.z, 0.0f, 0.0f, 0.0f, colour, 0.0f, v};
        out[2 * i + 1] = BoltVertex{p.x + w.x, p.y + w.y, p.z + w.z, 0.0f, 0.0f, 0.0f, colour, 1.0f, v};
    }
    return 2u * uint32_t(PointCount);
}

void CQBehaviourElectricityEffect::DrawStage2(void*)
{
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || Offsets == nullptr || PointCount < kFewestPoints)
        return;
    const uint32_t wanted = 2u * uint32_t(PointCount);
    uint32_t room = 0;
    auto* vertices = static_cast<BoltVertex*>(world->GetVertexSpace(&room, wanted));
    if (vertices == nullptr || room < wanted)
        return;
    const ElectricitySettings s = ReadElectricitySettings(CurrentData);
    auto* texture = static_cast<CQTextureResource*>(s.texture.handle);
    const bool textured = texture != nullptr && texture->IsBound();
    bdSetTexture(0, textured ? static_cast<bdTexture*>(texture->GetTexture()) : nullptr);
    const Matrix44& camera = bdGetCameraOrientation();
    const Vector3 forward{camera.m[2][0], camera.m[2][1], camera.m[2][2], 0.0f};
    const uint32_t written = WriteRibbon(forward, textured, vertices);
    if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        // The ribbon's winding follows the waves, so either face may be towards the view.
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsAlphaBlend, s.alphaBlendMode != kBlendOpaque ? 1 : 0, 0);
        bdSetRenderState(kRsBlendMode, s.alphaBlendMode, 0);
    }
    bdSetObjectMatrix(kMatrixIdentity);
    bdSetRenderMode(kRenderMode3D, 0);
    world->AppendVertices(written, kPrimitiveTriangleStrip);
}
