#pragma once
// The dynamic light (kind 17): a directional, point or spot light on a world node, with a
// colour and an intensity that feature actions set or animate, an optional area of effect and
// the rooms it reaches through portals. It owns an entry of the world's lighting context, whose
// record is the device light it fills.

#include "engine/world/light_behaviour.h"
#include "engine/world/node_creation_record.h"
#include "engine/render/light_channels.h"

#include <cstdint>

class CQDataReader;
class PlainLightRecord;

// Light kinds; 0 is no light.
constexpr uint32_t kLightKindNone = 0;
constexpr uint32_t kLightKindDirectional = 1;
constexpr uint32_t kLightKindPoint = 2;
constexpr uint32_t kLightKindSpot = 3;

// Designer flags beyond the four the world's selection reads.
constexpr uint32_t kLightSpecularFlag = 0x4;

// Brightness of a light at full weight.
constexpr int32_t kLightFullBrightness = 256;

// What a light is made from at run time: its colour, update period, kind and parameters, the
// area-of-effect node's hash and its flags.
struct LightCreationRecord : NodeCreationRecord {
    uint8_t rgb[3] = {127, 127, 127};
    uint8_t updatePeriod = 1;
    int32_t kind = 2;
    float attenuation = 0.01f;
    float coneAngle = 90.0f;
    float falloff = 0.0f;
    float directionalParameter = 0.0f;
    float range = 0.0f;
    uint32_t areaOfEffectHash = 0;
    uint32_t flags = 0;
};

class DynamicLight : public CQBehaviourLight {
public:
    static constexpr char kClassName[] = "CQBehaviourLight";
    // A point light's radius is this over its attenuation, a spot's twice its reciprocal.
    static constexpr float kPointReach = 1.6666666f;
    static constexpr float kSpotReach = 2.0f;
    static constexpr float kLeastAttenuation = 0.0001f;
    // An unlimited directional light's radius, from the data stream.
    static constexpr float kStreamUnlimitedRange = 1e12f;
    static constexpr float kDefaultAttenuation = 0.01f;
    static constexpr float kDefaultConeAngle = 90.0f;
    static constexpr float kColourScaleOfNoLight = 1000.0f;
    // The record's specular value for designer flag 0x4.
    static constexpr float kSpecularValue = 0.96f;

