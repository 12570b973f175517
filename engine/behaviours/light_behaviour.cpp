#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/forward_lighting.h"

#include "engine/behaviours/plain_light_record.h"
#include "engine/behaviours/shadow_map_projector.h"

#include "display/device/device_lights.h"
#include "display/draw/image_resources.h"
#include "engine/behaviours/trigger.h"
#include "engine/core/frame_loop.h"
#include "engine/core/lighting_context.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/resource.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/light_set.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <iterator>

namespace {

constexpr uint8_t kOutputChannelFull = 127;
// A light asks for the sector update, on which its colour animates and its reach follows.
constexpr uint32_t kLightUpdateRequest = kNodeStateSectorUpdate;
// A node with this flag asks for no callbacks for its light.
constexpr uint32_t kNodeLightWithoutUpdates = 0x400;
constexpr uint32_t kEveryLightGroupBit = 0xFFFF;

Vector3 NodePosition(const CQWorldNode* node)
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

float LargestScale(const Transform& t)
{
    return std::max(t.scale.x, std::max(t.scale.y, t.scale.z));
}

// The node's forward axis in the world, negated: the way towards a light that shines along the
// axis, as a directional device light keeps it.
Vector3 TowardsLight(const CQWorldNode* node)
{
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr)
        return {0.0f, 0.0f, -1.0f, 0.0f};
    Matrix44 m;
    t->GetRigidMatrix(&m);
    return {-m.m[2][0], -m.m[2][1], -m.m[2][2], 0.0f};
}

uint8_t OutputChannel(float f, float channel)
{
    const float v = f * channel;
    if (!(v > 0.0f))
        return 0;
    return v >= float(kOutputChannelFull) ? kOutputChannelFull : uint8_t(int32_t(v));
}

// The attenuation the bounds are made with: below the least one (0 among them, or a negative
// or tiny value from a file) the radius would be infinite or negative.
float ReachAttenuation(float attenuation)
{
    return attenuation > DynamicLight::kLeastAttenuation ? attenuation : DynamicLight::kLeastAttenuation;
}

bool NodeAllowsWrite(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

} // namespace

DynamicLight::DynamicLight(CQWorldNode* node) : CQBehaviourLight(node)
{
    InitLightChannels(&channels);
    lightGroups = kEveryLightGroupBit;
    // Lights with an update period spread their reach walks over frames.
    frameCounter = uint8_t(bkRandomStep() & 0xFF);
}

DynamicLight::~DynamicLight()
{
    StopLightChannels(&channels);
    ReleaseRecord();
    delete plainRecord;
    ForgetForwardLight(this);
}

uint32_t DynamicLight::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool DynamicLight::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void DynamicLight::ReleaseRecord()
{
    if (light == nullptr)
        return;
    LightEntry* entry = light;
    light = nullptr;
    if (entry->Context() != nullptr && RemoveFromContext(entry) == 0)
        return;
    entry->Release();
}

void DynamicLight::MakeRecord(CQMode_World* world)
{
    ReleaseRecord();
    const uint32_t option = node != nullptr && !node->IsNone() && (node->Flags() & kNodeEnabled) ? kLightSwitchedOn : 0;
    light = CreateLight(nullptr, option);
    if (light == nullptr)
        return;
    if (world != nullptr && world->lightingContext != nullptr && world->lightSetSize > 0)
        world->lightingContext->SetLight(light, option, world->lightSetSize != 1 ? 1 : 0);
    if (lightFlags & kLightSpecularFlag) {
        bSetLightFlags(&light->record.light, kLightSpecular, kLightSpecular);
        bSetLightSpecular(&light->record.light, kSpecularValue);
    }
}

void DynamicLight::UpdateColourScale()
{
    const AnimatedFloat* c = channels.channel;
    const float m = std::max({c[kLightRed].value, c[kLightGreen].value, c[kLightBlue].value, 1.0f});
    const float scale = m * c[kLightIntensity].value;
    colourScale = scale == 0.0f ? kColourScaleOfNoLight : 1.0f / scale;
}

