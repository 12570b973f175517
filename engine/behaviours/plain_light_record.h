#pragma once
// How a light without a shadow map takes part in a deferred render world's frame (a point light,
// or a spot or directional light without a projector, or in a world without shadow maps): one
// light record in its room's spatial tree, in the plain lights' bucket, whose pass adds the
// light's shaded colour to the light accumulation over the whole screen. The helpers fill the light
// pass's shading and view for this record and for the lights with a shadow projector alike.

#include "engine/render/render_steps.h"
#include "engine/render/shadow_light_pass.h"

#include "maths/maths_types.h"

#include <cstdint>

class CQMode_RenderWorld;
class CQMode_World;
class CQWorldNode;
class DynamicLight;
class RenderContext;
struct SpatialTreeItem;
struct bdTexture;

// Shared by the lights' records: whether the light's node is whole; the node's place and turn (a
// scaled node does not scale the light); the light's reach around it, as the tree files it.
bool LightNodeWhole(const CQWorldNode* node);
Matrix44 LightNodePlacement(const CQWorldNode* node);
AABox LightReachBox(const CQWorldNode* node, const Matrix44& placement);

// The light's shape for its pass: its kind and parameters, the node's place, and the way it
// shines (the node's forward axis, the way a projector on it looks).
ShadowLightShape LightPassShape(const DynamicLight& light, const Matrix44& placement);

// The pass's screen-to-world matrix, camera and depth texel from the context's view and the
// world's pre-pass; false when the camera's matrix has no inverse.
bool SetLightPassView(ShadowLightPass* pass, const RenderContext& context, const CQMode_RenderWorld* world);

class PlainLightRecord final : public LightListRecord {
public:
    explicit PlainLightRecord(DynamicLight* owner);
    ~PlainLightRecord() override;
    PlainLightRecord(const PlainLightRecord&) = delete;
    PlainLightRecord& operator=(const PlainLightRecord&) = delete;

    // Puts the record in the tree of the node's room (or its sector's first room) when the
    // world is a render world with a pre-pass and the light has a kind, unless it is a spot or
    // directional light whose projector lights it through the world's shadow maps; false (and
    // out of any tree) otherwise.
    bool Enter(CQMode_World* world);
    void Leave();
    // The light's pass over the light accumulation; nothing for a node that is not enabled.
    // The tree box follows the node.
    void DrawUnshadowed(RenderContext* context) override;

    DynamicLight* owner;
    SpatialTreeItem* item = nullptr;
    // Whether the light's pass programs are held (taken when the record enters a world).
    bool shadersHeld = false;

private:
    CQMode_RenderWorld* renderWorld_ = nullptr;
};
