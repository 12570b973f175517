#pragma once
// The render prop: while a render world has its pipeline on, the class registered under the
// prop's name is this larger one, which adds what the deferred pipeline needs to draw a prop:
// per-part draw lists, bounds and draw ranges, a draw interface the bucket renderer calls, and
// items in the spatial tree of its room. The render world switches the class with
// RegisterRenderPropClass and puts the plain prop back with RestoreDefaultPropClass.

#include "engine/behaviours/prop_behaviour.h"
#include "engine/render/draw_list_builder.h"
#include "engine/render/render_prop_class_hooks.h"
#include "engine/render/render_steps.h"
#include "engine/render/shadow_map_system.h"
#include "engine/render/spatial_tree.h"
#include "engine/resources/resource.h"
#include "engine/world/visibility_plane_sets.h"
#include "maths/box.h"

#include <cstdint>
#include <vector>

class CQCamera;
class CQEntityClass;
class CQResource;
class ForwardLighting;
class RenderContext;
struct LightPicker;
struct Frustum;
struct RenderCommand;

// A part's draw lists: index 0 the colour pass, 1 the pre-pass, 2 the shadow-caster pass.
constexpr int kPropDrawLists = kDrawListPasses;
// Render-flag bit of a prop drawn from a merged resource.
constexpr uint32_t kPropDrawsMergedParts = 0x2000;
// The bucket of a prop's own tree item.
constexpr uint8_t kPropTreeBucket = 5;
// The item mask of a prop whose node has no render record flags byte.
constexpr uint8_t kPropTreeItemMaskAll = 255;
// The designer data's flags byte: a shadow caster, its casters drawn with culling off; then the
// caster draw-list index at offset 4.
constexpr uint8_t kPropCasterBit = 0x1;
constexpr uint8_t kPropCastersCullingOff = 0x2;
constexpr uint32_t kPropCasterListOffset = 4;
// Callback requests: the transform-changed callback, the sector-bound pair.
constexpr uint32_t kPropRequestTransformChanged = 0x8000;
constexpr uint32_t kPropRequestSectorBound = 0x100;
// The load stages the render prop acts at.
constexpr int kPropSettingsStage = 0;
constexpr int kPropDrawInterfaceStage = 7;
constexpr int kPropUnbindStage = -2;

// What a query of a part's draw range measures against: the plane through the camera facing
// along its view, the camera's position and its projection scale.
struct RenderViewRecord {
    Vector4 plane;  // normal, then d = -(normal . position)
    Vector3 position;
    float cameraWord;
    float projectionScale;

    void SetFrom(const Vector3& cameraPosition, const Vector3& viewDirection, float scale);
};

// A part's draw-range test: kind 1 by projected size (half the box's diagonal x the projection
// scale / the distance from the view's position to the box centre), kind 2 by that distance;
// kind 0 always draws.
bool PartRangePasses(const DepthRange& range, const AABox& box, const RenderViewRecord& view);

// What the pipeline's bucket renderer and the light picker call on a prop.
class PropDrawInterface : public RenderDrawInterface {
public:
    // The material list of the part's entry of that draw list, or null when it has no draw list.
    virtual const void* GetPartMaterials(int drawList, int part) = 0;
    virtual uint16_t GetPartCount() = 0;
};

// One draw-list entry: the list, the part's object-matrix command, the pass's material list
// and a fourth word the back end uses.
// Its first two words are what a shadow caster of the part draws.
struct PropDrawListEntry : ShadowCasterDraw {
    const void* materials = nullptr;
    uintptr_t spare = 0;
};

// The pose a part placed by its node's pose was last placed by: the node's matrix in the
// model and its scale.
struct PropPartPose {
    Matrix44 pose;
    Vector3 scale;
};

struct PropPartDrawLists {
    PropDrawListEntry entries[kPropDrawLists];
    RenderCommand* matrixCommand = nullptr;
    // The merged part the lists were built from (0 for a single model): the description's
    // built flags are shared by every prop that draws it.
    uint16_t sourcePart = 0;
};

class RenderPropBase : public CQBehaviourProp, public PropDrawInterface {
public:
    explicit RenderPropBase(CQWorldNode* node);
    ~RenderPropBase() override;

    // Stage 7: with a model, the transform-changed callback and the draw interface.
    int Notify(CQMode_World* world, int stage) override;
    // The node's render item points at this prop's draw interface unless it has one already.
    void BindDrawInterface();
    // Stage -2: the model-resource link goes and the node's render item lets go of the draw
    // interface.
    void OnStageReset(int stage) override;
    void OnTransformChanged() override;
    // The plain prop's copies, then the draw source follows the model and the render item
    // takes the draw interface again.
    void CopySettings(CQBehaviour* source) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;

    // A different resource: the lists go and the link moves, to the resource when it has
    // merged parts (render flag 0x2000), else to the prop's own model.
    void SetDrawSource(CQResource* resource);
    // The link on the merged source, else on the model, unless it is registered.
    void RegisterModelLink();
    void DropModelLink();
    static void OnModelLinkEvent(int event, CQResource* handle, CQResource* other, uintptr_t user);

    // 1 when at least one part's lists were built. A part array that cannot be had builds
    // nothing; part bounds and ranges that cannot be had make a one-box prop.
    virtual int BuildDrawLists();
    virtual void DestroyDrawLists();
    // The matrix commands and part boxes follow the node.
    void UpdatePartTransforms();
    // Parts placed by their nodes' poses follow a pose that changed since they were last
    // placed (an animation moves them while the prop stands still): true when they moved.
    // Each draw asks first.
    bool FollowPoses();