bool DynamicLight::ComputeBounds(float unlimited, float* radius, float box[6]) const
{
    float r = 0.0f;
    float xy = 0.0f;
    float zMin = 0.0f;
    switch (lightKind) {
    case kLightKindDirectional:
        r = directionalRange > 0.0f ? directionalRange : unlimited;
        xy = r;
        zMin = -r;
        break;
    case kLightKindPoint:
        r = kPointReach / ReachAttenuation(attenuation);
        xy = r;
        zMin = -r;
        break;
    case kLightKindSpot:
        r = kSpotReach / ReachAttenuation(attenuation);
        xy = r * bFastSin(coneAngle * 0.5f);
        zMin = 0.0f;
        break;
    default:
        return false;
    }
    *radius = r;
    box[0] = -xy;
    box[1] = -xy;
    box[2] = zMin;
    box[3] = xy;
    box[4] = xy;
    box[5] = r;
    return true;
}

void DynamicLight::WriteBounds(float unlimited, bool always)
{
    float radius = 0.0f;
    float box[6];
    if (!ComputeBounds(unlimited, &radius, box))
        return;
    // The world's selection keys lights by distance over their reach.
    inverseRange = radius > 0.0f ? 1.0f / radius : kLightNoRangeInverse;
    if (!NodeAllowsWrite(node) || (!always && (node->Flags() & kNodeFixedBounds)))
        return;
    node->Radius() = radius;
    node->Bounds() = NodeBounds{{box[0], box[1], box[2], 1.0f}, {box[3], box[4], box[5], 1.0f}};
}

void DynamicLight::AttachProjector()
{
    if (!NodeAllowsWrite(node))
        return;
    auto* projector = new ShadowMapProjector(node);
    if (projector == nullptr)
        return;
    projector->bias = shadowBias;
    // A far plane at or before the near one would draw nothing: the projector keeps its own.
    if (shadowFar > ShadowMapProjector::kNear)
        projector->farDistance = shadowFar;
    if (node->AddBehaviour(projector) == 0)
        delete projector;
}

void DynamicLight::RequestUpdates()
{
    if (NodeAllowsWrite(node) && !(node->Flags() & kNodeLightWithoutUpdates))
        SetCallbackFlags(kLightUpdateRequest, kLightUpdateRequest, 1, 0, 1);
}

int DynamicLight::KindParameterCount(int32_t kind)
{
    return kind == int32_t(kLightKindDirectional) ? 2 : kind == int32_t(kLightKindPoint) ? 1
           : kind == int32_t(kLightKindSpot)      ? 3
                                                  : 0;
}

bool DynamicLight::ReadKindParameters(CQDataReader& reader, int32_t kind)
{
    float values[3] = {};
    const int count = KindParameterCount(kind);
    for (int i = 0; i < count; ++i)
        values[i] = reader.ReadFloat();
    return SetKindParameters(kind, values, "DynamicLight::ReadData");
}

bool DynamicLight::SetKindParameters(int32_t kind, const float values[3], const char* caller)
{
    const int count = KindParameterCount(kind);
    bool finite = true;
    for (int i = 0; i < count; ++i)
        finite = finite && std::isfinite(values[i]);
    const uint32_t nodeHash = NodeAllowsWrite(node) ? node->NameHash() : 0;
    if (count == 0 || !finite) {
        bkMessage("%s: node %08x: %s: no light\n", caller, unsigned(nodeHash),
                  count == 0 ? "the kind is not 1 to 3" : "a parameter is not finite");
        lightKind = kLightKindNone;
        return false;
    }
    lightKind = uint32_t(kind);
    if (kind == int32_t(kLightKindDirectional)) {
        directionalParameter = values[0];
        directionalRange = values[1];
    } else {
        attenuation = values[0];
        if (kind == int32_t(kLightKindSpot)) {
            coneAngle = values[1];
            falloff = values[2];
        }
    }
    return true;
}

void DynamicLight::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    CQBehaviourLight::ReadEntityData(base, flag);
    if (base == nullptr)
        return;
    const auto& record = *static_cast<const LightCreationRecord*>(base);
    lightFlags = record.flags;
    areaOfEffectHash = record.areaOfEffectHash;
    updatePeriod = record.updatePeriod;
    SetColour(record.rgb[0], record.rgb[1], record.rgb[2]);
    float values[3] = {record.attenuation, record.coneAngle, record.falloff};
    if (record.kind == int32_t(kLightKindDirectional)) {
        values[0] = record.directionalParameter;
        values[1] = record.range;
    }
    SetKindParameters(record.kind, values, "DynamicLight::ReadEntityData");
    lightType = uint8_t(lightKind);
    UpdateColourScale();
    WriteBounds(FLT_MAX, true);
    CQSector* sector = NodeAllowsWrite(node) ? node->Sector() : nullptr;
    MakeRecord(sector != nullptr ? sector->world : nullptr);
    RequestUpdates();
}

