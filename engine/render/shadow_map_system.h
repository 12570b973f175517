#pragma once
// The shadow-map system a render world builds when its options ask for shadow maps: a pool of
// square targets, a number of streams (each a render view with one context and a caster
// collection of its own) and, every frame, the projectors gathered from the light lists. The
// projectors claim atlas slots in the pool's targets; every live light of an enabled projector
// then gets the next free stream, which clears the light's slot and draws the casters its
// frustum sees, and the technique's filter records what it adds for that light.

#include "engine/render/render_collection.h"
#include "engine/render/render_command.h"
#include "engine/render/render_view.h"
#include "engine/render/shadow_map_slots.h"
#include "engine/render/spatial_tree.h"
#include "maths/frustum.h"
#include "maths/maths_types.h"
#include "maths/quaternion.h"

#include <cstdint>

class CQMode_World;
struct MeshPartSet;
struct bdRenderTarget;

// A light of a projector as the system reads it: the plane the casters' distances are measured
// from, the light's matrices, the two values whose order makes its shadow live, near and far,
// and the slot it claimed.
struct ShadowLightRecord {
    ReferencePlane reference{};
    Matrix44 view;
    Matrix44 projection;
    Matrix44 viewProjection;
    float liveBelow = 0.0f;  // live while this is below `liveLimit`
    float liveLimit = 0.0f;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    ShadowSlot slot;

    bool Live() const { return liveBelow < liveLimit; }
};

// A part's caster draw data: its draw list (draw_list_builder.h) and the object-matrix command
// its owner keeps up to date.
struct ShadowCasterDraw {
    void* drawList = nullptr;
    RenderCommand* matrixCommand = nullptr;
};

// What a shadow-casting part puts in its room's tree (bucket 0): its draw data, the shared
// culling-off override or none, and its tree item. Making or copying an entry with the
// override takes a reference on it; destroying one drops it, and the last one frees it.
class ShadowCasterEntry {
public:
    ShadowCasterEntry() = default;
    ShadowCasterEntry(const ShadowCasterDraw* drawData, bool cullingOff);
    ShadowCasterEntry(const ShadowCasterEntry& other);
    ShadowCasterEntry& operator=(const ShadowCasterEntry& other);
    ~ShadowCasterEntry();

    const ShadowCasterDraw* draw = nullptr;
    const RenderCommand* overrideList = nullptr;
    SpatialTreeItem* item = nullptr;

    // The override's holders and the override itself (null while nobody holds it).
    static uint32_t OverrideReferences();
    static const RenderCommand* SharedOverride();

private:
    static const RenderCommand* Acquire();
    static void Drop();
};

struct ShadowMapTargetPool;
class ShadowMapSystem;

class ShadowProjector {
public:
    virtual ~ShadowProjector() = default;
    // Claims a pool entry and slots for the live lights (lights without room stay at level 3).
    virtual void Allocate(ShadowMapTargetPool* pool, ShadowMapSystem* system) = 0;
    // Called after each light's casters are recorded, before the filter.
    virtual void LightRecorded(uint32_t /*light*/, RenderContext* /*context*/) {}

    // Returns the live lights' cells to the assigned entry, resets their slots, forgets the entry
    // and clears the enabled byte.
    void ReleaseSlots(ShadowMapTargetPool* pool);

    uint8_t enabled = 0;
    uint8_t drawWithMaterials = 0;
    uint8_t lightCount = 0;
    uint8_t shift = 0;
    int32_t poolEntry = -1;  // none
    ShadowLightRecord* lights = nullptr;
};

struct ShadowMapPoolEntry {
    bdRenderTarget* targets[1] = {nullptr};
    RenderTargetSet set{};
    uint32_t occupancy = 0;  // one bit per atlas cell
};

struct ShadowMapTargetPool {
    ShadowMapPoolEntry* entries = nullptr;
    uint32_t entryCount = 0;
    int width = 0;
    // The filter renderer's target (technique flag 0x8), in a list of its own.
    bdRenderTarget* extraTargets[1] = {nullptr};
    RenderTargetSet extraSet{};
};

