#include "engine/behaviours/follow_camera.h"

#include "engine/collision/collision_node.h"
#include "engine/core/camera.h"
#include "engine/core/controller.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/core/mode.h"
#include "engine/core/node_reference.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Bit of the second flag word of the collision node of a node that carries a follow camera.
constexpr uint32_t kCollNodeFollowCamera = 0x80;

// Keys of the settings in the follow camera's entity class.
constexpr uint32_t kKeyTarget = 0xfe701d84;               // m_target
constexpr uint32_t kKeyPivotHeight = 0xbf24ad01;          // m_offsety
constexpr uint32_t kKeyPivotForward = 0xb2678bd8;         // m_offsetz
constexpr uint32_t kKeyLocalFrame = 0x8eb08798;           // m_offsetintargetspace
constexpr uint32_t kKeyPivotSmoothing = 0xb006021b;       // m_followcameravalue1
constexpr uint32_t kKeyDistanceSmoothing = 0x178d4acf;    // m_followcameravalue2
constexpr uint32_t kKeyMinDistance = 0x0e0b0b09;          // m_minimumdistance
constexpr uint32_t kKeyMaxDistance = 0xf4a74945;          // m_maximumdistance
constexpr uint32_t kKeySpeedZoom = 0xa5084f8e;            // m_followcameraflag1
constexpr uint32_t kKeySpeedForMaxDistance = 0x965b15de;  // m_followcameravalue3
constexpr uint32_t kKeyHeightTolerance = 0x450a99e8;      // m_verticaltolerance
constexpr uint32_t kKeyCameraHeight = 0x7b7b76a0;         // m_verticaloffset
constexpr uint32_t kKeyYawOffset = 0x01442fe9;            // m_angleoffset
constexpr uint32_t kKeyYawTolerance = 0x86e1169b;         // m_angletolerance
constexpr uint32_t kKeyYawSmoothing = 0x53b9c7c0;         // m_commonvaluea

constexpr float kUprightLimit = 0.2f;
constexpr float kZoomPerSixtieth = 0.02f;
constexpr float kHeightPerSixtieth = 5.0f;
constexpr float kOcclusionMargin = 30.0f;
// The segment query: the nearest hit (0x100, the shape tests' 0x1 and 0x2), up to four contacts
// of the body hit, and the triangle mask the camera's ray passes through.
constexpr uint32_t kOcclusionQuery = 0x103;
constexpr int32_t kOcclusionContacts = 4;
constexpr uint32_t kOcclusionTriangleMask = 2;

// The pad channels: {name, description, flags, range, repeat delay, repeat interval, bindings}.
constexpr uint32_t kPadChannelFlags = 4;
constexpr int kPadChannelBindings = 8;
const ControllerChannelDesc kPadChannels[] = {
    {"LeftRight", "Move camera left and right", kPadChannelFlags, kInputFullScale, 0, 0, kPadChannelBindings},
    {"MoveInOut", "Move camera in and out", kPadChannelFlags, kInputFullScale, 0, 0, kPadChannelBindings},
};
const ControllerBinding kPadBindings[] = {
    {0, 155, 153, 0}, {1, 151, 157, 0}, {0, 190, 0, 0}, {1, 191, 0, 0}, {-1, 0, 0, 0},
};

