#pragma once
// The decal system (behaviour kind 11): one dynamic vertex buffer holding decals (quads,
// triangles and free strips laid onto surfaces), each a run of vertex slots with a lifetime,
// drawn with one call as a single triangle strip. Neighbouring runs are joined by repeated
// vertices so that the strip between them is degenerate. The system ages and removes decals,
// recycles the oldest when full, keeps decals attached to moving nodes in place and turns
// facing decals towards the camera. It is also a run-time resource of type 42 so that other
// code can find it by name.

#include "engine/core/node_reference.h"
#include "engine/resources/resource.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"
#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

struct bdVertexBuffer;
struct bdTexture;
struct bdMaterial;
class CQBehaviourDecalSystem;

constexpr uint8_t kBehaviourKindDecalSystem = 11;

// System flags.
constexpr uint32_t kDecalSystemRecycle = 0x1;
constexpr uint32_t kDecalSystemScreenSpace = 0x2;

// Decal flags.
constexpr uint8_t kDecalInUse = 0x1;
constexpr uint8_t kDecalPermanent = 0x2;
constexpr uint8_t kDecalAttached = 0x4;
constexpr uint8_t kDecalFacing = 0x8;
constexpr uint8_t kDecalSkipAgeing = 0x10;
constexpr uint8_t kDecalJoined = 0x20;

// Recycling kinds: plain decals, attached ones, facing ones, any.
constexpr int kDecalRecyclePlain = 0;
constexpr int kDecalRecycleAttached = 1;
constexpr int kDecalRecycleFacing = 2;
constexpr int kDecalRecycleAny = 3;

// The vertex format whose vertices carry a tangent.
constexpr int kDecalTangentFormat = 30;
// Slot table entries are 16-bit counts: no system holds more vertices.
constexpr int kDecalMaxVertices = 32767;

struct DecalRecord {
    uint16_t firstVertex;
    uint8_t vertexCount;
    uint8_t flags;
    float lifetime;
    void* attachment;     // its attach or facing record
    DecalRecord** owner;  // the caller's pointer to the decal, nulled when the decal goes
};

struct DecalAttachRecord {
    CQCheckedNodeHandle node;
    int32_t inUse;
    alignas(16) Vector4 positions[6];  // in the node's space
    Vector4 normal;                    // the first vertex's normal, in the node's space
};

struct DecalFacingRecord {
    int32_t inUse;
    float coneCosine;
    float distance;
    // Offsets from the centre in the frame of the facing direction (its look-at rows).
    alignas(16) Vector4 positions[6];
    Vector4 centre;
    Vector4 direction;
};

// The settings a caller hands ReadEntityData, in their order.
struct DecalSystemSettings {
    int32_t vertexCapacity;
    int32_t decalCapacity;
    int32_t attachCapacity;
    int32_t facingCapacity;
    uint8_t verticesPerDecal;
    uint8_t secondCount;
    uint32_t resourceNameHash;
    uint32_t textureNameHash;
    uint32_t materialNameHash;
    float depthOffset;
    int32_t recycle;
    int32_t facingInterval;
    float facingAngleDegrees;
    float facingDistance;
    int32_t vertexFormat;
};

// The creation record of a decal system made at run time.
struct DecalSystemCreationRecord : NodeCreationRecord {
    DecalSystemSettings settings{};
};

// The bytes of the one table block: slot table, decal table, attach table, facing table.
size_t DecalTableBlockBytes(int tableSize, int vertexCapacity, int attachCapacity, int facingCapacity);

// The system's face as a resource: looks its texture and material up when bound.
class DecalSystemResource : public CQResource {
public:
    explicit DecalSystemResource(CQBehaviourDecalSystem* owner);
    int Fixup(Package* package) override;
    void Unload() override;
    CQBehaviourDecalSystem* system;
};

class CQBehaviourDecalSystem : public CQBehaviour {
public:
    static constexpr const char* kClassName = "CQBehaviourDecalSystem";
    explicit CQBehaviourDecalSystem(CQWorldNode* node);
    ~CQBehaviourDecalSystem() override;

    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;  // draws the decals

    static uint32_t GetTypeId();

