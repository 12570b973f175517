#include "engine/effects/halo_effect.h"

#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/vertex/vertex_format.h"
#include "display/views/views.h"
#include "engine/core/render_hooks.h"
#include "engine/core/world_hooks.h"
#include "engine/effects/effect_data.h"
#include "engine/render/display_output.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/reflection_planes.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/scalar.h"
#include "maths/segment.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kKeyColour = 0x30EDDDA8;
constexpr uint32_t kKeyColour2 = 0xE45F936E;
constexpr uint32_t kKeyAlignment = 0xD943CC79;
constexpr uint32_t kKeyHaloOptions = 0x1B012820;
constexpr uint32_t kKeyProximityFadeDistance = 0xD9B3C72F;
constexpr uint32_t kKeyFadeInSize = 0x5B11E2D7;
constexpr uint32_t kKeyFadeInRate = 0xE627E0AC;
constexpr uint32_t kKeyHaloTexture = 0xD4E916B4;
constexpr uint32_t kKeyHaloMaterial = 0x5EF67EA8;
constexpr uint32_t kKeyHaloWidth = 0xCD2C5E7C;
constexpr uint32_t kKeyEdgeOnSize = 0xD3EE8BEC;
constexpr uint32_t kKeyTextureOrientation = 0x65293314;
constexpr uint32_t kKeySegmentSize = 0xB4A754EE;
constexpr uint32_t kKeyCameraOffset = 0x8072CDBB;
constexpr uint32_t kKeyBeamTexture = 0xF5D24EDE;
constexpr uint32_t kKeyBeamMaterial = 0xF94CBFFF;
constexpr uint32_t kKeyBeamShape = 0x36CF256F;
constexpr uint32_t kKeyBeamStrength = 0x7B216403;
constexpr uint32_t kKeyBeamStartOffset = 0x3996734B;
constexpr uint32_t kKeyBeamFadeDistance = 0xE9CFA569;

constexpr int kStageCreate = 0;
constexpr int kStageSettings = 9;
constexpr int kTextureFollowsNode = 2;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kHalfDiagonal = 0.70710677f;
constexpr float kLeastFacing = 0.01f;
constexpr int kExtraDataCode = 31;

const bdRenderStateListEntry kHaloStates[] = {
    {kRsDepthWrite, 0, 0},
    {kRsAlphaBlend, 1, 0},
    {kRsBlendMode, 1, 0},
    {kRsCullMode, 0, 0},
};

HaloRenderRecord g_record;
Vector3 g_nearPoint = {0.0f, 0.0f, 0.0f, 1.0f};