void DynamicLight::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    constexpr uint32_t kFlagBits[] = {kLightOwnSectorOnly, kLightOwnRoomOnly, kLightSpecularFlag, kLightPriority,
                                      kLightLeavesAtOnce};
    lightFlags = 0;
    for (uint32_t bit : kFlagBits)
        if (reader.ReadInt() != 0)
            lightFlags |= bit;
    areaOfEffectHash = reader.ReadHash();
    uint8_t rgb[3];
    for (uint8_t& c : rgb)
        c = uint8_t(reader.ReadInt());
    SetColour(rgb[0], rgb[1], rgb[2]);
    ReadKindParameters(reader, reader.ReadInt());
    lightType = uint8_t(lightKind);
    projectorWanted = reader.ReadInt() != 0;
    if (projectorWanted) {
        const uint32_t nodeHash = NodeAllowsWrite(node) ? node->NameHash() : 0;
        shadowBias = reader.ReadFiniteFloat(0.0f, "DynamicLight::ReadData", nodeHash, "shadow bias");
        shadowFar = reader.ReadFiniteFloat(0.0f, "DynamicLight::ReadData", nodeHash, "shadow far distance");
        AttachProjector();
    }
    UpdateColourScale();
    WriteBounds(kStreamUnlimitedRange, false);
    MakeRecord(world);
    RequestUpdates();
}

int DynamicLight::Notify(CQMode_World* world, int stage)
{
    if (stage == 0) {
        areaOfEffect = areaOfEffectHash != 0 && world != nullptr ? world->FindNodeByHash(areaOfEffectHash) : nullptr;
    } else if (stage == 2) {
        if (light != nullptr)
            FillLight(&light->record, kLightFullBrightness);
        UpdateReach();
        // A deferred world lights its pixels by records in its rooms' trees; the record decides
        // whether the light's projector serves instead.
        if (lightKind != kLightKindNone) {
            if (plainRecord == nullptr)
                plainRecord = new PlainLightRecord(this);
            plainRecord->Enter(world);
        }
    }
    return 0;
}

void DynamicLight::OnAddToWorld(CQMode_World* world)
{
    if (light != nullptr && light->Context() == nullptr && world != nullptr && world->lightingContext != nullptr &&
        world->lightSetSize > 0) {
        const uint32_t option = NodeAllowsWrite(node) && (node->Flags() & kNodeEnabled) ? kLightSwitchedOn : 0;
        world->lightingContext->SetLight(light, option, world->lightSetSize != 1 ? 1 : 0);
    }
}

void DynamicLight::OnRemoveFromWorld(CQMode_World* world)
{
    if (plainRecord != nullptr)
        plainRecord->Leave();
    // No light set may keep the light once it has left: the next gathering reads every entry.
    RemoveLightFromEverySet(this);
    ForgetForwardLight(this);
    if (light != nullptr && world != nullptr && light->Context() == world->lightingContext &&
        world->lightingContext != nullptr)
        world->lightingContext->RemoveLight(light);
}

void DynamicLight::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode, const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<DynamicLight*>(target);
    copy->lightKind = lightKind;
    copy->lightType = lightType;
    copy->lightFlags = lightFlags;
    copy->lightGroups = lightGroups;
    const AnimatedFloat* c = channels.channel;
    copy->SetColour(c[kLightRed].value, c[kLightGreen].value, c[kLightBlue].value);
    copy->SetIntensity(c[kLightIntensity].value);
    copy->updatePeriod = updatePeriod;
    copy->reachCount = 0;
    copy->copiedBytes[0] = copiedBytes[0];
    copy->copiedBytes[1] = copiedBytes[1];
    copy->colourScale = colourScale;
    copy->directionalParameter = directionalParameter;
    copy->directionalRange = directionalRange;
    copy->attenuation = attenuation;
    copy->coneAngle = coneAngle;
    copy->falloff = falloff;
    copy->areaOfEffectHash = areaOfEffectHash;
    copy->direction = direction;
    copy->inverseRange = inverseRange;
    copy->MakeRecord(sector != nullptr ? sector->world : nullptr);
}