    virtual int BuildBuffers();
    virtual void UpdateAttached();
    virtual void DetachAll(CQWorldNode* node);
    virtual void Attach(DecalRecord* decal, CQWorldNode* node, int identity);
    virtual void MakeFacing(DecalRecord* decal, float coneCosine, float distance);
    virtual int ComputeTangent(const DecalRecord* decal, Vector3* tangent);
    virtual DecalRecord* AddQuad(const Vector3& position, const Vector3& normal, float size, int red, int green,
                                 int blue, int alpha, float lifetime, float u1, float v1, float u0, float v0,
                                 const Vector3* up);
    virtual DecalRecord* AddTriangle(const Vector3& position, const Vector3& normal, float size, int red, int green,
                                     int blue, int alpha, float lifetime, float u0, float v1, float u1, float v0,
                                     const Vector3* up);
    virtual void MoveQuad(DecalRecord* decal, const Vector3& position, const Vector3& normal, float size,
                          const Vector3* up);
    virtual void MoveTriangle(DecalRecord* decal, const Vector3& position, const Vector3& normal, float size,
                              const Vector3* up);
    // vertices: count records of the system's vertex format.
    virtual DecalRecord* AddStrip(const void* vertices, int count, float lifetime, int minimumCount, int join);

    // Removes an in-use decal (its run, its attach or facing record, its owner's pointer).
    void RemoveDecal(DecalRecord* decal);
    // Frees the decal recycling of the kind chooses; false when none matches.
    bool Recycle(int kind);
    // The facing interval in frames: at least 1 (a message for a value below).
    void SetFacingInterval(int frames, const char* caller);
    // The range one draw covers: first vertex and count (0 without decals).
    void DrawRange(int* first, int* count) const;
    // Turns a facing decal towards the point (nothing inside its cone or beyond its distance).
    void TurnTowards(DecalRecord* decal, const Vector3& point);
    // Lock nesting over the vertex buffer; null when it cannot be locked.
    uint8_t* LockVertices();
    void UnlockVertices();
    uint8_t* VertexAt(uint8_t* base, int slot) const { return base + size_t(slot) * size_t(stride); }

    DecalSystemResource resource;
    uint32_t systemFlags = kDecalSystemRecycle;
    int16_t* slots = nullptr;
    DecalRecord* decals = nullptr;
    DecalAttachRecord* attaches = nullptr;
    DecalFacingRecord* facings = nullptr;
    void* block = nullptr;
    int32_t vertexFormat = 0;
    int32_t stride = 0;
    int32_t positionOffset = -1;
    int32_t normalOffset = -1;
    int32_t colourOffset = -1;
    int32_t texCoordOffset = -1;
    int32_t tangentOffset = -1;
    int32_t decalCount = 0;
    int32_t attachCount = 0;
    int32_t facingCount = 0;
    int32_t usedVertices = 0;
    int32_t vertexCapacity = 0;
    int32_t decalCapacity = 0;
    int32_t attachCapacity = 0;
    int32_t facingCapacity = 0;
    int32_t tableSize = 0;
    int32_t highestUsed = 0;
    int32_t lowestFree = 0;
    uint8_t verticesPerDecal = 0;
    uint8_t secondCount = 0;
    bdVertexBuffer* vertexBuffer = nullptr;
    int32_t lockCount = 0;
    uint8_t* locked = nullptr;
    uint32_t resourceNameHash = 0;
    uint32_t textureNameHash = 0;
    bdTexture* texture = nullptr;
    uint32_t materialNameHash = 0;
    bdMaterial* material = nullptr;
    float depthOffset = 0.0f;
    float smallestLifetime = 0.0f;
    DecalRecord* oldest = nullptr;
    Vector4 drawOffset = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t facingInterval = 1;
    float facingConeCosine = 1.0f;
    float facingDistance = 0.0f;

private:
    // The first slot of a fitting run of n slots, or -1.
    int AllocateRun(int n);
    void FreeRun(int first, int count);
    DecalRecord* TakeRecord(int first, int count, float lifetime);
    DecalRecord* AddRun(int n, float lifetime);
    void WriteQuad(DecalRecord* decal, const Vector3& position, const Vector3& normal, float size, const Vector3* up,
                   bool texCoords, float u1, float v1, float u0, float v0);
    void WriteTriangle(DecalRecord* decal, const Vector3& position, const Vector3& normal, float size,
                       const Vector3* up, bool texCoords, float u0, float v1, float u1, float v0);
    void WriteJoins(DecalRecord* decal, uint8_t* base);
    // The packed colour into the run's `count` vertices after its join slot.
    void WriteColours(DecalRecord* decal, uint8_t* base, int count, uint32_t colour);
    void WriteTangents(DecalRecord* decal, uint8_t* base);
    void ReleaseTables();
    void CheckCallbacks();
};
