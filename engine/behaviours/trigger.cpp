#include "engine/behaviours/trigger.h"

#include "engine/core/world_hooks.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/segment.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>

namespace {

// The plane's normal axis is this local axis (matrix column).
int NormalColumn(int32_t axis)
{
    switch (axis) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 0;
    default:
        return -1;
    }
}

bool InverseWorld(const CQWorldNode* node, Matrix44* out)
{
    if (node == nullptr || node->IsNone())
        return false;
    Transform* transform = node->TransformField();
    if (transform == nullptr)
        return false;
    transform->GetInverseMatrix(out);
    return true;
}

} // namespace

uint32_t CQBehaviourTrigger::GetTypeId()
{
    static const uint32_t id = HashName("CQBehaviourTrigger");
    return id;
}

bool CQBehaviourTrigger::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourTrigger::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target != nullptr && target->IsA(GetTypeId()))
        static_cast<CQBehaviourTrigger*>(target)->shape = shape;
}

void CQBehaviourTrigger::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
}

bool CQBehaviourTrigger::LocalPoint(const float point[4], float out[3]) const
{
    Matrix44 inverse;
    if (!InverseWorld(node, &inverse))
        return false;
    Vector4 local;
    bMatrixTransformVector4(&local, inverse, Vector4{point[0], point[1], point[2], 1.0f});
    out[0] = local.x;
    out[1] = local.y;
    out[2] = local.z;
    return true;
}

// ---- beam ----

uint32_t CQBehaviourTriggerBeam::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTriggerBeam::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourTrigger::IsA(typeId);
}

void CQBehaviourTriggerBeam::ReadData(CQMode_World* world)
{
    if (world == nullptr)
        return;
    CQDataReader& r = world->reader;
    end[0] = r.ReadFloat();
    end[1] = r.ReadFloat();
    end[2] = r.ReadFloat();
    end[3] = 1.0f;
    radius = r.ReadFloat();
}

void CQBehaviourTriggerBeam::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                    const AllocParams* params)
{
    CQBehaviourTrigger::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourTriggerBeam*>(target);
    for (int i = 0; i < 4; ++i)
        copy->end[i] = end[i];
    copy->radius = radius;
}

void CQBehaviourTriggerBeam::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviourTrigger::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* values = static_cast<const TriggerCreationRecord*>(record);
    for (int i = 0; i < 4; ++i)
        end[i] = values->end[i];
    radius = values->radius;
}

bool CQBehaviourTriggerBeam::IsInside(const float point[4])
{
    float p[3];
    if (!LocalPoint(point, p))
        return false;
    const Vector3 local{p[0], p[1], p[2], 1.0f};
    const Vector3 origin{0.0f, 0.0f, 0.0f, 1.0f};
    const Vector3 tip{end[0], end[1], end[2], 1.0f};
    const float length = std::sqrt(end[0] * end[0] + end[1] * end[1] + end[2] * end[2]);
    float distance;
    if (length < kZeroLengthThreshold)
        distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    else
        distance = bPointSegmentDistance(origin, tip, local, nullptr);
    return distance < radius;
}

// ---- box ----

uint32_t CQBehaviourTriggerBox::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTriggerBox::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourTrigger::IsA(typeId);
}

void CQBehaviourTriggerBox::ReadData(CQMode_World* world)
{
    if (world == nullptr)
        return;
    CQDataReader& r = world->reader;
    for (int i = 0; i < 3; ++i)
        minimum[i] = r.ReadFloat();
    for (int i = 0; i < 3; ++i)
        maximum[i] = r.ReadFloat();
}

void CQBehaviourTriggerBox::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                   const AllocParams* params)
{
    CQBehaviourTrigger::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourTriggerBox*>(target);
    for (int i = 0; i < 3; ++i) {
        copy->minimum[i] = minimum[i];
        copy->maximum[i] = maximum[i];
    }
}

void CQBehaviourTriggerBox::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviourTrigger::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* values = static_cast<const TriggerCreationRecord*>(record);
    for (int i = 0; i < 4; ++i) {
        minimum[i] = values->boxMin[i];
        maximum[i] = values->boxMax[i];
    }
}

bool CQBehaviourTriggerBox::IsInside(const float point[4])
{
    float p[3];
    if (!LocalPoint(point, p))
        return false;
    const AABox box{{minimum[0], minimum[1], minimum[2], 1.0f}, {maximum[0], maximum[1], maximum[2], 1.0f}};
    return bAABoxContainsPoint(Vector3{p[0], p[1], p[2], 1.0f}, box) != 0;
}