void DynamicLight::OnSectorUpdate()
{
    if (channels.changedMask != 0) {
        AdvanceLightChannels(&channels, timedelta);
        UpdateColourScale();
    }
    UpdateReach();
}

void DynamicLight::FillLight(LightRecord* record, int32_t brightness)
{
    if (record == nullptr)
        return;
    ColourAt(brightness, outputColour);
    DeviceLight* device = &record->light;
    const Vector3 position = NodePosition(node);
    switch (lightKind) {
    case kLightKindDirectional:
        direction = TowardsLight(node);
        bSetDirectionalLight(device, direction);
        break;
    case kLightKindPoint:
        bSetPointLight(device, position, attenuation);
        break;
    case kLightKindSpot: {
        direction = TowardsLight(node);
        // Aimed along the forward axis, where its box, its reach cone and its projector lie.
        const Vector3 target = {position.x - direction.x, position.y - direction.y, position.z - direction.z, 1.0f};
        bSetSpotLight(device, position, target, attenuation, coneAngle, falloff);
        break;
    }
    default:
        break;
    }
    bSetLightColour(device, outputColour[0], outputColour[1], outputColour[2]);
}

void DynamicLight::ColourAt(int32_t brightness, uint8_t out[3]) const
{
    const float f = channels.channel[kLightIntensity].value * float(brightness) / float(kLightFullBrightness);
    for (int i = 0; i < 3; ++i)
        out[i] = OutputChannel(f, channels.channel[kLightRed + i].value);
}

int DynamicLight::ApplyLight(LightRecord* record, const Vector3&, float, int32_t weight)
{
    if (lightKind == kLightKindNone)
        return 0;
    FillLight(record, weight);
    return 1;
}

int DynamicLight::LightReaches(const Vector3* position, CQWorldNode* lit, const Frustum* volume)
{
    if (lightKind == kLightKindNone || !NodeAllowsWrite(node))
        return 0;
    const Vector3 here = NodePosition(node);
    const float radius = node->Radius();
    if (volume != nullptr && volume->TestSphere(here, radius) == 0)
        return 0;
    if (lit != nullptr && !lit->IsNone()) {
        const Transform* own = node->TransformField();
        const Transform* other = lit->TransformField();
        const Vector3 at = other != nullptr ? other->position : (position != nullptr ? *position : here);
        const NodeBounds& b = node->Bounds();
        const AABox box{{b.min[0], b.min[1], b.min[2], 1.0f}, {b.max[0], b.max[1], b.max[2], 1.0f}};
        bool reaches = false;
        if (position != nullptr && own != nullptr && own->IsWithinDistance(*position, radius) &&
            own->LocalBoxContainsPoint(*position, box))
            reaches = true;
        float litRadius = lit->Radius();
        if (other != nullptr && (other->flags & kTransformScaled))
            litRadius *= LargestScale(*other);
        if (!reaches) {
            const float dx = at.x - here.x, dy = at.y - here.y, dz = at.z - here.z;
            const float reach = radius + litRadius;
            reaches = dx * dx + dy * dy + dz * dz <= reach * reach;
        }
        if (!reaches)
            return 0;
        if (lightKind == kLightKindSpot && own != nullptr) {
            Matrix44 inverse;
            own->GetRigidInverseMatrix(&inverse);
            Vector4 local;
            bMatrixTransformVector4(&local, inverse, Vector4{at.x, at.y, at.z, 1.0f});
            const float s = bFastSin(coneAngle * 0.5f);
            const float z = s != 0.0f ? local.z + litRadius / s : local.z;
            const float angle = std::atan2(std::sqrt(local.x * local.x + local.y * local.y), z);
            if (angle > coneAngle * 0.5f)
                return 0;
        }
    }
    if (areaOfEffect != nullptr && !areaOfEffect->IsNone()) {
        CQBehaviour* trigger = areaOfEffect->GetBehaviour(kBehaviourKindTrigger);
        if (trigger == nullptr || position == nullptr)
            return 0;
        const float point[4] = {position->x, position->y, position->z, 1.0f};
        return static_cast<CQBehaviourTrigger*>(trigger)->IsInside(point) ? 1 : 0;
    }
    return 1;
}

