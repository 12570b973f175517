#pragma once
// The texture box overlay: a texture drawn as a nine-cell box, a frame that stretches to any
// size without stretching its corners. The rectangle is cut into a 3 x 3 grid whose border
// cells keep a fixed size in overlay units while the middle row and column stretch, and the
// texture into the matching grid of texture coordinates. Positions are rebuilt only when the
// size or pivot changed, the texture coordinates only when the borders changed.

#include "engine/overlays/texture_overlay.h"

#include <cstdint>

class CQTextureResource;

namespace korvex::overlay {

constexpr int kOverlayKindTextureBox = 4;
// Cells of the grid, four vertices each (top-left, bottom-left, top-right, bottom-right);
// cell = column x 3 + row, columns left to right and rows top to bottom.
constexpr int kTextureBoxCells = 9;
constexpr int kTextureBoxVertices = kTextureBoxCells * 4;
constexpr float kTextureBoxDefaultBorder = 5.0f;
constexpr float kTextureBoxDefaultUVBorder = 0.5f;

// What a node made at run time hands its texture box: the overlay's record, then the border
// size, the texture's border share, the texture, blend mode and package selector.
struct TextureBoxCreationRecord : OverlayCreationRecord {
    float borderSize = kTextureBoxDefaultBorder;
    float uvBorder = kTextureBoxDefaultUVBorder;
    uint32_t textureHash = 0;
    int32_t blendMode = kTextureOverlayDefaultBlend;
    int32_t packageSelector = 0;
};

class BehaviourTextureBoxOverlay : public BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourTextureBoxOverlay";

    explicit BehaviourTextureBoxOverlay(CQWorldNode* node) : BehaviourOverlay(node) {}
    ~BehaviourTextureBoxOverlay() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The base's values, then the texture name, package, tint, blend mode and the borders.
    void ReadData(CQMode_World* world) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // `record` is a TextureBoxCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void Render2D() override;
    int GetOverlayKind() const override { return kOverlayKindTextureBox; }
    bool AcceptsKind(int kind) const override { return kind == kOverlayKindBase || kind == kOverlayKindTextureBox; }

    // Rebuilds whatever is dirty of the 36 vertices (colour, texture coordinates, positions).
    void BuildBox();

    CQTextureResource* texture = nullptr;  // one reference while active; none without a name
    uint32_t textureHash = 0;
    int32_t texturePackage = 0;
    int32_t blendMode = kTextureOverlayDefaultBlend;
    OverlayVertex box[kTextureBoxVertices] = {};
    int32_t uvsDirty = 1;
    float borderSize = kTextureBoxDefaultBorder;
    float uvBorder = kTextureBoxDefaultUVBorder;
    int32_t frameIndex = -1;  // -1: the frame follows the animation clock
};

} // namespace korvex::overlay