// What a stream recorded for its light this frame, as the system gave it.
struct ShadowStreamUse {
    const ShadowProjector* projector = nullptr;
    uint32_t light = 0;
    const RenderTargetSet* targets = nullptr;
    ShadowSlotRect rect{};
    uint32_t clearFlags = 0;
    uint32_t casters = 0;
};

// A technique's per-light filter: what it records into the light's stream after the casters.
class ShadowMapFilter {
public:
    virtual ~ShadowMapFilter() = default;
    virtual void Record(ShadowProjector* projector, uint32_t light, RenderContext* context,
                        ShadowMapSystem* system) = 0;
};

struct ShadowMapStream {
    RenderView view;
    RenderRecordCollection* casters = nullptr;
    char viewName[20] = {};
    char contextName[20] = {};
    ShadowStreamUse use;
};

struct ShadowMapStreams {
    ShadowMapStreams(uint32_t count, const ShadowTechniqueShape& technique, uint32_t commandBytes, uint32_t itemBytes);
    ~ShadowMapStreams();
    ShadowMapStreams(const ShadowMapStreams&) = delete;
    ShadowMapStreams& operator=(const ShadowMapStreams&) = delete;
    void SetBufferSizes(uint32_t commandBytes, uint32_t itemBytes);
    RenderContext* Context(uint32_t i) const { return &streams[i].view.contexts[0]; }

    uint32_t count = 0;
    ShadowMapStream* streams = nullptr;
    ShadowTechniqueShape technique{};
};

// The view camera as the system reads it: position and orientation, the fields of view in
// degrees, near and far.
struct ShadowViewCamera {
    Vector3 position{0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    float horizontalDegrees = 90.0f;
    float verticalDegrees = 90.0f;
    float nearDistance = 1.0f;
    float farDistance = 1000.0f;
};

// The left-handed perspective the system keeps for the view camera.
void ShadowPerspective(Matrix44* out, float horizontalRadians, float verticalRadians, float nearDistance,
                       float farDistance);
// A light's volume from its view x projection: six planes (left, right, bottom, top, near, far;
// inside positive) from the sums and differences of the columns, each of unit normal, and
// the eight corners where three of them meet.
struct ShadowLightFrustum {
    Frustum frustum{};
    Vector3 corners[8]{};
};
void BuildShadowLightFrustum(const Matrix44& viewProjection, ShadowLightFrustum* out);

// Fills a stream's caster collection for a light: the default queries the rooms of the world.
using ShadowCasterQuery = void (*)(void* user, RenderRecordCollection* casters, const ReferencePlane& reference,
                                   uint32_t bucketMask);

class ShadowMapSystem {
public:
    ShadowMapSystem(ShadowMapTargetPool* pool, ShadowMapStreams* streams, ShadowMapFilter* filter);

    void SetViewCamera(const ShadowViewCamera& camera);
    // Orders the projectors by their keys, lets each claim room from the largest key down, and
    // records every live light of each enabled projector, pool entry by pool entry.
    void RenderProjectors(ShadowProjector* const* projectors, uint32_t count, uint32_t casterBucket);
    void Play();
    void ReleaseSlots(ShadowProjector* const* projectors, uint32_t count);

    ShadowMapTargetPool* pool;
    ShadowMapStreams* streams;
    ShadowMapFilter* filter;
    uint32_t usedStreams = 0;
    Matrix44 view;
    Matrix44 projection;
    Matrix44 viewProjection;
    Vector3 cameraPosition{0.0f, 0.0f, 0.0f, 1.0f};
    float horizontalRadians = 0.0f;
    float verticalRadians = 0.0f;
    float scale = 1.0f;
    ShadowCasterQuery casterQuery = nullptr;
    void* casterUser = nullptr;
    // Room for the projectors' order (radix sort records and indices), kept between frames.
    uint32_t orderCapacity = 0;
    void* orderBlock = nullptr;
    ~ShadowMapSystem();
    ShadowMapSystem(const ShadowMapSystem&) = delete;
    ShadowMapSystem& operator=(const ShadowMapSystem&) = delete;

private:
    bool RecordLight(ShadowProjector* projector, uint32_t light, uint32_t casterBucket);
};