void DynamicLight::UpdateReach()
{
    auto* room = NodeAllowsWrite(node) && node->Room() != nullptr && node->Room()->kind == kBehaviourKindRoom
                     ? static_cast<CQBehaviourRoom*>(node->Room())
                     : nullptr;
    if (room == nullptr) {
        reachCount = 0;
        return;
    }
    if (updatePeriod == 0)
        return;
    if (updatePeriod >= 2) {
        ++frameCounter;
        if (frameCounter % updatePeriod != 0)
            return;
    }
    reachCount = 0;
    for (uint16_t i = 0; i < room->portalCount && reachCount < kLightMaxReachedRooms; ++i) {
        CQBehaviourPortal* portal = room->portals[i];
        if (portal == nullptr)
            continue;
        CQBehaviourRoom* other = portal->roomA == room ? portal->roomB : portal->roomA;
        if (other == nullptr)
            continue;
        bool known = false;
        for (uint8_t r = 0; r < reachCount; ++r)
            known = known || reachedRooms[r] == other;
        if (known)
            continue;
        CQWorldNode* portalNode = portal->node;
        const Vector3 at = NodePosition(portalNode);
        if (LightReaches(&at, portalNode, nullptr) != 0)
            reachedRooms[reachCount++] = other;
    }
}

void DynamicLight::SetColour(float r, float g, float b)
{
    const float rgb[3] = {r, g, b};
    SetLightColour(&channels, rgb);
}

void DynamicLight::SetColourOverTime(float r, float g, float b, float time, uint8_t curve)
{
    const float rgb[3] = {r, g, b};
    SetLightColourOverTime(&channels, rgb, time, curve);
}

void DynamicLight::AlterColourOverTime(float r0, float g0, float b0, float r1, float g1, float b1, float time,
                                       uint8_t curve)
{
    const float from[3] = {r0, g0, b0};
    const float to[3] = {r1, g1, b1};
    AlterLightColourOverTime(&channels, from, to, time, 0.0f, curve, 0);
}

void DynamicLight::SetIntensity(float x)
{
    SetLightIntensity(&channels, x);
}

void DynamicLight::SetIntensityOverTime(float x, float time, uint8_t curve)
{
    SetLightIntensityOverTime(&channels, x, time, curve);
}

void DynamicLight::AlterIntensityOverTime(float x0, float x1, float time, uint8_t curve)
{
    AlterLightIntensityOverTime(&channels, x0, x1, time, 0.0f, curve, 0);
}

void DynamicLight::SetLightGroups(uint32_t mask)
{
    lightGroups = uint16_t(mask & kEveryLightGroupBit);
}

DynamicLight* DynamicLightOf(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQBehaviour* b = node->GetBehaviour(kBehaviourKindLight);
    return b != nullptr && b->IsA(DynamicLight::GetTypeId()) ? static_cast<DynamicLight*>(b) : nullptr;
}

namespace {

// The grid's handle takes the node's sector package.
constexpr int kLightMatrixPackageMode = 2;

bool AxisUsable(float low, float high)
{
    return std::isfinite(low) && std::isfinite(high) && high > low;
}

} // namespace

int SampleLightMatrixGrid(const bdLightMatrix& grid, const float box[6], const Vector3& local, uint8_t out[3])
{
    out[0] = out[1] = out[2] = CQBehaviourLightMatrix::kNoGridChannel;
    const int dims[3] = {grid.sizeX, grid.sizeY, grid.sizeZ};
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0)
        return 0;
    const float p[3] = {local.x, local.y, local.z};
    int inside = 1;
    int cell[3];
    float frac[3];
    for (int a = 0; a < 3; ++a) {
        float c = p[a];
        if (!(c >= box[a])) {
            c = box[a];
            inside = 0;
        } else if (c > box[3 + a]) {
            c = box[3 + a];
            inside = 0;
        }
        const float g = float(dims[a] - 1) * (c - box[a]) / (box[3 + a] - box[a]);
        cell[a] = std::min(int(g), dims[a] - 1);
        frac[a] = g - float(cell[a]);
    }
    float sum[3] = {};
    for (int corner = 0; corner < 8; ++corner) {
        float weight = 1.0f;
        int at[3];
        for (int a = 0; a < 3; ++a) {
            const bool upper = (corner >> a) & 1;
            weight *= upper ? frac[a] : 1.0f - frac[a];
            // A neighbour beyond the last cell reads the last cell; its weight is 0 there.
            at[a] = std::min(cell[a] + (upper ? 1 : 0), dims[a] - 1);
        }
        int rgb[3] = {0, 0, 0};
        bdGetLightMatrixColour(&grid, at[0], at[1], at[2], &rgb[0], &rgb[1], &rgb[2]);
        for (int i = 0; i < 3; ++i)
            sum[i] += weight * float(rgb[i]);
    }
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t(std::clamp(int(sum[i]), 0, 255));
    return inside;
}