EffectPlaceTable g_haloPlaces;

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return bVectorCrossed(a, b);
}
// A point moved by a direction; a difference and a scaled vector are directions.
Vector3 Add(const Vector3& a, const Vector3& b)
{
    return bVectorAdd(a, b, 1.0f);
}
Vector3 Sub(const Vector3& a, const Vector3& b)
{
    return bVectorSub(a, b, 0.0f);
}
Vector3 Scaled(const Vector3& v, float s)
{
    return bVectorScaled(v, s, 0.0f);
}
Vector3 Unit(const Vector3& v)
{
    Vector3 out = v;
    bVectorNormaliseFast(&out, v);
    out.w = 0.0f;
    return out;
}
// v brought to length `length`; a zero vector stays zero.
Vector3 WithLength(const Vector3& v, float length)
{
    return Scaled(Unit(v), length);
}
Vector3 Point(const Vector3& v)
{
    return Vector3{v.x, v.y, v.z, 1.0f};
}
Vector3 Row(const Matrix44& m, int row)
{
    return Vector3{m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}
Vector3 CameraPosition()
{
    Vector4 k;
    bdGetCameraPosition(&k);
    return Point(k);
}

// A point through the planar projection, divided by its w; left where the projection has no
// finite image (w 0).
Vector3 Projected(const Matrix44& m, const Vector3& p)
{
    Vector4 out;
    bMatrixTransformVector4Full(&out, m, Vector4{p.x, p.y, p.z, 1.0f});
    if (out.w == 0.0f || !std::isfinite(out.w))
        return p;
    return Vector3{out.x / out.w, out.y / out.w, out.z / out.w, 1.0f};
}

// The axis laid across the view direction d, at length r: the cap extension. Looking along the
// axis leaves no direction across it, and the extension is then 0.
Vector3 CapExtension(const Vector3& axis, const Vector3& d, float r)
{
    const float c = bVector3Dot(axis, d);
    const float across = 1.0f - c * c;
    if (!(across > 0.0f))
        return Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    return Scaled(Sub(axis, Scaled(d, c)), r / std::sqrt(across));
}

void PutFloats(uint8_t* vertex, int32_t offset, const float* values, int count)
{
    if (offset >= 0)
        std::memcpy(vertex + offset, values, sizeof(float) * size_t(count));
}

struct VertexOut {
    const HaloVertexLayout& layout;
    uint8_t* first;  // the slot after the leading copy

    uint8_t* At(int k) const { return first + ptrdiff_t(k) * layout.stride; }
    void Position(int k, const Vector3& p) const
    {
        const float xyz[3] = {p.x, p.y, p.z};
        PutFloats(At(k), layout.position, xyz, 3);
    }
    void Colour(int k, uint32_t c) const
    {
        if (layout.colour >= 0)
            std::memcpy(At(k) + layout.colour, &c, sizeof c);
    }
    void TexCoord(int k, const float uv[2]) const { PutFloats(At(k), layout.texCoord, uv, 2); }
    void Extra(int k, int which, const Vector3* value) const
    {
        if (value == nullptr)
            return;
        const float xyz[3] = {value->x, value->y, value->z};
        PutFloats(At(k), layout.extra[which], xyz, 3);
    }
    // The leading copy of the first real vertex and the trailing copy of the last.
    void Ends(int realCount) const
    {
        std::memcpy(first - layout.stride, first, size_t(layout.stride));
        std::memcpy(At(realCount), At(realCount - 1), size_t(layout.stride));
    }
};

void ClearWanted(const AssetValue& asset)
{
    if (asset.handle != nullptr)
        asset.handle->flags &= ~kResConstructed;
}

bdTexture* TextureOf(const AssetValue& asset)
{
    auto* texture = static_cast<CQTextureResource*>(asset.handle);
    if (texture == nullptr || !texture->IsBound())
        return nullptr;
    return static_cast<bdTexture*>(texture->GetTexture());
}

bdMaterial* MaterialOf(const AssetValue& asset)
{
    auto* material = static_cast<CQMaterialResource*>(asset.handle);
    if (material == nullptr || !material->IsBound())
        return nullptr;
    return material->GetMaterial();
}

template <class T>
void WriteDesignerValue(CQEntityClass* data, uint32_t key, const T& value)
{
    if (data == nullptr)
        return;
    const int32_t at = EffectFieldOffset(data->typeHash, key);
    if (at >= 0)
        std::memcpy(data->Attributes() + at, &value, sizeof value);
}

// The drawing state of one draw: what is bound and what waits to be drawn.
struct HaloDrawState {
    HaloRenderRecord& record;
    bool projection = false;
    bool states = false;
    bdTexture* texture = nullptr;
    bdMaterial* material = nullptr;
    int pending = 0;

    void BeginProjection(float offset)
    {
        if (projection)
            return;
        projection = true;
        bdSetRenderMode(kRenderMode3D, 0);
        bdResetObjectMatrix();
        bdSetProjectionOffset(offset);
    }
    void BeginStates(CQWorldNode* node)
    {
        if (states)
            return;
        states = true;
        bdSetRenderStateList(kHaloStates, int(sizeof kHaloStates / sizeof kHaloStates[0]));
        bdSetTextureStageState(0, kSamplerAddress, kAddressClampUV, 0);
        if (node != nullptr)
            node->ApplyRenderStateOverride();
        bdSetVertexFormat(record.VertexFormat, 0);
        PlainShaders();
    }
    // Without a material the halo draws through the built-in pair that reads exactly the
    // position, colour and texture coordinates of its vertex.
    static void PlainShaders()
    {
        bdSetVertexShader(bdGetBuiltInVertexShader(kHaloPlainShaderKind), 0);
        bdSetPixelShader(bdGetBuiltInPixelShader(kHaloPlainShaderKind), 0);
    }
    void Flush()
    {
        if (pending > 2)
            bdDrawPrimitive(kPrimitiveTriangleStrip, record.Vertices, pending, int(kHaloVertexKind));
        pending = 0;
    }
    void EndMaterial()
    {
        if (material == nullptr)
            return;
        bdEndMaterialPass(nullptr, material, 0);
        bdEndMaterial(material, nullptr, 1, 0);
        material = nullptr;
    }
    void Switch(bdTexture* t, bdMaterial* m)
    {
        Flush();
        if (t != texture) {
            bdSetTexture(0, t);
            texture = t;
        }
        if (m != material) {
            if (material != nullptr) {
                EndMaterial();
                if (m == nullptr) {
                    bdSetRenderState(kRsAlphaBlend, 1, 0);
                    bdSetRenderState(kRsBlendMode, 1, 0);
                    PlainShaders();
                }
            }
            if (m != nullptr) {
                bdBeginMaterial(m, nullptr, 0);
                bdBeginMaterialPassDefault(m, 0, nullptr, 0);
            }
            material = m;
        }
        pending = 0;
    }
    void Finish()
    {
        Flush();
        EndMaterial();
    }
    void End()
    {
        if (states)
            bdSetVertexFormat(nullptr, 0);
        if (projection)
            bdSetProjectionOffset(0.0f);
    }
    static constexpr int kHaloPlainShaderKind = 1;
    static constexpr int kAddressClampUV = 3;
};

} // namespace