    explicit DynamicLight(CQWorldNode* node);
    ~DynamicLight() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    // The same settings from the node's creation record (a LightCreationRecord), without a
    // projector; the bounds are always written.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    int Notify(CQMode_World* world, int stage) override;
    void OnAddToWorld(CQMode_World* world) override;
    void OnRemoveFromWorld(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void OnSectorUpdate() override;

    int LightReaches(const Vector3* position, CQWorldNode* node, const Frustum* volume) override;
    // The world's lighting of an object: the record filled at the set entry's weight.
    int ApplyLight(LightRecord* record, const Vector3& position, float diameter, int32_t weight) override;

    // Walks the node's room's portals for the rooms the light reaches, every update-period-th
    // call (never at period 0).
    virtual void UpdateReach();
    // Writes the colour at brightness b (0 to 256) and the light's geometry into the record.
    virtual void FillLight(LightRecord* record, int32_t brightness);
    // The colour bytes (0 to 127) the light gives at brightness b (0 to 256), as FillLight
    // writes them.
    void ColourAt(int32_t brightness, uint8_t out[3]) const;

    void SetColour(float r, float g, float b);
    void SetColourOverTime(float r, float g, float b, float time, uint8_t curve);
    void AlterColourOverTime(float r0, float g0, float b0, float r1, float g1, float b1, float time, uint8_t curve);
    void SetIntensity(float x);
    void SetIntensityOverTime(float x, float time, uint8_t curve);
    void AlterIntensityOverTime(float x0, float x1, float time, uint8_t curve);
    void SetLightGroups(uint32_t mask);
    void SetAreaOfEffect(CQWorldNode* aoe) { areaOfEffect = aoe; }

    // 1 / (max(R, G, B, 1) x intensity), or 1000 when that is 0.
    void UpdateColourScale();
    // The radius and local box the light's kind and parameters give; false for kind 0.
    bool ComputeBounds(float unlimited, float* radius, float box[6]) const;

    uint8_t outputColour[3] = {};
    uint8_t frameCounter = 0;
    // The way towards the light (its node's forward axis reversed) as a directional or spot
    // light was last filled; both shine along the forward axis.
    Vector3 direction = {0.0f, 0.0f, 1.0f, 0.0f};
    // R, G, B (0 to 255) and the intensity, with the mask of those still changing; the
    // feature actions' timed alterations drive them too.
    LightChannels channels;
    uint32_t lightKind = kLightKindNone;
    float attenuation = kDefaultAttenuation;
    float coneAngle = kDefaultConeAngle;
    float falloff = 0.0f;
    uint8_t copiedBytes[2] = {};
    uint8_t updatePeriod = 1;
    float colourScale = 1.0f;
    float directionalParameter = 0.0f;
    float directionalRange = 0.0f;
    uint32_t areaOfEffectHash = 0;
    // What the data stream asked of a shadow projector on the node.
    bool projectorWanted = false;
    float shadowBias = 0.0f;
    float shadowFar = 0.0f;
    // The light's record in a deferred render world's plain-light bucket (made at load stage 2
    // for a light with a kind; in no tree when its projector lights it), or none.
    PlainLightRecord* plainRecord = nullptr;

private:
    // Makes the light's entry and hands it to the world's lighting context when that manages
    // lights; option 4 switches it on.
    void MakeRecord(CQMode_World* world);
    void WriteBounds(float unlimited, bool always);
    void RequestUpdates();
    // The shadow projector the data asked for, with the data's bias and far distance.
    void AttachProjector();
    void ReleaseRecord();
    // The kind and its parameters from the stream; false (kind 0, one message) when a value is
    // not finite or the kind is not 1 to 3.
    bool ReadKindParameters(CQDataReader& reader, int32_t kind);
    // The kind's parameters (directional: parameter, range; point: attenuation; spot:
    // attenuation, cone angle, falloff); false as above.
    bool SetKindParameters(int32_t kind, const float values[3], const char* caller);
    static int KindParameterCount(int32_t kind);
};

// The behaviour on the node, or none.
DynamicLight* DynamicLightOf(CQWorldNode* node);

struct bdLightMatrix;
class CQGenericResource;

// The light matrix (kind 18): a baked grid of colours over a box in its node's space, bound
// to the node's room (or its sector) and sampled for the ambient colour at a point. Its grid
// is a light-matrix resource (type 13) found by name hash in the node's sector package.
class BakedLightMatrix : public CQBehaviourLightMatrix {
public:
    static constexpr char kClassName[] = "CQBehaviourLightMatrix";

    explicit BakedLightMatrix(CQWorldNode* node) : CQBehaviourLightMatrix(node) {}
    ~BakedLightMatrix() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The grid's name hash and its box; a box with an empty or non-finite axis is refused
    // (one message): the matrix then samples mid-grey, never inside.
    void ReadData(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // Registers the grid's handle with the sector's package (it binds once that package holds
    // the grid) and lets it go again.
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    int SampleColour(const Vector3& point, uint8_t* out) override;

    // The box is usable: every axis finite and wider than nothing.
    bool BoxUsable() const;
    // The grid sampled: the bound resource's, else one given directly; none before either.
    const bdLightMatrix* Grid() const;

    uint32_t gridHash = 0;
    float box[6] = {};  // minimum x, y, z, maximum x, y, z
    // The grid's handle (none without a name hash); its data is the grid once bound.
    CQGenericResource* resource = nullptr;
    // A grid given directly, for a matrix whose grid no package holds.
    const bdLightMatrix* grid = nullptr;

private:
    void Unregister();
    // A fresh handle for the grid's name hash, the previous one let go.
    void MakeHandle();
};

// The trilinear colour of the grid at a point of the box's space; 1 when the point lay inside
// the box, else 0 with the colour of the nearest point inside. A grid with a dimension of 0
// samples nothing (mid-grey, 0).
int SampleLightMatrixGrid(const bdLightMatrix& grid, const float box[6], const Vector3& local, uint8_t out[3]);