    void Draw(const RenderDrawArguments& arguments) override;
    const void* GetPartMaterials(int drawList, int part) override;
    uint16_t GetPartCount() override { return builtCount; }

    // The shadow-map technique of the world the prop is drawn in: 0 builds the caster lists
    // without stage slot 2.
    int32_t shadowMapTechnique = 0;

    PropPartDrawLists* partLists = nullptr;
    uint16_t partCount = 0;
    uint16_t builtCount = 0;
    AABox* partBounds = nullptr;
    DepthRange* partRanges = nullptr;
    CQResource* linkedResource = nullptr;
    ResourceCallback modelLink = {};
    CQResource* mergedSource = nullptr;
    uint8_t* partMatrices = nullptr;
    // Per built part, the pose it was last placed by (null when no part follows a pose).
    PropPartPose* partPoses = nullptr;
    // What the lists were built from.
    ModelDrawSource* drawSource = nullptr;

protected:
    // After FollowPoses placed the parts again.
    virtual void OnPartsFollowedPoses() {}
    // An item the part's groups of that draw list carry ahead of their own (a pass table of the
    // prop's material instances), or null.
    virtual const RenderCommand* PartExtraItem(int drawList, uint32_t part) const
    {
        (void)drawList;
        (void)part;
        return nullptr;
    }

private:
    // One part's lists from the level; false when no pass was built.
    bool BuildPartLists(PropPartDrawLists& part, const DrawListLodSource* lod);
    void SubmitPart(const RenderDrawArguments& arguments, const PropPartDrawLists& part, uint32_t depth);
    void SubmitPartWorld(const RenderDrawArguments& arguments, const PropPartDrawLists& part, uint32_t depth);
};

class RenderProp : public RenderPropBase {
public:
    explicit RenderProp(CQWorldNode* node);
    ~RenderProp() override;

    // Stage 0 takes the node's designer data; then the base's stages.
    int Notify(CQMode_World* world, int stage) override;
    // Hidden: the tree items go; shown again: they come back once (never twice).
    void OnShow(bool show) override;
    void OnTransformChanged() override;
    // Only while shown: out of the sector's tree, and into the given one when there is one.
    void OnVisibilityChanged(SpatialTreeNode* tree);
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // The base's lists, then the item in the tree.
    int BuildDrawLists() override;
    void DestroyDrawLists() override;
    // While its world renders forward, the prop's model keeps a light picker over the colour
    // pass's materials (none when no material takes lights), and with it the prop's own
    // instances of those materials, into which the lights chosen for it each frame are written
    // (engine/behaviours/forward_lighting.h).
    LightPicker* lightPicker = nullptr;
    ForwardLighting* forwardLighting = nullptr;
    void BuildLightPicker();
    void ReleaseLightPicker();
    // In the colour pass of a forward world, the prop's lights of the frame first.
    void Draw(const RenderDrawArguments& arguments) override;

    // Into the spatial tree of the node's room, when it has one.
    void InsertIntoTree(bool force);
    // Nothing before a part is built; unless forced only while the node is shown. The item
    // holds the prop, the node's world bounds, bucket 5 and the node's item mask, with the
    // fade range of the model's current level of detail.
    void InsertItems(SpatialTreeNode* tree, bool force);
    void RemoveItems();
    // While parts are built and the node is shown, the item follows the node's bounds.
    void UpdateTreeBounds();
    // The fade range the item takes (the model's current level of detail).
    void SetFadeRange(float start, float end)
    {
        fadeStart = start;
        fadeEnd = end;
    }

    // With the designer data's caster bit (0x1) in a world with shadow maps: an entry for each
    // built part whose list of the data's caster index is built, sharing the culling-off
    // override when the data's bit 0x2 is set. Their tree items go first.
    void BuildCasterEntries(CQSector* sector);
    void ClearCasterEntries();
    void CopySettings(CQBehaviour* source) override;
    void OnStageReset(int stage) override;

    CQEntityClass* nodeSettings = nullptr;
    SpatialTreeItem* treeItem = nullptr;
    std::vector<ShadowCasterEntry> casterEntries;

protected:
    // The caster items take the parts' new boxes.
    void OnPartsFollowedPoses() override { UpdateTreeBounds(); }
    // The colour pass's groups carry the part's pass table of lit instances.
    const RenderCommand* PartExtraItem(int drawList, uint32_t part) const override;

private:
    AABox CasterBox(size_t caster, const AABox& nodeBox) const;
    float fadeStart = 0.0f;
    float fadeEnd = 0.0f;
};

// The spatial tree the node's items go into: its room's, else that of the first room of its
// sector with one; null without.
SpatialTreeNode* SpatialTreeOfNode(const CQWorldNode* node);

// The class behind "CQBehaviourProp" becomes the render prop (its size and factories); the one
// it replaced is kept for RestoreDefaultPropClass. Registering again while it is in place
// changes nothing.
void RegisterRenderPropClass();
void RestoreDefaultPropClass();

// The render world's way to the two above (the engine's start-up installs it).
class RenderPropClassRegistration : public RenderPropClassPort {
public:
    void RegisterRenderPropClass() override { ::RegisterRenderPropClass(); }
    void RestoreDefaultPropClass() override { ::RestoreDefaultPropClass(); }
};
