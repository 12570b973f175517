#pragma once
// The engine's shared, reference-counted pose: a position, a rotation and a per-axis scale,
// with flag bits saying which of them are not identity so that matrices are built and
// inverted along the cheapest path. World nodes, cameras, actors and behaviours share
// transforms; the world keeps them in the paged pools "Transform" and "MovingTransform" and
// gets them back when the last reference goes.
//
// Derived kinds compute their pose from other objects each frame: AttachedTransform
// follows a node of an animated actor, BlendedTransform stands at one source aimed at a
// second, MovingTransform carries two further position and rotation pairs.
//
// Reference counts may be moved from any thread; the pose belongs to its owner's thread.

#include "maths/box.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/memory/small_paged_pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Flag bits.
constexpr uint16_t kTransformScaled = 0x1;    // scale is not (1, 1, 1)
constexpr uint16_t kTransformRotated = 0x2;   // rotation is not the identity
constexpr uint16_t kTransformMoving = 0x8;    // the record is a MovingTransform
constexpr uint16_t kTransformSpline = 0x400;  // the record follows a spline
constexpr uint16_t kTransformChanged = 0x800; // raised by the setters

class Transform {
public:
    // Set(flags, null, null).
    explicit Transform(uint16_t flags);
    virtual ~Transform() = default;
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    // A plain Transform with this pose and flag word, in `into` or in a new record; null
    // (reported) when the new record cannot be allocated.
    virtual Transform* Clone(Transform* into, const AllocParams& params) const;
    // Gives a pool record back to its pool: 1 when the pool owned it.
    virtual int ReturnToPool();

    // Records that are not pool entries come from the memory manager; null on failure.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // With a matrix: decomposed into the pose (the scaled bit stays as given). Otherwise the
    // position given (or the origin) with identity rotation and unit scale. Counts become 1.
    Transform* Set(uint16_t flags, const Matrix44* matrix, const Vector3* position);

    // keepUsers 0: the user count moves with the reference count.
    int16_t AddRef(int keepUsers);
    // The last release returns a pool record to its pool or deletes the record. A release
    // of a record with no references left is reported and changes nothing.
    int16_t Release(int keepUsers);
    int16_t ReferenceCount() const { return references_.load(); }
    uint16_t UserCount() const { return users_.load(); }

    // Copies the pose and the scaled and rotated bits.
    Transform* Copy(const Transform& source);
    // The setters below are inline: the frame's synchronisation calls them for every awake body.
    void SetFlags(uint16_t bits, int on) { flags = on ? uint16_t(flags | bits) : uint16_t(flags & ~bits); }
    void UpdateRotatedFlag()
    {
        SetFlags(kTransformRotated, rotation.x != 0.0f || rotation.y != 0.0f || rotation.z != 0.0f);
    }

    uint16_t SetPosition(const Vector3& v)
    {
        position.x = v.x;
        position.y = v.y;
        position.z = v.z;
        flags |= kTransformChanged;
        return kTransformChanged;
    }
    void SetPositionXYZ(float x, float y, float z);
    // Moves the position without marking the transform changed.
    Vector3* Translate(const Vector3& v);
    uint16_t SetRotation(const Quaternion& q)
    {
        rotation = q;
        UpdateRotatedFlag();
        flags |= kTransformChanged;
        return kTransformChanged;
    }
    // The rotated bit follows the angles (any non-zero angle sets it).
    Transform* SetEulerAngles(float a, float b, float c);
    // A zero component would make the transform impossible to invert: it is reported and
    // the scale is left as it was (result 0).
    uint16_t SetScale(float x, float y, float z);
    // A nearly orthonormal matrix leaves an unscaled transform unscaled; otherwise the
    // scaled bit is set and the matrix decomposed. The scaled bit is never cleared here.
    Transform* SetFromMatrix(const Matrix44& m);
    // a applied first, then b; the scale vector is kept.
    void SetFromMatrixProduct(const Matrix44& a, const Matrix44& b);
    // Turns by rotation (about the origin when asked, carrying the position) and moves by
    // offset; either may be null.
    void MoveBy(const Vector3* offset, const Quaternion* rotation, int aboutOrigin);
    // Stands at from, row 2 of the matrix pointing at to (with roll 0).
    void AimFromTo(const Vector3& from, const Vector3& to, float roll);
    // Row 2 pointing at point; position unchanged.
    void AimFrom(const Vector3& point, float roll);
    void LookAt(const Vector3& point, const Vector3* up);

    void GetMatrix(Matrix44* out) const;
    // Scale ignored.
    void GetRigidMatrix(Matrix44* out) const;
    // Uses the rotation whatever the rotated bit says.
    void GetRigidInverseMatrix(Matrix44* out) const;
    void GetInverseTranslationMatrix(Matrix44* out) const;
    // A zero scale component (only reachable through a degenerate matrix) is reported and
    // its axis collapsed instead of divided by.
    void GetInverseMatrix(Matrix44* out) const;
    void GetMatrixAndInverse(Matrix44* out, Matrix44* outInverse) const;
    // The rigid matrix applied first, then m.
    void MultiplyRigidMatrix(Matrix44* out, const Matrix44& m) const;
    // This rigid matrix followed by the inverse of other's.
    void GetRigidMatrixRelativeTo(Matrix44* out, const Transform& other) const;
    // The local box as an oriented box in the parent's space (fourth floats not written).
    OrientedBox* TransformBounds(OrientedBox* out, const AABox& in) const;
    // Strictly inside the local box.
    bool LocalBoxContainsPoint(const Vector3& point, const AABox& box) const;
    // Closer than distance (in local units when scaled); equality is outside.
    bool IsWithinDistance(const Vector3& point, float distance) const;
    // Squared distance from point to the local box, scaled back to world units.
    float DistanceSquared(const Vector3& point, const AABox& box) const;

