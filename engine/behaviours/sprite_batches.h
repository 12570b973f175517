#pragma once
// A sector's screen-aligned sprites (kind 40), in batches that share a texture and a blend
// code, drawn after the world's nodes: each batch's visible sprites are joined into one strip
// in the world's sprite vertex array. The world's loader makes one on a node of its own for a
// sector with sprites and fills its batches.

#include "engine/world/sprite_batch_records.h"

#include <cstdint>

class CQBehaviourSpriteBatches : public CQSpriteBatchList {
public:
    static constexpr uint8_t kKind = kBehaviourKindSpriteBatches;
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

    // Strips drawn and vertices in them by the last draw.
    int32_t drawnStrips = 0;
    int32_t drawnVertices = 0;

private:
    bool toldTooMany_ = false;
};