const float kHaloQuadTable[4][2] = {{0.5f, -0.20710677f}, {-0.20710677f, 0.5f}, {1.2071068f, 0.5f}, {0.5f, 1.2071068f}};
const float kHaloQuadMirroredTable[4][2] = {
    {0.5f, -0.20710677f}, {1.2071068f, 0.5f}, {-0.20710677f, 0.5f}, {0.5f, 1.2071068f}};
const float kHaloSegmentTable[8][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 0.0f}, {0.5f, 1.0f},
                                       {0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
const float kHaloBeamTable[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};

const bdVertexFormatDesc& HaloVertexDesc()
{
    static const bdVertexFormatDesc desc = [] {
        bdVertexFormatDesc d{};
        d.vertexSize = kHaloVertexBytes;
        d.strides[0] = kHaloVertexBytes;
        d.elementCount = 6;
        d.elements[0] = {0, 0, 3, 0, kElementFloats, kUsagePosition, kDataPosition};
        d.elements[1] = {0, 12, 4, kElementUnsigned | kElementNormalised, kElementPackedColour, kUsageColour0,
                         kDataColour};
        d.elements[2] = {0, 16, 2, 0, kElementFloats, kUsageTexCoord0, kDataTexCoord0};
        d.elements[3] = {0, 24, 3, 0, kElementFloats, kUsageTexCoord0 + 1, kExtraDataCode};
        d.elements[4] = {0, 36, 3, 0, kElementFloats, kUsageTexCoord0 + 2, kExtraDataCode};
        d.elements[5] = {0, 48, 3, 0, kElementFloats, kUsageTexCoord0 + 3, kExtraDataCode};
        return d;
    }();
    return desc;
}

HaloVertexLayout HaloLayoutOf(const HaloRenderRecord& record)
{
    HaloVertexLayout layout{};
    if (const bdVertexFormat* format = record.VertexFormat) {
        layout.stride = bdGetVertexFormatSize(format);
        layout.position = bdGetVertexElementOffset(format, int(kUsagePosition));
        layout.colour = bdGetVertexElementOffset(format, int(kUsageColour0));
        layout.texCoord = bdGetVertexElementOffset(format, int(kUsageTexCoord0));
        for (int i = 0; i < 3; ++i)
            layout.extra[i] = bdGetVertexElementOffset(format, int(kUsageTexCoord0) + 1 + i);
        return layout;
    }
    const bdVertexFormatDesc& d = HaloVertexDesc();
    layout.stride = d.vertexSize;
    layout.position = d.elements[0].offset;
    layout.colour = d.elements[1].offset;
    layout.texCoord = d.elements[2].offset;
    for (int i = 0; i < 3; ++i)
        layout.extra[i] = d.elements[3 + i].offset;
    return layout;
}

HaloRenderRecord& SharedHaloRenderRecord()
{
    return g_record;
}

const Vector3& HaloNearPoint()
{
    return g_nearPoint;
}

HaloSettings ReadHaloSettings(CQEntityClass* data)
{
    HaloSettings s;
    if (data == nullptr)
        return s;
    EffectFieldReader r(data, &g_haloPlaces);
    r.Field(kKeyColour, &s.colour);
    r.Field(kKeyColour2, &s.colour2);
    r.Field(kKeyAlignment, &s.alignment);
    r.Field(kKeyHaloOptions, &s.options);
    r.Field(kKeyProximityFadeDistance, &s.proximityFadeDistance);
    r.Field(kKeyFadeInSize, &s.fadeInSize);
    r.Field(kKeyFadeInRate, &s.fadeInRate);
    r.Field(kKeyHaloTexture, &s.haloTexture);
    r.Field(kKeyHaloMaterial, &s.haloMaterial);
    r.Field(kKeyHaloWidth, &s.haloWidth);
    r.Field(kKeyEdgeOnSize, &s.edgeOnSize);
    r.Field(kKeyTextureOrientation, &s.textureOrientation);
    r.Field(kKeySegmentSize, &s.segmentSize);
    r.Field(kKeyCameraOffset, &s.cameraOffset);
    r.Field(kKeyBeamTexture, &s.beamTexture);
    r.Field(kKeyBeamMaterial, &s.beamMaterial);
    r.Field(kKeyBeamShape, &s.beamShape);
    r.Field(kKeyBeamStrength, &s.beamStrength);
    r.Field(kKeyBeamStartOffset, &s.beamStartOffset);
    r.Field(kKeyBeamFadeDistance, &s.beamFadeDistance);
    return s;
}

uint32_t PackHaloColour(const uint8_t colour[4])
{
    const int a = colour[3];
    return bdPackColour7(colour[0] * a / 510, colour[1] * a / 510, colour[2] * a / 510, 127);
}

uint32_t HaloAlphaByte(int32_t index)
{
    return bdPackColour7(0, 0, 0, index) & 0xFF000000u;
}

uint32_t HaloFadeIn(float size, float t, float w)
{
    if (!(w > 0.0f) || size > t + w)
        return kHaloFullFade;
    return uint32_t(ClampedWhole((size - t) / w * float(kHaloFullFade), 0, int(kHaloFullFade)));
}

uint32_t HaloProximityFade(uint32_t fade, float r, float c, float distance)
{
    if (r != 0.0f && r < distance) {
        uint32_t k = uint32_t(ClampedWhole(r / distance * 65536.0f, 0, 65536));
        const uint32_t m = uint32_t(ClampedWhole(c * 32768.0f, 0, 32768));
        k = ((32768u - m) * k) >> 15;
        return uint32_t((uint64_t(65536u - k) * fade) >> 16);
    }
    return uint32_t(ClampedWhole(c * float(fade), 0, int(fade)));
}

int32_t HaloAngleFactor(float facing)
{
    const int32_t f = ClampedWhole((facing - kLeastFacing) / 0.99f * 4096.0f, 0, 4096);
    const int32_t g = 4096 - f;
    return 4096 - ((g * g) >> 12);
}

int32_t HaloAlphaIndex(uint32_t fade, int32_t angleFactor, float intensity)
{
    const uint32_t index = (fade * 127u * uint32_t(std::max(angleFactor, 0))) >> 23;
    return ClampedWhole(float(index) * intensity, 0, 0x7FFFFFFF);
}

void OrientQuadTexture(float (*pairs)[2], const Vector3& right, const Vector3& up, const Vector3& view,
                       const Vector3& referenceX, const Vector3& referenceY, bool mirror)
{
    const Vector3 a = Unit(Sub(referenceX, Scaled(view, bVector3Dot(view, referenceX))));
    const Vector3 b = Unit(Sub(referenceY, Scaled(view, bVector3Dot(view, referenceY))));
    // The frame's up: b averaged with the up that a gives across the view, so that references
    // lying along the camera's own axes give the fixed table.
    const Vector3 bb = Scaled(Add(b, Cross(view, a)), 0.5f);
    const Vector3 aa = Cross(view, bb);
    Vector3 p0{-bVector3Dot(aa, up), -bVector3Dot(up, bb), 0.0f, 0.0f};
    Vector3 p1{bVector3Dot(aa, right), bVector3Dot(right, bb), 0.0f, 0.0f};
    for (Vector3* p : {&p0, &p1}) {
        const float length = bVector2Length(*p);
        if (length >= kZeroLengthThreshold) {
            p->x *= kHalfDiagonal / length;
            p->y *= kHalfDiagonal / length;
        }
    }
    if (mirror) {
        p0.x = -p0.x;
        p1.x = -p1.x;
    }
    const float out[4][2] = {
        {0.5f + p0.x, 0.5f + p0.y}, {0.5f + p1.x, 0.5f + p1.y}, {0.5f - p1.x, 0.5f - p1.y}, {0.5f - p0.x, 0.5f - p0.y}};
    std::memcpy(pairs, out, sizeof out);
}

// ---------------------------------------------------------------------------------------------

CQBehaviourHaloEffect::CQBehaviourHaloEffect(CQWorldNode* owner) : CQBehaviour(owner, kKind) {}

CQBehaviourHaloEffect::~CQBehaviourHaloEffect()
{
    delete Segment;
    Segment = nullptr;
    delete[] ExtraData1;
    ExtraData1 = nullptr;
    delete ExtraData2;
    ExtraData2 = nullptr;
    delete ExtraData3;
    ExtraData3 = nullptr;
}

uint32_t CQBehaviourHaloEffect::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourHaloEffect::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == CQBehaviour::GetTypeId();
}