    uint16_t flags;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;

private:
    std::atomic<uint16_t> users_{1};
    std::atomic<int16_t> references_{1};
};

// The world's pools. The "Transform" pool constructs its entries as Transform(0x2).
class MovingTransform;
using TransformPool = bkSmallPagedPool<bkSmallPoolObjects<Transform>>;
using MovingTransformPool = bkSmallPagedPool<bkSmallPoolObjects<MovingTransform>>;
// The world's node data pools register theirs here; null withdraws them.
void SetTransformPools(TransformPool* transforms, MovingTransformPool* movingTransforms);

// Motion bits of a MovingTransform.
constexpr uint16_t kMovingIntegrateAlways = 0x4;   // integrate even when its node is static
constexpr uint16_t kMovingSkipNextCopy = 0x10;     // the next copy from the base is skipped
constexpr uint16_t kMovingHoldPosition = 0x200;    // no velocity step
constexpr uint16_t kMovingIgnoreOffset = 0x1000;
constexpr uint16_t kMovingNoSpin = 0x2000;

// A transform in motion. positionA is the velocity (units per 60th of a second), rotationA
// the acceleration (its x, y, z, per 60th of a second squared), positionB an offset added
// once per step and rotationB a spin that turns the rotation once per step.
class MovingTransform : public Transform {
public:
    // Set(flags) with the moving bit added.
    explicit MovingTransform(uint16_t flags);

    // One motion step of k 60ths of a second, written into target (or into this transform):
    // position += velocity k + acceleration k^2 / 2, velocity += acceleration k; with
    // kMovingIntegrateAlways also the offset and the spin.
    void Integrate(float k, Transform* target);

    // A MovingTransform (in `into`, which must be one, or new); null when it cannot be
    // allocated.
    Transform* Clone(Transform* into, const AllocParams& params) const override;
    int ReturnToPool() override;

    Vector3 positionA;
    Quaternion rotationA;
    Vector3 positionB;
    Quaternion rotationB;
};

// Stands at source A aimed at source B, with a roll. Both sources are held referenced.
class BlendedTransform : public Transform {
public:
    BlendedTransform(Transform* sourceA, Transform* sourceB, uint16_t flags);
    ~BlendedTransform() override;

    // A BlendedTransform (in `into`, which must be one, or new) with the same sources and
    // roll; null when it cannot be allocated.
    Transform* Clone(Transform* into, const AllocParams& params) const override;

    void SetSourceA(Transform* source);
    void SetSourceB(Transform* source);
    Transform* SourceA() const { return sourceA_; }
    Transform* SourceB() const { return sourceB_; }

    // Source B must be set.
    void Update();

    float roll = 0.0f;

private:
    Transform* sourceA_ = nullptr;
    Transform* sourceB_ = nullptr;
};

// What a follower reads of one node of an animated actor: its name key, matrix and scale.
struct ActorNodePose {
    uint32_t nameKey;
    Matrix44 matrix;
    Vector3 scale;
};

// What a transform that follows an actor reads of it; the actor instance provides it.
class ActorPoseSource {
public:
    // The actor's current transform (it may replace it at any time).
    virtual Transform* GetTransform() = 0;
    // Taken from bTakeChangeSerial whenever the actor's node layout changes.
    virtual uint32_t GetChangeSerial() const = 0;
    virtual bool HasModel() const = 0;
    // The first node of the model whose name key is key, or null.
    virtual const ActorNodePose* FindNode(uint32_t key) const = 0;
    // Pose and node matrices are up to date for this frame.
    virtual bool IsPoseCurrent() const = 0;
    virtual void UpdatePose() = 0;

protected:
    ~ActorPoseSource() = default;
};

// The next number of the process-wide change serial (the first is 1).
uint32_t bTakeChangeSerial();

// Follows a named node of an actor (part hash 0: the actor itself).
class AttachedTransform : public Transform {
public:
    AttachedTransform(ActorPoseSource* actor, uint32_t partHash, uint16_t flags);
    ~AttachedTransform() override;

    void Init(ActorPoseSource* actor, uint32_t partHash, uint16_t flags);
    void Attach(ActorPoseSource* actor, uint32_t partHash);
    // A node the model lacks leaves the pose as it was.
    void Update();

    ActorPoseSource* Actor() const { return actor_; }
    Transform* HeldTransform() const { return held_; }

private:
    ActorPoseSource* actor_ = nullptr;
    Transform* held_ = nullptr;
    uint32_t cachedSerial_ = 0;
    const ActorNodePose* cachedNode_ = nullptr;
    uint32_t partHash_ = 0;
};

// The stateless form of AttachedTransform::Update for world nodes attached to an actor's
// node: writes the node's world matrix (or the actor's) and returns non-zero when it
// carries a scale.
int GetActorPartMatrix(ActorPoseSource* actor, const ActorNodePose** node, uint32_t partHash, uint32_t* serial,
                       Matrix44* out);
