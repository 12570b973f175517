#pragma once
// A sector's screen-aligned sprites (kind 40), in batches that share a texture and a blend
// code, drawn after the world's nodes: each batch's visible sprites are joined into one strip
// in the world's sprite vertex array. The world's loader makes one on a node of its own for a
// sector with sprites and fills its batches.

#include "engine/world/behaviour.h"

#include <cstdint>

class CQResource;

struct SpriteRecord {
    float position[4];  // x, y, z, 1
    float width;
    float height;
    // Passed on to the sprite's draw (its angle); 0 takes the draw's other path.
    float mode;
    uint8_t flipU;
    uint8_t flipV;
    uint8_t colour[4];  // 7-bit channels
    float depthOffset;
    uint32_t nameHash;
};
static_assert(sizeof(SpriteRecord) == 44, "the sprite record is pointer-free");

struct SpriteBatchRecord {
    SpriteRecord* sprites;
    int32_t spriteCount;
    CQResource* texture;   // held while the behaviour is active; null when none is named
    int32_t textureWord;   // passed on when the texture is registered
    uint32_t textureName;  // 0: no texture
    int32_t blendCode;     // 4: opaque
};

class CQBehaviourSpriteBatches : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourSpriteBatches";
    static constexpr uint8_t kKind = 40;
    static constexpr int32_t kBlendOpaque = 4;
    static constexpr int kVerticesPerSprite = 6;
    // The node's flag that keeps the blend states as they are.
    static constexpr uint32_t kNodeKeepsBlend = 0x4000000;
    // The node's state flag that gives the batches no bounds.
    static constexpr uint32_t kStateNoBounds = 0x40000;

    explicit CQBehaviourSpriteBatches(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Each batch that names a texture holds a handle to it.
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    // The box over every sprite's extents (none with the node's no-bounds state).
    bool GetLocalBounds(float* box, float* radius) override;
    // Draws the batches.
    void DrawStage2(void* view) override;

    // Set by the world's loader (or a caller): the arrays are the caller's.
    SpriteBatchRecord* batches = nullptr;
    int32_t batchCount = 0;
    // Strips drawn and vertices in them by the last draw.
    int32_t drawnStrips = 0;
    int32_t drawnVertices = 0;

private:
    bool toldTooMany_ = false;
};