Vector3 CQBehaviourHaloEffect::NodePosition() const
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return t != nullptr ? Point(t->position) : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

void CQBehaviourHaloEffect::RefreshPlane()
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr)
        return;
    Matrix44 m;
    t->GetRigidMatrix(&m);
    MakePlane(&Plane, Point(Row(m, 3)), Row(m, 2));
}

int CQBehaviourHaloEffect::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    World = world;
    if (stage == kStageCreate) {
        HaloRenderRecord& record = GetSharedRenderRecord();
        if (record.Initialised == 0) {
            CreateSharedRenderRecord();
            record.Initialised = 1;
        }
        ++record.UseCount;
    } else if (stage == kStageSettings) {
        SetCallbackFlags(0x10, 0x10, 1, 0, 1);
        SetCallbackFlags(0x8000, 0x8000, 1, 0, 1);
        SetCallbackFlags(0, 0x4F, 1, 0, 1);
        if (node != nullptr && !node->IsNone())
            node->Flags() &= ~kNodeDynamicBounds;
        ApplySettings();
        RefreshPlane();
    }
    return result;
}

void CQBehaviourHaloEffect::OnStageReset(int stage)
{
    if (stage != kStageCreate)
        return;
    HaloRenderRecord& record = GetSharedRenderRecord();
    // A reset without a load has no use to give back.
    if (record.UseCount <= 0)
        return;
    if (--record.UseCount > 0)
        return;
    record.Initialised = 0;
    if (record.VertexFormat != nullptr)
        bdReleaseVertexFormatResource(&record.VertexFormat->header);
    record.VertexFormat = nullptr;
    if (record.Vertices != nullptr)
        bkFree(record.Vertices, 1);
    record.Vertices = nullptr;
}

