#pragma once
// How a light with a shadow-map projector takes part in a render world's frame: one light
// record in its room's spatial tree, in the screen-space shadow bucket when the world draws
// screen-space shadows and in the shadow-mapping bucket otherwise. The record carries a shadow
// projector of one light; every frame the shadow-map system asks it for room, it takes the
// light's matrices from the node as it stands and claims a free slot of the pool.

#include "engine/render/render_steps.h"
#include "engine/render/shadow_buffers.h"
#include "engine/render/shadow_map_system.h"
#include "engine/render/spatial_tree.h"

#include <cstdint>

class CQMode_RenderWorld;
class CQMode_World;
class ShadowMapProjector;
class LightShadowRecord;

class LightShadowProjector final : public ShadowProjector {
public:
    explicit LightShadowProjector(LightShadowRecord* owner);
    // Refreshes the light from its node; a live light takes the first free half of a target in
    // pool order, else the first free quarter. A light without room stays at level 3 and the
    // projector disabled.
    void Allocate(ShadowMapTargetPool* pool, ShadowMapSystem* system) override;
    // The map the light's slot lies in this frame, or null without one.
    bdTexture* SlotTexture() const;

    ShadowLightRecord light;

private:
    LightShadowRecord* owner_;
    ShadowMapTargetPool* pool_ = nullptr;
};

class LightShadowRecord final : public ScreenSpaceShadowLight {
public:
    explicit LightShadowRecord(ShadowMapProjector* owner);
    ~LightShadowRecord() override;
    LightShadowRecord(const LightShadowRecord&) = delete;
    LightShadowRecord& operator=(const LightShadowRecord&) = delete;

    // Puts the record in the tree of the node's room (or its sector's first room) when the
    // world is a render world that draws shadow maps; false (and out of any tree) otherwise.
    bool Enter(CQMode_World* world);
    void Leave();
    // The light's view, projection, planes and reference plane from the node's world
    // transform and the projector's projection; live only for a spot or directional light
    // whose projector is on and whose node is enabled. The tree box follows the node.
    void Refresh();

    // The light's passes over the light-accumulation target (shadow_light_pass.h): in the
    // shadow-mapping bucket it tests its slot of the shadow map, in the screen-space bucket
    // without a channel it lights without a shadow; with a channel it first writes its shadow
    // into that channel of a shadow buffer, then lights by the blurred channel. A light without
    // a slot this frame lights without a shadow; one that is not live lights nothing.
    void DrawUnshadowed(RenderContext* context) override;
    void DrawWithShadowBuffer(RenderContext* context, bdTexture* buffer, uint32_t channel) override;
    void DrawShadow(RenderContext* context, uint32_t channel, const RenderBuffer* depthSource) override;
    bool ProjectorEnabled() const override { return projector.enabled != 0; }
    uint32_t Priority() const override { return 0; }
    bool HasKey() const override { return false; }
    int32_t Key() const override { return kShadowGroupNoKey; }
    float Weight(uint32_t) const override { return 1.0f; }

    ShadowMapProjector* owner;
    LightShadowProjector projector;
    SpatialTreeItem* item = nullptr;
    uint8_t bucket = 0;
    // Whether the light's pass programs are held (taken when the record enters a world).
    bool shadersHeld = false;

private:
    enum class PassUse { Light, Shadow, Buffer };
    CQMode_RenderWorld* renderWorld_ = nullptr;
    void RecordPass(RenderContext* context, PassUse use, bool testSlot, bdTexture* buffer, uint32_t channel);
};

// The light's orthographic projection for a box w x h from near n to far f (left-handed, depth
// 0 at n and 1 at f).
void ShadowOrthographic(Matrix44* out, float width, float height, float nearDistance, float farDistance);
