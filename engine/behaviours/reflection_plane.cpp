#include "engine/behaviours/reflection_plane.h"

#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/draw/draw_2d.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/render/shared_render_states.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Keys of the designer values.
constexpr uint32_t kKeyViewLayer = 0x0a9e569c;
constexpr uint32_t kKeyPropOverlay = 0x22497dc2;
constexpr uint32_t kKeyRandomVariation = 0x4b0e58ff;
constexpr uint32_t kKeyTwoSided = 0x4a956024;
constexpr uint32_t kKeyBlurred = 0x3e9be5df;
constexpr uint32_t kKeyWideBlur = 0xb64a5d87;
constexpr uint32_t kKeyClipBehind = 0x1894cf5c;
constexpr uint32_t kKeyExtraFlag = 0x56aacc98;
constexpr uint32_t kKeyTransparency = 0x53f86b09;
constexpr uint32_t kKeyReferenceNode = 0xc6bd7949;
constexpr uint32_t kKeyTexLeft = 0xc505b285;
constexpr uint32_t kKeyTexTop = 0xc1c4af32;
constexpr uint32_t kKeyTexRight = 0x8882d19e;
constexpr uint32_t kKeyTexBottom = 0x8c43cc29;
constexpr uint32_t kKeyGroupId = 0xcce35673;
constexpr uint32_t kKeyDeferKey = 0x0a124585;
constexpr uint32_t kKeyTintMode = 0x5393aa0d;
constexpr uint32_t kKeyOverlayTexture = 0xa130a605;
constexpr uint32_t kKeyOverlayColour = 0xdc126fd2;
constexpr uint32_t kKeyOverlayBlend = 0x404fb564;
constexpr uint32_t kKeyReflectionColour = 0x7e41bec2;
constexpr uint32_t kKeyFadePercent = 0x8253f161;
constexpr uint32_t kKeyHighlight = 0xa63ca41b;
constexpr uint32_t kKeyTintKeyMask = 0x870f72c2;

// Request bits (the node's state word) the planes set and clear.
constexpr uint32_t kRequestNodeFlags = 0xC0;
constexpr uint32_t kRequestCullTest = 0x10000;

constexpr int kColourWriteRgb = kColourWriteRed | kColourWriteGreen | kColourWriteBlue;
constexpr int kAlphaTestAfterPlain = 7;
constexpr int kAlphaTestAfterLayers = 5;
constexpr int kAlphaTestOff = 1;
constexpr int kBlendClearAlpha = 4;
constexpr int kAddressClamp = 3;
constexpr float kClearAlphaDepth = 0.999f;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint8_t kMaskOn = 0xFF;

CQBehaviourReflectionPlane* g_ring = nullptr;
int32_t g_layeredAlive = 0;

uint32_t LayeredPlaneClass()
{
    static const uint32_t hash = HashName("CrossGenReflectionPlane");
    return hash;
}

template <class T>
void ReadValue(CQEntityClass* instance, uint32_t key, T* out)
{
    const int32_t at = EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth);
    if (at >= 0)
        std::memcpy(out, instance->Attributes() + at, sizeof *out);
}

void ReadFlag(CQEntityClass* instance, uint32_t key, bool* out)
{
    uint8_t value = *out ? 1 : 0;
    ReadValue(instance, key, &value);
    *out = value != 0;
}

bool AssetSet(const AssetValue& asset)
{
    return asset.nameHash != 0 || asset.handle != nullptr;
}

void* AssetData(const AssetValue& asset)
{
    return asset.handle != nullptr ? asset.handle->GetData() : nullptr;
}