void CQBehaviourHaloEffect::CreateSharedRenderRecord()
{
    HaloRenderRecord& record = GetSharedRenderRecord();
    if (record.VertexFormat == nullptr)
        record.VertexFormat = bdCreateVertexFormatResource(&HaloVertexDesc(), kHaloVertexKind, 0, nullptr);
    record.VertexCapacity = kHaloVertexCapacity;
    if (record.Vertices == nullptr) {
        const AllocParams params = MemoryCategoryTable[kMemCategoryRenderGeometry];
        record.Vertices = static_cast<uint8_t*>(
            bkAlloc(size_t(kHaloVertexCapacity) * kHaloVertexBytes, &params, kAllocKindObject, 0, __FILE__, __LINE__));
    }
}

HaloRenderRecord& CQBehaviourHaloEffect::GetSharedRenderRecord()
{
    return g_record;
}

uint32_t CQBehaviourHaloEffect::GetHaloColour()
{
    return HaloColour;
}

void CQBehaviourHaloEffect::BeforeDraw() {}

void CQBehaviourHaloEffect::SubmitRender() {}

void CQBehaviourHaloEffect::ApplySettings()
{
    CQEntityClass* data = Data();
    settings_ = ReadHaloSettings(data);
    const HaloSettings& s = settings_;
    HaloColour = PackHaloColour(s.colour);
    HaloColour2 = PackHaloColour(s.colour2);
    if (s.options & kHaloSegment) {
        UpdateSegment();
    } else {
        delete Segment;
        Segment = nullptr;
    }
    const bool aligned = s.alignment == 2 || (s.alignment == 1 && (s.options & kHaloAngleFade) != 0);
    HaloFlags = aligned ? (HaloFlags | kHaloPlaneAligned) : (HaloFlags & ~kHaloPlaneAligned);
    if (node != nullptr && !node->IsNone())
        node->UpdateBounds();
    if (!(s.options & kHaloDrawHalo)) {
        ClearWanted(s.haloTexture);
        ClearWanted(s.haloMaterial);
    }
    if (!(s.options & kHaloBeam)) {
        ClearWanted(s.beamTexture);
        ClearWanted(s.beamMaterial);
    }
}

void CQBehaviourHaloEffect::UpdateSegment()
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    Matrix44 m = kMatrixIdentity;
    if (t != nullptr)
        t->GetRigidMatrix(&m);
    HaloFlags &= ~kHaloLongSegment;
    if (Segment == nullptr)
        Segment = new HaloSegment{};
    const float width = settings_.segmentSize[0];
    const float height = settings_.segmentSize[1];
    Vector3 v = width <= height ? Scaled(Row(m, 1), height) : Scaled(Row(m, 0), width);
    Vector3 axis;
    const float length = bVectorNormalise(&axis, v);
    axis.w = 0.0f;
    Segment->Axis = axis;
    if (length > kHaloLongSegmentLength)
        HaloFlags |= kHaloLongSegment;
    v = Scaled(v, 0.5f);
    const Vector3 p = Point(Row(m, 3));
    Segment->EndA = Add(p, v);
    Segment->EndB = Point(Sub(p, v));
}

bool CQBehaviourHaloEffect::GetLocalBounds(float* box, float*)
{
    const HaloSettings s = ReadHaloSettings(Data());
    float lo[3] = {0.0f, 0.0f, 0.0f};
    float hi[3] = {0.0f, 0.0f, 0.0f};
    auto put = [&](const float* a, const float* b) {
        for (int i = 0; i < 3; ++i) {
            box[i] = a[i];
            box[4 + i] = b[i];
        }
        box[3] = 1.0f;
        box[7] = 1.0f;
    };
    auto merge = [&](const float* a, const float* b) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], a[i]);
            hi[i] = std::max(hi[i], b[i]);
        }
    };
    if (s.options & kHaloBeam) {
        const float r = s.beamShape[0];
        const float l = s.beamShape[1];
        lo[0] = -r, lo[1] = -r, lo[2] = 0.0f;
        hi[0] = r, hi[1] = r, hi[2] = l;
    }
    if (!(s.options & kHaloDrawHalo)) {
        put(lo, hi);
        box[3] = (s.options & kHaloBeam) ? 1.0f : 0.0f;
        box[7] = box[3];
        return true;
    }
    const float half = s.haloWidth / 2.0f;
    if (s.options & kHaloSegment) {
        const float w = s.segmentSize[0];
        const float h = s.segmentSize[1];
        const float m = std::min(w, h);
        float a[3] = {-w / 2.0f, -h / 2.0f, -m / 2.0f};
        float b[3] = {w / 2.0f, h / 2.0f, m / 2.0f};
        const int along = w <= h ? 1 : 0;
        a[along] -= half;
        b[along] += half;
        merge(a, b);
    }
    const float a[3] = {-half, -half, -half};
    const float b[3] = {half, half, half};
    merge(a, b);
    put(lo, hi);
    return true;
}

