#pragma once
// The texture overlay: one textured, tinted rectangle, and the video-texture overlay that shows
// the current frame of a named video through it. Its set draws it in Render2D: the quad is
// rebuilt only when its colour, texture rectangle or corners changed, and stage 0 is rebound
// only when the texture changed.

#include "engine/overlays/behaviour_overlay.h"
#include "display/draw/draw_2d.h"

#include <cstdint>

class CQResource;
class CQTextureResource;
class CQMaterialResource;
class RenderContext;
struct RenderCommand;
struct RenderCommandWriter;
struct bdTexture;

// The 2-D overlay geometry is the display's vertex kind 0.
using OverlayVertex = bdQuadVertex;

namespace korvex::overlay {

// Layer names of a texture set kept from the stream; more are read and dropped.
constexpr int kTextureOverlayLayers = 8;
// The blend mode of a new texture overlay, which also means blending off.
constexpr int32_t kTextureOverlayDefaultBlend = 4;

// The texture stages the recorded state blocks bind: the 3-D modes', the screen's.
constexpr uint32_t kTextureOverlayStage3D = 2;
constexpr uint32_t kTextureOverlayStage2D = 0;
// Sampler of the recorded blocks: addressing and filter after SamplerDesc::Init.
constexpr uint8_t kTextureOverlayAddressing = 7;
constexpr uint8_t kTextureOverlayFilter = 5;

// Quad corners in strip order.
enum TextureOverlayCorner : int { kCornerTopLeft, kCornerBottomLeft, kCornerTopRight, kCornerBottomRight };

// What a node made at run time hands its texture overlay: the overlay's record, then the
// texture rectangle, texture and material names, blend mode and one package selector for both.
struct TextureOverlayCreationRecord : OverlayCreationRecord {
    float u0 = 0.0f;
    float u1 = 1.0f;
    float v0 = 0.0f;
    float v1 = 1.0f;
    uint32_t textureHash = 0;
    uint32_t materialHash = 0;
    int32_t blendMode = kTextureOverlayDefaultBlend;
    int32_t packageSelector = 0;
};

class BehaviourTextureOverlay : public BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourTextureOverlay";

    explicit BehaviourTextureOverlay(CQWorldNode* node);
    ~BehaviourTextureOverlay() override;
    BehaviourTextureOverlay(const BehaviourTextureOverlay&) = delete;
    BehaviourTextureOverlay& operator=(const BehaviourTextureOverlay&) = delete;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The base's values, then the texture's.
    void ReadData(CQMode_World* world) override;
    // Loaded (9), in a command-buffer world: the two texture state blocks and the matrix
    // record are recorded once into the overlay's own buffer; elsewhere they are dropped.
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // `record` is a TextureOverlayCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void Render2D() override;
    int GetOverlayKind() const override { return kOverlayKindTexture; }
    bool AcceptsKind(int kind) const override { return kind == kOverlayKindBase || kind == kOverlayKindTexture; }
    uint32_t DrawTextures(RenderContext* context, const uint32_t* slotRecord, uint16_t passIndex) override
    {
        return SubmitRender(context, slotRecord, passIndex);
    }

    // Draws the quad once for each pass of the held material's current technique.
    virtual void DrawWithMaterial();
    // The pass values sized to the texture handle's layers.
    virtual void ResizePassValues();

    // The command path: four vertices into the container slot, then the streams, the state
    // block of the mode with the texture, the compiled material of the pass, the draw and the
    // matrix record. 0, writing and adding nothing, without the pass's compiled material, the
    // recorded items or room for four more vertices in the slot; 1 otherwise.
    uint32_t SubmitRender(RenderContext* context, const uint32_t* slotRecord, uint16_t materialIndex);

    // Releases the held texture and the display texture; holds the new one (a reference).
    void SetTexture(CQResource* texture);
    // A display texture drawn instead of the resource's (not owned; null clears it).
    void SetDisplayTexture(bdTexture* texture) { displayTexture = texture; }
    void SetUVs(float newU0, float newV0, float newU1, float newV1);

    bdTexture* displayTexture = nullptr;
    uint32_t textureHash = 0;
    CQTextureResource* texture = nullptr;  // one reference while active
    int32_t texturePackage = 0;
    uint32_t materialHash = 0;
    CQMaterialResource* material = nullptr;  // one reference while active
    int32_t materialPackage = 0;
    int32_t layerCount = 0;  // the names kept in `layers`, until activation
    uint32_t layers[kTextureOverlayLayers] = {};
    int32_t blendMode = kTextureOverlayDefaultBlend;
    OverlayVertex quad[4] = {};
    float u0 = 0.0f;
    float u1 = 0.0f;
    float v0 = 0.0f;
    float v1 = 0.0f;
    uint8_t uvsDirty = 1;
    float pieValue = 0.0f;
    int32_t frameIndex = -1;  // -1: the frame follows the animation clock
    // Scratch for a pass's caller texture values (owned), one per layer of the texture.
    uintptr_t* passValues = nullptr;
    int32_t passValueCount = 0;
    // The recorded items, in `commandBuffer` (owned): the 3-D and 2-D texture state blocks and
    // the object-matrix record.
    RenderCommand* stateBlock3D = nullptr;
    RenderCommand* stateBlock2D = nullptr;
    RenderCommand* matrixRecord = nullptr;
    uint8_t* commandBuffer = nullptr;

private:
    // Both runs of the recording; true when the three items were stored.
    bool RecordItems(RenderCommandWriter& writer);
    void FreeRecordedItems();
    // The quad's colour, texture rectangle and corners brought up to date where marked.
    void RefreshQuad();
    // The texture stage 0 shows: the display texture, else the handle's first.
    bdTexture* StageTexture() const;
    void SelectFrame();
};

class BehaviourVideoTextureOverlay : public BehaviourTextureOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourVideoTextureOverlay";

    explicit BehaviourVideoTextureOverlay(CQWorldNode* node) : BehaviourTextureOverlay(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Each draw shows the current frame of the video opened under the name hash of its
    // designer data's name; nothing while that video has no frame (video_texture_overlay.cpp).
    void Render2D() override;

    bdTexture* videoFrame = nullptr;  // the last frame found, not owned
};

// The render states of the overlay's block applied (1), else the node's own-states bit: callers
// set their default states only when it answers 0.
int ApplyOverlayRenderStateBlock(BehaviourOverlay* overlay);
// A flat textured overlay's default states: both faces, unlit, blended unless the blend mode
// is the default one, no depth writes, in the 2D object transform.
void SetFlatOverlayStates(int blendMode);
// Channel B combined as its kind says: negative, channel A in whole milliseconds; otherwise the
// clock advanced by B times the frame step.
int32_t GetOverlayClockMs(BehaviourOverlay* overlay);
// Colour bytes 0..127 (above: full) packed as the display's vertex colour.
uint32_t PackOverlayColour(const uint8_t colour[4]);
// Forgets the texture the overlays last bound to stage 0 (something else may bind it).
void ForgetOverlayStageTexture();
// Binds the texture (null: none) to stage 0 unless the overlays bound it there last.
void BindOverlayStageTexture(bdTexture* texture);
// The overlay's matrix as the object matrix with the projection of its space mode.
void SetOverlayDrawMatrix(const BehaviourOverlay* overlay);
// A screen overlay's matrix (set scale included) carrying its pixels, about the viewport's
// centre, into clip space: what the command paths record, having no 2-D projection to follow.
void GetOverlayClipMatrix(const BehaviourOverlay* overlay, Matrix44* out);

} // namespace korvex::overlay
