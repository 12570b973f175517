#include "maths/transform.h"

#include "maths/euler.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

namespace {

TransformPool* gTransformPool = nullptr;
MovingTransformPool* gMovingTransformPool = nullptr;
std::atomic<uint32_t> gChangeSerial{1};

constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kUnitScale = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr Quaternion kIdentityRotation = {0.0f, 0.0f, 0.0f, 1.0f};
// Rows whose squared lengths differ from 1 by less than this in sum count as unscaled.
constexpr float kOrthonormalTolerance = 0.003f;
// A node scale this close to 1 is no scale.
constexpr float kNodeScaleTolerance = 0.001f;
// Clones are allocated at this alignment.
constexpr size_t kCloneAlignment = 4;

float RowLengthSquared(const Matrix44& m, int row)
{
    return m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2];
}

void SetRow3(Matrix44* m, const Vector3& v)
{
    m->m[3][0] = v.x;
    m->m[3][1] = v.y;
    m->m[3][2] = v.z;
    m->m[3][3] = 1.0f;
}

// 1/s, or 0 for a zero component (the axis is collapsed rather than divided by zero).
float Reciprocal(float s)
{
    return s != 0.0f ? 1.0f / s : 0.0f;
}

bool HasZeroComponent(const Vector3& s)
{
    return s.x == 0.0f || s.y == 0.0f || s.z == 0.0f;
}

// A new record of type T, constructed with args, from the given parameters.
template <typename T, typename... Args>
T* AllocateRecord(const AllocParams& params, size_t alignment, Args... args)
{
    void* block = bkAlloc(sizeof(T), &params, kAllocKindObject, alignment, nullptr, 0);
    if (!block)
        return nullptr;
    return ::new (block) T(args...);
}

} // namespace

// --- Transform ---------------------------------------------------------------------------

Transform::Transform(uint16_t initialFlags)
{
    Set(initialFlags, nullptr, nullptr);
}

void* Transform::operator new(size_t size) noexcept
{
    return bkAlloc(size, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindObject, 0, nullptr, 0);
}

void Transform::operator delete(void* block) noexcept
{
    bkFree(block, 1);
}

Transform* Transform::Set(uint16_t newFlags, const Matrix44* matrix, const Vector3* newPosition)
{
    flags = newFlags | kTransformChanged;
    if (matrix) {
        bMatrixDecompose(*matrix, &position, &scale, &rotation);
        UpdateRotatedFlag();
    } else {
        position = newPosition ? *newPosition : kOrigin;
        rotation = kIdentityRotation;
        scale = kUnitScale;
    }
    users_.store(1);
    references_.store(1);
    return this;
}