void CQBehaviourHaloEffect::OnTransformChanged()
{
    RefreshPlane();
    if (settings_.options & kHaloSegment)
        UpdateSegment();
    if (node != nullptr && !node->IsNone())
        node->UpdateBounds();
}

// ---------------------------------------------------------------------------------------------
// The writers.

int CQBehaviourHaloEffect::WriteHaloQuad(uint8_t* at, const uint32_t* colour, float facing, HaloRenderRecord& record)
{
    const HaloVertexLayout layout = HaloLayoutOf(record);
    const VertexOut out{layout, at + layout.stride};
    const HaloSettings& s = settings_;
    if (node != nullptr && !node->IsNone() && !(node->Flags() & kNodeStatic))
        RefreshPlane();
    float q = s.haloWidth * kSqrt2;
    const Matrix44& camera = bdGetCameraOrientation();
    const Vector3 cameraRight = Row(camera, 0);
    const Vector3 cameraUp = Row(camera, 1);
    const Vector3 k = CameraPosition();
    const Vector3 n{Plane.x, Plane.y, Plane.z, 0.0f};
    const bool aligned = (HaloFlags & kHaloPlaneAligned) != 0;
    Matrix44 projection;
    Vector3 right;
    if (aligned) {
        PlanarProjectionMatrix(&projection, Plane, k);
        right = Unit(Cross(n, ViewDir));
    }
    // Seen straight along the plane's normal the aligned halo has no side of its own; the
    // camera's up gives it one, as for a halo that is not aligned.
    if (!aligned || bVectorLengthSquared(right) == 0.0f)
        right = Unit(Cross(cameraUp, ViewDir));
    Vector3 up = Cross(ViewDir, right);
    const bool mirror = GetRenderPort().OutputEye() == kEyeRight;
    float pairs[4][2];
    if (s.textureOrientation == 0) {
        std::memcpy(pairs, mirror ? kHaloQuadMirroredTable : kHaloQuadTable, sizeof pairs);
    } else if (s.textureOrientation == kTextureFollowsNode) {
        Matrix44 m = kMatrixIdentity;
        if (const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr)
            t->GetRigidMatrix(&m);
        OrientQuadTexture(pairs, right, up, ViewDir, Row(m, 0), Row(m, 1), false);
    } else if (!aligned) {
        std::memcpy(pairs, kHaloQuadTable, sizeof pairs);
    } else {
        OrientQuadTexture(pairs, right, up, ViewDir, Scaled(cameraRight, -1.0f), cameraUp, mirror);
    }
    if ((s.options & kHaloAngleFade) && s.edgeOnSize != 100)
        q = (1.0f - facing) * float(s.edgeOnSize) * 0.01f * q + facing * q;
    right = Scaled(right, q);
    up = Scaled(up, q);
    Vector3 c = NodePosition();
    if (s.cameraOffset != 0.0f)
        c = Point(Sub(c, Scaled(ViewDir, s.cameraOffset)));
    Vector3 v[4] = {Add(c, up), Point(Sub(c, right)), Add(c, right), Point(Sub(c, up))};
    if (aligned)
        v[3] = Projected(projection, v[3]);
    for (int i = 0; i < 4; ++i) {
        out.Extra(i, 0, ExtraData1);
        out.Extra(i, 1, ExtraData2);
        out.Extra(i, 2, ExtraData3);
        out.Position(i, v[i]);
        out.TexCoord(i, pairs[i]);
        out.Colour(i, *colour);
    }
    out.Ends(4);
    return kHaloQuadSlots;
}