Vector3 Point(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

// The transform's rotation applied to `in` (scaled first when asked and the transform is
// scaled), then its position added.
Vector3 LocalToWorld(const Transform& t, const Vector3& in, bool withScale)
{
    Vector3 v = in;
    if (withScale && (t.flags & kTransformScaled) != 0) {
        v.x *= t.scale.x;
        v.y *= t.scale.y;
        v.z *= t.scale.z;
    }
    Vector3 out;
    bQuatRotateVector(&out, t.rotation, v);
    return Point(out.x + t.position.x, out.y + t.position.y, out.z + t.position.z);
}

// The inverse of LocalToWorld.
Vector3 WorldToLocal(const Transform& t, const Vector3& in, bool withScale)
{
    Vector3 v = Point(in.x - t.position.x, in.y - t.position.y, in.z - t.position.z);
    bVectorNegateXYZApply(t.rotation, &v);
    if (withScale && (t.flags & kTransformScaled) != 0) {
        v.x /= t.scale.x;
        v.y /= t.scale.y;
        v.z /= t.scale.z;
    }
    return Point(v.x, v.y, v.z);
}

int32_t OffsetOf(uint32_t classHash, uint32_t key)
{
    return EngineCatalogueFieldOffset(classHash, key, uint32_t(sizeof(void*)));
}

float* FloatField(CQEntityClass* instance, int32_t offset)
{
    return reinterpret_cast<float*>(instance->Attributes() + offset);
}

uint8_t* ByteField(CQEntityClass* instance, int32_t offset)
{
    return instance->Attributes() + offset;
}

bool HasSettings(CQEntityClass* instance)
{
    const FollowCameraLayout& layout = GetFollowCameraLayout();
    return instance != nullptr && layout.yawSmoothing >= 0 && instance->IsKindOf(layout.classHash);
}

// The node the target setting names, resolved from the context node.
CQWorldNode* ResolveTarget(CQEntityClass* instance, CQWorldNode* context)
{
    const auto* value = reinterpret_cast<const NodeValue*>(instance->Attributes() + GetFollowCameraLayout().target);
    CQNodeReference reference{value->nameHash, uint32_t(value->scope), kNoNodeHandle};
    std::memcpy(&reference.handle, &value->handle, sizeof reference.handle);
    return reference.Resolve(context);
}

} // namespace

const FollowCameraLayout& GetFollowCameraLayout()
{
    static const FollowCameraLayout layout = [] {
        const uint32_t hash = HashName(CQBehaviourFollowCamera::kSettingsClassName);
        FollowCameraLayout l{};
        l.classHash = hash;
        l.target = OffsetOf(hash, kKeyTarget);
        l.pivotHeight = OffsetOf(hash, kKeyPivotHeight);
        l.pivotForward = OffsetOf(hash, kKeyPivotForward);
        l.localFrame = OffsetOf(hash, kKeyLocalFrame);
        l.pivotSmoothing = OffsetOf(hash, kKeyPivotSmoothing);
        l.distanceSmoothing = OffsetOf(hash, kKeyDistanceSmoothing);
        l.minDistance = OffsetOf(hash, kKeyMinDistance);
        l.maxDistance = OffsetOf(hash, kKeyMaxDistance);
        l.speedZoom = OffsetOf(hash, kKeySpeedZoom);
        l.speedForMaxDistance = OffsetOf(hash, kKeySpeedForMaxDistance);
        l.heightTolerance = OffsetOf(hash, kKeyHeightTolerance);
        l.cameraHeight = OffsetOf(hash, kKeyCameraHeight);
        l.yawOffset = OffsetOf(hash, kKeyYawOffset);
        l.yawTolerance = OffsetOf(hash, kKeyYawTolerance);
        l.yawSmoothing = OffsetOf(hash, kKeyYawSmoothing);
        return l;
    }();
    return layout;
}

bool ReadFollowCameraSettings(CQEntityClass* instance, FollowCameraSettings* out)
{
    if (!HasSettings(instance))
        return false;
    const FollowCameraLayout& l = GetFollowCameraLayout();
    out->targetHash = reinterpret_cast<const NodeValue*>(instance->Attributes() + l.target)->nameHash;
    out->pivotHeight = *FloatField(instance, l.pivotHeight);
    out->pivotForward = *FloatField(instance, l.pivotForward);
    out->localFrame = *ByteField(instance, l.localFrame) != 0;
    out->pivotSmoothing = *FloatField(instance, l.pivotSmoothing);
    out->distanceSmoothing = *FloatField(instance, l.distanceSmoothing);
    out->minDistance = *FloatField(instance, l.minDistance);
    out->maxDistance = *FloatField(instance, l.maxDistance);
    out->speedZoom = *ByteField(instance, l.speedZoom) != 0;
    out->speedForMaxDistance = *FloatField(instance, l.speedForMaxDistance);
    out->heightTolerance = *FloatField(instance, l.heightTolerance);
    out->cameraHeight = *FloatField(instance, l.cameraHeight);
    out->yawOffset = *FloatField(instance, l.yawOffset);
    out->yawTolerance = *FloatField(instance, l.yawTolerance);
    out->yawSmoothing = *FloatField(instance, l.yawSmoothing);
    return true;
}