Vector3 Sub3(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vector3 Add3(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

Vector3 Scale3(const Vector3& a, float s)
{
    return Vector3{a.x * s, a.y * s, a.z * s, 0.0f};
}

float Dot3(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The unit vector, or zero for one too short to have a direction.
Vector3 Unit(const Vector3& v)
{
    const float length = std::sqrt(Dot3(v, v));
    if (!(length >= FLT_MIN))
        return Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    return Scale3(v, 1.0f / length);
}

Vector3 Row(const Matrix44& m, int r)
{
    return Vector3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

Vector3 NodePosition(const CQWorldNode* node)
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

float LargestScale(const CQWorldNode* node)
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr || !(t->flags & kTransformScaled))
        return 1.0f;
    return std::max({t->scale.x, t->scale.y, t->scale.z});
}

uint32_t Pack7(int r, int g, int b, int a)
{
    return bdPackColour7(r, g, b, a);
}

bool InsideRenderCallbackPass()
{
    return CurrentRenderCallbackPass().kind != 0;
}

bool HasTarget(const ReflectionTargetSlot* slot)
{
    return slot != nullptr && slot->target != nullptr;
}

void BindRecordTarget(const ReflectionPlaneRenderer* record)
{
    const ReflectionTargetSlot* slot =
        (record->recordFlags & kRecordBlurred) && HasTarget(record->blurredSlot) ? record->blurredSlot
                                                                                  : record->sourceSlot;
    if (HasTarget(slot))
        bdSetRenderTargetTexture(slot->target, 0, 0);
    else
        bdSetTexture(0, nullptr);
}

void DrawQueuedSide(ReflectionPlaneRenderer* record, uint32_t side)
{
    ReflectionPlaneRenderer::QueuedCursor cursor{record->planeCount - 1, side};
    record->DrawQueued(&cursor);
}

void Ensure3D()
{
    if (bdGetRenderMode() != kRenderMode3D)
        bdSetRenderMode(kRenderMode3D, 0);
}

// The four corners against the view volume: 1 all inside, 2 partly, 3 outside one plane.
int TestCorners(const Frustum& view, const Vector4 corners[4])
{
    unsigned all = ~0u, any = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned code = 0;
        for (int p = 0; p < 6; ++p) {
            const Vector4& plane = view.planes[p];
            if (plane.x * corners[i].x + plane.y * corners[i].y + plane.z * corners[i].z - plane.w < 0.0f)
                code |= 1u << p;
        }
        all &= code;
        any |= code;
    }
    if (all != 0)
        return 3;
    return any != 0 ? 2 : 1;
}

struct PropList {
    CQBehaviour** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

int GatherProp(CQSector*, CQWorldNode* node, void* data)
{
    auto* list = static_cast<PropList*>(data);
    CQBehaviour* prop = node->GetBehaviour(kBehaviourKindProp);
    if (prop == nullptr)
        return 1;
    if (list->count == list->capacity) {
        const int32_t capacity = list->capacity + 8;
        auto* grown = static_cast<CQBehaviour**>(std::realloc(list->items, sizeof(CQBehaviour*) * size_t(capacity)));
        if (grown == nullptr) {
            bkMessage("CQBehaviourReflectionPlane: no memory for %d framing props\n", int(capacity));
            return 0;
        }
        list->items = grown;
        list->capacity = capacity;
    }
    list->items[list->count++] = prop;
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ReflectionPlaneValues ReadReflectionPlaneValues(CQEntityClass* e)
{
    ReflectionPlaneValues v;
    if (e == nullptr)
        return v;
    ReadValue(e, kKeyViewLayer, &v.ViewLayer);
    ReadFlag(e, kKeyFrameByProps, &v.FrameByProps);
    ReadValue(e, kKeyBaseTexture, &v.BaseTexture);
    ReadFlag(e, kKeyPropOverlay, &v.PropOverlay);
    ReadValue(e, kKeyOverlayAsset, &v.OverlayAsset);
    ReadFlag(e, kKeyRandomVariation, &v.RandomVariation);
    ReadFlag(e, kKeyTwoSided, &v.TwoSided);
    ReadFlag(e, kKeyBlurred, &v.Blurred);
    ReadFlag(e, kKeyWideBlur, &v.WideBlur);
    ReadFlag(e, kKeyClipBehind, &v.ClipBehind);
    ReadFlag(e, kKeyExtraFlag, &v.ExtraFlag);
    ReadValue(e, kKeyTransparency, &v.Transparency);
    ReadValue(e, kKeyReferenceNode, &v.ReferenceNode);
    ReadValue(e, kKeyTexLeft, &v.TexLeft);
    ReadValue(e, kKeyTexTop, &v.TexTop);
    ReadValue(e, kKeyTexRight, &v.TexRight);
    ReadValue(e, kKeyTexBottom, &v.TexBottom);
    ReadValue(e, kKeyGroupId, &v.GroupId);
    ReadFlag(e, kKeyDeferKey, &v.DeferKey);
    ReadValue(e, kKeyTintMode, &v.TintMode);
    ReadValue(e, kKeyTintColour, &v.TintColour);
    ReadValue(e, kKeyBaseAlphaFunction, &v.BaseAlphaFunction);
    ReadValue(e, kKeyBaseAlphaRef, &v.BaseAlphaRef);
    ReadValue(e, kKeyOverlayTexture, &v.OverlayTexture);
    ReadValue(e, kKeyOverlayColour, &v.OverlayColour);
    ReadValue(e, kKeyOverlayBlend, &v.OverlayBlend);
    ReadValue(e, kKeyOverlayAlphaFunction, &v.OverlayAlphaFunction);
    ReadValue(e, kKeyOverlayAlphaRef, &v.OverlayAlphaRef);
    ReadValue(e, kKeyReflectionColour, &v.ReflectionColour);
    ReadValue(e, kKeyFadePercent, &v.FadePercent);
    ReadFlag(e, kKeyHighlight, &v.Highlight);
    ReadFlag(e, kKeyTintKeyMask, &v.TintKeyMask);
    return v;
}

void WriteReflectionPlaneValue(CQEntityClass* instance, uint32_t key, const void* value, size_t size)
{
    if (instance == nullptr)
        return;
    const int32_t at = EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth);
    if (at >= 0)
        std::memcpy(instance->Attributes() + at, value, size);
}

uint32_t ReflectionDrawKey(uint32_t overlayHash, uint32_t baseHash, uint32_t third, uint32_t random,
                           uint8_t blurredMask)
{
    uint8_t record[20] = {};
    bkWriteU32(record, 0, overlayHash);
    bkWriteU32(record, 4, baseHash);
    bkWriteU32(record, 8, third);
    bkWriteU32(record, 12, random);
    record[16] = blurredMask;
    return bkCrc32(record, sizeof record, 0);
}

uint32_t ReflectionLayerKey(uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e)
{
    uint8_t record[16] = {};
    bkWriteU32(record, 0, a);
    bkWriteU32(record, 4, b);
    bkWriteU32(record, 8, c);
    record[12] = d;
    record[13] = e;
    return bkCrc32(record, sizeof record, 0);
}

int32_t NormaliseAlphaTest(int32_t* function, int32_t reference)
{
    constexpr int32_t kFull = 127;
    switch (*function) {
    case 2:
        if (reference == kFull) {
            *function = 1;
            return 0;
        }
        *function = 3;
        return reference + 1;
    case 4:
        if (reference == 0) {
            *function = 1;
            return 0;
        }
        *function = 5;
        return reference - 1;
    case 6:
        if (reference == 0) {
            *function = 3;
            return 1;
        }
        if (reference == kFull) {
            *function = 5;
            return kFull - 1;
        }
        return reference;
    case 7:
        if (reference == 0)
            *function = 5;
        else if (reference == kFull)
            *function = 3;
        return reference;
    case 3:
    case 5:
        if ((*function == 3 && reference == 0) || (*function == 5 && reference == kFull)) {
            *function = 0;
            return 0;
        }
        return reference;
    default:
        return reference;
    }
}

void ColourToAdditive(uint8_t out[4], const uint8_t in[4])
{
    const int a = in[3];
    if (a == 0) {
        std::memset(out, 0, 4);
        return;
    }
    int c[3];
    int d = 255;
    for (int i = 0; i < 3; ++i) {
        c[i] = in[i] + (255 - in[i]) * (255 - a) / 255;
        d = std::min(d, c[i]);
    }
    if (d == 255) {
        std::memset(out, 0, 4);
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t((c[i] - d) * 255 / (255 - d));
    out[3] = uint8_t((255 - d) / 2);
}

// ---------------------------------------------------------------------------------------------

bool ReflectionSurface::AcceptsNode(CQWorldNode* node)
{
    return owner_ == nullptr || owner_->Filter(node);
}

void ReflectionSurface::RefreshColour()
{
    if (auto* layered = dynamic_cast<CQBehaviourCrossGenReflectionPlane*>(owner_))
        layered->ComputeFadeColour();
}

CQBehaviourReflectionPlane* CQBehaviourReflectionPlane::Ring()
{
    return g_ring;
}

CQBehaviourReflectionPlane::CQBehaviourReflectionPlane(CQWorldNode* owner) : CQBehaviourTriggerPlane(owner)
{
    surface.node = owner;
    surface.behaviour = this;
    surface.settings = &data;
    if (g_ring == nullptr) {
        g_ring = this;
        next_ = previous_ = this;
    } else {
        next_ = g_ring->next_;
        previous_ = g_ring;
        g_ring->next_->previous_ = this;
        g_ring->next_ = this;
    }
    surface.flags = 0;
    surface.linked = nullptr;
    surface.linkedCount = 0;
    memberCount = 0;
    master = nullptr;
    record = nullptr;
    SetCallbackFlags(0, kRequestNodeFlags, 1, 0, 0);
    // The plane's own world, when its node is in one already; else when it joins one.
    if (owner != nullptr && !owner->IsNone())
        if (CQMode_World* world = owner->GetWorld())
            world->worldFlags |= kWorldHasReflectionPlanes;
}

CQBehaviourReflectionPlane::~CQBehaviourReflectionPlane()
{
    if (next_ == this) {
        g_ring = nullptr;
    } else {
        previous_->next_ = next_;
        next_->previous_ = previous_;
        if (g_ring == this)
            g_ring = previous_;
    }
    next_ = previous_ = nullptr;
    std::free(surface.linked);
    surface.linked = nullptr;
    surface.linkedCount = 0;
}

uint32_t CQBehaviourReflectionPlane::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourReflectionPlane::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourTriggerPlane::IsA(typeId);
}

void CQBehaviourReflectionPlane::OnAddToWorld(CQMode_World* world)
{
    if (world != nullptr)
        world->worldFlags |= kWorldReflectionPlanes | kWorldHasReflectionPlanes;
}

void CQBehaviourReflectionPlane::ReadEntityData(const NodeCreationRecord* creation, int flag)
{
    CQBehaviourTriggerPlane::ReadEntityData(creation, flag);
}

int CQBehaviourReflectionPlane::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourTriggerPlane::Notify(world, stage);
    switch (stage) {
    case 0:
        Stage0(world);
        break;
    case 2:
        Stage2();
        break;
    case 4:
        Stage4();
        break;
    case 5:
        Stage5();
        break;
    default:
        break;
    }
    return result;
}

ReflectionPlaneRenderer* CQBehaviourReflectionPlane::Record() const
{
    if (surface.flags & kPlaneMaster)
        return record;
    return master != nullptr ? master->record : nullptr;
}

namespace {

// What the record reads of the plane, from its values.
void FillSettings(ReflectionPlaneSettings& s, const ReflectionPlaneValues& v, const CQEntityClass* instance)
{
    s.classHash = instance != nullptr ? instance->typeHash : 0;
    s.passIndex = uint32_t(v.ViewLayer);
    s.strength = uint8_t(std::clamp(v.Transparency, 0, 100));
    s.angleFade = uint8_t(std::clamp(v.FadePercent, 0, 100));
    std::memcpy(s.colour, v.ReflectionColour, 4);
    s.colourMode = uint8_t(v.TintMode);
    s.dataBytes[0] = 0;
    s.dataBytes[1] = v.TwoSided ? 1 : 0;
    s.dataBytes[2] = v.Blurred ? 1 : 0;
    s.dataBytes[3] = v.WideBlur ? 1 : 0;
    s.dataBytes[4] = v.ClipBehind ? 1 : 0;
    s.alphaFunction = v.BaseAlphaFunction;
    s.alphaReference = v.BaseAlphaRef;
    s.alphaFunction5 = v.OverlayAlphaFunction;
    s.alphaReference5 = v.OverlayAlphaRef;
    s.textures[0] = static_cast<bdTexture*>(AssetData(v.BaseTexture));
    s.textures[1] = static_cast<bdTexture*>(AssetData(v.OverlayTexture));
    s.material = static_cast<bdMaterial*>(AssetData(v.OverlayAsset));
    s.reference = CQNodeReference{v.ReferenceNode.nameHash, uint32_t(v.ReferenceNode.scope), kNoNodeHandle};
    std::memcpy(&s.reference.handle, &v.ReferenceNode.handle,
                std::min(sizeof s.reference.handle, sizeof v.ReferenceNode.handle));
}

} // namespace

void CQBehaviourReflectionPlane::Stage0(CQMode_World* world)
{
    if (world != nullptr)
        world->worldFlags |= kWorldHasReflectionPlanes;
    CQEntityClass* e = GetEntityInstance(true);
    values = ReadReflectionPlaneValues(e);
    if ((e != nullptr && e->IsKindOf(LayeredPlaneClass())) ||
        IsA(CQBehaviourCrossGenReflectionPlane::GetTypeId()))
        surface.flags |= kPlanePrimary;
    if (values.FrameByProps) {
        const AssetValue none = {0, nullptr, 0};
        values.BaseTexture = none;
        values.OverlayAsset = none;
        WriteReflectionPlaneValue(e, kKeyBaseTexture, &none, sizeof none);
        WriteReflectionPlaneValue(e, kKeyOverlayAsset, &none, sizeof none);
        surface.flags &= ~(kPlaneQueuedSide | kPlaneMaterial);
        if (values.PropOverlay)
            surface.flags |= kPlaneQueuedSide | kPlaneMaterial;
    } else if (AssetSet(values.OverlayAsset)) {
        surface.flags |= kPlaneMaterial;
    } else {
        surface.flags &= ~kPlaneMaterial;
    }
    if (!(surface.flags & kPlaneLitMaterial)) {
        const uint32_t random = values.RandomVariation ? bkRandomStep() : 0;
        data.orderValue = ReflectionDrawKey(values.OverlayAsset.nameHash, values.BaseTexture.nameHash, 0, random,
                                            values.Blurred ? kMaskOn : 0);
        surface.surfaceColour = kOpaqueWhite;
    }
    if (values.FrameByProps)
        CollectProps();

    if (node == nullptr || node->IsNone() || node->TransformField() == nullptr) {
        FillSettings(data, values, e);
        return;
    }
    Transform* t = node->TransformField();
    Matrix44 m;
    t->GetMatrix(&m);
    const Vector3 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
    Vector3 normal, first, second;
    switch (axis) {
    case 1:
        normal = r2, first = r0, second = r1;
        break;
    case 2:
        normal = r0, first = Scale3(r2, -1.0f), second = r1;
        break;
    default:
        normal = r1, first = Scale3(r0, -1.0f), second = r2;
        break;
    }
    surface.normal = Unit(normal);
    if (width == 0.0f)
        width = kDefaultPlaneSide;
    if (height == 0.0f)
        height = kDefaultPlaneSide;
    const Vector3 d1 = Scale3(first, width / 2.0f);
    const Vector3 d2 = Scale3(second, height / 2.0f);
    const Vector3 k = Unit(d1), l = Unit(d2);
    surface.axisA = k;
    surface.axisB = l;
    surface.size[0] = width;
    surface.size[1] = height;
    const Vector3 position = NodePosition(node);
    Vector3 local[4];
    if (!(surface.flags & kPlaneMarker)) {
        local[0] = Add3(d1, d2);
        local[1] = Add3(Scale3(d1, -1.0f), d2);
        local[2] = Sub3(d1, d2);
        local[3] = Sub3(Scale3(d1, -1.0f), d2);
        surface.uStart = values.TexLeft / 100.0f;
        surface.uEnd = values.TexRight / 100.0f;
        surface.vStart = values.TexTop / 100.0f;
        surface.vEnd = values.TexBottom / 100.0f;
    } else {
        float plusK = -FLT_MAX, minusK = -FLT_MAX, plusL = -FLT_MAX, minusL = -FLT_MAX;
        for (int32_t i = 0; i < surface.linkedCount; ++i) {
            CQWorldNode* prop = surface.linked[i]->node;
            if (prop == nullptr || prop->IsNone() || prop->TransformField() == nullptr)
                continue;
            Matrix44 pm;
            prop->TransformField()->GetMatrix(&pm);
            const NodeBounds& b = prop->Bounds();
            for (int c = 0; c < 8; ++c) {
                Vector4 corner{(c & 1) ? b.max[0] : b.min[0], (c & 2) ? b.max[1] : b.min[1],
                               (c & 4) ? b.max[2] : b.min[2], 1.0f};
                bmTransformPoint4(pm, &corner);
                const Vector3 offset = Sub3(Vector3{corner.x, corner.y, corner.z, 0.0f}, position);
                const float alongK = Dot3(offset, k), alongL = Dot3(offset, l);
                plusK = std::max(plusK, alongK);
                minusK = std::max(minusK, -alongK);
                plusL = std::max(plusL, alongL);
                minusL = std::max(minusL, -alongL);
            }
        }
        local[0] = Add3(Scale3(k, -minusK), Scale3(l, plusL));
        local[1] = Add3(Scale3(k, plusK), Scale3(l, plusL));
        local[2] = Sub3(Scale3(k, -minusK), Scale3(l, minusL));
        local[3] = Sub3(Scale3(k, plusK), Scale3(l, minusL));
        const Vector3 diagonal = Sub3(local[3], local[0]);
        float radius = std::sqrt(Dot3(diagonal, diagonal)) / 2.0f;
        if (t->flags & kTransformScaled)
            radius /= LargestScale(node);
        node->Radius() = radius;
    }
    for (int i = 0; i < 4; ++i) {
        surface.corners[i] = Add3(local[i], position);
        surface.corners[i].w = 1.0f;
    }
    surface.distance = -Dot3(surface.normal, position);
    t->flags |= kTransformScaled | kTransformRotated;
    if (world != nullptr)
        world->worldFlags |= kWorldReflectionPlanes;
    FillSettings(data, values, e);
}

void CQBehaviourReflectionPlane::CollectProps()
{
    std::free(surface.linked);
    surface.linked = nullptr;
    surface.linkedCount = 0;
    PropList list;
    if (node != nullptr && !node->IsNone())
        VisitSubtreeNodesWithKind(GatherProp, &list, node, kBehaviourKindProp, nullptr);
    if (list.count == 0 && node != nullptr && !node->IsNone())
        if (CQWorldNode* parent = node->Parent().Resolve())
            GatherProp(nullptr, parent, &list);
    if (list.count == 0) {
        std::free(list.items);
        values.FrameByProps = false;
        const uint8_t off = 0;
        WriteReflectionPlaneValue(GetEntityInstance(true), kKeyFrameByProps, &off, sizeof off);
        return;
    }
    surface.linked = list.items;
    surface.linkedCount = list.count;
    surface.flags |= kPlaneMarker;
    for (int32_t i = 0; i < list.count; ++i)
        if (auto* prop = dynamic_cast<CQBehaviourProp*>(list.items[i]))
            prop->propFlags |= kPropReflectionOnly;
}

bool CQBehaviourReflectionPlane::Matches(const CQBehaviourReflectionPlane* other) const
{
    if (node == nullptr || other->node == nullptr || node->IsNone() || other->node->IsNone())
        return false;
    if (node->Room() != other->node->Room() || node->Sector() != other->node->Sector())
        return false;
    const Vector3& a = surface.normal;
    const Vector3& b = other->surface.normal;
    if (std::fabs(a.x - b.x) > kGroupNormalTolerance || std::fabs(a.y - b.y) > kGroupNormalTolerance ||
        std::fabs(a.z - b.z) > kGroupNormalTolerance)
        return false;
    const float apart = Dot3(Sub3(NodePosition(node), NodePosition(other->node)), b);
    if (std::fabs(apart) > kGroupDistance)
        return false;
    return values.ReferenceNode.nameHash == other->values.ReferenceNode.nameHash &&
           values.ReferenceNode.handle == other->values.ReferenceNode.handle &&
           values.GroupId == other->values.GroupId;
}

void CQBehaviourReflectionPlane::Stage2()
{
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    if (sector == nullptr)
        return;
    for (CQBehaviourReflectionPlane* other = next_; other != nullptr && other != this; other = other->next_) {
        if (!(other->surface.flags & kPlaneMaster) || other->node == nullptr || other->node->IsNone())
            continue;
        CQSector* otherSector = other->node->Sector();
        if (otherSector == nullptr || otherSector->world != sector->world || !Matches(other))
            continue;
        master = other;
        ++other->memberCount;
        return;
    }
    // Masters are counted until the sector makes its records; one counted later takes an
    // extra record at its stage 4.
    if (sector->reflectionRecords == nullptr)
        ++sector->reflectionCount;
    surface.flags |= kPlaneMaster;
    memberCount = 1;
    SetCallbackFlags(kRequestCullTest, kRequestCullTest, 1, 0, 0);
}

void CQBehaviourReflectionPlane::Stage4()
{
    if (!(surface.flags & kPlaneMaster))
        return;
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    ReflectionPlaneRenderer* taken = sector != nullptr ? sector->TakeReflectionRecord() : nullptr;
    if (taken == nullptr)
        return;
    auto* members = static_cast<ReflectionPlane**>(std::calloc(size_t(std::max(memberCount, 1)), sizeof(void*)));
    if (members == nullptr) {
        bkMessage("CQBehaviourReflectionPlane: no memory for %d members\n", int(memberCount));
        return;
    }
    std::free(taken->planes);
    taken->planes = members;
    taken->planeCapacity = std::max(memberCount, 1);
    taken->planeCount = 0;
    taken->representative = &surface;
    record = taken;
}

void CQBehaviourReflectionPlane::Stage5()
{
    ReflectionPlaneRenderer* r = Record();
    if (r == nullptr || r->AddPlane(&surface) == 0)
        return;
    // The sector measured its groups already: this one is measured again with the plane in it.
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    if (sector != nullptr && sector->stageReached >= kReflectionMeasureStage)
        r->ComputeExtent();
}

bool CQBehaviourReflectionPlane::Filter(CQWorldNode* drawn) const
{
    if (!values.ClipBehind || drawn == nullptr || drawn->IsNone())
        return true;
    if (drawn->GetBehaviour(kBehaviourKindSkyBox) != nullptr)
        return true;
    const ReflectionPlaneRenderer* r = Record();
    if (r == nullptr)
        return true;
    // A node round the eye is always drawn; the record keeps no clip offset of its own.
    Vector4 eye;
    bdGetCameraPosition(&eye);
    const Vector3 at = NodePosition(drawn);
    const Vector3 toEye = Sub3(at, Vector3{eye.x, eye.y, eye.z, 1.0f});
    const float reach = drawn->Radius() * LargestScale(drawn);
    if (reach * reach > Dot3(toEye, toEye))
        return true;
    const Vector3 planePoint{r->referencePoint.x, r->referencePoint.y, r->referencePoint.z, 1.0f};
    const Vector3 normal{r->referenceAxis.x, r->referenceAxis.y, r->referenceAxis.z, 0.0f};
    const float d = Dot3(Sub3(at, planePoint), normal);
    if (!(r->recordFlags & kRecordCameraBehind))
        return !(d > kClipSlack);
    return !(d < -kClipSlack);
}

int CQBehaviourReflectionPlane::CullTest(void* view, int index, int)
{
    ReflectionPlaneRenderer* r = Record();
    if (r == nullptr)
        return 3;
    Vector4 eye4;
    bdGetCameraPosition(&eye4);
    const Vector3 eye{eye4.x, eye4.y, eye4.z, 1.0f};
    const Vector3 forward = Row(bdGetCameraOrientation(), 2);
    const Vector3 c{r->centre.x, r->centre.y, r->centre.z, 1.0f};
    const float radius = r->radius;
    const float m = Dot3(forward, Sub3(c, eye));
    if (m < -radius)
        return 3;
    const bool outside = !InsideRenderCallbackPass();
    if (outside)
        r->recordFlags |= kRecordVisible;
    // The bit's name is the world's; the planes set it when the camera sees the front side.
    const bool front = Dot3(surface.normal, Sub3(c, eye)) < 0.0f;
    if (front)
        r->recordFlags |= kRecordCameraBehind;
    else
        r->recordFlags &= ~kRecordCameraBehind;
    if (!front) {
        if (!(r->recordFlags & kRecordDoubleSided))
            return 3;
        if (outside && (r->recordFlags & kRecordMarker) && !(r->recordFlags & kRecordMirror))
            r->recordFlags &= ~kRecordVisible;
    }
    float fovH = 0.0f, fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    const float projection = std::tan(fovH * 0.5f);
    screenFactor = m <= 0.0f || projection <= 0.0f ? 1.0f : radius / (m * projection);
    if (screenFactor < kSmallestScreenFactor)
        return 3;
    if (node != nullptr && !node->IsNone() && (node->StateFlags() & kNodeStatePoolInfo) &&
        node->GetPooledNode(index) == nullptr)
        return 3;
    const auto* frustum = static_cast<const Frustum*>(view);
    if (frustum == nullptr)
        return 2;
    const int sphere = frustum->ClassifySphere(c, radius);
    if (sphere == 1)
        return 1;
    if (sphere == 0)
        return 3;
    return TestCorners(*frustum, r->corners);
}

bool CQBehaviourReflectionPlane::SkipsDraw(bool* front) const
{
    *front = true;
    const ReflectionPlaneRenderer* r = Record();
    if (r == nullptr)
        return true;
    bool skip = InsideRenderCallbackPass() || ((r->recordFlags & kRecordSharp) && !HasTarget(r->sourceSlot)) ||
                ((r->recordFlags & kRecordBlurred) && !HasTarget(r->blurredSlot));
    if (!skip && (r->recordFlags & (kRecordDoubleSided | kRecordMarker)) == (kRecordDoubleSided | kRecordMarker)) {
        Vector4 eye;
        bdGetCameraPosition(&eye);
        const Vector3 toCentre{r->centre.x - eye.x, r->centre.y - eye.y, r->centre.z - eye.z, 0.0f};
        if (!(Dot3(surface.normal, toCentre) < 0.0f))
            *front = false;
    }
    return skip || (!(r->recordFlags & kRecordMirror) && !*front);
}

void CQBehaviourReflectionPlane::DrawPlainPass(ReflectionPlaneRenderer* r)
{
    if (r->recordFlags & kRecordMirror)
        r->Render();
    if (r->recordFlags & kRecordMarker) {
        BindRecordTarget(r);
        if (r->recordFlags & kRecordMarkerSimple)
            DrawQueuedSide(r, 0);
        if (r->recordFlags & kRecordMarkerMaterial)
            DrawQueuedSide(r, kPlaneQueuedSide);
        bdSetTexture(0, nullptr);
    }
}

void CQBehaviourReflectionPlane::DrawStage1(void*)
{
    bool front = true;
    if (SkipsDraw(&front))
        return;
    ReflectionPlaneRenderer* r = Record();
    const bool blended = (flags & kCallbackDrawStage2) != 0;
    bdSetRenderMode(kRenderMode3D, 0);
    bdSetRenderState(kRsLighting, 0, 0);
    if (!blended)
        bdSetRenderState(kRsDepthWrite, 1, 0);
    if (blended) {
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, 0, 0);
    } else {
        bdSetRenderState(kRsAlphaBlend, 0, 0);
    }
    const bool pushedCull = (r->recordFlags & kRecordDoubleSided) != 0;
    if (pushedCull)
        bdPushRenderState(kRsCullMode, 0, 0);
    DrawPlainPass(r);
    Ensure3D();
    if (pushedCull)
        bdPopRenderState(kRsCullMode);
    bdSetRenderState(kRsAlphaTest, kAlphaTestAfterPlain, 0);
}