Transform* Transform::Clone(Transform* into, const AllocParams& params) const
{
    if (!into) {
        into = AllocateRecord<Transform>(params, kCloneAlignment, kTransformRotated);
        if (!into) {
            bkMessage("Transform::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    into->flags = flags;
    into->position = position;
    into->rotation = rotation;
    into->scale = scale;
    return into;
}

int Transform::ReturnToPool()
{
    return gTransformPool && gTransformPool->Free(this) ? 1 : 0;
}

int16_t Transform::AddRef(int keepUsers)
{
    if (!keepUsers)
        users_.fetch_add(1);
    return int16_t(references_.fetch_add(1) + 1);
}

int16_t Transform::Release(int keepUsers)
{
    int16_t count = references_.load();
    for (;;) {
        if (count <= 0) {
            bkMessage("Transform::Release: no references left (count %d)\n", int(count));
            return count;
        }
        const int16_t next = int16_t(count - 1);
        if (!references_.compare_exchange_weak(count, next))
            continue;
        if (next > 0) {
            if (!keepUsers)
                users_.fetch_sub(1);
            return next;
        }
        // Last reference: a pool record goes back to its pool (which keeps the zero count,
        // so a stray further release is caught); any other record is deleted.
        if (!ReturnToPool())
            delete this;
        return 0;
    }
}

Transform* Transform::Copy(const Transform& source)
{
    position = source.position;
    rotation = source.rotation;
    scale = source.scale;
    constexpr uint16_t kPoseBits = kTransformScaled | kTransformRotated;
    flags = uint16_t((flags & ~kPoseBits) | (source.flags & kPoseBits) | kTransformChanged);
    return this;
}

void Transform::SetPositionXYZ(float x, float y, float z)
{
    position = {x, y, z, 1.0f};
    flags |= kTransformChanged;
}

Vector3* Transform::Translate(const Vector3& v)
{
    position.x += v.x;
    position.y += v.y;
    position.z += v.z;
    return &position;
}

Transform* Transform::SetEulerAngles(float a, float b, float c)
{
    bQuatFromEulerAngles(&rotation, a, b, c);
    SetFlags(kTransformRotated, a != 0.0f || b != 0.0f || c != 0.0f);
    flags |= kTransformChanged;
    return this;
}

uint16_t Transform::SetScale(float x, float y, float z)
{
    if (x == 0.0f || y == 0.0f || z == 0.0f) {
        bkMessage("Transform::SetScale: zero scale (%g, %g, %g) cannot be inverted\n", x, y, z);
        return 0;
    }
    scale = {x, y, z, 1.0f};
    SetFlags(kTransformScaled, x != 1.0f || y != 1.0f || z != 1.0f);
    flags |= kTransformChanged;
    return kTransformChanged;
}

Transform* Transform::SetFromMatrix(const Matrix44& m)
{
    bool decompose = (flags & kTransformScaled) != 0;
    if (!decompose) {
        const float error = std::fabs(RowLengthSquared(m, 0) - 1.0f) + std::fabs(RowLengthSquared(m, 1) - 1.0f) +
                            std::fabs(RowLengthSquared(m, 2) - 1.0f);
        if (error < kOrthonormalTolerance) {
            bMatrixToQuat(&rotation, m);
            position = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
        } else {
            flags |= kTransformScaled;
            decompose = true;
        }
    }
    if (decompose)
        bMatrixDecompose(m, &position, &scale, &rotation);
    UpdateRotatedFlag();
    flags |= kTransformChanged;
    return this;
}

void Transform::SetFromMatrixProduct(const Matrix44& a, const Matrix44& b)
{
    Matrix44 m;
    bMatrixMultiplyAffine(&m, b, a);
    const Vector3 savedScale = scale;
    SetFromMatrix(m);
    scale = savedScale;
}

void Transform::MoveBy(const Vector3* offset, const Quaternion* turn, int aboutOrigin)
{
    const Vector3 move = offset ? *offset : Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 p = position;
    if (turn) {
        Quaternion turned;
        bQuatMultiply(&turned, rotation, *turn);
        if (aboutOrigin)
            bQuatRotateVector(&p, *turn, position);
        SetRotation(turned);
    }
    position.x = p.x + move.x;
    position.y = p.y + move.y;
    position.z = p.z + move.z;
    flags |= kTransformChanged;
}

void Transform::AimFromTo(const Vector3& from, const Vector3& to, float roll)
{
    position = from;
    bQuatFromAngles(&rotation, bVectorSub(from, to), roll);
    UpdateRotatedFlag();
    flags |= kTransformChanged;
}

void Transform::AimFrom(const Vector3& point, float roll)
{
    bQuatFromAngles(&rotation, bVectorSub(position, point), roll);
    UpdateRotatedFlag();
    flags |= kTransformChanged;
}

void Transform::LookAt(const Vector3& point, const Vector3* up)
{
    Vector3 direction;
    bVectorNormalise(&direction, bVectorSub(position, point));
    bQuatLookAt(&rotation, direction, up);
    UpdateRotatedFlag();
    flags |= kTransformChanged;
}

void Transform::GetMatrix(Matrix44* out) const
{
    const bool scaled = flags & kTransformScaled;
    const bool rotated = flags & kTransformRotated;
    if (scaled && rotated) {
        Matrix44 r;
        bQuatToMatrix(&r, rotation);
        bMatrixScaleRowsSetTranslation(out, position.x, position.y, position.z, r, scale.x, scale.y, scale.z);
    } else if (scaled) {
        bMatrixScaleTranslation(out, position, scale);
    } else if (rotated) {
        Matrix44 r;
        bQuatToMatrix(&r, rotation);
        bMatrixSetTranslation(out, position.x, position.y, position.z, r);
    } else {
        *out = kMatrixIdentity;
        SetRow3(out, position);
    }
}

void Transform::GetRigidMatrix(Matrix44* out) const
{
    if (flags & kTransformRotated) {
        Matrix44 r;
        bQuatToMatrix(&r, rotation);
        bMatrixSetTranslation(out, position.x, position.y, position.z, r);
    } else {
        *out = kMatrixIdentity;
        SetRow3(out, position);
    }
}

void Transform::GetRigidInverseMatrix(Matrix44* out) const
{
    bQuatToMatrixTransposed(out, rotation);
    const Vector3 back = {-position.x, -position.y, -position.z, 0.0f};
    Vector3 t;
    bMatrixRotateVector(&t, *out, back);
    SetRow3(out, t);
}

void Transform::GetInverseTranslationMatrix(Matrix44* out) const
{
    bMatrixTranslation(out, {-position.x, -position.y, -position.z, 1.0f});
}

void Transform::GetInverseMatrix(Matrix44* out) const
{
    const bool scaled = flags & kTransformScaled;
    const bool rotated = flags & kTransformRotated;
    if (scaled && HasZeroComponent(scale))
        bkMessage("Transform::GetInverseMatrix: zero scale (%g, %g, %g); that axis is collapsed\n", scale.x,
                  scale.y, scale.z);
    const Vector3 inverseScale = {Reciprocal(scale.x), Reciprocal(scale.y), Reciprocal(scale.z), 1.0f};
    if (scaled && rotated) {
        Matrix44 rigid;
        GetRigidInverseMatrix(&rigid);
        bMatrixScaleAxes(out, rigid, inverseScale);
    } else if (scaled) {
        *out = kMatrixIdentity;
        out->m[0][0] = inverseScale.x;
        out->m[1][1] = inverseScale.y;
        out->m[2][2] = inverseScale.z;
        SetRow3(out, {-position.x * inverseScale.x, -position.y * inverseScale.y, -position.z * inverseScale.z, 1.0f});
    } else if (rotated) {
        GetRigidInverseMatrix(out);
    } else {
        GetInverseTranslationMatrix(out);
    }
}

void Transform::GetMatrixAndInverse(Matrix44* out, Matrix44* outInverse) const
{
    GetMatrix(out);
    if (flags & kTransformScaled) {
        if (HasZeroComponent(scale))
            GetInverseMatrix(outInverse);
        else
            bMatrixInverseAffineUnchecked(outInverse, *out);
        return;
    }
    *outInverse = kMatrixIdentity;
    bMatrix3x3Transpose(outInverse, *out);
    const Vector3 translation = {out->m[3][0], out->m[3][1], out->m[3][2], 0.0f};
    Vector3 t;
    bMatrixRotateVector(&t, *outInverse, translation);
    SetRow3(outInverse, {-t.x, -t.y, -t.z, 1.0f});
}

void Transform::MultiplyRigidMatrix(Matrix44* out, const Matrix44& m) const
{
    Matrix44 rigid;
    GetRigidMatrix(&rigid);
    bMatrixMultiplyAffine(out, m, rigid);
}

void Transform::GetRigidMatrixRelativeTo(Matrix44* out, const Transform& other) const
{
    Matrix44 inverse;
    if (other.flags & kTransformRotated)
        other.GetRigidInverseMatrix(&inverse);
    else
        other.GetInverseTranslationMatrix(&inverse);
    Matrix44 rigid;
    GetRigidMatrix(&rigid);
    bMatrixMultiplyAffine(out, inverse, rigid);
}

OrientedBox* Transform::TransformBounds(OrientedBox* out, const AABox& in) const
{
    Vector3 centre = {(in.min.x + in.max.x) * 0.5f, (in.min.y + in.max.y) * 0.5f, (in.min.z + in.max.z) * 0.5f,
                      1.0f};
    Vector3 half = {in.max.x - centre.x, in.max.y - centre.y, in.max.z - centre.z, 0.0f};
    if (flags & kTransformScaled) {
        centre.x *= scale.x;
        centre.y *= scale.y;
        centre.z *= scale.z;
        half.x *= scale.x;
        half.y *= scale.y;
        half.z *= scale.z;
    }
    if (flags & kTransformRotated) {
        out->rotation = rotation;
        bQuatRotateVectorInPlace(rotation, &centre);
    } else {
        out->rotation = kIdentityRotation;
    }
    out->centre.x = centre.x + position.x;
    out->centre.y = centre.y + position.y;
    out->centre.z = centre.z + position.z;
    out->halfExtents.x = half.x;
    out->halfExtents.y = half.y;
    out->halfExtents.z = half.z;
    return out;
}

bool Transform::LocalBoxContainsPoint(const Vector3& point, const AABox& box) const
{
    Matrix44 inverse;
    GetInverseMatrix(&inverse);
    Vector3 local;
    bMatrixTransformVector4(&local, inverse, point);
    return bAABoxContainsPoint(local, box) != 0;
}

bool Transform::IsWithinDistance(const Vector3& point, float distance) const
{
    const float limit = distance * distance;
    if (flags & kTransformScaled) {
        Matrix44 inverse;
        GetInverseMatrix(&inverse);
        Vector3 local;
        bMatrixTransformVector4(&local, inverse, point);
        return bVectorLengthSquared(local) < limit;
    }
    return bVectorLengthSquared(bVectorSub(point, position)) < limit;
}

float Transform::DistanceSquared(const Vector3& point, const AABox& box) const
{
    Matrix44 inverse;
    GetInverseMatrix(&inverse);
    Vector3 p;
    bMatrixTransformVector4(&p, inverse, point);
    const float local[3] = {p.x, p.y, p.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    const float factor[3] = {scale.x, scale.y, scale.z};
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float clamped = local[axis];
        if (clamped < lo[axis])
            clamped = lo[axis];
        else if (clamped > hi[axis])
            clamped = hi[axis];
        float d = local[axis] - clamped;
        if (flags & kTransformScaled)
            d *= factor[axis];
        sum += d * d;
    }
    return sum;
}

void SetTransformPools(TransformPool* transforms, MovingTransformPool* movingTransforms)
{
    gTransformPool = transforms;
    gMovingTransformPool = movingTransforms;
}

// --- MovingTransform -----------------------------------------------------------------------

MovingTransform::MovingTransform(uint16_t initialFlags)
    : Transform(initialFlags),
      positionA(kOrigin),
      rotationA(kIdentityRotation),
      positionB(kOrigin),
      rotationB(kIdentityRotation)
{
    flags |= kTransformMoving;
}

Transform* MovingTransform::Clone(Transform* into, const AllocParams& params) const
{
    if (!into) {
        into = AllocateRecord<MovingTransform>(params, kCloneAlignment, flags);
        if (!into) {
            bkMessage("MovingTransform::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    Transform::Clone(into, params);
    auto* moving = static_cast<MovingTransform*>(into);
    moving->positionA = positionA;
    moving->rotationA = rotationA;
    moving->positionB = positionB;
    moving->rotationB = rotationB;
    return into;
}

int MovingTransform::ReturnToPool()
{
    return gMovingTransformPool && gMovingTransformPool->Free(this) ? 1 : 0;
}

// --- BlendedTransform ----------------------------------------------------------------------

BlendedTransform::BlendedTransform(Transform* sourceA, Transform* sourceB, uint16_t initialFlags)
    : Transform(initialFlags)
{
    SetSourceA(sourceA);
    SetSourceB(sourceB);
}

BlendedTransform::~BlendedTransform()
{
    SetSourceA(nullptr);
    SetSourceB(nullptr);
}

Transform* BlendedTransform::Clone(Transform* into, const AllocParams& params) const
{
    if (!into) {
        into = AllocateRecord<BlendedTransform>(params, 0, nullptr, nullptr, kTransformRotated);
        if (!into) {
            bkMessage("BlendedTransform::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    Transform::Clone(into, params);
    auto* blended = static_cast<BlendedTransform*>(into);
    blended->SetSourceA(sourceA_);
    blended->SetSourceB(sourceB_);
    blended->roll = roll;
    return into;
}

void BlendedTransform::SetSourceA(Transform* source)
{
    // Hold the new source before letting go of the old, in case they are the same.
    if (source)
        source->AddRef(0);
    if (sourceA_)
        sourceA_->Release(0);
    sourceA_ = source;
}

void BlendedTransform::SetSourceB(Transform* source)
{
    if (source)
        source->AddRef(0);
    if (sourceB_)
        sourceB_->Release(0);
    sourceB_ = source;
}

void BlendedTransform::Update()
{
    if (!sourceB_) {
        bkMessage("BlendedTransform::Update: no target source\n");
        return;
    }
    if (sourceA_ == sourceB_)
        Copy(*sourceB_);
    else if (sourceA_)
        AimFromTo(sourceA_->position, sourceB_->position, roll);
    else
        AimFrom(sourceB_->position, roll);
}

// --- AttachedTransform ---------------------------------------------------------------------

uint32_t bTakeChangeSerial()
{
    return gChangeSerial.fetch_add(1);
}

AttachedTransform::AttachedTransform(ActorPoseSource* actor, uint32_t partHash, uint16_t initialFlags)
    : Transform(initialFlags), cachedSerial_(bTakeChangeSerial())
{
    Init(actor, partHash, initialFlags);
}

AttachedTransform::~AttachedTransform()
{
    Attach(nullptr, 0);
}

void AttachedTransform::Init(ActorPoseSource* actor, uint32_t partHash, uint16_t initialFlags)
{
    // Drop anything held from an earlier attachment before the fields are cleared.
    Attach(nullptr, 0);
    Set(initialFlags, nullptr, nullptr);
    actor_ = nullptr;
    held_ = nullptr;
    cachedNode_ = nullptr;
    partHash_ = 0;
    Attach(actor, partHash);
}

void AttachedTransform::Attach(ActorPoseSource* actor, uint32_t partHash)
{
    partHash_ = partHash;
    cachedNode_ = nullptr;
    if (actor_ && actor_ == actor)
        return;
    if (actor_) {
        if (held_)
            held_->Release(0);
        held_ = nullptr;
    }
    actor_ = actor;
    if (actor_) {
        held_ = actor_->GetTransform();
        if (held_)
            held_->AddRef(0);
    }
}

void AttachedTransform::Update()
{
    if (!actor_)
        return;
    Transform* current = actor_->GetTransform();
    if (current != held_) {
        if (current)
            current->AddRef(0);
        if (held_)
            held_->Release(0);
        held_ = current;
    }
    if (!held_)
        return;
    Matrix44 actorMatrix;
    held_->GetMatrix(&actorMatrix);
    if (actor_->GetChangeSerial() != cachedSerial_) {
        cachedSerial_ = actor_->GetChangeSerial();
        cachedNode_ = nullptr;
    }
    if (actor_->HasModel() && !cachedNode_)
        cachedNode_ = actor_->FindNode(partHash_);
    if (cachedNode_) {
        if (!actor_->IsPoseCurrent())
            actor_->UpdatePose();
        Matrix44 m;
        bTransformPointQuatPos(&m, actorMatrix, cachedNode_->matrix, cachedNode_->scale);
        SetFromMatrix(m);
    } else if (partHash_ == 0) {
        Copy(*held_);
    }
}

int GetActorPartMatrix(ActorPoseSource* actor, const ActorNodePose** node, uint32_t partHash, uint32_t* serial,
                       Matrix44* out)
{
    if (*serial != actor->GetChangeSerial()) {
        *serial = actor->GetChangeSerial();
        *node = nullptr;
    }
    if (!*node && actor->HasModel())
        *node = actor->FindNode(partHash);
    Transform* transform = actor->GetTransform();
    Matrix44 actorMatrix;
    transform->GetMatrix(&actorMatrix);
    int scaled = transform->flags & kTransformScaled;
    if (!*node) {
        *out = actorMatrix;
        return scaled;
    }
    if (!actor->IsPoseCurrent())
        actor->UpdatePose();
    bTransformPointQuatPos(out, actorMatrix, (*node)->matrix, (*node)->scale);
    const Vector3& s = (*node)->scale;
    if (std::fabs(s.x - 1.0f) > kNodeScaleTolerance || std::fabs(s.y - 1.0f) > kNodeScaleTolerance ||
        std::fabs(s.z - 1.0f) > kNodeScaleTolerance)
        scaled |= 1;
    return scaled;
}

void MovingTransform::Integrate(float k, Transform* target)
{
    Transform* x = target != nullptr ? target : this;
    const bool always = (flags & kMovingIntegrateAlways) != 0;
    const bool hold = (flags & kMovingHoldPosition) != 0;
    if (!always && hold)
        return;
    if (!hold) {
        const float half = k * k * 0.5f;
        x->position.x += positionA.x * k + rotationA.x * half;
        x->position.y += positionA.y * k + rotationA.y * half;
        x->position.z += positionA.z * k + rotationA.z * half;
        positionA.x += rotationA.x * k;
        positionA.y += rotationA.y * k;
        positionA.z += rotationA.z * k;
    }
    if (always && !(flags & kMovingIgnoreOffset)) {
        x->position.x += positionB.x;
        x->position.y += positionB.y;
        x->position.z += positionB.z;
    }
    x->flags |= kTransformChanged;
    if (always && !(flags & kMovingNoSpin)) {
        Quaternion turned;
        bQuatMultiply(&turned, x->rotation, rotationB);
        bQuatNormalise(&turned, turned);
        x->SetRotation(turned);
    }
}
