#pragma once
// The overlay base behaviour (kind 23): a rectangle of a given size and pivot placed on the
// screen or in the world as part of an overlay set, with every value that moves or fades held
// as an animated channel. Its set refreshes it each frame (advancing the tweens and rebuilding
// the matrix and colour bytes from the channels) and draws it in ring order; the subclasses
// draw in Render2D with the matrix, size, pivot and colour bytes kept here.

#include "engine/overlays/overlay_channels.h"
#include "engine/render/overlay_draw_owner.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQEntityClass;
class CQResource;
class OverlayDrawData;
struct RenderCommand;
struct SpatialTreeItem;

namespace korvex::overlay {

class BehaviourOverlaySet;

// Display flags: which channels and placements follow the parent overlay, and clipping.
constexpr uint32_t kOverlayInheritsColourR = 0x1;  // then 0x2, 0x4, 0x8 for g, b, a
constexpr uint32_t kOverlayInheritsAnimationTime = 0x10;
constexpr uint32_t kOverlayInheritsVisibility = 0x20;
constexpr uint32_t kOverlayInheritsAnimationSpeed = 0x40;
constexpr uint32_t kOverlayInheritsPosition = 0x80;
constexpr uint32_t kOverlayInheritsOrientation = 0x100;
constexpr uint32_t kOverlayInheritsScale = 0x200;
constexpr uint32_t kOverlayInheritsPlacement = 0x380;
constexpr uint32_t kOverlayClippedByAncestor = 0x400;
constexpr uint32_t kOverlayReservedInherit = 0x800;

// Dirty flags: the matrix and the colour bytes rebuilt by the last refresh; the corners
// changed (size or pivot); the matrix written; the colour bytes changed. The subclasses clear
// 0x04 and 0x10 when they rebuild their vertices.
constexpr uint32_t kOverlayDirtyMatrix = 0x01;
constexpr uint32_t kOverlayDirtyColour = 0x02;
constexpr uint32_t kOverlayDirtyCorners = 0x04;
constexpr uint32_t kOverlayDirtyMatrixWritten = 0x08;
constexpr uint32_t kOverlayDirtyColourBytes = 0x10;

// Space modes: a screen overlay, one placed in the world, one placed in the world facing the
// camera.
constexpr int32_t kOverlaySpaceScreen = 0;
constexpr int32_t kOverlaySpaceWorld = 1;
constexpr int32_t kOverlaySpaceFacingCamera = 2;

// Pivot kinds 0-8 are the corners, edge middles and centre; 9 the given pair.
constexpr int32_t kOverlayPivotCustom = 9;
constexpr int32_t kOverlayAnchorCentre = 4;

// The node state bit of overlays placed in the world.
constexpr uint32_t kNodeStatePlacedOverlay = 0x40;

// Material slots per list (the 3-D modes' and the screen's).
constexpr int kOverlayMaterialSlots = 3;

// Overlay kinds: the base, texture, string, mesh and texture-box overlays.
constexpr int kOverlayKindBase = 0;
constexpr int kOverlayKindTexture = 1;
constexpr int kOverlayKindString = 2;

struct OverlayMaterialSlot {
    uint32_t nameHash = 0;  // 0: empty
    CQResource* handle = nullptr;  // one reference held while active
    int32_t packageSelector = 0;
};

// What a node made at run time hands its overlay (ReadEntityData): the render-state block
// (copied), priority, size, pivot, colour bytes, clip byte, display flags, and for a set the
// root's space mode.
struct OverlayCreationRecord : NodeCreationRecord {
    CQEntityClass* renderStateBlock = nullptr;
    int8_t renderPriority = 80;
    float width = 0.0f;
    float height = 0.0f;
    float pivotX = 0.5f;
    float pivotY = 0.5f;
    uint8_t colour[4] = {127, 127, 127, 127};
    uint8_t clipMode = 0;
    uint32_t displayFlags = 0;
    int32_t spaceMode = 0;
};

// The set scale of ComputeSetScale: set units times (sx, sy) are display pixels.
struct OverlaySetScale {
    float sx;
    float sy;
};
// Modes 0 (pixels), 1 (x ratio for both), 2 (y ratio for both), 3 and others (each its own)
// for a world of width x height drawn at xres x yres.
OverlaySetScale ComputeSetScale(float width, float height, int32_t scaleMode, float xres, float yres);
// The 2-D screen mode's size in pixels (the render resolution).
void OverlayRenderResolution(float* width, float* height);
// The pivot pair of a kind (others: the centre); kind 9 takes the pair given (centre without).
void OverlayPivotOfKind(int32_t kind, const float* custom, float out[2]);
// The anchor point of a kind on a display of width x height pixels, about its centre, y up.
void OverlayAnchorPoint(int32_t kind, float width, float height, float out[2]);

// Compiled materials per overlay: the 3-D slots, then the 2-D slots.
constexpr int kOverlayCompiledMaterials = 2 * kOverlayMaterialSlots;

// In command-buffer worlds the overlay is the owner its render item's draw data asks to draw:
// by its overlay kind, the texture overlays submit their quad, the string overlays their text.
class BehaviourOverlay : public CQBehaviour, public OverlayDrawOwner {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourOverlay";