bool WriteFollowCameraSettings(CQEntityClass* instance, const FollowCameraSettings& s)
{
    if (!HasSettings(instance))
        return false;
    const FollowCameraLayout& l = GetFollowCameraLayout();
    *FloatField(instance, l.pivotHeight) = s.pivotHeight;
    *FloatField(instance, l.pivotForward) = s.pivotForward;
    *ByteField(instance, l.localFrame) = s.localFrame ? 1 : 0;
    *FloatField(instance, l.pivotSmoothing) = s.pivotSmoothing;
    *FloatField(instance, l.distanceSmoothing) = s.distanceSmoothing;
    *FloatField(instance, l.minDistance) = s.minDistance;
    *FloatField(instance, l.maxDistance) = s.maxDistance;
    *ByteField(instance, l.speedZoom) = s.speedZoom ? 1 : 0;
    *FloatField(instance, l.speedForMaxDistance) = s.speedForMaxDistance;
    *FloatField(instance, l.heightTolerance) = s.heightTolerance;
    *FloatField(instance, l.cameraHeight) = s.cameraHeight;
    *FloatField(instance, l.yawOffset) = s.yawOffset;
    *FloatField(instance, l.yawTolerance) = s.yawTolerance;
    *FloatField(instance, l.yawSmoothing) = s.yawSmoothing;
    return true;
}

float FollowBlend(float smoothing, float dt)
{
    return 1.0f - std::pow(1.0f - smoothing, dt);
}

CQBehaviourFollowCamera::CQBehaviourFollowCamera(CQWorldNode* owner) : CQBehaviourCamera(owner)
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

CQBehaviourFollowCamera::~CQBehaviourFollowCamera()
{
    ReleaseController();
    HoldTargetTransform(nullptr);
}

uint32_t CQBehaviourFollowCamera::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourFollowCamera::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourCamera::IsA(typeId);
}

void CQBehaviourFollowCamera::HoldTargetTransform(Transform* transform)
{
    if (transform != nullptr)
        transform->AddRef(0);
    if (targetTransform != nullptr)
        targetTransform->Release(0);
    targetTransform = transform;
}

void CQBehaviourFollowCamera::ReleaseController()
{
    if (controller != nullptr) {
        CQController* old = controller;
        controller = nullptr;
        old->Release();
    }
}

float CQBehaviourFollowCamera::ChannelShare(int channel) const
{
    const InputChannel* c = controller != nullptr ? controller->Channel(channel) : nullptr;
    if (c == nullptr || c->maximum == 0)
        return 0.0f;
    return float(c->value) / float(c->maximum);
}

int CQBehaviourFollowCamera::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourCamera::Notify(world, stage);
    if (stage != 0)
        return result;

    // A second stage-0 notice makes a fresh controller rather than leaking the first.
    ReleaseController();
    controller = static_cast<CQController*>(
        CreateRefCountedObject(HashName("CQController"), nullptr, nullptr, nullptr, nullptr));
    if (controller != nullptr)
        controller->Bind(0, int(std::size(kPadChannels)), kPadChannels, kPadBindings);

    FollowCameraSettings s;
    if (world == nullptr || !ReadFollowCameraSettings(GetEntityInstance(true), &s))
        return result;
    CQWorldNode* target = world->FindNodeByHash(s.targetHash);
    Transform* transform = target != nullptr ? target->GetTransform(0) : nullptr;
    if (transform == nullptr)
        return result;
    HoldTargetTransform(transform);

    Vector3 forward = Point(0.0f, 0.0f, s.pivotForward);
    Vector3 up = Point(0.0f, s.pivotHeight, 0.0f);
    if (s.localFrame) {
        bQuatRotateVectorInPlace(transform->rotation, &forward);
        bQuatRotateVectorInPlace(transform->rotation, &up);
    }
    const Vector3& at = transform->position;
    pivot = Point(at.x + forward.x + up.x, at.y + forward.y + up.y, at.z + forward.z + up.z);
    lastDesiredPivot = pivot;

    // The camera's own collision is marked so that the collision tests can tell it apart.
    if (SimulationObjectBase* object = node != nullptr && !node->IsNone() ? AsSimulationObject(node->SimulationObject())
                                                                          : nullptr) {
        const collNodeRef* collision = object->FirstCollisionNode();
        if (collision != nullptr && collNodeExists(*collision))
            collNodeSetFlagWords(*collision, 0, 0, kCollNodeFollowCamera, kCollNodeFollowCamera);
    }
    return result;
}