int CQBehaviourHaloEffect::WriteSegmentHalo(uint8_t* at, const uint32_t* colour, HaloRenderRecord& record)
{
    if (Segment == nullptr)
        return 0;
    const HaloVertexLayout layout = HaloLayoutOf(record);
    const VertexOut out{layout, at + layout.stride};
    const HaloSettings& s = settings_;
    const HaloSegment& seg = *Segment;
    const float r = s.haloWidth;
    const Vector3 k = CameraPosition();
    const float h = std::min(s.segmentSize[0], s.segmentSize[1]) / 2.0f + r;
    const bool longSegment = (HaloFlags & kHaloLongSegment) != 0;

    const Vector3 sideA = WithLength(Cross(seg.Axis, ViewDir), h);
    const Vector3 a0 = Add(seg.EndA, sideA);
    const Vector3 a1 = Point(Sub(seg.EndA, sideA));
    const Vector3 dA = longSegment ? Unit(Sub(seg.EndA, k)) : ViewDir;
    Vector3 ext = CapExtension(seg.Axis, dA, r);
    const Vector3 q0 = Add(a0, ext);
    const Vector3 q1 = Add(a1, ext);
    const Vector3 sideB = WithLength(Cross(seg.Axis, Sub(seg.EndB, k)), h);
    const Vector3 b0 = Add(seg.EndB, sideB);
    const Vector3 b1 = Point(Sub(seg.EndB, sideB));
    if (longSegment)
        ext = CapExtension(seg.Axis, Unit(Sub(seg.EndB, k)), r);
    const Vector3 r0 = Point(Sub(b0, ext));
    const Vector3 r1 = Point(Sub(b1, ext));
    Vector3 v[8] = {q0, q1, a0, a1, b0, b1, r0, r1};

    const bool aligned = (HaloFlags & kHaloPlaneAligned) != 0;
    Matrix44 projection;
    Vector3 g = NodePosition();
    if (aligned) {
        PlanarProjectionMatrix(&projection, Plane, k);
        if (s.cameraOffset != 0.0f)
            g = Point(Sub(g, Scaled(ViewDir, s.cameraOffset)));
    }
    const Vector3 n{Plane.x, Plane.y, Plane.z, 0.0f};
    const Vector3 shift = Scaled(ViewDir, -s.cameraOffset);
    for (int i = 0; i < 8; ++i) {
        if (s.cameraOffset != 0.0f)
            v[i] = Add(v[i], shift);
        if (aligned && bVector3Dot(n, Sub(v[i], g)) < 0.0f)
            v[i] = Projected(projection, v[i]);
        out.Position(i, v[i]);
        out.Colour(i, *colour);
        out.TexCoord(i, kHaloSegmentTable[i]);
        out.Extra(i, 0, ExtraData1);
        out.Extra(i, 1, ExtraData2);
        out.Extra(i, 2, ExtraData3);
    }
    out.Ends(8);
    return kHaloSegmentSlots;
}

int CQBehaviourHaloEffect::WriteBeamQuad(uint8_t* at, HaloRenderRecord& record)
{
    const HaloVertexLayout layout = HaloLayoutOf(record);
    const VertexOut out{layout, at + layout.stride};
    CQEntityClass* data = Data();
    const HaloSettings& s = settings_;
    const uint32_t c = GetHaloColour();
    const float r = s.beamShape[0];
    const float length = s.beamShape[1];
    const Vector3 n{Plane.x, Plane.y, Plane.z, 0.0f};
    const Vector3 p = NodePosition();
    const Vector3 across = Cross(ViewDir, n);
    // Looking along the beam's axis there is no side to give the quad its width.
    if (bVectorLengthSquared(across) < kZeroLengthThreshold)
        return 0;
    const Vector3 side = WithLength(across, r);
    ViewDir = Cross(side, n);
    if (r == 0.0f) {
        float shape[4];
        std::memcpy(shape, s.beamShape, sizeof shape);
        shape[0] = 1.0f;
        WriteDesignerValue(data, kKeyBeamShape, shape);
        settings_.beamShape[0] = 1.0f;
    }
    Vector3 t0 = Point(Sub(p, side));
    Vector3 t1 = Add(p, side);
    const Vector3 b0 = Add(t0, Scaled(n, length));
    const Vector3 b1 = Add(t1, Scaled(n, length));

    const uint32_t strength = (uint32_t(s.beamStrength) * Fade) / 100u;
    int32_t i = int32_t((Fade * 127u) >> 11);
    i = ClampedWhole(float(i) * Intensity, 0, 0x7FFFFFFF);
    uint32_t colour;
    if (s.beamFadeDistance == 0.0f) {
        colour = (c & 0x00FFFFFFu) | HaloAlphaByte(i);
    } else {
        Vector3 closest;
        const float d = bPointSegmentDistance(p, Add(p, Scaled(n, length)), HaloNearPoint(), &closest);
        const float a = bVectorDistance(closest, p);
        const float e = d - (length != 0.0f ? a / length * r : 0.0f);
        if (!(e > 0.0f))
            i = 0;
        else if (e <= s.beamFadeDistance)
            i = ClampedWhole(e / s.beamFadeDistance * float(i), 0, i);
        colour = (c & 0x00FFFFFFu) | HaloAlphaByte(int32_t((uint64_t(uint32_t(i)) * strength) >> 11));
    }
    if (s.beamStartOffset != 0.0f && r != 0.0f) {
        ViewDir = Scaled(ViewDir, s.beamStartOffset / r);
        t0 = Add(t0, ViewDir);
        t1 = Add(t1, ViewDir);
    }
    const Vector3 v[4] = {t0, t1, b0, b1};
    for (int k = 0; k < 4; ++k) {
        if (ExtraData1 != nullptr)
            out.Extra(k, 0, &ExtraData1[k < 2 ? 1 : 2]);
        out.Extra(k, 1, ExtraData2);
        out.Extra(k, 2, ExtraData3);
        out.Position(k, v[k]);
        out.TexCoord(k, kHaloBeamTable[k]);
        out.Colour(k, colour);
    }
    out.Ends(4);
    return kHaloBeamSlots;
}