void CQBehaviourReflectionPlane::DrawStage2(void* view)
{
    DrawStage1(view);
}

// ---------------------------------------------------------------------------------------------

CQBehaviourCrossGenReflectionPlane::CQBehaviourCrossGenReflectionPlane(CQWorldNode* owner)
    : CQBehaviourReflectionPlane(owner)
{
    surface.viewCosine = 0.0f;
    if (++g_layeredAlive == 1) {
        // Layered planes keep their coverage in the target's alpha: nothing else may write it.
        bdSetRenderState(kRsColourWrite, kColourWriteRgb, 0);
        bdLockRenderState(kRsColourWrite);
    }
}

CQBehaviourCrossGenReflectionPlane::~CQBehaviourCrossGenReflectionPlane()
{
    if (--g_layeredAlive == 0) {
        bdUnlockRenderState(kRsColourWrite);
        bdSetRenderState(kRsColourWrite, kColourWriteAll, 0);
    }
}

int32_t CQBehaviourCrossGenReflectionPlane::Alive()
{
    return g_layeredAlive;
}

uint32_t CQBehaviourCrossGenReflectionPlane::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourCrossGenReflectionPlane::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourReflectionPlane::IsA(typeId);
}

int CQBehaviourCrossGenReflectionPlane::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourReflectionPlane::Notify(world, stage);
    if (stage == 1)
        SetUpLayers();
    return result;
}