    explicit BehaviourOverlay(CQWorldNode* node);
    ~BehaviourOverlay() override;

    // HashName of the class name, computed once.
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The overlay's values from the world's designer stream; the placement channels from the
    // node's transform.
    void ReadData(CQMode_World* world) override;
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void OnAttach(CQWorldNode* parent, CQWorldNode* sibling, int flag, CQSector* sector) override;
    // `record` is an OverlayCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    bool IsReady() override;
    void Refresh() override;

    virtual int GetOverlayKind() const { return kOverlayKindBase; }
    virtual bool AcceptsKind(int kind) const { return kind == kOverlayKindBase; }
    // Sets the display's drawing rectangle to the overlay's rectangle on screen; nothing for a
    // rectangle below 1 unit or wholly off screen.
    virtual void ApplyClipRect();
    // The size of the overlay part of the object (no overlay class asks for it).
    virtual uint32_t GetOverlayPartSize() const { return uint32_t(sizeof(BehaviourOverlay)); }

    // What the render item's draw data asks: the node's flags, the overlay kind; the base draws
    // neither textures nor strings.
    uint32_t RenderFlags() const override;
    int DrawKind() const override { return GetOverlayKind(); }
    uint32_t DrawTextures(RenderContext*, const uint32_t*, uint16_t) override { return 0; }
    uint32_t DrawStrings(RenderContext*, SpriteBatch*, uint16_t) override { return 0; }