BakedLightMatrix::~BakedLightMatrix()
{
    Unregister();
    if (resource != nullptr)
        resource->Release();
    resource = nullptr;
}

void BakedLightMatrix::MakeHandle()
{
    if (resource != nullptr)
        resource->Release();
    resource = gridHash != 0 ? new (std::nothrow) CQGenericResource(0, gridHash, kResourceTypeLightMatrix) : nullptr;
}

const bdLightMatrix* BakedLightMatrix::Grid() const
{
    if (resource != nullptr && resource->IsBound() && resource->GetData() != nullptr)
        return static_cast<const bdLightMatrix*>(resource->GetData());
    return grid;
}

void BakedLightMatrix::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    if (resource == nullptr || (resource->flags & kResRegistered) != 0)
        return;
    if (CQResource* registered = CQResource::Register(resource, firstPackage, uint32_t(sectorPackage),
                                                      kLightMatrixPackageMode, 0, 0))
        resource = static_cast<CQGenericResource*>(registered);
}

void BakedLightMatrix::Deactivate()
{
    if (resource != nullptr && (resource->flags & kResRegistered) != 0 && g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(resource);
    CQBehaviour::Deactivate();
}

uint32_t BakedLightMatrix::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BakedLightMatrix::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

bool BakedLightMatrix::BoxUsable() const
{
    return AxisUsable(box[0], box[3]) && AxisUsable(box[1], box[4]) && AxisUsable(box[2], box[5]);
}

void BakedLightMatrix::Unregister()
{
    if (!NodeAllowsWrite(node))
        return;
    if (CQBehaviour* room = node->Room(); room != nullptr && room->kind == kBehaviourKindRoom) {
        auto* r = static_cast<CQBehaviourRoom*>(room);
        if (r->lightMatrix == this)
            r->lightMatrix = nullptr;
    }
    if (CQSector* sector = node->Sector(); sector != nullptr && sector->lightMatrix == this)
        sector->lightMatrix = nullptr;
}

void BakedLightMatrix::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    gridHash = reader.ReadHash();
    for (float& f : box)
        f = reader.ReadFloat();
    MakeHandle();
    if (!BoxUsable()) {
        bkMessage("BakedLightMatrix::ReadData: node %08x: the box has an empty or non-finite axis: it samples nothing\n",
                  unsigned(NodeAllowsWrite(node) ? node->NameHash() : 0));
    }
    if (!NodeAllowsWrite(node))
        return;
    if (CQBehaviour* room = node->Room(); room != nullptr && room->kind == kBehaviourKindRoom)
        static_cast<CQBehaviourRoom*>(room)->lightMatrix = this;
    else if (CQSector* sector = node->Sector())
        sector->lightMatrix = this;
}

void BakedLightMatrix::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                              const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BakedLightMatrix*>(target);
    copy->gridHash = gridHash;
    std::copy(std::begin(box), std::end(box), copy->box);
    copy->MakeHandle();
    copy->grid = grid;
}

int BakedLightMatrix::SampleColour(const Vector3& point, uint8_t* out)
{
    const bdLightMatrix* sampled = Grid();
    if (sampled == nullptr || !BoxUsable()) {
        out[0] = out[1] = out[2] = kNoGridChannel;
        return 0;
    }
    Vector3 local = point;
    if (const Transform* t = NodeAllowsWrite(node) ? node->TransformField() : nullptr) {
        Matrix44 inverse;
        t->GetInverseMatrix(&inverse);
        Vector4 v;
        bMatrixTransformVector4(&v, inverse, Vector4{point.x, point.y, point.z, 1.0f});
        local = {v.x, v.y, v.z, 1.0f};
    }
    return SampleLightMatrixGrid(*sampled, box, local, out);
}