// ---- plane ----

CQBehaviourTriggerPlane::CQBehaviourTriggerPlane(CQWorldNode* owner) : CQBehaviourTrigger(owner, kTriggerPlane)
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

CQBehaviourTriggerPlane::~CQBehaviourTriggerPlane()
{
    DropPlane();
}

uint32_t CQBehaviourTriggerPlane::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTriggerPlane::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourTrigger::IsA(typeId);
}

void CQBehaviourTriggerPlane::DropPlane()
{
    if (plane != nullptr)
        bkFree(plane, 1);
    plane = nullptr;
}

void CQBehaviourTriggerPlane::BuildPlane()
{
    DropPlane();
    if (node == nullptr || node->IsNone() || (node->Flags() & kNodeStatic) == 0)
        return;
    const int column = NormalColumn(axis);
    Matrix44 inverse;
    if (column < 0 || !InverseWorld(node, &inverse))
        return;
    plane = static_cast<float*>(bkAlloc(4 * sizeof(float), nullptr, 0, 16, __FILE__, __LINE__));
    if (plane == nullptr)
        return;
    for (int row = 0; row < 4; ++row)
        plane[row] = inverse.m[row][column];
}

void CQBehaviourTriggerPlane::ReadData(CQMode_World* world)
{
    if (world == nullptr)
        return;
    CQDataReader& r = world->reader;
    width = r.ReadFloat();
    height = r.ReadFloat();
    axis = r.ReadInt();
    BuildPlane();
}

void CQBehaviourTriggerPlane::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                     const AllocParams* params)
{
    CQBehaviourTrigger::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourTriggerPlane*>(target);
    copy->width = width;
    copy->height = height;
    copy->axis = axis;
    if (plane != nullptr && copy->plane != nullptr)
        for (int i = 0; i < 4; ++i)
            copy->plane[i] = plane[i];
}

void CQBehaviourTriggerPlane::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviourTrigger::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* values = static_cast<const TriggerCreationRecord*>(record);
    width = values->width;
    height = values->height;
    axis = values->axis;
    BuildPlane();
}

float CQBehaviourTriggerPlane::SignedDistance(const float point[4], const Matrix44* inverseWorld)
{
    if (plane != nullptr)
        return plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2] + plane[3];
    const int column = NormalColumn(axis);
    if (column < 0)
        return 0.0f;
    Matrix44 own;
    if (inverseWorld == nullptr) {
        if (!InverseWorld(node, &own))
            return 0.0f;
        inverseWorld = &own;
    }
    const Matrix44& m = *inverseWorld;
    return point[0] * m.m[0][column] + point[1] * m.m[1][column] + point[2] * m.m[2][column] + m.m[3][column];
}

bool CQBehaviourTriggerPlane::IsInside(const float point[4])
{
    return SignedDistance(point, nullptr) <= 0.0f;
}

// ---- sphere ----

uint32_t CQBehaviourTriggerSphere::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTriggerSphere::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourTrigger::IsA(typeId);
}

void CQBehaviourTriggerSphere::ReadData(CQMode_World* world)
{
    if (world != nullptr)
        radius = world->reader.ReadFloat();
}

void CQBehaviourTriggerSphere::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                      const AllocParams* params)
{
    CQBehaviourTrigger::CopyTo(target, sector, targetNode, params);
    if (target != nullptr && target->IsA(GetTypeId()))
        static_cast<CQBehaviourTriggerSphere*>(target)->radius = radius;
}

void CQBehaviourTriggerSphere::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviourTrigger::ReadEntityData(record, flag);
    if (record != nullptr)
        radius = static_cast<const TriggerCreationRecord*>(record)->radius;
}

bool CQBehaviourTriggerSphere::GetLocalBounds(float* box, float* outRadius)
{
    const float r = radius;
    const float corners[8] = {-r, -r, -r, 1.0f, r, r, r, 1.0f};
    for (int i = 0; i < 8; ++i)
        box[i] = corners[i];
    *outRadius = r;
    return true;
}

bool CQBehaviourTriggerSphere::IsInside(const float point[4])
{
    float p[3];
    if (!LocalPoint(point, p))
        return false;
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) < radius;
}