    // The 45 alterations: from-to, from and to forms of each channel group. Colour values are
    // bytes (127 full); the colour from and to forms ignore their last argument.
    virtual void AlterColour(float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1,
                             float duration, float start, int easing, int loop, int relative);
    virtual void AlterRGB(float r0, float g0, float b0, float r1, float g1, float b1, float duration, float start,
                          int easing, int loop, int relative);
    virtual void AlterAlpha(float a0, float a1, float duration, float start, int easing, int loop, int relative);
    virtual void AlterPositionXYZ(float x0, float y0, float z0, float x1, float y1, float z1, float duration,
                                  float start, int easing, int loop, int relative);
    virtual void AlterPosition(float x0, float y0, float x1, float y1, float duration, float start, int easing,
                               int loop, int relative);
    virtual void AlterPosition_X(float x0, float x1, float duration, float start, int easing, int loop, int relative);
    virtual void AlterPosition_Y(float y0, float y1, float duration, float start, int easing, int loop, int relative);
    virtual void AlterPosition_Z(float z0, float z1, float duration, float start, int easing, int loop, int relative);
    virtual void AlterScale(float sx0, float sy0, float sx1, float sy1, float duration, float start, int easing,
                            int loop, int relative);
    virtual void AlterOrientation_X(float a0, float a1, float duration, float start, int easing, int loop,
                                    int relative);
    virtual void AlterOrientation_Y(float a0, float a1, float duration, float start, int easing, int loop,
                                    int relative);
    virtual void AlterOrientation(float a0, float a1, float duration, float start, int easing, int loop, int relative);
    virtual void AlterOrientationXYZ(float x0, float y0, float z0, float x1, float y1, float z1, float duration,
                                     float start, int easing, int loop, int relative);
    virtual void AlterChannelA(float a0, float a1, float duration, float start, int easing, int loop, int relative);
    virtual void AlterChannelB(float b0, float b1, float duration, float start, int easing, int loop, int relative);
    virtual void AlterFromColour(float r, float g, float b, float a, float duration, int easing, int ignored);
    virtual void AlterFromRGB(float r, float g, float b, float duration, int easing, int ignored);
    virtual void AlterFromAlpha(float a, float duration, int easing, int ignored);
    virtual void AlterFromPositionXYZ(float x, float y, float z, float duration, int easing, int relative);
    virtual void AlterFromPosition(float x, float y, float duration, int easing, int relative);
    virtual void AlterFromPosition_X(float x, float duration, int easing, int relative);
    virtual void AlterFromPosition_Y(float y, float duration, int easing, int relative);
    virtual void AlterFromPosition_Z(float z, float duration, int easing, int relative);
    virtual void AlterFromScale(float sx, float sy, float duration, int easing, int relative);
    virtual void AlterFromOrientation_X(float a, float duration, int easing, int relative);
    virtual void AlterFromOrientation_Y(float a, float duration, int easing, int relative);
    virtual void AlterFromOrientation(float a, float duration, int easing, int relative);
    virtual void AlterFromOrientationXYZ(float x, float y, float z, float duration, int easing, int relative);
    virtual void AlterFromChannelA(float a, float duration, int easing, int relative);
    virtual void AlterFromChannelB(float b, float duration, int easing, int relative);
    virtual void AlterToColour(float r, float g, float b, float a, float duration, int easing, int ignored);
    virtual void AlterToRGB(float r, float g, float b, float duration, int easing, int ignored);
    virtual void AlterToAlpha(float a, float duration, int easing, int ignored);
    virtual void AlterToPositionXYZ(float x, float y, float z, float duration, int easing, int relative);
    virtual void AlterToPosition(float x, float y, float duration, int easing, int relative);
    virtual void AlterToPosition_X(float x, float duration, int easing, int relative);
    virtual void AlterToPosition_Y(float y, float duration, int easing, int relative);
    virtual void AlterToPosition_Z(float z, float duration, int easing, int relative);
    virtual void AlterToScale(float sx, float sy, float duration, int easing, int relative);
    virtual void AlterToOrientation_X(float a, float duration, int easing, int relative);
    virtual void AlterToOrientation_Y(float a, float duration, int easing, int relative);
    virtual void AlterToOrientation(float a, float duration, int easing, int relative);
    virtual void AlterToOrientationXYZ(float x, float y, float z, float duration, int easing, int relative);
    virtual void AlterToChannelA(float a, float duration, int easing, int relative);
    virtual void AlterToChannelB(float b, float duration, int easing, int relative);

    void SetSize(float newWidth, float newHeight);
    // The pivot of the kind (custom: the pair of kind 9, may be null).
    void SetPivot(int32_t pivotKind, const float* custom);
    // Anchors the overlay to a screen anchor point: placement stops following the parent,
    // the position (given, else the node's) is scaled by the node's scale, and the set
    // switches to scale mode 2.
    void SetAnchor(int32_t kind, const float* position, bool alsoPivot);
    // The bits in the mask take `values`; the overlay keeps its place on screen while its
    // placement inheritance switches.
    void SetDisplayFlags(uint32_t mask, uint32_t values);
    void UpdateNodeTransform();
    void UpdateColour();
    bool IsOnScreen();
    void GetScreenPosition(float out[2]) const
    {
        out[0] = matrix.m[3][0];
        out[1] = matrix.m[3][1];
    }
    void GetPosition(float out[3]) const;
    void ScreenToLocal(float out[2], const float screen[2]) const;
    // The overlay must belong to a set (false and out untouched otherwise).
    bool PixelsToSetUnits(float out[2], const float pixels[2]) const;
    bool SetUnitsToScreenPixels(float out[2], const float units[2]) const;
    // Joins the set above `from` (its own node included); with forced it re-joins its own.
    void AttachToParentSet(CQWorldNode* from, bool forced);
    // The compiled form of the material in a slot (0-2) of the 3-D or the 2-D list, compiled on
    // first use when the slot names a material whose handle has bound; null otherwise.
    RenderCommand* GetCompiledMaterial(int slot, bool threeD);
    // The set scale of this overlay: its set's mode over its world's display size (mode 3
    // without a set).
    OverlaySetScale SetScale() const;
    // The matrix the overlay draws with: in 2-D mode its x and y axes scaled by the set scale.
    void GetScreenMatrix(Matrix44* out) const;