void CQBehaviourCrossGenReflectionPlane::Stage0(CQMode_World* world)
{
    CQEntityClass* e = GetEntityInstance(true);
    bool defer = true;
    if (e != nullptr)
        ReadFlag(e, kKeyDeferKey, &defer);
    if (defer)
        surface.flags |= kPlaneLitMaterial;
    else
        surface.flags &= ~kPlaneLitMaterial;
    CQBehaviourReflectionPlane::Stage0(world);
}

void CQBehaviourCrossGenReflectionPlane::SetUpLayers()
{
    CQEntityClass* e = GetEntityInstance(true);
    ReflectionPlaneValues& v = values;
    ReflectionPlane& s = surface;
    const bool framed = (s.flags & kPlaneMarker) != 0;
    const bool hasBase = AssetSet(v.BaseTexture);
    uint8_t* T = v.TintColour;
    const uint8_t* O = v.OverlayColour;
    const uint8_t* F = v.ReflectionColour;

    // 1.
    s.passFlags = 0x8;
    if (v.FadePercent != 0)
        s.flags |= kPlaneFaded;
    else
        s.flags &= ~kPlaneFaded;
    // 2. The base layer's alpha test.
    if (!hasBase) {
        v.BaseAlphaFunction = 1;
        v.BaseAlphaRef = 0;
    }
    if (hasBase || framed) {
        s.passFlags |= 0x2;
        s.passBlend[1] = 4;
        s.passColour[1] = Pack7(0, 0, 0, 127);
    } else {
        v.BaseAlphaFunction = 1;
    }
    v.BaseAlphaRef = NormaliseAlphaTest(&v.BaseAlphaFunction, v.BaseAlphaRef);
    WriteReflectionPlaneValue(e, kKeyBaseAlphaFunction, &v.BaseAlphaFunction, sizeof v.BaseAlphaFunction);
    WriteReflectionPlaneValue(e, kKeyBaseAlphaRef, &v.BaseAlphaRef, sizeof v.BaseAlphaRef);
    s.alphaReference2 = 0;
    s.flags &= ~(kPlaneOwnPass2Reference | kPlaneRequestsExtra);
    const int32_t baseRef = v.BaseAlphaRef;
    // 3. Whether the surface needs a blended pass.
    const bool rgbZero = T[0] == 0 && T[1] == 0 && T[2] == 0;
    const bool rgbFull = T[0] == 255 && T[1] == 255 && T[2] == 255;
    if (!framed && (hasBase || T[3] != 255 || (v.TintMode != 2 && (!rgbZero || rgbFull))))
        s.flags |= kPlaneRequestsExtra;
    // 4.
    const bool opaqueBlack =
        !(s.flags & kPlaneMaterial) && rgbZero && T[3] == 255 && (hasBase || v.Transparency == 0);
    const bool tintDrawn = !framed && ((s.flags & kPlaneMaterial) || (T[3] != 0 && !opaqueBlack));
    // 5. The tint.
    if (tintDrawn) {
        s.passFlags |= 0x4;
        int32_t c[4] = {0, 0, 0, 0};
        const bool additive = v.TintMode == 1;
        const bool plain = v.TintMode == 1 || v.TintMode == 2;
        if (additive) {
            uint8_t converted[4];
            ColourToAdditive(converted, T);
            converted[3] = uint8_t(std::min(converted[3] * 2, 255));
            std::memcpy(T, converted, 4);
            WriteReflectionPlaneValue(e, kKeyTintColour, T, 4);
        }
        if (hasBase) {
            if (plain) {
                s.passBlend[2] = 0;
                for (int i = 0; i < 4; ++i)
                    c[i] = T[i] * 127 / 255;
                s.alphaReference2 = uint8_t(std::clamp(c[3] * baseRef / 127, 0, 255));
            } else {
                s.passBlend[2] = 8;
                s.alphaReference2 = uint8_t(std::clamp(baseRef, 0, 255));
            }
            s.flags |= kPlaneOwnPass2Reference;
        } else if (plain) {
            s.passBlend[2] = 0;
            c[0] = T[0], c[1] = T[1], c[2] = T[2];
            c[3] = T[3] * 127 / 255;
        } else {
            s.passBlend[2] = 8;
        }
        if (v.TintMode == 1) {
            for (int i = 0; i < 4; ++i) {
                fadeColourB[i] = uint8_t(c[i]);
                fadeColourA[i] = 0;
            }
        } else if (v.TintMode == 2) {
            for (int i = 0; i < 4; ++i)
                fadeColourB[i] = fadeColourA[i] = uint8_t(c[i]);
        } else {
            const int k = hasBase ? 127 : 255;
            for (int i = 0; i < 3; ++i)
                c[i] = (255 - T[i]) * T[3] * k / 65025;
            c[3] = 127;
            for (int i = 0; i < 4; ++i)
                fadeColourB[i] = uint8_t(c[i]);
            fadeColourA[0] = fadeColourA[1] = fadeColourA[2] = 0;
            fadeColourA[3] = 127;
        }
        s.passColour[2] = Pack7(c[0], c[1], c[2], c[3]);
    }
    // 6. How the reflection lies over what is below it.
    if (framed)
        s.passBlend[3] = 6;
    else if (s.passFlags & 0x2)
        s.passBlend[3] = opaqueBlack ? 5 : 6;
    else
        s.passBlend[3] = opaqueBlack ? 4 : 1;
    // 7.
    s.passColour[3] = Pack7(F[0] * F[3] * 127 / 65025, F[1] * F[3] * 127 / 65025, F[2] * F[3] * 127 / 65025, 127);
    // 8. The overlay texture.
    if (!framed && AssetSet(v.OverlayTexture)) {
        s.passFlags |= 0x20;
        s.passColour[5] = Pack7(O[0] * 127 / 255, O[1] * 127 / 255, O[2] * 127 / 255, O[3] * 127 / 255);
        s.passBlend[5] = v.OverlayBlend;
        v.OverlayAlphaRef = NormaliseAlphaTest(&v.OverlayAlphaFunction, O[3] * v.OverlayAlphaRef / 255);
        WriteReflectionPlaneValue(e, kKeyOverlayAlphaFunction, &v.OverlayAlphaFunction,
                                  sizeof v.OverlayAlphaFunction);
        WriteReflectionPlaneValue(e, kKeyOverlayAlphaRef, &v.OverlayAlphaRef, sizeof v.OverlayAlphaRef);
    }
    // 9. The highlight.
    if (v.Highlight && (hasBase || v.FrameByProps)) {
        s.passFlags |= 0x10;
        s.passColour[4] = 0;
        s.passBlend[4] = 4;
    }
    // 10, 11. The base colour.
    s.passFlags |= 0x1;
    s.passBlend[0] = 0;
    const int h = hasBase ? 127 : 255;
    const float o = float(h) / 255.0f;
    const float t = float(F[3]) / 255.0f * o * 0.25f;
    int base[3];
    for (int i = 0; i < 3; ++i)
        base[i] = std::min(int(o * 0.5f * float(T[i])) + int(t * float(F[i])), h);
    const int alpha = T[3] >= 128 ? T[3] : 127;
    s.passColour[0] = Pack7(base[0], base[1], base[2], alpha * 127 / 255);
    s.alphaReference0 = uint8_t(std::clamp(baseRef * alpha / 255, 0, 255));
    // 12. The keys that order the layers' draws.
    const uint8_t blurredMask = v.Blurred ? kMaskOn : 0;
    if (!(s.flags & kPlaneMaterial)) {
        const uint32_t baseHash = v.BaseTexture.nameHash;
        s.passGroup[0] = ReflectionLayerKey(baseHash, uint32_t(s.passBlend[0]), uint32_t(v.BaseAlphaFunction),
                                            s.alphaReference0, 0);
        s.passGroup[1] = ReflectionLayerKey(baseHash, uint32_t(s.passBlend[1]), uint32_t(v.BaseAlphaFunction),
                                            uint8_t(baseRef), 0);
        s.passGroup[2] = ReflectionLayerKey(v.TintKeyMask ? kMaskOn : 0, uint32_t(s.passBlend[2]),
                                            (s.flags & kPlaneOwnPass2Reference) ? uint32_t(v.BaseAlphaFunction) : 1u,
                                            s.alphaReference2, 0);
        s.passGroup[3] = ReflectionLayerKey(0, uint32_t(s.passBlend[3]), 1u, 0, blurredMask);
        s.passGroup[4] = 0;
        s.passGroup[5] = ReflectionLayerKey(v.OverlayTexture.nameHash, uint32_t(s.passBlend[5]),
                                            uint32_t(v.OverlayAlphaFunction), uint8_t(v.OverlayAlphaRef), 0);
    } else if (s.flags & kPlaneLitMaterial) {
        data.orderValue = ReflectionDrawKey(v.OverlayAsset.nameHash, v.BaseTexture.nameHash,
                                            v.OverlayTexture.nameHash, 0, blurredMask);
    }
    // 13.
    if (s.flags & kPlaneMaterial)
        s.passFlags = 0x1;
    FillSettings(data, v, e);
}