// ---------------------------------------------------------------------------------------------
// The draw.

void CQBehaviourHaloEffect::DrawStage2(void*)
{
    HaloRenderRecord& record = GetSharedRenderRecord();
    if (record.UseCount == 0 || World == nullptr)
        return;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    const Matrix44& camera = bdGetCameraOrientation();
    const Vector3 forward = Row(camera, 2);
    const Vector3 k = CameraPosition();
    g_nearPoint = Add(k, Scaled(forward, nearPlane));
    if (record.Vertices == nullptr || record.VertexFormat == nullptr || node == nullptr || node->IsNone())
        return;
    settings_ = ReadHaloSettings(Data());
    const HaloSettings& s = settings_;
    const Vector3 p = NodePosition();
    const float rho = node->Radius();
    const float depth = bVector3Dot(Sub(p, k), forward);
    const float size = depth > 0.0f ? bdScaleByInverseSqrt(rho, depth * depth) : 1.0f;
    const float t = s.fadeInSize * 0.01f;
    const float w = float(100 - int(s.fadeInRate)) * 0.01f * s.fadeInSize * 0.01f;

    HaloDrawState state{record};
    bool haloVisible = false;
    bool beamWanted = false;
    float facing = 0.0f;
    BeforeDraw();
    const uint32_t c = GetHaloColour();
    const Vector3 d = Sub(p, k);
    const float d2 = bVector3Dot(d, d);
    const Vector3 n{Plane.x, Plane.y, Plane.z, 0.0f};
    if (c == 0 || !(size >= t) || d2 == 0.0f) {
        state.End();
        return;
    }
    ViewDir = Scaled(d, 1.0f / std::sqrt(d2));
    if (s.options & kHaloDrawHalo) {
        state.BeginProjection(ProjectionOffset);
        if (bdSphereInFrustum(Vector4{p.x, p.y, p.z, rho}) != 0) {
            haloVisible = true;
            if ((s.options & kHaloAngleFade) || (HaloFlags & kHaloPlaneAligned)) {
                facing = -bVector3Dot(n, ViewDir);
                if (facing < kLeastFacing)
                    haloVisible = false;
            }
        }
    }
    if (s.options & kHaloBeam)
        beamWanted = true;
    else if (!haloVisible) {
        state.End();
        return;
    }
    SubmitRender();
    state.BeginProjection(ProjectionOffset);
    state.BeginStates(node);
    uint32_t fade = HaloFadeIn(size, t, w);
    if (s.options & kHaloProximityFade) {
        const float a = std::fabs(bVector3Dot(d, n));
        const float r = std::sqrt(std::max(d2 - a * a, 0.0f));
        const float cosine = std::fabs(bVector3Dot(ViewDir, n));
        fade = HaloProximityFade(fade, r, cosine, s.proximityFadeDistance);
    }
    Fade = fade;
    const int32_t angle = (s.options & kHaloAngleFade) ? HaloAngleFactor(facing) : 4096;
    const int32_t alpha = HaloAlphaIndex(Fade, angle, Intensity);
    if (haloVisible) {
        state.Switch(TextureOf(s.haloTexture), MaterialOf(s.haloMaterial));
        const uint32_t colour = (c & 0x00FFFFFFu) | HaloAlphaByte(alpha);
        if (s.options & kHaloSegment)
            state.pending = WriteSegmentHalo(record.Vertices, &colour, record);
        else
            state.pending = WriteHaloQuad(record.Vertices, &colour, facing, record);
    }
    state.Finish();
    if (beamWanted) {
        state.texture = nullptr;
        state.material = nullptr;
        state.pending = 0;
        if (bdTexture* beamTexture = TextureOf(s.beamTexture)) {
            bdSetTexture(0, beamTexture);
            state.texture = beamTexture;
        }
        if (bdMaterial* beamMaterial = MaterialOf(s.beamMaterial)) {
            bdBeginMaterial(beamMaterial, nullptr, 0);
            bdBeginMaterialPassDefault(beamMaterial, 0, nullptr, 0);
            state.material = beamMaterial;
        } else {
            // A halo material before it left its own shaders bound.
            HaloDrawState::PlainShaders();
        }
        state.pending = WriteBeamQuad(record.Vertices, record);
        state.Finish();
    }
    state.End();
}