    // Ring links (the overlay itself while in no set), parent and set.
    BehaviourOverlay* prev;
    BehaviourOverlay* next;
    BehaviourOverlay* parent = nullptr;
    BehaviourOverlaySet* set = nullptr;

    Matrix44 matrix;
    float width = 0.0f;
    float height = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    OverlayChannels channels;
    uint32_t dirtyFlags = 0xffffffffu;
    // Final colour bytes r, g, b, a: 0..127 normal, 127 full.
    uint8_t colour[4] = {127, 127, 127, 127};
    int32_t clockMs = 0;
    uint32_t displayFlags = 0xffffffffu;
    int32_t anchored = 0;
    int32_t anchorKind = kOverlayAnchorCentre;
    CQEntityClass* renderStateBlock = nullptr;  // one reference held
    int32_t spaceMode = kOverlaySpaceScreen;
    int8_t renderPriority = 80;
    uint8_t clipMode = 0;
    OverlayDrawData* renderItem = nullptr;  // owned, in command-buffer worlds
    // The overlay's item in its room's spatial tree (the tree empties this slot when it lets
    // go of it): its box follows the 3-D overlay, and it goes when the overlay is 2-D.
    SpatialTreeItem* renderRecord = nullptr;
    uint32_t normalFlag = 0;
    uint8_t materialCount3D = 0;
    uint8_t materialCount2D = 0;
    OverlayMaterialSlot materials3D[kOverlayMaterialSlots];
    OverlayMaterialSlot materials2D[kOverlayMaterialSlots];
    // One reference each, taken by GetCompiledMaterial; 3-D slots 0-2, then 2-D slots 0-2.
    RenderCommand* compiledMaterials[kOverlayCompiledMaterials] = {};
    uint16_t serial;

private:
    // What the last node-transform rebuild computed, kept by the exact inputs that gave it: the
    // orientation of the Euler angles, and the turned and scaled matrix of an orientation and
    // scale. A refresh whose overlay only moved takes them again instead of computing the sines
    // and the matrix anew; any other input, to the bit, computes them.
    struct PlacementCache {
        float angles[3];
        Quaternion fromAngles;
        Quaternion rotation;
        float scale[3];
        Matrix44 turned;  // its translation row is overwritten on use
        bool anglesValid = false;
        bool turnedValid = false;
    };
    PlacementCache placementCache_;

protected:
    // The colour channels' values (byte / 127) and kinds from the colour bytes and the
    // display flags.
    void ResetColourChannels();
    // The inherit bits of channels 8-16 from the display flags.
    void SetChannelKindsFromDisplayFlags();
    // The world mode of the set's node (the overlay's own without a set), or null.
    CQMode_World* DisplayWorld() const;
    // Gives back the compiled materials (before their materials can go).
    void ReleaseCompiledMaterials();
    // The render item's draw data leaves the node's render item and goes.
    void DestroyRenderItem();

private:
    void StartGroup(OverlayChannelGroup group, const float* from, const float* to, float duration, float start,
                    int easing, int loop, int relative);
    void StartGroupFrom(OverlayChannelGroup group, const float* from, float duration, int easing, int relative);
    void StartGroupTo(OverlayChannelGroup group, const float* to, float duration, int easing, int relative);
    // Keeps the on-screen placement while the inheritance bits in `changed` switch to `next`.
    void KeepPlacementAcrossInheritance(uint32_t changed, uint32_t nextFlags);
    // The render record's box from the placed rectangle; the record goes in 2-D mode.
    void UpdateRenderRecord();
};

// A handle of the resource type for the name hash held once: the package's own when it has
// one (a reference taken), else a new handle registered to bind when its package arrives;
// null only when no handle can be made.
CQResource* HoldOverlayResource(uint32_t nameHash, int16_t type, int32_t firstPackage, int32_t sectorPackage,
                                int32_t selector);

// The overlay behaviour of the node's kind-23 behaviour when it is one, else null.
BehaviourOverlay* OverlayOf(CQBehaviour* behaviour);
BehaviourOverlay* NodeOverlay(const CQWorldNode* node);

} // namespace korvex::overlay
