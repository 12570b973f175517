#pragma once
// The ribbon that follows a node: the node's position is sampled into a ring of timed samples,
// samples expire after a lifetime, and a camera-facing triangle list is rebuilt from them whose
// colour and width change with each sample's age. The player's own trail derives from it.

#include "engine/effects/single_trail.h"
#include "engine/registry/value_layout.h"
#include "game/world/game_behaviours.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQEntityClass;
struct bdIndexBuffer;
struct bdMaterialInstance;
struct bdVertexBuffer;

constexpr int32_t kTrailSamples = 512;
constexpr int32_t kTrailVertices = 2 * kTrailSamples;
constexpr int32_t kTrailIndices = 6 * (kTrailSamples - 1);
constexpr int32_t kTrailColourKeys = 6;
constexpr int32_t kTrailWidthKeys = 4;
constexpr int32_t kTrailBufferPairs = 3;

struct CTrailSample {
    float time;
    Vector3 position;
    int32_t broken;  // the ribbon is not joined from this sample to the next
};

// The "Trail" record's fields, each where the record keeps it, so that what the player's trail
// writes at run time is what the ribbon reads. A field the record lacks lives in `spare`.
struct TrailFields {
    AssetValue* material;
    AssetValue* texture;
    float* lifeTime;
    uint8_t* autoDestruct;
    uint8_t* emit;
    float* emitTime;
    float* uvLengthScale;
    float* alphaFactor;
    uint8_t* colourCount;
    uint8_t (*colours[kTrailColourKeys])[4];
    uint8_t* sizeCount;
    float* sizes[kTrailWidthKeys];
    uint32_t* rebuildDistance;
    float* rebuildTime;
    float* minDistance;
    float* maxDistance;
    float* maxAngle;

    // The keys the walk may read: the record's count, clamped to the keys it has.
    int32_t ColourKeys() const;
    int32_t WidthKeys() const;
};

// What a missing field reads as.
struct TrailSpareFields {
    AssetValue material = {0, nullptr, 0};
    AssetValue texture = {0, nullptr, 0};
    float lifeTime = 1.0f;
    uint8_t autoDestruct = 0;
    uint8_t emit = 1;
    float emitTime = 0.0f;
    float uvLengthScale = 1.0f;
    float alphaFactor = 1.0f;
    uint8_t colourCount = 0;
    uint8_t colours[kTrailColourKeys][4] = {};
    uint8_t sizeCount = 0;
    float sizes[kTrailWidthKeys] = {};
    uint32_t rebuildDistance = 0;
    float rebuildTime = 0.0f;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float maxAngle = 180.0f;
};

// Resolves the record's fields (a null record: all spare). A count above the keys the record
// has is reported once per record.
TrailFields ResolveTrailFields(CQEntityClass* record, TrailSpareFields* spare);

// The ring of samples and the ribbon built from it; no device.
class TrailRibbon {
public:
    // The sample `i` steps from the oldest (0 the oldest).
    CTrailSample& FromOldest(int32_t i);
    const CTrailSample& FromOldest(int32_t i) const;
    CTrailSample& Newest() { return FromOldest(count - 1); }

    // One frame's sampling of the emission point.
    void Sample(const Vector3& p, float now, const TrailFields& f);
    // Emission stopped: the ribbon is not joined from the newest sample on.
    void MarkBreak();
    // Drops samples from the oldest end while their age is at least the lifetime.
    void Expire(float now, float lifeTime);
    // Writes the vertices and indices seen along `cameraForward` (unit).
    void Rebuild(float now, const Vector3& cameraForward, const TrailFields& f);
    void Clear() { count = 0; }

    CTrailSample samples[kTrailSamples] = {};
    int32_t head = 0;   // the next sample written
    int32_t count = 0;
    TrailVertex vertices[kTrailVertices] = {};
    int32_t vertexCount = 0;
    uint16_t indices[kTrailIndices] = {};
    int32_t indexCount = 0;
    Vector3 lastEmitted = {0.0f, 0.0f, 0.0f, 1.0f};
    float totalLength = 0.0f;
    float lengthUnit = 128.0f;  // texture mode 2's unit
    int32_t textureMode = 0;

private:
    void AddSample(const Vector3& p, float now);
    float TurnAngle() const;
};

class CTrail : public CWendralProp {
public:
    static constexpr char kClassName[] = "CTrail";

    explicit CTrail(CQWorldNode* node);
    ~CTrail() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    int Notify(CQMode_World* world, int stage) override;
    void OnStageReset(int stage) override;
    void OnSectorRefresh() override;
    void SubmitRender() override;
    int CullTest(void* view, int a, int b) override;
    virtual void BeginMaterialPass(bdMaterialInstance* instance);

    // No samples, and the next frame rebuilds.
    void Clear();
    // The frame's sampling, expiry and rebuild at the game time.
    void Update(float now, float dt);

    TrailFields fields = {};
    TrailSpareFields spare;
    TrailRibbon* ribbon = nullptr;
    Vector4 projectedEnds[2] = {};
    float lastRebuildTime = -3.4028235e38f;
    uint8_t wasEmitting = 0;
    uint8_t forceRebuild = 1;
    uint8_t rebuilt = 0;
    Matrix44 drawMatrix = {};
    bdVertexBuffer* vertexBuffers[kTrailBufferPairs] = {};
    bdIndexBuffer* indexBuffers[kTrailBufferPairs] = {};
    int32_t pairInUse = 0;
    int32_t pairIndexCount = 0;
    bdMaterialInstance* materialInstance = nullptr;
    CQWorldNode* followed = nullptr;

protected:
    void ReleaseDrawing();
};