void CQBehaviourFollowCamera::Reset()
{
    CQEntityClass* instance = GetEntityInstance(true);
    FollowCameraSettings saved;
    if (!ReadFollowCameraSettings(instance, &saved)) {
        OnSectorUpdate();
        return;
    }
    FollowCameraSettings jump = saved;
    jump.pivotSmoothing = 1.0f;
    jump.distanceSmoothing = 1.0f;
    jump.yawSmoothing = 1.0f;
    jump.heightTolerance = 0.0f;
    jump.yawTolerance = 0.0f;
    jump.minDistance = jump.maxDistance = (saved.minDistance + saved.maxDistance) * 0.5f;
    WriteFollowCameraSettings(instance, jump);
    OnSectorUpdate();
    WriteFollowCameraSettings(instance, saved);
}

void CQBehaviourFollowCamera::OnSectorUpdate()
{
    if (controller != nullptr)
        controller->Update();
    if (targetTransform == nullptr)
        return;
    CQEntityClass* instance = GetEntityInstance(true);
    FollowCameraSettings s;
    if (!ReadFollowCameraSettings(instance, &s) || node == nullptr || node->IsNone())
        return;
    Transform* own = node->TransformField();
    if (own == nullptr)
        return;
    // The record the camera is moved by: the base transform of a node that has one.
    Transform* moved = node->BaseTransform() != nullptr ? node->BaseTransform() : own;

    // A target that cannot be resolved now keeps the transform held.
    CQWorldNode* target = ResolveTarget(instance, node);
    if (target != nullptr) {
        Transform* current = target->GetTransform(0);
        if (current != nullptr && current != targetTransform)
            HoldTargetTransform(current);
    }
    const Transform& t = *targetTransform;

    const float dt = timedelta;
    const float f60 = dt * 60.0f;
    const float leftRight = ChannelShare(kChannelLeftRight);
    const float moveInOut = ChannelShare(kChannelMoveInOut);

    Vector3 base, up, c, lookUp;
    Quaternion r;
    if (!s.localFrame) {
        base = t.position;
        r = t.rotation;
        bQuatAxisY(&up, r);
        c = own->position;
        lookUp = Point(0.0f, 1.0f, 0.0f);
    } else {
        base = Point(0.0f, 0.0f, 0.0f);
        r = kQuatIdentity;
        up = Point(0.0f, 1.0f, 0.0f);
        c = WorldToLocal(t, own->position, false);
        bQuatAxisY(&lookUp, t.rotation);
    }
    const bool upright = up.y > kUprightLimit;

    const Vector3 desired = Point(base.x, base.y + s.pivotHeight, base.z + s.pivotForward);
    if (s.pivotSmoothing == 1.0f) {
        pivot = desired;
    } else {
        const float k = FollowBlend(s.pivotSmoothing, dt);
        pivot = Point(pivot.x + (desired.x - pivot.x) * k, pivot.y + (desired.y - pivot.y) * k,
                      pivot.z + (desired.z - pivot.z) * k);
    }

    const float dx = c.x - pivot.x;
    const float dz = c.z - pivot.z;
    float dist = std::sqrt(dx * dx + dz * dz) * (1.0f + kZoomPerSixtieth * moveInOut * f60);

    float lo = s.minDistance;
    float hi = s.maxDistance;
    if (s.speedZoom) {
        // No speed is measured over a step of no time.
        const Vector3 moved3 = Point(desired.x - lastDesiredPivot.x, desired.y - lastDesiredPivot.y,
                                     desired.z - lastDesiredPivot.z);
        const float speed = dt > 0.0f ? bVectorLength(moved3) / dt : 0.0f;
        float share = s.speedForMaxDistance > 0.0f ? speed / s.speedForMaxDistance : 0.0f;
        if (share > 1.0f)
            share = 1.0f;
        lo = hi = s.minDistance + (s.maxDistance - s.minDistance) * share;
    }
    lastDesiredPivot = desired;

    const float kDistance = FollowBlend(s.distanceSmoothing, dt);
    if (dist > hi)
        dist += (hi - dist) * kDistance;
    else if (dist < lo)
        dist += (lo - dist) * kDistance;

    float yaw = std::atan2(dx, dz) + leftRight * dt * kPi;
    if (upright) {
        float a = 0.0f, e = 0.0f, b = 0.0f;
        bQuatToEulerAngles(r, &a, &e, &b);
        const float wanted = -(s.yawOffset * kDegreesToRadians + e);
        float diff = std::fmod(wanted - yaw, kTwoPi);
        if (diff < 0.0f)
            diff += kTwoPi;
        if (diff > kPi)
            diff -= kTwoPi;
        const float tol = s.yawTolerance * kDegreesToRadians;
        const float kYaw = s.yawSmoothing == 1.0f ? 1.0f : FollowBlend(s.yawSmoothing, dt);
        if (diff > tol)
            yaw += (diff - tol) * kYaw;
        else if (diff < -tol)
            yaw += (diff + tol) * kYaw;
    }

    const float h = pivot.y + s.cameraHeight + moveInOut * f60 * kHeightPerSixtieth;
    const float d = c.y - h;
    float y = c.y;
    if (d > s.heightTolerance)
        y = c.y - (d - s.heightTolerance) * kDistance;
    else if (d < -s.heightTolerance)
        y = c.y - (d + s.heightTolerance) * kDistance;

    const Vector3 p = Point(pivot.x + std::sin(yaw) * dist, y, pivot.z + std::cos(yaw) * dist);

    Vector3 look;
    if (!s.localFrame) {
        look = desired;
        moved->position = p;
    } else {
        look = LocalToWorld(t, desired, false);
        moved->position = LocalToWorld(t, p, true);
    }
    moved->flags |= kTransformChanged;

    // Pull in front of the first sector's geometry between the look point and the camera.
    CQMode_World* world = g_currentWorld != nullptr && (g_currentWorld->modeFlags & kModeFlagWorld) != 0
                              ? GetCurrentWorld()
                              : nullptr;
    CQSector* first = world != nullptr ? world->firstSector : nullptr;
    if (first != nullptr) {
        const Vector3 ray = Point(moved->position.x - look.x, moved->position.y - look.y, moved->position.z - look.z);
        CollContact hits[kOcclusionContacts] = {};
        SimQueryParams query;
        simInitQueryParams(&query);
        query.flags = kOcclusionQuery;
        query.maximum = kOcclusionContacts;
        query.contacts = hits;
        query.triangleMask = kOcclusionTriangleMask;
        if (first->CollideSegment(look, ray, &query, nullptr, nullptr, target) != 0) {
            const float length = bVectorLength(ray);
            const Vector3& at = hits[0].point;
            if (length > kOcclusionMargin && length * hits[0].fraction < kOcclusionMargin) {
                const float share = kOcclusionMargin / length;
                moved->position = Point(look.x + ray.x * share, look.y + ray.y * share, look.z + ray.z * share);
            } else {
                moved->position = Point(at.x, at.y, at.z);
            }
            moved->flags |= kTransformChanged;
        }
    }

    const Vector3& at = moved->position;
    if (at.x != look.x || at.y != look.y || at.z != look.z)
        moved->LookAt(look, &lookUp);
}