void CQBehaviourCrossGenReflectionPlane::ComputeFadeColour()
{
    const float x = (1.0f - surface.viewCosine) * (1.0f - surface.viewCosine);
    const float k = (1.0f - x) * float(values.FadePercent) / 100.0f;
    uint8_t out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(int(float(fadeColourB[i]) * (1.0f - k)) + int(float(fadeColourA[i]) * k));
    surface.passColour[2] = Pack7(out[0], out[1], out[2], out[3]);
    if (AssetSet(values.BaseTexture) && values.TintMode == 1)
        surface.alphaReference2 = uint8_t(std::clamp(out[3] * values.BaseAlphaRef / 127, 0, 255));
}

void CQBehaviourCrossGenReflectionPlane::DrawStage1(void*)
{
    ReflectionPlaneRenderer* r = Record();
    if (r == nullptr)
        return;
    bool front = true;
    const bool skip = SkipsDraw(&front);
    const bool outside = !InsideRenderCallbackPass();
    const bool blended = (flags & kCallbackDrawStage2) != 0;
    const uint32_t layers = r->passFlags;
    const uint32_t rf = r->recordFlags;
    const bool quads = (rf & kRecordMirror) != 0;
    const bool seen = (rf & kRecordVisible) != 0;

    // 1.
    if (outside)
        bdUnlockRenderState(kRsColourWrite);
    bdSetRenderMode(kRenderMode3D, 0);
    bdResetObjectMatrix();
    bdRenderStateBlock* block = LayeredPlaneStateBlock();
    int fogExtra = 0;
    const int fog = bdGetRenderState(kRsFog, &fogExtra);
    bdRenderStateBlockSet(block, kRsFog, fog, fogExtra);
    bdApplyRenderStateBlock(block);
    const bool pushedCull = !skip && (rf & kRecordDoubleSided);
    if (pushedCull)
        bdPushRenderState(kRsCullMode, 0, 0);
    if (!blended)
        bdSetRenderState(kRsDepthWrite, 1, 0);
    // 2. The layers build their coverage in the target's alpha: it starts empty.
    bdPushRenderMode(kRenderMode2D, 0);
    bdPushRenderState(kRsColourWrite, kColourWriteAlpha, 0);
    bdPushRenderState(kRsAlphaTest, kAlphaTestOff, 0);
    bdPushRenderState(kRsBlendMode, kBlendClearAlpha, 0);
    bdPushRenderState(kRsDepthWrite, 0, 0);
    bdPushRenderState(kRsDepthCompare, 1, 0);
    bdFillScreen2D(0.0f, 0.0f, 0.0f, 0.0f, kClearAlphaDepth, 0.0f, 0.0f);
    bdPopRenderState(kRsDepthCompare);
    bdPopRenderState(kRsDepthWrite);
    bdPopRenderState(kRsBlendMode);
    bdPopRenderState(kRsAlphaTest);
    bdPopRenderState(kRsColourWrite);
    bdPopRenderMode();
    // 3. Without the reflection, the base colour alone.
    if (skip) {
        bdSetRenderState(kRsColourWrite, kColourWriteRgb, 0);
        if (layers & 0x1) {
            if (quads)
                r->DrawPlanes(0);
            if (rf & kRecordMarkerSimple)
                DrawQueuedSide(r, 0);
        }
    } else {
        // 4.
        if (layers & 0x2) {
            if (quads) {
                bdSetRenderState(kRsColourWrite, kColourWriteAlpha, 0);
                r->DrawPlanes(1);
            }
            if (rf & kRecordMarkerSimple) {
                bdSetRenderState(kRsColourWrite, kColourWriteAll, 0);
                bdSavedRenderStates saved;
                bdSaveRenderStates(&saved);
                DrawQueuedSide(r, 0);
                bdRestoreRenderStates(&saved);
                bdResetObjectMatrix();
                bdSetRenderState(kRsDepthWrite, 0, 0);
                bdSetRenderState(kRsAlphaBlend, 1, 0);
                bdSetRenderState(kRsLighting, 0, 0);
                bdSetRenderState(kRsCullMode, 0, 0);
            }
        }
        bdSetRenderState(kRsColourWrite, kColourWriteRgb, 0);
        if (layers & 0x4)
            r->DrawPlanes(2);
        if (seen && (rf & (kRecordMirrorSimple | kRecordMarkerSimple))) {
            Ensure3D();
            bdSetTextureStageState(0, kSamplerAddress, kAddressClamp, 0);
            if (rf & kRecordMirrorSimple)
                r->DrawPlanes(3);
            if (rf & kRecordMarkerSimple) {
                BindRecordTarget(r);
                DrawQueuedSide(r, 0);
            }
            bdSetTexture(0, nullptr);
        }
        if ((layers & 0x10) && seen) {
            bdSetRenderState(kRsColourWrite, kColourWriteAlpha, 0);
            bdSetTexture(0, nullptr);
            if (blended)
                bdSetRenderState(kRsDepthWrite, 0, 0);
            if (quads)
                r->DrawPlanes(4);
            if ((rf & kRecordMarkerSimple) && front)
                DrawQueuedSide(r, 0);
        }
    }
    // 5. The overlay texture.
    if (layers & 0x20) {
        bdSetRenderState(kRsColourWrite, kColourWriteRgb, 0);
        Ensure3D();
        if (blended)
            bdSetRenderState(kRsDepthWrite, 0, 0);
        r->DrawPlanes(5);
    }
    // 6. Members of the overlay variant draw as plain planes.
    if ((rf & kRecordMaterial) && seen && !skip) {
        if (rf & kRecordMirrorMaterial)
            r->Render();
        if (rf & kRecordMarkerMaterial) {
            BindRecordTarget(r);
            DrawQueuedSide(r, kPlaneQueuedSide);
        }
        bdSetTexture(0, nullptr);
    }
    // 7.
    Ensure3D();
    bdSetTexture(0, nullptr);
    if (pushedCull)
        bdPopRenderState(kRsCullMode);
    bdSetRenderState(kRsAlphaTest, kAlphaTestAfterLayers, 0);
    if (outside) {
        bdSetRenderState(kRsColourWrite, kColourWriteRgb, 0);
        bdLockRenderState(kRsColourWrite);
    }
}
